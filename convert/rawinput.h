// Reading headerless IEEE single-precision samples: the fixed raw grid of
// the converter (768 x 512, big-endian, row-major from the top), and any
// run of floats in either byte order for the importer, with the test that
// tells samples read in the wrong byte order.
#ifndef RAWINPUT_H
#define RAWINPUT_H

#include <cstddef>
#include <cstdio>

const int rawinput_width = 768;
const int rawinput_height = 512;
const size_t rawinput_bytes = size_t(rawinput_width) * rawinput_height * 4;

// Reads the grid from in into grid (rawinput_width x rawinput_height floats,
// host order). Returns the number of bytes the file held, at most
// rawinput_bytes: anything after the grid is not read. Samples the file did
// not hold are zero.
size_t rawinput_read_grid(FILE *in, float *grid);

// n floats stored most significant byte first (big_endian) or last, from
// bytes into host order.
void rawinput_decode(const unsigned char *bytes, size_t n, bool big_endian, float *out);

// Whether n samples (host order) were read in the wrong byte order: most of
// them (more than half) are not finite, or beyond 1e10 or (other than 0)
// below 1e-10 in magnitude, subnormals among them, while with their bytes
// reversed fewer than a tenth are. A picture's samples are none of those; a
// float read backwards is one three times in four (0.5, 3F 00 00 00, reads
// as a subnormal).
bool rawinput_looks_swapped(const float *v, size_t n);

#endif
