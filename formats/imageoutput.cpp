// The shared writer: rows of linear light become code values here (sRGB
// bytes or words, or BT.2020 PQ/HLG codes with their light levels), and a
// table of backends hands them to the format modules. The target is opened
// through outfile and committed here, except for PNG, whose module opens and
// commits its own.
#include "imageoutput.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "avifoutput.h"
#include "colour.h"
#include "gainmap.h"
#include "jpegoutput.h"
#include "jxloutput.h"
#include "outfile.h"
#include "pngoutput.h"

namespace {
struct backend;
}

struct imageoutput {
    std::string path;
    imageoutput_options o;
    const backend *writer = nullptr; // the format's backend
    outfile *target = nullptr;
    FILE *file = nullptr;
    pngoutput_t *png = nullptr;
    jpegoutput *jpeg = nullptr;
    gainmap *gain = nullptr;
    avifoutput *avif = nullptr;
    jxloutput *jxl = nullptr;
    std::vector<unsigned char> bytes; // one row of 8- or 16-bit sRGB samples
    std::vector<uint16_t> codes;      // one row of HDR codes
    std::unique_ptr<encode_srgb_halves> srgb;
    std::unique_ptr<encode_curve> signal, hlg_gain;
    const float *dither = nullptr;
    double to_display[3][3] = {}; // Rec. 709 light to BT.2020 light as fractions of the peak
    int line = 0;
    long long translucent = 0;
    double brightest = 0, light_sum = 0; // of max(R, G, B), fractions of the peak
    bool committed = false;
};

namespace {

// The rows as 8-bit sRGB bytes (dithered when asked) or 16-bit big-endian
// words, R, G, B.
void sdr_row(imageoutput *out, const rgba_t *row)
{
    int w = out->o.width, y = out->line;
    unsigned char *b = out->bytes.data();
    const encode_srgb_halves &srgb = *out->srgb;
    if (out->o.bits == 16) {
        for (int x = 0; x < w; x++)
            for (double c : {row[x].r, row[x].g, row[x].b}) {
                uint16_t v = srgb.word(c);
                *b++ = uint8_t(v >> 8);
                *b++ = uint8_t(v & 0xff);
            }
    } else if (out->dither) {
        const float *t = out->dither + (y & 63) * 64;
        for (int x = 0; x < w; x++)
            for (double c : {row[x].r, row[x].g, row[x].b})
                *b++ = uint8_t(encode_quantise(srgb.scaled(c), t[x & 63], 255));
    } else {
        for (int x = 0; x < w; x++)
            for (double c : {row[x].r, row[x].g, row[x].b})
                *b++ = srgb.byte(c);
    }
}

// The row as 16-bit codes of the PQ or HLG signal in BT.2020, with the
// light it shows counted for the light levels.
void hdr_row(imageoutput *out, const rgba_t *row)
{
    const double(*m)[3] = out->to_display;
    const encode_curve &signal = *out->signal;
    uint16_t *code = out->codes.data();
    double brightest = out->brightest, sum = 0;
    for (int x = 0; x < out->o.width; x++) {
        // not a number and negatives as 0, infinity as far beyond the peak
        double in[3];
        int c = 0;
        for (double v : {row[x].r, row[x].g, row[x].b})
            in[c++] = v > 0 ? (v < 1e30 ? v : 1e30) : 0;
        double d[3];
        for (int i = 0; i < 3; i++) {
            d[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
            if (d[i] > 1)
                d[i] = 1;
        }
        double most = std::max(d[0], std::max(d[1], d[2]));
        sum += most;
        if (most > brightest)
            brightest = most;
        if (out->o.transfer == ENCODE_HLG) {
            // BT.2100's inverse OOTF: scene light E = display light / Y^(1/6)
            double y = encode_bt2020_luma[0] * d[0] + encode_bt2020_luma[1] * d[1] +
                       encode_bt2020_luma[2] * d[2];
            double gain = (*out->hlg_gain)(float(y));
            for (int i = 0; i < 3; i++)
                d[i] = d[i] * gain > 1 ? 1 : d[i] * gain;
        }
        for (int i = 0; i < 3; i++)
            *code++ = uint16_t(signal(float(d[i])) * 65535.0f + 0.5f);
    }
    out->brightest = brightest;
    out->light_sum += sum;
}

struct backend {
    imageoutput_format format;
    bool gain_map;
    bool own_target; // the module opens and commits the file itself
    bool (*open)(imageoutput *out);
    void (*write_row)(imageoutput *out, const rgba_t *row, const rgba_t *base);
    int (*finish)(imageoutput *out);
};

jpegoutput_options jpeg_options(const imageoutput_options &o)
{
    jpegoutput_options j;
    j.quality = o.quality;
    j.subsample = o.subsample;
    j.progressive = o.progressive;
    return j;
}

const backend backends[] = {
    {IMAGEOUTPUT_JPEG, false, false,
     [](imageoutput *out) {
         out->jpeg = jpegoutput_new(out->file, out->path.c_str(), out->o.width, out->o.height,
                                    jpeg_options(out->o));
         return out->jpeg != nullptr;
     },
     [](imageoutput *out, const rgba_t *row, const rgba_t *) {
         sdr_row(out, row);
         jpegoutput_write_scanline(out->jpeg, out->bytes.data());
     },
     [](imageoutput *out) { return jpegoutput_finish(out->jpeg); }},
    {IMAGEOUTPUT_JPEG, true, false,
     [](imageoutput *out) {
         gainmap_options g;
         g.jpeg = jpeg_options(out->o);
         g.scale = out->o.map_scale;
         g.gamma = out->o.map_gamma;
         g.max_boost = out->o.max_boost;
         out->gain = gainmap_new(out->path.c_str(), out->o.width, out->o.height, g);
         return out->gain != nullptr;
     },
     [](imageoutput *out, const rgba_t *row, const rgba_t *base) {
         sdr_row(out, base);
         gainmap_write_scanline(out->gain, out->bytes.data(), row);
     },
     [](imageoutput *out) { return gainmap_finish(out->gain, out->file); }},
    {IMAGEOUTPUT_PNG, false, true,
     [](imageoutput *out) {
         // libpng's adaptive filtering at a low zlib level: most of level
         // 9's gain for a fraction of its time
         out->png = pngoutput_new_with(out->path.c_str(), out->o.width, out->o.height, 0,
                                       out->o.bits, out->o.png_level, PNG_ALL_FILTERS);
         return out->png != nullptr;
     },
     [](imageoutput *out, const rgba_t *row, const rgba_t *) {
         sdr_row(out, row);
         pngoutput_write_scanline(out->png, out->bytes.data());
     },
     [](imageoutput *out) { return pngoutput_commit(out->png); }},
    {IMAGEOUTPUT_AVIF, false, false,
     [](imageoutput *out) {
         out->avif = avifoutput_new(out->path.c_str(), out->o.width, out->o.height, out->o.bits,
                                    out->o.transfer, out->o.quality, out->o.subsample);
         return out->avif != nullptr;
     },
     [](imageoutput *out, const rgba_t *row, const rgba_t *) {
         hdr_row(out, row);
         avifoutput_write_scanline(out->avif, out->codes.data());
     },
     [](imageoutput *out) {
         int max_cll, max_fall;
         imageoutput_light_levels(out, &max_cll, &max_fall);
         return avifoutput_finish(out->avif, out->file, unsigned(max_cll), unsigned(max_fall));
     }},
    {IMAGEOUTPUT_JXL, false, false,
     [](imageoutput *out) {
         out->jxl = jxloutput_new(out->path.c_str(), out->o.width, out->o.height, out->o.bits,
                                  out->o.transfer, out->o.quality);
         return out->jxl != nullptr;
     },
     [](imageoutput *out, const rgba_t *row, const rgba_t *) {
         hdr_row(out, row);
         jxloutput_write_scanline(out->jxl, out->codes.data());
     },
     [](imageoutput *out) { return jxloutput_finish(out->jxl, out->file); }},
};

// The encoders of the run's transfer: the sRGB table and the dither for SDR,
// the signal's curve and the primaries for HDR. False when memory runs out.
bool make_encoders(imageoutput *out)
{
    const imageoutput_options &o = out->o;
    try {
        if (o.transfer == ENCODE_SRGB) {
            out->srgb.reset(new encode_srgb_halves);
            out->bytes.resize(size_t(o.width) * 3 * (o.bits == 16 ? 2 : 1));
            if (o.dither != ENCODE_DITHER_NONE && !(out->dither = encode_dither_tile(o.dither)))
                return false;
            return true;
        }
        double peak = encode_peak_nits(o.transfer);
        if (o.transfer == ENCODE_PQ)
            out->signal.reset(new encode_curve([](double x) { return encode_pq(x * 10000); }));
        else {
            out->signal.reset(new encode_curve([](double x) { return encode_hlg(x); }));
            out->hlg_gain.reset(new encode_curve([](double y) {
                return y > 0 ? std::pow(y, (1 - encode_hlg_gamma) / encode_hlg_gamma) : 0.0;
            }));
        }
        out->codes.resize(size_t(o.width) * 3);
        for (int i = 0; i < 3; i++) {
            double unit[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0}, col[3];
            encode_bt2020_from_rec709(unit, col);
            for (int j = 0; j < 3; j++)
                out->to_display[j][i] = col[j] * o.white_nits / peak;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

} // namespace

imageoutput_format imageoutput_format_of(const char *path)
{
    const char *dot = strrchr(path, '.');
    if (!dot || strchr(dot, '/'))
        return IMAGEOUTPUT_UNKNOWN;
    static const struct {
        const char *extension;
        imageoutput_format format;
    } names[] = {{".jpg", IMAGEOUTPUT_JPEG}, {".jpeg", IMAGEOUTPUT_JPEG},
                 {".png", IMAGEOUTPUT_PNG},  {".avif", IMAGEOUTPUT_AVIF},
                 {".jxl", IMAGEOUTPUT_JXL}};
    for (const auto &n : names)
        if (strcasecmp(dot, n.extension) == 0)
            return n.format;
    return IMAGEOUTPUT_UNKNOWN;
}

const char *imageoutput_format_name(imageoutput_format f)
{
    switch (f) {
    case IMAGEOUTPUT_JPEG:
        return "JPEG";
    case IMAGEOUTPUT_PNG:
        return "PNG";
    case IMAGEOUTPUT_AVIF:
        return "AVIF";
    case IMAGEOUTPUT_JXL:
        return "JPEG XL";
    default:
        return "an unknown format";
    }
}

imageoutput_limits imageoutput_limits_of(imageoutput_format f)
{
    switch (f) {
    case IMAGEOUTPUT_JPEG:
        return {jpegoutput_max_side, 1LL << 62, "libjpeg writes at most 65500 pixels a side"};
    case IMAGEOUTPUT_PNG:
        return {1000000, 1LL << 62,
                "PNG readers built on libpng refuse more than 1000000 pixels a side"};
    case IMAGEOUTPUT_AVIF:
        return {65536, 1LL << 62, "AV1 codes each side in 16 bits"};
    case IMAGEOUTPUT_JXL:
        return {1 << 18, 1LL << 28,
                "JPEG XL's level 5, which every reader supports, holds at most 262144 pixels a "
                "side and 268435456 pixels"};
    default:
        return {0, 0, ""};
    }
}

imageoutput *imageoutput_new(const char *path, const imageoutput_options &o)
{
    imageoutput_limits limits = imageoutput_limits_of(o.format);
    if (o.width < 1 || o.height < 1 || o.width > limits.max_side || o.height > limits.max_side ||
        (long long)o.width * o.height > limits.max_pixels) {
        fprintf(stderr, "imageoutput: Cannot write a %dx%d image as %s: %s.\n", o.width, o.height,
                imageoutput_format_name(o.format), limits.why);
        return nullptr;
    }
    imageoutput *out = new (std::nothrow) imageoutput;
    if (!out) {
        fprintf(stderr, "imageoutput: Cannot allocate memory.\n");
        return nullptr;
    }
    out->o = o;
    for (const backend &b : backends)
        if (b.format == o.format && b.gain_map == o.gain_map)
            out->writer = &b;
    try {
        out->path = path;
    } catch (const std::bad_alloc &) {
        delete out;
        fprintf(stderr, "imageoutput: Cannot allocate memory.\n");
        return nullptr;
    }
    if (!out->writer->own_target) {
        std::string why;
        out->target = outfile_new(path, OUTFILE_SEQUENTIAL, &why);
        out->file = out->target ? outfile_stream(out->target) : nullptr;
        if (out->target && !out->file)
            why = strerror(errno);
        if (!out->file) {
            fprintf(stderr, "imageoutput: Cannot open %s: %s\n", path, why.c_str());
            imageoutput_delete(out);
            return nullptr;
        }
    }
    if (!make_encoders(out)) {
        fprintf(stderr, "imageoutput: Cannot allocate memory.\n");
        imageoutput_delete(out);
        return nullptr;
    }
    if (!out->writer->open(out)) {
        imageoutput_delete(out);
        return nullptr;
    }
    return out;
}

void imageoutput_write_scanline(imageoutput *out, const rgba_t *row, const rgba_t *base)
{
    if (out->line >= out->o.height)
        return;
    for (int x = 0; x < out->o.width; x++)
        if (row[x].a != 1)
            out->translucent++;
    out->writer->write_row(out, row, base);
    out->line++;
}

int imageoutput_commit(imageoutput *out)
{
    if (out->committed || out->line < out->o.height)
        return 1;
    out->committed = true;
    if (out->writer->finish(out) != 0)
        return 1;
    if (out->target && outfile_commit(out->target) != 0) {
        fprintf(stderr, "imageoutput: Cannot write %s: %s\n", out->path.c_str(), strerror(errno));
        return 1;
    }
    return 0;
}

const char *imageoutput_get_path(const imageoutput *out)
{
    return out->path.c_str();
}

bool imageoutput_target_changed(const imageoutput *out)
{
    return out->png ? pngoutput_target_changed(out->png)
                    : out->target && outfile_target_changed(out->target);
}

long long imageoutput_translucent(const imageoutput *out)
{
    return out->translucent;
}

void imageoutput_light_levels(const imageoutput *out, int *max_cll, int *max_fall)
{
    double peak = encode_peak_nits(out->o.transfer);
    double pixels = double(out->o.width) * double(out->o.height);
    *max_cll = int(std::ceil(out->brightest * peak));
    *max_fall = int(std::ceil(out->light_sum / pixels * peak));
}

void imageoutput_gain_range(const imageoutput *out, double *least, double *largest)
{
    *least = *largest = 0;
    if (out->gain)
        gainmap_range(out->gain, least, largest);
}

void imageoutput_delete(imageoutput *out)
{
    if (!out)
        return;
    jxloutput_delete(out->jxl);
    avifoutput_delete(out->avif);
    gainmap_delete(out->gain);
    jpegoutput_delete(out->jpeg);
    pngoutput_delete(out->png);
    outfile_delete(out->target);
    delete out;
}
