// The per-pixel operators of radadapt and radadapt-degree, over a number
// type V (lanes.h): each pixel re-rendered from the local white or
// background its blurred pixel gives.
#ifndef ADAPT_H
#define ADAPT_H

#include "ciecam02.h"
#include "colour.h"
#include "lanes.h"
#include "rgba.h"

// Whether a blurred pixel's luminance is not positive: a background of 0
// would make the model divide by zero, so such a pixel takes the background
// of 1 % (and is warned of). A NaN luminance is not floored.
template <class V>
[[gnu::always_inline]] inline auto adapt_floored(const rgbv<V> &blur)
{
    return rgb_luminance(blur.r, blur.g, blur.b) <= 0;
}

// radadapt: the pixel re-rendered, CIECAM02 forward under the background
// its blurred pixel gives (100 Y, or 1 when floored), inverse under the
// standard one. A colour brighter than the inverse can render (its
// decompression is undefined past its asymptote, at the sun and lamps)
// comes back as not a number; such a pixel keeps its own colour rather
// than turning black.
template <class V>
[[gnu::always_inline]] inline rgbv<V> adapt_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                  const ciecam02_conditions &standard)
{
    // Only the background changes from pixel to pixel: the terms of the
    // fixed white, adapting luminance and surround come prepared.
    ciecam02_terms<V> local = ciecam02_spread<V>(standard);
    ciecam02_set_background(&local, lanes_select(adapt_floored(blur), 1.0,
                                                 100.0 * rgb_luminance(blur.r, blur.g, blur.b)));
    V x, y, z, j, c, h;
    rgb_to_xyz(px.r, px.g, px.b, &x, &y, &z);
    ciecam02_forward_prepared(&j, &c, &h, 100.0 * x, 100.0 * y, 100.0 * z, local);
    ciecam02_inverse_prepared(&x, &y, &z, j, c, h, standard);
    rgbv<V> out;
    xyz_to_rgb(x / 100.0, y / 100.0, z / 100.0, &out.r, &out.g, &out.b);
    auto lost = (out.r != out.r) | (out.g != out.g) | (out.b != out.b);
    return {lanes_select(lost, px.r, out.r), lanes_select(lost, px.g, out.g),
            lanes_select(lost, px.b, out.b), px.a};
}

// CAT02 response of radadapt-degree's target white (0.9505, 1.0, 1.0888).
constexpr double adapt_target_r = 0.94930528;
constexpr double adapt_target_g = 1.03536988;
constexpr double adapt_target_b = 1.08717742;

// The gains' parts that depend only on the degree D: target white x D, and
// 1 - D.
struct adapt_degree_terms {
    double dr, dg, db, rest;
};

inline adapt_degree_terms adapt_degree_terms_of(double d)
{
    return {adapt_target_r * d, adapt_target_g * d, adapt_target_b * d, 1.0 - d};
}

// radadapt-degree: von Kries adaptation in CAT02 space from the local white
// (the blurred pixel's chromaticity) towards D65, to the degree the terms
// hold. A blurred pixel of zero luminance divides by zero: NaN or infinite
// output, which the writer stores as 0.
template <class V>
[[gnu::always_inline]] inline rgbv<V> adapt_degree_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                         const adapt_degree_terms &t)
{
    V xl, yl, zl, rw, gw, bw;
    rgb_to_xyz(blur.r, blur.g, blur.b, &xl, &yl, &zl);
    ciecam02_cat02(xl / yl, lanes_spread<V>(1.0), zl / yl, &rw, &gw, &bw);

    V x, y, z, rs, gs, bs;
    rgb_to_xyz(px.r, px.g, px.b, &x, &y, &z);
    ciecam02_cat02(x, y, z, &rs, &gs, &bs);
    ciecam02_cat02_inverse((t.dr / rw + t.rest) * rs, (t.dg / gw + t.rest) * gs,
                           (t.db / bw + t.rest) * bs, &x, &y, &z);
    rgbv<V> out;
    xyz_to_rgb(x, y, z, &out.r, &out.g, &out.b);
    out.a = px.a;
    return out;
}

#endif
