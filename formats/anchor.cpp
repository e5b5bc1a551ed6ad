// The exposure factor of an HDR rendition from the median log ratio of the
// renditions' luminances, counted in histograms so that memory does not grow
// with the image, and the roll-off of its highlights.
#include "anchor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "colour.h"

namespace {

const double range_stops = 64; // the histograms cover -64 ... 64 stops
const size_t bins = size_t(2 * range_stops / anchor_bin);

// The bin of a log2 ratio, the ends taking what lies beyond them.
size_t bin_of(double stops)
{
    double i = std::floor((stops + range_stops) / anchor_bin);
    if (!(i > 0))
        return 0;
    return i >= double(bins) ? bins - 1 : size_t(i);
}

// The centre of the bin that holds the median of count values.
double median_of(const std::vector<uint64_t> &histogram, long long count)
{
    uint64_t half = uint64_t(count + 1) / 2, seen = 0;
    size_t i = 0;
    while (i + 1 < histogram.size() && (seen += histogram[i]) < half)
        i++;
    return (double(i) + 0.5) * anchor_bin - range_stops;
}

double light(double c)
{
    return c > 0 ? c : 0; // not a number and negatives as 0
}

} // namespace

bool anchor_scan_new(anchor_scan *s)
{
    try {
        s->mid.assign(bins, 0);
        s->lit.assign(bins, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void anchor_scan_row(anchor_scan *s, const rgba_t *hdr, const rgba_t *sdr, int w)
{
    for (int x = 0; x < w; x++) {
        const rgba_t &h = hdr[x];
        if (!rgba_finite(h))
            continue;
        double y_hdr = rgb_luminance(light(h.r), light(h.g), light(h.b));
        s->brightest = std::max(s->brightest, y_hdr);
        if (!sdr)
            continue;
        const rgba_t &d = sdr[x];
        double y_sdr = rgb_luminance(light(d.r), light(d.g), light(d.b));
        if (!(y_hdr > 0) || !(y_sdr > 0) || !std::isfinite(y_sdr))
            continue;
        size_t bin = bin_of(std::log2(y_sdr / y_hdr));
        s->lit[bin]++;
        s->lit_count++;
        if (y_sdr >= anchor_mid_low && y_sdr <= anchor_mid_high) {
            s->mid[bin]++;
            s->mid_count++;
        }
    }
}

double anchor_factor(const anchor_scan &s, long long *pixels, bool *mid)
{
    *mid = s.mid_count > 0;
    *pixels = *mid ? s.mid_count : s.lit_count;
    if (*pixels == 0)
        return 1;
    return std::exp2(median_of(*mid ? s.mid : s.lit, *pixels));
}

bool anchor_rolloff_make(anchor_rolloff *r, double source, double white_nits, double target_nits)
{
    r->source_nits = source * white_nits;
    r->target_nits = target_nits;
    r->peak = target_nits / white_nits;
    r->curve.reset();
    double src = std::min(r->source_nits, 10000.0);
    if (!(src > target_nits))
        return true;
    // the knee where encode_rolloff leaves the light as it is
    double top = encode_pq(target_nits) / encode_pq(src);
    r->knee = decode_pq((1.5 * top - 0.5) * encode_pq(src)) / white_nits;
    r->curve.reset(new (std::nothrow) encode_curve(
        [=](double y) { return encode_rolloff(y * white_nits, src, target_nits) / white_nits; }));
    return r->curve != nullptr;
}

rgba_t anchor_pixel(const rgba_t &p, double factor, const anchor_rolloff *rolloff)
{
    // not a number and negatives as 0, infinity as a very large light
    auto scaled = [factor](double c) { return (c > 0 ? (c < 1e30 ? c : 1e30) : 0.0) * factor; };
    rgba_t q = {scaled(p.r), scaled(p.g), scaled(p.b), p.a};
    if (!rolloff)
        return q;
    double y = rgb_luminance(q.r, q.g, q.b);
    if (rolloff->curve && y > rolloff->knee) {
        double k = (*rolloff->curve)(float(y)) / y;
        q.r *= k;
        q.g *= k;
        q.b *= k;
        y *= k;
    }
    double m = std::max(q.r, std::max(q.g, q.b));
    if (m > rolloff->peak) {
        // towards the white of the same luminance, as far as the peak needs
        double t = m > y ? (rolloff->peak - y) / (m - y) : 0;
        if (!(t > 0))
            t = 0;
        q.r = y + (q.r - y) * t;
        q.g = y + (q.g - y) * t;
        q.b = y + (q.b - y) * t;
    }
    return q;
}
