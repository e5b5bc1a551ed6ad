// The per-pixel operators of the filters that have one of their own, over
// a number type V (lanes.h), each the whole of what its program does to a
// pixel. (radrescale's are in rescale.h.)
#ifndef FILTERS_PIXELS_H
#define FILTERS_PIXELS_H

#include <initializer_list>

#include "colour.h"
#include "lanes.h"
#include "rgba.h"

// radbright: grey of the pixel's luminance, alpha kept; a negative
// luminance is left to the writer, which stores it as 0.
template <class V>
[[gnu::always_inline]] inline rgbv<V> bright_pixel(const rgbv<V> &px)
{
    V y = rgb_luminance(px.r, px.g, px.b);
    return {y, y, y, px.a};
}

// radclamp: the colour mapped linearly so that lower becomes 0 and upper 1;
// nothing is limited.
template <class V>
[[gnu::always_inline]] inline rgbv<V> clamp_pixel(const rgbv<V> &px, double lower, double upper)
{
    double scale = upper - lower;
    return {(px.r - lower) / scale, (px.g - lower) / scale, (px.b - lower) / scale, px.a};
}

// radconegamma: RGB -> XYZ -> LMS, signed power n, back to RGB; negative
// results become 0.
template <class V>
[[gnu::always_inline]] inline rgbv<V> conegamma_pixel(const rgbv<V> &px, double n)
{
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    rgbv<V> out = lms_to_rgba(signed_pow(l, n), signed_pow(m, n), signed_pow(s, n), px.a);
    for (V *v : {&out.r, &out.g, &out.b})
        *v = lanes_select(*v < 0, 0.0, *v);
    return out;
}

// radtristim: XYZ to RGB; each component below 0 becomes 0 and adds to
// *low, each above 1 becomes 1 and adds to *high. A component that is not
// a number is passed on uncounted.
template <class V>
[[gnu::always_inline]] inline rgbv<V> tristim_pixel(const rgbv<V> &px, long long *low,
                                                    long long *high)
{
    rgbv<V> out;
    xyz_to_rgb(px.r, px.g, px.b, &out.r, &out.g, &out.b);
    for (V *v : {&out.r, &out.g, &out.b}) {
        *low += lanes_count(*v < 0);
        *high += lanes_count(*v > 1);
        *v = lanes_select(*v < 0, 0.0, lanes_select(*v > 1, 1.0, *v));
    }
    out.a = px.a;
    return out;
}

#endif
