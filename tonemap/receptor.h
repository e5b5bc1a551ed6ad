// The stages the photoreceptor tone mappers share: options, the luminance
// statistics pass and the automatic contrast exponent. Each program drives
// them from its main with its own messages and per-pixel operator (below);
// the correcting pass is prog_map (or prog_map2 with a second image).
#ifndef RECEPTOR_H
#define RECEPTOR_H

#include <cfloat>

#include "colour.h"
#include "exrinput.h"
#include "lanes.h"
#include "prog.h"

// Option values; f_prime is set by receptor_settle.
struct receptor_params {
    double f = 0; // brightness, -8 ... 8
    double m = 0; // contrast exponent, 0 ... 1; 0 asks for the automatic value
    double c = 0; // chromatic adaptation weight, 0 ... 1
    double a = 1; // light adaptation weight, 0 ... 1
    double f_prime = 1;
};

// Luminance statistics of one image, and its channel sums, over the pixels
// whose colour is finite (rgba_finite); n counts them.
struct receptor_stats {
    double sum = 0;
    double log_sum = 0;
    double max = -DBL_MAX; // largest positive luminance
    double min = DBL_MAX;  // smallest positive luminance
    double sum_r = 0, sum_g = 0, sum_b = 0;
    double n = 0;
    double average = 0;     // sum / n
    double average_log = 0; // log_sum / n: non-positive pixels count as 0
};

// The command line of a photoreceptor mapper: `operands` operands, and the
// options among f, m, c and a that letters names, read into p; those among
// unused are accepted and reported but do not enter the mapping.
prog_command receptor_command(const char *prog, const char *program, const char *usage,
                              const char *letters, int operands, receptor_params *p,
                              const char *unused = "");

// Clamps f, m, c and a to their ranges, in that order.
void receptor_clamp(receptor_params *p);

// The statistics pass over every row, with "<prog>: Scanning <y>\r" every
// `every` rows, then the two luminance lines.
receptor_stats receptor_scan(const char *prog, exrinput_t *in, int every);

// Sets f' = exp(-f) and, when m is 0, the automatic contrast
// m = 0.3 + 0.7 k^1.4 with k = (ln max - avg log) / (ln max - ln min).
// Returns true when m was computed.
bool receptor_settle(receptor_params *p, const receptor_stats &st);

// The photoreceptor response V = I / (I + sigma).
template <class V>
[[gnu::always_inline]] inline lanes_number<V> receptor_response(V i, V sigma)
{
    return i / (i + sigma);
}

// The response solved for the signal: I = sigma V / (1 - V). A response of
// exactly 1 gives an infinite signal, one above 1 a negative signal.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> receptor_inverse(V v, V sigma)
{
    return sigma * v / (1 - v);
}

// The per-pixel operators of the mappers, over a number type V (lanes.h).

// radreceptor: the pixel's IPT intensity compressed against
// sigma = (f' (a Y + (1 - a) avg))^m; P and T pass through.
template <class V>
[[gnu::always_inline]] inline rgbv<V> receptor_pixel(const rgbv<V> &px, const receptor_params &p,
                                                     double average)
{
    V i, pp, t;
    rgb_to_ipt(px.r, px.g, px.b, &i, &pp, &t);
    V y = rgb_luminance(px.r, px.g, px.b);
    V sigma = lanes_pow(p.f_prime * (p.a * y + (1 - p.a) * average), p.m);
    return ipt_to_rgba(receptor_response(i, sigma), pp, t, px.a);
}

// radreceptor-rgb: one channel value v of a pixel of luminance y compressed
// against sigma = (f' (a (c v + (1 - c) y) + (1 - a) global))^m, global
// being the channel's image-wide adaptation level.
template <class V>
[[gnu::always_inline]] inline lanes_number<V> receptor_channel_response(V v, V y, double global,
                                                                        const receptor_params &p)
{
    V local = p.c * v + (1 - p.c) * y;
    V level = p.a * local + (1 - p.a) * global;
    return receptor_response(v, lanes_pow(p.f_prime * level, p.m));
}

// radreceptor-rgb: each of R, G and B compressed against its own sigma;
// alpha passes through.
template <class V>
[[gnu::always_inline]] inline rgbv<V> receptor_rgb_pixel(const rgbv<V> &px,
                                                         const receptor_params &p,
                                                         const double global[3])
{
    V y = rgb_luminance(px.r, px.g, px.b);
    rgbv<V> out;
    out.r = receptor_channel_response(px.r, y, global[0], p);
    out.g = receptor_channel_response(px.g, y, global[1], p);
    out.b = receptor_channel_response(px.b, y, global[2], p);
    out.a = px.a;
    return out;
}

// radreceptor-cone: L, M and S compressed against sigma = (f' (a Y +
// (1 - a) avg))^m, one value for the three cones; alpha passes through.
template <class V>
[[gnu::always_inline]] inline rgbv<V> receptor_cone_pixel(const rgbv<V> &px,
                                                          const receptor_params &p, double average)
{
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    V y = rgb_luminance(px.r, px.g, px.b);
    V sigma = lanes_pow(p.f_prime * (p.a * y + (1 - p.a) * average), p.m);
    return lms_to_rgba(receptor_response(l, sigma), receptor_response(m, sigma),
                       receptor_response(s, sigma), px.a);
}

// radconereceptor: each cone response C compressed against sigma_C =
// (f' C)^m, its own value; alpha passes through.
template <class V>
[[gnu::always_inline]] inline rgbv<V> conereceptor_pixel(const rgbv<V> &px,
                                                         const receptor_params &p)
{
    V l, m, s;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    return lms_to_rgba(receptor_response(l, lanes_pow(p.f_prime * l, p.m)),
                       receptor_response(m, lanes_pow(p.f_prime * m, p.m)),
                       receptor_response(s, lanes_pow(p.f_prime * s, p.m)), px.a);
}

#endif
