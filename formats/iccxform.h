// iccxform: colour management through lcms2. Samples described by an ICC
// profile, or linear samples of given primaries and white, are turned into
// linear Rec. 709 with the D65 white, the suite's working space, white points
// adapted with the Bradford transform (lcms2's, as ICC profiles adapt to
// their D50 connection space).
#ifndef ICCXFORM_H
#define ICCXFORM_H

#include <memory>
#include <string>
#include <vector>

struct iccxform;

// A transform from the profile's colour space to linear Rec. 709, relative
// colorimetric, in floats that are not clipped (colours outside Rec. 709 keep
// their negative or large values). channels is what the samples carry: 1
// (grey), 3 (RGB) or 4 (CMYK), followed by an alpha sample when alpha is set;
// the profile must be of that colour space. width is the most pixels a call
// converts. Samples that are integers code / max_code (max_code 0 for
// floats) are converted through tables where the transform allows it (see
// iccxform_apply). Returns null with *why set to the reason ("it describes
// CMYK samples, not RGB ones", or lcms2's words) when the profile cannot be
// used; the caller owns the handle until iccxform_delete.
[[nodiscard]] iccxform *iccxform_new(const std::vector<unsigned char> &profile, int channels,
                                     bool alpha, int max_code, int width, std::string *why);

// The profile's description ("Adobe RGB (1998)"), made printable; "" when it
// has none.
const std::string &iccxform_get_description(const iccxform *x);

// Converts n pixels (n <= width). in holds the colour channels (and alpha)
// of each pixel, each 0 ... 1 (CMYK: 1 is full ink); out receives R, G, B
// and leaves A untouched, four floats a pixel. lcms2 takes some 0.2 us a
// pixel in floats; for integer samples of a profile whose channels act
// apart (curves, then a matrix: the matrix-shaper profiles cameras and
// editors embed) the result is lcms2's own for each channel alone, summed:
// tables made when the handle is, and checked against lcms2 on a spread of
// colours (within 1e-5 of the brightest channel) before they are used.
void iccxform_apply(iccxform *x, const float *in, float *out, int n);

// Releases the transform; null is allowed.
void iccxform_delete(iccxform *x);

struct iccxform_closer {
    void operator()(iccxform *x) const { iccxform_delete(x); }
};
using iccxform_ptr = std::unique_ptr<iccxform, iccxform_closer>;

// The matrix that takes linear RGB of the given primaries and white
// (chroma: red, green, blue and white as CIE xy), or with xyz set CIE XYZ
// whose neutral has chroma's white, to linear Rec. 709 with the D65 white:
// m[0], m[1], m[2] make R from the three inputs, and so on. Returns false
// when lcms2 refuses the chromaticities (a primary on the axis, three in a
// line).
[[nodiscard]] bool iccxform_matrix(const double chroma[8], bool xyz, double m[9]);

#endif
