// raddetail's stages: the box mean and guided filter against direct sums
// and edges, the base curve's ceiling, and colours that keep their hue and
// luminance on the way into the display's gamut.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "detail.h"
#include "guided.h"

TEST(Guided, BoxMeanIsTheMeanOfTheWindowCutAtTheBorders)
{
    const int w = 7, h = 5, r = 2;
    std::vector<double> in(w * h), out(w * h);
    for (int k = 0; k < w * h; k++)
        in[k] = (k * 37 % 11) - 3.5;
    ASSERT_EQ(guided_box_mean(in.data(), w, h, r, out.data()), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double sum = 0;
            int n = 0;
            for (int j = y - r; j <= y + r; j++)
                for (int i = x - r; i <= x + r; i++)
                    if (i >= 0 && i < w && j >= 0 && j < h) {
                        sum += in[j * w + i];
                        n++;
                    }
            EXPECT_NEAR(out[y * w + x], sum / n, 1e-12) << x << "," << y;
        }
}

TEST(Guided, KeepsStrongEdgesAndSmoothsWeakTexture)
{
    // A 4-stop step with texture of +-0.1 stop on both sides.
    const int w = 64, h = 16, r = 4;
    std::vector<double> in(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            in[y * w + x] = (x < w / 2 ? -4 : 0) + ((x + y) % 2 ? 0.1 : -0.1);
    guided_coeffs c;
    ASSERT_EQ(guided_coeffs_compute(in.data(), w, h, r, 0.25, &c), 0);
    for (int x : {w / 2 - 2, w / 2 - 1, w / 2, w / 2 + 1}) {
        double base = guided_smooth_at(c, x, 8, in[8 * w + x]);
        EXPECT_NEAR(base, x < w / 2 ? -4 : 0, 0.4) << x; // the step stays a step
    }
    for (int x : {8, 9, 50, 51}) {
        double base = guided_smooth_at(c, x, 8, in[8 * w + x]);
        EXPECT_NEAR(base, x < w / 2 ? -4 : 0, 0.01) << x; // the texture is smoothed away
    }
}

TEST(DetailCurve, NeverSteeperThanTheSceneAndSpansTheRange)
{
    std::mt19937 random(3);
    std::lognormal_distribution<double> spread(0, 1.5);
    std::vector<double> base;
    for (int k = 0; k < 20000; k++)
        base.push_back(-6 + std::log2(spread(random))); // ~17 stops, crowded in the middle
    detail_curve c;
    ASSERT_EQ(detail_curve_build(base.data(), base.size(), 6, &c), 0);
    EXPECT_DOUBLE_EQ(c.edge.front(), -6);
    EXPECT_NEAR(c.edge.back(), 0, 1e-12);
    double slope;
    for (size_t k = 1; k < c.edge.size(); k++) {
        EXPECT_GE(c.edge[k], c.edge[k - 1]);
        EXPECT_LE((c.edge[k] - c.edge[k - 1]) / c.step, 1.001); // the ceiling, to its tolerance
    }
    // A scene of 3 stops on a 6-stop display: linear, its brightest at white.
    std::vector<double> narrow = {-3, -2, -1, 0};
    ASSERT_EQ(detail_curve_build(narrow.data(), narrow.size(), 6, &c), 0);
    EXPECT_NEAR(detail_curve_at(c, -2.5, &slope), -2.5, 1e-12);
    EXPECT_NEAR(slope, 1, 1e-12);
    EXPECT_NEAR(detail_curve_at(c, 0, &slope), 0, 1e-12);
}

TEST(DetailColour, LightsKeepTheirHueAndLuminanceIntoTheGamut)
{
    const struct {
        const char *name;
        rgba_t px;  // scene colour, any scale
        double lum; // display luminance
        double s;   // saturation kept
    } cases[] = {
        {"warm-white sun at white", {33952, 31696, 25792, 1}, 1.2, 0.5},
        {"warm lamp just below white", {40, 24, 8, 1}, 0.9, 0.8},
        {"saturated blue sky", {0.05, 0.2, 0.9, 1}, 0.5, 1},
        {"deep red in shadow", {0.8, 0.01, 0.01, 1}, 0.05, 1},
        {"negative channel", {0.3, 0.5, -0.2, 1}, 0.4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double y = rgb_luminance(c.px.r, c.px.g, c.px.b);
        rgba_t o = detail_gamut(c.lum, c.px.r / y, c.px.g / y, c.px.b / y, c.s, c.px.a);
        for (double v : {o.r, o.g, o.b}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
        }
        EXPECT_NEAR(rgb_luminance(o.r, o.g, o.b), std::fmin(c.lum, 1), 1e-12);
        // Hue kept: the channels stay in their order (no channel overtakes).
        EXPECT_EQ(c.px.r >= c.px.g, o.r >= o.g);
        EXPECT_EQ(c.px.g >= c.px.b, o.g >= o.b);
    }
    // The sun passing white is white, not magenta.
    rgba_t sun = detail_gamut(1.2, 1.1, 1, 0.8, 0.5, 1);
    EXPECT_EQ(sun.r, 1);
    EXPECT_EQ(sun.g, 1);
    EXPECT_EQ(sun.b, 1);
}

TEST(DetailPixel, BrightestBaseIsWhiteDarkestIsBlack)
{
    std::vector<double> base = {-10, -5, 0, 5, 10};
    detail_params p;
    ASSERT_EQ(detail_curve_build(base.data(), base.size(), 6, &p.curve), 0);
    p.floor = std::exp2(-30);
    auto grey = [](double v) { return rgba_t{v, v, v, 1}; };
    rgba_t top = detail_pixel(grey(1024), 10, p), bottom = detail_pixel(grey(1.0 / 1024), -10, p);
    EXPECT_NEAR(top.g, 1, 1e-12);
    EXPECT_NEAR(bottom.g, 0, 1e-12);
    // Detail above the base at the top stays white; NaN and negative are black.
    EXPECT_EQ(detail_pixel(grey(4096), 10, p).g, 1);
    EXPECT_EQ(detail_pixel({NAN, -1, NAN, 1}, -10, p).g, 0);
}
