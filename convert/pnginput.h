// PNG reader over libpng, in two ways. For the converter: decodes the whole
// image when opened (palette, low-bit grey and tRNS expanded) and hands out
// any row as R, G, B[, A] samples of 8 or 16 bits; the file's colour
// metadata is not applied, only told. For the importer: rows decoded one at
// a time in the file's own channels, the colour chunks read and damage
// counted. The file is read once from start to end, so a pipe or a FIFO
// serves as well.
#ifndef PNGINPUT_H
#define PNGINPUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "damage.h"

struct pnginput_t;

// The most decoded image data, in bytes, read from an input whose size
// cannot be known beforehand (a pipe, a FIFO, a device): 4 GiB. A regular
// file is held instead to what its compressed data could inflate to.
const uint64_t pnginput_max_stream_bytes = uint64_t(1) << 32;

// Opens and decodes path. Before libpng starts, a header announcing more
// pixels than an int can count, more than the file could hold, or (from a
// stream) more than pnginput_max_stream_bytes is refused with a
// "pnginput: <path>: WxH image ..." line, and an empty file or one of
// another kind with "pnginput: <path> is an empty file, not a PNG image.\n"
// (or names the kind, and radimport where it reads it). Ancillary chunks
// other than tRNS are skipped unread, the colour chunks only looked at (see
// pnginput_get_unapplied). On failure prints "pnginput: ..." (or libpng's
// own error text) on stderr and returns null; nothing is printed when the
// handle itself cannot be allocated. The caller owns the handle until
// pnginput_delete.
[[nodiscard]] pnginput_t *pnginput_new(const char *path);

// The importer's reader: reads the header and the chunks before the image
// data from file (which it does not own; a pipe serves) with the same
// checks, and libpng reads the colour chunks (iCCP, sRGB, gAMA, cHRM). Rows
// come from pnginput_read_row; an interlaced image is decoded whole here.
// libpng's errors and warnings are kept, not printed; a failure prints
// "pnginput: <path>: <libpng's reason>.\n" and returns null.
[[nodiscard]] pnginput_t *pnginput_open(FILE *file, const char *path);

int pnginput_get_width(const pnginput_t *in);
int pnginput_get_height(const pnginput_t *in);
// 1 when rows carry R, G, B, A; 0 when they carry R, G, B.
int pnginput_has_alpha(const pnginput_t *in);
// 8 or 16: the bits of every sample; 16-bit samples are big-endian.
int pnginput_get_bit_depth(const pnginput_t *in);

// Row y (0 is the top, 0 <= y < height): width x (3 or 4) samples of
// bit_depth / 8 bytes each. Owned by the handle; a grey image's row is
// valid until the next call, a colour image's until pnginput_delete.
const unsigned char *pnginput_get_scanline(pnginput_t *in, int y);

// The colour chunks of the file that a reading as sRGB does not honour, for
// the converter's note: "" when there are none (no colour chunks, an sRGB
// chunk, or a gAMA of 1/2.2 within 2 % and a cHRM of sRGB's primaries),
// else their names ("iCCP", "gAMA, cHRM").
std::string pnginput_get_unapplied(const pnginput_t *in);

// The importer's reading (pnginput_open only).

// Samples a pixel as the file holds them once palettes are expanded and
// tRNS made alpha: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
int pnginput_get_channels(const pnginput_t *in);

// The colour chunks libpng accepted, in the order a PNG decoder takes
// them: iCCP first, then sRGB, then gAMA and cHRM.
struct pnginput_colour {
    std::vector<unsigned char> icc; // the iCCP profile, empty without one
    std::string icc_name;           // its name in the chunk
    bool srgb = false;
    bool has_gamma = false;
    double gamma = 0; // the file gamma (0.45455 for an encoding of 1 / 2.2)
    bool has_chroma = false;
    double chroma[8] = {}; // red, green, blue, white, CIE xy
    std::string dropped;   // libpng's words for a colour chunk it refused, if any
};
const pnginput_colour *pnginput_get_colour(const pnginput_t *in);

// Decodes the next row (rows are read in turn from 0): width x channels
// samples of bit_depth / 8 bytes (16-bit ones big-endian), owned by the
// handle and valid until the next call. When libpng fails on the data, that
// row and every later one are delivered as zeros and all counted as damage
// with its words at once.
const unsigned char *pnginput_read_row(pnginput_t *in, int y);

// The rows that could not be decoded; owned by the handle.
const input_damage *pnginput_get_damage(const pnginput_t *in);

// Releases the decoded image, libpng's structures and the file; null is
// allowed.
void pnginput_delete(pnginput_t *in);

struct pnginput_closer {
    void operator()(pnginput_t *in) const { pnginput_delete(in); }
};
using pnginput_ptr = std::unique_ptr<pnginput_t, pnginput_closer>;

#endif
