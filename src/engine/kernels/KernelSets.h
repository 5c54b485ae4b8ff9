#pragma once

#include "ByteKernels.h"

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CINDRAL_HAVE_AVX2_KERNELS 1
#endif

// What the files of the instruction sets share: the sets, and the loops that a faster set leaves
// its short ends and rare cases to.
namespace cindral::kernels::detail {

extern const KernelSet portable;

char* removeBytePortable(const char* p, const char* end, char* o, char c);
char* replaceBytePortable(const char* p, const char* end, char* o, char c, char r);
char* expandBytePortable(const char* p, const char* end, char* o, char c, const char* rep,
                         qsizetype repSize);
const char* replaceCommaSpacesPortable(const char* p, const char* last, char** out, const char* rep,
                                       qsizetype repSize);
void trailingCommasPortable(const char* p, const char* end, TrailingState& state);
const char* trailingCommasInPlacePortable(const char* p, const char* end, TrailingState& state);
void countLineBreaksPortable(const char* p, const char* end, LineBreaks& state);
void countChangedLinesPortable(const char* p, const char* end, LineChanges& state);
void changedLinesTail(const char* p, const char* end, LineChanges& state);
char* replaceQuotedCommasPortable(const char* p, const char* end, char* o, const char* rep,
                                  qsizetype repSize, QuoteState& q);
const char* replaceQuotedCommaSpacesPortable(const char* p, const char* last, char** out,
                                             const char* rep, qsizetype repSize, QuoteState& q);

// The byte loop of trailing commas, as a vector loop of either kind ends with.
template <bool InPlace>
inline const char* trailingCommasTail(const char* p, const char* end, TrailingState& state)
{
    if constexpr (InPlace)
        return trailingCommasInPlacePortable(p, end, state);
    trailingCommasPortable(p, end, state);
    return end;
}

// Counts the changed lines of a block of `size` (1 to 64) bytes given as masks, bit i for byte i.
// A line is judged at its LF or at the byte after its CR: a CR and then not an LF, an LF not after
// a CR, or a CR LF two bytes after a comma changes it.
inline void changedLinesBlock(uint64_t lfs, uint64_t crs, uint64_t commas, int size,
                              LineChanges& state)
{
    const uint64_t valid = size == 64 ? ~uint64_t(0) : (uint64_t(1) << size) - 1;
    const uint64_t afterCr = (crs << 1 | state.cr) & valid;
    const uint64_t twoAfterComma = commas << 2 | state.commas;
    state.changed += std::popcount((lfs ^ afterCr) | (lfs & twoAfterComma));
    state.cr = (crs >> (size - 1)) & 1;
    state.commas = size >= 2 ? (commas >> (size - 2)) & 3 : (state.commas >> 1 | commas << 1) & 3;
}

// Counts the line breaks of a 64-byte block given as masks: every CR, and every LF not after one.
inline void lineBreaksBlock(uint64_t lfs, uint64_t crs, LineBreaks& state)
{
    state.count += std::popcount(crs) + std::popcount(lfs & ~(crs << 1 | uint64_t(state.afterCr)));
    state.afterCr = crs >> 63;
}

#ifdef CINDRAL_HAVE_AVX2_KERNELS

// Only for a CPU that cpuHasAvx2() / cpuHasAvx512() accepts.
extern const KernelSet avx2;
extern const KernelSet avx512;
bool cpuHasAvx2();
bool cpuHasAvx512();

// The AVX2 loops the AVX-512 set takes over where its own do not pay off.
char* removeByteAvx2(const char* p, const char* end, char* o, char c);
char* replaceByteAvx2(const char* p, const char* end, char* o, char c, char r);
char* expandShortAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                      qsizetype repSize);
char* expandByteAvx2(const char* p, const char* end, char* o, char c, const char* rep,
                     qsizetype repSize);
const char* replaceCommaSpacesAvx2(const char* p, const char* last, char** out, const char* rep,
                                   qsizetype repSize);
void countLineBreaksAvx2(const char* p, const char* end, LineBreaks& state);
void countChangedLinesAvx2(const char* p, const char* end, LineChanges& state);
char* replaceQuotedCommasAvx2(const char* p, const char* end, char* o, const char* rep,
                              qsizetype repSize, QuoteState& q);
const char* replaceQuotedCommaSpacesAvx2(const char* p, const char* last, char** out,
                                         const char* rep, qsizetype repSize, QuoteState& q);

#endif

} // namespace cindral::kernels::detail
