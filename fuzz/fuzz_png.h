// PNG inputs for the fuzzers: every chunk's CRC made right, so that
// mutations reach the decoder instead of stopping at libpng's CRC check.
#ifndef FUZZ_PNG_H
#define FUZZ_PNG_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t fuzz_crc_of(const uint8_t *p, size_t n)
{
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

// Walks the chunks after the 8-byte signature and rewrites each CRC.
inline void fuzz_fix_png_crcs(std::vector<uint8_t> &png)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        size_t len = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 |
                     png[at + 3];
        if (len > png.size() - at - 12)
            return;
        uint32_t crc = fuzz_crc_of(&png[at + 4], len + 4);
        for (int i = 0; i < 4; i++)
            png[at + 8 + len + i] = uint8_t(crc >> (8 * (3 - i)));
        at += len + 12;
    }
}

#endif
