// The self-guided filter on a reduced plane (see guided.h).
#include "guided.h"

#include <algorithm>
#include <cmath>
#include <new>

// Running sums along one line of n values spaced by stride: each value
// becomes the mean of the values within r of it.
static void box_line(double *v, int n, size_t stride, int r, double *tmp)
{
    double sum = 0;
    for (int k = 0; k < n; k++)
        tmp[k] = v[size_t(k) * stride];
    for (int k = 0; k < std::min(r, n); k++)
        sum += tmp[k];
    for (int k = 0; k < n; k++) {
        if (k + r < n)
            sum += tmp[k + r];
        if (k - r - 1 >= 0)
            sum -= tmp[k - r - 1];
        int count = std::min(n - 1, k + r) - std::max(0, k - r) + 1;
        v[size_t(k) * stride] = sum / count;
    }
}

int guided_box_mean(const double *in, int w, int h, int r, double *out)
{
    try {
        std::vector<double> tmp(size_t(std::max(w, h)));
        if (out != in)
            std::copy(in, in + size_t(w) * h, out);
        for (int y = 0; y < h; y++)
            box_line(out + size_t(y) * w, w, 1, r, tmp.data());
        for (int x = 0; x < w; x++)
            box_line(out + x, h, size_t(w), r, tmp.data());
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int guided_coeffs_compute(const double *i, int w, int h, int r, double eps, guided_coeffs *c)
{
    size_t n = size_t(w) * h;
    try {
        std::vector<double> mean(n), sq(n);
        if (guided_box_mean(i, w, h, r, mean.data()) != 0)
            return -1;
        for (size_t k = 0; k < n; k++)
            sq[k] = i[k] * i[k];
        if (guided_box_mean(sq.data(), w, h, r, sq.data()) != 0)
            return -1;
        c->a.resize(n);
        c->b.resize(n);
        for (size_t k = 0; k < n; k++) {
            double var = std::max(0.0, sq[k] - mean[k] * mean[k]);
            c->a[k] = var / (var + eps);
            c->b[k] = (1 - c->a[k]) * mean[k];
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    c->w = w;
    c->h = h;
    if (guided_box_mean(c->a.data(), w, h, r, c->a.data()) != 0 ||
        guided_box_mean(c->b.data(), w, h, r, c->b.data()) != 0)
        return -1;
    return 0;
}

double guided_smooth_at(const guided_coeffs &c, int x, int y, double i)
{
    double fx = (x + 0.5) / c.factor - 0.5, fy = (y + 0.5) / c.factor - 0.5;
    fx = std::min(std::max(fx, 0.0), double(c.w - 1));
    fy = std::min(std::max(fy, 0.0), double(c.h - 1));
    int x0 = std::min(int(fx), c.w - 1), y0 = std::min(int(fy), c.h - 1);
    int x1 = std::min(x0 + 1, c.w - 1), y1 = std::min(y0 + 1, c.h - 1);
    double tx = fx - x0, ty = fy - y0;
    auto at = [&](const std::vector<double> &v) {
        double top = v[size_t(y0) * c.w + x0] * (1 - tx) + v[size_t(y0) * c.w + x1] * tx;
        double bottom = v[size_t(y1) * c.w + x0] * (1 - tx) + v[size_t(y1) * c.w + x1] * tx;
        return top * (1 - ty) + bottom * ty;
    };
    return at(c.a) * i + at(c.b);
}
