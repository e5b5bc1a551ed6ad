// The guided filter (He, Sun and Tang, "Guided Image Filtering", ECCV 2010
// and IEEE TPAMI 35(6), 2013) of a plane guided by itself: an edge-aware
// smoothing that follows every edge stronger than sqrt(eps) and averages
// what is weaker. It is computed on a plane reduced by a whole factor and
// applied at full size through its linear coefficients (He and Sun, "Fast
// Guided Filter", 2015), so its memory depends on the reduced plane alone.
#ifndef GUIDED_H
#define GUIDED_H

#include <vector>

// The filter's linear coefficients on a reduced plane: the smoothed value
// at a point whose guide value is i is a * i + b, a and b interpolated.
struct guided_coeffs {
    int w = 0, h = 0; // the reduced plane's size
    int factor = 1;   // full-size pixels per reduced pixel, each way
    std::vector<double> a, b;
};

// Mean over the (2r + 1)^2 window of each pixel of a w x h plane, the
// window cut at the borders (divided by the pixels it holds). in and out may
// be the same plane. Returns 0, or -1 when memory runs out.
int guided_box_mean(const double *in, int w, int h, int r, double *out);

// The coefficients of the filter of the w x h plane i with radius r and
// regulariser eps. Returns 0, or -1 when memory runs out.
int guided_coeffs_compute(const double *i, int w, int h, int r, double eps, guided_coeffs *c);

// The smoothed value at full-size pixel (x, y), whose guide value is i: the
// coefficients interpolated bilinearly at the pixel's centre, clamped at
// the borders.
double guided_smooth_at(const guided_coeffs &c, int x, int y, double i);

#endif
