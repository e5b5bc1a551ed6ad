// raddetail run as a program: a scene with a sun and a lamp mapped into the
// display with the sun white and the lamp warm, the parameters it chose or
// was given, and the same picture from the same parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "testkit.h"

using namespace testkit;

namespace {

// 200 x 176: a sky 1 ... 4 with texture, a shadowed ground near 0.01, a
// warm-white sun of 30000 (5 x 5) and a warm lamp of 40 (3 x 3) in the
// shadows.
image scene()
{
    std::vector<rgba_t> px;
    for (int y = 0; y < 176; y++)
        for (int x = 0; x < 200; x++) {
            double v = y < 88 ? 1 + 3 * x / 199.0 + 0.3 * std::sin(x * 0.7 + y)
                              : 0.01 * (1.5 + std::sin(x * 0.9) * std::cos(y * 0.8));
            rgba_t p = {v, v, v * 1.1, 1};
            if (std::abs(x - 150) <= 2 && std::abs(y - 40) <= 2)
                p = {33952, 31696, 25792, 1};
            if (std::abs(x - 50) <= 1 && std::abs(y - 130) <= 1)
                p = {40, 24, 8, 1};
            px.push_back(p);
        }
    return pixels(200, 176, px);
}

} // namespace

TEST(Raddetail, SunStaysWhiteLampStaysWarmAndAllFitsTheDisplay)
{
    temp_dir dir;
    write_exr(dir / "in.exr", scene());
    run_result r = run("raddetail", {dir / "in.exr", dir / "out.exr"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "raddetail: " + (dir / "in.exr") + " [200x176]\n");
    EXPECT_NE(r.err.find(" on a 200x176 preview).\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 18), "\nraddetail: Done.\n");

    image out = read_exr(dir / "out.exr");
    for (const rgba_t &p : out.px)
        for (double v : {p.r, p.g, p.b}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
        }
    rgba_t sun = out.at(150, 40), lamp = out.at(50, 130);
    EXPECT_EQ(sun.r, 1);
    EXPECT_EQ(sun.g, 1);
    EXPECT_EQ(sun.b, 1);
    EXPECT_GT(lamp.r, lamp.g);
    EXPECT_GT(lamp.g, lamp.b);
    EXPECT_GT(lamp.r, 0.5); // a light, not a dark orange
    // The shadows are lifted off black (their mean, as their darkest
    // texture is the scene's black) and the sky kept below white.
    double ground = 0;
    for (int y = 100; y < 176; y++)
        for (int x = 0; x < 30; x++)
            ground += out.at(x, y).g / (76 * 30);
    EXPECT_GT(ground, 0.025); // sRGB code 44
    EXPECT_LT(out.at(10, 20).g, 0.95);
}

TEST(Raddetail, GivenParametersAreUsedAsTheyAre)
{
    temp_dir dir;
    write_exr(dir / "in.exr", scene());
    run_result a = run("raddetail", {"-r", "7", "-d", "1.25", dir / "in.exr", dir / "a.exr"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.err.find("\nraddetail: Display range 7.0 stops, detail 1.25.\n"), std::string::npos)
        << a.err;
    // Out of range values are held to the range.
    run_result b = run("raddetail", {"-r", "99", "-d", "0.1", dir / "in.exr", dir / "b.exr"});
    EXPECT_NE(b.err.find("\nraddetail: Display range 16.0 stops, detail 0.50.\n"), std::string::npos)
        << b.err;
    // A preview too small for the index takes the defaults.
    write_exr(dir / "small.exr", uniform(40, 30, {0.5, 0.25, 0.125, 1}));
    run_result c = run("raddetail", {dir / "small.exr", dir / "c.exr"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("\nraddetail: Display range 8.0 stops, detail 1.00.\n"), std::string::npos)
        << c.err;
    // A uniform image is one tone, its brightest: white; a black one stays
    // black.
    image small = read_exr(dir / "c.exr");
    EXPECT_EQ(small.at(0, 0).r, 1);
    EXPECT_EQ(small.at(39, 29).b, 1);
    write_exr(dir / "black.exr", uniform(200, 176, {0, 0, 0, 1}));
    ASSERT_EQ(run("raddetail", {dir / "black.exr", dir / "d.exr"}).status, 0);
    for (const rgba_t &p : read_exr(dir / "d.exr").px)
        ASSERT_EQ(p.r + p.g + p.b, 0);
}
