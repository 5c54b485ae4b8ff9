#include "StreamTransformer.h"

#include "TransformBlock.h"

#include <algorithm>
#include <cstring>

namespace cindral {

namespace {

const char* findByte(const char* p, const char* end, char c)
{
    const void* hit = std::memchr(p, c, size_t(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

} // namespace

StreamTransformer::StreamTransformer(const RemoveChoice& choice)
{
    switch (choice.option) {
    case RemoveOption::Option1:
        if (ReplacementText(choice, &m_replacement) && m_replacement != ",")
            m_mode = Mode::ReplaceComma;
        break;
    case RemoveOption::Option2:
        if (ReplacementText(choice, &m_replacement) && m_replacement != ", ")
            m_mode = Mode::ReplaceCommaSpace;
        break;
    case RemoveOption::Option3: m_mode = Mode::TrailingCommas; break;
    case RemoveOption::Option4: m_mode = Mode::RemoveQuotes; break;
    case RemoveOption::None: break;
    }
}

void StreamTransformer::feed(const char* data, qsizetype size, OutputBuffer& out)
{
    const char* end = data + size;
    switch (m_mode) {
    case Mode::PassThrough: out.append(data, size); break;
    case Mode::ReplaceComma: feedReplaceComma(data, end, out); break;
    case Mode::ReplaceCommaSpace: feedReplaceCommaSpace(data, end, out); break;
    case Mode::TrailingCommas: feedTrailingCommas(data, end, out); break;
    case Mode::RemoveQuotes: feedRemoveQuotes(data, end, out); break;
    }
}

void StreamTransformer::finish(OutputBuffer& out)
{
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
    const qsizetype slice = (out.capacity() - extra) / growth;
    while (p < end) {
        const char* stop = p + std::min<qsizetype>(slice, end - p);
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
    const qsizetype growth = std::max<qsizetype>(1, repSize);
    if (out.capacity() / growth >= MinSlice) {
        if (repSize == 0) {
            forEachSlice(p, end, 1, 0, out, [](const char* p, const char* end, char* o) {
                for (; p < end; ++p) {
                    *o = *p;
                    o += *p != ',';
                }
                return o;
            });
        } else if (repSize == 1) {
            const char r = rep[0];
            forEachSlice(p, end, 1, 0, out, [r](const char* p, const char* end, char* o) {
                for (; p < end; ++p)
                    *o++ = *p == ',' ? r : *p;
                return o;
            });
        } else {
            forEachSlice(p, end, growth, 0, out, [&](const char* p, const char* end, char* o) {
                for (; p < end; ++p) {
                    if (*p == ',') {
                        std::memcpy(o, rep, size_t(repSize));
                        o += repSize;
                    } else {
                        *o++ = *p;
                    }
                }
                return o;
            });
        }
        return;
    }
    while (p < end) {
        const char* comma = findByte(p, end, ',');
        out.append(p, comma - p);
        if (comma == end)
            break;
        out.append(rep, repSize);
        p = comma + 1;
    }
}

void StreamTransformer::feedReplaceCommaSpace(const char* p, const char* end, OutputBuffer& out)
{
    const char* rep = m_replacement.constData();
    const qsizetype repSize = m_replacement.size();
    const qsizetype growth = std::max<qsizetype>(1, repSize);
    if (out.capacity() / growth >= MinSlice) {
        // Two bytes of slack: the short-replacement loop always stores two bytes.
        forEachSlice(p, end, growth, growth + 2, out, [&](const char* p, const char* end, char* o) {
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
            const char* const last = end - 1; // its comma may pair with the next slice's space
            bool spaceTaken = false; // the byte at p is the space of a comma-space just replaced
            if (repSize <= 2) {
                // No branch on the data, and p advances by one each time: a comma-space can't
                // overlap another, so each position's fate depends on its neighbours only.
                const char r0 = repSize > 0 ? rep[0] : 0;
                const char r1 = repSize > 1 ? rep[1] : 0;
                for (; p < last; ++p) {
                    const char c = *p;
                    const bool hit = (c == ',') & (p[1] == ' ');
                    o[0] = hit ? r0 : c;
                    o[1] = r1;
                    o += spaceTaken ? 0 : (hit ? repSize : 1);
                    spaceTaken = hit;
                }
            } else {
                while (p < last) {
                    if (*p == ',' && p[1] == ' ') {
                        std::memcpy(o, rep, size_t(repSize));
                        o += repSize;
                        p += 2;
                    } else {
                        *o++ = *p++;
                    }
                }
            }
            if (p == last && !spaceTaken) {
                if (*p == ',')
                    m_pendingComma = true;
                else
                    *o++ = *p;
            }
            return o;
        });
        return;
    }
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
        const char* comma = findByte(p, end, ',');
        out.append(p, comma - p);
        if (comma == end)
            break;
        if (comma + 1 == end) {
            m_pendingComma = true;
            break;
        }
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
    enum Kind : unsigned char { Plain, Comma, Cr, Lf };
    static const auto kinds = [] {
        struct Table { unsigned char kind[256] = {}; } t;
        t.kind[static_cast<unsigned char>(',')] = Comma;
        t.kind[static_cast<unsigned char>('\r')] = Cr;
        t.kind[static_cast<unsigned char>('\n')] = Lf;
        return t;
    }();
    const auto kindOf = [](char c) { return kinds.kind[static_cast<unsigned char>(c)]; };

    // Each slice first settles a comma run carried into it, which may be of any length, through
    // the buffer's append. The rest is written directly, at most 2 bytes per input byte: commas
    // are written at once and taken back when a line feed shows them to be trailing; those at
    // the slice's end are taken back too and only counted.
    forEachSlice(p, end, 2, 0, out, [&](const char* p, const char* end, char*) {
        for (; m_pendingCommas > 0 && p < end; ++p) {
            const unsigned char kind = kindOf(*p);
            if (kind == Comma) {
                ++m_pendingCommas;
            } else if (kind == Lf) {
                m_pendingCommas = 0;
                ++m_lineFeeds;
                out.append("\r\n", 2);
            } else if (kind == Plain) {
                emitPendingCommas(out);
                break;
            }
        }
        char* const start = out.reserve(2 * (end - p));
        char* o = start;
        char* lineEnd = start; // just after the last byte of the line that is not a comma
        qint64 lineFeeds = 0;
        for (; p < end; ++p) {
            const char c = *p;
            const unsigned char kind = kindOf(c);
            if (kind <= Comma) {
                *o++ = c;
                if (kind == Plain)
                    lineEnd = o;
            } else if (kind == Lf) {
                o = lineEnd;
                *o++ = '\r';
                *o++ = '\n';
                lineEnd = o;
                ++lineFeeds;
            }
        }
        if (o != start || lineFeeds)
            m_sawText = true;
        m_pendingCommas += o - lineEnd;
        m_lineFeeds += lineFeeds;
        return lineEnd;
    });
}

void StreamTransformer::feedRemoveQuotes(const char* p, const char* end, OutputBuffer& out)
{
    forEachSlice(p, end, 1, 0, out, [](const char* p, const char* end, char* o) {
        for (; p < end; ++p) {
            *o = *p;
            o += *p != '"';
        }
        return o;
    });
}

void LineCounter::feed(const char* data, qsizetype size)
{
    const char* end = data + size;
    m_lineFeeds += std::count(data, end, '\n');
    if (!m_sawText)
        m_sawText = std::any_of(data, end, [](char c) { return c != '\r'; });
}

} // namespace cindral
