// jxloutput: an HDR JPEG XL image over libjxl: BT.2100 (BT.2020 primaries,
// D65 white) with the PQ or HLG transfer, 10 or 12 bits a sample as the
// image's declared depth. libjxl 0.7 takes a whole frame, so rows collect in
// one buffer of 16-bit codes (6 bytes a pixel), handed over at the end and
// released before the encoding proper; the file is written as libjxl makes
// it. Single-threaded.
#ifndef JXLOUTPUT_H
#define JXLOUTPUT_H

#include <cstdint>
#include <cstdio>

#include "encode.h"

struct jxloutput;

// Starts a w x h image (path names it in messages). quality 1 ... 100 maps
// onto libjxl's distance as its cjxl maps it (90 is distance 1, visually
// lossless; 100 is lossless). On failure prints "jxloutput: <reason>\n" and
// returns null.
[[nodiscard]] jxloutput *jxloutput_new(const char *path, int w, int h, int bits,
                                       encode_transfer transfer, int quality);

// The next row: w x 3 16-bit codes R, G, B of the signal (0 ... 65535 for
// 0 ... 1). Only read.
void jxloutput_write_scanline(jxloutput *out, const uint16_t *rgb);

// Encodes the image and writes it to file. Returns 0, or 1 after
// "jxloutput: Cannot write <path>: <reason>\n".
[[nodiscard]] int jxloutput_finish(jxloutput *out, FILE *file);

void jxloutput_delete(jxloutput *out);

#endif
