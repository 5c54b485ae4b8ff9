#include "CodeUnitTransformer.h"

#include "TransformBlock.h"

#include <QtEndian>

namespace cindral {

namespace {

template <typename Unit, bool BigEndian> struct Units
{
    static constexpr qsizetype Size = sizeof(Unit);

    static Unit load(const char* p)
    {
        return BigEndian ? qFromBigEndian<Unit>(p) : qFromLittleEndian<Unit>(p);
    }

    // The first unit in [p, end) that is `a`, or end.
    static const char* find(const char* p, const char* end, Unit a)
    {
        for (; p != end; p += Size) {
            if (load(p) == a)
                return p;
        }
        return end;
    }
};

template <typename Unit, bool BigEndian>
class UnitTransformer final : public CodeUnitTransformer
{
    using U = Units<Unit, BigEndian>;
    static constexpr qsizetype N = U::Size;

public:
    UnitTransformer(const RemoveChoice& choice, TextEncoding encoding) : m_carry(int(N))
    {
        QByteArray replacement;
        switch (choice.option) {
        case RemoveOption::Option1:
            if (ReplacementText(choice, &replacement))
                m_mode = Mode::ReplaceComma;
            break;
        case RemoveOption::Option2:
            if (ReplacementText(choice, &replacement))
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
        m_replacement = EncodeLocalText(replacement, encoding);
        const auto put = [](char* to, char c) {
            BigEndian ? qToBigEndian(Unit(c), to) : qToLittleEndian(Unit(c), to);
        };
        put(m_comma, ',');
        put(m_crLf, '\r');
        put(m_crLf + N, '\n');
    }

    void feed(const char* data, qsizetype size, OutputBuffer& out) override
    {
        m_carry.feed(data, data + size, [&](const char* p, const char* end) {
            switch (m_mode) {
            case Mode::PassThrough:
                out.append(p, end - p);
                break;
            case Mode::ReplaceComma:
                replaceUnit(p, end, ',', out);
                break;
            case Mode::ReplaceCommaSpace:
                replaceCommaSpaces(p, end, out);
                break;
            case Mode::TrailingCommas:
                removeTrailingCommas(p, end, out);
                break;
            case Mode::RemoveQuotes:
                replaceUnit(p, end, '"', out);
                break;
            }
        });
    }

    void finish(OutputBuffer& out) override
    {
        if (m_pendingComma)
            out.append(m_comma, N);
        m_pendingComma = false;
        // Commas still pending end the last line: they go.
        m_pendingCommas = 0;
        if (m_carry.restSize() > 0) {
            m_wholeUnits = false;
            out.append(m_carry.rest(), m_carry.restSize());
        }
        out.flush();
    }

private:
    enum class Mode { PassThrough, ReplaceComma, ReplaceCommaSpace, TrailingCommas, RemoveQuotes };

    void replaceUnit(const char* p, const char* end, Unit unit, OutputBuffer& out)
    {
        while (p != end) {
            const char* hit = U::find(p, end, unit);
            out.append(p, hit - p);
            if (hit == end)
                break;
            out.append(m_replacement.constData(), m_replacement.size());
            p = hit + N;
        }
    }

    void replaceCommaSpaces(const char* p, const char* end, OutputBuffer& out)
    {
        if (m_pendingComma) {
            m_pendingComma = false;
            if (U::load(p) == ' ') {
                out.append(m_replacement.constData(), m_replacement.size());
                p += N;
            } else {
                out.append(m_comma, N);
            }
        }
        while (p != end) {
            const char* comma = U::find(p, end, ',');
            out.append(p, comma - p);
            if (comma == end)
                break;
            if (comma + N == end) {
                m_pendingComma = true;
                break;
            }
            if (U::load(comma + N) == ' ') {
                out.append(m_replacement.constData(), m_replacement.size());
                p = comma + 2 * N;
            } else {
                out.append(m_comma, N);
                p = comma + N;
            }
        }
    }

    // Commas are held back as a count until what follows them shows whether they end a line.
    void removeTrailingCommas(const char* p, const char* end, OutputBuffer& out)
    {
        while (p != end) {
            const char* run = p;
            Unit u = 0;
            for (; p != end; p += N) {
                u = U::load(p);
                if (u == ',' || u == '\r' || u == '\n')
                    break;
            }
            if (p != run) {
                m_sawText = true;
                if (m_pendingCommas > 0)
                    emitPendingCommas(out);
                out.append(run, p - run);
            }
            if (p == end)
                break;
            p += N;
            if (u == ',') {
                m_sawText = true;
                ++m_pendingCommas;
            } else if (u == '\n') {
                m_sawText = true;
                m_pendingCommas = 0;
                ++m_lineFeeds;
                out.append(m_crLf, 2 * N);
            }
        }
    }

    void emitPendingCommas(OutputBuffer& out)
    {
        for (; m_pendingCommas > 0; --m_pendingCommas)
            out.append(m_comma, N);
    }

    UnitCarry m_carry;
    Mode m_mode = Mode::PassThrough;
    QByteArray m_replacement; // in the text's encoding
    char m_comma[N];
    char m_crLf[2 * N];
    bool m_pendingComma = false; // ReplaceCommaSpace: the last unit fed was a comma
    qint64 m_pendingCommas = 0;  // TrailingCommas: commas not yet known to be inside a line
};

template <typename Unit, bool BigEndian>
qint64 countLineFeeds(const char* p, const char* end, bool* sawText)
{
    using U = Units<Unit, BigEndian>;
    qint64 lineFeeds = 0;
    bool text = *sawText;
    for (; p != end; p += U::Size) {
        const Unit u = U::load(p);
        lineFeeds += u == '\n';
        text |= u != '\r';
    }
    *sawText = text;
    return lineFeeds;
}

} // namespace

std::unique_ptr<CodeUnitTransformer> MakeCodeUnitTransformer(const RemoveChoice& choice,
                                                             TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return std::make_unique<UnitTransformer<quint16, false>>(choice, encoding);
    case TextEncoding::Utf16BE:
        return std::make_unique<UnitTransformer<quint16, true>>(choice, encoding);
    case TextEncoding::Utf32LE:
        return std::make_unique<UnitTransformer<quint32, false>>(choice, encoding);
    case TextEncoding::Utf32BE:
        return std::make_unique<UnitTransformer<quint32, true>>(choice, encoding);
    case TextEncoding::Bytes:
        break;
    }
    return nullptr;
}

UnitLineCount UnitLineCountFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return countLineFeeds<quint16, false>;
    case TextEncoding::Utf16BE:
        return countLineFeeds<quint16, true>;
    case TextEncoding::Utf32LE:
        return countLineFeeds<quint32, false>;
    case TextEncoding::Utf32BE:
        return countLineFeeds<quint32, true>;
    case TextEncoding::Bytes:
        break;
    }
    return nullptr;
}

} // namespace cindral
