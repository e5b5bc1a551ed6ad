// The gain map: boosts in stops, stored as 16-bit codes over the range they
// can take (from the boost of black HDR over white SDR up to the largest
// allowed), then requantised to 8 bits over the range the image uses.
#include "gainmap.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "colour.h"
#include "jpegassemble.h"

double gainmap_boost(double hdr_y, double sdr_y)
{
    if (!(hdr_y > 0))
        hdr_y = 0;
    if (!(sdr_y > 0))
        sdr_y = 0;
    return std::log2((hdr_y + gainmap_offset) / (sdr_y + gainmap_offset));
}

unsigned char gainmap_encode(double boost, double least, double largest, double gamma)
{
    double t = largest > least ? (boost - least) / (largest - least) : 0;
    if (!(t > 0))
        t = 0;
    if (t > 1)
        t = 1;
    return static_cast<unsigned char>(std::pow(t, gamma) * 255 + 0.5);
}

struct gainmap {
    std::string path;
    gainmap_options o;
    int w = 0, h = 0, line = 0;
    int map_w = 0, map_h = 0;
    jpegoutput *base = nullptr;
    uint16_t *codes = nullptr;  // the map's boosts, map_w x map_h
    std::vector<double> sums;   // half resolution: the boosts of the row pair so far
    std::vector<int> counts;
    double linear[256];         // the light of each sRGB byte
    double lowest = 0, highest = 0; // the boosts codes 0 and 65535 stand for
    double least = 0, largest = 0;  // the map's range, once finished
};

namespace {

uint16_t code_of(const gainmap *g, double boost)
{
    double t = (boost - g->lowest) / (g->highest - g->lowest);
    if (!(t > 0))
        t = 0;
    if (t > 1)
        t = 1;
    return uint16_t(t * 65535 + 0.5);
}

double boost_of(const gainmap *g, uint16_t code)
{
    return g->lowest + (g->highest - g->lowest) * (code / 65535.0);
}

// Stores the row of map values that the half-resolution sums make.
void store_sums(gainmap *g, int map_y)
{
    for (int x = 0; x < g->map_w; x++) {
        double mean = g->counts[size_t(x)] ? g->sums[size_t(x)] / g->counts[size_t(x)] : 0;
        g->codes[size_t(map_y) * size_t(g->map_w) + size_t(x)] = code_of(g, mean);
        g->sums[size_t(x)] = 0;
        g->counts[size_t(x)] = 0;
    }
}

} // namespace

gainmap *gainmap_new(const char *path, int w, int h, const gainmap_options &o)
{
    gainmap *g = new (std::nothrow) gainmap;
    if (!g) {
        fprintf(stderr, "gainmap: Cannot allocate memory.\n");
        return nullptr;
    }
    g->path = path;
    g->o = o;
    g->w = w;
    g->h = h;
    g->map_w = (w + o.scale - 1) / o.scale;
    g->map_h = (h + o.scale - 1) / o.scale;
    g->lowest = gainmap_boost(0, 1);
    g->highest = o.max_boost;
    for (int v = 0; v < 256; v++)
        g->linear[v] = srgb_to_linear(v / 255.0);
    g->codes = static_cast<uint16_t *>(malloc(size_t(g->map_w) * size_t(g->map_h) * sizeof(uint16_t)));
    try {
        g->sums.assign(size_t(g->map_w), 0.0);
        g->counts.assign(size_t(g->map_w), 0);
    } catch (const std::bad_alloc &) {
        free(g->codes);
        g->codes = nullptr;
    }
    if (!g->codes) {
        fprintf(stderr, "gainmap: Cannot allocate memory.\n");
        gainmap_delete(g);
        return nullptr;
    }
    g->base = jpegoutput_new(nullptr, path, w, h, o.jpeg);
    if (!g->base) {
        gainmap_delete(g);
        return nullptr;
    }
    return g;
}

void gainmap_write_scanline(gainmap *g, const unsigned char *base, const rgba_t *hdr)
{
    if (g->line >= g->h)
        return;
    jpegoutput_write_scanline(g->base, base);
    int y = g->line++;
    for (int x = 0; x < g->w; x++) {
        const unsigned char *s = base + 3 * size_t(x);
        double sdr_y = rgb_luminance(g->linear[s[0]], g->linear[s[1]], g->linear[s[2]]);
        const rgba_t &p = hdr[x];
        auto light = [](double c) { return c > 0 ? c : 0.0; }; // NaN and negatives as 0
        double hdr_y = rgb_luminance(light(p.r), light(p.g), light(p.b));
        double boost = gainmap_boost(hdr_y, sdr_y);
        if (g->o.scale == 1) {
            g->codes[size_t(y) * size_t(g->w) + size_t(x)] = code_of(g, boost);
        } else {
            g->sums[size_t(x / 2)] += boost > g->highest ? g->highest : boost;
            g->counts[size_t(x / 2)]++;
        }
    }
    if (g->o.scale == 2 && (y % 2 == 1 || y == g->h - 1))
        store_sums(g, y / 2);
}

int gainmap_finish(gainmap *g, FILE *file)
{
    if (g->line < g->h || jpegoutput_finish(g->base) != 0)
        return 1;
    size_t n = size_t(g->map_w) * size_t(g->map_h);
    uint16_t lo = 65535, hi = 0;
    for (size_t i = 0; i < n; i++) {
        if (g->codes[i] < lo)
            lo = g->codes[i];
        if (g->codes[i] > hi)
            hi = g->codes[i];
    }
    g->least = jpegassemble_round(boost_of(g, lo));
    g->largest = jpegassemble_round(boost_of(g, hi));
    if (g->largest < g->least)
        g->largest = g->least;

    jpegoutput_options map_options = g->o.jpeg;
    map_options.grey = true;
    jpegoutput_ptr map(jpegoutput_new(nullptr, g->path.c_str(), g->map_w, g->map_h, map_options));
    std::vector<unsigned char> row;
    try {
        row.resize(size_t(g->map_w));
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "gainmap: Cannot allocate memory.\n");
        return 1;
    }
    if (!map)
        return 1;
    // The map stands for the boosts the metadata's rounded range and gamma
    // give back.
    double gamma = jpegassemble_round(g->o.gamma);
    for (int y = 0; y < g->map_h; y++) {
        const uint16_t *codes = g->codes + size_t(y) * size_t(g->map_w);
        for (int x = 0; x < g->map_w; x++)
            row[size_t(x)] = gainmap_encode(boost_of(g, codes[x]), g->least, g->largest, gamma);
        jpegoutput_write_scanline(map.get(), row.data());
    }
    if (jpegoutput_finish(map.get()) != 0)
        return 1;

    jpegassemble_gainmap meta;
    meta.gain_min = g->least;
    meta.gain_max = g->largest;
    meta.gamma = gamma;
    meta.offset_sdr = gainmap_offset;
    meta.offset_hdr = gainmap_offset;
    meta.capacity_min = 0;
    // the display headroom at which the whole boost shows: the largest
    // boost, or (for an HDR rendition nowhere brighter than the SDR white)
    // the smallest step the metadata holds
    meta.capacity_max = g->largest > 0 ? g->largest : 1 / jpegassemble_denominator;
    size_t base_size, map_size;
    const unsigned char *base_bytes = jpegoutput_bytes(g->base, &base_size);
    const unsigned char *map_bytes = jpegoutput_bytes(map.get(), &map_size);
    std::string bytes, why;
    if (!jpegassemble(base_bytes, base_size, map_bytes, map_size, meta, &bytes, &why)) {
        fprintf(stderr, "gainmap: Cannot write %s: %s\n", g->path.c_str(), why.c_str());
        return 1;
    }
    if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fflush(file) != 0) {
        fprintf(stderr, "gainmap: Cannot write %s: %s\n", g->path.c_str(), strerror(errno));
        return 1;
    }
    return 0;
}

void gainmap_range(const gainmap *g, double *least, double *largest)
{
    *least = g->least;
    *largest = g->largest;
}

void gainmap_delete(gainmap *g)
{
    if (!g)
        return;
    jpegoutput_delete(g->base);
    free(g->codes);
    delete g;
}
