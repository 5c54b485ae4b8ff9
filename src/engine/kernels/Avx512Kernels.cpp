#include "KernelSets.h"

#ifdef CINDRAL_HAVE_AVX2_KERNELS

#include <immintrin.h>

#include <cstdint>

namespace cindral::kernels::detail {

// Byte compression and expansion in one instruction (VBMI2): the kernels that drop or insert
// bytes, 64 at a time.
#define CINDRAL_AVX512                                                                             \
    __attribute__((                                                                                \
        target("avx2,bmi,bmi2,lzcnt,popcnt,pclmul,avx512f,avx512bw,avx512vbmi,avx512vbmi2")))

namespace {

// Which matches of 64 bytes count: all, or those of one quote state (see the AVX2 kernels).
struct EveryMatch
{
    static constexpr bool everywhere = true;
    CINDRAL_AVX512 uint64_t operator()(__m512i) { return ~uint64_t(0); }
};

struct QuotedMatch
{
    static constexpr bool everywhere = false;
    uint64_t inside;  // all ones when the byte before the next block is inside quotes
    uint64_t outside; // all ones when the matches outside quotes count
    explicit QuotedMatch(const QuoteState& q)
        : inside(q.inside ? ~uint64_t(0) : 0), outside(q.takeInside ? 0 : ~uint64_t(0))
    {
    }
    void save(QuoteState& q) const { q.inside = inside != 0; }
    CINDRAL_AVX512 uint64_t operator()(__m512i v)
    {
        // The quote bits reach the multiplier through memory, not the vector port a move takes.
        alignas(16) __mmask64 quotes[2];
        _store_mask64(quotes, _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')));
        asm volatile("" ::"m"(quotes[0]));
        const uint64_t state =
            uint64_t(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(quotes)), _mm_set1_epi8(-1), 0))) ^
            inside;
        inside = uint64_t(int64_t(state) >> 63);
        return state ^ outside;
    }
};

// Each loop below stops before the last 64 bytes it can't take whole and leaves p there.

template <typename Scope>
CINDRAL_AVX512 char* removeBytes(const char*& p, const char* end, char* o, char c, Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const __m512i cv = _mm512_set1_epi8(c);
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask64 keep = ~(_mm512_cmpeq_epi8_mask(v, cv) & scope(v));
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
        o += _mm_popcnt_u64(keep);
    }
    carried = scope;
    return o;
}

CINDRAL_AVX512 char* removeByteAvx512(const char* p, const char* end, char* o, char c)
{
    EveryMatch all;
    o = removeBytes(p, end, o, c, all);
    return removeByteAvx2(p, end, o, c);
}

// The commas of one quote state turned into one byte.
CINDRAL_AVX512 char* replaceQuotedCommaBytes(const char*& p, const char* end, char* o, char r,
                                             QuotedMatch& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    QuotedMatch scope = carried;
    const __m512i cv = _mm512_set1_epi8(',');
    const __m512i rv = _mm512_set1_epi8(r);
    for (; end - p >= 64; p += 64, o += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t hits = _mm512_cmpeq_epi8_mask(v, cv) & scope(v);
        _mm512_storeu_si512(o, _mm512_mask_mov_epi8(v, hits, rv));
    }
    carried = scope;
    return o;
}

// The replacement repeated over a vector, starting from its byte `phase`.
CINDRAL_AVX512 inline __m512i repeatedReplacement(const char* rep, int repSize, int phase)
{
    alignas(64) char bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = rep[(i + phase) % repSize];
    return _mm512_load_si512(bytes);
}

// Bits 0, k, 2k, ... of the first n * k.
constexpr uint64_t everyKth(int k, int n)
{
    uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= uint64_t(1) << (i * k);
    return bits;
}

// Writes the first n bytes at p spread over output slots: `kept` marks the slots that come out,
// out of k per input byte, each byte in its first one. The kept slots in `replaced` take the
// bytes of `pattern` in order. One store of 64 bytes; returns the end of what came out.
template <int K, int N>
CINDRAL_AVX512 inline char* spreadBytes(const char* p, uint64_t kept, uint64_t replaced,
                                        __m512i pattern, char* o)
{
    constexpr uint64_t firstSlots = everyKth(K, N);
    static_assert(K * N <= 64);
    // The N bytes in the low lanes, the rest zero, in one masked load.
    const __m512i bytes = _mm512_maskz_loadu_epi8(__mmask64((uint64_t(1) << N) - 1), p);
    // Compress the slot masks to output positions, then place the bytes into a register: the
    // memory forms of the expansion are slow.
    const __m512i placed = _mm512_maskz_expand_epi8(_pext_u64(firstSlots, kept), bytes);
    _mm512_storeu_si512(o, _mm512_mask_expand_epi8(placed, _pext_u64(replaced, kept), pattern));
    return o + _mm_popcnt_u64(kept);
}

// Each match becomes RepSize bytes: RepSize slots per input byte, so that 32 bytes (2) or 16
// (3 or 4) fill at most one vector.
template <int RepSize, typename Scope>
CINDRAL_AVX512 char* expandShort(const char*& p, const char* end, char* o, char c, const char* rep,
                                 Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    constexpr int N = RepSize == 2 ? 32 : 16;
    constexpr uint64_t firstSlots = everyKth(RepSize, N);
    constexpr uint64_t piece = N == 64 ? ~uint64_t(0) : (uint64_t(1) << N) - 1;
    const __m512i cv = _mm512_set1_epi8(c);
    const __m512i pattern = repeatedReplacement(rep, RepSize, 0);
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t matches = _mm512_cmpeq_epi8_mask(v, cv) & scope(v);
        if (matches == 0) {
            _mm512_storeu_si512(o, v);
            o += 64;
            continue;
        }
        if constexpr (N == 32) {
            for (int at = 0; at < 64; at += N) {
                const uint64_t hits = _pdep_u64((matches >> at) & piece, firstSlots);
                const uint64_t replaced = hits * ((uint64_t(1) << RepSize) - 1);
                o = spreadBytes<RepSize, N>(p + at, firstSlots | replaced, replaced, pattern, o);
            }
        } else {
            // Two pieces of 16 whose output fits one vector share it: their slot masks,
            // compressed apart, are joined.
            for (int at = 0; at < 64; at += 2 * N) {
                const uint64_t hits0 = _pdep_u64((matches >> at) & piece, firstSlots);
                const uint64_t hits1 = _pdep_u64((matches >> (at + N)) & piece, firstSlots);
                const uint64_t replaced0 = hits0 * ((uint64_t(1) << RepSize) - 1);
                const uint64_t replaced1 = hits1 * ((uint64_t(1) << RepSize) - 1);
                const uint64_t kept0 = firstSlots | replaced0;
                const uint64_t kept1 = firstSlots | replaced1;
                const uint32_t length0 = uint32_t(_mm_popcnt_u64(kept0));
                const uint32_t length = length0 + uint32_t(_mm_popcnt_u64(kept1));
                if (length <= 64) {
                    const uint64_t starts = _pext_u64(firstSlots, kept0) |
                                            _pext_u64(firstSlots, kept1) << length0;
                    const uint64_t replaced = _pext_u64(replaced0, kept0) |
                                              _pext_u64(replaced1, kept1) << length0;
                    const __m512i bytes = _mm512_maskz_loadu_epi8(__mmask64(0xFFFFFFFF), p + at);
                    const __m512i placed = _mm512_maskz_expand_epi8(starts, bytes);
                    _mm512_storeu_si512(o, _mm512_mask_expand_epi8(placed, replaced, pattern));
                    o += length;
                } else {
                    o = spreadBytes<RepSize, N>(p + at, kept0, replaced0, pattern, o);
                    o = spreadBytes<RepSize, N>(p + at + N, kept1, replaced1, pattern, o);
                }
            }
        }
    }
    carried = scope;
    return o;
}

template <int RepSize>
CINDRAL_AVX512 char* expandShortAvx512(const char* p, const char* end, char* o, char c,
                                       const char* rep)
{
    EveryMatch all;
    o = expandShort<RepSize>(p, end, o, c, rep, all);
    return expandShortAvx2(p, end, o, c, rep, RepSize);
}

CINDRAL_AVX512 char* expandByteAvx512(const char* p, const char* end, char* o, char c,
                                      const char* rep, qsizetype repSize)
{
    switch (repSize) {
    case 2:
        return expandShortAvx512<2>(p, end, o, c, rep);
    case 3:
        return expandShortAvx512<3>(p, end, o, c, rep);
    default:
        // 4 bytes came out slower than the AVX2 shuffles: four pieces of 16 per block.
        return expandByteAvx2(p, end, o, c, rep, repSize);
    }
}

// Comma-spaces, 64 bytes at a time. Up to 2 bytes, the output never grows: the comma takes the
// replacement's first byte and the space its second or goes. A longer replacement (3 or 4) is
// spread over two slots per input byte, 32 bytes at a time: the comma's two slots take the first
// two bytes, the space's slots the rest, so a pair split between pieces needs no special case.
template <int RepSize, typename Scope>
CINDRAL_AVX512 char* commaSpaces(const char*& from, const char* last, char* o, const char* rep,
                                 Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const char* p = from;
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i space = _mm512_set1_epi8(' ');
    constexpr uint64_t firstSlots = everyKth(2, 32);
    __m512i first = _mm512_setzero_si512();
    __m512i second = _mm512_setzero_si512();
    if constexpr (RepSize >= 1 && RepSize <= 2)
        first = _mm512_set1_epi8(rep[0]);
    if constexpr (RepSize == 2)
        second = _mm512_set1_epi8(rep[1]);
    __m512i pattern = first;
    __m512i afterSpace = first; // the pattern for a piece whose first byte is a match's space
    if constexpr (RepSize >= 3) {
        pattern = repeatedReplacement(rep, RepSize, 0);
        afterSpace = repeatedReplacement(rep, RepSize, 2);
    }
    uint64_t skip = 0; // the block's first byte was the space of the last block's final match
    for (; last - p >= 65; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t matches = _mm512_cmpeq_epi8_mask(v, comma) &
                                 _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), space) &
                                 scope(v);
        const uint64_t spaces = (matches << 1) | skip;
        if constexpr (RepSize == 2) {
            const __m512i r = _mm512_mask_mov_epi8(v, matches, first);
            _mm512_storeu_si512(o, _mm512_mask_mov_epi8(r, spaces, second));
            o += 64;
        } else if constexpr (RepSize <= 1) {
            const __m512i r = RepSize == 1 ? _mm512_mask_mov_epi8(v, matches, first) : v;
            const uint64_t keep = RepSize == 1 ? ~spaces : ~(matches | spaces);
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, r));
            o += _mm_popcnt_u64(keep);
        } else if ((matches | skip) == 0) {
            _mm512_storeu_si512(o, v);
            o += 64;
        } else {
            for (int at = 0; at < 64; at += 32) {
                const uint64_t hits = _pdep_u64((matches >> at) & 0xffffffff, firstSlots);
                const uint64_t spaceHits = (hits << 2) | ((spaces >> at) & 1);
                const uint64_t spaceSlots = RepSize == 4 ? spaceHits * 3 : spaceHits;
                o = spreadBytes<2, 32>(p + at, firstSlots | hits << 1 | spaceSlots,
                                       hits * 3 | spaceSlots,
                                       (spaces >> at) & 1 ? afterSpace : pattern, o);
            }
        }
        skip = matches >> 63;
    }
    // The final match's space, left to the next block, has its share of the replacement still
    // to come.
    if (skip) {
        for (int i = RepSize == 2 ? 1 : 2; i < RepSize; ++i)
            *o++ = rep[i];
    }
    from = p + skip;
    carried = scope;
    return o;
}

template <int RepSize>
CINDRAL_AVX512 const char* commaSpacesAvx512(const char* p, const char* last, char** out,
                                             const char* rep)
{
    EveryMatch all;
    *out = commaSpaces<RepSize>(p, last, *out, rep, all);
    return replaceCommaSpacesAvx2(p, last, out, rep, RepSize);
}

template <int RepSize>
CINDRAL_AVX512 const char* quotedCommaSpacesAvx512(const char* p, const char* last, char** out,
                                                   const char* rep, QuoteState& q)
{
    QuotedMatch scope(q);
    *out = commaSpaces<RepSize>(p, last, *out, rep, scope);
    scope.save(q);
    return replaceQuotedCommaSpacesAvx2(p, last, out, rep, RepSize, q);
}

CINDRAL_AVX512 const char* replaceQuotedCommaSpacesAvx512(const char* p, const char* last,
                                                          char** out, const char* rep,
                                                          qsizetype repSize, QuoteState& q)
{
    switch (repSize) {
    case 0:
        return quotedCommaSpacesAvx512<0>(p, last, out, rep, q);
    case 1:
        return quotedCommaSpacesAvx512<1>(p, last, out, rep, q);
    case 2:
        return quotedCommaSpacesAvx512<2>(p, last, out, rep, q);
    case 3:
        return quotedCommaSpacesAvx512<3>(p, last, out, rep, q);
    case 4:
        return quotedCommaSpacesAvx512<4>(p, last, out, rep, q);
    default:
        return replaceQuotedCommaSpacesAvx2(p, last, out, rep, repSize, q);
    }
}

CINDRAL_AVX512 char* replaceQuotedCommasAvx512(const char* p, const char* end, char* o,
                                               const char* rep, qsizetype repSize, QuoteState& q)
{
    if (repSize > 3)
        return replaceQuotedCommasAvx2(p, end, o, rep, repSize, q);
    QuotedMatch scope(q);
    switch (repSize) {
    case 0:
        o = removeBytes(p, end, o, ',', scope);
        break;
    case 1:
        o = replaceQuotedCommaBytes(p, end, o, rep[0], scope);
        break;
    case 2:
        o = expandShort<2>(p, end, o, ',', rep, scope);
        break;
    default:
        o = expandShort<3>(p, end, o, ',', rep, scope);
        break;
    }
    scope.save(q);
    return replaceQuotedCommasAvx2(p, end, o, rep, repSize, q);
}

CINDRAL_AVX512 const char* replaceCommaSpacesAvx512(const char* p, const char* last, char** out,
                                                    const char* rep, qsizetype repSize)
{
    switch (repSize) {
    case 0:
        return commaSpacesAvx512<0>(p, last, out, rep);
    case 1:
        return commaSpacesAvx512<1>(p, last, out, rep);
    case 2:
        return commaSpacesAvx512<2>(p, last, out, rep);
    case 3:
        return commaSpacesAvx512<3>(p, last, out, rep);
    case 4:
        return commaSpacesAvx512<4>(p, last, out, rep);
    default:
        return replaceCommaSpacesAvx2(p, last, out, rep, repSize);
    }
}

// A byte permutation; the zero-masking form, since GCC 12 warns about the plain one's
// undefined source.
CINDRAL_AVX512 inline __m512i permuted(__m512i indices, __m512i v)
{
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), indices, v);
}

// Trailing commas, 64 bytes at a time without a branch per line. A CR right before an LF is
// kept as the CR of the CR LF written, so the output of a block never grows and one compression
// writes it: a CR at the block's end whose LF begins the next block goes (that LF's CR is written
// then), and so does each comma whose run of commas and dropped CRs reaches a kept CR. Whether a
// run reaches one is carried from the run's end to its start, which is upwards in a mask of the
// block read backwards: an addition does it. A block with a line feed that has no CR right before
// it in the block (or just before the block), with a CR that no LF follows, or after a block the
// byte loop ended in a CR, takes the byte loop.
template <bool InPlace>
CINDRAL_AVX512 const char* trailingCommasVector512(const char* p, const char* end,
                                                   TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineBreaks = 0;
    bool afterCr = state.afterCr;
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i ascending = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
        41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
        18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i backwards = _mm512_sub_epi8(_mm512_set1_epi8(63), ascending);
    uint64_t crBefore = 0; // the byte before the block was a CR, dropped there: bit 63
    // The byte after the block is read too: one more than the block is needed.
    for (; end - p > 64; p += 64) {
        if (InPlace && p - o < InPlaceLag)
            break;
        // Masks of the block read backwards: bit 63 - i stands for byte i.
        const __m512i v = permuted(backwards, _mm512_loadu_si512(p));
        const uint64_t commas = _mm512_cmpeq_epi8_mask(v, comma);
        const uint64_t crs = _mm512_cmpeq_epi8_mask(v, cr);
        const uint64_t lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const uint64_t keptCrs = crs & (lfs << 1);
        const uint64_t crsBeforeLf = keptCrs | uint64_t(p[64] == '\n');
        if ((lfs & ~((keptCrs >> 1) | crBefore)) | (crs & ~crsBeforeLf) | uint64_t(afterCr)) {
            state.o = o;
            state.lineEnd = lineEnd;
            state.afterCr = afterCr;
            trailingCommasPortable(p, p + 64, state);
            o = state.o;
            lineEnd = state.lineEnd;
            afterCr = state.afterCr;
            // A CR that ended the block wrote its line break there.
            crBefore = 0;
            continue;
        }
        lineBreaks += _mm_popcnt_u64(lfs);
        const uint64_t runs = commas | (crs & ~keptCrs); // what a line's end may drop
        const uint64_t reachKeptCr = (keptCrs << 1) & runs;
        const uint64_t drop = (crs & ~keptCrs) | (runs & ~(runs + reachKeptCr));
        const uint64_t ends = ~runs; // bytes that end a run: plain bytes, kept CRs, line feeds
        if (ends) {
            // The block's first such byte settles the commas carried in: a line's end takes
            // them back, and a line feed just after a CR that ended the last block needs it.
            const uint64_t first = uint64_t(1) << (63 - _lzcnt_u64(ends));
            if (first & (keptCrs | lfs))
                o = lineEnd;
            if (first & lfs)
                *o++ = '\r';
        }
        const uint64_t keep = ~drop;
        const uint32_t kept = uint32_t(_mm_popcnt_u64(keep));
        // Kept bytes come out packed but backwards: turned round as stored.
        const __m512i packed = _mm512_maskz_compress_epi8(keep, v);
        _mm512_storeu_si512(
            o, permuted(_mm512_sub_epi8(_mm512_set1_epi8(char(kept - 1)), ascending), packed));
        o += kept;
        // Commas after the block's last run end stay written but may yet trail a line.
        if (ends)
            lineEnd = o - _mm_popcnt_u64(commas & (_blsi_u64(ends) - 1));
        crBefore = crs << 63;
    }
    state.o = o;
    state.lineEnd = lineEnd;
    state.lineBreaks += lineBreaks;
    state.afterCr = afterCr;
    return trailingCommasTail<InPlace>(p, end, state);
}

CINDRAL_AVX512 void trailingCommasAvx512(const char* p, const char* end, TrailingState& state)
{
    trailingCommasVector512<false>(p, end, state);
}

CINDRAL_AVX512 const char* trailingCommasInPlaceAvx512(const char* p, const char* end,
                                                       TrailingState& state)
{
    return trailingCommasVector512<true>(p, end, state);
}

CINDRAL_AVX512 void countChangedLinesAvx512(const char* p, const char* end, LineChanges& carried)
{
    // A copy kept in registers: the bytes read could otherwise alias the carried one.
    LineChanges state = carried;
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        changedLinesBlock(_mm512_cmpeq_epi8_mask(v, lf), _mm512_cmpeq_epi8_mask(v, cr),
                          _mm512_cmpeq_epi8_mask(v, comma), 64, state);
    }
    changedLinesTail(p, end, state);
    carried = state;
}

} // namespace

const KernelSet avx512{"avx512",
                       removeByteAvx512,
                       replaceByteAvx2,
                       expandByteAvx512,
                       replaceCommaSpacesAvx512,
                       trailingCommasAvx512,
                       trailingCommasInPlaceAvx512,
                       countLineBreaksAvx2,
                       countChangedLinesAvx512,
                       replaceQuotedCommasAvx512,
                       replaceQuotedCommaSpacesAvx512};

} // namespace cindral::kernels::detail

#endif
