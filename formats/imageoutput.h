// imageoutput: one writer for the formats people view, taking rows of
// linear Rec. 709 light like exroutput: an sRGB JPEG or PNG from a
// display-referred image, a PQ or HLG AVIF or JPEG XL from a scene-referred
// one, or a JPEG with a gain map from both renditions. The format is chosen
// by the options (imageoutput_format_of reads a file name's extension).
// Every byte goes through the suite's write policy (outfile.h): the target
// is replaced only by a completed file.
#ifndef IMAGEOUTPUT_H
#define IMAGEOUTPUT_H

#include <cstdint>
#include <memory>

#include "encode.h"
#include "rgba.h"

struct imageoutput;

enum imageoutput_format {
    IMAGEOUTPUT_UNKNOWN = -1,
    IMAGEOUTPUT_JPEG,
    IMAGEOUTPUT_PNG,
    IMAGEOUTPUT_AVIF,
    IMAGEOUTPUT_JXL,
};

// The format a file name asks for by its extension (any case): .jpg,
// .jpeg, .png, .avif, .jxl; IMAGEOUTPUT_UNKNOWN for any other.
imageoutput_format imageoutput_format_of(const char *path);

// The name of a format in messages: "JPEG", "PNG", "AVIF", "JPEG XL".
const char *imageoutput_format_name(imageoutput_format f);

struct imageoutput_options {
    imageoutput_format format = IMAGEOUTPUT_JPEG;
    int width = 0, height = 0;
    // sRGB for JPEG and PNG; PQ or HLG for AVIF and JPEG XL
    encode_transfer transfer = ENCODE_SRGB;
    int bits = 8;              // 8 or 16 for PNG, 10 or 12 for AVIF and JPEG XL, 8 else
    int quality = 90;          // 1 ... 100, JPEG, AVIF and JPEG XL
    bool subsample = true;     // chroma 4:2:0 (JPEG, AVIF), else 4:4:4
    bool progressive = true;   // JPEG
    encode_dither dither = ENCODE_DITHER_NONE; // 8-bit codes
    int png_level = 2;         // zlib level 0 ... 9
    double white_nits = 203;   // the light of 1.0 for PQ and HLG, cd/m2
    // A JPEG with a gain map: each row comes with its SDR rendition, which
    // the base image shows; the map rebuilds the HDR rows from it.
    bool gain_map = false;
    int map_scale = 1;         // 1: the map at full resolution, 2: at half
    double map_gamma = 1;      // the map's gamma (> 0)
    double max_boost = 3;      // the largest boost the map holds, in stops (> 0)
};

// The largest image a format holds, for its refusal message: each side at
// most max_side pixels, and at most max_pixels pixels.
struct imageoutput_limits {
    long long max_side;
    long long max_pixels;
    const char *why; // the format's reason, "AV1 codes each side in 16 bits"
};
imageoutput_limits imageoutput_limits_of(imageoutput_format f);

// Creates the output for path: checks the size against the format (a
// refusal prints "imageoutput: <format> holds at most ..."), opens the
// target and allocates everything the encoder needs for the whole image, so
// that a lack of memory shows before any row is read. On failure prints
// the module's message and returns null; nothing is left behind.
[[nodiscard]] imageoutput *imageoutput_new(const char *path, const imageoutput_options &o);

// Takes the next row, top first, of width pixels in linear light (Rec. 709
// primaries; 1.0 is white for SDR, diffuse white for HDR); base is the SDR
// rendition's row for a gain map, else null. Rows are only read. Not a
// number and negative values count as 0, infinity as the brightest value
// the format holds. Alpha is not written (see imageoutput_translucent).
void imageoutput_write_scanline(imageoutput *out, const rgba_t *row,
                                const rgba_t *base = nullptr);

// Encodes what the whole-image formats hold, completes the file and moves
// it over the target. Returns 0, or 1 after a message when rows are
// missing, the encoder failed or a write was refused; the target is then
// as it was. Commit at most once.
[[nodiscard]] int imageoutput_commit(imageoutput *out);

// The path the output was created for.
const char *imageoutput_get_path(const imageoutput *out);

// Whether a target written through (a device, FIFO or stream) has already
// received part of the picture (see outfile_target_changed).
bool imageoutput_target_changed(const imageoutput *out);

// How many pixels had an alpha other than 1 (which is not written).
long long imageoutput_translucent(const imageoutput *out);

// For PQ and HLG, after the last row: the content light levels of CTA-861.3
// in cd/m2 (the largest of R, G, B over the image, and its mean), computed
// from the BT.2020 light written. Both 0 for SDR.
void imageoutput_light_levels(const imageoutput *out, int *max_cll, int *max_fall);

// For a gain map, after the commit: the least and largest boost it holds,
// in stops (log2), as its metadata says.
void imageoutput_gain_range(const imageoutput *out, double *least, double *largest);

// Releases the output, discarding it unless it was committed; null is
// allowed.
void imageoutput_delete(imageoutput *out);

struct imageoutput_closer {
    void operator()(imageoutput *out) const { imageoutput_delete(out); }
};
using imageoutput_ptr = std::unique_ptr<imageoutput, imageoutput_closer>;

// The finish step's view of it (see prog.h).
inline int prog_commit(imageoutput *out)
{
    return imageoutput_commit(out);
}
inline const char *prog_output_path(const imageoutput *out)
{
    return imageoutput_get_path(out);
}
inline bool prog_output_changed(const imageoutput *out)
{
    return imageoutput_target_changed(out);
}

#endif
