// The transfer functions, primaries and tables of encode.h.
#include "encode.h"

#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "colour.h"

namespace {

// SMPTE ST 2084's constants, as the standard gives them (exact binary
// fractions).
const double pq_m1 = 2610.0 / 16384;
const double pq_m2 = 2523.0 / 4096 * 128;
const double pq_c1 = 3424.0 / 4096;
const double pq_c2 = 2413.0 / 4096 * 32;
const double pq_c3 = 2392.0 / 4096 * 32;

// ITU-R BT.2100's HLG constants: a, b = 1 - 4a, c = 0.5 - a ln(4a).
const double hlg_a = 0.17883277;
const double hlg_b = 1 - 4 * hlg_a;
const double hlg_c = 0.5 - hlg_a * std::log(4 * hlg_a);

double clip01(double v)
{
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

} // namespace

double encode_pq(double nits)
{
    double y = std::pow(clip01(nits / 10000), pq_m1);
    return std::pow((pq_c1 + pq_c2 * y) / (1 + pq_c3 * y), pq_m2);
}

double decode_pq(double e)
{
    double p = std::pow(clip01(e), 1 / pq_m2);
    double num = p - pq_c1;
    if (num < 0)
        num = 0;
    return 10000 * std::pow(num / (pq_c2 - pq_c3 * p), 1 / pq_m1);
}

double encode_rolloff(double nits, double source_peak, double target_peak)
{
    if (!(nits > 0))
        return 0;
    if (source_peak <= target_peak)
        return nits;
    if (nits >= source_peak)
        return target_peak;
    double source = encode_pq(source_peak);
    double e = encode_pq(nits) / source, top = encode_pq(target_peak) / source;
    double knee = 1.5 * top - 0.5;
    if (e <= knee)
        return nits;
    double t = (e - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
    double p = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * top;
    return decode_pq(p * source);
}

double encode_hlg(double e)
{
    e = clip01(e);
    if (e <= 1.0 / 12)
        return std::sqrt(3 * e);
    return hlg_a * std::log(12 * e - hlg_b) + hlg_c;
}

double decode_hlg(double signal)
{
    signal = clip01(signal);
    if (signal <= 0.5)
        return signal * signal / 3;
    return (std::exp((signal - hlg_c) / hlg_a) + hlg_b) / 12;
}

// ITU-R BT.2087, Table 2 (BT.709 to BT.2020, linear light), and its inverse
// as BT.2087 derives it (the same digits as ITU-R BT.2407's).
void encode_bt2020_from_rec709(const double in[3], double out[3])
{
    static const double m[3][3] = {{0.6274, 0.3293, 0.0433},
                                   {0.0691, 0.9195, 0.0114},
                                   {0.0164, 0.0880, 0.8956}};
    for (int i = 0; i < 3; i++)
        out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

void encode_rec709_from_bt2020(const double in[3], double out[3])
{
    static const double m[3][3] = {{1.6605, -0.5876, -0.0728},
                                   {-0.1246, 1.1329, -0.0083},
                                   {-0.0182, -0.1006, 1.1187}};
    for (int i = 0; i < 3; i++)
        out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

void encode_hlg_from_display(const double display[3], double signal[3])
{
    double y = 0;
    for (int c = 0; c < 3; c++)
        y += encode_bt2020_luma[c] * (display[c] > 0 ? display[c] : 0);
    double gain = y > 0 ? std::pow(y, (1 - encode_hlg_gamma) / encode_hlg_gamma) : 0;
    for (int c = 0; c < 3; c++)
        signal[c] = encode_hlg(display[c] * gain);
}

void decode_hlg_to_display(const double signal[3], double display[3])
{
    double scene[3], y = 0;
    for (int c = 0; c < 3; c++) {
        scene[c] = decode_hlg(signal[c]);
        y += encode_bt2020_luma[c] * scene[c];
    }
    double gain = y > 0 ? std::pow(y, encode_hlg_gamma - 1) : 0;
    for (int c = 0; c < 3; c++)
        display[c] = scene[c] * gain;
}

double encode_peak_nits(encode_transfer t)
{
    return t == ENCODE_PQ ? 10000 : t == ENCODE_HLG ? encode_hlg_peak : 0;
}

float encode_curve::as_float(uint32_t bits)
{
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t encode_curve::as_bits(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

encode_srgb_halves::encode_srgb_halves()
{
    for (unsigned bits = 0; bits < 65536; bits++) {
        Imath::half h;
        h.setBits(uint16_t(bits));
        double e = srgb_from_linear(double(float(h)));
        byte_[bits] = uint8_t(e * 255 + 0.5);
        word_[bits] = uint16_t(e * 65535 + 0.5);
        scaled_[bits] = float(e * 255);
    }
}

namespace {

// The half a double holds, when it holds one exactly.
bool half_bits(double c, uint16_t *bits)
{
    Imath::half h(static_cast<float>(c));
    *bits = h.bits();
    return double(float(h)) == c;
}

} // namespace

uint8_t encode_srgb_halves::byte(double c) const
{
    uint16_t bits;
    return half_bits(c, &bits) ? byte_[bits] : uint8_t(srgb_from_linear(c) * 255 + 0.5);
}

uint16_t encode_srgb_halves::word(double c) const
{
    uint16_t bits;
    return half_bits(c, &bits) ? word_[bits] : uint16_t(srgb_from_linear(c) * 65535 + 0.5);
}

float encode_srgb_halves::scaled(double c) const
{
    uint16_t bits;
    return half_bits(c, &bits) ? scaled_[bits] : float(srgb_from_linear(c) * 255);
}

namespace {

const int tile = 64;
const int tile_area = tile * tile;

// The ranks 0 ... 63 of the 8 x 8 Bayer matrix, built by doubling:
// M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1], so that bit b of x and y gives the
// quadrant's offset (0, 2, 3, 1) weighted by 4^(2 - b).
int bayer_rank(int x, int y)
{
    int rank = 0;
    for (int bit = 0; bit < 3; bit++) {
        int xb = x >> bit & 1, yb = y >> bit & 1;
        rank |= ((xb ^ yb) << 1 | yb) << (2 * (2 - bit));
    }
    return rank;
}

// Ulichney's void-and-cluster method on a torus of 64 x 64 with a Gaussian
// filter of sigma 1.5: the ranks of a blue-noise dither array. Energy is
// the filtered sum of the set points; the tightest cluster is the set point
// of most energy, the largest void the empty point of least.
class void_and_cluster {
public:
    void_and_cluster() : kernel_(tile_area), energy_(tile_area, 0.0), set_(tile_area, 0)
    {
        for (int dy = 0; dy < tile; dy++)
            for (int dx = 0; dx < tile; dx++) {
                int wx = dx < tile / 2 ? dx : tile - dx, wy = dy < tile / 2 ? dy : tile - dy;
                kernel_[size_t(dy * tile + dx)] = std::exp(-(wx * wx + wy * wy) / (2 * 1.5 * 1.5));
            }
    }

    // rank[i] for every point, 0 ... 4095
    std::vector<int> ranks()
    {
        std::vector<int> rank(tile_area, 0);
        // An initial pattern of a tenth of the points from a fixed sequence,
        // then spread: the tightest cluster moves to the largest void until
        // it would move back.
        unsigned seed = 1;
        int ones = 0;
        while (ones < tile_area / 10) {
            seed = seed * 1103515245u + 12345u;
            int i = int(seed >> 8) % tile_area;
            if (!set_[size_t(i)]) {
                toggle(i);
                ones++;
            }
        }
        for (int moves = 0; moves < tile_area; moves++) {
            int cluster = extreme(1, true);
            toggle(cluster);
            int hole = extreme(0, false);
            if (hole == cluster) {
                toggle(cluster);
                break;
            }
            toggle(hole);
        }
        std::vector<char> initial = set_;
        std::vector<double> initial_energy = energy_;
        // Phase 1: the initial points ranked by removing tightest clusters.
        for (int r = ones - 1; r >= 0; r--) {
            int cluster = extreme(1, true);
            toggle(cluster);
            rank[size_t(cluster)] = r;
        }
        set_ = initial;
        energy_ = initial_energy;
        // Phase 2 and 3: the rest ranked by filling the largest voids, then
        // (past half) the tightest clusters of empty points; both are the
        // empty point of least energy of the set points.
        for (int r = ones; r < tile_area; r++) {
            int hole = extreme(0, false);
            toggle(hole);
            rank[size_t(hole)] = r;
        }
        return rank;
    }

private:
    void toggle(int i)
    {
        double sign = set_[size_t(i)] ? -1 : 1;
        set_[size_t(i)] = !set_[size_t(i)];
        int ix = i % tile, iy = i / tile;
        for (int y = 0; y < tile; y++) {
            const double *k = &kernel_[size_t(((y - iy + tile) % tile) * tile)];
            double *e = &energy_[size_t(y * tile)];
            for (int x = 0; x < tile; x++)
                e[x] += sign * k[(x - ix + tile) % tile];
        }
    }

    // The point whose set flag is `which` with the most (or least) energy;
    // the first such in row order.
    int extreme(char which, bool most)
    {
        int best = -1;
        for (int i = 0; i < tile_area; i++) {
            if (set_[size_t(i)] != which)
                continue;
            if (best < 0 || (most ? energy_[size_t(i)] > energy_[size_t(best)]
                                  : energy_[size_t(i)] < energy_[size_t(best)]))
                best = i;
        }
        return best;
    }

    std::vector<double> kernel_, energy_;
    std::vector<char> set_;
};

} // namespace

const float *encode_dither_tile(encode_dither kind)
{
    static float ordered[tile_area], blue[tile_area];
    static bool ordered_made = false, blue_made = false;
    auto threshold = [](int rank, int count) { return (float(rank) + 0.5f) / float(count) - 0.5f; };
    switch (kind) {
    case ENCODE_DITHER_ORDERED:
        if (!ordered_made)
            for (int i = 0; i < tile_area; i++)
                ordered[i] = threshold(bayer_rank(i % tile % 8, i / tile % 8), 64);
        ordered_made = true;
        return ordered;
    case ENCODE_DITHER_BLUE:
        if (!blue_made) {
            try {
                std::vector<int> rank = void_and_cluster().ranks();
                for (int i = 0; i < tile_area; i++)
                    blue[i] = threshold(rank[size_t(i)], tile_area);
            } catch (const std::bad_alloc &) {
                return nullptr;
            }
        }
        blue_made = true;
        return blue;
    default:
        return nullptr;
    }
}
