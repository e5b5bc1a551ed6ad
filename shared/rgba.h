// The pixel every row of the suite is made of: four doubles in linear light.
#ifndef RGBA_H
#define RGBA_H

#include <cmath>

// R, G, B in linear light (1.0 is the white), A as stored in the file. V is
// double for one pixel, or a vector of lanes (lanes.h) holding each channel
// of several neighbouring pixels, so that a pixel function written once over
// V serves both.
template <class V>
struct rgbv {
    V r, g, b, a;
};

using rgba_t = rgbv<double>;

// Whether R, G and B are all finite. A pixel that is not (renderers and
// exposure merges make them) takes no part in an image's statistics, so
// that one such pixel cannot spoil the result for all the others.
inline bool rgba_finite(const rgba_t &p)
{
    return std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b);
}

#endif
