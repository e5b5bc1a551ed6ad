// jpegoutput: JPEG compression over libjpeg-turbo, one row at a time, into a
// stdio stream or into memory: RGB stored as YCbCr 4:2:0 or 4:4:4 with the
// sRGB ICC profile, or one grey component (a gain map); baseline or
// progressive.
#ifndef JPEGOUTPUT_H
#define JPEGOUTPUT_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct jpegoutput;

struct jpegoutput_options {
    int quality = 90;          // libjpeg's scale, 1 ... 100
    bool subsample = true;     // chroma at half resolution both ways (4:2:0), else 4:4:4
    bool progressive = true;   // libjpeg's simple progression, optimised Huffman tables
    bool grey = false;         // one component, no profile
};

// The largest side libjpeg writes.
constexpr int jpegoutput_max_side = 65500;

// Starts a JPEG of width x height (1 ... jpegoutput_max_side each), written
// to file as it is made, or kept in memory when file is null; path names
// the output in messages. The markers up to the image data are written
// first: JFIF, then for RGB the sRGB profile (APP2). A baseline image is
// streamed; a progressive one is held by libjpeg as coefficients (2 bytes
// each) until jpegoutput_finish. On failure prints "jpegoutput: <reason>\n"
// and returns null.
[[nodiscard]] jpegoutput *jpegoutput_new(FILE *file, const char *path, int width, int height,
                                         const jpegoutput_options &options);

// Writes the next row, top first: width x 3 bytes R, G, B (sRGB-encoded),
// or width bytes for grey. A failure is reported once on stderr
// ("jpegoutput: Cannot write <path>: <reason>\n") and fails
// jpegoutput_finish.
void jpegoutput_write_scanline(jpegoutput *out, const unsigned char *row);

// Completes the image (the last scans and EOI). Returns 0, or 1 when rows
// are missing or a write failed (after its message).
[[nodiscard]] int jpegoutput_finish(jpegoutput *out);

// The bytes of a finished output kept in memory; owned by out.
const unsigned char *jpegoutput_bytes(const jpegoutput *out, size_t *size);

// Releases everything; null is allowed.
void jpegoutput_delete(jpegoutput *out);

struct jpegoutput_closer {
    void operator()(jpegoutput *out) const { jpegoutput_delete(out); }
};
using jpegoutput_ptr = std::unique_ptr<jpegoutput, jpegoutput_closer>;

// The sRGB ICC profile the RGB images carry, made by lcms2 (its built-in
// sRGB, saved as a version 2 profile so that older viewers read it too);
// empty when lcms2 could not make it.
const std::string &jpegoutput_srgb_profile();

#endif
