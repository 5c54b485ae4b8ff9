/*
 * Streams the comma and quote removals of TransformBlock over a byte text, piece by piece, into an
 * OutputBuffer. The constructor picks one mode from the choice, or hands a UTF-16 or UTF-32 text
 * to a CodeUnitTransformer and then only forwards to it. feed and feedInPlace dispatch on that
 * mode, and finish settles what the last piece left open. Between pieces m_pendingComma,
 * m_pendingCommas, m_afterCr and m_quotes carry the state a cut leaves, so finish must follow the
 * last piece. LineCounter counts the lines of a text the way Option3 does, without transforming
 * it.
 */
#include "StreamTransformer.h"

#include "ByteKernels.h"
#include "TransformBlock.h"

#include <algorithm>
#include <cstring>

namespace cindral {

namespace {

// Gives end when c is absent, so callers copy the whole rest and stop.
const char* findByte(const char* p, const char* end, char c)
{
    const void* hit = std::memchr(p, c, size_t(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

// The first comma of [p, end) in the quote state q takes; q follows the bytes before it.
const char* findQuotedComma(const char* p, const char* end, kernels::QuoteState& q)
{
    // The quote state flips on each quotation mark before the comma test, and q is updated in
    // place, so a later search in the next piece resumes in the right state.
    for (; p < end; ++p) {
        q.inside ^= *p == '"';
        if (*p == ',' && q.inside == q.takeInside)
            return p;
    }
    return end;
}

} // namespace

StreamTransformer::StreamTransformer(const RemoveChoice& choice, TextEncoding encoding)
    : m_kernels(&kernels::activeKernels())
{
    // For a UTF-16 or UTF-32 text m_mode stays PassThrough and is never read: every public method
    // first asks m_units.
    if (encoding != TextEncoding::Bytes) {
        m_units = MakeCodeUnitTransformer(choice, encoding);
        return;
    }
    switch (choice.option) {
    case RemoveOption::Option1:
        // ChangingReplacementText is false when the replacement equals the comma itself, so such a
        // choice stays PassThrough and copies bytes unchanged.
        if (ChangingReplacementText(choice, &m_replacement))
            m_mode = Mode::ReplaceComma;
        break;
    case RemoveOption::Option2:
        if (ChangingReplacementText(choice, &m_replacement))
            m_mode = Mode::ReplaceCommaSpace;
        break;
    case RemoveOption::Option3:
        m_mode = Mode::TrailingCommas;
        break;
    case RemoveOption::Option4:
        m_mode = Mode::RemoveQuotes;
        break;
    case RemoveOption::None:
        break;
    }
    // m_quoted stays false for every other Where, and then every comma is taken regardless of
    // quotes.
    if (m_mode == Mode::ReplaceComma || m_mode == Mode::ReplaceCommaSpace) {
        m_quoted = choice.where == Where::InsideQuotes || choice.where == Where::OutsideQuotes;
        m_quotes.takeInside = choice.where == Where::InsideQuotes;
    }
}

StreamTransformer::~StreamTransformer() = default;

qint64 StreamTransformer::lineFeeds() const
{
    return m_units ? m_units->lineFeeds() : m_lineFeeds;
}

bool StreamTransformer::sawText() const
{
    return m_units ? m_units->sawText() : m_sawText;
}

bool StreamTransformer::wholeCodeUnits() const
{
    // A byte text is always whole units, since its unit is one byte.
    return !m_units || m_units->wholeUnits();
}

void StreamTransformer::feed(const char* data, qsizetype size, OutputBuffer& out)
{
    if (m_units) {
        m_units->feed(data, size, out);
        return;
    }
    const char* end = data + size;
    switch (m_mode) {
    case Mode::PassThrough:
        out.append(data, size);
        break;
    case Mode::ReplaceComma:
        feedReplaceComma(data, end, out);
        break;
    case Mode::ReplaceCommaSpace:
        feedReplaceCommaSpace(data, end, out);
        break;
    case Mode::TrailingCommas:
        feedTrailingCommas(data, end, out);
        break;
    case Mode::RemoveQuotes:
        feedRemoveQuotes(data, end, out);
        break;
    }
}

void StreamTransformer::finish(OutputBuffer& out)
{
    if (m_units) {
        m_units->finish(out);
        return;
    }
    // A comma carried by ReplaceCommaSpace had no byte after it, so it cannot be the start of a
    // comma-space pair and is written as it was.
    if (m_pendingComma)
        out.append(',');
    m_pendingComma = false;
    // Commas still pending end the last line: they go.
    m_pendingCommas = 0;
    out.flush();
}

namespace {

// Runs `fn(from, to, output)` over slices of [p, end) small enough that each slice's output,
// at most `growth` bytes per input byte plus `extra`, fits the buffer; fn returns its output end.
template <typename Fn>
void forEachSlice(const char* p, const char* end, qsizetype growth, qsizetype extra,
                  OutputBuffer& out, Fn fn)
{
    // The number of input bytes per slice. For a capacity of 1000, extra 100 and growth 3 that is
    // 300 bytes, reserving 3 * 300 + 100 = 1000. The loop advances only when this is at least 1;
    // the comma-replacing callers check it against MinSlice first.
    const qsizetype slice = (out.capacity() - extra) / growth;
    while (p < end) {
        const char* stop = p + std::min<qsizetype>(slice, end - p);
        // commit takes the end pointer fn returns, so only the bytes really written count, not the
        // worst case reserved.
        char* o = out.reserve((stop - p) * growth + extra);
        out.commit(fn(p, stop, o));
        p = stop;
    }
}

// Below this a slice would be too small to pay off (a long custom text): scan with memchr instead.
constexpr qsizetype MinSlice = 16;

} // namespace

void StreamTransformer::feedReplaceComma(const char* p, const char* end, OutputBuffer& out)
{
    const char* rep = m_replacement.constData();
    const qsizetype repSize = m_replacement.size();
    // Removing commas (an empty replacement) still reserves one byte per input byte, since bytes
    // other than commas are copied.
    const qsizetype growth = std::max<qsizetype>(1, repSize);
    // The slice path needs room for at least MinSlice input bytes per slice at the worst-case
    // growth; otherwise the memchr loop appends through the buffer, which grows as needed.
    if ((out.capacity() - kernels::Slack) / growth >= MinSlice) {
        const kernels::KernelSet& k = *m_kernels;
        forEachSlice(p, end, growth, kernels::Slack, out,
                     [&](const char* p, const char* end, char* o) {
                         // The kernel reads and updates m_quotes, so the quote state runs on
                         // across slices and pieces.
                         if (m_quoted)
                             return k.replaceQuotedCommas(p, end, o, rep, repSize, m_quotes);
                         if (repSize == 0)
                             return k.removeByte(p, end, o, ',');
                         if (repSize == 1)
                             return k.replaceByte(p, end, o, ',', rep[0]);
                         return k.expandByte(p, end, o, ',', rep, repSize);
                     });
        return;
    }
    // Each round copies the text up to the next taken comma, then the replacement; with no comma
    // left it copies the rest and stops.
    while (p < end) {
        const char* comma = m_quoted ? findQuotedComma(p, end, m_quotes) : findByte(p, end, ',');
        out.append(p, comma - p);
        if (comma == end)
            break;
        out.append(rep, repSize);
        p = comma + 1;
    }
}

char* StreamTransformer::commaSpaceSlice(const char* p, const char* end, char* o)
{
    const char* rep = m_replacement.constData();
    const qsizetype repSize = m_replacement.size();
    // A taken comma that ended the previous piece is settled against this piece's first byte. With
    // a space the pair becomes the replacement and the space is used up; otherwise the comma is
    // written as is and the byte is left for the normal scan.
    if (m_pendingComma && p < end) {
        m_pendingComma = false;
        if (*p == ' ') {
            std::memcpy(o, rep, size_t(repSize));
            o += repSize;
            ++p;
        } else {
            *o++ = ',';
        }
    }
    if (p == end)
        return o;
    // The last byte's comma may pair with the next piece's space.
    const char* const last = end - 1;
    p = m_quoted ? m_kernels->replaceQuotedCommaSpaces(p, last, &o, rep, repSize, m_quotes)
                 : m_kernels->replaceCommaSpaces(p, last, &o, rep, repSize);
    // When the kernel stopped at last, the final byte is handled here. It still flips the quote
    // state. A taken comma is carried rather than written, and any other byte is copied.
    if (p == last) {
        m_quotes.inside ^= *p == '"';
        if (*p == ',' && (!m_quoted || m_quotes.inside == m_quotes.takeInside))
            m_pendingComma = true;
        else
            *o++ = *p;
    }
    return o;
}

void StreamTransformer::feedReplaceCommaSpace(const char* p, const char* end, OutputBuffer& out)
{
    const char* rep = m_replacement.constData();
    const qsizetype repSize = m_replacement.size();
    const qsizetype growth = std::max<qsizetype>(1, repSize);
    // The extra growth bytes cover the carried comma's output, which may be written before any of
    // the slice's own bytes.
    if ((out.capacity() - kernels::Slack - growth) / growth >= MinSlice) {
        forEachSlice(p, end, growth, growth + kernels::Slack, out,
                     [&](const char* p, const char* end, char* o) {
                         return commaSpaceSlice(p, end, o);
                     });
        return;
    }
    // An empty piece keeps a carried comma for the next one.
    if (p == end)
        return;
    if (m_pendingComma) {
        m_pendingComma = false;
        if (*p == ' ') {
            out.append(rep, repSize);
            ++p;
        } else {
            out.append(',');
        }
    }
    while (p < end) {
        const char* comma = m_quoted ? findQuotedComma(p, end, m_quotes) : findByte(p, end, ',');
        out.append(p, comma - p);
        if (comma == end)
            break;
        // A taken comma as the piece's final byte waits for the next piece to tell whether a space
        // follows.
        if (comma + 1 == end) {
            m_pendingComma = true;
            break;
        }
        // Only a space right after the comma makes a pair. Both bytes are used up, so the space
        // cannot start another match.
        if (comma[1] == ' ') {
            out.append(rep, repSize);
            p = comma + 2;
        } else {
            out.append(',');
            p = comma + 1;
        }
    }
}

void StreamTransformer::emitPendingCommas(OutputBuffer& out)
{
    // Two hundred fifty-six commas, so that a run of any length is written in at most 256 bytes
    // per append. A count of 600, for example, goes out as 256, 256 and 88.
    static const char commas[256] = {
#define C8 ',', ',', ',', ',', ',', ',', ',', ','
#define C64 C8, C8, C8, C8, C8, C8, C8, C8
        C64, C64, C64, C64
#undef C64
#undef C8
    };
    while (m_pendingCommas > 0) {
        const qint64 n = std::min<qint64>(m_pendingCommas, sizeof commas);
        out.append(commas, n);
        m_pendingCommas -= n;
    }
}

void StreamTransformer::feedTrailingCommas(const char* p, const char* end, OutputBuffer& out)
{
    // Each slice first settles a comma run carried into it, which may be of any length, through
    // the buffer's append. The rest is written directly, at most 2 bytes per input byte: commas
    // are written at once and taken back when a line break shows them to be trailing; those at
    // the slice's end are taken back too and only counted.
    m_sawText |= p < end;
    forEachSlice(p, end, 2, kernels::Slack, out, [&](const char* p, const char* end, char*) {
        // The carried run grows with each further comma. A line break shows it to be trailing: the
        // run is dropped and the break is written as CR LF. m_afterCr records a CR so that an LF
        // completing its CR LF is not taken for a second break. Any other byte shows the commas to
        // be inside the line, so they are written and that byte goes to the kernel.
        for (; m_pendingCommas > 0 && p < end; ++p) {
            if (*p == ',') {
                ++m_pendingCommas;
            } else if (*p == '\n' || *p == '\r') {
                m_pendingCommas = 0;
                ++m_lineFeeds;
                m_afterCr = *p == '\r';
                out.append("\r\n", 2);
            } else {
                emitPendingCommas(out);
                break;
            }
        }
        // The slice's own pointer is not used. The settling loop may have appended to the buffer,
        // so room is reserved afresh here: two bytes per input byte, since a bare LF or lone CR
        // becomes CR LF.
        char* const start = out.reserve(2 * (end - p) + kernels::Slack);
        kernels::TrailingState state{start, start, 0, m_afterCr};
        m_kernels->trailingCommas(p, end, state);
        m_pendingCommas += state.o - state.lineEnd;
        m_lineFeeds += state.lineBreaks;
        m_afterCr = state.afterCr;
        return state.lineEnd;
    });
}

void StreamTransformer::feedRemoveQuotes(const char* p, const char* end, OutputBuffer& out)
{
    const kernels::KernelSet& k = *m_kernels;
    forEachSlice(p, end, 1, kernels::Slack, out, [&](const char* p, const char* end, char* o) {
        return k.removeByte(p, end, o, '"');
    });
}

bool StreamTransformer::transformsInPlace() const
{
    if (m_units)
        return false;
    switch (m_mode) {
    case Mode::ReplaceComma:
        // A replacement of at most one byte never lengthens the text; for a comma-space pair, two
        // bytes become at most two.
        return m_replacement.size() <= 1;
    case Mode::ReplaceCommaSpace:
        return m_replacement.size() <= 2;
    default:
        return true;
    }
}

void StreamTransformer::feedInPlace(char* data, qsizetype size, OutputBuffer& out)
{
    Q_ASSERT(transformsInPlace());
    // Output starts InPlaceRoom bytes ahead of the first byte read. As the output is never longer
    // than what has been read, plus the one carried comma of ReplaceCommaSpace, writing never
    // reaches a byte not yet read.
    char* const start = data - InPlaceRoom;
    char* p = data;
    char* const end = data + size;
    const kernels::KernelSet& k = *m_kernels;
    char* o = start;
    switch (m_mode) {
    case Mode::PassThrough:
        out.writeThrough(data, size);
        return;
    case Mode::ReplaceComma:
        if (m_quoted)
            o = k.replaceQuotedCommas(p, end, o, m_replacement.constData(), m_replacement.size(),
                                      m_quotes);
        else
            o = m_replacement.isEmpty() ? k.removeByte(p, end, o, ',')
                                        : k.replaceByte(p, end, o, ',', m_replacement[0]);
        break;
    case Mode::RemoveQuotes:
        o = k.removeByte(p, end, o, '"');
        break;
    case Mode::ReplaceCommaSpace:
        // An empty piece keeps a carried comma and writes nothing.
        if (p == end)
            return;
        o = commaSpaceSlice(p, end, o);
        break;
    case Mode::TrailingCommas:
        feedTrailingCommasInPlace(start, p, end, out);
        return;
    }
    out.writeThrough(start, o - start);
}

void StreamTransformer::feedTrailingCommasInPlace(char* start, char* p, char* end,
                                                  OutputBuffer& out)
{
    char* o = start;
    m_sawText |= p < end;
    // A comma run carried in is settled first, as feedTrailingCommas does; one longer than the
    // room left goes through the buffer.
    for (; m_pendingCommas > 0 && p < end; ++p) {
        if (*p == ',') {
            ++m_pendingCommas;
        } else if (*p == '\n' || *p == '\r') {
            m_pendingCommas = 0;
            ++m_lineFeeds;
            m_afterCr = *p == '\r';
            *o++ = '\r';
            *o++ = '\n';
        } else {
            // The carried commas are written in place only when they fit in the gap between the
            // output and the next byte to read, less the lag the kernel needs. Otherwise what was
            // built is handed over first, to keep the order, and the run goes through the buffer's
            // append; building then restarts at start.
            if (m_pendingCommas <= p - o - kernels::InPlaceLag) {
                std::memset(o, ',', size_t(m_pendingCommas));
                o += m_pendingCommas;
                m_pendingCommas = 0;
            } else {
                out.writeThrough(start, o - start);
                emitPendingCommas(out);
                o = start;
            }
            break;
        }
    }
    kernels::TrailingState state{o, o, 0, m_afterCr};
    const char* const stop = m_kernels->trailingCommasInPlace(p, end, state);
    m_pendingCommas += state.o - state.lineEnd;
    m_lineFeeds += state.lineBreaks;
    m_afterCr = state.afterCr;
    // As in feedTrailingCommas, bytes after lineEnd are commas of an open run, counted in
    // m_pendingCommas rather than handed over.
    out.writeThrough(start, state.lineEnd - start);
    // Bare line feeds or lone CRs brought the output too close to the text: the rest the usual
    // way.
    if (stop != end)
        feedTrailingCommas(stop, end, out);
}

LineCounter::LineCounter(TextEncoding encoding)
    : m_kernels(&kernels::activeKernels()), m_countUnits(UnitLineBreaksFor(encoding)),
      m_carry(CodeUnitSize(encoding))
{
}

void LineCounter::feed(const char* data, qsizetype size)
{
    const char* end = data + size;
    // m_countUnits is set only for UTF-16 and UTF-32. m_carry joins code units that a piece
    // boundary cuts, so only whole units are counted.
    if (m_countUnits) {
        m_carry.feed(data, end, [&](const char* p, const char* end) {
            m_countUnits(p, end, m_breaks);
            m_sawText = true;
        });
        return;
    }
    // m_breaks carries what the count needs between pieces, so a CR LF split across two pieces is
    // still one break.
    m_kernels->countLineBreaks(data, end, m_breaks);
    m_sawText |= size > 0;
}

} // namespace cindral
