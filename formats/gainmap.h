// gainmap: a JPEG that every viewer shows in SDR and that HDR screens show
// in HDR, as the Ultra HDR image format (version 1.0) and ISO 21496-1 lay it
// out: the SDR rendition is the base JPEG, streamed through libjpeg-turbo
// into memory as rows come; the gain map is the log2 ratio of the HDR
// rendition's luminance to the base's, kept for the whole image and encoded
// at the end between its least and largest value as a grey JPEG, which
// jpegassemble joins to the base with the metadata.
#ifndef GAINMAP_H
#define GAINMAP_H

#include <cstdio>

#include "jpegoutput.h"
#include "rgba.h"

// The offsets added to both renditions before their ratio is taken, so that
// black has a finite boost: the format's recommended 1/64.
constexpr double gainmap_offset = 1.0 / 64;

// The boost of one pixel in stops, log2((hdr + k) / (sdr + k)) with k the
// offset, from the luminances of the HDR rendition (1.0 is the SDR white;
// not a number and negative values as 0) and the SDR one (0 ... 1).
double gainmap_boost(double hdr_y, double sdr_y);

// A boost as the map's 8-bit value: its place between least and largest,
// clipped to 0 ... 1, raised to gamma, times 255, rounded.
unsigned char gainmap_encode(double boost, double least, double largest, double gamma);

struct gainmap_options {
    jpegoutput_options jpeg;  // the base's; the map is grey at the same quality
    int scale = 1;            // the map at full (1) or half (2) resolution, averaged
    double gamma = 1;         // the map's gamma, > 0
    double max_boost = 3;     // boosts are clipped to at most this many stops, > 0
};

struct gainmap;

// Starts a w x h image for path (in messages): the base JPEG's compressor
// and the map, allocated whole. On failure prints "gainmap: <reason>\n" (or
// jpegoutput's message) and returns null.
[[nodiscard]] gainmap *gainmap_new(const char *path, int w, int h, const gainmap_options &o);

// The next row: the base's sRGB bytes (R, G, B, as the base JPEG stores
// them) and the HDR rendition's linear light. Both are only read.
void gainmap_write_scanline(gainmap *g, const unsigned char *base, const rgba_t *hdr);

// Completes the base, encodes the map and writes the whole file to file.
// Returns 0, or 1 after a message ("gainmap: Cannot write <path>:
// <reason>\n", or jpegoutput's).
[[nodiscard]] int gainmap_finish(gainmap *g, FILE *file);

// After gainmap_finish: the boosts of the map's values 0 and 255, in stops.
void gainmap_range(const gainmap *g, double *least, double *largest);

void gainmap_delete(gainmap *g);

#endif
