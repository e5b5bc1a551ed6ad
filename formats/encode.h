// encode: linear light into the code values of the formats people view: the
// sRGB curve for SDR, SMPTE ST 2084 (PQ) and ITU-R BT.2100 HLG for HDR, the
// BT.709 to BT.2020 primaries, and quantising with optional dithering.
// Pure functions and tables; no library beyond the C++ one.
#ifndef ENCODE_H
#define ENCODE_H

#include <cstdint>
#include <memory>

// The sRGB curve is colour.h's (srgb_from_linear, srgb_to_linear).

// SMPTE ST 2084 (PQ): an absolute luminance in cd/m2, clipped to
// 0 ... 10000, to the signal in 0 ... 1, and back.
double encode_pq(double nits);
double decode_pq(double e);

// ITU-R BT.2100 HLG: the OETF from scene light E in 0 ... 1 (clipped) to
// the signal E', and its inverse.
double encode_hlg(double e);
double decode_hlg(double signal);

// A soft roll-off of highlights onto a display's peak, the EETF of ITU-R
// BT.2390 (section 5.4) with black at 0: light of content that reaches
// source_peak cd/m2 is mapped for a display of target_peak cd/m2. In the
// PQ signal normalised to the source's peak (E = PQ(nits) / PQ(source)),
// values below the knee KS = 1.5 PQ(target) / PQ(source) - 0.5 are kept,
// and those above follow the Hermite spline that leaves the knee with slope
// 1 and reaches PQ(target) / PQ(source) with slope 0 at E = 1. Light beyond
// source_peak gives target_peak; with source_peak <= target_peak nothing
// changes. Both peaks at most 10000 (PQ's range), target_peak at least 100.
double encode_rolloff(double nits, double source_peak, double target_peak);

// The HLG reference display of BT.2100 and BT.2408 that display light is
// referred to: nominal peak 1000 cd/m2, system gamma 1.2, black at 0.
constexpr double encode_hlg_peak = 1000;
constexpr double encode_hlg_gamma = 1.2;

// Luminance weights of the BT.2020 primaries.
constexpr double encode_bt2020_luma[3] = {0.2627, 0.6780, 0.0593};

// Linear BT.709 (sRGB) RGB to linear BT.2020 RGB, the matrix of ITU-R
// BT.2087 (both with the D65 white). Non-negative values stay non-negative.
void encode_bt2020_from_rec709(const double in[3], double out[3]);
void encode_rec709_from_bt2020(const double in[3], double out[3]);

// The HLG signal of display light in BT.2020 primaries, given as fractions
// of the reference display's peak (1.0 = 1000 cd/m2): BT.2100's inverse
// OOTF (E = F / Y^((gamma - 1) / gamma), Y the light's luminance), each E
// clipped to 0 ... 1, then the OETF. Exact; the writers use encode_curve.
void encode_hlg_from_display(const double display[3], double signal[3]);
// And back: signal to display light as fractions of the peak (OETF
// inverse, then the OOTF F = Y_S^(gamma - 1) E).
void decode_hlg_to_display(const double signal[3], double display[3]);

// A function of x >= 0 tabulated once for speed, exact enough for 16-bit
// codes: knots at every float whose 16 low bits are zero (128 a binade,
// from 0 up to the largest float), linear in between. Within a binade the
// bit pattern of a float is linear in its value, so the low bits give the
// interpolation weight directly. A negative or not-a-number x reads as 0,
// infinity as the largest float. Allocate with new (std::nothrow); the
// table holds 32641 floats.
class encode_curve {
public:
    template <class F> explicit encode_curve(F f)
    {
        for (uint32_t i = 0; i < knots; i++)
            table_[i] = float(f(double(as_float(i << 16))));
    }
    float operator()(float x) const
    {
        if (!(x > 0))
            return table_[0];
        uint32_t bits = as_bits(x);
        if (bits >= (knots - 1) << 16)
            return table_[knots - 1];
        uint32_t i = bits >> 16;
        float t = float(bits & 0xffff) * (1.0f / 65536);
        return table_[i] + (table_[i + 1] - table_[i]) * t;
    }

private:
    static constexpr uint32_t knots = (0x7f7fffffu >> 16) + 1;
    static float as_float(uint32_t bits);
    static uint32_t as_bits(float x);
    float table_[knots];
};

// The sRGB signal of every half float, computed once: the reader hands out
// values that were halves, so a lookup replaces the curve. A value that is
// not a half takes the formula.
class encode_srgb_halves {
public:
    encode_srgb_halves();
    // the 8-bit code, e x 255 rounded (halves up)
    uint8_t byte(double c) const;
    // the 16-bit code, e x 65535 rounded
    uint16_t word(double c) const;
    // e x 255, for a dithered 8-bit code
    float scaled(double c) const;

private:
    uint8_t byte_[65536];
    uint16_t word_[65536];
    float scaled_[65536];
};

// Dithering of 8-bit codes: none, an 8 x 8 Bayer matrix, or 64 x 64 blue
// noise made by Ulichney's void-and-cluster method (1993).
enum encode_dither { ENCODE_DITHER_NONE, ENCODE_DITHER_ORDERED, ENCODE_DITHER_BLUE };

// The thresholds of a dither as a 64 x 64 tile, row-major: the ranks of the
// matrix mapped onto (-0.5, 0.5), each rank once (the Bayer matrix tiled
// 8 x 8). Null for ENCODE_DITHER_NONE or when memory runs out. The blue
// noise is computed on the first call (about 0.1 s) and kept.
const float *encode_dither_tile(encode_dither kind);

// The code of v (a value scaled to 0 ... top) plus the threshold t,
// rounded and clipped to 0 ... top.
inline int encode_quantise(float v, float t, int top)
{
    float q = v + t + 0.5f;
    if (!(q >= 1))
        return 0;
    return q >= float(top) ? top : int(q);
}

// The transfer functions a writer encodes with.
enum encode_transfer { ENCODE_SRGB, ENCODE_PQ, ENCODE_HLG };

// The brightest light an HDR transfer holds, in cd/m2: 10000 for PQ, the
// reference display's 1000 for HLG (0 for sRGB, which is relative).
double encode_peak_nits(encode_transfer t);

#endif
