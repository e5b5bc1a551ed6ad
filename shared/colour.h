// Colour-space conversions shared by the suite: linear Rec. 709 RGB, CIE XYZ,
// Hunt-Pointer-Estevez cone responses (LMS) and IPT. Pure inline functions
// over a number type V: double, or the lanes of several pixels (lanes.h),
// each lane computing exactly what the double version computes. Nothing is
// clamped, alpha is never involved.
#ifndef COLOUR_H
#define COLOUR_H

#include "lanes.h"
#include "rgba.h"

// RGB to XYZ: the sRGB matrix (IEC 61966-2-1) to four decimals, D65 white.
template <class V>
[[gnu::always_inline]] inline void rgb_to_xyz(lanes_arg<V> r, lanes_arg<V> g, lanes_arg<V> b,
                                              V *x, V *y, V *z)
{
    *x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    *y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
}

// Luminance: the middle row of the sRGB matrix.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> rgb_luminance(V r, V g, V b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// XYZ to RGB: the published sRGB inverse to four decimals, which is not the
// exact inverse of rgb_to_xyz (they agree to about 5e-5).
template <class V>
[[gnu::always_inline]] inline void xyz_to_rgb(lanes_arg<V> x, lanes_arg<V> y, lanes_arg<V> z,
                                              V *r, V *g, V *b)
{
    *r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    *g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    *b = 0.0557 * x - 0.204 * y + 1.057 * z;
}

// XYZ to cone responses: the Hunt-Pointer-Estevez matrix normalised to D65,
// as the IPT model defines it.
template <class V>
[[gnu::always_inline]] inline void xyz_to_lms(lanes_arg<V> x, lanes_arg<V> y, lanes_arg<V> z,
                                              V *l, V *m, V *s)
{
    *l = 0.4002 * x + 0.7075 * y - 0.0807 * z;
    *m = -0.228 * x + 1.15 * y + 0.0612 * z;
    *s = 0.9184 * z;
}

// Cone responses to XYZ: the published inverse of the matrix above, rounded
// to the digits the IPT model gives (not its exact inverse).
template <class V>
[[gnu::always_inline]] inline void lms_to_xyz(lanes_arg<V> l, lanes_arg<V> m, lanes_arg<V> s,
                                              V *x, V *y, V *z)
{
    *x = 1.85024 * l - 1.1383 * m + 0.23843 * s;
    *y = 0.36683 * l + 0.64388 * m - 0.01067 * s;
    *z = 1.08885 * s;
}

// x^e with the sign of x: x^e for x >= 0 (and -0 and NaN, as pow takes
// them), -((-x)^e) below. e is a double or a V.
template <class V, class E>
[[gnu::always_inline]] inline lanes_number<V> signed_pow(V x, E e)
{
    V p = lanes_pow(lanes_select(x < 0, -x, x), e);
    return lanes_select(x < 0, -p, p);
}

// XYZ to IPT (Ebner and Fairchild): cone responses, a sign-preserving power
// of 0.43, then the opponent matrix.
template <class V>
[[gnu::always_inline]] inline void xyz_to_ipt(V *i, V *p, V *t, lanes_arg<V> x, lanes_arg<V> y,
                                              lanes_arg<V> z)
{
    V l, m, s;
    xyz_to_lms(x, y, z, &l, &m, &s);
    V lp = signed_pow(l, 0.43);
    V mp = signed_pow(m, 0.43);
    V sp = signed_pow(s, 0.43);
    *i = 0.4 * lp + 0.4 * mp + 0.2 * sp;
    *p = 4.455 * lp - 4.851 * mp + 0.396 * sp;
    *t = 0.8056 * lp + 0.3572 * mp - 1.1628 * sp;
}

// IPT to XYZ. The magnitude of each nonlinear cone response is raised to
// 1/0.43 and its sign is not put back, so a negative response comes back
// positive: the round trip is exact only for non-negative cone responses.
template <class V>
[[gnu::always_inline]] inline void ipt_to_xyz(V *x, V *y, V *z, lanes_arg<V> i, lanes_arg<V> p,
                                              lanes_arg<V> t)
{
    const double inv = 2.3255813953488373; // 1 / 0.43
    V lp = i + 0.097569 * p + 0.205226 * t;
    V mp = i - 0.113876 * p + 0.133217 * t;
    V sp = i + 0.032615 * p - 0.676887 * t;
    lms_to_xyz(lanes_pow(lanes_abs(lp), inv), lanes_pow(lanes_abs(mp), inv),
               lanes_pow(lanes_abs(sp), inv), x, y, z);
}

// The transfer functions of the formats the converters read and write.

// sRGB (IEC 61966-2-1), encoded value to linear light. Values outside
// [0, 1] (a JPEG's colour matrix gives some) are clipped first.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> srgb_to_linear(V c)
{
    V v = lanes_select(c <= 0.04045, c / 12.92, lanes_pow((c + 0.055) / 1.055, 2.4));
    return lanes_select(c < 0, 0.0, lanes_select(c > 1, 1.0, v));
}

// sRGB from linear light, clipped to [0, 1] first; a value that is not a
// number gives 0, like a negative one.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> srgb_from_linear(V c)
{
    V v = lanes_select(c <= 0.0031308, 12.92 * c,
                       1.055 * lanes_pow(c, 0.4166666666666667) - 0.055);
    return lanes_select(!(c >= 0), 0.0, lanes_select(c > 1, 1.0, v));
}

// Rec. 709 (ITU-R BT.709), encoded value to linear light, clipped to
// [0, 1], with the exponent 2.2 on the power segment as the PPM import
// takes it (not 1 / 0.45).
template <class V>
[[gnu::always_inline]] inline lanes_number<V> rec709_to_linear(V x)
{
    V v = lanes_select(x <= 0.081, x / 4.5, lanes_pow((x + 0.099) / 1.099, 2.2));
    return lanes_select(x < 0, 0.0, lanes_select(x > 1, 1.0, v));
}

// The round trips the operators make, one pixel at a time: a colour's cone
// responses or IPT coordinates, and the pixel that given ones make (with
// alpha a).

// RGB to XYZ to LMS.
template <class V>
[[gnu::always_inline]] inline void rgb_to_lms(lanes_arg<V> r, lanes_arg<V> g, lanes_arg<V> b,
                                              V *l, V *m, V *s)
{
    V x, y, z;
    rgb_to_xyz(r, g, b, &x, &y, &z);
    xyz_to_lms(x, y, z, l, m, s);
}

// LMS to XYZ to RGB.
template <class V>
[[gnu::always_inline]] inline rgbv<V> lms_to_rgba(V l, V m, V s, V a)
{
    V x, y, z;
    lms_to_xyz(l, m, s, &x, &y, &z);
    rgbv<V> out;
    xyz_to_rgb(x, y, z, &out.r, &out.g, &out.b);
    out.a = a;
    return out;
}

// RGB to XYZ to IPT.
template <class V>
[[gnu::always_inline]] inline void rgb_to_ipt(lanes_arg<V> r, lanes_arg<V> g, lanes_arg<V> b,
                                              V *i, V *p, V *t)
{
    V x, y, z;
    rgb_to_xyz(r, g, b, &x, &y, &z);
    xyz_to_ipt(i, p, t, x, y, z);
}

// IPT to XYZ to RGB.
template <class V>
[[gnu::always_inline]] inline rgbv<V> ipt_to_rgba(V i, V p, V t, V a)
{
    V x, y, z;
    ipt_to_xyz(&x, &y, &z, i, p, t);
    rgbv<V> out;
    xyz_to_rgb(x, y, z, &out.r, &out.g, &out.b);
    out.a = a;
    return out;
}

#endif
