// imageinput: any photograph file as the suite's rows, linear Rec. 709 with
// the D65 white. The file's kind is told by its first bytes (sniff); its
// decoder hands over the samples as stored with what they mean (colourdesc);
// here they are turned into linear Rec. 709 (lcms2 for ICC profiles, the
// format's own curve otherwise, a matrix for other primaries or CIE XYZ) and
// put the right way up. Rows stream where the file allows; an image that
// must be turned (EXIF orientations 3 to 8 from a stream, columns of a
// Radiance picture) is held whole, as halves.
#ifndef IMAGEINPUT_H
#define IMAGEINPUT_H

#include <memory>
#include <string>

#include "damage.h"
#include "rgba.h"

struct imageinput;

// How to read raw floats, which carry no header: a width and height above 0
// ask for them whatever the file's first bytes, channels of 1 (grey), 3
// (RGB) or 4 (RGBA), and the byte order.
struct imageinput_raw {
    int width = 0, height = 0;
    int channels = 1;
    bool big_endian = false;
};

// Opens path (a file, or a pipe for the kinds read in order: JPEG, PNG,
// Radiance, PFM, PPM, PGM, raw floats) and reads its header. On failure
// prints the decoder's line ("tiffinput: ...", "imageinput: <path> is a
// GIF image, which radimport does not read ...") and returns null. The
// caller owns the handle until imageinput_delete.
[[nodiscard]] imageinput *imageinput_new(const char *path, const imageinput_raw &raw = {});

// The picture's size, turned as it is shown.
int imageinput_get_width(const imageinput *in);
int imageinput_get_height(const imageinput *in);

// Row y of the picture (0 is the top), R, G, B linear Rec. 709 and alpha as
// stored (straight, not multiplied into the colour), owned by the handle and
// valid until the next call. Rows are best read in turn from the top; a
// held image is decoded whole at the first call.
const rgba_t *imageinput_get_scanline(imageinput *in, int y);

// What the decoder found damaged (rows, or libjpeg's warnings); owned by
// the handle. It may be complete when the file is opened: a regular file
// shorter than its header says.
const input_damage *imageinput_get_damage(const imageinput *in);

// Whether every row from the first damaged one to the last is known lost
// (a file shorter than its header says, data that went wrong where no
// later row can be found): reading on would find nothing.
bool imageinput_rest_lost(const imageinput *in);

// What the reading applied, for the importer's note: the kind first, with
// "(HDR)" for scene-referred data (OpenEXR, Radiance, PFM, floating-point
// TIFF, raw floats) or "(SDR)" for display-referred integers, then each
// conversion, "; "-separated: "8-bit JPEG (SDR); ICC profile "Adobe RGB
// (1998)" applied; EXIF orientation 6 applied".
const std::string &imageinput_get_note(const imageinput *in);

// Closes the file and releases everything; null is allowed.
void imageinput_delete(imageinput *in);

struct imageinput_closer {
    void operator()(imageinput *in) const { imageinput_delete(in); }
};
using imageinput_ptr = std::unique_ptr<imageinput, imageinput_closer>;

// The steps of prog.h reach the reader through these.
inline int prog_get_width(const imageinput *in)
{
    return imageinput_get_width(in);
}
inline int prog_get_height(const imageinput *in)
{
    return imageinput_get_height(in);
}
inline const rgba_t *prog_get_scanline(imageinput *in, int y)
{
    return imageinput_get_scanline(in, y);
}
inline const input_damage *prog_get_damage(const imageinput *in)
{
    return imageinput_get_damage(in);
}

#endif
