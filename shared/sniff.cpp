// The table of first bytes: each kind's magic number as its format's
// description gives it.
#include "sniff.h"

#include <cstdio>
#include <cstring>

namespace {

struct magic {
    sniff_kind kind;
    size_t at;         // where the bytes start
    const char *bytes; // what they are
    size_t size;
};

// Checked in order, the first match winning.
const magic magics[] = {
    {SNIFF_EXR, 0, "\x76\x2f\x31\x01", 4},
    {SNIFF_PNG, 0, "\x89PNG\r\n\x1a\n", 8},
    {SNIFF_JPEG, 0, "\xff\xd8\xff", 3},
    {SNIFF_TIFF, 0, "II*\0", 4},
    {SNIFF_TIFF, 0, "MM\0*", 4},
    {SNIFF_TIFF, 0, "II+\0", 4}, // BigTIFF
    {SNIFF_TIFF, 0, "MM\0+", 4},
    {SNIFF_RADIANCE, 0, "#?RADIANCE", 10},
    {SNIFF_RADIANCE, 0, "#?RGBE", 6},
    {SNIFF_PFM, 0, "PF", 2},
    {SNIFF_PFM, 0, "Pf", 2},
    {SNIFF_PPM, 0, "P6", 2},
    {SNIFF_PGM, 0, "P5", 2},
    {SNIFF_GIF, 0, "GIF87a", 6},
    {SNIFF_GIF, 0, "GIF89a", 6},
    {SNIFF_WEBP, 8, "WEBP", 4},
    {SNIFF_JXL, 0, "\xff\x0a", 2},
    {SNIFF_JXL, 0, "\0\0\0\x0cJXL \r\n\x87\n", 12},
    {SNIFF_JP2, 0, "\0\0\0\x0cjP  \r\n\x87\n", 12},
    {SNIFF_JP2, 0, "\xff\x4f\xff\x51", 4},
    {SNIFF_PSD, 0, "8BPS", 4},
    {SNIFF_BMP, 0, "BM", 2},
};

// The brands of an ISO media file ("ftyp" box) that hold a still image.
const char *const heif_brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                   "mif1", "msf1", "avif", "avis"};

} // namespace

sniff_kind sniff_bytes(const unsigned char *b, size_t n)
{
    if (n == 0)
        return SNIFF_EMPTY;
    for (const magic &m : magics)
        if (n >= m.at + m.size && memcmp(b + m.at, m.bytes, m.size) == 0)
            return m.kind;
    if (n >= 2 && b[0] == 'P' && (b[1] == '1' || b[1] == '2' || b[1] == '3' || b[1] == '4' ||
                                  b[1] == '7'))
        return SNIFF_NETPBM;
    if (n >= 12 && memcmp(b + 4, "ftyp", 4) == 0)
        for (const char *brand : heif_brands)
            if (memcmp(b + 8, brand, 4) == 0)
                return SNIFF_HEIF;
    return SNIFF_UNKNOWN;
}

sniff_kind sniff_path(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return SNIFF_UNKNOWN;
    unsigned char head[sniff_head_bytes];
    size_t n = fread(head, 1, sizeof head, f);
    bool failed = ferror(f);
    fclose(f);
    return failed ? SNIFF_UNKNOWN : sniff_bytes(head, n);
}

const char *sniff_name(sniff_kind kind)
{
    switch (kind) {
    case SNIFF_EMPTY: return "an empty file";
    case SNIFF_EXR: return "an OpenEXR image";
    case SNIFF_PNG: return "a PNG image";
    case SNIFF_JPEG: return "a JPEG image";
    case SNIFF_TIFF: return "a TIFF image";
    case SNIFF_RADIANCE: return "a Radiance HDR image";
    case SNIFF_PFM: return "a PFM image";
    case SNIFF_PPM: return "a PPM image";
    case SNIFF_PGM: return "a PGM image";
    case SNIFF_NETPBM: return "a netpbm image";
    case SNIFF_GIF: return "a GIF image";
    case SNIFF_BMP: return "a BMP image";
    case SNIFF_WEBP: return "a WebP image";
    case SNIFF_HEIF: return "a HEIF or AVIF image";
    case SNIFF_JXL: return "a JPEG XL image";
    case SNIFF_JP2: return "a JPEG 2000 image";
    case SNIFF_PSD: return "a Photoshop image";
    case SNIFF_UNKNOWN: break;
    }
    return "";
}

bool sniff_imports(sniff_kind kind)
{
    switch (kind) {
    case SNIFF_EXR: case SNIFF_PNG: case SNIFF_JPEG: case SNIFF_TIFF: case SNIFF_RADIANCE:
    case SNIFF_PFM: case SNIFF_PPM: case SNIFF_PGM:
        return true;
    default:
        return false;
    }
}
