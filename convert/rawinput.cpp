// The raw readers: one read of the whole grid, then each big-endian word
// reassembled in host order; and the byte-order test.
#include "rawinput.h"

#include <cmath>
#include <cstdint>
#include <cstring>

size_t rawinput_read_grid(FILE *in, float *grid)
{
    unsigned char *bytes = reinterpret_cast<unsigned char *>(grid);
    size_t got = fread(bytes, 1, rawinput_bytes, in);
    memset(bytes + got, 0, rawinput_bytes - got);
    // the zeros past what the file held read the same in either order
    for (size_t i = 0; i < got; i += 4) {
        uint32_t word = uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
                        uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
        memcpy(bytes + i, &word, 4);
    }
    return got;
}

void rawinput_decode(const unsigned char *bytes, size_t n, bool big_endian, float *out)
{
    for (size_t i = 0; i < n; i++) {
        const unsigned char *b = bytes + 4 * i;
        uint32_t word = big_endian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 |
                                         uint32_t(b[2]) << 8 | b[3]
                                   : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 |
                                         uint32_t(b[1]) << 8 | b[0];
        memcpy(out + i, &word, 4);
    }
}

namespace {

// A sample no picture holds: not finite, or beyond 1e10 or (other than 0)
// below 1e-10 in magnitude, subnormals among them. Bytes in the wrong order
// put a mantissa byte in the exponent, which lands there three times in
// four.
bool implausible(float v)
{
    const float a = std::fabs(v);
    return !std::isfinite(v) || a > 1e10f || (v != 0 && a < 1e-10f);
}

float swapped(float v)
{
    uint32_t w;
    memcpy(&w, &v, 4);
    w = w >> 24 | (w >> 8 & 0xff00) | (w << 8 & 0xff0000) | w << 24;
    memcpy(&v, &w, 4);
    return v;
}

} // namespace

bool rawinput_looks_swapped(const float *v, size_t n)
{
    size_t as_read = 0, reversed = 0;
    for (size_t i = 0; i < n; i++) {
        as_read += implausible(v[i]);
        reversed += implausible(swapped(v[i]));
    }
    return as_read * 2 > n && reversed * 10 < n;
}
