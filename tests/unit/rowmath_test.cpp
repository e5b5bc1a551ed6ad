// The lanes path of every per-pixel operator against the portable path, in
// one process: rows of awkward pixels (zeros of both signs, subnormals,
// negatives, NaN, infinities, the largest half and beyond) and every half,
// through rowmath with each path the processor has. The lanes path's vector
// pow, atan2, sin and cos may differ from libm's in a double's last bit;
// what must not differ is what the writer stores: the same half, sign of
// zero included. And the wide paths must leave the upper halves of the
// vector registers clean, or every later SSE instruction (all of libm) pays
// a transition penalty on Intel processors.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "adapt.h"
#include "appear.h"
#include "cpu.h"
#include "exroutput.h"
#include "gaussian.h"
#include "hybrid.h"
#include "mask.h"
#include "pixels.h"
#include "receptor.h"
#include "rescale.h"
#include "rowmath.h"
#include "testkit.h"

using namespace testkit;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Values that take every branch of the operators, and the ones the
// libraries treat apart.
const std::vector<double> awkward = {0.0, -0.0, 5.0e-324, 1e-300, 5.960464477539063e-08,
                                     6.103515625e-05, 0.001, 0.18, 0.5, 1.0, 2.5, 100.0,
                                     65504.0, 1e6, -1e-6, -0.5, -1.0, -65504.0, std::nan(""),
                                     inf, -inf};

// Every half as a double, in order of their bits.
std::vector<double> every_half()
{
    std::vector<double> v(65536);
    for (unsigned bits = 0; bits < 65536; bits++)
        v[bits] = imath_half_to_float(uint16_t(bits));
    return v;
}

// Pixels whose R, G and B run through every combination of the awkward
// values (alpha through them too), then every half as a grey and in three
// different orders in R, G, B.
std::vector<rgba_t> inputs()
{
    std::vector<rgba_t> px;
    const size_t n = awkward.size();
    for (size_t i = 0; i < n * n * n; i++)
        px.push_back({awkward[i % n], awkward[i / n % n], awkward[i / n / n], awkward[i * 7 % n]});
    const std::vector<double> halves = every_half();
    for (unsigned i = 0; i < 65536; i++) {
        px.push_back({halves[i], halves[i], halves[i], 1.0});
        px.push_back({halves[i], halves[(i * 40503u + 17u) & 0xffff],
                      halves[(i * 12345u + 777u) & 0xffff], halves[65535u - i]});
    }
    return px;
}

// The companions: the same pixels in another order, so that each pixel
// meets many blurred values.
std::vector<rgba_t> companions(const std::vector<rgba_t> &px)
{
    std::vector<rgba_t> other(px.size());
    for (size_t i = 0; i < px.size(); i++)
        other[i] = px[(i * 7919) % px.size()];
    return other;
}

// What the writer stores for v: its half's bits (see exroutput_write_scanline).
uint16_t stored(double v)
{
    float f = float(v);
    if (!(f >= 0))
        f = 0;
    else if (f > 65504.0f)
        f = 65504.0f;
    return imath_float_to_half(f);
}

// The processor paths to hold against the portable one.
std::vector<rowmath_kind> lanes_paths()
{
    std::vector<rowmath_kind> kinds;
    rowmath_select(ROWMATH_FASTEST);
    if (rowmath_lanes() == 8)
        kinds.push_back(ROWMATH_FASTEST);
    rowmath_select(ROWMATH_AVX2);
    if (rowmath_lanes() == 4)
        kinds.push_back(ROWMATH_AVX2);
    rowmath_select(ROWMATH_FASTEST);
    return kinds;
}

// Maps px (and other, when op takes two pixels) with the given path, in
// rows of `width` pixels, the last one shorter.
template <class Op>
std::vector<rgba_t> map_rows(rowmath_kind kind, const std::vector<rgba_t> &px,
                             const std::vector<rgba_t> &other, size_t width, Op op)
{
    rowmath_select(kind);
    std::vector<rgba_t> out(px.size());
    for (size_t x = 0; x < px.size(); x += width) {
        int w = int(std::min(width, px.size() - x));
        if constexpr (std::is_invocable_v<Op &, const rgba_t &, const rgba_t &>)
            rowmath_map2(&out[x], &px[x], &other[x], w, op);
        else
            rowmath_map(&out[x], &px[x], w, op);
    }
    rowmath_select(ROWMATH_FASTEST);
    return out;
}

// Expects every half the writer stores of got to be the one it stores of
// want (the portable path's), and reports the first few that are not.
void expect_same_stored(const char *name, rowmath_kind kind, const std::vector<rgba_t> &want,
                        const std::vector<rgba_t> &got, const std::vector<rgba_t> &px,
                        const std::vector<rgba_t> &other)
{
    int wrong = 0;
    for (size_t i = 0; i < px.size() && wrong < 5; i++)
        for (int c = 0; c < 4; c++) {
            double a = (&want[i].r)[c], b = (&got[i].r)[c];
            if (stored(a) == stored(b))
                continue;
            const rgba_t &p = px[i], &q = other[i];
            ADD_FAILURE() << name << ", " << (kind == ROWMATH_FASTEST ? 8 : 4) << " lanes, channel "
                          << c << " of (" << p.r << ", " << p.g << ", " << p.b << ", " << p.a
                          << ") with (" << q.r << ", " << q.g << ", " << q.b << ", " << q.a
                          << "): " << b << ", not " << a;
            wrong++;
        }
}

const std::vector<rgba_t> &test_pixels()
{
    static const std::vector<rgba_t> px = inputs();
    return px;
}

const std::vector<rgba_t> &test_companions()
{
    static const std::vector<rgba_t> other = companions(test_pixels());
    return other;
}

// Expects every stored half of the lanes paths' results to be the
// portable path's.
template <class Op>
void expect_same_halves(const char *name, Op op, size_t width = 4099)
{
    const std::vector<rgba_t> &px = test_pixels(), &other = test_companions();
    const std::vector<rgba_t> want = map_rows(ROWMATH_PORTABLE, px, other, width, op);
    for (rowmath_kind kind : lanes_paths())
        expect_same_stored(name, kind, want, map_rows(kind, px, other, width, op), px, other);
}

// The tests that hold a lanes path against the portable one: skipped where
// there is none.
class Lanes : public testing::Test {
protected:
    void SetUp() override
    {
        if (lanes_paths().empty())
            GTEST_SKIP() << "no lanes path on this processor (or from this compiler)";
    }
};

} // namespace

// Each pixel lands where it came from, whatever the row's width: blocks of
// lanes, the pixels after the last block, rows narrower than one block, and
// the map in place.
TEST(Rowmath, EveryPixelInItsPlaceAtAnyWidth)
{
    std::vector<rgba_t> px;
    for (int i = 0; i < 40; i++)
        px.push_back({double(i), 100.0 + i, 200.0 + i, 300.0 + i});
    std::vector<rowmath_kind> kinds = lanes_paths();
    kinds.push_back(ROWMATH_PORTABLE);
    for (rowmath_kind kind : kinds) {
        rowmath_select(kind);
        for (int w = 0; w <= 40; w++) {
            std::vector<rgba_t> out(41, rgba_t{-1, -1, -1, -1});
            rowmath_map2(out.data(), px.data(), px.data(), w, [](auto p, auto q) {
                return decltype(p){p.b, p.g + q.r, p.r, p.a};
            });
            for (int x = 0; x < w; x++)
                EXPECT_TRUE(out[x].r == 200.0 + x && out[x].g == 100.0 + 2 * x &&
                            out[x].b == x && out[x].a == 300.0 + x)
                    << "width " << w << ", pixel " << x;
            EXPECT_EQ(out[w].r, -1) << "width " << w << ": written past the row";
            std::vector<rgba_t> same = px;
            rowmath_map(same.data(), same.data(), w, [](auto p) { return decltype(p){p.g, p.r, p.b, p.a}; });
            for (int x = 0; x < w; x++)
                EXPECT_EQ(same[x].r, 100.0 + x) << "in place, width " << w << ", pixel " << x;
        }
    }
    rowmath_select(ROWMATH_FASTEST);
}

TEST_F(Lanes, OneChannelCurvesStoreTheSameHalves)
{
    expect_same_halves("srgb_to_linear", [](auto p) {
        return decltype(p){srgb_to_linear(p.r), srgb_to_linear(p.g), srgb_to_linear(p.b), p.a};
    });
    expect_same_halves("srgb_from_linear", [](auto p) {
        return decltype(p){srgb_from_linear(p.r), srgb_from_linear(p.g), srgb_from_linear(p.b),
                           p.a};
    });
    expect_same_halves("rec709_to_linear", [](auto p) {
        return decltype(p){rec709_to_linear(p.r), rec709_to_linear(p.g), rec709_to_linear(p.b),
                           p.a};
    });
    expect_same_halves("signed_pow", [](auto p) {
        return decltype(p){signed_pow(p.r, 0.43), signed_pow(p.g, 1.0 / 0.43),
                           signed_pow(p.b, 3.0), p.a};
    });
}

TEST_F(Lanes, PhotoreceptorOperatorsStoreTheSameHalves)
{
    receptor_params p;
    p.f_prime = std::exp(-0.7), p.m = 0.6, p.c = 0.3, p.a = 0.4;
    const double global[3] = {0.2, 0.3, 0.4};
    expect_same_halves("radreceptor", [&](auto px) { return receptor_pixel(px, p, 0.3); });
    expect_same_halves("radreceptor-rgb", [&](auto px) { return receptor_rgb_pixel(px, p, global); });
    expect_same_halves("radreceptor-cone", [&](auto px) { return receptor_cone_pixel(px, p, 0.3); });
    expect_same_halves("radconereceptor", [&](auto px) { return conereceptor_pixel(px, p); });
    expect_same_halves("radhybrid", [&](auto px, auto px2) { return hybrid::pixel(px, px2, p); });
    expect_same_halves("radhybrid-inverse",
                       [&](auto px, auto px2) { return hybrid::inverse_pixel(px, px2, p); });
}

TEST_F(Lanes, LocalOperatorsStoreTheSameHalves)
{
    expect_same_halves("radmask", [](auto px, auto blur) { return mask_pixel(px, blur); });
    expect_same_halves("radmask-cone", [](auto px, auto blur) { return mask_cone_pixel(px, blur); });
    for (int test = 0; test < 3; test++)
        for (int test2 = 0; test2 < 3; test2++)
            expect_same_halves(("radmask-modes " + std::to_string(test) + " " + std::to_string(test2)).c_str(),
                               [&](auto px, auto blur) { return mask_modes_pixel(px, blur, test, test2); });
    appear_params p, cone;
    cone.m = 100.0, cone.l = 0.0001;
    expect_same_halves("radappear", [&](auto px, auto blur) { return appear_pixel(px, blur, p); });
    expect_same_halves("radappear-cone",
                       [&](auto px, auto blur) { return appear_cone_pixel(px, blur, cone); });
    expect_same_halves("radappear-sigmoid", [](auto px) { return appear_sigmoid_pixel(px); });
    const ciecam02_conditions &standard = ciecam02_fixed();
    expect_same_halves("radadapt",
                       [&](auto px, auto blur) { return adapt_pixel(px, blur, standard); });
    const adapt_degree_terms t = adapt_degree_terms_of(0.5);
    expect_same_halves("radadapt-degree",
                       [&](auto px, auto blur) { return adapt_degree_pixel(px, blur, t); });
}

TEST_F(Lanes, FiltersStoreTheSameHalvesAndCountTheSame)
{
    expect_same_halves("radbright", [](auto px) { return bright_pixel(px); });
    expect_same_halves("radclamp", [](auto px) { return clamp_pixel(px, 0.01, 2.5); });
    expect_same_halves("radconegamma", [](auto px) { return conegamma_pixel(px, 0.73); });
    expect_same_halves("radrescale", [](auto px) { return rescale_stretch_pixel(px, 0.01, 3.0); });
    expect_same_halves("radrescale offset", [](auto px) { return rescale_offset_pixel(px, 0.01); });
    expect_same_halves("radrescale-max", [](auto px) { return rescale_divide_pixel(px, 2.5); });

    // radtristim's pixels, and its counts of limited components.
    const std::vector<rgba_t> &px = test_pixels();
    long long want_low = 0, want_high = 0;
    const std::vector<rgba_t> want = map_rows(ROWMATH_PORTABLE, px, px, 4099, [&](auto p) {
        return tristim_pixel(p, &want_low, &want_high);
    });
    EXPECT_GT(want_low, 0);
    EXPECT_GT(want_high, 0);
    for (rowmath_kind kind : lanes_paths()) {
        long long low = 0, high = 0;
        expect_same_stored("radtristim", kind, want, map_rows(kind, px, px, 4099, [&](auto p) {
                               return tristim_pixel(p, &low, &high);
                           }), px, px);
        EXPECT_EQ(low, want_low);
        EXPECT_EQ(high, want_high);
    }
}

#if defined(__x86_64__)

// Every path compiled for AVX, AVX2 or AVX-512 returns with the upper
// halves clean: the writer's conversion to halves, each of the blur's
// kernels, and rowmath's lanes with the library's vector functions.
TEST(Rowmath, WidePathsLeaveTheUpperHalvesClean)
{
    if (!cpu_reports_upper_halves())
        GTEST_SKIP() << "this processor does not report the registers' state";
    std::vector<rgba_t> px = inputs();
    px.resize(256 * 64);
    unsigned before = cpu_upper_halves_in_use();
    ASSERT_EQ(before, 0u) << "dirty before any wide path ran";

    temp_dir dir;
    exroutput_t *out = exroutput_new((dir / "a.exr").c_str(), 256, 64);
    ASSERT_NE(out, nullptr);
    exroutput_write_scanline(out, px.data());
    EXPECT_EQ(cpu_upper_halves_in_use(), 0u) << "after the writer's conversion to halves";
    exroutput_delete(out);

    const rgba_t mean = {0.5, 0.5, 0.5, 1};
    std::vector<rgba_t> blurred(px.size());
    for (int lanes : {4, 8}) {
        if (lanes > gaussian_lanes())
            continue;
        ASSERT_EQ(gaussian_blur(blurred.data(), px.data(), 256, 64, 3.0, mean, nullptr, nullptr,
                                lanes),
                  0);
        EXPECT_EQ(cpu_upper_halves_in_use(), 0u) << "after the blur's " << lanes << "-lane kernel";
    }

    const ciecam02_conditions &standard = ciecam02_fixed();
    for (rowmath_kind kind : lanes_paths()) {
        rowmath_select(kind);
        rowmath_map2(blurred.data(), px.data(), px.data(), 256,
                     [&](auto p, auto q) { return adapt_pixel(p, q, standard); });
        unsigned after = cpu_upper_halves_in_use();
        rowmath_select(ROWMATH_FASTEST);
        EXPECT_EQ(after, 0u) << "after rowmath's " << (kind == ROWMATH_FASTEST ? 8 : 4) << " lanes";
    }
}

#endif
