// The stages the appearance-model tone mappers share: the command line with
// its two usage texts, the option line, the exponent k FL(m level) floored
// by l, and each program's per-pixel operator, over a number type V
// (lanes.h). All print under the name radappear.
#ifndef APPEAR_H
#define APPEAR_H

#include "ciecam02.h"
#include "colour.h"
#include "lanes.h"
#include "prog.h"

// The options, with the defaults of radappear and radappear-sigmoid.
struct appear_params {
    double m = 1000.0;              // adaptation luminance scale: LA = m x the blurred level
    double c = 100.0;               // input scale, applied to R, G, B before conversion
    double k = 0.5882352941176471;  // exponent gain, 1 / 1.7
    double l = 0.3;                 // exponent floor
};

// The command line: three operands and -m, -c, -k, -l read into p (which
// holds the program's defaults). The long usage text answers too few
// arguments or operands, the short one (after getopt's own message) an
// unknown option or a missing value.
prog_command appear_command(const char *program, appear_params *p);

// "m %f, c %f, k %f, l %f\n" on stderr.
void appear_print_params(const appear_params &p);

// The exponent for a blurred adaptation level: k FL(m level), or l when
// that is larger. NaN (from a negative m level) stays NaN.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> appear_gamma(const appear_params &p, V level)
{
    V e = p.k * ciecam02_fl(p.m * level);
    return lanes_select(p.l > e, p.l, e);
}

// radappear: the IPT intensity of the scaled input raised, with plain pow
// (a negative intensity gives NaN unless gamma is whole), to the exponent
// of the blurred pixel's IPT intensity. The result keeps the input scale c.
template <class V>
[[gnu::always_inline]] inline rgbv<V> appear_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                   const appear_params &p)
{
    V i, pp, t;
    rgb_to_ipt(blur.r, blur.g, blur.b, &i, &pp, &t);
    V gamma = appear_gamma(p, i);

    rgb_to_ipt(p.c * px.r, p.c * px.g, p.c * px.b, &i, &pp, &t);
    return ipt_to_rgba(lanes_pow(i, gamma), pp, t, px.a);
}

// radappear-cone: each cone response of the scaled input raised (sign
// kept) to the exponent of the blurred luminance. The result keeps the
// input scale c.
template <class V>
[[gnu::always_inline]] inline rgbv<V> appear_cone_pixel(const rgbv<V> &px, const rgbv<V> &blur,
                                                        const appear_params &p)
{
    V gamma = appear_gamma(p, rgb_luminance(blur.r, blur.g, blur.b));
    V l, m, s;
    rgb_to_lms(p.c * px.r, p.c * px.g, p.c * px.b, &l, &m, &s);
    return lms_to_rgba(signed_pow(l, gamma), signed_pow(m, gamma),
                       signed_pow(s, gamma), px.a);
}

// radappear-sigmoid's curve of one cone response, w / (w + 0.5^0.73) with
// w = v^0.73 (sign kept). A response of exactly -0.5 divides by zero; the
// writer stores the infinity as 0.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> appear_sigmoid(V v)
{
    const double sigma = 0.6029039138453802; // 0.5^0.73: a response of 0.5 maps to 0.5
    V w = signed_pow(v, 0.73);
    return w / (w + sigma);
}

// radappear-sigmoid: the curve on each cone response; the 0.73 power is
// not undone before converting back.
template <class V>
[[gnu::always_inline]] inline rgbv<V> appear_sigmoid_pixel(const rgbv<V> &px)
{
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    return lms_to_rgba(appear_sigmoid(l), appear_sigmoid(m), appear_sigmoid(s), px.a);
}

#endif
