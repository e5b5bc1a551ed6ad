// What the processor offers the suite's fast paths (the blur's wide kernels,
// the writer's conversion to halves, the operators' lanes), asked once.
// The answer is the C library's view of the processor, which honours
// GLIBC_TUNABLES: a run under glibc.cpu.hwcaps=-AVX512F takes every path of
// a processor without AVX-512, the library's own included, which is how the
// benchmarks measure one.
#ifndef CPU_H
#define CPU_H

// AVX2 with F16C (every processor with AVX2 has F16C), usable by programs.
bool cpu_has_avx2();

// AVX-512F as well as AVX2, usable by programs.
bool cpu_has_avx512();

#endif
