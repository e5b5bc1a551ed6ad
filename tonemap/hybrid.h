// The stages radhybrid and radhybrid-inverse share: each cone response of
// the input meets a semi-saturation value taken from the same cone of a
// second image at the same position, sigma_C = (f' C2)^m. The two programs
// differ only in what they do with it: Respond(C, sigma_C) compresses
// (radhybrid) or restores (radhybrid-inverse). Both print under the name
// radhybrid; -a is accepted, clamped and reported but does not enter the
// mapping.
#ifndef HYBRID_H
#define HYBRID_H

#include <cstdio>

#include "colour.h"
#include "prog.h"
#include "receptor.h"

namespace hybrid {

constexpr char prog_name[] = "radhybrid";
constexpr char usage[] =
    "Usage: radhybrid [-f fval] [-m mval] [-a aval] input.exr chr.exr output.exr\n";

// Each cone of px compressed (V = C / (C + sigma_C)) or, with restore,
// restored (C = sigma_C V / (1 - V)) against the same cone of px2; the
// output keeps px's alpha.
template <bool restore, class V>
[[gnu::always_inline]] inline rgbv<V> cones(const rgbv<V> &px, const rgbv<V> &px2,
                                            const receptor_params &p)
{
    V l, m, s, l2, m2, s2;
    rgb_to_lms(px.r, px.g, px.b, &l, &m, &s);
    rgb_to_lms(px2.r, px2.g, px2.b, &l2, &m2, &s2);
    V sigma_l = lanes_pow(p.f_prime * l2, p.m);
    V sigma_m = lanes_pow(p.f_prime * m2, p.m);
    V sigma_s = lanes_pow(p.f_prime * s2, p.m);
    if constexpr (restore)
        return lms_to_rgba(receptor_inverse(l, sigma_l), receptor_inverse(m, sigma_m),
                           receptor_inverse(s, sigma_s), px.a);
    else
        return lms_to_rgba(receptor_response(l, sigma_l), receptor_response(m, sigma_m),
                           receptor_response(s, sigma_s), px.a);
}

// radhybrid's pixel.
template <class V>
[[gnu::always_inline]] inline rgbv<V> pixel(const rgbv<V> &px, const rgbv<V> &px2,
                                            const receptor_params &p)
{
    return cones<false>(px, px2, p);
}

// radhybrid-inverse's pixel.
template <class V>
[[gnu::always_inline]] inline rgbv<V> inverse_pixel(const rgbv<V> &px, const rgbv<V> &px2,
                                                    const receptor_params &p)
{
    return cones<true>(px, px2, p);
}

// The command line both programs take.
inline prog_command command(const char *program, receptor_params *p)
{
    return receptor_command(prog_name, program, usage, "fma", 3, p, "a");
}

// The statistics stage: clamps and reports the options, then scans the
// first image. The statistics, and so the automatic m, come from the first
// image alone: a round trip through both programs needs the same -m on both
// command lines.
inline void settle(exrinput_t *in, receptor_params *p)
{
    receptor_clamp(p);
    fprintf(stderr, "%s: Using f=%.3f, m=%.3f, and a=%.3f\n", prog_name, p->f, p->m, p->a);
    receptor_stats st = receptor_scan(prog_name, in, 10);
    if (receptor_settle(p, st))
        fprintf(stderr, "%s: Calculated m value is %f\n", prog_name, p->m);
}

} // namespace hybrid

#endif
