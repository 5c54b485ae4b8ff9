#include "KernelSets.h"

#include <algorithm>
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
// feed): each step of InPlaceStep bytes starts only with room for that.
constexpr qsizetype InPlaceStep = 64;
static_assert(InPlaceLag >= 2 * InPlaceStep);

template <bool InPlace>
const char* trailingCommasBytes(const char* p, const char* end, TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineFeeds = 0;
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
            if (kind == Lf) {
                o = lineEnd;
                *o++ = '\r';
                *o++ = '\n';
                lineEnd = o;
                ++lineFeeds;
            }
        }
    }
    state.o = o;
    state.lineEnd = lineEnd;
    state.lineFeeds += lineFeeds;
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

qint64 countBytePortable(const char* p, const char* end, char c)
{
    return std::count(p, end, c);
}

char* replaceQuotedCommasPortable(const char* p, const char* end, char* o, const char* rep,
                                  qsizetype repSize, QuoteState& q)
{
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
                         countBytePortable,
                         replaceQuotedCommasPortable,
                         replaceQuotedCommaSpacesPortable};

} // namespace cindral::kernels::detail
