#include "ByteKernels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CINDRAL_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace cindral::kernels {

namespace {

// ---- Portable loops: written without a branch on the data where that is possible. ----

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

const KernelSet portable{"portable",
                         removeBytePortable,
                         replaceBytePortable,
                         expandBytePortable,
                         replaceCommaSpacesPortable,
                         trailingCommasPortable,
                         trailingCommasInPlacePortable,
                         countBytePortable};

#ifdef CINDRAL_HAVE_AVX2_KERNELS

#define CINDRAL_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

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

CINDRAL_AVX2 char* removeByteAvx2(const char* p, const char* end, char* o, char c)
{
    const __m256i cv = _mm256_set1_epi8(c);
    for (; end - p >= 32; p += 32) {
        const __m256i v = load(p);
        o = compress32(v, matchMask(v, cv), o);
    }
    return removeBytePortable(p, end, o, c);
}

CINDRAL_AVX2 char* replaceByteAvx2(const char* p, const char* end, char* o, char c, char r)
{
    const __m256i cv = _mm256_set1_epi8(c);
    const __m256i rv = _mm256_set1_epi8(r);
    for (; end - p >= 32; p += 32, o += 32) {
        const __m256i v = load(p);
        store(o, _mm256_blendv_epi8(v, rv, _mm256_cmpeq_epi8(v, cv)));
    }
    return replaceBytePortable(p, end, o, c, r);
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

CINDRAL_AVX2 char* expandShortAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                                   qsizetype repSize)
{
    const ExpandTable& table = expandTable(repSize);
    const __m128i rv = replacementVector(rep, repSize);
    const __m256i cv = _mm256_set1_epi8(c);
    for (; end - p >= 32; p += 32) {
        const __m256i v = load(p);
        const uint32_t matches = matchMask(v, cv);
        if (matches == 0) {
            store(o, v);
            o += 32;
            continue;
        }
        for (int k = 0; k < 32; k += 8)
            o = expand8(p + k, rv, table, (matches >> k) & 0xff, o);
    }
    return expandBytePortable(p, end, o, c, rep, repSize);
}

CINDRAL_AVX2 char* expandByteAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                                  qsizetype repSize)
{
    if (repSize > MaxVectorReplacement)
        return expandBytePortable(p, end, o, c, rep, repSize);
    if (repSize >= 2 && repSize <= MaxShuffledReplacement)
        return expandShortAvx2(p, end, o, c, rep, repSize);
    const __m256i cv = _mm256_set1_epi8(c);
    const __m256i rv = paddedReplacement(rep, repSize);
    for (; end - p >= 64; p += 32) {
        const __m256i v = load(p);
        const uint32_t matches = matchMask(v, cv);
        if (matches == 0) {
            store(o, v);
            o += 32;
        } else {
            expandBlock(p, 0, matches, 1, rv, repSize, o);
        }
    }
    return expandBytePortable(p, end, o, c, rep, repSize);
}

CINDRAL_AVX2 const char* replaceCommaSpacesAvx2(const char* p, const char* last, char** out,
                                                const char* rep, qsizetype repSize)
{
    if (repSize > MaxVectorReplacement)
        return replaceCommaSpacesPortable(p, last, out, rep, repSize);
    char* o = *out;
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i rv = paddedReplacement(rep, repSize);
    const bool shuffled = repSize >= 3 && repSize <= MaxShuffledReplacement;
    const ExpandTable* table = shuffled ? &commaSpaceTable(repSize) : nullptr;
    const __m128i rv128 = replacementVector(rep, std::min(repSize, qsizetype(16)));
    uint32_t skip = 0; // the block's first byte was the space of the last block's final match
    // A block reads its 32 bytes, one ahead, and copies up to 32 from its last match on.
    for (; last - p >= 66; p += 32) {
        const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(load(p), comma),
                                              _mm256_cmpeq_epi8(load(p + 1), space));
        const uint32_t matches = uint32_t(_mm256_movemask_epi8(hits));
        if (matches == 0 && skip == 0) {
            store(o, load(p));
            o += 32;
            continue;
        }
        if (repSize == 0) {
            // Dropping both bytes of each match packs better than copying between matches.
            const uint32_t drop = matches | (matches << 1) | skip;
            o = compress32(load(p), drop, o);
            skip = matches >> 31;
        } else if (repSize == 1) {
            // The comma takes the replacement, the space goes.
            const __m256i v = _mm256_blendv_epi8(load(p), _mm256_set1_epi8(rep[0]), hits);
            o = compress32(v, (matches << 1) | skip, o);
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
    *out = o;
    return replaceCommaSpacesPortable(p + skip, last, out, rep, repSize);
}

// In place, a block's stores reach at most 94 bytes past where its output starts (32 bytes
// stored from each piece's output, which at most doubles), so they stay behind the block.
template <bool InPlace>
CINDRAL_AVX2 const char* trailingCommasVector(const char* p, const char* end, TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineFeeds = 0;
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
        // A CR not right before an LF would have to be cut out of a line: rare, left to the
        // byte loop. One right before an LF is among the bytes a line feed takes back.
        if (crs & ~matchMask(load(p + 1), lf)) {
            state.o = o;
            state.lineEnd = lineEnd;
            trailingCommasPortable(p, p + 32, state);
            o = state.o;
            lineEnd = state.lineEnd;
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
            ++lineFeeds;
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
    state.lineFeeds += lineFeeds;
    return trailingCommasBytes<InPlace>(p, end, state);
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

CINDRAL_AVX2 qint64 countByteAvx2(const char* p, const char* end, char c)
{
    const __m256i cv = _mm256_set1_epi8(c);
    qint64 count = 0;
    for (; end - p >= 32; p += 32)
        count += _mm_popcnt_u32(matchMask(load(p), cv));
    return count + countBytePortable(p, end, c);
}

const KernelSet avx2{"avx2",
                     removeByteAvx2,
                     replaceByteAvx2,
                     expandByteAvx2,
                     replaceCommaSpacesAvx2,
                     trailingCommasAvx2,
                     trailingCommasInPlaceAvx2,
                     countByteAvx2};

// Byte compression and expansion in one instruction (VBMI2): the kernels that drop or insert
// bytes, 64 at a time.
#define CINDRAL_AVX512 \
    __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vbmi,avx512vbmi2")))

CINDRAL_AVX512 char* removeByteAvx512(const char* p, const char* end, char* o, char c)
{
    const __m512i cv = _mm512_set1_epi8(c);
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask64 keep = _mm512_cmpneq_epi8_mask(v, cv);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
        o += _mm_popcnt_u64(keep);
    }
    return removeByteAvx2(p, end, o, c);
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
    __m512i bytes;
    if constexpr (N == 32)
        bytes = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    else
        bytes = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // Compress the slot masks to output positions, then place the bytes into a register: the
    // memory forms of the expansion are slow.
    const __m512i placed = _mm512_maskz_expand_epi8(_pext_u64(firstSlots, kept), bytes);
    _mm512_storeu_si512(o, _mm512_mask_expand_epi8(placed, _pext_u64(replaced, kept), pattern));
    return o + _mm_popcnt_u64(kept);
}

// Each match becomes RepSize bytes: RepSize slots per input byte, so that 32 bytes (2) or 16
// (3 or 4) fill at most one vector.
template <int RepSize>
CINDRAL_AVX512 char* expandShortAvx512(const char* p, const char* end, char* o, char c,
                                       const char* rep)
{
    constexpr int N = RepSize == 2 ? 32 : 16;
    constexpr uint64_t firstSlots = everyKth(RepSize, N);
    constexpr uint64_t piece = N == 64 ? ~uint64_t(0) : (uint64_t(1) << N) - 1;
    const __m512i cv = _mm512_set1_epi8(c);
    const __m512i pattern = repeatedReplacement(rep, RepSize, 0);
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t matches = _mm512_cmpeq_epi8_mask(v, cv);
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
                    const __m512i bytes = _mm512_zextsi256_si512(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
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
template <int RepSize>
CINDRAL_AVX512 const char* commaSpacesAvx512(const char* p, const char* last, char** out,
                                             const char* rep)
{
    char* o = *out;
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
                                 _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), space);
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
    *out = o;
    return replaceCommaSpacesAvx2(p + skip, last, out, rep, RepSize);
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
// writes it: every other CR goes, and so does each comma whose run of commas and dropped CRs
// reaches a kept CR. Whether a run reaches one is carried from the run's end to its start, which
// is upwards in a mask of the block read backwards: an addition does it. A block with a line feed
// that has no CR right before it in the block (or just before the block) takes the byte loop.
template <bool InPlace>
CINDRAL_AVX512 const char* trailingCommasVector512(const char* p, const char* end,
                                                   TrailingState& state)
{
    char* o = state.o;
    char* lineEnd = state.lineEnd;
    qint64 lineFeeds = 0;
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i ascending = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
        41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
        18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i backwards = _mm512_sub_epi8(_mm512_set1_epi8(63), ascending);
    uint64_t crBefore = 0; // the byte before the block was a CR, dropped there: bit 63
    for (; end - p >= 64; p += 64) {
        if (InPlace && p - o < InPlaceLag)
            break;
        // Masks of the block read backwards: bit 63 - i stands for byte i.
        const __m512i v = permuted(backwards, _mm512_loadu_si512(p));
        const uint64_t commas = _mm512_cmpeq_epi8_mask(v, comma);
        const uint64_t crs = _mm512_cmpeq_epi8_mask(v, cr);
        const uint64_t lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const uint64_t keptCrs = crs & (lfs << 1);
        if (lfs & ~((keptCrs >> 1) | crBefore)) {
            state.o = o;
            state.lineEnd = lineEnd;
            trailingCommasPortable(p, p + 64, state);
            o = state.o;
            lineEnd = state.lineEnd;
            crBefore = uint64_t(p[63] == '\r') << 63;
            continue;
        }
        lineFeeds += _mm_popcnt_u64(lfs);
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
    state.lineFeeds += lineFeeds;
    return trailingCommasBytes<InPlace>(p, end, state);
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

const KernelSet avx512{"avx512",
                       removeByteAvx512,
                       replaceByteAvx2,
                       expandByteAvx512,
                       replaceCommaSpacesAvx512,
                       trailingCommasAvx512,
                       trailingCommasInPlaceAvx512,
                       countByteAvx2};

bool cpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("lzcnt");
}

bool cpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#endif

std::atomic<const KernelSet*> chosen{nullptr};

} // namespace

const KernelSet& portableKernels()
{
    return portable;
}

QList<const KernelSet*> kernelSetsThisCpuRuns()
{
    QList<const KernelSet*> sets{&portable};
#ifdef CINDRAL_HAVE_AVX2_KERNELS
    if (cpuHasAvx2()) {
        sets.append(&avx2);
        if (cpuHasAvx512())
            sets.append(&avx512);
    }
#endif
    return sets;
}

const KernelSet& fastestKernels()
{
    static const KernelSet* const fastest = kernelSetsThisCpuRuns().constLast();
    return *fastest;
}

const KernelSet& activeKernels()
{
    const KernelSet* set = chosen.load(std::memory_order_relaxed);
    return set ? *set : fastestKernels();
}

void useKernels(const KernelSet* set)
{
    chosen.store(set);
}

void setPortableOnly(bool value)
{
    useKernels(value ? &portable : nullptr);
}

} // namespace cindral::kernels
