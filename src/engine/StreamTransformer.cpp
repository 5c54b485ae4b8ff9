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

void StreamTransformer::feedReplaceComma(const char* p, const char* end, OutputBuffer& out)
{
    const char* rep = m_replacement.constData();
    const qsizetype repSize = m_replacement.size();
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
    if (p == end)
        return;
    if (m_pendingComma) {
        m_pendingComma = false;
        if (*p == ' ') {
            out.append(m_replacement.constData(), m_replacement.size());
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
            out.append(m_replacement.constData(), m_replacement.size());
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
    // 0: copied as it is; 1: comma; 2: CR (dropped wherever it stands); 3: LF.
    static const auto kinds = [] {
        struct Table { unsigned char kind[256] = {}; } t;
        t.kind[static_cast<unsigned char>(',')] = 1;
        t.kind[static_cast<unsigned char>('\r')] = 2;
        t.kind[static_cast<unsigned char>('\n')] = 3;
        return t;
    }();
    while (p < end) {
        const char* run = p;
        while (p < end && kinds.kind[static_cast<unsigned char>(*p)] == 0)
            ++p;
        if (p != run) {
            m_sawText = true;
            if (m_pendingCommas)
                emitPendingCommas(out);
            out.append(run, p - run);
            if (p == end)
                break;
        }
        switch (kinds.kind[static_cast<unsigned char>(*p)]) {
        case 1:
            m_sawText = true;
            ++m_pendingCommas;
            break;
        case 3:
            m_sawText = true;
            ++m_lineFeeds;
            m_pendingCommas = 0;
            out.append("\r\n", 2);
            break;
        default:
            break;
        }
        ++p;
    }
}

void StreamTransformer::feedRemoveQuotes(const char* p, const char* end, OutputBuffer& out)
{
    while (p < end) {
        const char* quote = findByte(p, end, '"');
        out.append(p, quote - p);
        if (quote == end)
            break;
        p = quote + 1;
    }
}

void LineCounter::feed(const char* data, qsizetype size)
{
    const char* end = data + size;
    m_lineFeeds += std::count(data, end, '\n');
    if (!m_sawText)
        m_sawText = std::any_of(data, end, [](char c) { return c != '\r'; });
}

} // namespace cindral
