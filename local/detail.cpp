// The tone curve of raddetail's base layer, and its choice of parameters
// by the tone-mapped image quality index of a preview (see detail.h).
#include "detail.h"
#include "detail_choice.h"

#include <algorithm>
#include <cmath>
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

// The preview holds at most this many pixels, so memory does not grow with
// the image.
static const double preview_pixels = 524288;

// The edge-aware filter keeps edges of more than half a stop in the base
// (eps in log2 units squared).
static const double edge_eps = 0.25;

// The darkest luminance told apart from black, below the brightest: 24
// stops, more than any camera records.
static const double floor_stops = 24;

int detail_preview_new(detail_preview *v, int w, int h)
{
    v->factor = std::max(1, int(std::ceil(std::sqrt(double(w) * h / preview_pixels))));
    v->w = (w + v->factor - 1) / v->factor;
    v->h = (h + v->factor - 1) / v->factor;
    size_t n = size_t(v->w) * v->h;
    try {
        v->rgb.assign(n, {0, 0, 0, 1});
        v->count.assign(n, 0);
        v->guide.resize(n);
        v->base.resize(n);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

void detail_preview_add_row(detail_preview *v, const rgba_t *row, int y, int w)
{
    const int f = v->factor;
    rgba_t *dst = &v->rgb[size_t(y / f) * v->w];
    double *c = &v->count[size_t(y / f) * v->w];
    for (int x = 0; x < w; x++) {
        dst[x / f].r += detail_channel(row[x].r);
        dst[x / f].g += detail_channel(row[x].g);
        dst[x / f].b += detail_channel(row[x].b);
        c[x / f] += 1;
    }
}

int detail_preview_filter(detail_preview *v, double size, int w, int h)
{
    size_t n = v->rgb.size();
    double brightest = 0;
    for (size_t k = 0; k < n; k++) {
        rgba_t &p = v->rgb[k];
        p = {p.r / v->count[k], p.g / v->count[k], p.b / v->count[k], 1};
        brightest = std::max(brightest, rgb_luminance(p.r, p.g, p.b));
    }
    v->floor = std::max(brightest * std::exp2(-floor_stops), 1e-30);
    for (size_t k = 0; k < n; k++)
        v->guide[k] = detail_log_luminance(v->rgb[k], v->floor);
    int radius = std::max(1, int(std::lround(size * std::max(w, h) / v->factor)));
    v->coeffs.factor = v->factor;
    if (guided_coeffs_compute(v->guide.data(), v->w, v->h, radius, edge_eps, &v->coeffs) != 0)
        return -1;
    for (size_t k = 0; k < n; k++)
        v->base[k] = v->coeffs.a[k] * v->guide[k] + v->coeffs.b[k];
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

int detail_choose(const detail_preview &v, double *range, double *gain, double *lift, double *q)
{
    static const std::vector<double> choices[3] = {
        {4, 5, 6, 7, 8, 9, 10, 11, 12}, // display range, stops
        {1, 1.25, 1.5},                 // detail gain
        {1, 1.25, 1.5, 1.75, 2},        // lift
    };
    // A value given on entry is the only choice for its parameter.
    std::vector<double> given[3];
    double *value[3] = {range, gain, lift};
    const std::vector<double> *set[3];
    for (int d = 0; d < 3; d++) {
        if (*value[d] > 0 && d < 2)
            given[d] = {*value[d]};
        set[d] = given[d].empty() ? &choices[d] : &given[d];
    }
    // Coordinate ascent from the middle of the choices: each parameter in
    // turn takes its best value with the others held, until none moves.
    // Scores already made are kept, so a pass repeats no mapping.
    int at[3] = {int(set[0]->size() / 2), int(set[1]->size() / 2), 0};
    std::vector<double> score(set[0]->size() * set[1]->size() * set[2]->size(), NAN);
    auto score_at = [&](const int *k, double *out) {
        size_t index = (size_t(k[0]) * set[1]->size() + k[1]) * set[2]->size() + k[2];
        if (std::isnan(score[index])) {
            detail_params p;
            p.gain = (*set[1])[k[1]];
            p.lift = (*set[2])[k[2]];
            p.floor = v.floor;
            if (detail_curve_build(v.base.data(), v.base.size(), (*set[0])[k[0]], &p.curve) != 0 ||
                detail_preview_score(v, p, &score[index]) != 0)
                return -1;
        }
        *out = score[index];
        return 0;
    };
    double best;
    if (score_at(at, &best) != 0)
        return -1;
    for (bool moved = true; moved;) {
        moved = false;
        for (int d = 0; d < 3; d++) {
            int k[3] = {at[0], at[1], at[2]};
            for (k[d] = 0; k[d] < int(set[d]->size()); k[d]++) {
                double s;
                if (score_at(k, &s) != 0)
                    return -1;
                if (s > best) {
                    best = s;
                    at[d] = k[d];
                    moved = true;
                }
            }
        }
    }
    for (int d = 0; d < 3; d++)
        *value[d] = (*set[d])[at[d]];
    *q = best;
    return 0;
}
