// The shared reader: a table of decoders picked by the file's first bytes,
// each an adapter from its module to the stored rows as floats; then one
// colour stage and one orientation stage for them all.
#include "imageinput.h"

#include "colour.h"
#include "colourdesc.h"
#include "exrinput.h"
#include "hdrinput.h"
#include "iccxform.h"
#include "jpeginput.h"
#include "pfminput.h"
#include "pnginput.h"
#include "ppminput.h"
#include "printable.h"
#include "rawinput.h"
#include "sniff.h"
#include "tiffinput.h"

#include <Imath/half.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct file_closer {
    void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

struct exrinput_closer {
    void operator()(exrinput_t *in) const { exrinput_delete(in); }
};

// The bytes read to tell the file's kind and judge raw floats' byte order.
const size_t head_bytes = 65536;

// The most pixels held to turn a picture (8 bytes each: 2 GiB), beyond the
// largest camera's 200 million.
const uint64_t max_held_pixels = uint64_t(1) << 28;

// A stream read from its start again after its first bytes were taken: the
// bytes held are served first, then the rest of the stream.
struct replay {
    FILE *file;
    std::vector<unsigned char> *head;
    size_t at;
};

ssize_t replay_read(void *cookie, char *buffer, size_t size)
{
    replay *r = static_cast<replay *>(cookie);
    if (r->at < r->head->size()) {
        size_t n = std::min(size, r->head->size() - r->at);
        memcpy(buffer, r->head->data() + r->at, n);
        r->at += n;
        return ssize_t(n);
    }
    size_t n = fread(buffer, 1, size, r->file);
    return n > 0 || !ferror(r->file) ? ssize_t(n) : -1;
}

} // namespace

// What the decoder found, in the stored layout.
struct source {
    int width = 0, height = 0; // as stored
    int colour = 3;            // colour samples: 1, 3 or 4 (CMYK)
    bool alpha = false;
    int max_code = 0;          // integer samples' largest code; 0 for floats
    int orientation = 1;       // EXIF numbering
    bool any_order = false;    // stored rows may be read in any order
    bool hdr = false;
    colourdesc desc;
    std::string kind;
    std::vector<std::string> items; // what the decoder itself applied
};

struct imageinput {
    std::string path;
    file_ptr file;   // the input as opened
    file_ptr stream; // what decoders read: file itself, or a replay of it
    std::vector<unsigned char> head;
    replay cookie = {};
    sniff_kind kind = SNIFF_UNKNOWN;
    imageinput_raw raw;
    source src;
    // the decoders' handles: the one of the file's kind is open
    pnginput_ptr png;
    jpeginput_ptr jpeg;
    tiffinput_ptr tiff;
    hdrinput_ptr hdr;
    pfminput_ptr pfm;
    ppminput_ptr ppm;
    std::unique_ptr<exrinput_t, exrinput_closer> exr;
    std::vector<unsigned char> raw_row;
    input_damage raw_damage;
    int next = 0; // the next stored row a decoder read in turn delivers
    // colour
    iccxform_ptr icc;
    std::vector<double> table; // linear value of each integer code
    bool matrix = false;
    double m[9] = {};
    std::string note;
    // rows
    int width = 0, height = 0; // as shown
    std::vector<float> samples;   // one stored row as the decoder hands it over
    std::vector<float> linear;    // one stored row, R, G, B, A
    uint16_t *held = nullptr;     // the whole picture as shown, halves, when it is turned
    bool filled = false;
    rgba_t *row = nullptr;
};

namespace {

// Each decoder: opening (false after its message), and stored row y into
// in->samples, colour then alpha, integers as code / max_code.
struct decoder {
    sniff_kind kind;
    bool (*open)(imageinput *in);
    void (*read)(imageinput *in, int y);
    const input_damage *(*damage)(const imageinput *in);
};

void add(std::vector<std::string> *items, const std::string &item)
{
    items->push_back(item);
}

std::string number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

// --- PNG
bool png_open(imageinput *in)
{
    in->png.reset(pnginput_open(in->stream.get(), in->path.c_str()));
    if (!in->png)
        return false;
    source &s = in->src;
    pnginput_t *png = in->png.get();
    const int channels = pnginput_get_channels(png), depth = pnginput_get_bit_depth(png);
    s.width = pnginput_get_width(png);
    s.height = pnginput_get_height(png);
    s.colour = channels <= 2 ? 1 : 3;
    s.alpha = channels == 2 || channels == 4;
    s.max_code = (1 << depth) - 1;
    s.kind = std::to_string(depth) + "-bit PNG";
    const pnginput_colour *c = pnginput_get_colour(png);
    colourdesc &d = s.desc;
    if (!c->icc.empty()) {
        d.transfer = COLOUR_ICC;
        d.icc = c->icc;
    } else if (c->srgb) {
        add(&s.items, "sRGB chunk applied");
    } else if (c->has_gamma || c->has_chroma) {
        if (c->has_gamma) {
            d.transfer = std::fabs(c->gamma - 1) < 1e-5 ? COLOUR_LINEAR : COLOUR_GAMMA;
            d.gamma = 1 / c->gamma;
            add(&s.items, "gAMA " + number(c->gamma) + " applied");
        }
        if (c->has_chroma) {
            for (int i = 0; i < 8; i++)
                d.chroma[i] = c->chroma[i];
            if (!colour_is_rec709(d.chroma))
                add(&s.items, "cHRM converted to Rec. 709");
        }
    } else {
        add(&s.items, "no colour chunks, sRGB assumed");
    }
    if (!c->dropped.empty())
        add(&s.items, "libpng refused a colour chunk (" + printable(c->dropped) + ")");
    return true;
}

void png_read(imageinput *in, int y)
{
    pnginput_t *png = in->png.get();
    const unsigned char *row = pnginput_read_row(png, y);
    const size_t n = size_t(in->src.width) * size_t(pnginput_get_channels(png));
    float *out = in->samples.data();
    if (pnginput_get_bit_depth(png) == 16) {
        for (size_t i = 0; i < n; i++)
            out[i] = float((row[2 * i] << 8 | row[2 * i + 1]) / 65535.0);
    } else {
        for (size_t i = 0; i < n; i++)
            out[i] = float(row[i] / 255.0);
    }
}

const input_damage *png_damage(const imageinput *in)
{
    return pnginput_get_damage(in->png.get());
}

// --- JPEG
bool jpeg_open(imageinput *in)
{
    in->jpeg.reset(jpeginput_open(in->stream.get(), in->path.c_str()));
    if (!in->jpeg)
        return false;
    source &s = in->src;
    jpeginput_t *jpeg = in->jpeg.get();
    s.width = jpeginput_get_width(jpeg);
    s.height = jpeginput_get_height(jpeg);
    s.colour = jpeginput_get_components(jpeg);
    s.max_code = 255;
    s.orientation = jpeginput_get_orientation(jpeg);
    const int space = jpeginput_get_colour_space(jpeg);
    s.kind = space == 1 ? "greyscale JPEG" : space == 4 ? "CMYK JPEG" : space == 5 ? "YCCK JPEG"
                                                                                  : "JPEG";
    if (!jpeginput_get_icc(jpeg).empty()) {
        s.desc.transfer = COLOUR_ICC;
        s.desc.icc = jpeginput_get_icc(jpeg);
    } else if (s.colour == 4) {
        fprintf(stderr, "imageinput: %s is a %s without an ICC profile, so its inks cannot be "
                        "turned into colours; embed the profile it was separated with (for "
                        "example with jpgicc -e).\n",
                in->path.c_str(), s.kind.c_str());
        return false;
    } else {
        add(&s.items, "no ICC profile, sRGB assumed");
    }
    if (s.orientation != 1)
        add(&s.items, "EXIF orientation " + std::to_string(s.orientation) + " applied");
    return true;
}

void jpeg_read(imageinput *in, int y)
{
    const unsigned char *row = jpeginput_read_row(in->jpeg.get(), y);
    const size_t n = size_t(in->src.width) * size_t(in->src.colour);
    for (size_t i = 0; i < n; i++)
        in->samples[i] = float(row[i] / 255.0);
}

const input_damage *jpeg_damage(const imageinput *in)
{
    return jpeginput_get_damage(in->jpeg.get());
}

// --- TIFF
bool tiff_open(imageinput *in)
{
    if (in->stream.get() != in->file.get()) {
        fprintf(stderr, "imageinput: %s is a TIFF image in a pipe; a TIFF image is read out of "
                        "order, so save it to a file first.\n", in->path.c_str());
        return false;
    }
    in->tiff.reset(tiffinput_new(in->stream.get(), in->path.c_str()));
    if (!in->tiff)
        return false;
    source &s = in->src;
    tiffinput *tiff = in->tiff.get();
    s.width = tiffinput_get_width(tiff);
    s.height = tiffinput_get_height(tiff);
    s.colour = tiffinput_get_channels(tiff);
    s.alpha = tiffinput_has_alpha(tiff);
    s.max_code = tiffinput_get_max_code(tiff);
    s.orientation = tiffinput_get_orientation(tiff);
    s.any_order = tiffinput_any_order(tiff);
    s.hdr = s.max_code == 0;
    s.desc = tiffinput_get_colour(tiff);
    s.kind = tiffinput_get_kind(tiff);
    if (s.desc.transfer == COLOUR_SRGB)
        add(&s.items, "no ICC profile, sRGB assumed");
    else if (s.desc.transfer == COLOUR_LINEAR && !s.desc.xyz && !colour_is_rec709(s.desc.chroma))
        add(&s.items, "PrimaryChromaticities converted to Rec. 709");
    if (s.orientation != 1)
        add(&s.items, "Orientation tag " + std::to_string(s.orientation) + " applied");
    return true;
}

void tiff_read(imageinput *in, int y)
{
    tiffinput_read_row(in->tiff.get(), y, in->samples.data());
}

const input_damage *tiff_damage(const imageinput *in)
{
    return tiffinput_get_damage(in->tiff.get());
}

// --- Radiance
bool hdr_open(imageinput *in)
{
    in->hdr.reset(hdrinput_new(in->stream.get(), in->path.c_str()));
    if (!in->hdr)
        return false;
    source &s = in->src;
    hdrinput *hdr = in->hdr.get();
    s.width = hdrinput_get_scanline_length(hdr);
    s.height = hdrinput_get_scanlines(hdr);
    s.orientation = hdrinput_get_orientation(hdr);
    s.hdr = true;
    s.desc = hdrinput_get_colour(hdr);
    // the kind leads the summary: "Radiance RGBE; EXPOSURE 2 undone"
    const std::string &summary = hdrinput_get_summary(hdr);
    size_t end = summary.find("; ");
    s.kind = summary.substr(0, end);
    if (end != std::string::npos)
        add(&s.items, summary.substr(end + 2));
    return true;
}

void hdr_read(imageinput *in, int)
{
    hdrinput_read_scanline(in->hdr.get(), in->samples.data());
}

const input_damage *hdr_damage(const imageinput *in)
{
    return hdrinput_get_damage(in->hdr.get());
}

// --- PFM
bool pfm_open(imageinput *in)
{
    in->pfm.reset(pfminput_new(in->stream.get(), in->path.c_str()));
    if (!in->pfm)
        return false;
    source &s = in->src;
    pfminput *pfm = in->pfm.get();
    s.width = pfminput_get_width(pfm);
    s.height = pfminput_get_height(pfm);
    s.colour = pfminput_get_channels(pfm);
    s.orientation = 4; // rows from the bottom
    s.any_order = pfminput_any_order(pfm);
    s.hdr = true;
    s.desc.transfer = COLOUR_LINEAR;
    s.kind = s.colour == 1 ? "greyscale PFM" : "PFM";
    const double scale = pfminput_get_scale(pfm);
    add(&s.items, scale < 0 ? "little-endian" : "big-endian");
    if (std::fabs(scale) != 1)
        add(&s.items, "scale " + number(std::fabs(scale)) + " not applied, as other readers do");
    return true;
}

void pfm_read(imageinput *in, int y)
{
    pfminput_read_row(in->pfm.get(), y, in->samples.data());
}

const input_damage *pfm_damage(const imageinput *in)
{
    return pfminput_get_damage(in->pfm.get());
}

// --- PPM and PGM
bool ppm_open(imageinput *in)
{
    const char *path = in->path.c_str();
    in->ppm.reset(ppminput_open(in->stream.get(), path));
    if (!in->ppm) {
        fprintf(stderr, "imageinput: Cannot allocate memory.\n");
        return false;
    }
    source &s = in->src;
    ppminput *ppm = in->ppm.get();
    int maxval = 0;
    if (!ppminput_read_size(ppm, &s.width, &s.height) || !ppminput_read_maxval(ppm, &maxval)) {
        fprintf(stderr, "ppminput: %s: its header is not that of a PPM or PGM image.\n", path);
        return false;
    }
    if (!ppminput_size_ok(s.width, s.height)) {
        fprintf(stderr, "ppminput: %s: %dx%d image is too large.\n", path, s.width, s.height);
        return false;
    }
    ppminput_count_missing_rows(ppm);
    s.colour = ppminput_get_channels(ppm);
    s.max_code = maxval;
    s.desc.transfer = COLOUR_BT709;
    s.kind = (maxval > 255 ? "16-bit " : "8-bit ") + std::string(s.colour == 1 ? "PGM" : "PPM");
    if (maxval != 255 && maxval != 65535)
        s.kind += " (maxval " + std::to_string(maxval) + ")";
    add(&s.items, "BT.709 curve undone, as netpbm defines the format");
    in->raw_row.resize(ppminput_row_bytes(s.width, maxval));
    return true;
}

void ppm_read(imageinput *in, int)
{
    ppminput *ppm = in->ppm.get();
    ppminput_read_row(ppm, in->raw_row.data());
    const size_t n = size_t(in->src.width) * size_t(in->src.colour);
    const double m = in->src.max_code;
    for (size_t i = 0; i < n; i++) {
        // a sample above maxval is out of range: taken as maxval
        unsigned v = ppminput_sample(in->raw_row.data(), i, in->src.max_code);
        in->samples[i] = float(std::min(double(v), m) / m);
    }
}

const input_damage *ppm_damage(const imageinput *in)
{
    return ppminput_get_damage(in->ppm.get());
}

// --- OpenEXR
bool exr_open(imageinput *in)
{
    in->exr.reset(exrinput_new(in->path.c_str(), EXRINPUT_KEEP_CHROMATICITIES));
    if (!in->exr)
        return false;
    source &s = in->src;
    exrinput_t *exr = in->exr.get();
    s.width = exrinput_get_width(exr);
    s.height = exrinput_get_height(exr);
    s.alpha = true;
    s.any_order = true;
    s.hdr = true;
    s.kind = "OpenEXR";
    s.desc.transfer = COLOUR_LINEAR;
    if (exrinput_get_chromaticities(exr, s.desc.chroma) && !colour_is_rec709(s.desc.chroma)) {
        std::string text = "chromaticities";
        for (double v : s.desc.chroma)
            text += " " + number(v);
        add(&s.items, text + " converted to Rec. 709");
    }
    return true;
}

void exr_read(imageinput *in, int y)
{
    const rgba_t *row = exrinput_get_scanline(in->exr.get(), y);
    float *out = in->samples.data();
    for (size_t x = 0; x < size_t(in->src.width); x++, out += 4) {
        out[0] = float(row[x].r);
        out[1] = float(row[x].g);
        out[2] = float(row[x].b);
        out[3] = float(row[x].a);
    }
}

const input_damage *exr_damage(const imageinput *in)
{
    return exrinput_get_damage(in->exr.get());
}

// --- raw floats
bool raw_open(imageinput *in)
{
    source &s = in->src;
    const imageinput_raw &r = in->raw;
    const char *path = in->path.c_str();
    const int max_side = 1 << 20;
    if (r.width > max_side || r.height > max_side || int64_t(r.width) * r.height > INT_MAX) {
        fprintf(stderr, "imageinput: %s: %dx%d raw floats are too many.\n", path, r.width, r.height);
        return false;
    }
    s.width = r.width;
    s.height = r.height;
    s.colour = r.channels == 1 ? 1 : 3;
    s.alpha = r.channels == 4;
    s.hdr = true;
    s.desc.transfer = COLOUR_LINEAR;
    const char *what = r.channels == 1 ? "grey" : r.channels == 3 ? "RGB" : "RGBA";
    const char *order = r.big_endian ? "big-endian" : "little-endian";
    s.kind = "raw floats";
    add(&s.items, std::to_string(r.width) + "x" + std::to_string(r.height) + " " + what + ", " + order);
    const uint64_t bytes = uint64_t(r.width) * r.height * r.channels * 4;
    struct stat st;
    if (in->stream.get() == in->file.get() && fstat(fileno(in->file.get()), &st) == 0 &&
        S_ISREG(st.st_mode) && uint64_t(st.st_size) != bytes) {
        fprintf(stderr, "imageinput: %s holds %lld bytes, not the %llu of %dx%d %s floats; give "
                        "its width, height and channels (-w, -h, -c).\n",
                path, static_cast<long long>(st.st_size), static_cast<unsigned long long>(bytes),
                r.width, r.height, what);
        return false;
    }
    // the first bytes, read in the byte order given, must read as a picture
    size_t n = std::min<uint64_t>(in->head.size(), bytes) / 4;
    std::vector<float> first(n);
    rawinput_decode(in->head.data(), n, r.big_endian, first.data());
    if (rawinput_looks_swapped(first.data(), n)) {
        fprintf(stderr, "imageinput: %s does not read as %s floats: most samples are not finite, "
                        "or beyond 1e10 or below 1e-10 in size, and read %s they are not; give "
                        "-e %s.\n",
                path, order, r.big_endian ? "little-endian" : "big-endian",
                r.big_endian ? "little" : "big");
        return false;
    }
    in->raw_row.resize(size_t(r.width) * size_t(r.channels) * 4);
    in->raw_damage.module = "imageinput";
    in->raw_damage.path = in->path;
    in->raw_damage.height = r.height;
    return true;
}

void raw_read(imageinput *in, int y)
{
    const size_t bytes = in->raw_row.size();
    size_t got = fread(in->raw_row.data(), 1, bytes, in->stream.get());
    memset(in->raw_row.data() + got, 0, bytes - got);
    if (got < bytes)
        in->raw_damage.add_row(y, "the file ends there");
    rawinput_decode(in->raw_row.data(), bytes / 4, in->raw.big_endian, in->samples.data());
}

const input_damage *raw_damage(const imageinput *in)
{
    return &in->raw_damage;
}

const decoder decoders[] = {
    {SNIFF_JPEG, jpeg_open, jpeg_read, jpeg_damage},
    {SNIFF_PNG, png_open, png_read, png_damage},
    {SNIFF_TIFF, tiff_open, tiff_read, tiff_damage},
    {SNIFF_EXR, exr_open, exr_read, exr_damage},
    {SNIFF_RADIANCE, hdr_open, hdr_read, hdr_damage},
    {SNIFF_PFM, pfm_open, pfm_read, pfm_damage},
    {SNIFF_PPM, ppm_open, ppm_read, ppm_damage},
    {SNIFF_PGM, ppm_open, ppm_read, ppm_damage},
};

// Raw floats have no first bytes of their own: they are read when asked for.
const decoder raw_floats = {SNIFF_UNKNOWN, raw_open, raw_read, raw_damage};

const decoder *decoder_of(const imageinput *in)
{
    if (in->raw.width > 0)
        return &raw_floats;
    for (const decoder &d : decoders)
        if (d.kind == in->kind)
            return &d;
    return nullptr;
}

// The colour stage's set-up: the ICC transform, the table of an integer
// curve, the matrix for other primaries or CIE XYZ. False after a message.
bool prepare_colour(imageinput *in)
{
    source &s = in->src;
    colourdesc &d = s.desc;
    if (d.transfer == COLOUR_ICC) {
        std::string why;
        in->icc.reset(iccxform_new(d.icc, s.colour, s.alpha, s.max_code, s.width, &why));
        if (!in->icc) {
            fprintf(stderr, "imageinput: %s: its ICC profile cannot be used: %s.\n",
                    in->path.c_str(), why.c_str());
            return false;
        }
        const std::string &name = iccxform_get_description(in->icc.get());
        s.items.insert(s.items.begin(), name.empty() ? "ICC profile applied"
                                                     : "ICC profile \"" + name + "\" applied");
        return true;
    }
    if (s.max_code > 0 && d.transfer != COLOUR_LINEAR) {
        in->table.resize(size_t(s.max_code) + 1);
        for (int code = 0; code <= s.max_code; code++) {
            double v = double(code) / s.max_code;
            in->table[size_t(code)] = d.transfer == COLOUR_SRGB    ? srgb_to_linear(v)
                                      : d.transfer == COLOUR_BT709 ? bt709_decode(v)
                                                                   : std::pow(v, d.gamma);
        }
    }
    if (d.xyz || !colour_is_rec709(d.chroma)) {
        if (!iccxform_matrix(d.chroma, d.xyz, in->m)) {
            fprintf(stderr, "imageinput: %s: its primaries and white cannot be converted to Rec. 709.\n",
                    in->path.c_str());
            return false;
        }
        in->matrix = true;
        if (d.xyz)
            s.items.insert(s.items.begin(), "CIE XYZ converted to Rec. 709, its equal-energy white "
                                            "adapted to D65");
    }
    return true;
}

// The stored row in in->samples into in->linear: R, G, B linear Rec. 709
// and A, four floats a pixel.
void convert_row(imageinput *in)
{
    const source &s = in->src;
    const size_t w = size_t(s.width), stride = size_t(s.colour) + (s.alpha ? 1 : 0);
    const float *src = in->samples.data();
    float *out = in->linear.data();
    if (in->icc) {
        iccxform_apply(in->icc.get(), src, out, s.width);
        for (size_t x = 0; x < w; x++)
            out[4 * x + 3] = s.alpha ? src[stride * x + size_t(s.colour)] : 1.0f;
        return;
    }
    const double *table = in->table.empty() ? nullptr : in->table.data();
    const colourdesc &d = s.desc;
    for (size_t x = 0; x < w; x++, src += stride, out += 4) {
        double c[3];
        for (int i = 0; i < 3; i++) {
            double v = src[s.colour == 1 ? 0 : i];
            if (table)
                v = table[std::lrint(std::min(std::max(v, 0.0), 1.0) * s.max_code)];
            else if (d.transfer == COLOUR_SRGB)
                v = srgb_to_linear(v);
            else if (d.transfer == COLOUR_BT709)
                v = bt709_decode(v);
            else if (d.transfer == COLOUR_GAMMA)
                v = v > 0 ? std::pow(v, d.gamma) : 0;
            c[i] = v * d.scale[i];
        }
        if (in->matrix) {
            const double *m = in->m;
            for (int i = 0; i < 3; i++)
                out[i] = float(m[3 * i] * c[0] + m[3 * i + 1] * c[1] + m[3 * i + 2] * c[2]);
        } else {
            for (int i = 0; i < 3; i++)
                out[i] = float(c[i]);
        }
        out[3] = s.alpha ? src[s.colour] : 1.0f;
    }
}

// Where stored pixel (sx, sy) is shown, by EXIF orientation (see the
// inverse in imageinput_get_scanline for 1 to 4).
void place(int orientation, int sw, int sh, int sx, int sy, int *x, int *y)
{
    switch (orientation) {
    case 2: *x = sw - 1 - sx, *y = sy; break;
    case 3: *x = sw - 1 - sx, *y = sh - 1 - sy; break;
    case 4: *x = sx, *y = sh - 1 - sy; break;
    case 5: *x = sy, *y = sx; break;
    case 6: *x = sh - 1 - sy, *y = sx; break;
    case 7: *x = sh - 1 - sy, *y = sw - 1 - sx; break;
    case 8: *x = sy, *y = sw - 1 - sx; break;
    default: *x = sx, *y = sy; break;
    }
}

// Reads stored row sy through the decoder and the colour stage.
void stored_row(imageinput *in, int sy)
{
    decoder_of(in)->read(in, sy);
    convert_row(in);
}

// Decodes the whole picture into in->held, turned.
void fill(imageinput *in)
{
    const source &s = in->src;
    for (int sy = 0; sy < s.height; sy++) {
        stored_row(in, sy);
        const float *p = in->linear.data();
        for (int sx = 0; sx < s.width; sx++, p += 4) {
            int x, y;
            place(s.orientation, s.width, s.height, sx, sy, &x, &y);
            uint16_t *h = in->held + 4 * (size_t(y) * size_t(in->width) + size_t(x));
            for (int c = 0; c < 4; c++)
                h[c] = imath_float_to_half(p[c]);
        }
    }
    in->filled = true;
}

// Opens the file and holds its first bytes; false after a message.
bool open_file(imageinput *in)
{
    const char *path = in->path.c_str();
    in->file.reset(fopen(path, "rb"));
    if (!in->file) {
        fprintf(stderr, "imageinput: Cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    in->head.resize(head_bytes);
    size_t n = fread(in->head.data(), 1, head_bytes, in->file.get());
    if (ferror(in->file.get())) {
        fprintf(stderr, "imageinput: Cannot read %s: %s\n", path, strerror(errno));
        return false;
    }
    in->head.resize(n);
    in->kind = sniff_bytes(in->head.data(), n);
    struct stat st;
    bool seekable = fstat(fileno(in->file.get()), &st) == 0 &&
                    (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) &&
                    fseek(in->file.get(), 0, SEEK_SET) == 0;
    if (seekable)
        return true;
    // a pipe: its first bytes are served again before the rest
    in->cookie = {in->file.get(), &in->head, 0};
    cookie_io_functions_t io = {replay_read, nullptr, nullptr, nullptr};
    FILE *replayed = fopencookie(&in->cookie, "r", io);
    if (!replayed) {
        fprintf(stderr, "imageinput: Cannot allocate memory.\n");
        return false;
    }
    in->stream.reset(replayed);
    return true;
}

} // namespace

imageinput *imageinput_new(const char *path, const imageinput_raw &raw)
{
    imageinput *in = new (std::nothrow) imageinput();
    if (!in) {
        fprintf(stderr, "imageinput: Cannot allocate memory.\n");
        return nullptr;
    }
    in->path = path;
    in->raw = raw;
    if (!open_file(in)) {
        imageinput_delete(in);
        return nullptr;
    }
    FILE *seekable = in->stream ? nullptr : in->file.get();
    if (seekable)
        in->stream.reset(seekable);
    const decoder *d = decoder_of(in);
    if (!d) {
        if (in->kind == SNIFF_UNKNOWN)
            fprintf(stderr, "imageinput: %s is of no kind radimport reads (OpenEXR, JPEG, PNG, "
                            "TIFF, Radiance HDR, PFM, PPM, PGM; raw floats with -w and -h).\n", path);
        else if (in->kind == SNIFF_EMPTY)
            fprintf(stderr, "imageinput: %s is an empty file.\n", path);
        else
            fprintf(stderr, "imageinput: %s is %s, which radimport does not read; convert it to "
                            "TIFF or PNG (16-bit keeps more) first.\n", path, sniff_name(in->kind));
        imageinput_delete(in);
        return nullptr;
    }
    if (!d->open(in) || !prepare_colour(in)) {
        imageinput_delete(in);
        return nullptr;
    }
    const source &s = in->src;
    const bool turned = s.orientation >= 5;
    in->width = turned ? s.height : s.width;
    in->height = turned ? s.width : s.height;
    const size_t w = size_t(s.width), stride = size_t(s.colour) + (s.alpha ? 1 : 0);
    bool held = s.orientation >= 5 || (s.orientation >= 3 && !s.any_order);
    if (held && uint64_t(s.width) * uint64_t(s.height) > max_held_pixels) {
        fprintf(stderr, "imageinput: %s: its %dx%d pixels are turned as the file says, which holds "
                        "the picture in memory, and are more than the %llu MiB allowed for it.\n",
                path, s.width, s.height, static_cast<unsigned long long>(max_held_pixels * 8 >> 20));
        imageinput_delete(in);
        return nullptr;
    }
    try {
        in->samples.resize(w * std::max<size_t>(stride, 4));
        in->linear.resize(w * 4);
    } catch (const std::bad_alloc &) {
        held = false;
        in->linear.clear();
    }
    in->row = static_cast<rgba_t *>(malloc(sizeof(rgba_t) * size_t(in->width)));
    if (held)
        in->held = static_cast<uint16_t *>(malloc(8 * size_t(s.width) * size_t(s.height)));
    if (in->linear.empty() || !in->row || (held && !in->held)) {
        fprintf(stderr, "imageinput: Cannot allocate memory.\n");
        imageinput_delete(in);
        return nullptr;
    }
    in->note = s.kind + (s.hdr ? " (HDR)" : " (SDR)");
    for (const std::string &item : s.items)
        in->note += "; " + item;
    return in;
}

int imageinput_get_width(const imageinput *in)
{
    return in->width;
}

int imageinput_get_height(const imageinput *in)
{
    return in->height;
}

const rgba_t *imageinput_get_scanline(imageinput *in, int y)
{
    const source &s = in->src;
    rgba_t *row = in->row;
    if (in->held) {
        if (!in->filled)
            fill(in);
        const uint16_t *h = in->held + 4 * size_t(y) * size_t(in->width);
        for (int x = 0; x < in->width; x++, h += 4)
            row[x] = {imath_half_to_float(h[0]), imath_half_to_float(h[1]),
                      imath_half_to_float(h[2]), imath_half_to_float(h[3])};
        return row;
    }
    // orientations 1 to 4: a stored row, perhaps from the bottom, perhaps
    // mirrored; a decoder read in turn delivers its rows from the top
    const bool from_bottom = s.orientation == 3 || s.orientation == 4;
    const bool mirrored = s.orientation == 2 || s.orientation == 3;
    stored_row(in, from_bottom ? s.height - 1 - y : y);
    const float *p = in->linear.data();
    for (int x = 0; x < s.width; x++, p += 4)
        row[mirrored ? s.width - 1 - x : x] = {p[0], p[1], p[2], p[3]};
    return row;
}

const input_damage *imageinput_get_damage(const imageinput *in)
{
    return decoder_of(in)->damage(in);
}

bool imageinput_rest_lost(const imageinput *in)
{
    const input_damage *d = imageinput_get_damage(in);
    return d->rows > 0 && d->first + d->rows == d->height;
}

const std::string &imageinput_get_note(const imageinput *in)
{
    return in->note;
}

void imageinput_delete(imageinput *in)
{
    if (!in)
        return;
    // the decoders first, then the streams they read
    in->png.reset();
    in->jpeg.reset();
    in->tiff.reset();
    in->hdr.reset();
    in->pfm.reset();
    in->ppm.reset();
    in->exr.reset();
    if (in->stream.get() == in->file.get())
        in->stream.release();
    in->stream.reset();
    in->file.reset();
    free(in->held);
    free(in->row);
    delete in;
}
