// The TIFF reader: libtiff reads the tags and decodes strips and tiles;
// this module picks the way rows are read and turns the samples libtiff
// hands over (host byte order, any width) into floats. libtiff's complaints
// reach the handle through per-file handlers, never the terminal.
#include "tiffinput.h"

#include "printable.h"

#include <Imath/half.h>
#include <tiffio.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

struct tiffinput {
    TIFF *tif = nullptr;
    std::string path;
    std::string error; // libtiff's first complaint since it was last cleared
    int width = 0, height = 0;
    int spp = 0, bps = 0, format = SAMPLEFORMAT_UINT;
    int colour = 0;          // colour samples handed over: 1, 3 or 4
    int stored_colour = 0;   // colour samples in the file: 1 for a palette
    bool alpha = false, associated = false;
    int max_code = 0;
    bool white_zero = false;
    uint16_t *palette[3] = {nullptr, nullptr, nullptr};
    bool separate = false, tiled = false;
    uint32_t tile_w = 0, tile_h = 0, strip_rows = 0;
    int orientation = 1;
    colourdesc desc;
    std::string kind;
    // one row as libtiff delivers it (the scanline path)
    unsigned char *line = nullptr;
    size_t plane_row_bytes = 0; // bytes of a row of one plane (or of all samples, contiguous)
    // a band of rows of every plane (tiles, separate planes): plane p's row
    // r at band + (p * band_rows + r) * plane_row_bytes
    unsigned char *band = nullptr;
    unsigned char *tile = nullptr;
    int band_first = -1, band_rows = 0;
    input_damage damage;
};

namespace {

const int max_side = 1 << 20;
// A band or a tile buffer larger than this must be one the file's data
// could decode to: at most 4096 bytes for every byte of the file, beyond
// what deflate, LZW, PackBits and JPEG can reach.
const uint64_t free_band_bytes = uint64_t(64) << 20;
const uint64_t max_expansion = 4096;

__attribute__((format(printf, 4, 0))) int keep_error(TIFF *, void *user, const char *,
                                                     const char *fmt, va_list ap)
{
    tiffinput *in = static_cast<tiffinput *>(user);
    if (in->error.empty()) {
        char text[512];
        vsnprintf(text, sizeof text, fmt, ap);
        std::string said = text;
        // libtiff starts many of its texts with the file's name, which the
        // message gives already
        const std::string name = in->path + ": ";
        if (said.compare(0, name.size(), name) == 0)
            said.erase(0, name.size());
        in->error = printable_except(said, in->path);
    }
    return 1;
}

int ignore_warning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// libtiff's reason, or a general one when it gave none.
std::string reason(tiffinput *in, const char *otherwise)
{
    std::string why = in->error.empty() ? otherwise : in->error;
    in->error.clear();
    return why;
}

const char *photometric_name(int p)
{
    switch (p) {
    case PHOTOMETRIC_MASK: return "a transparency mask";
    case PHOTOMETRIC_CIELAB: case PHOTOMETRIC_ICCLAB: case PHOTOMETRIC_ITULAB:
        return "CIE L*a*b* samples";
    case PHOTOMETRIC_CFA: return "a camera's colour filter array (raw data)";
    case 34892: return "a camera's linear raw data"; // LinearRaw (DNG)
    default: return "samples of an unknown photometric interpretation";
    }
}

// The 24-bit float of Adobe's floating-point TIFF note: sign, 7 exponent
// bits (bias 63), 16 mantissa bits.
float float24(uint32_t v)
{
    uint32_t sign = v >> 23 & 1, e = v >> 16 & 0x7f, m = v & 0xffff;
    float f;
    if (e == 0x7f)
        f = m ? NAN : INFINITY;
    else if (e == 0)
        f = std::ldexp(float(m), -62 - 16);
    else
        f = std::ldexp(1.0f + float(m) / 65536.0f, int(e) - 63);
    return sign ? -f : f;
}

// Sample i of a row of one plane (or of interleaved samples).
double sample(const tiffinput *in, const unsigned char *row, size_t i)
{
    switch (in->bps) {
    case 8:
        return row[i];
    case 16: {
        uint16_t v;
        memcpy(&v, row + 2 * i, 2);
        return in->format == SAMPLEFORMAT_IEEEFP ? double(imath_half_to_float(v)) : double(v);
    }
    case 24: {
        const unsigned char *p = row + 3 * i;
        uint32_t v;
        uint32_t one = 1;
        unsigned char little;
        memcpy(&little, &one, 1);
        v = little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                   : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        return float24(v);
    }
    case 32: {
        float f;
        memcpy(&f, row + 4 * i, 4);
        return f;
    }
    case 64: {
        double d;
        memcpy(&d, row + 8 * i, 8);
        return d;
    }
    default: { // 1, 2 or 4 bits, the first sample in the high bits
        size_t bit = i * size_t(in->bps);
        return (row[bit / 8] >> (8 - in->bps - int(bit % 8))) & ((1 << in->bps) - 1);
    }
    }
}

// Why the image cannot be read, or "" when it can: the tags checked and
// the way of reading chosen.
std::string examine(tiffinput *in, long long file_size)
{
    TIFF *tif = in->tif;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = 1;
    uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        in->orientation = orientation;
    uint32_t subfile = 0;
    void *dng = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DNGVERSION, &dng))
        return "it is a DNG camera raw image, which radimport does not develop; develop it with "
               "a raw converter first";
    if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) && (subfile & FILETYPE_REDUCEDIMAGE))
        return "its first image is a reduced-resolution preview (as camera raw files hold), not "
               "the picture";
    if (w < 1 || h < 1 || w > uint32_t(max_side) || h > uint32_t(max_side))
        return "its size " + std::to_string(w) + "x" + std::to_string(h) +
               " is not 1 ... 1048576 pixels a side";
    if (uint64_t(w) * h > uint64_t(INT_MAX))
        return "its " + std::to_string(w) + "x" + std::to_string(h) +
               " pixels are more than an int can count";
    in->width = int(w);
    in->height = int(h);

    // What the photometric interpretation makes of the samples.
    int stored_colour = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: in->white_zero = true; stored_colour = 1; break;
    case PHOTOMETRIC_MINISBLACK: stored_colour = 1; break;
    case PHOTOMETRIC_RGB: stored_colour = 3; break;
    case PHOTOMETRIC_PALETTE: stored_colour = 1; break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (inkset != INKSET_CMYK)
            return "its inks are not cyan, magenta, yellow and black";
        stored_colour = 4;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            return "it holds YCbCr samples without JPEG compression, which radimport does not read";
        // libjpeg turns them into RGB
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        stored_colour = 3;
        break;
    case PHOTOMETRIC_LOGLUV:
    case PHOTOMETRIC_LOGL:
        if (compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
            return "its LogLuv samples are not SGILog-compressed";
        // libtiff's codec decodes them into CIE XYZ (or Y) floats
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        stored_colour = photometric == PHOTOMETRIC_LOGL ? 1 : 3;
        in->desc.xyz = photometric == PHOTOMETRIC_LOGLUV;
        break;
    default:
        return std::string("it holds ") + photometric_name(photometric) +
               ", which radimport does not read";
    }
    uint16_t extra_count = 0, *extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (spp < stored_colour)
        return "its " + std::to_string(spp) + " samples a pixel are too few for its colour";
    in->alpha = spp > stored_colour && extra_count > 0 &&
                (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    in->associated = in->alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    in->spp = spp;
    in->stored_colour = stored_colour;
    in->colour = photometric == PHOTOMETRIC_PALETTE ? 3 : stored_colour;

    // The samples' type.
    in->bps = bps;
    in->format = format;
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bps != 16 && bps != 24 && bps != 32 && bps != 64)
            return "its " + std::to_string(bps) + "-bit floating-point samples are not 16, 24, 32 or 64 bits";
        if (photometric == PHOTOMETRIC_PALETTE)
            return "its palette indices are floating-point numbers";
        in->kind = photometric == PHOTOMETRIC_LOGLUV ? "LogLuv TIFF"
                   : photometric == PHOTOMETRIC_LOGL ? "LogL TIFF"
                   : std::to_string(bps) + "-bit float TIFF";
    } else if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) {
        if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16)
            return "its " + std::to_string(bps) + "-bit integer samples are not 1, 2, 4, 8 or 16 bits";
        in->format = SAMPLEFORMAT_UINT;
        in->max_code = (1 << bps) - 1;
        in->kind = std::to_string(bps) + "-bit TIFF";
    } else {
        return "its samples are signed integers or complex numbers, which radimport does not read";
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &in->palette[0], &in->palette[1], &in->palette[2]))
            return "it is a palette image without its palette";
        in->max_code = 65535; // the palette's colours are 16-bit
        in->kind = std::to_string(bps) + "-bit palette TIFF";
    }

    // What the samples mean.
    colourdesc &c = in->desc;
    uint32_t icc_size = 0;
    void *icc = nullptr;
    if (photometric != PHOTOMETRIC_LOGLUV && photometric != PHOTOMETRIC_LOGL &&
        TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc_size > 0) {
        c.transfer = COLOUR_ICC;
        c.icc.assign(static_cast<unsigned char *>(icc), static_cast<unsigned char *>(icc) + icc_size);
    } else if (in->format == SAMPLEFORMAT_IEEEFP) {
        c.transfer = COLOUR_LINEAR;
        float *primaries = nullptr, *white = nullptr;
        if (c.xyz) {
            c.chroma[6] = colour_white_e[0];
            c.chroma[7] = colour_white_e[1];
        } else if (TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) &&
                   TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white)) {
            for (int i = 0; i < 6; i++)
                c.chroma[i] = primaries[i];
            c.chroma[6] = white[0];
            c.chroma[7] = white[1];
        }
    } else if (stored_colour == 4) {
        return "it is a CMYK image without an ICC profile, so its inks cannot be turned into "
               "colours; embed the profile it was separated with (for example with tificc -e)";
    } else {
        c.transfer = COLOUR_SRGB;
    }

    // How rows are read: strips of interleaved samples a row at a time;
    // tiles, and strips of separate planes, a band of rows at a time.
    in->separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    in->tiled = TIFFIsTiled(tif);
    const int plane_samples = in->separate ? 1 : spp;
    const uint64_t row_bits = uint64_t(w) * plane_samples * bps;
    in->plane_row_bytes = size_t((row_bits + 7) / 8);
    uint64_t band_rows = 0, tile_bytes = 0;
    if (in->tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &in->tile_w);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &in->tile_h);
        if (in->tile_w < 1 || in->tile_h < 1 || in->tile_w > uint32_t(max_side) ||
            in->tile_h > uint32_t(max_side))
            return "its tiles of " + std::to_string(in->tile_w) + "x" + std::to_string(in->tile_h) +
                   " pixels cannot be";
        band_rows = in->tile_h;
        tile_bytes = uint64_t(TIFFTileSize64(tif));
    } else if (in->separate) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &in->strip_rows);
        band_rows = in->strip_rows < h ? in->strip_rows : h;
        if (band_rows < 1)
            return "its strips hold no rows";
    }
    if (band_rows) {
        uint64_t planes = in->separate ? spp : 1;
        uint64_t band_bytes = band_rows * in->plane_row_bytes * planes;
        if (band_bytes + tile_bytes > free_band_bytes &&
            (file_size < 0 || band_bytes + tile_bytes > uint64_t(file_size) * max_expansion))
            return "its " + std::string(in->tiled ? "rows of tiles" : "strips") + " of " +
                   std::to_string(band_rows) + " rows are larger than its file could decode to";
        in->band_rows = int(band_rows);
        in->band = static_cast<unsigned char *>(malloc(size_t(band_bytes)));
        in->tile = in->tiled ? static_cast<unsigned char *>(malloc(size_t(tile_bytes))) : nullptr;
        if (!in->band || (in->tiled && !in->tile))
            return "not enough memory for its rows";
    } else {
        tmsize_t size = TIFFScanlineSize(tif);
        if (size <= 0 || uint64_t(size) < in->plane_row_bytes)
            return reason(in, "libtiff cannot size its rows");
        in->line = static_cast<unsigned char *>(malloc(size_t(size)));
        if (!in->line)
            return "not enough memory for a row";
    }
    return "";
}

// Decodes the band that holds row y; false after a failure, with the rows
// of the band delivered as zeros.
bool load_band(tiffinput *in, int y, std::string *why)
{
    const int first = y / in->band_rows * in->band_rows;
    const int rows = std::min(in->band_rows, in->height - first);
    const int planes = in->separate ? in->spp : 1;
    const size_t plane_bytes = size_t(in->band_rows) * in->plane_row_bytes;
    in->band_first = first;
    bool ok = true;
    for (int p = 0; p < planes; p++) {
        unsigned char *plane = in->band + plane_bytes * size_t(p);
        if (!in->tiled) {
            tstrip_t strip = TIFFComputeStrip(in->tif, uint32_t(first), uint16_t(p));
            tmsize_t want = tmsize_t(size_t(rows) * in->plane_row_bytes);
            if (TIFFReadEncodedStrip(in->tif, strip, plane, want) < want) {
                *why = reason(in, "a strip ends early");
                ok = false;
            }
            continue;
        }
        const size_t tile_row = (size_t(in->tile_w) * (in->separate ? 1 : size_t(in->spp)) *
                                     size_t(in->bps) + 7) / 8;
        for (uint32_t x = 0; x < uint32_t(in->width); x += in->tile_w) {
            ttile_t t = TIFFComputeTile(in->tif, x, uint32_t(first), 0, uint16_t(p));
            if (TIFFReadEncodedTile(in->tif, t, in->tile, -1) < 0) {
                *why = reason(in, "a tile cannot be decoded");
                ok = false;
                continue;
            }
            // the part of the tile inside the image; bit-packed samples of a
            // tile start on a byte, so tiles are placed by whole bytes
            const size_t offset = (size_t(x) * (in->separate ? 1 : size_t(in->spp)) * size_t(in->bps)) / 8;
            const size_t bytes = std::min(tile_row, in->plane_row_bytes - offset);
            for (int r = 0; r < rows; r++)
                memcpy(plane + size_t(r) * in->plane_row_bytes + offset,
                       in->tile + size_t(r) * tile_row, bytes);
        }
    }
    return ok;
}

} // namespace

tiffinput *tiffinput_new(FILE *file, const char *path)
{
    tiffinput *in = new (std::nothrow) tiffinput();
    if (!in) {
        fprintf(stderr, "tiffinput: Cannot allocate memory.\n");
        return nullptr;
    }
    in->path = path;
    struct stat st;
    long long file_size = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    std::string why;
    int fd = dup(fileno(file));
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (fd < 0 || !options) {
        why = fd < 0 ? strerror(errno) : "not enough memory";
    } else {
        TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, in);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, in);
        // libtiff's own allocations (strip and tile buffers, tag arrays)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 30);
        // "m": read, never map: a file cut short while mapped would end
        // the process
        in->tif = TIFFFdOpenExt(fd, path, "rm", options);
        if (!in->tif) {
            close(fd);
            why = reason(in, "libtiff cannot open it");
        }
    }
    TIFFOpenOptionsFree(options);
    if (why.empty())
        why = examine(in, file_size);
    if (!why.empty()) {
        fprintf(stderr, "tiffinput: %s: %s.\n", path, why.c_str());
        tiffinput_delete(in);
        return nullptr;
    }
    in->damage.module = "tiffinput";
    in->damage.path = path;
    in->damage.height = in->height;
    return in;
}

int tiffinput_get_width(const tiffinput *in)
{
    return in->width;
}

int tiffinput_get_height(const tiffinput *in)
{
    return in->height;
}

int tiffinput_get_channels(const tiffinput *in)
{
    return in->colour;
}

bool tiffinput_has_alpha(const tiffinput *in)
{
    return in->alpha;
}

int tiffinput_get_max_code(const tiffinput *in)
{
    return in->format == SAMPLEFORMAT_IEEEFP ? 0 : in->max_code;
}

int tiffinput_get_orientation(const tiffinput *in)
{
    return in->orientation;
}

bool tiffinput_any_order(const tiffinput *in)
{
    return in->band != nullptr;
}

const colourdesc &tiffinput_get_colour(const tiffinput *in)
{
    return in->desc;
}

const std::string &tiffinput_get_kind(const tiffinput *in)
{
    return in->kind;
}

void tiffinput_read_row(tiffinput *in, int y, float *samples)
{
    const size_t out = size_t(in->colour) + (in->alpha ? 1 : 0);
    const size_t w = size_t(in->width);
    // where each stored sample of the row is: plane p's row, and the
    // stride and first index of sample s in it
    const unsigned char *planes[8] = {};
    std::string why;
    bool ok;
    if (in->band) {
        ok = true;
        if (in->band_first < 0 || y < in->band_first || y >= in->band_first + in->band_rows)
            ok = load_band(in, y, &why);
        else if (in->damage.seen.size() == size_t(in->height) && in->damage.seen[size_t(y)])
            ok = false;
        if (!ok && why.empty())
            why = "its band could not be decoded";
        const size_t plane_bytes = size_t(in->band_rows) * in->plane_row_bytes;
        for (int p = 0; p < (in->separate ? std::min(in->spp, 8) : 1); p++)
            planes[p] = in->band + plane_bytes * size_t(p) + size_t(y - in->band_first) * in->plane_row_bytes;
        if (!ok) {
            // every row of a band that failed counts
            for (int r = in->band_first; r < std::min(in->band_first + in->band_rows, in->height); r++)
                in->damage.add_row(r, why);
        }
    } else {
        ok = TIFFReadScanline(in->tif, in->line, uint32_t(y), 0) >= 0;
        if (!ok)
            in->damage.add_row(y, reason(in, "a row cannot be decoded"));
        planes[0] = in->line;
    }
    if (!ok) {
        memset(samples, 0, w * out * sizeof(float));
        return;
    }
    const bool integer = in->format != SAMPLEFORMAT_IEEEFP;
    const double scale = integer ? 1.0 / in->max_code : 1.0;
    const int alpha_sample = in->stored_colour; // the first extra sample
    auto stored = [&](size_t x, int s) {
        if (in->separate)
            return s < 8 ? sample(in, planes[s], x) : 0.0;
        return sample(in, planes[0], x * size_t(in->spp) + size_t(s));
    };
    for (size_t x = 0; x < w; x++) {
        float *px = samples + x * out;
        if (in->palette[0]) {
            size_t index = size_t(stored(x, 0));
            for (int c = 0; c < 3; c++)
                px[c] = float(in->palette[c][index] * scale);
        } else {
            for (int c = 0; c < in->colour; c++) {
                double v = stored(x, c);
                if (in->white_zero)
                    v = integer ? in->max_code - v : 1 - v;
                px[c] = float(v * scale);
            }
        }
        if (!in->alpha)
            continue;
        double a = stored(x, alpha_sample) * (integer ? 1.0 / ((1 << in->bps) - 1) : 1.0);
        px[in->colour] = float(a);
        if (in->associated && a > 0)
            for (int c = 0; c < in->colour; c++)
                px[c] = float(px[c] / a);
    }
}

const input_damage *tiffinput_get_damage(const tiffinput *in)
{
    return &in->damage;
}

void tiffinput_delete(tiffinput *in)
{
    if (!in)
        return;
    if (in->tif)
        TIFFClose(in->tif);
    free(in->line);
    free(in->band);
    free(in->tile);
    delete in;
}
