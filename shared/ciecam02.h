// The CIECAM02 colour appearance model (CIE 159:2004), reduced to lightness J,
// chroma C and hue angle h, forward from XYZ and inverse back to XYZ.
// Tristimulus values are on a 0-100 scale here. Every call recomputes its
// viewing-condition terms, so callers may change them from pixel to pixel.
// Nothing is validated: out-of-domain values come back as NaN or infinity.
// The per-pixel functions are written over a number type V (double, or the
// lanes of several pixels: lanes.h), each lane computing what the double
// version computes.
#ifndef CIECAM02_H
#define CIECAM02_H

#include <cmath>

#include "colour.h"
#include "lanes.h"

// The suite's fixed viewing conditions: D65 white, a 20 % grey background,
// an adapting luminance of 318.31 cd/m2 and the average surround.
constexpr double ciecam02_white_x = 95.05;
constexpr double ciecam02_white_y = 100.0;
constexpr double ciecam02_white_z = 108.88;
constexpr double ciecam02_yb = 20.0;
constexpr double ciecam02_la = 318.31;
constexpr double ciecam02_f = 1.0;
constexpr double ciecam02_c = 0.69;
constexpr double ciecam02_nc = 1.0;

// Luminance-level adaptation factor FL of an adapting luminance LA (cd/m2).
template <class V>
[[gnu::always_inline]] inline lanes_number<V> ciecam02_fl(V la)
{
    V x = 5.0 * la;
    V k = 1.0 / (x + 1.0);
    V k4 = (k * k) * (k * k);
    return 0.2 * k4 * x + 0.1 * (1.0 - k4) * (1.0 - k4) * lanes_pow(x, 1.0 / 3.0);
}

// CAT02 chromatic-adaptation matrix, XYZ to sharpened RGB, and its published
// inverse (to the digits the model lists, not recomputed).
template <class V>
[[gnu::always_inline]] inline void ciecam02_cat02(lanes_arg<V> x, lanes_arg<V> y, lanes_arg<V> z,
                                                  V *r, V *g, V *b)
{
    *r = 0.7328 * x + 0.4296 * y - 0.1624 * z;
    *g = -0.7036 * x + 1.6975 * y + 0.0061 * z;
    *b = 0.0030 * x + 0.0136 * y + 0.9834 * z;
}

template <class V>
[[gnu::always_inline]] inline void ciecam02_cat02_inverse(lanes_arg<V> r, lanes_arg<V> g,
                                                          lanes_arg<V> b, V *x, V *y, V *z)
{
    *x = 1.096124 * r - 0.278869 * g + 0.182745 * b;
    *y = 0.454369 * r + 0.473533 * g + 0.072098 * b;
    *z = -0.009628 * r - 0.005698 * g + 1.015326 * b;
}

// Achromatic response Aw of the adopted white.
double ciecam02_white_response(double xw, double yw, double zw, double d, double fl, double nbb);

// XYZ of a sample to J, C, h under the given white, background Yb, adapting
// luminance LA and surround F, c, Nc.
void ciecam02_forward(double *j, double *c, double *h, double x, double y, double z,
                      double xw, double yw, double zw, double yb, double la,
                      double f, double cc, double nc);

// J, C, h back to XYZ under the given conditions; reproduces the forward's
// input to about 1 part in 10^4 (the matrices are rounded).
void ciecam02_inverse(double *x, double *y, double *z, double j, double c, double h,
                      double xw, double yw, double zw, double yb, double la,
                      double f, double cc, double nc);

// The viewing-condition terms a forward or inverse call derives from its
// white, background, adapting luminance and surround. Computing them once
// for conditions that do not change gives results identical to the calls
// above, which derive them afresh every time. T is double, or lanes whose
// background differs from pixel to pixel (ciecam02_spread).
template <class T>
struct ciecam02_terms {
    // from the white, LA and surround
    T yw, c, nc, d, fl, hundred_over_fl;
    T rw, gw, bw;             // CAT02 response of the white
    T gain_r, gain_g, gain_b; // Yw D / Rw + (1 - D), and likewise
    T white_sum;              // Aw / Nbb
    // from the background Yb as well
    T n, nbb, z, cz, aw;
    T chroma_scale; // (1.64 - 0.29^n)^0.73
    T t_scale;      // 50000/13 / 4 x Nc x Nbb
};

using ciecam02_conditions = ciecam02_terms<double>;

ciecam02_conditions ciecam02_prepare(double xw, double yw, double zw, double yb, double la,
                                     double f, double c, double nc);

// The terms of v in every lane of V, for ciecam02_set_background to give
// each lane its own background.
template <class V>
[[gnu::always_inline]] inline ciecam02_terms<V> ciecam02_spread(const ciecam02_conditions &v)
{
    auto s = [](double x) { return lanes_spread<V>(x); };
    return {s(v.yw),     s(v.c),      s(v.nc),     s(v.d),         s(v.fl),
            s(v.hundred_over_fl),     s(v.rw),     s(v.gw),        s(v.bw),
            s(v.gain_r), s(v.gain_g), s(v.gain_b), s(v.white_sum), s(v.n),
            s(v.nbb),    s(v.z),      s(v.cz),     s(v.aw),        s(v.chroma_scale),
            s(v.t_scale)};
}

// Re-derives the terms that depend on the background Yb, for a caller whose
// background changes from pixel to pixel while the rest stays.
template <class T>
[[gnu::always_inline]] inline void ciecam02_set_background(ciecam02_terms<T> *v, lanes_arg<T> yb)
{
    v->n = yb / v->yw;
    v->nbb = 0.725 * lanes_pow(1.0 / v->n, 0.2);
    v->z = 1.48 + lanes_sqrt(v->n);
    v->cz = v->c * v->z;
    v->aw = v->white_sum * v->nbb;
    v->chroma_scale = lanes_pow(1.64 - lanes_pow(0.29, v->n), 0.73);
    // The published 50000/13 divided by 4, folding in the eccentricity's 1/4.
    v->t_scale = 961.5384615384615 * v->nc * v->nbb;
}

namespace ciecam02_detail {

// M_HPE times the CAT02 inverse: adapted RGB to Hunt-Pointer-Estevez cones.
template <class V>
[[gnu::always_inline]] inline void hpe_from_cat02(lanes_arg<V> r, lanes_arg<V> g, lanes_arg<V> b,
                                                  V *rp, V *gp, V *bp)
{
    *rp = 0.7409792 * r + 0.218025 * g + 0.0410058 * b;
    *gp = 0.2853532 * r + 0.6242014 * g + 0.0904454 * b;
    *bp = -0.009628 * r - 0.005698 * g + 1.015326 * b;
}

template <class V>
[[gnu::always_inline]] inline void hpe_inverse(lanes_arg<V> rp, lanes_arg<V> gp, lanes_arg<V> bp,
                                               V *x, V *y, V *z)
{
    *x = 1.9102 * rp - 1.11212 * gp + 0.20191 * bp;
    *y = 0.37095 * rp + 0.62905 * gp - 0.00001 * bp;
    *z = bp;
}

// Post-adaptation compression of one cone response; a negative response
// gives NaN, as the model has no sign handling here.
template <class T, class V>
[[gnu::always_inline]] inline V compress(T fl, V v)
{
    V p = lanes_pow(fl * v / 100.0, 0.42);
    return 400.0 * p / (p + 27.13) + 0.1;
}

// Inverse of compress for a compressed response less 0.1; the sign is lost.
template <class T, class V>
[[gnu::always_inline]] inline V decompress(T hundred_over_fl, V u)
{
    V v = lanes_abs(u);
    return hundred_over_fl * lanes_pow(27.13 * v / (400.0 - v), 2.380952380952381);
}

} // namespace ciecam02_detail

template <class V, class T>
[[gnu::always_inline]] inline void ciecam02_forward_prepared(V *j, V *c, V *h, lanes_arg<V> x,
                                                             lanes_arg<V> y, lanes_arg<V> z,
                                                             const ciecam02_terms<T> &v)
{
    using namespace ciecam02_detail;
    V r, g, b;
    ciecam02_cat02(x, y, z, &r, &g, &b);
    V rc = r * v.gain_r;
    V gc = g * v.gain_g;
    V bc = b * v.gain_b;

    V rp, gp, bp;
    hpe_from_cat02(rc, gc, bc, &rp, &gp, &bp);
    V ra = compress(v.fl, rp);
    V ga = compress(v.fl, gp);
    V ba = compress(v.fl, bp);

    V a = ra - 12.0 * ga / 11.0 + ba / 11.0;
    V bb = (ra + ga - 2.0 * ba) / 9.0;

    V hue = lanes_atan2(bb, a) * 57.29577951308232;
    hue = lanes_select(hue < 0, hue + 360.0, hue);

    V achromatic = (2.0 * ra + ga + 0.05 * ba - 0.305) * v.nbb;
    V lightness = 100.0 * lanes_pow(achromatic / v.aw, v.cz);

    V e = lanes_cos(hue * M_PI / 180.0 + 2.0) + 3.8;
    V t = v.t_scale * e * lanes_sqrt(a * a + bb * bb) / (ra + ga + 1.05 * ba);
    *j = lightness;
    *c = lanes_pow(t, 0.9) * lanes_sqrt(lightness / 100.0) * v.chroma_scale;
    *h = hue;
}

template <class V, class T>
[[gnu::always_inline]] inline void ciecam02_inverse_prepared(V *x, V *y, V *z, lanes_arg<V> j,
                                                             lanes_arg<V> c, lanes_arg<V> h,
                                                             const ciecam02_terms<T> &v)
{
    using namespace ciecam02_detail;
    V hr = h * M_PI / 180.0;
    V p1 = v.t_scale * (lanes_cos(hr + 2.0) + 3.8);
    V achromatic = v.aw * lanes_pow(j / 100.0, 1.0 / v.cz);
    V t = lanes_pow(c / (v.chroma_scale * lanes_sqrt(j / 100.0)), 1.1111111111111112);
    V p2 = (achromatic / v.nbb + 0.305) * 0.32787;

    // The two constants are -(0.32145 - 0.63507 - 1.05 * 0.15681) and
    // -(0.20527 - 0.18603 - 1.05 * 4.49038), from the coefficients below.
    const double k1 = -(0.32145 - 0.63507 - 1.05 * 0.15681);
    const double k2 = -(0.20527 - 0.18603 - 1.05 * 4.49038);
    V s = lanes_sin(hr);
    V k = lanes_cos(hr);
    // a and b from whichever of sine and cosine is the larger; both are
    // computed, each lane keeps its own.
    V b_by_sine = 3.05 * p2 / (p1 / (t * s) + k1 * k / s + k2);
    V a_by_sine = b_by_sine * k / s;
    V a_by_cosine = 3.05 * p2 / (p1 / (t * k) + k1 + k2 * s / k);
    V b_by_cosine = a_by_cosine * s / k;
    auto by_sine = lanes_abs(s) >= lanes_abs(k);
    V a = lanes_select(by_sine, a_by_sine, a_by_cosine);
    V b = lanes_select(by_sine, b_by_sine, b_by_cosine);

    V ur = p2 + 0.32145 * a + 0.20527 * b - 0.1;
    V ug = p2 - 0.63507 * a - 0.18603 * b - 0.1;
    V ub = p2 - 0.15681 * a - 4.49038 * b - 0.1;

    V xp, yp, zp;
    hpe_inverse(decompress(v.hundred_over_fl, ur), decompress(v.hundred_over_fl, ug),
                decompress(v.hundred_over_fl, ub), &xp, &yp, &zp);

    V rc, gc, bc;
    ciecam02_cat02(xp, yp, zp, &rc, &gc, &bc);
    ciecam02_cat02_inverse(rc / v.gain_r, gc / v.gain_g, bc / v.gain_b, x, y, z);
}

// The suite's fixed viewing conditions, prepared once.
const ciecam02_conditions &ciecam02_fixed();

// Lightness J / 100 of a linear RGB colour (1.0 = white) under the fixed
// viewing conditions.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> srgb_lightness(V r, V g, V b)
{
    V x, y, z;
    rgb_to_xyz(r, g, b, &x, &y, &z);
    V j, c, h;
    ciecam02_forward_prepared(&j, &c, &h, x * 100.0, y * 100.0, z * 100.0, ciecam02_fixed());
    return j / 100.0;
}

#endif
