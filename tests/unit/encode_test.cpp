// The display encodings against published values: SMPTE ST 2084 (PQ) and
// ITU-R BT.2100 HLG at the levels ITU-R BT.2408 tabulates, the BT.709 to
// BT.2020 matrix of ITU-R BT.2087; the tables against the exact functions;
// the dithers by what a dither must do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "encode.h"

TEST(Encode, PqAndHlgAtThePublishedLevels)
{
    // ST 2084 signal levels to four decimals; BT.2408 puts HDR reference
    // white (203 cd/m2) at 58 % PQ and, on the 1000 cd/m2 reference display,
    // at 75 % HLG.
    const struct {
        double nits, pq;
    } pq[] = {{0, 0}, {100, 0.5081}, {203, 0.5807}, {1000, 0.7518}, {10000, 1}, {20000, 1}};
    for (const auto &c : pq) {
        EXPECT_NEAR(encode_pq(c.nits), c.pq, 5e-5) << c.nits;
        if (c.nits > 0 && c.nits <= 10000) {
            EXPECT_NEAR(decode_pq(encode_pq(c.nits)) / c.nits, 1, 1e-9) << c.nits;
        }
    }
    double white[3] = {0.203, 0.203, 0.203}, signal[3];
    encode_hlg_from_display(white, signal);
    for (double s : signal)
        EXPECT_NEAR(s, 0.75, 0.0005);
    // the OETF's joint (E = 1/12 is signal 0.5) and its ends
    EXPECT_DOUBLE_EQ(encode_hlg(1.0 / 12), 0.5);
    EXPECT_NEAR(encode_hlg(1), 1, 1e-6);
    EXPECT_EQ(encode_hlg(-1), 0);
    for (double e : {1e-6, 0.01, 1.0 / 12, 0.3, 0.9})
        EXPECT_NEAR(decode_hlg(encode_hlg(e)), e, 1e-12 + 1e-12 * e) << e;
    // display light through the inverse OOTF and back, in gamut
    for (const auto &d : std::vector<std::vector<double>>{{0.5, 0.2, 0.05}, {0.01, 0.02, 0.03}}) {
        double s[3], back[3];
        encode_hlg_from_display(d.data(), s);
        decode_hlg_to_display(s, back);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(back[c], d[size_t(c)], 1e-9);
    }
}

TEST(Encode, Bt2020MatrixIsBt2087s)
{
    const double m[3][3] = {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    for (int k = 0; k < 3; k++) {
        double unit[3] = {double(k == 0), double(k == 1), double(k == 2)}, out[3], back[3];
        encode_bt2020_from_rec709(unit, out);
        for (int row = 0; row < 3; row++)
            EXPECT_EQ(out[row], m[row][k]) << row << " " << k;
        encode_rec709_from_bt2020(out, back);
        for (int row = 0; row < 3; row++)
            EXPECT_NEAR(back[row], unit[row], 2e-4) << row << " " << k;
    }
}

// The tables follow their functions closely enough for 16-bit codes
// everywhere, and read negatives, not-a-number and infinity as documented.
TEST(Encode, CurvesFollowTheirFunctions)
{
    auto pq = [](double x) { return encode_pq(x * 10000); };
    auto gain = [](double y) { return y > 0 ? std::pow(y, -1.0 / 6) : 0.0; };
    std::unique_ptr<encode_curve> pq_table(new encode_curve(pq)), hlg_table(new encode_curve(encode_hlg)),
        gain_table(new encode_curve(gain));
    double worst_pq = 0, worst_hlg = 0, worst_gain = 0;
    for (double x = 1e-9; x < 2; x *= 1.000731) {
        worst_pq = std::max(worst_pq, std::fabs((*pq_table)(float(x)) - pq(double(float(x)))));
        worst_hlg = std::max(worst_hlg, std::fabs((*hlg_table)(float(x)) - encode_hlg(double(float(x)))));
        double g = gain(double(float(x)));
        worst_gain = std::max(worst_gain, std::fabs((*gain_table)(float(x)) - g) / g);
    }
    // a quarter of a 16-bit code
    EXPECT_LT(worst_pq, 4e-6);
    EXPECT_LT(worst_hlg, 4e-6);
    EXPECT_LT(worst_gain, 4e-6);
    EXPECT_EQ((*pq_table)(-1.0f), (*pq_table)(0.0f));
    EXPECT_EQ((*pq_table)(std::nanf("")), (*pq_table)(0.0f));
    EXPECT_EQ((*pq_table)(INFINITY), 1.0f);
}

TEST(Encode, SrgbCodesOfHalvesAndOthers)
{
    std::unique_ptr<encode_srgb_halves> t(new encode_srgb_halves);
    // the codes of IEC 61966-2-1's curve, halves up (radexport's bytes),
    // for halves and for values that are not
    const struct {
        double c;
        int byte, word;
    } cases[] = {{0, 0, 0},       {0.0031308, 10, 2651}, {0.18, 118, 30235}, {0.5, 188, 48192},
                 {1, 255, 65535}, {2, 255, 65535},       {-1, 0, 0},         {NAN, 0, 0},
                 {0.18000001, 118, 30235}, {0.99999, 255, 65535}};
    for (const auto &c : cases) {
        EXPECT_EQ(t->byte(c.c), c.byte) << c.c;
        EXPECT_EQ(t->word(c.c), c.word) << c.c;
        EXPECT_NEAR(t->scaled(c.c), c.word / 65535.0 * 255, 0.01) << c.c;
    }
}

namespace {

// The mean power of a 64 x 64 tile's spectrum at the frequencies 1 to 6
// cycles a tile (radially), in units where white noise of the same
// thresholds has 1/12: a dither without low frequencies keeps its error
// out of what the eye sees.
double low_frequency_power(const std::vector<float> &tile)
{
    const double pi = std::acos(-1.0);
    double sum = 0;
    int count = 0;
    for (int v = -6; v <= 6; v++)
        for (int u = -6; u <= 6; u++) {
            double r = std::sqrt(double(u * u + v * v));
            if (r < 1 || r > 6)
                continue;
            double re = 0, im = 0;
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    double phase = -2 * pi * (u * x + v * y) / 64;
                    re += tile[size_t(y * 64 + x)] * std::cos(phase);
                    im += tile[size_t(y * 64 + x)] * std::sin(phase);
                }
            sum += (re * re + im * im) / 4096;
            count++;
        }
    return sum / count;
}

} // namespace

TEST(Encode, DithersAreEvenAndKeepTheMean)
{
    for (encode_dither kind : {ENCODE_DITHER_ORDERED, ENCODE_DITHER_BLUE}) {
        const float *t = encode_dither_tile(kind);
        ASSERT_NE(t, nullptr);
        std::vector<float> tile(t, t + 4096), sorted = tile;
        std::sort(sorted.begin(), sorted.end());
        // every rank once: 64 thresholds 64 times for Bayer, 4096 for blue noise
        int ranks = kind == ENCODE_DITHER_ORDERED ? 64 : 4096;
        for (int i = 0; i < 4096; i++)
            EXPECT_FLOAT_EQ(sorted[size_t(i)], (float(i * ranks / 4096) + 0.5f) / float(ranks) - 0.5f);
        // a flat 100.3 comes out as 100 and 101 with the mean kept
        double sum = 0;
        for (float th : tile) {
            int q = encode_quantise(100.3f, th, 255);
            EXPECT_TRUE(q == 100 || q == 101);
            sum += q;
        }
        EXPECT_NEAR(sum / 4096, 100.3, 0.01);
        // no low frequencies, unlike the same thresholds in random places
        std::vector<float> shuffled = tile;
        unsigned seed = 7;
        for (size_t i = shuffled.size() - 1; i > 0; i--) {
            seed = seed * 1103515245u + 12345u;
            std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
        }
        EXPECT_LT(low_frequency_power(tile), 1.0 / 12 / 100);
        EXPECT_GT(low_frequency_power(shuffled), 1.0 / 12 / 2);
    }
    EXPECT_EQ(encode_dither_tile(ENCODE_DITHER_NONE), nullptr);
    EXPECT_EQ(encode_quantise(-3, 0.4f, 255), 0);
    EXPECT_EQ(encode_quantise(300, 0, 255), 255);
    EXPECT_EQ(encode_quantise(NAN, 0, 255), 0);
}
