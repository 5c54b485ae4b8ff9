#pragma once

#include "ByteKernels.h"
#include "OutputBuffer.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace cindral::test {

// Collects what an output buffer hands on.
class StringSink : public ByteSink
{
public:
    bool write(const char* data, qsizetype size) override
    {
        text.append(data, size);
        return true;
    }
    QByteArray text;
};

// Runs a test body once with each kernel set this CPU runs, the portable loops first.
template <typename Body> void withEachKernelSet(Body body)
{
    for (const kernels::KernelSet* set : kernels::kernelSetsThisCpuRuns()) {
        kernels::useKernels(set);
        SCOPED_TRACE(set->name);
        body();
    }
    kernels::useKernels(nullptr);
}

} // namespace cindral::test
