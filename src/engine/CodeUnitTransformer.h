#pragma once

#include "ByteKernels.h"
#include "OutputBuffer.h"
#include "RemoveOptions.h"
#include "TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace cindral {

// Joins the code units that piece boundaries cut, so that the rest of a transformation sees
// whole units only.
class UnitCarry
{
public:
    explicit UnitCarry(int unitSize) : m_unitSize(unitSize) {}

    // Calls fn(from, to) for the whole units of the next piece in order: first the unit that
    // the piece completes, then the units within it. A cut unit's start is kept for the next.
    template <typename Fn> void feed(const char* p, const char* end, Fn fn)
    {
        if (m_size > 0) {
            const qsizetype take = std::min<qsizetype>(m_unitSize - m_size, end - p);
            std::memcpy(m_bytes + m_size, p, size_t(take));
            m_size += int(take);
            p += take;
            if (m_size < m_unitSize)
                return;
            m_size = 0;
            fn(m_bytes, m_bytes + m_unitSize);
        }
        const char* const wholeEnd = p + (end - p) / m_unitSize * m_unitSize;
        if (wholeEnd != p)
            fn(p, wholeEnd);
        m_size = int(end - wholeEnd);
        std::memcpy(m_bytes, wholeEnd, size_t(m_size));
    }

    // The start of a cut unit that no piece completed: the text did not end on a whole unit.
    const char* rest() const { return m_bytes; }
    int restSize() const { return m_size; }

private:
    int m_unitSize;
    int m_size = 0;
    char m_bytes[4] = {};
};

// The streamed transformation of a UTF-16 or UTF-32 text, in its code units: a comma, space,
// quotation mark, CR or LF is only ever that whole unit, and replacements are written in the
// text's encoding. Feeding a text in pieces of any size, then finishing, gives exactly
// TransformBlock of the whole text in that encoding.
class CodeUnitTransformer
{
public:
    virtual ~CodeUnitTransformer() = default;
    virtual void feed(const char* data, qsizetype size, OutputBuffer& out) = 0;
    // A cut unit left at the end passes unchanged; wholeUnits() then says so.
    virtual void finish(OutputBuffer& out) = 0;

    qint64 lineFeeds() const { return m_lineFeeds; }
    bool sawText() const { return m_sawText; }
    bool wholeUnits() const { return m_wholeUnits; }

protected:
    qint64 m_lineFeeds = 0;
    bool m_sawText = false;
    bool m_wholeUnits = true;
};

// For an encoding other than TextEncoding::Bytes.
std::unique_ptr<CodeUnitTransformer> MakeCodeUnitTransformer(const RemoveChoice& choice,
                                                             TextEncoding encoding);

// Adds the line breaks of the whole units in [p, end) to the count.
using UnitLineBreaks = void (*)(const char* p, const char* end, kernels::LineBreaks& state);
UnitLineBreaks UnitLineBreaksFor(TextEncoding encoding);

} // namespace cindral
