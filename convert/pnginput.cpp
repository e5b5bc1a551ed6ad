// PNG reader: the first bytes are read ahead to check the header's size
// before libpng starts, then served to libpng with the rest of the stream
// through its read callback, so that a pipe reads like a file. For the
// converter libpng decodes the whole file at opening with its row pointers
// kept in the info structure; grey rows are widened to R, G, B on demand
// into one reused buffer. For the importer it decodes one row a call (an
// interlaced image whole at opening), with error and warning handlers that
// keep libpng's words for the damage record and the note.
#include "pnginput.h"

#include "colourdesc.h"
#include "sniff.h"

#include <png.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

struct pnginput_t {
    FILE *file = nullptr;
    bool owns_file = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int has_alpha = 0;
    int channels = 0;
    int bit_depth = 0;
    unsigned char *grey_row = nullptr;
    unsigned char head[33] = {}; // the signature and the IHDR chunk, read ahead
    size_t head_size = 0;        // bytes of head that the stream held
    size_t head_used = 0;        // bytes of head already handed to libpng
    // The converter's look at the colour chunks, whose data libpng skips.
    bool saw_iccp = false, saw_srgb = false, saw_gama = false, saw_chrm = false;
    uint32_t gama = 0;
    uint32_t chrm[8] = {}; // white, red, green, blue: x, y times 100000
    // The importer's reading.
    bool import = false;
    std::string error; // libpng's words for its first error
    pnginput_colour colour;
    unsigned char *rows = nullptr; // one row, or the whole of an interlaced image
    size_t row_bytes = 0;
    bool interlaced = false;
    bool broken = false; // libpng failed: every row from then on is lost
    input_damage damage;
};

namespace {

// The best ratio deflate can reach: a 258-byte match coded in two bits.
const uint64_t max_inflate_ratio = 1032;

// What libpng may allocate for one ancillary chunk, and how many it may
// keep: its own usual limits, set here whatever the build of libpng says.
// The reader ignores every ancillary chunk but tRNS and the colour ones in
// any case.
const png_alloc_size_t max_chunk_bytes = 8000000;
const png_uint_32 max_chunks = 1000;

// Serves the bytes read ahead first, then the rest of the stream. A stream
// that ends early is libpng's own "Read Error" for the converter, said
// plainly for the importer's damage record.
void read_data(png_structp png, png_bytep data, png_size_t length)
{
    pnginput_t *in = static_cast<pnginput_t *>(png_get_io_ptr(png));
    size_t from_head = in->head_size - in->head_used;
    if (from_head > length)
        from_head = length;
    memcpy(data, in->head + in->head_used, from_head);
    in->head_used += from_head;
    if (from_head < length && fread(data + from_head, 1, length - from_head, in->file) !=
                                  length - from_head)
        png_error(png, in->import ? "the file ends there" : "Read Error");
}

// Bytes a decoded pixel can take once palettes and low-bit grey are
// expanded to 8 bits and a tRNS chunk to an alpha channel.
uint64_t expanded_pixel_bytes(int colour_type, int depth)
{
    uint64_t sample = depth == 16 ? 2 : 1;
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 2 * sample;
    case PNG_COLOR_TYPE_RGB: return 4 * sample;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2 * sample;
    default: return 4 * sample; // palette, RGBA
    }
}

// Looks at the IHDR chunk read ahead, before libpng allocates the image,
// and refuses a header announcing more pixels than an int can count, or
// more row data than the file's compressed stream could inflate to (a
// damaged or hostile header would otherwise make libpng allocate gigabytes
// of rows). A stream whose size is not known (a pipe) is held to
// pnginput_max_stream_bytes of decoded rows instead. Anything that is not a
// well-formed start of a PNG is left for libpng to report.
bool plausible_size(pnginput_t *in, const char *path)
{
    const unsigned char *head = in->head;
    if (in->head_size < 26 || png_sig_cmp(head, 0, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0)
        return true;
    uint32_t w = png_get_uint_32(head + 16), h = png_get_uint_32(head + 20);
    uint64_t depth = head[24], channels = 1;
    switch (head[25]) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
    }
    if (uint64_t(w) * h > uint64_t(INT_MAX)) {
        fprintf(stderr, "pnginput: %s: %ux%u image is too large.\n", path, unsigned(w), unsigned(h));
        return false;
    }
    // At most 2^31 pixels of at most 64 bits: no overflow below.
    uint64_t raw = uint64_t(h) * ((uint64_t(w) * channels * depth + 7) / 8 + 1);
    struct stat st;
    if (fstat(fileno(in->file), &st) == 0 && S_ISREG(st.st_mode)) {
        if (raw / max_inflate_ratio > uint64_t(st.st_size)) {
            fprintf(stderr, "pnginput: %s: %ux%u image is larger than its file can hold.\n", path,
                    unsigned(w), unsigned(h));
            return false;
        }
    } else if (uint64_t(w) * h * expanded_pixel_bytes(head[25], int(depth)) >
               pnginput_max_stream_bytes) {
        fprintf(stderr, "pnginput: %s: %ux%u image is too large to read from a stream (more than "
                        "%llu MiB).\n",
                path, unsigned(w), unsigned(h),
                static_cast<unsigned long long>(pnginput_max_stream_bytes >> 20));
        return false;
    }
    return true;
}

// The colour chunks the converter looks at (without libpng's processing,
// so that none of them can make it print a warning): iCCP and sRGB are
// noted, gAMA's and cHRM's values kept.
const png_byte colour_chunks[] = "iCCP\0sRGB\0gAMA\0cHRM";

uint32_t be32(const png_byte *b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

int look_at_colour_chunk(png_structp png, png_unknown_chunkp chunk)
{
    pnginput_t *in = static_cast<pnginput_t *>(png_get_user_chunk_ptr(png));
    const char *name = reinterpret_cast<const char *>(chunk->name);
    if (!strcmp(name, "iCCP")) {
        in->saw_iccp = true;
    } else if (!strcmp(name, "sRGB")) {
        in->saw_srgb = true;
    } else if (!strcmp(name, "gAMA") && chunk->size == 4) {
        in->saw_gama = true;
        in->gama = be32(chunk->data);
    } else if (!strcmp(name, "cHRM") && chunk->size == 32) {
        in->saw_chrm = true;
        for (int i = 0; i < 8; i++)
            in->chrm[i] = be32(chunk->data + 4 * i);
    }
    return 1; // handled: not kept
}

// Decodes the whole image. Plain C style: libpng's default error handler
// prints its text and longjmps back to the setjmp here, so nothing in this
// frame may need a destructor. Returns false after such an error.
bool read_image(pnginput_t *in)
{
    if (setjmp(png_jmpbuf(in->png)))
        return false;
    png_set_read_fn(in->png, in, read_data);
    // Text and the rest play no part in the pixels: only the chunks that do
    // (IHDR, PLTE, tRNS, IDAT, IEND) are decoded, the others are skipped
    // unread, so that none can make libpng reserve memory for it; the
    // colour chunks are only looked at.
    png_set_keep_unknown_chunks(in->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(in->png, PNG_HANDLE_CHUNK_ALWAYS, colour_chunks, 4);
    png_set_read_user_chunk_fn(in->png, in, look_at_colour_chunk);
    png_set_chunk_malloc_max(in->png, max_chunk_bytes);
    png_set_chunk_cache_max(in->png, max_chunks);
    png_set_expand(in->png);
    png_read_png(in->png, in->info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// The importer's handlers: libpng's words are kept for the caller, its
// first error's in in->error, a warning about a colour chunk (which libpng
// then drops) in the colour record; other warnings are of no consequence
// to the pixels.
[[noreturn]] void keep_error(png_structp png, png_const_charp text)
{
    pnginput_t *in = static_cast<pnginput_t *>(png_get_error_ptr(png));
    if (in->error.empty())
        in->error = text;
    png_longjmp(png, 1);
}

void keep_warning(png_structp png, png_const_charp text)
{
    pnginput_t *in = static_cast<pnginput_t *>(png_get_error_ptr(png));
    for (const char *chunk : {"iCCP", "sRGB", "gAMA", "cHRM"})
        if (!strncmp(text, chunk, 4) && in->colour.dropped.empty())
            in->colour.dropped = text;
}

// The importer's opening: the chunks up to the image data, the colour ones
// handled by libpng, the transformations set, and an interlaced image
// decoded whole. Plain C style, as read_image.
bool read_header(pnginput_t *in)
{
    if (setjmp(png_jmpbuf(in->png)))
        return false;
    png_set_read_fn(in->png, in, read_data);
    png_set_keep_unknown_chunks(in->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(in->png, PNG_HANDLE_CHUNK_AS_DEFAULT, colour_chunks, 4);
    png_set_chunk_malloc_max(in->png, max_chunk_bytes);
    png_set_chunk_cache_max(in->png, max_chunks);
    png_read_info(in->png, in->info);
    png_set_expand(in->png);
    in->interlaced = png_get_interlace_type(in->png, in->info) != PNG_INTERLACE_NONE;
    if (in->interlaced)
        png_set_interlace_handling(in->png);
    png_read_update_info(in->png, in->info);
    return true;
}

// Decodes an interlaced image whole into in->rows, whose row pointers are
// in pointers. Plain C style.
bool read_passes(pnginput_t *in, png_bytepp pointers)
{
    if (setjmp(png_jmpbuf(in->png)))
        return false;
    png_read_image(in->png, pointers);
    return true;
}

// Decodes the next row into in->rows. Plain C style.
bool read_next_row(pnginput_t *in)
{
    if (setjmp(png_jmpbuf(in->png)))
        return false;
    png_read_row(in->png, in->rows, nullptr);
    return true;
}

// What an empty file or a file of another kind is, before libpng is asked:
// false after the message.
bool is_png(const pnginput_t *in, const char *path)
{
    const size_t n = in->head_size < 8 ? in->head_size : 8;
    if (n > 0 && png_sig_cmp(in->head, 0, n) == 0)
        return true;
    sniff_kind kind = sniff_bytes(in->head, in->head_size);
    if (kind == SNIFF_UNKNOWN)
        fprintf(stderr, "pnginput: %s is not a PNG image.\n", path);
    else if (sniff_imports(kind))
        fprintf(stderr, "pnginput: %s is %s, not a PNG image; radimport reads it (radimport %s "
                        "photo.exr).\n", path, sniff_name(kind), path);
    else
        fprintf(stderr, "pnginput: %s is %s, not a PNG image.\n", path, sniff_name(kind));
    return false;
}

// The colour record of the importer, from what libpng accepted.
void read_colour(pnginput_t *in)
{
    pnginput_colour &c = in->colour;
    png_charp name;
    int method;
    png_bytep profile;
    png_uint_32 size;
    if (png_get_iCCP(in->png, in->info, &name, &method, &profile, &size) && size > 0) {
        c.icc.assign(profile, profile + size);
        c.icc_name = name;
    }
    int intent;
    c.srgb = png_get_sRGB(in->png, in->info, &intent) != 0;
    c.has_gamma = png_get_gAMA(in->png, in->info, &c.gamma) != 0 && c.gamma > 0;
    double *x = c.chroma;
    c.has_chroma = png_get_cHRM(in->png, in->info, &x[6], &x[7], &x[0], &x[1], &x[2], &x[3],
                                &x[4], &x[5]) != 0;
}

} // namespace

pnginput_t *pnginput_new(const char *path)
{
    pnginput_t *in = new (std::nothrow) pnginput_t();
    if (!in)
        return nullptr;
    in->file = fopen(path, "rb");
    if (!in->file) {
        fprintf(stderr, "pnginput: Cannot open %s: %s\n", path, strerror(errno));
        pnginput_delete(in);
        return nullptr;
    }
    in->owns_file = true;
    in->head_size = fread(in->head, 1, sizeof in->head, in->file);
    if (!is_png(in, path) || !plausible_size(in, path)) {
        pnginput_delete(in);
        return nullptr;
    }
    in->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!in->png) {
        fprintf(stderr, "pnginput: Cannot open PNG read struct.\n");
        pnginput_delete(in);
        return nullptr;
    }
    in->info = png_create_info_struct(in->png);
    if (!in->info) {
        png_destroy_read_struct(&in->png, nullptr, nullptr);
        in->png = nullptr;
        fprintf(stderr, "pnginput: Cannot open PNG info struct.\n");
        pnginput_delete(in);
        return nullptr;
    }
    if (!read_image(in)) {
        pnginput_delete(in);
        return nullptr;
    }

    png_uint_32 w = png_get_image_width(in->png, in->info);
    int colour = png_get_color_type(in->png, in->info);
    in->channels = png_get_channels(in->png, in->info);
    in->bit_depth = png_get_bit_depth(in->png, in->info);
    in->has_alpha = colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA;
    if (in->channels <= 2) {
        size_t bytes = size_t(w) * (in->channels == 1 ? 3 : 4) * size_t(in->bit_depth / 8);
        in->grey_row = static_cast<unsigned char *>(malloc(bytes));
        if (!in->grey_row) {
            pnginput_delete(in);
            return nullptr;
        }
    }
    return in;
}

pnginput_t *pnginput_open(FILE *file, const char *path)
{
    pnginput_t *in = new (std::nothrow) pnginput_t();
    if (!in) {
        fprintf(stderr, "pnginput: Cannot allocate memory.\n");
        return nullptr;
    }
    in->import = true;
    in->file = file;
    in->head_size = fread(in->head, 1, sizeof in->head, in->file);
    if (!is_png(in, path) || !plausible_size(in, path)) {
        pnginput_delete(in);
        return nullptr;
    }
    in->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, in, keep_error, keep_warning);
    in->info = in->png ? png_create_info_struct(in->png) : nullptr;
    if (!in->info) {
        fprintf(stderr, "pnginput: Cannot allocate memory.\n");
        pnginput_delete(in);
        return nullptr;
    }
    if (!read_header(in)) {
        fprintf(stderr, "pnginput: %s: %s.\n", path, in->error.c_str());
        pnginput_delete(in);
        return nullptr;
    }
    read_colour(in);
    const int w = int(png_get_image_width(in->png, in->info));
    const int h = int(png_get_image_height(in->png, in->info));
    in->channels = png_get_channels(in->png, in->info);
    in->bit_depth = png_get_bit_depth(in->png, in->info);
    in->has_alpha = in->channels == 2 || in->channels == 4;
    in->row_bytes = png_get_rowbytes(in->png, in->info);
    in->damage.module = "pnginput";
    in->damage.path = path;
    in->damage.height = h;
    // an interlaced image is held whole; plausible_size has bounded it
    size_t held = in->interlaced ? size_t(h) : 1;
    png_bytepp pointers = nullptr;
    in->rows = static_cast<unsigned char *>(malloc(in->row_bytes * held));
    if (in->interlaced && in->rows)
        pointers = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * held));
    if (!in->rows || (in->interlaced && !pointers) ||
        in->row_bytes < size_t(w) * size_t(in->channels) * size_t(in->bit_depth / 8)) {
        fprintf(stderr, "pnginput: Cannot allocate memory.\n");
        free(pointers);
        pnginput_delete(in);
        return nullptr;
    }
    if (in->interlaced) {
        for (size_t y = 0; y < held; y++)
            pointers[y] = in->rows + y * in->row_bytes;
        if (!read_passes(in, pointers)) {
            // which rows the passes completed cannot be told: all count
            memset(in->rows, 0, in->row_bytes * held);
            for (int y = 0; y < h; y++)
                in->damage.add_row(y, in->error);
        }
        free(pointers);
    }
    return in;
}
int pnginput_get_width(const pnginput_t *in)
{
    return int(png_get_image_width(in->png, in->info));
}

int pnginput_get_height(const pnginput_t *in)
{
    return int(png_get_image_height(in->png, in->info));
}

int pnginput_has_alpha(const pnginput_t *in)
{
    return in->has_alpha;
}

int pnginput_get_bit_depth(const pnginput_t *in)
{
    return in->bit_depth;
}

const unsigned char *pnginput_get_scanline(pnginput_t *in, int y)
{
    const unsigned char *src = png_get_rows(in->png, in->info)[y];
    if (in->channels >= 3)
        return src;
    size_t w = png_get_image_width(in->png, in->info), bytes = size_t(in->bit_depth / 8);
    unsigned char *dst = in->grey_row;
    for (size_t x = 0; x < w; x++) {
        const unsigned char *grey = src + x * in->channels * bytes;
        for (int c = 0; c < 3; c++, dst += bytes)
            memcpy(dst, grey, bytes);
        if (in->channels == 2) {
            memcpy(dst, grey + bytes, bytes);
            dst += bytes;
        }
    }
    return in->grey_row;
}

std::string pnginput_get_unapplied(const pnginput_t *in)
{
    std::string names;
    auto add = [&](const char *name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    if (in->saw_iccp)
        add("iCCP");
    if (!in->saw_srgb) {
        // a gamma of 2.2 and sRGB's primaries are what a reading as sRGB
        // takes a file to mean, near enough
        if (in->saw_gama && std::fabs(in->gama / 100000.0 - 0.45455) > 0.02 * 0.45455)
            add("gAMA");
        double chroma[8];
        const int order[8] = {2, 3, 4, 5, 6, 7, 0, 1}; // red, green, blue, white
        for (int i = 0; i < 8; i++)
            chroma[i] = in->chrm[order[i]] / 100000.0;
        if (in->saw_chrm && !colour_is_rec709(chroma))
            add("cHRM");
    }
    return names;
}

int pnginput_get_channels(const pnginput_t *in)
{
    return in->channels;
}

const pnginput_colour *pnginput_get_colour(const pnginput_t *in)
{
    return &in->colour;
}

const unsigned char *pnginput_read_row(pnginput_t *in, int y)
{
    if (in->interlaced)
        return in->rows + size_t(y) * in->row_bytes;
    if (!in->broken && !read_next_row(in)) {
        // libpng cannot go on after an error: every later row is lost too
        for (int r = y; r < in->damage.height; r++)
            in->damage.add_row(r, in->error);
        in->broken = true;
    }
    if (in->broken)
        memset(in->rows, 0, in->row_bytes);
    return in->rows;
}

const input_damage *pnginput_get_damage(const pnginput_t *in)
{
    return &in->damage;
}

void pnginput_delete(pnginput_t *in)
{
    if (!in)
        return;
    if (in->png)
        png_destroy_read_struct(&in->png, in->info ? &in->info : nullptr, nullptr);
    if (in->file && in->owns_file)
        fclose(in->file);
    free(in->grey_row);
    free(in->rows);
    delete in;
}
