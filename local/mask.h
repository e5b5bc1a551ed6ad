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
// 2 at m = 1, 0.5 at m = 0, above 2 for HDR neighbourhoods (m > 1).
template <class V>
[[gnu::always_inline]] inline lanes_number<V> mask_gamma(V m)
{
    V p = 2.0 * (0.5 - (1.0 - m));
    return lanes_pow(2.0, p);
}

// The mask value m of a blurred pixel for radmask-modes' test: 0 its
// luminance (radmask's and radmask-cone's), 1 its IPT intensity, otherwise
// its CIECAM02 lightness.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> mask_source(const rgbv<V> &blur, int test)
{
    if (test == 0)
        return rgb_luminance(blur.r, blur.g, blur.b);
    if (test == 1) {
        V i, p, t;
        rgb_to_ipt(blur.r, blur.g, blur.b, &i, &p, &t);
        return i;
    }
    return srgb_lightness(blur.r, blur.g, blur.b);
}

// The exponent of the values raised for a pixel: mask_gamma of its blurred
// pixel's mask value. Raised to gamma, a value whose sign bit is set comes
// back positive, negative or NaN as gamma is an even integer, an odd one or
// neither (every gamma from 2^52 up is an integer), and a large gamma
// magnifies any difference in it; the vector functions' gamma may differ
// from libm's in its last bit, which could then change the stored result.
// So in the lanes where a value raised has its sign bit set (raised_negative)
// or gamma is 4 or more (a blurred value of 1.5 or more), gamma is libm's,
// from the mask value computed again in doubles.
template <class V, class M>
[[gnu::always_inline]] inline V mask_exponent(const rgbv<V> &blur, int test, M raised_negative)
{
    V gamma = mask_gamma(mask_source(blur, test));
    if constexpr (lanes_is_vector<V>::value) {
        auto exact = raised_negative | !(gamma < 4.0);
        if (lanes_count(exact) > 0)
            for (int i = 0; i < lanes_width<V>; i++)
                if (exact[i])
                    gamma[i] = mask_gamma(
                        mask_source(rgba_t{blur.r[i], blur.g[i], blur.b[i], blur.a[i]}, test));
    }
    return gamma;
}

// Each of R, G, B raised to gamma of the blurred pixel (mask_exponent)
// with plain pow: a negative channel gives NaN unless gamma is a whole
// number. Alpha is kept.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_rgb(const rgbv<V> &px, const rgbv<V> &blur, int test)
{
    V gamma = mask_exponent(blur, test,
                            lanes_negative(px.r) | lanes_negative(px.g) | lanes_negative(px.b));
    return {lanes_pow(px.r, gamma), lanes_pow(px.g, gamma), lanes_pow(px.b, gamma), px.a};
}

// radmask: R, G and B raised to the power the blurred luminance gives.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_pixel(const rgbv<V> &px, const rgbv<V> &blur)
{
    return mask_rgb(px, blur, 0);
}

// radmask-cone: plain pow on the cone responses, so a negative one gives
// NaN unless gamma is a whole number.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_cone_pixel(const rgbv<V> &px, const rgbv<V> &blur)
{
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    V gamma = mask_exponent(blur, 0, lanes_negative(l) | lanes_negative(m) | lanes_negative(s));
    return lms_to_rgba(lanes_pow(l, gamma), lanes_pow(m, gamma), lanes_pow(s, gamma), px.a);
}

// IPT intensity raised with plain pow; ipt_to_xyz drops the signs of the
// nonlinear cone responses.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_ipt(const rgbv<V> &px, const rgbv<V> &blur, int test)
{
    V i, p, t;
    rgb_to_ipt(px.r, px.g, px.b, &i, &p, &t);
    V gamma = mask_exponent(blur, test, lanes_negative(i));
    return ipt_to_rgba(lanes_pow(i, gamma), p, t, px.a);
}

// CIECAM02 lightness raised as J/100 under the fixed viewing conditions;
// chroma and hue are kept. The conditions' terms are derived once, not per
// pixel: the results are the same as deriving them on every call.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_lightness(const rgbv<V> &px, const rgbv<V> &blur,
                                                     int test)
{
    const ciecam02_conditions &fixed = ciecam02_fixed();
    V x, y, z, j, c, h;
    rgb_to_xyz(px.r, px.g, px.b, &x, &y, &z);
    ciecam02_forward_prepared(&j, &c, &h, 100.0 * x, 100.0 * y, 100.0 * z, fixed);
    V gamma = mask_exponent(blur, test, lanes_negative(j));
    ciecam02_inverse_prepared(&x, &y, &z, 100.0 * lanes_pow(j / 100.0, gamma), c, h, fixed);
    rgbv<V> out;
    xyz_to_rgb(x / 100.0, y / 100.0, z / 100.0, &out.r, &out.g, &out.b);
    out.a = px.a;
    return out;
}

// radmask-modes: the mask source test (see mask_source), and the target
// test2: 0 R, G, B, 1 IPT intensity, otherwise CIECAM02 lightness J.
template <class V>
[[gnu::always_inline]] inline rgbv<V> mask_modes_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                       int test, int test2)
{
    if (test2 == 0)
        return mask_rgb(px, blur, test);
    if (test2 == 1)
        return mask_ipt(px, blur, test);
    return mask_lightness(px, blur, test);
}

#endif
