// The exposure anchor and the highlights' roll-off: the factor is the one
// that brings the mid-tones of the HDR rendition onto the SDR one's, however
// far the highlights differ; the roll-off leaves light below its knee alone,
// is monotone, never passes the peak, and turns a light too bright for its
// colour white rather than clipping a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anchor.h"
#include "colour.h"

namespace {

double luminance(const rgba_t &p)
{
    return rgb_luminance(p.r, p.g, p.b);
}

} // namespace

TEST(Anchor, FactorBringsTheMidTonesTogether)
{
    // The HDR rendition is the SDR one times 8 in the mid-tones; its
    // highlights (SDR near white) are 100 times brighter still, its shadows
    // (SDR below 0.05) another 4 times: only the mid-tones count.
    std::vector<rgba_t> hdr, sdr;
    for (int i = 0; i < 1000; i++) {
        double s = 0.001 + 0.999 * i / 999.0;
        double k = s > anchor_mid_high ? 800 : s < anchor_mid_low ? 32 : 8;
        sdr.push_back({s, 0.8 * s, 0.6 * s, 1});
        hdr.push_back({k * s, 0.8 * k * s, 0.6 * k * s, 1});
    }
    hdr[3] = {NAN, 1, 1, 1}; // left out
    anchor_scan scan;
    ASSERT_TRUE(anchor_scan_new(&scan));
    anchor_scan_row(&scan, hdr.data(), sdr.data(), int(hdr.size()));
    long long pixels;
    bool mid;
    double f = anchor_factor(scan, &pixels, &mid);
    EXPECT_NEAR(std::log2(f), -3, 1.0 / 512);
    EXPECT_TRUE(mid);
    EXPECT_GT(pixels, 400);
    EXPECT_NEAR(scan.brightest, luminance(hdr.back()), 1e-12);

    // No mid-tone: every lit pixel counts; nothing lit in both: factor 1.
    anchor_scan dark;
    ASSERT_TRUE(anchor_scan_new(&dark));
    rgba_t h[2] = {{2, 2, 2, 1}, {1, 1, 1, 1}}, s[2] = {{0.01, 0.01, 0.01, 1}, {0, 0, 0, 1}};
    anchor_scan_row(&dark, h, s, 2);
    EXPECT_NEAR(std::log2(anchor_factor(dark, &pixels, &mid)), std::log2(0.005), 1.0 / 512);
    EXPECT_FALSE(mid);
    EXPECT_EQ(pixels, 1);
    anchor_scan none;
    ASSERT_TRUE(anchor_scan_new(&none));
    anchor_scan_row(&none, h, s + 1, 1);
    EXPECT_EQ(anchor_factor(none, &pixels, &mid), 1);
    EXPECT_EQ(pixels, 0);
}

TEST(Anchor, RolloffKeepsTheMidTonesAndStaysUnderThePeak)
{
    // Content up to 40 x white (8120 cd/m2) for a 1000 cd/m2 display.
    anchor_rolloff r;
    ASSERT_TRUE(anchor_rolloff_make(&r, 40, 203, 1000));
    ASSERT_TRUE(r.curve);
    EXPECT_GT(r.knee, 1);
    EXPECT_LT(r.knee, r.peak);
    EXPECT_DOUBLE_EQ(r.peak, 1000.0 / 203);

    double last = 0;
    for (double y = 0.01; y <= 60; y *= 1.05) {
        rgba_t q = anchor_pixel({y, y, y, 0.5}, 1, &r);
        EXPECT_EQ(q.a, 0.5);
        if (y < r.knee) {
            EXPECT_NEAR(q.g, y, 1e-3 * y) << y;
        }
        EXPECT_LE(q.g, r.peak * (1 + 1e-6)) << y;
        EXPECT_GE(q.g, last * (1 - 1e-6)) << y;
        last = q.g;
    }

    // A saturated warm light past the peak: luminance as the grey's, no
    // channel over the peak, and mixed towards white.
    rgba_t sun = anchor_pixel({60, 30, 10, 1}, 1, &r);
    double m = std::max(sun.r, std::max(sun.g, sun.b));
    EXPECT_LE(m, r.peak * (1 + 1e-6));
    EXPECT_LT(sun.r / sun.b, 6);
    EXPECT_GE(sun.r, sun.g);
    EXPECT_GE(sun.g, sun.b);

    // Within the peak there is no curve; the factor scales; not a number and
    // negatives are 0.
    anchor_rolloff none;
    ASSERT_TRUE(anchor_rolloff_make(&none, 2, 203, 1000));
    EXPECT_FALSE(none.curve);
    rgba_t q = anchor_pixel({0.5, -1, NAN, 1}, 0.5, &none);
    EXPECT_EQ(q.r, 0.25);
    EXPECT_EQ(q.g, 0);
    EXPECT_EQ(q.b, 0);
}
