/*
 * Chooses the kernel set new transformers use. kernelSetsThisCpuRuns lists the sets this CPU
 * passes the checks for, portable first, so the last entry is the fastest, picked once and kept. A
 * pointer stored by useKernels or setPortableOnly overrides it, and null falls back to the
 * fastest.
 */
#include "KernelSets.h"

#include <atomic>

namespace cindral::kernels {

namespace detail {

#ifdef CINDRAL_HAVE_AVX2_KERNELS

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
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("pclmul");
}

#endif

} // namespace detail

namespace {

std::atomic<const KernelSet*> chosen{nullptr};

} // namespace

const KernelSet& portableKernels()
{
    return detail::portable;
}

QList<const KernelSet*> kernelSetsThisCpuRuns()
{
    QList<const KernelSet*> sets{&detail::portable};
#ifdef CINDRAL_HAVE_AVX2_KERNELS
    // AVX-512 is checked only after AVX2 passes, since that set also calls AVX2 loops.
    if (detail::cpuHasAvx2()) {
        sets.append(&detail::avx2);
        if (detail::cpuHasAvx512())
            sets.append(&detail::avx512);
    }
#endif
    return sets;
}

const KernelSet& fastestKernels()
{
    // A function-local static, so the CPU is probed once, on the first call.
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
    useKernels(value ? &detail::portable : nullptr);
}

} // namespace cindral::kernels
