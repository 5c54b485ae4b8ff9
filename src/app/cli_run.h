#pragma once

#include "cli_options.h"

#include <cstdio>

namespace cindral::cli {

// One input as the run will process it: a file to transform, or why it can't be.
struct Input
{
    QString path;
    QString error;
};

// Turns the FILE arguments into inputs, in order. A folder is refused for now; walking it
// belongs here, so that the run below stays as it is.
QList<Input> collectInputs(const QList<QByteArray>& files);

// Processes every input into the output folder; returns the exit status. Failures go to `err`,
// one line per file; a progress line is drawn on `err` only when `progressLine` is true.
int run(const Options& options, std::FILE* err, bool progressLine);

} // namespace cindral::cli
