// The tone curve of raddetail's base layer, and its choice of parameters
// by the tone-mapped image quality index of a preview (see detail.h).
#include "detail.h"
#include "detail_choice.h"

#include <algorithm>
#include <new>

#include "tmqi.h"

int detail_curve_build(const double *base, size_t n, double range, detail_curve *c)
{
    const int bins = 128;
    double lo = INFINITY, hi = -INFINITY;
    for (size_t k = 0; k < n; k++) {
        lo = std::min(lo, base[k]);
        hi = std::max(hi, base[k]);
    }
    c->range = range;
    try {
        c->edge.assign(bins + 1, 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (!(hi - lo > range)) {
        // Within the display's range: the scene as it is, its brightest at 0.
        c->lo = hi - range;
        c->step = range / bins;
        for (int k = 0; k <= bins; k++)
            c->edge[k] = -range + k * c->step;
        return 0;
    }
    c->lo = lo;
    c->step = (hi - lo) / bins;
    std::vector<double> count(bins, 0);
    for (size_t k = 0; k < n; k++)
        count[std::min(bins - 1, int((base[k] - lo) / c->step))] += 1;
    int filled = 0;
    for (double v : count)
        filled += v > 0;
    c->edge[0] = -range;
    if (filled * c->step <= range) {
        // Too few tones to fill the range at the ceiling: each tone the
        // scene has keeps its contrast (slope 1) and the empty stretches
        // between them share the rest.
        double gap = (range - filled * c->step) / (bins - filled);
        for (int k = 0; k < bins; k++)
            c->edge[k + 1] = c->edge[k] + (count[k] > 0 ? c->step : gap);
        c->edge[bins] = 0;
        return 0;
    }
    // The ceiling: no bin may hold more than makes the curve's slope 1.
    // Cutting bins lowers the total and with it the ceiling, so repeat until
    // what is cut is negligible; the total is summed anew each round, as
    // subtracting the cuts would lose its precision.
    double total = double(n);
    for (int round = 0; round < 200; round++) {
        double ceiling = total * c->step / range, cut = 0;
        total = 0;
        for (double &v : count) {
            if (v > ceiling) {
                cut += v - ceiling;
                v = ceiling;
            }
            total += v;
        }
        if (cut <= 1e-4 * total)
            break;
    }
    double sum = 0;
    for (int k = 0; k < bins; k++) {
        sum += count[k];
        c->edge[k + 1] = -range + range * sum / total;
    }
    c->edge[bins] = 0;
    return 0;
}

int detail_preview_score(const detail_preview &v, const detail_params &p, double *q)
{
    size_t n = size_t(v.w) * v.h;
    try {
        std::vector<double> hdr(n), ldr(n);
        for (size_t k = 0; k < n; k++) {
            const rgba_t &px = v.rgb[k];
            hdr[k] = tmqi_luminance(detail_channel(px.r), detail_channel(px.g), detail_channel(px.b));
            rgba_t o = detail_pixel(px, v.base[k], p);
            // The 8-bit code values radexport would store.
            auto code = [](double c) { return std::floor(srgb_from_linear(c) * 255 + 0.5); };
            ldr[k] = tmqi_luminance(code(o.r), code(o.g), code(o.b));
        }
        tmqi_result r;
        if (tmqi_index(hdr.data(), ldr.data(), v.w, v.h, &r) != 0)
            return -1;
        *q = r.q;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int detail_choose(const detail_preview &v, double floor, double *range, double *gain, double *q)
{
    static const double ranges[] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
    static const double gains[] = {1, 1.25, 1.5};
    double fixed_range = *range, fixed_gain = *gain;
    *q = -1;
    for (double g : gains) {
        if (fixed_gain > 0 && g != gains[0])
            continue;
        for (double r : ranges) {
            if (fixed_range > 0 && r != ranges[0])
                continue;
            detail_params p;
            p.gain = fixed_gain > 0 ? fixed_gain : g;
            p.floor = floor;
            if (detail_curve_build(v.base.data(), v.base.size(), fixed_range > 0 ? fixed_range : r,
                                   &p.curve) != 0)
                return -1;
            double score;
            if (detail_preview_score(v, p, &score) != 0)
                return -1;
            if (score > *q) {
                *q = score;
                *range = p.curve.range;
                *gain = p.gain;
            }
        }
    }
    return 0;
}
