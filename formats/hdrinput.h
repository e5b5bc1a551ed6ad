// Radiance HDR reader (the RGBE and XYZE pictures of the Radiance lighting
// system, ".hdr" and ".pic"): the header with its FORMAT, EXPOSURE,
// COLORCORR and PRIMARIES lines, the resolution line in any of its eight
// orientations, then scanlines one at a time, run-length coded in the new
// way or the old, or flat. The file is read once from start to end, so a
// pipe serves as well.
#ifndef HDRINPUT_H
#define HDRINPUT_H

#include <cstdio>
#include <memory>
#include <string>

#include "colourdesc.h"
#include "damage.h"

struct hdrinput;

// Reads the header of the picture in file (read from where it stands,
// normally its start; the handle does not own the stream) and checks its
// size: at most 2^20 pixels a side and no more pixels than an int counts.
// On failure prints "hdrinput: <path>: <reason>.\n" and returns null. The
// caller owns the handle until hdrinput_delete.
[[nodiscard]] hdrinput *hdrinput_new(FILE *file, const char *path);

// The scanlines as stored: how many, and the pixels of each.
int hdrinput_get_scanlines(const hdrinput *in);
int hdrinput_get_scanline_length(const hdrinput *in);

// How the stored scanlines make the picture, as an EXIF orientation (1 ...
// 8) of the image whose rows are the scanlines: 1 for the usual "-Y N +X M"
// (scanlines from the top, pixels from the left), 4 for "+Y N +X M" (from
// the bottom), 5 ... 8 for the X-major lines whose scanlines are columns.
int hdrinput_get_orientation(const hdrinput *in);

// What the samples mean: linear light, Rec. 709 primaries unless a
// PRIMARIES line gives others, or CIE XYZ (FORMAT=32-bit_rle_xyze) with the
// equal-energy white as neutral, as Radiance takes it; the scale undoes the
// EXPOSURE and COLORCORR lines (the multipliers applied to the picture).
const colourdesc &hdrinput_get_colour(const hdrinput *in);

// What the header changed, for the importer's note: "RGBE", "EXPOSURE 2
// undone" and the like, "; "-separated.
const std::string &hdrinput_get_summary(const hdrinput *in);

// Decodes the next scanline into rgb, 3 floats a pixel: each mantissa m of
// a pixel with exponent e as m * 2^(e - 136), 0 where e is 0. Radiance's
// own library adds half a step to m; the writers people use (OpenImageIO,
// ImageMagick, pfstools) truncate v * 256 / 2^(e - 128) and their readers
// take m as it is, so that 1.0 comes back as 1.0 and a channel of 0 as 0,
// and so does this one.
// A scanline that cannot be decoded (the file ends, a run overruns it) is
// delivered as zeros and counted as damage, and so is every later one, at
// once: none can be found after it.
void hdrinput_read_scanline(hdrinput *in, float *rgb);

// The scanlines that could not be read; owned by the handle.
const input_damage *hdrinput_get_damage(const hdrinput *in);

// Releases the handle (not the stream); null is allowed.
void hdrinput_delete(hdrinput *in);

struct hdrinput_closer {
    void operator()(hdrinput *in) const { hdrinput_delete(in); }
};
using hdrinput_ptr = std::unique_ptr<hdrinput, hdrinput_closer>;

#endif
