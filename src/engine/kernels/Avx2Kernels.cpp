#include "KernelSets.h"

#ifdef CINDRAL_HAVE_AVX2_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cindral::kernels::detail {

#define CINDRAL_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul")))

namespace {

// For each 8-bit mask of bytes to drop, the indices of the bytes kept, packed to the front.
struct CompressTable
{
    uint64_t shuffle[256];
    CompressTable()
    {
        for (int mask = 0; mask < 256; ++mask) {
            uint64_t packed = 0;
            int at = 0;
            for (int i = 0; i < 8; ++i) {
                if (!(mask & (1 << i)))
                    packed |= uint64_t(i) << (8 * at++);
            }
            shuffle[mask] = packed;
        }
    }
};
const CompressTable compressTable;

CINDRAL_AVX2 inline uint32_t matchMask(__m256i v, __m256i c)
{
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, c)));
}

CINDRAL_AVX2 inline __m256i load(const char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

CINDRAL_AVX2 inline void store(char* o, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
}

// Writes the 16 bytes of v without those whose bit is set in drop; stores 8 bytes at a time.
CINDRAL_AVX2 inline char* compress16(__m128i v, uint32_t drop, char* o)
{
    const uint32_t low = drop & 0xff;
    const uint32_t high = (drop >> 8) & 0xff;
    const __m128i shuffle =
        _mm_set_epi64x(int64_t(compressTable.shuffle[high] + 0x0808080808080808ULL),
                       int64_t(compressTable.shuffle[low]));
    const __m128i packed = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    o += 8 - _mm_popcnt_u32(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(packed, packed));
    return o + 8 - _mm_popcnt_u32(high);
}

CINDRAL_AVX2 char* compress32(__m256i v, uint32_t drop, char* o)
{
    if (drop == 0) {
        store(o, v);
        return o + 32;
    }
    o = compress16(_mm256_castsi256_si128(v), drop & 0xffff, o);
    return compress16(_mm256_extracti128_si256(v, 1), drop >> 16, o);
}
// The replacement padded to a full vector, so that one store writes it.
CINDRAL_AVX2 inline __m256i paddedReplacement(const char* rep, qsizetype repSize)
{
    char padded[32] = {};
    std::memcpy(padded, rep, size_t(repSize));
    return load(padded);
}

// Copies the 32 bytes from p + pos on, turning each match (a set bit of `matches`, at or after
// pos) of matchSize bytes into rep. Reads up to 32 bytes past the block; returns the position
// after the last match taken, which may pass the block's end by matchSize - 1.
CINDRAL_AVX2 inline uint32_t expandBlock(const char* p, uint32_t pos, uint32_t matches,
                                         uint32_t matchSize, __m256i rep, qsizetype repSize,
                                         char*& o)
{
    while (matches) {
        const uint32_t i = _tzcnt_u32(matches);
        store(o, load(p + pos));
        o += i - pos;
        store(o, rep);
        o += repSize;
        pos = i + matchSize;
        matches &= matches - 1;
    }
    if (pos < 32) {
        store(o, load(p + pos));
        o += 32 - pos;
    }
    return pos;
}

// Short replacements: 8 bytes at a time spread out by one byte shuffle, whatever the matches.
constexpr qsizetype MaxShuffledReplacement = 4;

// For each mask of matches among 8 bytes, where each output byte comes from: one of the 8 bytes,
// or the replacement held just after them. At most 8 * 4 bytes come out. For comma-spaces the
// byte after each match goes too, and bit 8 of the mask drops the first byte (the space of a
// match just before the 8); matches are then at least 2 apart, so at most 4 * 8 bytes come out.
struct ExpandTable
{
    alignas(32) unsigned char shuffle[512][32];
    unsigned char length[512];
    ExpandTable(int repSize, bool pairs)
    {
        for (int mask = 0; mask < (pairs ? 512 : 256); ++mask) {
            const int matches = mask & 0xff;
            const int dropped = pairs ? (matches << 1 | mask >> 8) & ~matches : 0;
            int at = 0;
            for (int i = 0; i < 8 && at <= 32 - repSize; ++i) {
                if (dropped & (1 << i))
                    continue;
                if (matches & (1 << i)) {
                    for (int r = 0; r < repSize; ++r)
                        shuffle[mask][at++] = static_cast<unsigned char>(8 + r);
                } else {
                    shuffle[mask][at++] = static_cast<unsigned char>(i);
                }
            }
            length[mask] = static_cast<unsigned char>(at);
            for (; at < 32; ++at)
                shuffle[mask][at] = 0x80;
        }
    }
};

const ExpandTable& expandTable(qsizetype repSize)
{
    static const ExpandTable tables[] = {{2, false}, {3, false}, {4, false}};
    return tables[repSize - 2];
}

const ExpandTable& commaSpaceTable(qsizetype repSize)
{
    static const ExpandTable tables[] = {{3, true}, {4, true}};
    return tables[repSize - 3];
}

// The 8 bytes at p with the replacement after them, in both halves, as the tables expect.
CINDRAL_AVX2 inline __m256i expandSource(const char* p, __m128i rep)
{
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_broadcastsi128_si256(_mm_unpacklo_epi64(bytes, rep));
}

CINDRAL_AVX2 inline char* expand8(const char* p, __m128i rep, const ExpandTable& table,
                                  uint32_t mask, char* o)
{
    const __m256i shuffle = load(reinterpret_cast<const char*>(table.shuffle[mask]));
    store(o, _mm256_shuffle_epi8(expandSource(p, rep), shuffle));
    return o + table.length[mask];
}

CINDRAL_AVX2 inline __m128i replacementVector(const char* rep, qsizetype repSize)
{
    char padded[16] = {};
    std::memcpy(padded, rep, size_t(repSize));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
}

// Which matches of 32 bytes count: all of them, or only those whose quote state is the one asked
// for. A byte's state is the prefix XOR of the quote bits up to it (a carry-less multiplication
// by all ones), with the state carried in from the bytes before.
struct EveryMatch
{
    static constexpr bool everywhere = true;
    CINDRAL_AVX2 uint32_t operator()(__m256i) { return ~0u; }
};

struct QuotedMatch
{
    static constexpr bool everywhere = false;
    uint32_t inside;  // all ones when the byte before the next block is inside quotes
    uint32_t outside; // all ones when the matches outside quotes count
    explicit QuotedMatch(const QuoteState& q)
        : inside(q.inside ? ~0u : 0), outside(q.takeInside ? 0 : ~0u)
    {
    }
    void save(QuoteState& q) const { q.inside = inside != 0; }
    CINDRAL_AVX2 uint32_t operator()(__m256i v)
    {
        const __m128i quotes = _mm_cvtsi32_si128(int(matchMask(v, _mm256_set1_epi8('"'))));
        const uint32_t state =
            uint32_t(_mm_cvtsi128_si32(_mm_clmulepi64_si128(quotes, _mm_set1_epi8(-1), 0))) ^
            inside;
        inside = uint32_t(int32_t(state) >> 31);
        return state ^ outside;
    }
};

// A byte of all ones for each set bit of m.
CINDRAL_AVX2 inline __m256i maskBytes(uint32_t m)
{
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(m)),
        _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

template <typename Scope>
CINDRAL_AVX2 char* removeBytes(const char* p, const char* end, char* o, char c, Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const __m256i cv = _mm256_set1_epi8(c);
    for (; end - p >= 32; p += 32) {
        const __m256i v = load(p);
        o = compress32(v, matchMask(v, cv) & scope(v), o);
    }
    carried = scope;
    return o;
}

template <typename Scope>
CINDRAL_AVX2 char* replaceBytes(const char* p, const char* end, char* o, char c, char r,
                                Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const __m256i cv = _mm256_set1_epi8(c);
    const __m256i rv = _mm256_set1_epi8(r);
    for (; end - p >= 32; p += 32, o += 32) {
        const __m256i v = load(p);
        __m256i hits = _mm256_cmpeq_epi8(v, cv);
        if constexpr (!Scope::everywhere)
            hits = _mm256_and_si256(hits, maskBytes(scope(v)));
        store(o, _mm256_blendv_epi8(v, rv, hits));
    }
    carried = scope;
    return o;
}

template <typename Scope>
CINDRAL_AVX2 char* expandShort(const char* p, const char* end, char* o, char c, const char* rep,
                               qsizetype repSize, Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const ExpandTable& table = expandTable(repSize);
    const __m128i rv = replacementVector(rep, repSize);
    const __m256i cv = _mm256_set1_epi8(c);
    for (; end - p >= 32; p += 32) {
        const __m256i v = load(p);
        const uint32_t matches = matchMask(v, cv) & scope(v);
        if (matches == 0) {
            store(o, v);
            o += 32;
            continue;
        }
        for (int k = 0; k < 32; k += 8)
            o = expand8(p + k, rv, table, (matches >> k) & 0xff, o);
    }
    carried = scope;
    return o;
}

// Stops before the last 64 bytes: expandBlock reads past its block.
template <typename Scope>
CINDRAL_AVX2 char* expandLong(const char* p, const char*& end, char* o, char c, const char* rep,
                              qsizetype repSize, Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const __m256i cv = _mm256_set1_epi8(c);
    const __m256i rv = paddedReplacement(rep, repSize);
    for (; end - p >= 64; p += 32) {
        const __m256i v = load(p);
        const uint32_t matches = matchMask(v, cv) & scope(v);
        if (matches == 0) {
            store(o, v);
            o += 32;
        } else {
            expandBlock(p, 0, matches, 1, rv, repSize, o);
        }
    }
    end = p;
    carried = scope;
    return o;
}

// The comma-spaces of [p, last) up to the last block of 66 bytes; leaves p where the loop
// stopped, past the space of a match taken there.
template <typename Scope>
CINDRAL_AVX2 char* commaSpaces(const char*& from, const char* last, char* o, const char* rep,
                               qsizetype repSize, Scope& carried)
{
    // A copy kept in registers: the stores through o could otherwise reach the carried one.
    Scope scope = carried;
    const char* p = from;
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i rv = paddedReplacement(rep, repSize);
    const bool shuffled = repSize >= 3 && repSize <= MaxShuffledReplacement;
    const ExpandTable* table = shuffled ? &commaSpaceTable(repSize) : nullptr;
    const __m128i rv128 = replacementVector(rep, std::min(repSize, qsizetype(16)));
    uint32_t skip = 0; // the block's first byte was the space of the last block's final match
    // A block reads its 32 bytes, one ahead, and copies up to 32 from its last match on.
    for (; last - p >= 66; p += 32) {
        const __m256i v = load(p);
        __m256i hits =
            _mm256_and_si256(_mm256_cmpeq_epi8(v, comma), _mm256_cmpeq_epi8(load(p + 1), space));
        uint32_t matches = uint32_t(_mm256_movemask_epi8(hits));
        if constexpr (!Scope::everywhere)
            matches &= scope(v);
        if (matches == 0 && skip == 0) {
            store(o, v);
            o += 32;
            continue;
        }
        if (repSize == 0) {
            // Dropping both bytes of each match packs better than copying between matches.
            const uint32_t drop = matches | (matches << 1) | skip;
            o = compress32(v, drop, o);
            skip = matches >> 31;
        } else if (repSize == 1) {
            // The comma takes the replacement, the space goes.
            if constexpr (!Scope::everywhere)
                hits = maskBytes(matches);
            const __m256i r = _mm256_blendv_epi8(v, _mm256_set1_epi8(rep[0]), hits);
            o = compress32(r, (matches << 1) | skip, o);
            skip = matches >> 31;
        } else if (shuffled) {
            for (int k = 0; k < 32; k += 8) {
                const uint32_t m = (matches >> k) & 0xff;
                o = expand8(p + k, rv128, *table, m | skip << 8, o);
                skip = m >> 7;
            }
        } else {
            const uint32_t pos = expandBlock(p, skip, matches, 2, rv, repSize, o);
            skip = pos > 32 ? pos - 32 : 0;
        }
    }
    from = p + skip;
    carried = scope;
    return o;
}

} // namespace

CINDRAL_AVX2 char* removeByteAvx2(const char* p, const char* end, char* o, char c)
{
    EveryMatch all;
    o = removeBytes(p, end, o, c, all);
    p = end - (end - p) % 32;
    return removeBytePortable(p, end, o, c);
}

CINDRAL_AVX2 char* replaceByteAvx2(const char* p, const char* end, char* o, char c, char r)
{
    EveryMatch all;
    o = replaceBytes(p, end, o, c, r, all);
    p = end - (end - p) % 32;
    return replaceBytePortable(p, end, o, c, r);
}

CINDRAL_AVX2 char* expandShortAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                                   qsizetype repSize)
{
    EveryMatch all;
    o = expandShort(p, end, o, c, rep, repSize, all);
    p = end - (end - p) % 32;
    return expandBytePortable(p, end, o, c, rep, repSize);
}

CINDRAL_AVX2 char* expandByteAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                                  qsizetype repSize)
{
    if (repSize > MaxVectorReplacement)
        return expandBytePortable(p, end, o, c, rep, repSize);
    if (repSize >= 2 && repSize <= MaxShuffledReplacement)
        return expandShortAvx2(p, end, o, c, rep, repSize);
    EveryMatch all;
    const char* stop = end;
    o = expandLong(p, stop, o, c, rep, repSize, all);
    return expandBytePortable(stop, end, o, c, rep, repSize);
}

CINDRAL_AVX2 const char* replaceCommaSpacesAvx2(const char* p, const char* last, char** out,
                                                const char* rep, qsizetype repSize)
{
    if (repSize > MaxVectorReplacement)
        return replaceCommaSpacesPortable(p, last, out, rep, repSize);
    EveryMatch all;
    *out = commaSpaces(p, last, *out, rep, repSize, all);
    return replaceCommaSpacesPortable(p, last, out, rep, repSize);
}

CINDRAL_AVX2 char* replaceQuotedCommasAvx2(const char* p, const char* end, char* o, const char* rep,
                                           qsizetype repSize, QuoteState& q)
{
    if (repSize > MaxVectorReplacement)
        return replaceQuotedCommasPortable(p, end, o, rep, repSize, q);
    QuotedMatch scope(q);
    const char* stop = end - (end - p) % 32;
    if (repSize == 0)
        o = removeBytes(p, end, o, ',', scope);
    else if (repSize == 1)
        o = replaceBytes(p, end, o, ',', rep[0], scope);
    else if (repSize <= MaxShuffledReplacement)
        o = expandShort(p, end, o, ',', rep, repSize, scope);
    else
        o = expandLong(p, stop = end, o, ',', rep, repSize, scope);
    scope.save(q);
    return replaceQuotedCommasPortable(stop, end, o, rep, repSize, q);
}

CINDRAL_AVX2 const char* replaceQuotedCommaSpacesAvx2(const char* p, const char* last, char** out,
                                                      const char* rep, qsizetype repSize,
                                                      QuoteState& q)
{
    if (repSize > MaxVectorReplacement)
        return replaceQuotedCommaSpacesPortable(p, last, out, rep, repSize, q);
    QuotedMatch scope(q);
    *out = commaSpaces(p, last, *out, rep, repSize, scope);
    scope.save(q);
    return replaceQuotedCommaSpacesPortable(p, last, out, rep, repSize, q);
}

namespace {

// In place, a block's stores reach at most 94 bytes past where its output starts (32 bytes
// stored from each piece's output, which at most doubles), so they stay behind the block.
template <bool InPlace>
CINDRAL_AVX2 const char* trailingCommasVector(const char* p, const char* end, TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineBreaks = 0;
    bool afterCr = state.afterCr;
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; end - p >= 64; p += 32) {
        if (InPlace && p - o < InPlaceLag)
            break;
        const __m256i v = load(p);
        const uint32_t commas = matchMask(v, comma);
        const uint32_t crs = matchMask(v, cr);
        uint32_t lfs = matchMask(v, lf);
        // A CR not right before an LF is a line break of its own: rare, left to the byte loop, as
        // is the block after one the byte loop ended with. One right before an LF is among the
        // bytes a line feed takes back.
        if ((crs & ~matchMask(load(p + 1), lf)) || afterCr) {
            state.o = o;
            state.lineEnd = lineEnd;
            state.afterCr = afterCr;
            trailingCommasPortable(p, p + 32, state);
            o = state.o;
            lineEnd = state.lineEnd;
            afterCr = state.afterCr;
            continue;
        }
        // Bytes that end a line's kept part when they are its last: not comma, CR or LF.
        const uint32_t plain = ~(commas | crs | lfs);
        uint32_t pos = 0;
        while (lfs) {
            const uint32_t i = _tzcnt_u32(lfs);
            store(o, load(p + pos));
            // The plain bytes of this line's piece: [pos, i).
            const uint32_t piece = plain & (((1u << i) - 1) & ~((1u << pos) - 1));
            if (piece)
                lineEnd = o + (31 - __builtin_clz(piece)) + 1 - pos;
            o = lineEnd;
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
            lineEnd = o;
            ++lineBreaks;
            pos = i + 1;
            lfs &= lfs - 1;
        }
        if (pos < 32) {
            store(o, load(p + pos));
            const uint32_t piece = plain & ~((1u << pos) - 1);
            if (piece)
                lineEnd = o + (31 - __builtin_clz(piece)) + 1 - pos;
            o += 32 - pos;
        }
    }
    state.o = o;
    state.lineEnd = lineEnd;
    state.lineBreaks += lineBreaks;
    state.afterCr = afterCr;
    return trailingCommasTail<InPlace>(p, end, state);
}

CINDRAL_AVX2 void trailingCommasAvx2(const char* p, const char* end, TrailingState& state)
{
    trailingCommasVector<false>(p, end, state);
}

CINDRAL_AVX2 const char* trailingCommasInPlaceAvx2(const char* p, const char* end,
                                                   TrailingState& state)
{
    return trailingCommasVector<true>(p, end, state);
}
} // namespace

// The bytes of a 64-byte block that are c: 0-31 from `low`, 32-63 from `high`.
CINDRAL_AVX2 inline uint64_t matchMask64(__m256i low, __m256i high, __m256i c)
{
    return uint64_t(matchMask(low, c)) | uint64_t(matchMask(high, c)) << 32;
}

// Each byte is judged with the byte before it, read from the text from the second byte on; the
// breaks are summed per byte lane, in rounds short enough that no lane overflows.
CINDRAL_AVX2 void countLineBreaksAvx2(const char* p, const char* end, LineBreaks& carried)
{
    LineBreaks state = carried;
    if (end - p > 32) {
        countLineBreaksPortable(p, p + 1, state);
        ++p;
        const __m256i cr = _mm256_set1_epi8('\r');
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i zero = _mm256_setzero_si256();
        while (end - p >= 32) {
            const char* const stop = p + std::min<qsizetype>((end - p) / 32, 255) * 32;
            __m256i lanes = zero;
            for (; p < stop; p += 32) {
                const __m256i v = load(p);
                const __m256i bare = _mm256_andnot_si256(_mm256_cmpeq_epi8(load(p - 1), cr),
                                                         _mm256_cmpeq_epi8(v, lf));
                lanes = _mm256_sub_epi8(lanes, _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), bare));
            }
            const __m256i sums = _mm256_sad_epu8(lanes, zero);
            state.count += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                           _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
        }
        state.afterCr = p[-1] == '\r';
    }
    countLineBreaksPortable(p, end, state);
    carried = state;
}

CINDRAL_AVX2 void countChangedLinesAvx2(const char* p, const char* end, LineChanges& carried)
{
    // A copy kept in registers: the bytes read could otherwise alias the carried one.
    LineChanges state = carried;
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; end - p >= 64; p += 64) {
        const __m256i low = load(p);
        const __m256i high = load(p + 32);
        changedLinesBlock(matchMask64(low, high, lf), matchMask64(low, high, cr),
                          matchMask64(low, high, comma), 64, state);
    }
    changedLinesTail(p, end, state);
    carried = state;
}

const KernelSet avx2{"avx2",
                     removeByteAvx2,
                     replaceByteAvx2,
                     expandByteAvx2,
                     replaceCommaSpacesAvx2,
                     trailingCommasAvx2,
                     trailingCommasInPlaceAvx2,
                     countLineBreaksAvx2,
                     countChangedLinesAvx2,
                     replaceQuotedCommasAvx2,
                     replaceQuotedCommaSpacesAvx2};

} // namespace cindral::kernels::detail

#endif
