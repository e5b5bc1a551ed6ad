// EXR reader over the library's RGBA interface: the header walk (exrwalk)
// first, then one library call per block of rows, decoded into a staging
// buffer of halves and widened to doubles. The library reads through a
// stream over a descriptor the reader keeps, so that every read, however
// often the library's file is opened again after a failure, is of the file
// that was opened; a file rewritten in place meanwhile is seen by its size
// and modification time.
#include "exrinput.h"

#include "colourdesc.h"
#include "exrwalk.h"
#include "printable.h"

#include <Iex.h>
#include <Imath/half.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfRgbaYca.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Rows are decoded a block at a time into half_row: the library's compressed
// chunks span up to 32 rows (PIZ), and one call per block instead of per row
// saves its per-call set-up. Very wide images stage fewer rows, so the
// staging buffer stays within block_bytes.
static const int max_block_rows = 32;
static const size_t block_bytes = size_t(8) << 20;

// Largest width or height accepted: beyond any photograph, and small enough
// that a hostile header cannot make the reader allocate gigabytes.
static const int max_side = 1 << 20;

namespace {

// The library's input stream over the reader's descriptor, read with
// pread through a buffer of its own (the library reads a header a byte at
// a time), so that each opening of the library's file has its own position
// over the one open file.
class descriptor_stream : public Imf::IStream {
public:
    descriptor_stream(int fd, const char *path) : Imf::IStream(path), fd_(fd) {}

    bool read(char c[], int n) override
    {
        size_t want = size_t(n);
        // (a position from a damaged offset table can be near 2^64: the
        // test must not wrap round)
        if (pos_ < buf_at_ || pos_ - buf_at_ > buf_size_ || want > buf_size_ - (pos_ - buf_at_)) {
            if (want >= sizeof buf_) {
                fill(c, want, pos_);
                pos_ += want;
                return true;
            }
            buf_at_ = pos_;
            buf_size_ = 0;
            buf_size_ = fill(buf_, sizeof buf_, pos_, want);
        }
        memcpy(c, buf_ + (pos_ - buf_at_), want);
        pos_ += want;
        return true;
    }

    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }

private:
    // Reads up to size bytes at offset into dest, at least need of them
    // (all of size unless given); a read error, or a file that ends first,
    // throws as the library's own streams do.
    size_t fill(char *dest, size_t size, uint64_t offset, size_t need = SIZE_MAX)
    {
        if (need > size)
            need = size;
        size_t done = 0;
        while (done < size) {
            ssize_t got = pread(fd_, dest + done, size - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                IEX_NAMESPACE::throwErrnoExc();
            if (got == 0)
                break;
            done += size_t(got);
        }
        if (done < need)
            throw IEX_NAMESPACE::InputExc("Early end of file: read " + std::to_string(done) +
                                          " out of " + std::to_string(need) + " requested bytes.");
        return done;
    }

    int fd_;
    uint64_t pos_ = 0;
    char buf_[1 << 16];
    uint64_t buf_at_ = 0;
    size_t buf_size_ = 0;
};

} // namespace

// The library's view of the colour the walk located: the RGBA interface on
// the first part (its top level or a layer, luminance-chroma converted by
// the library), or the general interface on another part, with the layer's
// R, G, B and A channels as half slices (missing ones filled as the RGBA
// interface fills them: colour 0, alpha 1). The stream outlives the files
// made on it.
struct exr_source {
    std::unique_ptr<descriptor_stream> stream;
    std::unique_ptr<Imf::RgbaInputFile> rgba;
    std::unique_ptr<Imf::MultiPartInputFile> multi;
    std::unique_ptr<Imf::InputPart> part;
};

struct exrinput_t {
    exr_source file;
    bool open = false;
    bool stream_failed = false; // the library's file failed a read: open it afresh
    bool out_of_memory = false; // the last failure was the memory's, not the file's
    bool changed = false;       // the file changed while it was read
    int fd = -1;                // the file, kept open while the reader lives
    struct stat opened = {};    // the file as it was when opened
    std::string path;
    int part = 0;
    std::string layer;
    std::string error; // the library's text for the last failure, printable
    Imf::Rgba *half_row = nullptr; // block_rows rows of halves
    int width = 0;
    int height = 0;
    rgba_t *row = nullptr;
    int x_min = 0, y_min = 0;
    input_damage damage;
    int block_rows = 0;  // rows half_row can hold
    int block_first = -1; // first row held in half_row, or -1
    int block_count = 0; // rows held
    bool has_chromaticities = false;
    double chromaticities[8] = {};
    // Full-resolution Y, RY, BY: read as halves (RY in r, Y in g, BY in b)
    // and converted with the library's YCA functions through yca_row.
    bool yca = false;
    Imath::V3f yw;
    Imf::Rgba *yca_row = nullptr;
};

// The library's text for a failure, which can quote names and types from
// the file: made printable, the path kept as the user gave it.
static std::string library_text(const exrinput_t *in, const std::exception &e)
{
    return printable_except(e.what(), in->path);
}

// Whether a failure of the library was a failed allocation: its own, or
// one in its decoding tasks, which it reports in a text of its own ending
// in the allocation's.
static bool memory_failure(const std::exception &e)
{
    static const char what[] = "std::bad_alloc";
    size_t n = strlen(e.what());
    return dynamic_cast<const std::bad_alloc *>(&e) ||
           (n >= sizeof what - 1 && strcmp(e.what() + n - (sizeof what - 1), what) == 0);
}

// Records a failure of the library: its text, and whether memory ran out.
static void failed(exrinput_t *in, const std::exception &e)
{
    in->error = library_text(in, e);
    in->out_of_memory = memory_failure(e);
}

// Opens the located colour with the library, on the kept descriptor when
// there is one; false with in->error set.
static bool open_source(exrinput_t *in)
{
    in->file = exr_source();
    in->open = false;
    in->stream_failed = false;
    try {
        if (in->fd >= 0)
            in->file.stream.reset(new descriptor_stream(in->fd, in->path.c_str()));
        Imf::IStream *stream = in->file.stream.get();
        if (in->part == 0 && !in->yca) {
            in->file.rgba.reset(stream ? new Imf::RgbaInputFile(*stream, in->layer)
                                       : new Imf::RgbaInputFile(in->path.c_str(), in->layer));
        } else {
            in->file.multi.reset(stream ? new Imf::MultiPartInputFile(*stream)
                                        : new Imf::MultiPartInputFile(in->path.c_str()));
            in->file.part.reset(new Imf::InputPart(*in->file.multi, in->part));
        }
        in->open = true;
    } catch (const std::exception &e) {
        failed(in, e);
        in->file = exr_source();
    }
    return in->open;
}

// Whether the file is as it was opened: the same size and modification
// time. Writing into it in place (cp over it, cat >, an editor that does
// not rename) changes both.
static bool unchanged(const exrinput_t *in)
{
    struct stat now;
    if (in->fd < 0 || fstat(in->fd, &now) != 0)
        return in->fd < 0;
    return now.st_size == in->opened.st_size && now.st_mtim.tv_sec == in->opened.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == in->opened.st_mtim.tv_nsec;
}

// Whether path still names the file the reader opened, as it was then.
static bool still_named(const exrinput_t *in)
{
    struct stat now;
    return stat(in->path.c_str(), &now) == 0 && now.st_dev == in->opened.st_dev &&
           now.st_ino == in->opened.st_ino && unchanged(in);
}

// The data window of the opened colour.
static Imath::Box2i data_window(const exrinput_t *in)
{
    return in->file.rgba ? in->file.rgba->dataWindow() : in->file.part->header().dataWindow();
}

// Whether the colour the walk located is luminance with chroma channels at
// full resolution, which the RGBA interface reads only subsampled.
static bool full_resolution_chroma(const exrwalk_file &walk)
{
    const exrwalk_part &part = walk.parts[size_t(walk.part)];
    const std::string prefix = walk.layer.empty() ? "" : walk.layer + ".";
    int full = 0;
    for (size_t i = 0; i < part.channels.size(); i++)
        if ((part.channels[i] == prefix + "RY" || part.channels[i] == prefix + "BY") &&
            part.channel_bytes[i] != 0)
            full++;
    return full == 2;
}

// The note for chromaticities other than Rec. 709's.
static void note_chromaticities(const char *path, const double c[8])
{
    fprintf(stderr, "exrinput: %s: its chromaticities (red %g %g, green %g %g, blue %g %g, white "
            "%g %g) are not Rec. 709's, which the suite's programs assume; convert it first "
            "(radimport %s photo709.exr).\n", path, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
            path);
}

exrinput_t *exrinput_new(const char *path, exrinput_colour colour)
{
    // The file is opened first (without waiting on a FIFO, which the walk
    // refuses), so that the walk, the library and every later read see the
    // same file; one replaced or rewritten before the walk ends is refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened = {};
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        close(fd);
        fd = -1;
    }
    exrwalk_file walk;
    exrwalk_result walked = exrwalk(path, max_side, &walk);
    exrinput_t *in = walked == EXRWALK_REFUSED ? nullptr : new (std::nothrow) exrinput_t();
    if (!in) {
        if (walked != EXRWALK_REFUSED)
            fprintf(stderr, "exrinput: Cannot allocate memory.\n");
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    in->fd = fd;
    in->opened = opened;
    in->path = path;
    in->part = walk.part;
    in->layer = walk.layer;
    if (fd >= 0 && !still_named(in)) {
        fprintf(stderr, "exrinput: %s changed while it was read.\n", path);
        exrinput_delete(in);
        return nullptr;
    }
    if (walked == EXRWALK_OK) {
        const exrwalk_part &part = walk.parts[size_t(walk.part)];
        in->yca = full_resolution_chroma(walk);
        in->has_chromaticities = part.has_chromaticities;
        for (int i = 0; i < 8; i++)
            in->chromaticities[i] = part.chromaticities[i];
        Imf::Chromaticities c;
        if (part.has_chromaticities)
            c = Imf::Chromaticities(Imath::V2f(float(part.chromaticities[0]), float(part.chromaticities[1])),
                                    Imath::V2f(float(part.chromaticities[2]), float(part.chromaticities[3])),
                                    Imath::V2f(float(part.chromaticities[4]), float(part.chromaticities[5])),
                                    Imath::V2f(float(part.chromaticities[6]), float(part.chromaticities[7])));
        // chromaticities that make no colour space (primaries in a line)
        // give no weights: Rec. 709's stand, as they do for the library
        try {
            in->yw = Imf::RgbaYca::computeYw(c);
        } catch (const std::exception &) {
            in->yw = Imf::RgbaYca::computeYw(Imf::Chromaticities());
        }
    }
    if (in->has_chromaticities && colour == EXRINPUT_NOTE_CHROMATICITIES &&
        !colour_is_rec709(in->chromaticities))
        note_chromaticities(path, in->chromaticities);
    if (!open_source(in)) {
        if (in->out_of_memory)
            fprintf(stderr, "exrinput: Cannot allocate memory.\n");
        else
            fprintf(stderr, "exrinput: %s\n", in->error.c_str());
        exrinput_delete(in);
        return nullptr;
    }
    Imath::Box2i dw = data_window(in);
    int64_t width = int64_t(dw.max.x) - dw.min.x + 1;
    int64_t height = int64_t(dw.max.y) - dw.min.y + 1;
    // The walk has checked the window when it could read the header; the
    // library's own reading is checked the same way.
    if (width < 1 || height < 1 || width > max_side || height > max_side) {
        if (width < 1 || height < 1)
            fprintf(stderr, "exrinput: Invalid data window in %s.\n", path);
        else
            fprintf(stderr, "exrinput: Image size %lldx%lld in %s is beyond %d pixels a side.\n",
                    (long long)width, (long long)height, path, max_side);
        exrinput_delete(in);
        return nullptr;
    }
    in->width = int(width);
    in->height = int(height);
    in->x_min = dw.min.x;
    in->y_min = dw.min.y;
    in->damage.module = "exrinput";
    in->damage.path = path;
    in->damage.height = in->height;
    // Chunks the walk found impossible count as damage from the start.
    for (const exrwalk_bad_chunk &bad : walk.bad_chunks)
        for (int y = bad.first_row; y < bad.first_row + bad.rows; y++)
            in->damage.add_row(y, bad.reason);
    size_t row_bytes = size_t(width) * sizeof(Imf::Rgba);
    in->block_rows = block_bytes / row_bytes < max_block_rows ? int(block_bytes / row_bytes) : max_block_rows;
    if (in->block_rows < 1)
        in->block_rows = 1;
    in->half_row = static_cast<Imf::Rgba *>(malloc(row_bytes * in->block_rows));
    in->row = static_cast<rgba_t *>(malloc(size_t(width) * sizeof(rgba_t)));
    if (in->yca)
        in->yca_row = static_cast<Imf::Rgba *>(malloc(row_bytes));
    if (!in->half_row || !in->row || (in->yca && !in->yca_row)) {
        fprintf(stderr, "exrinput: Cannot allocate memory.\n");
        exrinput_delete(in);
        return nullptr;
    }
    return in;
}

int exrinput_get_width(const exrinput_t *in)
{
    return in->width;
}

int exrinput_get_height(const exrinput_t *in)
{
    return in->height;
}

const input_damage *exrinput_get_damage(const exrinput_t *in)
{
    return &in->damage;
}

bool exrinput_get_chromaticities(const exrinput_t *in, double chroma[8])
{
    if (!in->has_chromaticities)
        return false;
    for (int i = 0; i < 8; i++)
        chroma[i] = in->chromaticities[i];
    return true;
}

// Points the library at `dest` for rows starting at y (data-window relative)
// and decodes `count` rows. The base lies outside the buffer, so it is
// formed in integer arithmetic.
static bool read_rows(exrinput_t *in, Imf::Rgba *dest, int y, int count)
{
    int w = in->width;
    int64_t offset = int64_t(in->x_min) + (int64_t(in->y_min) + y) * w;
    uintptr_t base = uintptr_t(dest) - uintptr_t(offset) * sizeof(Imf::Rgba);
    int y1 = in->y_min + y, y2 = in->y_min + y + count - 1;
    try {
        if (in->file.rgba) {
            in->file.rgba->setFrameBuffer(reinterpret_cast<Imf::Rgba *>(base), 1, size_t(w));
            in->file.rgba->readPixels(y1, y2);
        } else {
            const std::string prefix = in->layer.empty() ? "" : in->layer + ".";
            const size_t xs = sizeof(Imf::Rgba), ys = xs * size_t(w);
            Imf::Rgba *b = reinterpret_cast<Imf::Rgba *>(base);
            // full-resolution luminance and chroma as the YCA functions take
            // them: RY in r, Y in g, BY in b
            const char *names[3] = {"R", "G", "B"};
            if (in->yca)
                names[0] = "RY", names[1] = "Y", names[2] = "BY";
            Imf::FrameBuffer fb;
            fb.insert(prefix + names[0], Imf::Slice(Imf::HALF, reinterpret_cast<char *>(&b->r), xs, ys, 1, 1, 0.0));
            fb.insert(prefix + names[1], Imf::Slice(Imf::HALF, reinterpret_cast<char *>(&b->g), xs, ys, 1, 1, 0.0));
            fb.insert(prefix + names[2], Imf::Slice(Imf::HALF, reinterpret_cast<char *>(&b->b), xs, ys, 1, 1, 0.0));
            fb.insert(prefix + "A", Imf::Slice(Imf::HALF, reinterpret_cast<char *>(&b->a), xs, ys, 1, 1, 1.0));
            in->file.part->setFrameBuffer(fb);
            in->file.part->readPixels(y1, y2);
            for (int i = 0; in->yca && i < count; i++) {
                Imf::Rgba *row = dest + size_t(w) * size_t(i);
                memcpy(static_cast<void *>(in->yca_row), row, size_t(w) * sizeof(Imf::Rgba));
                Imf::RgbaYca::YCAtoRGBA(in->yw, w, in->yca_row, row);
            }
        }
    } catch (const std::exception &e) {
        failed(in, e);
        in->stream_failed = true;
        return false;
    }
    return true;
}

// Whether row y was counted as damage already (by the walk, or by an
// earlier pass): it is delivered as zeros without asking the library again.
static bool counted(const exrinput_t *in, int y)
{
    const std::vector<bool> &seen = in->damage.seen;
    return seen.size() == size_t(in->height) && seen[size_t(y)];
}

// Row y could not be decoded: counted as damage, or, when memory ran out,
// noted as such (the file itself may be sound).
static void row_failed(exrinput_t *in, int y, const std::string &why)
{
    if (!in->out_of_memory)
        in->damage.add_row(y, why);
    else if (in->damage.no_memory < 0 || y < in->damage.no_memory)
        in->damage.no_memory = y;
}

// Decodes the block that holds row y. When the block cannot be decoded
// whole, or holds rows already counted as damage, its rows are decoded one
// by one so that only the damaged ones are counted, and delivered as zeros.
// After a failed read the library's stream stays failed, and every later
// read would fail too, sound rows included: the file is opened afresh. A
// file that changed since it was opened is another file from then on: the
// block and every later row count as damage, and nothing more is decoded.
static void load_block(exrinput_t *in, int y)
{
    int first = y / in->block_rows * in->block_rows;
    int count = in->height - first < in->block_rows ? in->height - first : in->block_rows;
    in->block_first = first;
    in->block_count = count;
    size_t w = size_t(in->width);
    bool known = false; // rows of the block were counted before
    for (int i = 0; i < count && !known; i++)
        known = counted(in, first + i);
    if (in->changed || known || !in->open || !read_rows(in, in->half_row, first, count)) {
        for (int i = 0; i < count; i++) {
            Imf::Rgba *dest = in->half_row + w * i;
            if (in->changed || counted(in, first + i)) {
                memset(static_cast<void *>(dest), 0, w * sizeof(Imf::Rgba));
                continue;
            }
            if (in->open && in->stream_failed)
                open_source(in);
            if (!in->open || !read_rows(in, dest, first + i, 1)) {
                row_failed(in, first + i, in->open ? in->error : "it cannot be opened again");
                memset(static_cast<void *>(dest), 0, w * sizeof(Imf::Rgba));
            }
        }
        if (in->stream_failed)
            open_source(in);
    }
    if (!in->changed && !unchanged(in)) {
        in->changed = true;
        memset(static_cast<void *>(in->half_row), 0, w * count * sizeof(Imf::Rgba));
        for (int row = first; row < in->height; row++)
            in->damage.add_row(row, "the file changed while it was read");
    }
}

const rgba_t *exrinput_get_scanline(exrinput_t *in, int y)
{
    if (in->block_first < 0 || y < in->block_first || y >= in->block_first + in->block_count)
        load_block(in, y);
    int w = in->width;
    // Imath's inline conversion gives the same values as the library's
    // half-to-float conversion without a call per sample.
    const Imf::Rgba *h = in->half_row + size_t(w) * (y - in->block_first);
    rgba_t *row = in->row;
    for (int i = 0; i < w; i++) {
        row[i].r = imath_half_to_float(h[i].r.bits());
        row[i].g = imath_half_to_float(h[i].g.bits());
        row[i].b = imath_half_to_float(h[i].b.bits());
        row[i].a = imath_half_to_float(h[i].a.bits());
    }
    return row;
}

void exrinput_delete(exrinput_t *in)
{
    if (!in)
        return;
    in->file = exr_source();
    if (in->fd >= 0)
        close(in->fd);
    free(in->row);
    free(in->half_row);
    free(in->yca_row);
    delete in;
}
