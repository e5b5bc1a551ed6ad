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

// Whether the processor tells which register states are in use (XGETBV
// with ECX = 1), and which upper halves of the vector registers are in use
// now: bit 2 those of ymm0-15, bit 6 those of zmm0-15 (0 where it does not
// tell). Upper halves left dirty by a wide path make every later SSE
// instruction, libm's above all, slow on Intel processors; the tests and
// the transition benchmark check that every wide path leaves them clean.
bool cpu_reports_upper_halves();
unsigned cpu_upper_halves_in_use();

#endif
