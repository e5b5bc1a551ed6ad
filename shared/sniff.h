// sniff: what kind of image a file holds, told by its first bytes alone,
// whatever its name. One table for every reader of the suite, so that each
// can name the kind of a file it does not read and the way to bring it in.
#ifndef SNIFF_H
#define SNIFF_H

#include <cstddef>

enum sniff_kind {
    SNIFF_UNKNOWN,  // none of the kinds below
    SNIFF_EMPTY,    // no bytes at all
    SNIFF_EXR,      // OpenEXR
    SNIFF_PNG,
    SNIFF_JPEG,
    SNIFF_TIFF,     // classic or BigTIFF, either byte order
    SNIFF_RADIANCE, // Radiance HDR (RGBE or XYZE), "#?RADIANCE" or "#?RGBE"
    SNIFF_PFM,      // portable float map, "PF" (colour) or "Pf" (grey)
    SNIFF_PPM,      // raw PPM, "P6"
    SNIFF_PGM,      // raw PGM, "P5"
    SNIFF_NETPBM,   // the other netpbm kinds: P1 ... P4, P7
    SNIFF_GIF,
    SNIFF_BMP,
    SNIFF_WEBP,
    SNIFF_HEIF,     // HEIF, HEIC or AVIF (an ISO media file with an image brand)
    SNIFF_JXL,      // JPEG XL, as a codestream or in its container
    SNIFF_JP2,      // JPEG 2000
    SNIFF_PSD,      // Photoshop
};

// The bytes a caller should read for sniff_bytes to see everything it
// looks at.
const size_t sniff_head_bytes = 16;

// The kind of an image that starts with the n bytes at b (n may be below
// sniff_head_bytes when the file is shorter).
sniff_kind sniff_bytes(const unsigned char *b, size_t n);

// The kind of image the file at path holds, from its first bytes; SNIFF_UNKNOWN
// when it cannot be read (the reader that opens it says why).
sniff_kind sniff_path(const char *path);

// The kind in words for a message, with its article: "a TIFF image",
// "a Radiance HDR image", "an empty file"; "" for SNIFF_UNKNOWN.
const char *sniff_name(sniff_kind kind);

// Whether radimport reads the kind.
bool sniff_imports(sniff_kind kind);

#endif
