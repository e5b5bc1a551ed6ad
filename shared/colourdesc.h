// colourdesc: what a decoder's samples mean, as the file says (or as its
// format defines it when the file says nothing). A decoder fills one in and
// never converts colour itself; the import stage turns the samples into
// linear Rec. 709 with it.
#ifndef COLOURDESC_H
#define COLOURDESC_H

#include <cmath>
#include <vector>

// How a sample's value relates to light.
enum colour_transfer {
    COLOUR_LINEAR, // proportional to light
    COLOUR_SRGB,   // the sRGB curve (IEC 61966-2-1)
    COLOUR_BT709,  // encoded by ITU-R BT.709's curve (netpbm's definition of PPM and PGM)
    COLOUR_GAMMA,  // a pure power: light = value ^ gamma
    COLOUR_ICC,    // an ICC profile, which says everything (curves, primaries, white)
};

// CIE 1931 xy of the red, green and blue primaries and of the white, in that
// order: ITU-R BT.709, which sRGB shares, with the D65 white.
const double colour_rec709[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

// The equal-energy white (CIE illuminant E), which Radiance and libtiff's
// LogLuv take as the neutral of CIE XYZ pictures.
const double colour_white_e[2] = {1.0 / 3, 1.0 / 3};

struct colourdesc {
    colour_transfer transfer = COLOUR_SRGB;
    double gamma = 1; // COLOUR_GAMMA's exponent (a PNG file gamma of 0.45455 gives 2.2)
    // Primaries and white of RGB samples; for XYZ samples only the white
    // counts, the chromaticity their neutral has.
    double chroma[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    bool xyz = false;               // the samples are CIE X, Y, Z (linear)
    std::vector<unsigned char> icc; // COLOUR_ICC's profile
    double scale[3] = {1, 1, 1};    // multipliers of the linear channels (undoing an exposure)
};

// Whether chromaticities are Rec. 709's with the D65 white, to the 1e-4 that
// tells apart every pair of standard primaries while a file's rounding of
// Rec. 709's own (to float, or to PNG's 1e-5) still counts as them.
inline bool colour_is_rec709(const double chroma[8])
{
    for (int i = 0; i < 8; i++)
        if (!(std::fabs(chroma[i] - colour_rec709[i]) <= 1e-4))
            return false;
    return true;
}

// ITU-R BT.709's transfer function undone exactly: the encoding is
// V = 4.5 L below L = 0.018 and V = 1.099 L^0.45 - 0.099 from there, so
// L = V / 4.5 up to V = 0.081 (0.018 itself) and ((V + 0.099) / 1.099)^(1 /
// 0.45) above. (The rounded constants leave the curve a step at the break:
// no V of 0.081 ... 0.0812 is encoded.) Values outside [0, 1] are clipped
// first, as integer samples cannot be.
inline double bt709_decode(double v)
{
    if (!(v > 0))
        return 0;
    if (v > 1)
        return 1;
    if (v <= 0.081)
        return v / 4.5;
    return std::pow((v + 0.099) / 1.099, 1 / 0.45);
}

#endif
