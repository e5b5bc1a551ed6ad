// The masking stage radmask and its variants share: the exponent a blurred
// pixel's mask value gives, that exponent applied to R, G and B, to the
// cone responses, to IPT intensity or to CIECAM02 lightness, and each
// variant's per-pixel operator, over a number type V (lanes.h).
#ifndef MASK_H
#define MASK_H

#include "ciecam02.h"
#include "colour.h"
#include "lanes.h"
#include "rgba.h"

// gamma = 2^(2 (0.5 - (1 - m))), evaluated in that order: 1 at m = 0.5,
// 2 at m = 1, 0.5 at m = 0, above 2 for HDR neighbourhoods (m > 1). The
// power is libm's in every path, lane by lane: raised to gamma, a negative
// value comes back positive, negative or NaN as gamma is an even integer,
// an odd one or neither (every gamma from 2^52 up is an integer), so gamma
// must be the same to the bit for the same stored result.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> mask_gamma(V m)
{
    V p = 2.0 * (0.5 - (1.0 - m));
    return lanes_each([](double q) { return std::pow(2.0, q); }, p);
}

// Each of R, G, B raised to gamma with plain pow: a negative channel gives
// NaN unless gamma is a whole number. Alpha is kept.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_rgb(const rgbv<V> &px, V gamma)
{
    return {lanes_pow(px.r, gamma), lanes_pow(px.g, gamma), lanes_pow(px.b, gamma), px.a};
}

// radmask: R, G and B raised to the power the blurred luminance gives.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_pixel(const rgbv<V> &px, const rgbv<V> &blur)
{
    return mask_rgb(px, mask_gamma(rgb_luminance(blur.r, blur.g, blur.b)));
}

// radmask-cone: plain pow on the cone responses, so a negative one gives
// NaN unless gamma is a whole number.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_cone_pixel(const rgbv<V> &px, const rgbv<V> &blur)
{
    V gamma = mask_gamma(rgb_luminance(blur.r, blur.g, blur.b));
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    return lms_to_rgba(lanes_pow(l, gamma), lanes_pow(m, gamma), lanes_pow(s, gamma), px.a);
}

// radmask-modes' mask source for test: 0 luminance, 1 IPT intensity,
// otherwise CIECAM02 lightness of the blurred pixel. The last two are
// computed lane by lane in doubles, with libm, as gamma must be the same to
// the bit (see mask_gamma).
[[gnu::always_inline]] inline double mask_source_of(double r, double g, double b, int test)
{
    if (test == 1) {
        double i, p, t;
        rgb_to_ipt(r, g, b, &i, &p, &t);
        return i;
    }
    return srgb_lightness(r, g, b);
}

template <class V>
[[gnu::always_inline]] inline lanes_number<V> mask_source(const rgbv<V> &blur, int test)
{
    if (test == 0)
        return rgb_luminance(blur.r, blur.g, blur.b);
    return lanes_each([test](double r, double g, double b) { return mask_source_of(r, g, b, test); },
                      blur.r, blur.g, blur.b);
}

// IPT intensity raised with plain pow; ipt_to_xyz drops the signs of the
// nonlinear cone responses.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_ipt(const rgbv<V> &px, V gamma)
{
    V i, p, t;
    rgb_to_ipt(px.r, px.g, px.b, &i, &p, &t);
    return ipt_to_rgba(lanes_pow(i, gamma), p, t, px.a);
}

// CIECAM02 lightness raised as J/100 under the fixed viewing conditions;
// chroma and hue are kept. The conditions' terms are derived once, not per
// pixel: the results are the same as deriving them on every call.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_lightness(const rgbv<V> &px, V gamma)
{
    const ciecam02_conditions &fixed = ciecam02_fixed();
    V x, y, z, j, c, h;
    rgb_to_xyz(px.r, px.g, px.b, &x, &y, &z);
    ciecam02_forward_prepared(&j, &c, &h, 100.0 * x, 100.0 * y, 100.0 * z, fixed);
    ciecam02_inverse_prepared(&x, &y, &z, 100.0 * lanes_pow(j / 100.0, gamma), c, h, fixed);
    rgbv<V> out;
    xyz_to_rgb(x / 100.0, y / 100.0, z / 100.0, &out.r, &out.g, &out.b);
    out.a = px.a;
    return out;
}

// radmask-modes: the mask source test, and the target test2: 0 R, G, B,
// 1 IPT intensity, otherwise CIECAM02 lightness J.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_modes_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                       int test, int test2)
{
    V gamma = mask_gamma(mask_source(blur, test));
    if (test2 == 0)
        return mask_rgb(px, gamma);
    if (test2 == 1)
        return mask_ipt(px, gamma);
    return mask_lightness(px, gamma);
}

#endif
