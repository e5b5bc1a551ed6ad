// anchor: the exposure of an HDR rendition taken from an SDR rendition of
// the same photograph, so that the two agree in the mid-tones and the HDR
// one is brighter only in the highlights; and the soft roll-off that keeps
// those highlights within what a display shows.
#ifndef ANCHOR_H
#define ANCHOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "encode.h"
#include "rgba.h"

// The SDR luminances that count as mid-tones: 0.05 ... 0.5 of white (sRGB
// codes 63 ... 188, CIE L* 27 ... 76).
constexpr double anchor_mid_low = 0.05;
constexpr double anchor_mid_high = 0.5;

// What the factor is measured on: histograms of log2(Y_sdr / Y_hdr) in
// bins of anchor_bin stops over -64 ... 64 stops, one for the pixels that
// are mid-tones in the SDR rendition and one for every pixel lit in both;
// and the largest luminance of the HDR rendition.
constexpr double anchor_bin = 1.0 / 256;
struct anchor_scan {
    std::vector<uint64_t> mid, lit;
    long long mid_count = 0, lit_count = 0;
    double brightest = 0;
};

// Makes the histograms; false when memory runs out.
[[nodiscard]] bool anchor_scan_new(anchor_scan *s);

// Counts a row of w pixels of both renditions (1.0 is white in each), or
// of the HDR rendition alone (sdr null: only its brightest is taken).
// Luminance is Rec. 709's; not a number and negatives count as 0, and a
// pixel of the HDR rendition that is not finite is left out.
void anchor_scan_row(anchor_scan *s, const rgba_t *hdr, const rgba_t *sdr, int w);

// The factor that brings the HDR rendition to the SDR one: 2 to the
// median of log2(Y_sdr / Y_hdr) over the mid-tones (the centre of the
// median's bin, within 1/512 stop), or over every pixel lit in both when
// no pixel is a mid-tone, or 1 when none is lit in both. *pixels is the
// number of pixels the median was taken over (0 for the last case), and
// *mid whether they were the mid-tones.
double anchor_factor(const anchor_scan &s, long long *pixels, bool *mid);

// The roll-off of a rendition whose brightest luminance is source (in
// units of white, white_nits cd/m2 each) onto a display whose peak is
// target_nits: Y -> encode_rolloff(Y white_nits, source white_nits,
// target_nits) / white_nits, the source's light taken as at most 10000
// cd/m2. curve is null when no luminance is rolled off (the source is
// within the peak); knee is the Y from which it is. peak is the target in
// units of white, which no channel exceeds.
struct anchor_rolloff {
    double knee = 0, peak = 0;
    std::unique_ptr<encode_curve> curve; // Y -> Y' above the knee, tabulated
    double source_nits = 0;              // the source's brightest, as given
    double target_nits = 0;
};

// Fills r for the rendition; false when memory runs out.
[[nodiscard]] bool anchor_rolloff_make(anchor_rolloff *r, double source, double white_nits,
                                       double target_nits);

// The pixel of the HDR rendition as written: its colour times factor; then,
// with a roll-off, R, G and B together times Y' / Y above the knee (Y the
// Rec. 709 luminance), and where a channel still exceeds the peak the
// colour mixed with the white of its luminance until none does (hue and
// luminance kept: a light source too bright for its colour turns white, as
// it does in the SDR rendition). Not a number and negatives are 0,
// infinity counts as a very large light; alpha is kept.
rgba_t anchor_pixel(const rgba_t &p, double factor, const anchor_rolloff *rolloff);

#endif
