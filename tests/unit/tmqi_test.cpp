// The tone-mapped image quality index against the properties the paper
// states: full structural fidelity for a stretch of a low-range scene, less
// for blur, noise and clipping; naturalness highest at the modelled mean
// brightness and block deviation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tmqi.h"

namespace {

const int size = 192; // the smallest round size past the five scales' minimum

// A low-range scene with structure at every scale: luminance 0.2 ... 0.8
// from a sum of sinusoids.
std::vector<double> scene()
{
    std::vector<double> v(size_t(size) * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            v[size_t(y) * size + x] = 0.5 + 0.1 * std::sin(x * 0.9) * std::cos(y * 0.7) +
                                      0.1 * std::sin(x * 0.13 + y * 0.05) +
                                      0.1 * std::cos(y * 0.031 - x * 0.02);
    return v;
}

// The 8-bit luminance of the scene shown with curve(v), 0 ... 255.
template <class Curve> std::vector<double> shown(const std::vector<double> &hdr, Curve curve)
{
    std::vector<double> v(hdr.size());
    for (size_t i = 0; i < hdr.size(); i++)
        v[i] = std::fmin(255, std::fmax(0, curve(hdr[i], i)));
    return v;
}

tmqi_result score(std::vector<double> hdr, const std::vector<double> &ldr)
{
    tmqi_result r;
    EXPECT_EQ(tmqi_index(hdr.data(), ldr.data(), size, size, &r), 0);
    return r;
}

} // namespace

TEST(Tmqi, LinearStretchOfALowRangeSceneHasFullStructuralFidelity)
{
    std::vector<double> hdr = scene();
    tmqi_result r = score(hdr, shown(hdr, [](double v, size_t) { return 40 + 250 * v; }));
    EXPECT_NEAR(r.s, 1, 1e-6);
    for (double s : r.s_scale)
        EXPECT_NEAR(s, 1, 1e-6);
    // Q combines S and N with the paper's weights and exponents.
    EXPECT_NEAR(r.q, 0.8012 + 0.1988 * std::pow(r.n, 0.7088), 1e-12);
    // A monotone curve keeps nearly all of it.
    EXPECT_GT(score(hdr, shown(hdr, [](double v, size_t) { return 255 * std::pow(v, 1 / 2.2); })).s,
              0.99);
}

TEST(Tmqi, StructuralFidelityFallsWithBlurNoiseAndClipping)
{
    std::vector<double> hdr = scene();
    auto stretch = [](double v) { return 40 + 250 * v; };
    std::vector<double> blurred(hdr.size());
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double sum = 0;
            int n = 0;
            for (int k = -3; k <= 3; k++)
                if (x + k >= 0 && x + k < size) {
                    sum += hdr[size_t(y) * size + x + k];
                    n++;
                }
            blurred[size_t(y) * size + x] = stretch(sum / n);
        }
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 12);
    std::vector<double> noisy = shown(hdr, [&](double v, size_t) { return stretch(v) + noise(random); });
    std::vector<double> clipped = shown(hdr, [&](double v, size_t) { return std::fmin(stretch(v), 160); });

    const struct {
        const char *name;
        const std::vector<double> &ldr;
    } cases[] = {{"blur", blurred}, {"noise", noisy}, {"clipping", clipped}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tmqi_result r = score(hdr, c.ldr);
        EXPECT_LT(r.s, 0.97);
        EXPECT_GT(r.s, 0);
    }
    // Blur costs the finest scale most; the coarsest barely sees it.
    tmqi_result b = score(hdr, blurred);
    EXPECT_LT(b.s_scale[0], b.s_scale[4]);
    EXPECT_GT(b.s_scale[4], 0.99);
}

// Vertical stripes a, b, a, b ...: every 11 x 11 block holds 66 of one and
// 55 of the other, so its deviation (n - 1 = 120) is |a - b| / 2, and over
// an even width the mean is (a + b) / 2.
std::vector<double> stripes(int w, int h, double mean, double dev)
{
    std::vector<double> v(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            v[size_t(y) * w + x] = x % 2 ? mean + dev : mean - dev;
    return v;
}

TEST(Tmqi, NaturalnessPeaksAtTheModelledBrightnessAndContrast)
{
    const double mean = 115.94, sd = 27.99;
    const double dev = 3.4 / 12.5 * 64.29; // the Beta(4.4, 10.1) mode, scaled
    const struct {
        const char *name;
        double mean, dev, n;
    } cases[] = {
        {"at the peak", mean, dev, 1},
        {"one deviation brighter", mean + sd, dev, std::exp(-0.5)},
        {"two deviations darker", mean - 2 * sd, dev, std::exp(-2.0)},
        // Beta pdf ratio at half the mode: 0.5^3.4 * ((1 - m / 2) / (1 - m))^9.1
        {"half the contrast", mean, dev / 2,
         std::pow(0.5, 3.4) * std::pow((1 - 0.136) / (1 - 0.272), 9.1)},
        {"no contrast", mean, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = stripes(22 * 4, 11 * 3, c.mean, c.dev);
        EXPECT_NEAR(tmqi_naturalness(v.data(), 22 * 4, 11 * 3), c.n, 1e-9);
    }
}

TEST(Tmqi, PartialBlocksArePaddedWithZerosAndCountByTheirPixels)
{
    // 12 x 11 of v: one full block (deviation 0) and one of 11 pixels v
    // and 110 zeros, deviation v / sqrt(12), covering 11 of 132 pixels.
    const double v = 120;
    std::vector<double> img(12 * 11, v);
    double dev = v / std::sqrt(12.0) * 11 / 132;
    double m = 3.4 / 12.5, c = dev / 64.29;
    double want = std::exp(-std::pow((v - 115.94) / 27.99, 2) / 2) * std::pow(c / m, 3.4) *
                  std::pow((1 - c) / (1 - m), 9.1);
    EXPECT_NEAR(tmqi_naturalness(img.data(), 12, 11), want, 1e-12);
}

TEST(Tmqi, HdrScaling)
{
    // Shifted to 0 and multiplied by round((2^32 - 1) / range); no range, all 0.
    std::vector<double> v = {2, 3, 4.5};
    tmqi_scale_hdr(v.data(), 3);
    double factor = std::round(4294967295.0 / 2.5);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], factor);
    EXPECT_EQ(v[2], factor * 2.5);
    std::vector<double> flat = {7, 7};
    tmqi_scale_hdr(flat.data(), 2);
    EXPECT_EQ(flat[0], 0);
    EXPECT_EQ(flat[1], 0);
}
