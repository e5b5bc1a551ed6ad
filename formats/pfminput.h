// PFM reader (portable float map): "PF" (colour) or "Pf" (grey), the width
// and height, a scale whose sign gives the byte order (negative: little-
// endian), then rows of 32-bit floats from the bottom of the picture to its
// top. From a regular file any row is read on demand; from a pipe the rows
// come in their stored order.
#ifndef PFMINPUT_H
#define PFMINPUT_H

#include <cstdio>
#include <memory>

#include "damage.h"

struct pfminput;

// Reads the header from file (from where it stands, normally its start; the
// handle does not own the stream). Refuses, with "pfminput: <path>: <reason>.\n",
// a header that is not one, sides beyond 2^20 pixels or more pixels than an
// int counts. In a regular file the rows its data does not hold are known
// now: they count as damage at once (see pfminput_get_damage). The caller
// owns the handle until pfminput_delete.
[[nodiscard]] pfminput *pfminput_new(FILE *file, const char *path);

int pfminput_get_width(const pfminput *in);
int pfminput_get_height(const pfminput *in);
// 3 for "PF", 1 for "Pf".
int pfminput_get_channels(const pfminput *in);
// The scale from the header, its sign (the byte order) included.
double pfminput_get_scale(const pfminput *in);
// Whether rows may be read in any order (a regular file).
bool pfminput_any_order(const pfminput *in);

// Reads stored row y (0 is the bottom row of the picture, the first in the
// file) into samples, width x channels floats in host order. Without
// pfminput_any_order the rows must be read in turn from 0. A row the file
// does not hold whole is delivered as zeros (what it holds kept) and
// counted as damage.
void pfminput_read_row(pfminput *in, int y, float *samples);

// The rows the file does not hold; owned by the handle.
const input_damage *pfminput_get_damage(const pfminput *in);

// Releases the handle (not the stream); null is allowed.
void pfminput_delete(pfminput *in);

struct pfminput_closer {
    void operator()(pfminput *in) const { pfminput_delete(in); }
};
using pfminput_ptr = std::unique_ptr<pfminput, pfminput_closer>;

#endif
