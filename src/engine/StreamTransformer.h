#pragma once

#include "ByteKernels.h"
#include "CodeUnitTransformer.h"
#include "OutputBuffer.h"
#include "RemoveOptions.h"
#include "TextEncoding.h"

#include <QByteArray>

#include <memory>

namespace cindral {

// TransformBlock as a stream: feeding a text in pieces of any size, then finishing, gives
// exactly TransformBlock of the whole text. Between pieces it carries only what a boundary
// cuts: a comma that may be followed by a space, the length of a run of commas that may end a
// line, or whether the text so far ends inside quotes. Never a line, so memory does not grow
// with line length.
// A UTF-16 or UTF-32 text goes to a CodeUnitTransformer instead: TransformBlock in its encoding.
class StreamTransformer
{
public:
    explicit StreamTransformer(const RemoveChoice& choice,
                               TextEncoding encoding = TextEncoding::Bytes);
    ~StreamTransformer();

    void feed(const char* data, qsizetype size, OutputBuffer& out);
    void finish(OutputBuffer& out);

    // Room in front of a text that feedInPlace may write.
    static constexpr qsizetype InPlaceRoom = 16384;
    // Whether the output is never longer than the text (but for the bare LFs and lone CRs of Option3),
    // so that feedInPlace can build it over the text.
    bool transformsInPlace() const;
    // As feed, but the output is built over `data` and the InPlaceRoom bytes before it, and
    // handed to the buffer's sink from there: one copy less. Only when transformsInPlace().
    void feedInPlace(char* data, qsizetype size, OutputBuffer& out);

    // Under Option3: line feeds written so far, one for each line break read (LF, CR LF or a lone
    // CR), and whether any byte was read (an empty text has no lines).
    qint64 lineFeeds() const;
    bool sawText() const;
    // After finish: false when the text ended short of a whole code unit of its encoding.
    bool wholeCodeUnits() const;

private:
    enum class Mode { PassThrough, ReplaceComma, ReplaceCommaSpace, TrailingCommas, RemoveQuotes };

    void feedReplaceComma(const char* p, const char* end, OutputBuffer& out);
    void feedReplaceCommaSpace(const char* p, const char* end, OutputBuffer& out);
    // One piece of comma-space replacement into `o` (room for the worst case given); returns
    // the new end. Settles a comma carried in and carries out a comma that ends the piece.
    char* commaSpaceSlice(const char* p, const char* end, char* o);
    void feedTrailingCommas(const char* p, const char* end, OutputBuffer& out);
    void feedRemoveQuotes(const char* p, const char* end, OutputBuffer& out);
    void emitPendingCommas(OutputBuffer& out);
    void feedTrailingCommasInPlace(char* start, char* p, char* end, OutputBuffer& out);

    const kernels::KernelSet* m_kernels;
    Mode m_mode = Mode::PassThrough;
    QByteArray m_replacement;
    bool m_pendingComma = false; // ReplaceCommaSpace: the last byte fed was a comma taken
    bool m_quoted = false;       // only the commas of one quote state are taken
    qint64 m_pendingCommas = 0;  // TrailingCommas: commas not yet known to be inside a line
    bool m_afterCr = false;      // TrailingCommas: the last byte was a CR, its CR LF written
    kernels::QuoteState m_quotes;
    qint64 m_lineFeeds = 0;
    bool m_sawText = false;
    std::unique_ptr<CodeUnitTransformer> m_units;
};

// Lines of a text under Option3, as TransformBlock counts them: line breaks (LF, CR LF or a lone
// CR) + 1, none for an empty text (in UTF-16 and UTF-32: code units).
class LineCounter
{
public:
    explicit LineCounter(TextEncoding encoding = TextEncoding::Bytes);
    void feed(const char* data, qsizetype size);
    qint64 lineCount() const { return m_sawText ? m_breaks.count + 1 : 0; }

private:
    const kernels::KernelSet* m_kernels;
    kernels::LineBreaks m_breaks;
    bool m_sawText = false;
    UnitLineBreaks m_countUnits = nullptr; // UTF-16 and UTF-32 only
    UnitCarry m_carry;
};

} // namespace cindral
