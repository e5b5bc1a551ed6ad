// raddetail's preview: the image reduced so that its size is bounded, on
// which the guided filter runs and candidate parameters are scored with the
// tone-mapped image quality index.
#ifndef DETAIL_CHOICE_H
#define DETAIL_CHOICE_H

#include <vector>

#include "detail.h"
#include "guided.h"
#include "rgba.h"

struct detail_preview {
    int w = 0, h = 0;
    int factor = 1;            // image pixels per preview pixel, each way
    std::vector<rgba_t> rgb;   // the mean linear colour of each block
    std::vector<double> count; // pixels summed into each block
    std::vector<double> guide; // its log2 luminance
    std::vector<double> base;  // the guide filtered
    double floor = 1e-30;      // the luminance floor: 24 stops below the brightest
    guided_coeffs coeffs;      // the filter, to apply at full size
};

// Sizes the preview of a w x h image: blocks of the smallest whole size
// that leaves at most 524288 of them. Returns 0, or -1 when memory runs out.
int detail_preview_new(detail_preview *v, int w, int h);

// Adds image row y (w pixels) to its blocks.
void detail_preview_add_row(detail_preview *v, const rgba_t *row, int y, int w);

// Once every row is added: the blocks' means, the floor, the guide and the
// guided filter of radius size x the image's larger side (w x h), with its
// base. Returns 0, or -1 when memory runs out.
int detail_preview_filter(detail_preview *v, double size, int w, int h);

// The index of the preview mapped with p, through the 8-bit code values an
// export would store, in *q. Returns 0, or -1 when memory runs out.
int detail_preview_score(const detail_preview &v, const detail_params &p, double *q);

// The display range (stops), detail gain and lift whose mapping of the
// preview scores highest, found by coordinate ascent over ranges 4 ... 12
// whole stops, gains 1, 1.25 and 1.5 and lifts 1 ... 2 by 0.25, in *range,
// *gain and *lift,
// with the score in *q; a value above 0 in *range or *gain on entry is kept
// as it is. Returns 0, or -1 when memory runs out.
int detail_choose(const detail_preview &v, double *range, double *gain, double *lift, double *q);

#endif
