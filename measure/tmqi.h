// The tone-mapped image quality index (Yeganeh and Wang, "Objective Quality
// Assessment of Tone-Mapped Images", IEEE Transactions on Image Processing
// 22(2), 2013) as pure functions of luminance planes: the structural
// fidelity S with its five per-scale values, the statistical naturalness N
// and their combination Q. Where the paper leaves a choice these functions
// make the one of the authors' published MATLAB code (TMQI.m, version 1.0);
// radtmqi(1) lists them.
#ifndef TMQI_H
#define TMQI_H

// Scales of the structural fidelity, finest first.
const int tmqi_scales = 5;

// The smallest width and height the five scales leave an 11 x 11 window
// in: each scale halves the image (rounding up), so the fifth has
// ceil(n / 16) >= 11 pixels each way.
const int tmqi_min_size = 161;

struct tmqi_result {
    double q;                  // the index, 0 ... 1
    double s;                  // structural fidelity
    double s_scale[tmqi_scales]; // structural fidelity of each scale, finest first
    double n;                  // statistical naturalness
};

// Luminance of a pixel for the index: the middle row of the sRGB matrix,
// for the HDR image's linear values and for the 8-bit image's code values
// (0 ... 255) alike, as the authors' code computes both.
inline double tmqi_luminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The HDR luminance plane scaled as the index sees it, in place: shifted so
// that its minimum is 0 and multiplied by round((2^32 - 1) / range). A
// plane with no range becomes all 0. The values must be finite.
void tmqi_scale_hdr(double *hdr, long n);

// Structural fidelity of one scale: the mean over the 11 x 11 Gaussian
// windows (sigma 1.5) that fit wholly in the w x h planes of the local
// fidelity, with deviations mapped through the Gaussian CDF of the
// contrast-sensitivity threshold at spatial frequency sf (cycles per
// degree). hdr is scaled (tmqi_scale_hdr), ldr is 8-bit luminance. NaN
// when no window fits. Returns -1 when memory runs out, through *s kept.
int tmqi_scale_fidelity(const double *hdr, const double *ldr, int w, int h, double sf,
                        double *s);

// Statistical naturalness of a w x h 8-bit luminance plane: the brightness
// likelihood of its mean (Gaussian, mean 115.94, deviation 27.99) times the
// contrast likelihood of the mean deviation of its 11 x 11 blocks
// (Beta(4.4, 10.1) of deviation / 64.29), each divided by its peak. Blocks
// are laid from the top left; a partial block at the right or bottom is
// padded with zeros to 11 x 11 and counts by the pixels it covers.
double tmqi_naturalness(const double *ldr, int w, int h);

// The whole index of a w x h pair (both at least tmqi_min_size): hdr holds
// linear luminance and is scaled in place; ldr holds the 8-bit image's
// luminance of code values. The five scales are 2 x 2 means of the previous
// one (the last row or column repeated at an odd size). A negative
// per-scale fidelity makes S 0 (the paper's product of powers has no real
// value then). Returns 0, or -1 when memory runs out.
int tmqi_index(double *hdr, const double *ldr, int w, int h, tmqi_result *r);

#endif
