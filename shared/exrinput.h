// Row-at-a-time reader of RGBA EXR images: any row of the data window as an
// array of rgba_t doubles, decoded on demand from the file's half floats.
#ifndef EXRINPUT_H
#define EXRINPUT_H

#include "damage.h"
#include "rgba.h"

struct exrinput_t;

// What exrinput_new does with chromaticities other than Rec. 709's (every
// program of the suite assumes Rec. 709 primaries): say so in a note, or
// keep them for the caller, who converts (see exrinput_get_chromaticities).
enum exrinput_colour { EXRINPUT_NOTE_CHROMATICITIES, EXRINPUT_KEEP_CHROMATICITIES };

// Opens path. On failure prints "exrinput: <reason>\n" on stderr and returns
// null; names from the file in it, and in the library's texts, are shown
// through printable(). A file whose "chromaticities" are not Rec. 709's
// (within 1e-4) gets one note, "exrinput: <path>: its chromaticities (...)
// are not Rec. 709's, ...", unless colour asks to keep them. Luminance and
// chroma channels are read at any resolution: subsampled chroma through the
// library's RGBA interface, full-resolution RY and BY converted with its
// YCA functions. The caller owns the handle until exrinput_delete.
[[nodiscard]] exrinput_t *exrinput_new(const char *path,
                                       exrinput_colour colour = EXRINPUT_NOTE_CHROMATICITIES);

// The chromaticities of the part read (red, green, blue and white, CIE xy):
// true when its header has the attribute; false, with chroma untouched,
// when it has none (Rec. 709's are then meant).
bool exrinput_get_chromaticities(const exrinput_t *in, double chroma[8]);

// Width and height of the file's data window.
int exrinput_get_width(const exrinput_t *in);
int exrinput_get_height(const exrinput_t *in);

// Row y (0 is the top of the data window, 0 <= y < height), owned by the
// handle and valid until the next call on it or exrinput_delete. A row the
// library cannot decode is delivered as zeros and counted as damage.
const rgba_t *exrinput_get_scanline(exrinput_t *in, int y);

// The rows that could not be decoded so far, each counted once, with the
// library's reason for the first; owned by the handle.
const input_damage *exrinput_get_damage(const exrinput_t *in);

// Closes the file and releases the handle; null is allowed.
void exrinput_delete(exrinput_t *in);

#endif
