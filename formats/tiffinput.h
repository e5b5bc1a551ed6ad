// TIFF reader over libtiff: the first image of the file, grey, RGB, palette
// or CMYK, with or without alpha, in 1 to 16-bit integers or 16, 24, 32 or
// 64-bit floats, LogLuv and LogL (SGILog) as CIE XYZ floats, JPEG-compressed
// YCbCr as RGB; strips or tiles, either planar configuration, every
// compression and predictor libtiff decodes. Rows are decoded on demand:
// strips of interleaved samples a row at a time, tiles and planes a row of
// tiles or a strip of each plane at a time.
#ifndef TIFFINPUT_H
#define TIFFINPUT_H

#include <cstdio>
#include <memory>
#include <string>

#include "colourdesc.h"
#include "damage.h"

struct tiffinput;

// Opens the TIFF file (which must be seekable; the handle reads through its
// own descriptor and does not own the stream). Refuses, with
// "tiffinput: <path>: <reason>.\n" (libtiff's words where it refused), what
// it cannot read (signed integers, CIELAB, YCbCr without JPEG compression,
// more than 16-bit integers), sides beyond 2^20 pixels, more pixels than an
// int counts, and tiles, strips of separate planes or an image whose size
// its file's data could not possibly decode to. The caller owns the handle
// until tiffinput_delete.
[[nodiscard]] tiffinput *tiffinput_new(FILE *file, const char *path);

// The image as stored.
int tiffinput_get_width(const tiffinput *in);
int tiffinput_get_height(const tiffinput *in);
// The colour samples of a pixel: 1 (grey, LogL's Y), 3 (RGB, palette
// colours, LogLuv's X, Y, Z) or 4 (CMYK), followed by alpha when it has one.
int tiffinput_get_channels(const tiffinput *in);
bool tiffinput_has_alpha(const tiffinput *in);
// The largest value of an integer sample (255, 65535, 15 ...), which
// read_row maps to 1; 0 for float samples, handed over as they are.
int tiffinput_get_max_code(const tiffinput *in);
// The Orientation tag (1 ... 8, numbered as EXIF numbers them), 1 without it.
int tiffinput_get_orientation(const tiffinput *in);
// Whether rows may be read in any order at no extra cost.
bool tiffinput_any_order(const tiffinput *in);
// What the samples mean: the ICC profile when the file has one; otherwise
// sRGB for integers, linear light for floats (Rec. 709 primaries, or the
// file's PrimaryChromaticities and WhitePoint), CIE XYZ with the
// equal-energy white for LogLuv, as libtiff takes it.
const colourdesc &tiffinput_get_colour(const tiffinput *in);
// The kind for the importer's note: "8-bit TIFF", "32-bit float TIFF",
// "LogLuv TIFF" and the like.
const std::string &tiffinput_get_kind(const tiffinput *in);

// Row y of the image as stored (0 is the first) into samples, channels (+1
// with alpha) floats a pixel: integers scaled to 0 ... 1 by their largest
// value (a palette's colours too; white-is-zero grey turned round),
// associated alpha divided out. A row that cannot be decoded is delivered
// as zeros and counted as damage, with libtiff's words.
void tiffinput_read_row(tiffinput *in, int y, float *samples);

// The rows that could not be decoded; owned by the handle.
const input_damage *tiffinput_get_damage(const tiffinput *in);

// Closes libtiff's handle and releases everything; null is allowed.
void tiffinput_delete(tiffinput *in);

struct tiffinput_closer {
    void operator()(tiffinput *in) const { tiffinput_delete(in); }
};
using tiffinput_ptr = std::unique_ptr<tiffinput, tiffinput_closer>;

#endif
