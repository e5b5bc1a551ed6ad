// Several pixels' values side by side, for the lanes path of the per-pixel
// operators (rowmath.h): the vector types, and the operations on them that
// are not plain arithmetic, each beside its scalar twin, so that a pixel
// function written once over a number type V (double, lanes4 or lanes8)
// serves every path. Each lane is IEEE double arithmetic, separately
// rounded (-ffp-contract=off): only the library functions (pow, atan2, sin,
// cos) differ from the scalar ones, by at most an ulp or so.
#ifndef LANES_H
#define LANES_H

#include <cmath>
#include <type_traits>

// The lanes path needs GCC on x86-64. clang (14) passes a 256-bit vector to
// a function declared for AVX in memory unless the whole file is compiled
// for AVX, so glibc's vector functions cannot be called from one function
// compiled for AVX: a clang build takes the portable path alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LANES_AVAILABLE 1
#else
#define LANES_AVAILABLE 0
#endif

// Whether V is one of the number types pixel functions are written over.
template <class V>
struct lanes_is_number : std::false_type {};
template <>
struct lanes_is_number<double> : std::true_type {};

// V, the return type of a pixel function whose V is deduced from its values
// alone: an integer argument is then refused rather than computed with.
template <class V>
using lanes_number = std::enable_if_t<lanes_is_number<V>::value, V>;

// V where a parameter must not take part in deducing V: the functions with
// out-pointers take V from those, and their values convert to it (a
// literal 0 to double).
template <class V>
struct lanes_type {
    using type = V;
};
template <class V>
using lanes_arg = typename lanes_type<V>::type;

// The scalar twins: the standard functions themselves.
inline double lanes_of(double x, double)
{
    return x;
}
inline double lanes_abs(double x)
{
    return std::fabs(x);
}
inline double lanes_sqrt(double x)
{
    return std::sqrt(x);
}
inline double lanes_pow(double x, double y)
{
    return std::pow(x, y);
}
inline double lanes_atan2(double y, double x)
{
    return std::atan2(y, x);
}
inline double lanes_sin(double x)
{
    return std::sin(x);
}
inline double lanes_cos(double x)
{
    return std::cos(x);
}
// The number of lanes where a comparison holds.
inline int lanes_count(bool c)
{
    return c ? 1 : 0;
}

// a where c holds, else b, lane by lane; both are computed. c is a
// comparison of V (bool for double); a or b may be a double.
template <class M, class A, class B>
inline auto lanes_select(M c, A a, B b)
{
    return c ? a : b;
}

#if LANES_AVAILABLE

#include <immintrin.h>

typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));
// What comparing lanes gives: all ones in the lanes where it holds.
typedef decltype(lanes4() < lanes4()) lanes4_bits;
typedef decltype(lanes8() < lanes8()) lanes8_bits;

template <>
struct lanes_is_number<lanes4> : std::true_type {};
template <>
struct lanes_is_number<lanes8> : std::true_type {};

// glibc's vector maths (libmvec), named by the x86-64 vector ABI: d is AVX2
// with four lanes, e AVX-512 with eight; each lane within an ulp or so of
// the scalar function. Called only from here, and only from code compiled
// for the matching instructions (the wrappers below), which passes the
// vectors in registers as the functions expect.
extern "C" {
[[gnu::target("avx2")]] lanes4 _ZGVdN4vv_pow(lanes4, lanes4);
[[gnu::target("avx2")]] lanes4 _ZGVdN4vv_atan2(lanes4, lanes4);
[[gnu::target("avx2")]] lanes4 _ZGVdN4v_sin(lanes4);
[[gnu::target("avx2")]] lanes4 _ZGVdN4v_cos(lanes4);
[[gnu::target("avx512f")]] lanes8 _ZGVeN8vv_pow(lanes8, lanes8);
[[gnu::target("avx512f")]] lanes8 _ZGVeN8vv_atan2(lanes8, lanes8);
[[gnu::target("avx512f")]] lanes8 _ZGVeN8v_sin(lanes8);
[[gnu::target("avx512f")]] lanes8 _ZGVeN8v_cos(lanes8);
}

namespace lanes_detail {

// The calls that need the processor's own instructions, through pointers so
// that callers compiled without them can reach them; inlined into the lanes
// path, which is compiled with them.
[[gnu::target("avx2")]] inline void pow(lanes4 *r, const lanes4 *x, const lanes4 *y)
{
    *r = _ZGVdN4vv_pow(*x, *y);
}
[[gnu::target("avx512f")]] inline void pow(lanes8 *r, const lanes8 *x, const lanes8 *y)
{
    *r = _ZGVeN8vv_pow(*x, *y);
}
[[gnu::target("avx2")]] inline void atan2(lanes4 *r, const lanes4 *y, const lanes4 *x)
{
    *r = _ZGVdN4vv_atan2(*y, *x);
}
[[gnu::target("avx512f")]] inline void atan2(lanes8 *r, const lanes8 *y, const lanes8 *x)
{
    *r = _ZGVeN8vv_atan2(*y, *x);
}
[[gnu::target("avx2")]] inline void sin(lanes4 *r, const lanes4 *x)
{
    *r = _ZGVdN4v_sin(*x);
}
[[gnu::target("avx512f")]] inline void sin(lanes8 *r, const lanes8 *x)
{
    *r = _ZGVeN8v_sin(*x);
}
[[gnu::target("avx2")]] inline void cos(lanes4 *r, const lanes4 *x)
{
    *r = _ZGVdN4v_cos(*x);
}
[[gnu::target("avx512f")]] inline void cos(lanes8 *r, const lanes8 *x)
{
    *r = _ZGVeN8v_cos(*x);
}
[[gnu::target("avx2")]] inline void sqrt(lanes4 *r, const lanes4 *x)
{
    *r = lanes4(_mm256_sqrt_pd(__m256d(*x)));
}
[[gnu::target("avx512f")]] inline void sqrt(lanes8 *r, const lanes8 *x)
{
    *r = lanes8(_mm512_maskz_sqrt_pd(0xff, __m512d(*x)));
}

} // namespace lanes_detail

inline lanes4 lanes_of(double x, lanes4)
{
    return lanes4{x, x, x, x};
}
inline lanes8 lanes_of(double x, lanes8)
{
    return lanes8{x, x, x, x, x, x, x, x};
}

// |x|: the sign bit cleared, as fabs does (NaN included).
inline lanes4 lanes_abs(lanes4 x)
{
    return lanes4(lanes4_bits(x) & 0x7fffffffffffffffL);
}
inline lanes8 lanes_abs(lanes8 x)
{
    return lanes8(lanes8_bits(x) & 0x7fffffffffffffffL);
}

template <class V>
inline V lanes_sqrt_of(V x)
{
    V r;
    lanes_detail::sqrt(&r, &x);
    return r;
}
inline lanes4 lanes_sqrt(lanes4 x)
{
    return lanes_sqrt_of(x);
}
inline lanes8 lanes_sqrt(lanes8 x)
{
    return lanes_sqrt_of(x);
}

template <class V>
inline V lanes_pow_of(V x, V y)
{
    V r;
    lanes_detail::pow(&r, &x, &y);
    return r;
}
inline lanes4 lanes_pow(lanes4 x, lanes4 y)
{
    return lanes_pow_of(x, y);
}
inline lanes8 lanes_pow(lanes8 x, lanes8 y)
{
    return lanes_pow_of(x, y);
}
inline lanes4 lanes_pow(lanes4 x, double y)
{
    return lanes_pow_of(x, lanes_of(y, x));
}
inline lanes8 lanes_pow(lanes8 x, double y)
{
    return lanes_pow_of(x, lanes_of(y, x));
}
inline lanes4 lanes_pow(double x, lanes4 y)
{
    return lanes_pow_of(lanes_of(x, y), y);
}
inline lanes8 lanes_pow(double x, lanes8 y)
{
    return lanes_pow_of(lanes_of(x, y), y);
}

template <class V>
inline V lanes_atan2_of(V y, V x)
{
    V r;
    lanes_detail::atan2(&r, &y, &x);
    return r;
}
inline lanes4 lanes_atan2(lanes4 y, lanes4 x)
{
    return lanes_atan2_of(y, x);
}
inline lanes8 lanes_atan2(lanes8 y, lanes8 x)
{
    return lanes_atan2_of(y, x);
}

template <class V>
inline V lanes_sin_of(V x)
{
    V r;
    lanes_detail::sin(&r, &x);
    return r;
}
inline lanes4 lanes_sin(lanes4 x)
{
    return lanes_sin_of(x);
}
inline lanes8 lanes_sin(lanes8 x)
{
    return lanes_sin_of(x);
}

template <class V>
inline V lanes_cos_of(V x)
{
    V r;
    lanes_detail::cos(&r, &x);
    return r;
}
inline lanes4 lanes_cos(lanes4 x)
{
    return lanes_cos_of(x);
}
inline lanes8 lanes_cos(lanes8 x)
{
    return lanes_cos_of(x);
}

inline int lanes_count(lanes4_bits c)
{
    return -int(c[0] + c[1] + c[2] + c[3]);
}
inline int lanes_count(lanes8_bits c)
{
    return -int(c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7]);
}

#endif

// x in every lane of a V.
template <class V>
inline V lanes_spread(double x)
{
    return lanes_of(x, V());
}

#endif
