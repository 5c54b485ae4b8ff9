#include "KernelSets.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>

// The portable loops: written without a branch on the data where that is possible.
namespace cindral::kernels::detail {

char* removeBytePortable(const char* p, const char* end, char* o, char c)
{
    for (; p < end; ++p) {
        *o = *p;
        o += *p != c;
    }
    return o;
}

char* replaceBytePortable(const char* p, const char* end, char* o, char c, char r)
{
    for (; p < end; ++p)
        *o++ = *p == c ? r : *p;
    return o;
}

char* expandBytePortable(const char* p, const char* end, char* o, char c, const char* rep,
                         qsizetype repSize)
{
    for (; p < end; ++p) {
        if (*p == c) {
            std::memcpy(o, rep, size_t(repSize));
            o += repSize;
        } else {
            *o++ = *p;
        }
    }
    return o;
}

const char* replaceCommaSpacesPortable(const char* p, const char* last, char** out, const char* rep,
                                       qsizetype repSize)
{
    char* o = *out;
    bool spaceTaken = false; // the byte at p is the space of a comma-space just replaced
    if (repSize <= 2) {
        // p advances by one each time: a comma-space can't overlap another, so each position's
        // fate depends on its neighbours only.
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
    *out = o;
    return spaceTaken ? p + 1 : p;
}

namespace {

enum Kind : unsigned char { Plain, Comma, Cr, Lf };

struct KindTable
{
    unsigned char kind[256] = {};
};
constexpr KindTable kindTable()
{
    KindTable t;
    t.kind[static_cast<unsigned char>(',')] = Comma;
    t.kind[static_cast<unsigned char>('\r')] = Cr;
    t.kind[static_cast<unsigned char>('\n')] = Lf;
    return t;
}
constexpr KindTable kinds = kindTable();

// In place, the output may come closer to the input by one byte per input byte (a bare line
// feed or a lone CR): each step of InPlaceStep bytes starts only with room for that.
constexpr qsizetype InPlaceStep = 64;
static_assert(InPlaceLag >= 2 * InPlaceStep);

template <bool InPlace>
const char* trailingCommasBytes(const char* p, const char* end, TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineBreaks = 0;
    const char* const first = p;
    while (p < end) {
        const char* stop = end;
        if constexpr (InPlace) {
            if (p - o < InPlaceLag)
                break;
            stop = p + std::min<qsizetype>(InPlaceStep, end - p);
        }
        for (; p < stop; ++p) {
            const char c = *p;
            const unsigned char kind = kinds.kind[static_cast<unsigned char>(c)];
            // No branch for the bytes inside a line: commas come in any pattern.
            *o = c;
            o += kind <= Comma;
            lineEnd += (o - lineEnd) & -qsizetype(kind == Plain);
            // Every CR and LF ends a line, but for the LF of a CR LF: its CR did. The byte before
            // is read again rather than carried, which would cost every byte.
            if (kind >= Cr &&
                !(kind == Lf && (p == first ? state.afterCr : p[-1] == '\r'))) {
                o = lineEnd;
                *o++ = '\r';
                *o++ = '\n';
                lineEnd = o;
                ++lineBreaks;
            }
        }
    }
    const bool afterCr = p == first ? state.afterCr : p[-1] == '\r';
    state.o = o;
    state.lineEnd = lineEnd;
    state.lineBreaks += lineBreaks;
    state.afterCr = afterCr;
    return p;
}

} // namespace

void trailingCommasPortable(const char* p, const char* end, TrailingState& state)
{
    trailingCommasBytes<false>(p, end, state);
}

const char* trailingCommasInPlacePortable(const char* p, const char* end, TrailingState& state)
{
    return trailingCommasBytes<true>(p, end, state);
}

namespace {

void lineBreaksTail(const char* p, const char* end, LineBreaks& state)
{
    for (; p < end; ++p) {
        state.count += *p == '\r' || (*p == '\n' && !state.afterCr);
        state.afterCr = *p == '\r';
    }
}

} // namespace

namespace {

// Bit k set for each byte k of the 8 at p that is c.
inline uint64_t byteMask8(const char* p, char c)
{
    const uint64_t x = qFromLittleEndian<quint64>(p) ^ (0x0101010101010101ULL * uchar(c));
    // The high bit of each byte of x that is zero, without a carry from one byte to the next.
    const uint64_t zero =
        ~(((x & 0x7f7f7f7f7f7f7f7fULL) + 0x7f7f7f7f7f7f7f7fULL) | x) & 0x8080808080808080ULL;
    return (zero * 0x0002040810204081ULL) >> 56;
}

inline uint64_t byteMask64(const char* p, char c)
{
    uint64_t mask = 0;
    for (int k = 0; k < 8; ++k)
        mask |= byteMask8(p + 8 * k, c) << (8 * k);
    return mask;
}

} // namespace

// The last bytes of a piece, fewer than 64: a block of their own.
void changedLinesTail(const char* p, const char* end, LineChanges& state)
{
    if (p == end)
        return;
    uint64_t lfs = 0, crs = 0, commas = 0;
    const int size = int(end - p);
    for (int i = 0; i < size; ++i) {
        lfs |= uint64_t(p[i] == '\n') << i;
        crs |= uint64_t(p[i] == '\r') << i;
        commas |= uint64_t(p[i] == ',') << i;
    }
    changedLinesBlock(lfs, crs, commas, size, state);
}

void countLineBreaksPortable(const char* p, const char* end, LineBreaks& carried)
{
    LineBreaks state = carried;
    for (; end - p >= 64; p += 64)
        lineBreaksBlock(byteMask64(p, '\n'), byteMask64(p, '\r'), state);
    lineBreaksTail(p, end, state);
    carried = state;
}

void countChangedLinesPortable(const char* p, const char* end, LineChanges& carried)
{
    // A copy kept in registers: the bytes read could otherwise alias the carried one.
    LineChanges state = carried;
    for (; end - p >= 64; p += 64)
        changedLinesBlock(byteMask64(p, '\n'), byteMask64(p, '\r'), byteMask64(p, ','), 64, state);
    changedLinesTail(p, end, state);
    carried = state;
}

namespace {

// The quote state of each of the 64 bytes at p, as in the vector kernels: the prefix XOR of the
// quote bits (by a shift cascade here), carried in and out by `inside` (all ones or zero).
inline uint64_t insideMask64(const char* p, uint64_t& inside)
{
    uint64_t state = byteMask64(p, '"');
    for (int shift = 1; shift < 64; shift *= 2)
        state ^= state << shift;
    state ^= inside;
    inside = uint64_t(int64_t(state) >> 63);
    return state;
}

// For each mask of 8 bytes, a word with those bytes all ones (byte k at bits 8k to 8k + 7).
struct ByteMaskTable
{
    uint64_t bytes[256];
    ByteMaskTable()
    {
        for (int mask = 0; mask < 256; ++mask) {
            bytes[mask] = 0;
            for (int k = 0; k < 8; ++k)
                bytes[mask] |= (mask >> k & 1) ? uint64_t(0xff) << (8 * k) : 0;
        }
    }
};
const ByteMaskTable byteMasks;

inline uint64_t allOnesIf(bool b)
{
    return b ? ~uint64_t(0) : 0;
}

} // namespace

char* replaceQuotedCommasPortable(const char* p, const char* end, char* o, const char* rep,
                                  qsizetype repSize, QuoteState& q)
{
    // 64 bytes at a time: the commas taken found by word operations, then written out.
    uint64_t insideBits = allOnesIf(q.inside);
    const uint64_t outside = allOnesIf(!q.takeInside);
    for (; end - p >= 64; p += 64) {
        const uint64_t taken = byteMask64(p, ',') & (insideMask64(p, insideBits) ^ outside);
        if (taken == 0) {
            std::memcpy(o, p, 64);
            o += 64;
        } else if (repSize == 0) {
            for (int i = 0; i < 64; ++i) {
                *o = p[i];
                o += ~(taken >> i) & 1;
            }
        } else if (repSize == 1) {
            const uint64_t r = 0x0101010101010101ULL * uchar(rep[0]);
            for (int k = 0; k < 64; k += 8) {
                const uint64_t m = byteMasks.bytes[(taken >> k) & 0xff];
                qToLittleEndian<quint64>((qFromLittleEndian<quint64>(p + k) & ~m) | (r & m), o + k);
            }
            o += 64;
        } else {
            for (int i = 0; i < 64; ++i) {
                if ((taken >> i) & 1) {
                    std::memcpy(o, rep, size_t(repSize));
                    o += repSize;
                } else {
                    *o++ = p[i];
                }
            }
        }
    }
    q.inside = insideBits != 0;

    bool inside = q.inside;
    const bool take = q.takeInside;
    if (repSize <= 1) {
        const char r = repSize ? rep[0] : 0;
        for (; p < end; ++p) {
            const char c = *p;
            inside ^= c == '"';
            const bool hit = (c == ',') & (inside == take);
            *o = hit ? r : c;
            o += !hit | (repSize != 0);
        }
    } else {
        for (; p < end; ++p) {
            const char c = *p;
            inside ^= c == '"';
            if (c == ',' && inside == take) {
                std::memcpy(o, rep, size_t(repSize));
                o += repSize;
            } else {
                *o++ = c;
            }
        }
    }
    q.inside = inside;
    return o;
}

const char* replaceQuotedCommaSpacesPortable(const char* p, const char* last, char** out,
                                             const char* rep, qsizetype repSize, QuoteState& q)
{
    char* o = *out;
    if (repSize <= 2) {
        // 64 bytes at a time, each block reading one byte ahead for the space of its last comma.
        uint64_t insideBits = allOnesIf(q.inside);
        const uint64_t outside = allOnesIf(!q.takeInside);
        const char r0 = repSize > 0 ? rep[0] : 0;
        const char r1 = repSize > 1 ? rep[1] : 0;
        uint64_t skip = 0; // the block's first byte is the space of the last block's final pair
        for (; last - p >= 65; p += 64) {
            const uint64_t pairs = byteMask64(p, ',') & byteMask64(p + 1, ' ') &
                                   (insideMask64(p, insideBits) ^ outside);
            const uint64_t spaces = pairs << 1 | skip;
            skip = pairs >> 63;
            if ((pairs | spaces) == 0) {
                std::memcpy(o, p, 64);
                o += 64;
                continue;
            }
            for (int i = 0; i < 64; ++i) {
                const bool comma = (pairs >> i) & 1, space = (spaces >> i) & 1;
                *o = comma ? r0 : space ? r1 : p[i];
                o += comma ? repSize >= 1 : space ? repSize == 2 : 1;
            }
        }
        if (skip) {
            // The space of the final pair lies past the blocks: the byte loop starts after it.
            if (repSize == 2)
                *o++ = r1;
            ++p;
        }
        q.inside = insideBits != 0;
    }
    bool inside = q.inside;
    const bool take = q.takeInside;
    bool spaceTaken = false; // the byte at p is the space of a comma-space just replaced
    if (repSize <= 2) {
        // As replaceCommaSpacesPortable: a space is never a quotation mark, so the one taken
        // leaves the state as it is.
        const char r0 = repSize > 0 ? rep[0] : 0;
        const char r1 = repSize > 1 ? rep[1] : 0;
        for (; p < last; ++p) {
            const char c = *p;
            inside ^= c == '"';
            const bool hit = (c == ',') & (p[1] == ' ') & (inside == take);
            o[0] = hit ? r0 : c;
            o[1] = r1;
            o += spaceTaken ? 0 : (hit ? repSize : 1);
            spaceTaken = hit;
        }
    } else {
        while (p < last) {
            const char c = *p;
            inside ^= c == '"';
            if (c == ',' && p[1] == ' ' && inside == take) {
                std::memcpy(o, rep, size_t(repSize));
                o += repSize;
                p += 2;
            } else {
                *o++ = c;
                ++p;
            }
        }
    }
    q.inside = inside;
    *out = o;
    return spaceTaken ? p + 1 : p;
}

const KernelSet portable{"portable",
                         removeBytePortable,
                         replaceBytePortable,
                         expandBytePortable,
                         replaceCommaSpacesPortable,
                         trailingCommasPortable,
                         trailingCommasInPlacePortable,
                         countLineBreaksPortable,
                         countChangedLinesPortable,
                         replaceQuotedCommasPortable,
                         replaceQuotedCommaSpacesPortable};

} // namespace cindral::kernels::detail
