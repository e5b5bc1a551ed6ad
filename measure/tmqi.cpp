// The tone-mapped image quality index on luminance planes (see tmqi.h).
#include "tmqi.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// The paper's constants: the local fidelity's stabilisers, the scale
// weights, and Q's weight and exponents.
const double c1 = 0.01, c2 = 10;
const double scale_weight[tmqi_scales] = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};
const double q_weight = 0.8012, s_exponent = 0.3046, n_exponent = 0.7088;

// The naturalness models: brightness Gaussian, contrast Beta on
// deviation / 64.29.
const double bright_mean = 115.94, bright_dev = 27.99;
const double contrast_a = 4.4, contrast_b = 10.1, contrast_scale = 64.29;

const int window = 11;

// The 11-tap Gaussian of deviation 1.5, normalised so that the 11 x 11
// outer product sums to 1.
struct gauss_taps {
    double tap[window];
    gauss_taps()
    {
        double sum = 0;
        for (int i = 0; i < window; i++) {
            double x = i - window / 2;
            tap[i] = std::exp(-x * x / (2 * 1.5 * 1.5));
            sum += tap[i];
        }
        for (double &t : tap)
            t /= sum;
    }
};

// Mannos and Sakrison's contrast sensitivity, scaled as the authors' code
// scales it, at sf cycles per degree.
double contrast_sensitivity(double sf)
{
    return 100 * 2.6 * (0.0192 + 0.114 * sf) * std::exp(-std::pow(0.114 * sf, 1.1));
}

// The Gaussian CDF of mean mu and deviation sd at x.
double normal_cdf(double x, double mu, double sd)
{
    return 0.5 * std::erfc((mu - x) / (sd * std::sqrt(2.0)));
}

// The five running sums of one row filtered horizontally: x, y, x^2, y^2, xy.
enum { SUM_X, SUM_Y, SUM_XX, SUM_YY, SUM_XY, SUMS };

void filter_row(const gauss_taps &g, const double *a, const double *b, int w, double *out)
{
    int ow = w - window + 1;
    for (int x = 0; x < ow; x++) {
        double s[SUMS] = {0, 0, 0, 0, 0};
        for (int k = 0; k < window; k++) {
            double p = a[x + k], q = b[x + k], t = g.tap[k];
            s[SUM_X] += t * p;
            s[SUM_Y] += t * q;
            s[SUM_XX] += t * p * p;
            s[SUM_YY] += t * q * q;
            s[SUM_XY] += t * p * q;
        }
        for (int i = 0; i < SUMS; i++)
            out[size_t(i) * ow + x] = s[i];
    }
}

// The 2 x 2 mean of a w x h plane, every other pixel from the first: the
// last row or column is repeated where the size is odd.
std::vector<double> half_size(const double *in, int w, int h, int *hw, int *hh)
{
    *hw = (w + 1) / 2;
    *hh = (h + 1) / 2;
    std::vector<double> out(size_t(*hw) * size_t(*hh));
    for (int y = 0; y < *hh; y++) {
        const double *r0 = in + size_t(2 * y) * w;
        const double *r1 = 2 * y + 1 < h ? r0 + w : r0;
        for (int x = 0; x < *hw; x++) {
            int x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            out[size_t(y) * *hw + x] = (r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1]) / 4;
        }
    }
    return out;
}

} // namespace

void tmqi_scale_hdr(double *hdr, long n)
{
    double lo = INFINITY, hi = -INFINITY;
    for (long i = 0; i < n; i++) {
        lo = std::fmin(lo, hdr[i]);
        hi = std::fmax(hi, hdr[i]);
    }
    double factor = hi > lo ? std::round((std::pow(2.0, 32) - 1) / (hi - lo)) : 0;
    for (long i = 0; i < n; i++)
        hdr[i] = factor * (hdr[i] - lo);
}

int tmqi_scale_fidelity(const double *hdr, const double *ldr, int w, int h, double sf,
                        double *s)
{
    if (w < window || h < window) {
        *s = NAN;
        return 0;
    }
    static const gauss_taps g;
    const double threshold = 128 / (1.4 * contrast_sensitivity(sf));
    const int ow = w - window + 1, oh = h - window + 1;
    // The last 11 rows filtered horizontally, as a ring.
    std::vector<double> ring;
    try {
        ring.resize(size_t(window) * SUMS * size_t(ow));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    double total = 0;
    for (int y = 0; y < h; y++) {
        filter_row(g, hdr + size_t(y) * w, ldr + size_t(y) * w, w,
                   &ring[size_t(y % window) * SUMS * ow]);
        if (y < window - 1)
            continue;
        int top = y - window + 1;
        for (int x = 0; x < ow; x++) {
            double m[SUMS] = {0, 0, 0, 0, 0};
            for (int k = 0; k < window; k++) {
                const double *r = &ring[size_t((top + k) % window) * SUMS * ow];
                for (int i = 0; i < SUMS; i++)
                    m[i] += g.tap[k] * r[size_t(i) * ow + x];
            }
            double sd1 = std::sqrt(std::fmax(0, m[SUM_XX] - m[SUM_X] * m[SUM_X]));
            double sd2 = std::sqrt(std::fmax(0, m[SUM_YY] - m[SUM_Y] * m[SUM_Y]));
            double cov = m[SUM_XY] - m[SUM_X] * m[SUM_Y];
            // Deviations become the probability that they are seen.
            double p1 = normal_cdf(sd1, threshold, threshold / 3);
            double p2 = normal_cdf(sd2, threshold, threshold / 3);
            total += (2 * p1 * p2 + c1) / (p1 * p1 + p2 * p2 + c1) * (cov + c2) / (sd1 * sd2 + c2);
        }
    }
    *s = total / (double(ow) * oh);
    return 0;
}

double tmqi_naturalness(const double *ldr, int w, int h)
{
    double sum = 0, weighted_dev = 0;
    for (int by = 0; by < h; by += window) {
        for (int bx = 0; bx < w; bx += window) {
            double bs = 0, bss = 0;
            int covered = 0;
            for (int y = by; y < by + window && y < h; y++) {
                for (int x = bx; x < bx + window && x < w; x++) {
                    double v = ldr[size_t(y) * w + x];
                    bs += v;
                    bss += v * v;
                    covered++;
                }
            }
            sum += bs;
            // The padding zeros add nothing to the sums but count in n.
            const double n = window * window;
            double dev = std::sqrt(std::fmax(0, (bss - bs * bs / n) / (n - 1)));
            weighted_dev += dev * covered;
        }
    }
    double pixels = double(w) * h;
    double mean = sum / pixels, dev = weighted_dev / pixels;

    double z = (mean - bright_mean) / bright_dev;
    double brightness = std::exp(-z * z / 2);
    double c = dev / contrast_scale;
    double mode = (contrast_a - 1) / (contrast_a + contrast_b - 2);
    double contrast = 0;
    if (c > 0 && c < 1)
        contrast = std::exp((contrast_a - 1) * std::log(c / mode) +
                            (contrast_b - 1) * std::log((1 - c) / (1 - mode)));
    return brightness * contrast;
}

int tmqi_index(double *hdr, const double *ldr, int w, int h, tmqi_result *r)
{
    tmqi_scale_hdr(hdr, long(w) * h);
    try {
        std::vector<double> a, b;
        const double *pa = hdr, *pb = ldr;
        int sw = w, sh = h;
        double sf = 32;
        double s = 1;
        for (int l = 0; l < tmqi_scales; l++) {
            sf /= 2;
            if (tmqi_scale_fidelity(pa, pb, sw, sh, sf, &r->s_scale[l]) != 0)
                return -1;
            s = r->s_scale[l] > 0 ? s * std::pow(r->s_scale[l], scale_weight[l]) : 0;
            if (l + 1 < tmqi_scales) {
                int nw, nh;
                std::vector<double> na = half_size(pa, sw, sh, &nw, &nh);
                std::vector<double> nb = half_size(pb, sw, sh, &nw, &nh);
                a.swap(na);
                b.swap(nb);
                pa = a.data();
                pb = b.data();
                sw = nw;
                sh = nh;
            }
        }
        r->s = s;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    r->n = tmqi_naturalness(ldr, w, h);
    r->q = q_weight * std::pow(r->s, s_exponent) + (1 - q_weight) * std::pow(r->n, n_exponent);
    return 0;
}
