// CIECAM02 against the model's published worked example and the values the
// suite's fixed viewing conditions give.
#include <gtest/gtest.h>

#include <cmath>

#include "ciecam02.h"
#include "colour.h"

TEST(Ciecam02, PublishedWorkedExample)
{
    // Sample and conditions of the worked example published with the model.
    double j, c, h;
    ciecam02_forward(&j, &c, &h, 19.31, 23.93, 10.14, 98.88, 90.00, 32.03, 18, 200, 1.0, 0.69,
                     1.0);
    EXPECT_NEAR(j, 48.0314, 5e-5);
    EXPECT_NEAR(c, 38.7789, 5e-5);
    EXPECT_NEAR(h, 191.0452, 5e-5);

    double x, y, z;
    ciecam02_inverse(&x, &y, &z, j, c, h, 98.88, 90.00, 32.03, 18, 200, 1.0, 0.69, 1.0);
    EXPECT_NEAR(x, 19.31, 1e-3);
    EXPECT_NEAR(y, 23.93, 1e-3);
    EXPECT_NEAR(z, 10.14, 1e-3);
}

TEST(Ciecam02, FixedViewingConditions)
{
    EXPECT_NEAR(ciecam02_fl(318.31), 1.17, 0.005);
    EXPECT_EQ(ciecam02_fl(0.0), 0);
    double d = 1.0 - 0.2777777777777778 * std::exp((-318.31 - 42) / 92);
    EXPECT_NEAR(d, 0.994, 0.0005);
    double nbb = 0.725 * std::pow(1 / 0.2, 0.2);
    EXPECT_NEAR(nbb - 1, 3e-4, 0.5e-4);
    double aw = ciecam02_white_response(95.05, 100, 108.88, d, ciecam02_fl(318.31), nbb);
    EXPECT_NEAR(aw, 46.2, 0.05);
}

TEST(Ciecam02, SrgbLightness)
{
    double white = srgb_lightness(1.0, 1.0, 1.0);
    EXPECT_LT(white, 1);
    EXPECT_NEAR(white, 1, 1e-5);
    EXPECT_NEAR(srgb_lightness(0.18, 0.18, 0.18), 0.394, 0.0005);
    EXPECT_NEAR(srgb_lightness(0.5, 0.5, 0.5), 0.688, 0.0005);
    EXPECT_NEAR(srgb_lightness(1.0, 0.0, 0.0), 0.475, 0.0005);
}

TEST(Ciecam02, HueIsNeverNegative)
{
    // A bluish sample whose atan2 angle is negative.
    double j, c, h;
    ciecam02_forward(&j, &c, &h, 20, 20, 60, 95.05, 100, 108.88, 20, 318.31, 1, 0.69, 1);
    EXPECT_GE(h, 180);
    EXPECT_LT(h, 360);
}

TEST(Ciecam02, RoundTripOverTheRgbCube)
{
    double worst = 0;
    for (int ri = 0; ri <= 4; ri++)
        for (int gi = 0; gi <= 4; gi++)
            for (int bi = 0; bi <= 4; bi++) {
                if (ri + gi + bi == 0)
                    continue; // J = 0, C = 0 has no inverse
                double x, y, z, j, c, h, x2, y2, z2;
                rgb_to_xyz(ri / 4.0, gi / 4.0, bi / 4.0, &x, &y, &z);
                x *= 100, y *= 100, z *= 100;
                ciecam02_forward(&j, &c, &h, x, y, z, 95.05, 100, 108.88, 20, 318.31, 1, 0.69, 1);
                ciecam02_inverse(&x2, &y2, &z2, j, c, h, 95.05, 100, 108.88, 20, 318.31, 1, 0.69,
                                 1);
                worst = std::max({worst, std::fabs(x2 - x) / 100, std::fabs(y2 - y) / 100,
                                  std::fabs(z2 - z) / 100});
            }
    EXPECT_LT(worst, 1e-4);
}

TEST(Ciecam02, WhiteKeepsFullLightnessUnderAnyBackground)
{
    for (double yb : {1.0, 5.0, 20.0, 80.0}) {
        double j, c, h;
        ciecam02_forward(&j, &c, &h, 95.05, 100, 108.88, 95.05, 100, 108.88, yb, 318.31, 1, 0.69,
                         1);
        EXPECT_NEAR(j, 100, 1e-9) << "Yb " << yb;
    }
}

// The worked example again through conditions prepared once and given their
// background afterwards, as radadapt prepares them: the published values.
TEST(Ciecam02, PreparedConditionsGiveThePublishedExample)
{
    ciecam02_conditions v = ciecam02_prepare(98.88, 90.00, 32.03, 20, 200, 1.0, 0.69, 1.0);
    ciecam02_set_background(&v, 18);
    double j, c, h;
    ciecam02_forward_prepared(&j, &c, &h, 19.31, 23.93, 10.14, v);
    EXPECT_NEAR(j, 48.0314, 5e-5);
    EXPECT_NEAR(c, 38.7789, 5e-5);
    EXPECT_NEAR(h, 191.0452, 5e-5);
    double x, y, z;
    ciecam02_inverse_prepared(&x, &y, &z, j, c, h, v);
    EXPECT_NEAR(x, 19.31, 1e-3);
    EXPECT_NEAR(y, 23.93, 1e-3);
    EXPECT_NEAR(z, 10.14, 1e-3);
}
