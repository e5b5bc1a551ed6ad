// avifoutput: an HDR AVIF still image over libavif and libaom: BT.2020
// primaries and matrix, PQ or HLG transfer (CICP 9/16/9 or 9/18/9), full
// range, 10 or 12 bits, chroma 4:2:0 or 4:4:4, with the content light levels
// of CTA-861.3 in a 'clli' property. Rows are converted to YCbCr as they
// come (libavif's conversion, two rows at a time) into planes that hold the
// whole image; libaom encodes them at the end, single-threaded.
#ifndef AVIFOUTPUT_H
#define AVIFOUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "encode.h"

struct avifoutput;

// Starts a w x h image (path names it in messages): bits 10 or 12,
// transfer ENCODE_PQ or ENCODE_HLG, quality 1 ... 100 (mapped onto AV1's
// quantiser 63 ... 0 as libavif's later versions map it). Allocates the
// planes; on failure prints "avifoutput: <reason>\n" and returns null.
[[nodiscard]] avifoutput *avifoutput_new(const char *path, int w, int h, int bits,
                                         encode_transfer transfer, int quality, bool subsample);

// The next row: w x 3 16-bit codes R, G, B of the signal (0 ... 65535 for
// 0 ... 1). Only read.
void avifoutput_write_scanline(avifoutput *out, const uint16_t *rgb);

// Encodes the image, adds the light levels (cd/m2) and writes the file to
// file. Returns 0, or 1 after "avifoutput: Cannot write <path>: <reason>\n".
[[nodiscard]] int avifoutput_finish(avifoutput *out, FILE *file, unsigned max_cll,
                                    unsigned max_fall);

void avifoutput_delete(avifoutput *out);

// Adds a content light level property ('clli': MaxCLL and MaxFALL, 16 bits
// each, clipped to 65535) to the primary item of an HEIF/AVIF file held in
// *file: the box joins the item property container, the primary item gains
// an association with it, and the boxes that hold them and the item
// locations of data after them move by the bytes added. False with the
// reason when the file is not laid out as a single meta box with iloc,
// pitm, ipco and ipma that can be read; *file is then unchanged.
[[nodiscard]] bool avifoutput_add_clli(std::string *file, unsigned max_cll, unsigned max_fall,
                                       std::string *why);

#endif
