// The processor's features as the C library sees them, so that its tunables
// switch off the suite's paths together with its own.
#include "cpu.h"

#if defined(__x86_64__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
// The header is C: its inline functions return _Bool, which GCC's C++ takes
// as an extension and clang's does not know.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define CPU_FROM_LIBC 1
#endif
#endif

namespace {

struct features {
    bool avx2 = false, avx512 = false;
    features()
    {
#if defined(CPU_FROM_LIBC)
        // "Active": the processor has it, the system saves its registers,
        // and no tunable has switched it off.
        avx2 = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(F16C);
        avx512 = avx2 && CPU_FEATURE_ACTIVE(AVX512F);
#elif defined(__x86_64__) && !defined(__clang__)
        avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
        avx512 = avx2 && __builtin_cpu_supports("avx512f");
#endif
    }
};

const features &processor()
{
    static const features f;
    return f;
}

} // namespace

bool cpu_has_avx2()
{
    return processor().avx2;
}

bool cpu_has_avx512()
{
    return processor().avx512;
}

#if defined(__x86_64__)
bool cpu_reports_upper_halves()
{
    unsigned a, b, c, d;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
    if (a < 13)
        return false;
    // CPUID leaf 13, sub-leaf 1, EAX bit 2: XGETBV takes ECX = 1
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(13), "c"(1));
    return a & 4;
}

unsigned cpu_upper_halves_in_use()
{
    if (!cpu_reports_upper_halves())
        return 0;
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & ((1u << 2) | (1u << 6));
}
#else
bool cpu_reports_upper_halves()
{
    return false;
}

unsigned cpu_upper_halves_in_use()
{
    return 0;
}
#endif
