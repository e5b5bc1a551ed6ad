// The stages of raddetail: tone mapping of a base layer and a detail layer.
// The log luminance is split by an edge-aware filter (guided.h) into a base,
// whose range a tone curve built from its histogram compresses onto the
// display, and the detail above it, kept at its own contrast (or raised).
// Colours keep their ratios to the luminance, desaturated as the curve
// compresses contrast, and are brought into the display's gamut by mixing
// with white or black at constant luminance, so light sources keep their
// hue.
#ifndef DETAIL_H
#define DETAIL_H

#include <cmath>
#include <vector>

#include "colour.h"
#include "rgba.h"

// The tone curve of the base: display log2 luminance at the edges of the
// histogram's bins, -range at the darkest base, 0 at the brightest.
struct detail_curve {
    double lo = 0, step = 1;  // log2 luminance of the first edge, bin width
    std::vector<double> edge; // display log2 luminance at each edge
    double range = 8;         // display range in stops: black is 2^-range
};

// What maps a pixel: the curve, the detail gain, and the smallest
// luminance taken apart from black (the floor of the logarithm).
struct detail_params {
    detail_curve curve;
    double gain = 1;
    double lift = 1; // display luminance raised to 1 / lift: brighter mid-tones above 1
    double floor = 1e-10;
};

// The curve at base b, and its slope there (display stops per scene stop).
inline double detail_curve_at(const detail_curve &c, double b, double *slope)
{
    int bins = int(c.edge.size()) - 1;
    double f = (b - c.lo) / c.step;
    if (!(f > 0)) {
        *slope = 1;
        return c.edge[0] + (b - c.lo);
    }
    if (f >= bins) {
        *slope = 0;
        return c.edge[bins];
    }
    int k = int(f);
    *slope = (c.edge[k + 1] - c.edge[k]) / c.step;
    return c.edge[k] + (f - k) * (c.edge[k + 1] - c.edge[k]);
}

// Saturation kept where the curve compresses contrast by slope: Mantiuk,
// Mantiuk, Tomaszewska and Heidrich, "Color correction for tone mapping"
// (Eurographics 2009), their fit for nonlinear curves (k1 1.6774, k2
// 0.9925). Held at or above one half, so that a warm light on the curve's
// flat top stays warm.
inline double detail_saturation(double slope)
{
    double c = std::pow(std::fmax(slope, 0.0), 0.9925);
    return std::fmax(0.5, (1 + 1.6774) * c / (1 + 1.6774 * c));
}

// A channel as the maps read it: not a number or below 0 is 0, above the
// largest half is the largest half.
inline double detail_channel(double v)
{
    return v > 0 ? std::fmin(v, 65504.0) : 0;
}

// The log2 luminance a pixel is split at (its guide value).
inline double detail_log_luminance(const rgba_t &px, double floor)
{
    double y = rgb_luminance(detail_channel(px.r), detail_channel(px.g), detail_channel(px.b));
    return std::log2(std::fmax(y, floor));
}

// Display RGB of luminance lum from colour ratios q (Y(q) = 1) at
// saturation s, mixed at constant luminance with black where a channel
// would be negative and with white where one would pass 1.
inline rgba_t detail_gamut(double lum, double qr, double qg, double qb, double s, double alpha)
{
    double r = lum * (1 + s * (qr - 1)), g = lum * (1 + s * (qg - 1)), b = lum * (1 + s * (qb - 1));
    double lo = std::fmin(r, std::fmin(g, b));
    if (lo < 0) {
        double t = lum / (lum - lo);
        r = lum + t * (r - lum);
        g = lum + t * (g - lum);
        b = lum + t * (b - lum);
    }
    double hi = std::fmax(r, std::fmax(g, b));
    if (hi > 1) {
        if (lum >= 1)
            return {1, 1, 1, alpha};
        double t = (1 - lum) / (hi - lum);
        r = lum + t * (r - lum);
        g = lum + t * (g - lum);
        b = lum + t * (b - lum);
    }
    return {r, g, b, alpha};
}

// One pixel mapped, given the base at its position: display luminance
// 2^(curve(base) + gain (log2 Y - base)) with the black level 2^-range
// taken off (so the darkest base is black, not grey), then the colour.
inline rgba_t detail_pixel(const rgba_t &px, double base, const detail_params &p)
{
    double r = detail_channel(px.r), g = detail_channel(px.g), b = detail_channel(px.b);
    double y = rgb_luminance(r, g, b);
    // Below the floor is black, whatever the curve (an all-black image has
    // its only tone at the curve's top).
    if (!(y >= p.floor))
        return {0, 0, 0, px.a};
    double slope;
    double d = detail_curve_at(p.curve, base, &slope) + p.gain * (std::log2(y) - base);
    double black = std::exp2(-p.curve.range);
    double lum = std::pow(std::fmax(0.0, (std::exp2(d) - black) / (1 - black)), 1 / p.lift);
    return detail_gamut(lum, r / y, g / y, b / y, detail_saturation(slope), px.a);
}

// The curve for display range stops from the bases of a preview (n values):
// Ward Larson, Rushmeier and Piatko's histogram adjustment ("A Visibility
// Matching Tone Reproduction Operator for High Dynamic Range Scenes", IEEE
// TVCG 3(4), 1997) with its linear ceiling, so that no range of the scene
// gains contrast; a scene within the range is mapped linearly. Returns 0,
// or -1 when memory runs out.
int detail_curve_build(const double *base, size_t n, double range, detail_curve *c);

#endif
