#pragma once

#include "ByteKernels.h"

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
qint64 countBytePortable(const char* p, const char* end, char c);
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
qint64 countByteAvx2(const char* p, const char* end, char c);
char* replaceQuotedCommasAvx2(const char* p, const char* end, char* o, const char* rep,
                              qsizetype repSize, QuoteState& q);
const char* replaceQuotedCommaSpacesAvx2(const char* p, const char* last, char** out,
                                         const char* rep, qsizetype repSize, QuoteState& q);

#endif

} // namespace cindral::kernels::detail
