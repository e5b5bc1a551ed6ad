// AVIF writer: libavif converts RGB to YCbCr and drives libaom; the 'clli'
// property is added to the file libavif makes, since libavif 0.11 (Debian
// 12's) has no field for it. Boxes are read as ISO/IEC 14496-12 lays them
// out, every length checked against the bytes it claims.
#include "avifoutput.h"

#include <avif/avif.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct avifoutput {
    std::string path;
    avifImage *image = nullptr;
    uint8_t *planes[3] = {}; // the image's Y, Cb, Cr, 16 bits a sample
    avifImage *strip = nullptr; // two rows of YCbCr, converted and copied into image
    std::vector<uint16_t> rows; // two rows of RGB codes
    int w = 0, h = 0, line = 0;
    int quality = 90;
    bool unconverted = false; // libavif refused a conversion to YCbCr
};

namespace {

// Converts the rows held (one or two, from row y0) into YCbCr in the strip,
// then copies its planes into the image's.
bool convert(avifoutput *out, int y0, int count)
{
    avifImage *strip = out->strip, *image = out->image;
    strip->height = uint32_t(count);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, strip);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 16;
    rgb.pixels = reinterpret_cast<uint8_t *>(out->rows.data());
    rgb.rowBytes = uint32_t(out->w) * 3 * sizeof(uint16_t);
    if (avifImageRGBToYUV(strip, &rgb) != AVIF_RESULT_OK)
        return false;
    avifPixelFormatInfo info;
    avifGetPixelFormatInfo(image->yuvFormat, &info);
    for (int plane = 0; plane < 3; plane++) {
        bool chroma = plane > 0;
        int shift_x = chroma ? info.chromaShiftX : 0, shift_y = chroma ? info.chromaShiftY : 0;
        size_t row_bytes = size_t((out->w + (1 << shift_x) - 1) >> shift_x) * sizeof(uint16_t);
        int first = y0 >> shift_y, rows = ((y0 + count - 1) >> shift_y) - first + 1;
        for (int r = 0; r < rows; r++)
            memcpy(image->yuvPlanes[plane] + size_t(first + r) * image->yuvRowBytes[plane],
                   strip->yuvPlanes[plane] + size_t(r) * strip->yuvRowBytes[plane], row_bytes);
    }
    return true;
}

} // namespace

avifoutput *avifoutput_new(const char *path, int w, int h, int bits, encode_transfer transfer,
                           int quality, bool subsample)
{
    avifoutput *out = new (std::nothrow) avifoutput;
    if (!out) {
        fprintf(stderr, "avifoutput: Cannot allocate memory.\n");
        return nullptr;
    }
    out->path = path;
    out->w = w;
    out->h = h;
    out->quality = quality;
    out->image = avifImageCreate(uint32_t(w), uint32_t(h), uint32_t(bits),
                                 subsample ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444);
    out->strip = avifImageCreate(uint32_t(w), 2, uint32_t(bits),
                                 subsample ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444);
    bool ok = out->image && out->strip;
    for (avifImage *image : {out->image, out->strip}) {
        if (!ok)
            break;
        image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT2020;
        image->transferCharacteristics = transfer == ENCODE_HLG
                                             ? AVIF_TRANSFER_CHARACTERISTICS_HLG
                                             : AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT2020_NCL;
        image->yuvRange = AVIF_RANGE_FULL;
    }
    // The image's planes are ours: libavif 0.11 aborts the process when its
    // own allocation fails, where a refusal is wanted.
    if (ok) {
        avifPixelFormatInfo info;
        avifGetPixelFormatInfo(out->image->yuvFormat, &info);
        for (int plane = 0; plane < 3 && ok; plane++) {
            int shift_x = plane ? info.chromaShiftX : 0, shift_y = plane ? info.chromaShiftY : 0;
            size_t row_bytes = size_t((w + (1 << shift_x) - 1) >> shift_x) * sizeof(uint16_t);
            size_t rows = size_t((h + (1 << shift_y) - 1) >> shift_y);
            out->planes[plane] = static_cast<uint8_t *>(malloc(row_bytes * rows));
            out->image->yuvPlanes[plane] = out->planes[plane];
            out->image->yuvRowBytes[plane] = uint32_t(row_bytes);
            ok = out->planes[plane] != nullptr;
        }
        out->image->imageOwnsYUVPlanes = AVIF_FALSE;
        ok = ok && avifImageAllocatePlanes(out->strip, AVIF_PLANES_YUV) == AVIF_RESULT_OK;
    }
    try {
        if (ok)
            out->rows.resize(size_t(w) * 3 * 2);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        fprintf(stderr, "avifoutput: Cannot allocate memory for %dx%d pixels.\n", w, h);
        avifoutput_delete(out);
        return nullptr;
    }
    return out;
}

void avifoutput_write_scanline(avifoutput *out, const uint16_t *rgb)
{
    if (out->line >= out->h)
        return;
    int y = out->line++;
    memcpy(&out->rows[size_t(y % 2) * size_t(out->w) * 3], rgb, size_t(out->w) * 3 * sizeof(uint16_t));
    // two rows at a time, so that 4:2:0 chroma averages the same pairs as
    // a conversion of the whole image would
    if ((y % 2 == 1 || y == out->h - 1) && !convert(out, y - y % 2, y % 2 + 1))
        out->unconverted = true;
}

int avifoutput_finish(avifoutput *out, FILE *file, unsigned max_cll, unsigned max_fall)
{
    if (out->line < out->h)
        return 1;
    if (out->unconverted) {
        fprintf(stderr, "avifoutput: Cannot write %s: libavif could not convert the rows to YCbCr\n",
                out->path.c_str());
        return 1;
    }
    avifEncoder *encoder = avifEncoderCreate();
    if (!encoder) {
        fprintf(stderr, "avifoutput: Cannot allocate memory.\n");
        return 1;
    }
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->maxThreads = 1;
    encoder->speed = 6;
    int quantizer = ((100 - out->quality) * 63 + 50) / 100;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    avifRWData encoded = AVIF_DATA_EMPTY;
    avifResult result = avifEncoderWrite(encoder, out->image, &encoded);
    std::string reason = result == AVIF_RESULT_OK ? "" : avifResultToString(result);
    if (result != AVIF_RESULT_OK && encoder->diag.error[0])
        reason += std::string(": ") + encoder->diag.error;
    avifEncoderDestroy(encoder);
    std::string bytes;
    if (result == AVIF_RESULT_OK) {
        try {
            bytes.assign(reinterpret_cast<const char *>(encoded.data), encoded.size);
        } catch (const std::bad_alloc &) {
            reason = strerror(ENOMEM);
        }
        avifRWDataFree(&encoded);
    }
    if (reason.empty() && !avifoutput_add_clli(&bytes, max_cll, max_fall, &reason))
        reason = "cannot add the light levels: " + reason;
    if (reason.empty() &&
        (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fflush(file) != 0))
        reason = strerror(errno);
    if (!reason.empty()) {
        fprintf(stderr, "avifoutput: Cannot write %s: %s\n", out->path.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

void avifoutput_delete(avifoutput *out)
{
    if (!out)
        return;
    if (out->strip)
        avifImageDestroy(out->strip);
    if (out->image)
        avifImageDestroy(out->image);
    for (uint8_t *plane : out->planes)
        free(plane);
    delete out;
}

namespace {

// A box of the file: where it starts, its header's size and its total size.
struct box {
    size_t at = 0, header = 0, size = 0;
    char type[5] = "";
    size_t body() const { return at + header; }
    size_t end() const { return at + size; }
};

uint64_t get(const std::string &s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

void set(std::string &s, size_t at, int bytes, uint64_t v)
{
    for (int i = bytes - 1; i >= 0; i--, v >>= 8)
        s[at + size_t(i)] = char(v & 0xff);
}

// The boxes between from and to, each within them.
bool boxes(const std::string &s, size_t from, size_t to, std::vector<box> *out)
{
    out->clear();
    for (size_t at = from; at < to;) {
        if (to - at < 8)
            return false;
        box b;
        b.at = at;
        b.header = 8;
        b.size = size_t(get(s, at, 4));
        memcpy(b.type, &s[at + 4], 4);
        if (b.size == 1) {
            if (to - at < 16)
                return false;
            uint64_t large = get(s, at + 8, 8);
            if (large > to - at)
                return false;
            b.size = size_t(large);
            b.header = 16;
        } else if (b.size == 0) {
            b.size = to - at;
        }
        if (b.size < b.header || b.size > to - at)
            return false;
        out->push_back(b);
        at += b.size;
    }
    return true;
}

const box *find(const std::vector<box> &list, const char *type)
{
    for (const box &b : list)
        if (memcmp(b.type, type, 4) == 0)
            return &b;
    return nullptr;
}

// A reader of a box's fields that fails, rather than reads past its end.
struct fields {
    const std::string &s;
    size_t at, end;
    bool ok = true;
    uint64_t take(int bytes)
    {
        if (bytes == 0)
            return 0;
        if (!ok || end - at < size_t(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = get(s, at, bytes);
        at += size_t(bytes);
        return v;
    }
};

// Moves the offsets of iloc (a copy in *iloc, its body from body) that
// point at or past moved_from by delta. Only data located in the file
// itself (construction method 0) moves.
bool move_locations(std::string *iloc, size_t body, size_t moved_from, size_t delta)
{
    fields f{*iloc, body, iloc->size()};
    unsigned version = unsigned(f.take(1));
    f.take(3);
    unsigned sizes = unsigned(f.take(1)), more = unsigned(f.take(1));
    int offset_size = int(sizes >> 4), length_size = int(sizes & 15);
    int base_size = int(more >> 4), index_size = version >= 1 ? int(more & 15) : 0;
    if (version > 2)
        return false;
    for (int n : {offset_size, length_size, base_size, index_size})
        if (n != 0 && n != 4 && n != 8)
            return false;
    uint64_t items = f.take(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < items && f.ok; i++) {
        f.take(version < 2 ? 2 : 4);
        unsigned method = version >= 1 ? unsigned(f.take(2) & 15) : 0;
        f.take(2);
        size_t base_at = f.at;
        uint64_t base = f.take(base_size);
        uint64_t extents = f.take(2);
        bool moved_base = false;
        if (method == 0 && base_size > 0 && base >= moved_from) {
            base += delta;
            if (base_size == 4 && base > UINT32_MAX)
                return false;
            set(*iloc, base_at, base_size, base);
            moved_base = true;
        }
        for (uint64_t e = 0; e < extents && f.ok; e++) {
            f.take(index_size);
            size_t offset_at = f.at;
            uint64_t offset = f.take(offset_size);
            f.take(length_size);
            if (method != 0 || moved_base || offset_size == 0 || base + offset < moved_from)
                continue;
            offset += delta;
            if (offset_size == 4 && offset > UINT32_MAX)
                return false;
            set(*iloc, offset_at, offset_size, offset);
        }
    }
    return f.ok;
}

// The ipma box (a copy in *ipma, its body from body) with one more
// association for item: property index (not essential).
bool associate(std::string *ipma, size_t body, uint64_t item, unsigned index)
{
    fields f{*ipma, body, ipma->size()};
    unsigned version = unsigned(f.take(1));
    unsigned flags = unsigned(f.take(3));
    uint64_t entries = f.take(4);
    int wide = flags & 1 ? 2 : 1;
    if (index >= (wide == 2 ? 0x8000u : 0x80u))
        return false;
    for (uint64_t i = 0; i < entries && f.ok; i++) {
        uint64_t id = f.take(version < 1 ? 2 : 4);
        size_t count_at = f.at;
        uint64_t count = f.take(1);
        for (uint64_t a = 0; a < count; a++)
            f.take(wide);
        if (!f.ok || id != item)
            continue;
        if (count == 255)
            return false;
        set(*ipma, count_at, 1, count + 1);
        std::string entry(size_t(wide), '\0');
        set(entry, 0, wide, index);
        ipma->insert(f.at, entry);
        set(*ipma, 0, 4, ipma->size());
        return true;
    }
    return false;
}

// Sets the 32-bit size of the box whose header starts at at, by delta.
bool grow(std::string &s, size_t at, size_t delta)
{
    uint64_t size = get(s, at, 4);
    if (size < 8 || size + delta > UINT32_MAX)
        return false;
    set(s, at, 4, size + delta);
    return true;
}

} // namespace

bool avifoutput_add_clli(std::string *file, unsigned max_cll, unsigned max_fall, std::string *why)
{
    const std::string &s = *file;
    auto unreadable = [why] {
        *why = "the file's boxes cannot be read";
        return false;
    };
    std::vector<box> top, in_meta, in_iprp, in_ipco;
    if (!boxes(s, 0, s.size(), &top))
        return unreadable();
    const box *meta = find(top, "meta");
    if (!meta || meta->header != 8 || meta->size < 12 || !boxes(s, meta->body() + 4, meta->end(), &in_meta))
        return unreadable();
    const box *iloc = find(in_meta, "iloc"), *pitm = find(in_meta, "pitm"), *iprp = find(in_meta, "iprp");
    if (!iloc || !pitm || !iprp || iprp->header != 8 || !boxes(s, iprp->body(), iprp->end(), &in_iprp))
        return unreadable();
    const box *ipco = find(in_iprp, "ipco"), *ipma = find(in_iprp, "ipma");
    if (!ipco || !ipma || ipco->header != 8 || ipma->header != 8 || !boxes(s, ipco->body(), ipco->end(), &in_ipco))
        return unreadable();
    fields f{s, pitm->body(), pitm->end()};
    unsigned pitm_version = unsigned(f.take(1));
    f.take(3);
    uint64_t primary = f.take(pitm_version == 0 ? 2 : 4);
    if (!f.ok)
        return unreadable();

    std::string clli(12, '\0');
    set(clli, 0, 4, clli.size());
    memcpy(&clli[4], "clli", 4);
    set(clli, 8, 2, max_cll > 65535 ? 65535 : max_cll);
    set(clli, 10, 2, max_fall > 65535 ? 65535 : max_fall);

    std::string new_ipma = s.substr(ipma->at, ipma->size);
    if (!associate(&new_ipma, ipma->header, primary, unsigned(in_ipco.size() + 1))) {
        *why = "the primary item's properties cannot take another";
        return false;
    }
    size_t delta = clli.size() + new_ipma.size() - ipma->size;
    std::string new_iloc = s.substr(iloc->at, iloc->size);
    if (!move_locations(&new_iloc, iloc->header, meta->end(), delta)) {
        *why = "the file's item locations cannot be read";
        return false;
    }
    // The file anew: what comes before meta's children, the children (iloc
    // moved; in iprp, clli at the end of ipco and ipma with the
    // association), and the boxes after meta.
    std::string out;
    try {
        out.reserve(s.size() + delta);
        out.append(s, 0, meta->body() + 4);
        for (const box &child : in_meta) {
            if (&child == iloc) {
                out += new_iloc;
            } else if (&child == iprp) {
                out.append(s, iprp->at, iprp->header);
                for (const box &p : in_iprp) {
                    if (&p == ipma) {
                        out += new_ipma;
                    } else if (&p == ipco) {
                        size_t ipco_at = out.size();
                        out.append(s, p.at, p.size);
                        out += clli;
                        if (!grow(out, ipco_at, clli.size()))
                            return unreadable();
                    } else {
                        out.append(s, p.at, p.size);
                    }
                }
            } else {
                out.append(s, child.at, child.size);
            }
        }
        if (!grow(out, iprp->at, delta) || !grow(out, meta->at, delta))
            return unreadable();
        out.append(s, meta->end(), std::string::npos);
    } catch (const std::bad_alloc &) {
        *why = strerror(ENOMEM);
        return false;
    }
    file->swap(out);
    return true;
}
