// Rows of pixels through a per-pixel operator, several pixels at a time
// where the processor allows: the one place that picks how. An operator is
// a callable written once over a number type (see lanes.h), for example
//     [&](auto px, auto blur) { return mask_pixel(px, blur); }
// and is called with rgba_t pixels (the portable path), or with rgbv of
// lanes4 (AVX2) or lanes8 (AVX-512F) holding four or eight neighbouring
// pixels. An operator that takes only rgba_t is called pixel by pixel.
#ifndef ROWMATH_H
#define ROWMATH_H

#include <cstring>
#include <type_traits>

#include "lanes.h"
#include "rgba.h"

// Which path rowmath_map takes: the widest the processor has (the default),
// four lanes even where it has eight, or the portable one, pixel by pixel
// in doubles, so that tests can hold each against the others. A path the
// processor lacks falls back to the next narrower one.
enum rowmath_kind { ROWMATH_FASTEST, ROWMATH_AVX2, ROWMATH_PORTABLE };
void rowmath_select(rowmath_kind kind);

// The pixels rowmath_map gives its operator at a time: 8, 4 or 1.
int rowmath_lanes();

namespace rowmath_detail {

#if LANES_AVAILABLE

// Four pixels, each one vector, transposed to one vector a channel and back.
[[gnu::always_inline]] inline rgbv<lanes4> load(const rgba_t *p, lanes4)
{
    typedef long long index4 __attribute__((vector_size(32)));
    lanes4 p0, p1, p2, p3;
    memcpy(&p0, p, sizeof p0);
    memcpy(&p1, p + 1, sizeof p1);
    memcpy(&p2, p + 2, sizeof p2);
    memcpy(&p3, p + 3, sizeof p3);
    lanes4 rb01 = __builtin_shuffle(p0, p1, index4{0, 4, 2, 6});
    lanes4 ga01 = __builtin_shuffle(p0, p1, index4{1, 5, 3, 7});
    lanes4 rb23 = __builtin_shuffle(p2, p3, index4{0, 4, 2, 6});
    lanes4 ga23 = __builtin_shuffle(p2, p3, index4{1, 5, 3, 7});
    return {__builtin_shuffle(rb01, rb23, index4{0, 1, 4, 5}),
            __builtin_shuffle(ga01, ga23, index4{0, 1, 4, 5}),
            __builtin_shuffle(rb01, rb23, index4{2, 3, 6, 7}),
            __builtin_shuffle(ga01, ga23, index4{2, 3, 6, 7})};
}

[[gnu::always_inline]] inline void store(rgba_t *p, const rgbv<lanes4> &v)
{
    typedef long long index4 __attribute__((vector_size(32)));
    lanes4 rg02 = __builtin_shuffle(v.r, v.g, index4{0, 4, 2, 6});
    lanes4 rg13 = __builtin_shuffle(v.r, v.g, index4{1, 5, 3, 7});
    lanes4 ba02 = __builtin_shuffle(v.b, v.a, index4{0, 4, 2, 6});
    lanes4 ba13 = __builtin_shuffle(v.b, v.a, index4{1, 5, 3, 7});
    lanes4 p0 = __builtin_shuffle(rg02, ba02, index4{0, 1, 4, 5});
    lanes4 p1 = __builtin_shuffle(rg13, ba13, index4{0, 1, 4, 5});
    lanes4 p2 = __builtin_shuffle(rg02, ba02, index4{2, 3, 6, 7});
    lanes4 p3 = __builtin_shuffle(rg13, ba13, index4{2, 3, 6, 7});
    memcpy(p, &p0, sizeof p0);
    memcpy(p + 1, &p1, sizeof p1);
    memcpy(p + 2, &p2, sizeof p2);
    memcpy(p + 3, &p3, sizeof p3);
}

// Eight pixels, two a vector, likewise.
[[gnu::always_inline]] inline rgbv<lanes8> load(const rgba_t *p, lanes8)
{
    typedef long long index8 __attribute__((vector_size(64)));
    lanes8 q0, q1, q2, q3;
    memcpy(&q0, p, sizeof q0);
    memcpy(&q1, p + 2, sizeof q1);
    memcpy(&q2, p + 4, sizeof q2);
    memcpy(&q3, p + 6, sizeof q3);
    const index8 first = {0, 4, 8, 12, 1, 5, 9, 13}, second = {2, 6, 10, 14, 3, 7, 11, 15};
    lanes8 rg03 = __builtin_shuffle(q0, q1, first);  // r0-r3, g0-g3
    lanes8 ba03 = __builtin_shuffle(q0, q1, second); // b0-b3, a0-a3
    lanes8 rg47 = __builtin_shuffle(q2, q3, first);
    lanes8 ba47 = __builtin_shuffle(q2, q3, second);
    const index8 low = {0, 1, 2, 3, 8, 9, 10, 11}, high = {4, 5, 6, 7, 12, 13, 14, 15};
    return {__builtin_shuffle(rg03, rg47, low), __builtin_shuffle(rg03, rg47, high),
            __builtin_shuffle(ba03, ba47, low), __builtin_shuffle(ba03, ba47, high)};
}

[[gnu::always_inline]] inline void store(rgba_t *p, const rgbv<lanes8> &v)
{
    typedef long long index8 __attribute__((vector_size(64)));
    const index8 low = {0, 1, 2, 3, 8, 9, 10, 11}, high = {4, 5, 6, 7, 12, 13, 14, 15};
    lanes8 rg03 = __builtin_shuffle(v.r, v.g, low);
    lanes8 rg47 = __builtin_shuffle(v.r, v.g, high);
    lanes8 ba03 = __builtin_shuffle(v.b, v.a, low);
    lanes8 ba47 = __builtin_shuffle(v.b, v.a, high);
    const index8 first = {0, 4, 8, 12, 1, 5, 9, 13}, second = {2, 6, 10, 14, 3, 7, 11, 15};
    lanes8 q0 = __builtin_shuffle(rg03, ba03, first);
    lanes8 q1 = __builtin_shuffle(rg03, ba03, second);
    lanes8 q2 = __builtin_shuffle(rg47, ba47, first);
    lanes8 q3 = __builtin_shuffle(rg47, ba47, second);
    memcpy(p, &q0, sizeof q0);
    memcpy(p + 2, &q1, sizeof q1);
    memcpy(p + 4, &q2, sizeof q2);
    memcpy(p + 6, &q3, sizeof q3);
}

// The pixels [0, w) of the rows src into dst: blocks of `lanes` pixels
// through op on V, the last few pixels through op on doubles. Everything
// the operator calls is compiled into this loop (flatten), with the
// processor's instructions; the compiler clears the upper register halves
// before every call out of it and on return, so the scalar code after it
// (libm's above all) runs at full speed on Intel processors.
template <class V, int lanes, class Op, class... Src>
[[gnu::always_inline]] inline void map_blocks(rgba_t *dst, int w, Op &op, const Src *...src)
{
    int x = 0;
    for (; x + lanes <= w; x += lanes)
        store(dst + x, op(load(src + x, V())...));
    for (; x < w; x++)
        dst[x] = op(src[x]...);
}

template <class Op, class... Src>
[[gnu::target("avx2"), gnu::flatten]] void map4(rgba_t *dst, int w, Op &op, const Src *...src)
{
    map_blocks<lanes4, 4>(dst, w, op, src...);
}

template <class Op, class... Src>
[[gnu::target("avx512f"), gnu::flatten]] void map8(rgba_t *dst, int w, Op &op,
                                                   const Src *...src)
{
    map_blocks<lanes8, 8>(dst, w, op, src...);
}

template <class V, class Src>
using lanes_pixel = const rgbv<V> &;

#endif

template <class Op, class... Src>
void map(rgba_t *dst, int w, Op &op, const Src *...src)
{
#if LANES_AVAILABLE
    if constexpr (std::is_invocable_v<Op &, lanes_pixel<lanes4, Src>...> &&
                  std::is_invocable_v<Op &, lanes_pixel<lanes8, Src>...>) {
        switch (rowmath_lanes()) {
        case 8:
            map8(dst, w, op, src...);
            return;
        case 4:
            map4(dst, w, op, src...);
            return;
        }
    }
#endif
    for (int x = 0; x < w; x++)
        dst[x] = op(src[x]...);
}

} // namespace rowmath_detail

// dst[x] = op(src[x]) for x in [0, w). dst may be src.
template <class Op>
void rowmath_map(rgba_t *dst, const rgba_t *src, int w, Op &&op)
{
    rowmath_detail::map(dst, w, op, src);
}

// dst[x] = op(src[x], other[x]) for x in [0, w). dst may be src or other.
template <class Op>
void rowmath_map2(rgba_t *dst, const rgba_t *src, const rgba_t *other, int w, Op &&op)
{
    rowmath_detail::map(dst, w, op, src, other);
}

#endif
