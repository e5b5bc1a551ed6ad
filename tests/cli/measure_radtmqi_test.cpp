// radtmqi run as a program: the report, and the pairs it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;

namespace {

// A w x h grey PNG whose code value at (x, y) is code(x, y).
template <class Code> void write_grey_png(const std::string &path, int w, int h, Code code)
{
    fixtures::png_image img;
    img.w = w;
    img.h = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                img.rows.push_back(static_cast<unsigned char>(code(x, y)));
    ASSERT_TRUE(fixtures::write_png(path, img));
}

// A low-range scene of 200 x 176 and its linear stretch to 8 bits.
double scene(int x, int y)
{
    return 0.5 + 0.2 * std::sin(x * 0.9) * std::cos(y * 0.7) + 0.1 * std::sin(x * 0.05 + y * 0.03);
}

} // namespace

TEST(Radtmqi, ReportsTheIndexItsPartsAndTheScales)
{
    temp_dir dir;
    std::vector<rgba_t> px;
    for (int y = 0; y < 176; y++)
        for (int x = 0; x < 200; x++)
            px.push_back({scene(x, y), scene(x, y), scene(x, y), 1});
    write_exr(dir / "hdr.exr", pixels(200, 176, px));
    // A stretch of the scene: S is 1 up to the 8-bit rounding.
    write_grey_png(dir / "ldr.png", 200, 176,
                   [](int x, int y) { return std::lround(250 * scene(x, y) - 20); });
    run_result r = run("radtmqi", {dir / "hdr.exr", dir / "ldr.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, progress("radtmqi", "Reading scanline", 176, 10) + "\nradtmqi: Done.\n");
    std::string head = "radtmqi: " + (dir / "hdr.exr") + " [200x176]\nradtmqi: " +
                       (dir / "ldr.png") + " [200x176]\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    double q, s, n, sc[5];
    ASSERT_EQ(sscanf(r.out.c_str() + head.size(), "  Q %lf\n  S %lf  scales %lf %lf %lf %lf %lf\n  N %lf\n",
                     &q, &s, &sc[0], &sc[1], &sc[2], &sc[3], &sc[4], &n),
              8)
        << r.out;
    EXPECT_GT(s, 0.999);
    for (double v : sc)
        EXPECT_GT(v, 0.999);
    EXPECT_NEAR(q, 0.8012 * std::pow(s, 0.3046) + 0.1988 * std::pow(n, 0.7088), 2e-4);
}

TEST(Radtmqi, Refusals)
{
    temp_dir dir;
    write_exr(dir / "hdr.exr", uniform(200, 176, {0.5, 0.5, 0.5, 1}));
    write_grey_png(dir / "narrow.png", 199, 176, [](int, int) { return 100; });
    write_exr(dir / "small.exr", uniform(160, 400, {0.5, 0.5, 0.5, 1}));
    write_grey_png(dir / "small.png", 160, 400, [](int, int) { return 100; });
    write_grey_png(dir / "ldr.png", 200, 176, [](int, int) { return 100; });
    write_exr(dir / "inf.exr", pixels(200, 176, [] {
                  std::vector<rgba_t> px(200 * 176, {0.5, 0.5, 0.5, 1});
                  px[1000] = {INFINITY, 0, 0, 1};
                  return px;
              }()));

    const struct {
        const char *name;
        std::string hdr, ldr, out, err_tail;
    } cases[] = {
        {"different sizes", dir / "hdr.exr", dir / "narrow.png",
         "radtmqi: " + (dir / "hdr.exr") + " [200x176]\n",
         "radtmqi: Tone-mapped image (199x176) does not match input image (200x176).\n"},
        {"too small for five scales", dir / "small.exr", dir / "small.png",
         "radtmqi: " + (dir / "small.exr") + " [160x400]\nradtmqi: " + (dir / "small.png") + " [160x400]\n",
         "radtmqi: A 160x400 image is too small for the index's five scales (161 pixels each way at least).\n"},
        {"an infinite pixel", dir / "inf.exr", dir / "ldr.png",
         "radtmqi: " + (dir / "inf.exr") + " [200x176]\nradtmqi: " + (dir / "ldr.png") + " [200x176]\n",
         "\nradtmqi: " + (dir / "inf.exr") +
             " holds pixels that are not finite numbers; the index is not defined for it.\n"},
        {"not a PNG", dir / "hdr.exr", dir / "hdr.exr",
         "radtmqi: " + (dir / "hdr.exr") + " [200x176]\n",
         "radtmqi: Cannot open " + (dir / "hdr.exr") + ".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_result r = run("radtmqi", {c.hdr, c.ldr});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        ASSERT_GE(r.err.size(), c.err_tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_tail.size()), c.err_tail) << r.err;
    }
}
