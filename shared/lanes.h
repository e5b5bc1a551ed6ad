// Several pixels' values side by side, for the lanes path of the per-pixel
// operators (rowmath.h): the vector types, and the operations on them that
// are not plain arithmetic, each beside its scalar twin, so that a pixel
// function written once over a number type V (double, lanes4 or lanes8)
// serves every path. Each lane is IEEE double arithmetic, separately
// rounded (-ffp-contract=off): only the library functions (pow, atan2, sin,
// cos) differ from the scalar ones, by at most an ulp or so.
//
// Every function that takes or returns a V must be always inlined (one that
// takes rgbv<V> by reference and returns an rgbv<V> is safe either way, but
// inline it too, for speed). The lanes path compiles a row's loop for
// AVX2 or AVX-512 and inlines the pixel function into it; a function over V
// left out of line is compiled without AVX and expects its vectors in
// memory, while the loop passes them in registers: GCC says nothing, and
// the results are garbage. rowmath_test holds every operator's lanes
// against its portable path, which catches that.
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

// Whether V is a vector of lanes, and whether it is one of the number types
// pixel functions are written over (double or lanes).
template <class V>
struct lanes_is_vector : std::false_type {};
template <class V>
struct lanes_is_number : lanes_is_vector<V> {};
template <>
struct lanes_is_number<double> : std::true_type {};

// V, the return type of a pixel function whose V is deduced from its values
// alone: an integer argument is then refused rather than computed with.
template <class V>
using lanes_number = std::enable_if_t<lanes_is_number<V>::value, V>;

// V, for the helpers that exist for vectors only.
template <class V>
using lanes_vector = std::enable_if_t<lanes_is_vector<V>::value, V>;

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
[[gnu::always_inline]] inline double lanes_abs(double x)
{
    return std::fabs(x);
}
[[gnu::always_inline]] inline double lanes_sqrt(double x)
{
    return std::sqrt(x);
}
[[gnu::always_inline]] inline double lanes_pow(double x, double y)
{
    return std::pow(x, y);
}
[[gnu::always_inline]] inline double lanes_atan2(double y, double x)
{
    return std::atan2(y, x);
}
[[gnu::always_inline]] inline double lanes_sin(double x)
{
    return std::sin(x);
}
[[gnu::always_inline]] inline double lanes_cos(double x)
{
    return std::cos(x);
}
// The number of lanes where a comparison holds.
[[gnu::always_inline]] inline int lanes_count(bool c)
{
    return c ? 1 : 0;
}

// Whether x's sign bit is set and it is a number: x < 0, or -0.
[[gnu::always_inline]] inline bool lanes_negative(double x)
{
    return std::signbit(x) && x == x;
}

// a where c holds, else b, lane by lane; both are computed. c is a
// comparison of V (bool for double); a or b may be a double.
template <class M, class A, class B>
[[gnu::always_inline]] inline auto lanes_select(M c, A a, B b)
{
    return c ? a : b;
}

// x in every lane of a V (x itself for double).
template <class V>
[[gnu::always_inline]] inline V lanes_spread(double x)
{
    if constexpr (std::is_same_v<V, double>) {
        return x;
    } else {
        V v = {};
        for (int i = 0; i < int(sizeof(V) / sizeof(double)); i++)
            v[i] = x;
        return v;
    }
}

#if LANES_AVAILABLE

#include <immintrin.h>

typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));

template <>
struct lanes_is_vector<lanes4> : std::true_type {};
template <>
struct lanes_is_vector<lanes8> : std::true_type {};

// glibc's vector maths (libmvec), named by the x86-64 vector ABI: d is AVX2
// with four lanes, e AVX-512 with eight; each lane within an ulp or so of
// the scalar function. Called only through the wrappers below, which are
// compiled for the matching instructions and so pass the vectors in
// registers as the functions expect.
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

// The operations that need the processor's own instructions, through
// pointers so that code compiled without them can call them; inlined into
// the lanes path, which is compiled with them.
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

// The number of lanes of V.
template <class V>
constexpr int lanes_width = int(sizeof(V) / sizeof(double));

// |x|: the sign bit cleared, as fabs does (NaN included).
template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_abs(V x)
{
    typedef decltype(x < x) bits;
    return V(bits(x) & 0x7fffffffffffffffL);
}

template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_sqrt(V x)
{
    V r;
    lanes_detail::sqrt(&r, &x);
    return r;
}

// x^y; either may be a double, the same in every lane.
template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_pow(V x, V y)
{
    V r;
    lanes_detail::pow(&r, &x, &y);
    return r;
}
template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_pow(V x, double y)
{
    return lanes_pow(x, lanes_spread<V>(y));
}
template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_pow(double x, V y)
{
    return lanes_pow(lanes_spread<V>(x), y);
}

template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_atan2(V y, V x)
{
    V r;
    lanes_detail::atan2(&r, &y, &x);
    return r;
}

template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_sin(V x)
{
    V r;
    lanes_detail::sin(&r, &x);
    return r;
}

template <class V>
[[gnu::always_inline]] inline lanes_vector<V> lanes_cos(V x)
{
    V r;
    lanes_detail::cos(&r, &x);
    return r;
}

// Whether each lane's sign bit is set and it is a number: x < 0, or -0.
template <class V>
[[gnu::always_inline]] inline auto lanes_negative(V x) -> decltype(x < x)
{
    typedef decltype(x < x) bits;
    return (bits(x) < 0) & (x == x);
}

// The number of lanes where a comparison (all ones or all zeros a lane)
// holds.
template <class M>
[[gnu::always_inline]] inline std::enable_if_t<!std::is_arithmetic_v<M>, int> lanes_count(M c)
{
    int n = 0;
    for (int i = 0; i < int(sizeof(M) / sizeof(c[0])); i++)
        n -= int(c[i]);
    return n;
}

#endif

#endif
