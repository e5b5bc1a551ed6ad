// jpegassemble: the container of a JPEG with a gain map, bytes in, bytes
// out. The SDR base JPEG becomes the primary image and the map JPEG the
// second image of a Multi-Picture Format file (CIPA DC-007): the primary
// carries the MPF index (APP2 "MPF"), an XMP packet (APP1) with the
// hdrgm:Version of the Ultra HDR image format and the Container directory
// that names the map and its length, and the version of ISO 21496-1 (APP2
// "urn:iso:std:iso:ts:21496:-1"); the map carries its hdrgm XMP values and
// the ISO 21496-1 metadata. The map's JPEG follows the primary's EOI.
#ifndef JPEGASSEMBLE_H
#define JPEGASSEMBLE_H

#include <cstddef>
#include <string>

// The gain map's metadata, as the Ultra HDR XMP (hdrgm) states it: boosts
// and capacities in stops (log2), offsets in linear light.
struct jpegassemble_gainmap {
    double gain_min = 0;     // hdrgm:GainMapMin, the boost of a map value 0
    double gain_max = 0;     // hdrgm:GainMapMax, the boost of a map value 1
    double gamma = 1;        // hdrgm:Gamma
    double offset_sdr = 1.0 / 64; // hdrgm:OffsetSDR
    double offset_hdr = 1.0 / 64; // hdrgm:OffsetHDR
    double capacity_min = 0; // hdrgm:HDRCapacityMin
    double capacity_max = 1; // hdrgm:HDRCapacityMax
};

// The denominator of every fraction of the ISO 21496-1 metadata; the
// values are rounded to multiples of its inverse first (see
// jpegassemble_round), so that the XMP and the ISO metadata state the same
// numbers.
constexpr double jpegassemble_denominator = 1 << 20;
double jpegassemble_round(double v);

// Builds the file from the base and the map, each a whole JPEG (SOI, then
// marker segments up to the first scan, ..., EOI last). Returns true with
// the file in *file; false with the reason in *why when either is not such
// a JPEG, a value is outside what the metadata can hold (a fraction of at
// most 2^31 / jpegassemble_denominator in size, a positive gamma, capacity_max
// above capacity_min >= 0), or the result would pass MPF's 32-bit offsets.
// The new segments go after the leading APP0 (JFIF), for the XMP packet,
// and after the last APPn before the first other marker, for the ISO
// metadata and the MPF index.
[[nodiscard]] bool jpegassemble(const unsigned char *base, size_t base_size,
                                const unsigned char *map, size_t map_size,
                                const jpegassemble_gainmap &meta, std::string *file,
                                std::string *why);

#endif
