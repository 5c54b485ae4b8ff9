#include "CodeUnitTransformer.h"

#include "TransformBlock.h"

#include <QtEndian>

namespace cindral {

namespace {

// Code units as they lie in memory: compared with the characters that matter in the text's own
// byte order, so that no unit is ever swapped.
template <typename Unit, bool BigEndian> struct Units
{
    static constexpr qsizetype Size = sizeof(Unit);

    static Unit load(const char* p)
    {
        Unit u;
        std::memcpy(&u, p, sizeof u);
        return u;
    }
    static void store(char* p, Unit u) { std::memcpy(p, &u, sizeof u); }

    // The unit of an ASCII character, as load() gives it.
    static Unit of(char c) { return BigEndian ? qToBigEndian(Unit(c)) : qToLittleEndian(Unit(c)); }
};

template <typename Unit, bool BigEndian> class UnitTransformer final : public CodeUnitTransformer
{
    using U = Units<Unit, BigEndian>;
    static constexpr qsizetype N = U::Size;

public:
    UnitTransformer(const RemoveChoice& choice, TextEncoding encoding) : m_carry(int(N))
    {
        QByteArray replacement;
        switch (choice.option) {
        case RemoveOption::Option1:
            if (ChangingReplacementText(choice, &replacement))
                m_mode = Mode::ReplaceComma;
            break;
        case RemoveOption::Option2:
            if (ChangingReplacementText(choice, &replacement))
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
        if (m_mode == Mode::ReplaceComma || m_mode == Mode::ReplaceCommaSpace) {
            m_scoped = choice.where != Where::Everywhere;
            m_takeInside = choice.where == Where::InsideQuotes;
        }
    }

    void feed(const char* data, qsizetype size, OutputBuffer& out) override
    {
        m_carry.feed(data, data + size, [&](const char* p, const char* end) {
            switch (m_mode) {
            case Mode::PassThrough:
                out.append(p, end - p);
                break;
            case Mode::ReplaceComma:
                replaceUnit(p, end, m_comma, m_scoped, out);
                break;
            case Mode::ReplaceCommaSpace:
                replaceCommaSpaces(p, end, out);
                break;
            case Mode::TrailingCommas:
                removeTrailingCommas(p, end, out);
                break;
            case Mode::RemoveQuotes:
                replaceUnit(p, end, U::of('"'), false, out);
                break;
            }
        });
    }

    void finish(OutputBuffer& out) override
    {
        if (m_pendingComma)
            appendUnit(m_comma, out);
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

    static void appendUnit(Unit u, OutputBuffer& out)
    {
        char bytes[N];
        U::store(bytes, u);
        out.append(bytes, N);
    }

    // Runs `fn(from, to, output)` over slices of [p, end) small enough that each slice's output,
    // at most `growth` bytes per unit, fits the buffer; fn returns its output end. False when
    // not even one unit's output fits.
    template <typename Fn>
    static bool forEachSlice(const char* p, const char* end, qsizetype growth, OutputBuffer& out,
                             Fn fn)
    {
        const qsizetype units = out.capacity() / growth;
        if (units == 0)
            return false;
        while (p != end) {
            const char* stop = p + std::min<qsizetype>(units * N, end - p);
            char* o = out.reserve((stop - p) / N * growth);
            out.commit(fn(p, stop, o));
            p = stop;
        }
        return true;
    }

    // Written straight into the buffer, a unit at a time; without a branch on the unit where
    // the replacement is at most one unit. Scoped, every quotation mark toggles the quote state
    // and only units in the state taken are replaced; unscoped, the loop spares that step.
    void replaceUnit(const char* p, const char* end, const Unit unit, bool scoped,
                     OutputBuffer& out)
    {
        if (scoped)
            replaceUnitIn<true>(p, end, unit, out);
        else
            replaceUnitIn<false>(p, end, unit, out);
    }

    template <bool Scoped>
    void replaceUnitIn(const char* p, const char* end, const Unit unit, OutputBuffer& out)
    {
        const bool takeInside = m_takeInside;
        const char* rep = m_replacement.constData();
        const qsizetype repSize = m_replacement.size();
        const Unit quote = U::of('"');
        bool sliced = false;
        if (repSize == 0) {
            sliced = forEachSlice(p, end, N, out, [&](const char* p, const char* end, char* o) {
                const Unit target = unit;
                bool inside = m_inside;
                for (; p != end; p += N) {
                    const Unit u = U::load(p);
                    inside ^= Scoped && u == quote;
                    U::store(o, u);
                    o += (u == target) & (!Scoped || inside == takeInside) ? 0 : N;
                }
                m_inside = inside;
                return o;
            });
        } else if (repSize == N) {
            const Unit repUnit = U::load(rep);
            sliced = forEachSlice(p, end, N, out, [&](const char* p, const char* end, char* o) {
                const Unit target = unit;
                bool inside = m_inside;
                for (; p != end; p += N, o += N) {
                    const Unit u = U::load(p);
                    inside ^= Scoped && u == quote;
                    const bool taken = (u == target) & (!Scoped || inside == takeInside);
                    U::store(o, taken ? repUnit : u);
                }
                m_inside = inside;
                return o;
            });
        } else {
            sliced =
                forEachSlice(p, end, repSize, out, [&](const char* p, const char* end, char* o) {
                    bool inside = m_inside;
                    for (; p != end; p += N) {
                        const Unit u = U::load(p);
                        inside ^= Scoped && u == quote;
                        if (u == unit && (!Scoped || inside == takeInside)) {
                            std::memcpy(o, rep, size_t(repSize));
                            o += repSize;
                        } else {
                            U::store(o, u);
                            o += N;
                        }
                    }
                    m_inside = inside;
                    return o;
                });
        }
        if (sliced)
            return;
        // A replacement longer than the buffer.
        for (; p != end; p += N) {
            const Unit u = U::load(p);
            m_inside ^= Scoped && u == quote;
            if (u == unit && (!Scoped || m_inside == takeInside))
                out.append(rep, repSize);
            else
                appendUnit(u, out);
        }
    }

    void replaceCommaSpaces(const char* p, const char* end, OutputBuffer& out)
    {
        if (m_scoped)
            replaceCommaSpacesIn<true>(p, end, out);
        else
            replaceCommaSpacesIn<false>(p, end, out);
    }

    template <bool Scoped>
    void replaceCommaSpacesIn(const char* p, const char* end, OutputBuffer& out)
    {
        const char* rep = m_replacement.constData();
        const qsizetype repSize = m_replacement.size();
        const Unit space = U::of(' ');
        const Unit quote = U::of('"');
        const Unit comma = m_comma;
        const bool takeInside = m_takeInside;
        if (m_pendingComma) {
            m_pendingComma = false;
            if (U::load(p) == space) {
                out.append(rep, repSize);
                p += N;
            } else {
                appendUnit(m_comma, out);
            }
        }
        if (p == end)
            return;
        // Every unit before the last has its successor in this piece; the last one's comma may
        // pair with the next piece's space. A comma-space may straddle a slice's end.
        const char* const last = end - N;
        const qsizetype growth = std::max(N, repSize);
        const qsizetype sliceUnits = out.capacity() / growth;
        bool spaceTaken = false; // the unit at p is the space of a comma-space already written
        bool inside = m_inside;
        while (p < last) {
            if (sliceUnits == 0) {
                // A replacement longer than the buffer.
                const Unit u = U::load(p);
                inside ^= Scoped && u == quote;
                if (u == comma && U::load(p + N) == space && (!Scoped || inside == takeInside)) {
                    out.append(rep, repSize);
                    p += 2 * N;
                } else {
                    appendUnit(u, out);
                    p += N;
                }
                continue;
            }
            const char* const stop = p + std::min<qsizetype>(sliceUnits * N, last - p);
            char* o = out.reserve((stop - p) / N * growth);
            if (repSize <= N) {
                // Without a branch: the space that ends a comma-space is written over by what
                // follows. The units before `last` each have their successor in this piece.
                const Unit repUnit = repSize == N ? U::load(rep) : Unit(0);
                for (; p < stop; p += N) {
                    const Unit u = U::load(p);
                    inside ^= Scoped && u == quote;
                    const bool pair = (u == comma) & (U::load(p + N) == space) &
                                      (!Scoped || inside == takeInside);
                    U::store(o, pair ? repUnit : u);
                    o += spaceTaken ? 0 : pair ? repSize : N;
                    spaceTaken = pair;
                }
                out.commit(o);
                continue;
            }
            while (p < stop) {
                const Unit u = U::load(p);
                inside ^= Scoped && u == quote;
                if (u == comma && U::load(p + N) == space && (!Scoped || inside == takeInside)) {
                    std::memcpy(o, rep, size_t(repSize));
                    o += repSize;
                    p += 2 * N;
                } else {
                    U::store(o, u);
                    o += N;
                    p += N;
                }
            }
            out.commit(o);
        }
        if (p == end || spaceTaken) {
            m_inside = inside;
            return; // the last unit was the space of a comma-space
        }
        const Unit u = U::load(last);
        inside ^= Scoped && u == quote;
        m_inside = inside;
        if (u == comma && (!Scoped || inside == takeInside))
            m_pendingComma = true;
        else
            appendUnit(u, out);
    }

    // Every line break (LF, CR LF, or a CR that no LF follows) is written as CR LF. Commas are
    // written at once and taken back when a line break shows them to be trailing; those at a
    // slice's end are taken back too and only counted, so that a run of any length never has to
    // fit the buffer. Each slice first settles a run carried into it.
    void removeTrailingCommas(const char* p, const char* end, OutputBuffer& out)
    {
        const Unit cr = U::of('\r');
        const Unit lf = U::of('\n');
        const Unit comma = m_comma;
        const qsizetype sliceUnits = out.capacity() / (2 * N);
        m_sawText |= p != end;
        while (p != end) {
            for (; m_pendingCommas > 0 && p != end; p += N) {
                const Unit u = U::load(p);
                if (u == comma) {
                    ++m_pendingCommas;
                } else if (u == lf || u == cr) {
                    m_pendingCommas = 0;
                    ++m_lineFeeds;
                    m_afterCr = u == cr;
                    appendUnit(cr, out);
                    appendUnit(lf, out);
                } else {
                    for (; m_pendingCommas > 0; --m_pendingCommas)
                        appendUnit(comma, out);
                    break;
                }
            }
            const char* const stop = p + std::min<qsizetype>(sliceUnits * N, end - p);
            char* const start = out.reserve((stop - p) / N * 2 * N);
            char* o = start;
            char* lineEnd = o;
            qint64 lineBreaks = 0;
            const char* const first = p;
            for (; p != stop; p += N) {
                const Unit u = U::load(p);
                if ((u == cr) | (u == lf)) {
                    // The LF of a CR LF: its CR wrote the line break. The unit before is read
                    // again rather than carried, which would cost every unit.
                    if (u == cr || !(p == first ? m_afterCr : U::load(p - N) == cr)) {
                        o = lineEnd;
                        U::store(o, cr);
                        U::store(o + N, lf);
                        o += 2 * N;
                        lineEnd = o;
                        ++lineBreaks;
                    }
                } else {
                    // Without a branch on the commas: they are as frequent as they are erratic.
                    U::store(o, u);
                    o += N;
                    lineEnd = u == comma ? lineEnd : o;
                }
            }
            const bool afterCr = p == first ? m_afterCr : U::load(p - N) == cr;
            m_afterCr = afterCr;
            m_lineFeeds += lineBreaks;
            m_pendingCommas += (o - lineEnd) / N;
            out.commit(lineEnd);
        }
    }

    UnitCarry m_carry;
    Mode m_mode = Mode::PassThrough;
    QByteArray m_replacement; // in the text's encoding
    const Unit m_comma = U::of(',');
    bool m_pendingComma = false; // ReplaceCommaSpace: the last unit fed was a comma taken
    // Option1 and Option2 limited to the commas inside quoted fields, or to those outside: every
    // quotation mark toggles the state, over the whole text.
    bool m_scoped = false;
    bool m_takeInside = false;
    bool m_inside = false;
    qint64 m_pendingCommas = 0; // TrailingCommas: commas not yet known to be inside a line
    bool m_afterCr = false;     // TrailingCommas: the last unit was a CR, its CR LF written
};

template <typename Unit, bool BigEndian>
void countLineBreaks(const char* p, const char* end, kernels::LineBreaks& state)
{
    using U = Units<Unit, BigEndian>;
    const Unit cr = U::of('\r');
    const Unit lf = U::of('\n');
    qint64 breaks = 0;
    bool afterCr = state.afterCr;
    for (; p != end; p += U::Size) {
        const Unit u = U::load(p);
        breaks += (u == cr) | ((u == lf) & !afterCr);
        afterCr = u == cr;
    }
    state.count += breaks;
    state.afterCr = afterCr;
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

UnitLineBreaks UnitLineBreaksFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return countLineBreaks<quint16, false>;
    case TextEncoding::Utf16BE:
        return countLineBreaks<quint16, true>;
    case TextEncoding::Utf32LE:
        return countLineBreaks<quint32, false>;
    case TextEncoding::Utf32BE:
        return countLineBreaks<quint32, true>;
    case TextEncoding::Bytes:
        break;
    }
    return nullptr;
}

} // namespace cindral
