// JPEG writer: libjpeg-turbo compresses into our own destination, which
// hands full buffers to the stream with fwrite (so a refused write is
// reported with the system's reason) or grows a buffer in memory. libjpeg's
// fatal errors return through longjmp to the call in progress and mark the
// output as failed.
#include "jpegoutput.h"

#include <csetjmp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <lcms2.h>

namespace {

struct error_manager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct destination {
    jpeg_destination_mgr pub;
    jpegoutput *out;
};

} // namespace

struct jpegoutput {
    jpeg_compress_struct cinfo;
    error_manager err;
    destination dest;
    bool started = false; // jpeg_create_compress was called
    FILE *file = nullptr; // null: kept in memory
    std::string path;
    int height = 0, line = 0;
    bool failed = false;
    std::string reason; // why a write failed, in the system's words
    unsigned char *data = nullptr; // the buffer: all bytes (memory) or the next block (file)
    size_t capacity = 0;
    size_t size = 0; // bytes made, in memory
};

namespace {

const size_t file_block = 65536;

[[noreturn]] void error_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<error_manager *>(cinfo->err)->jump, 1);
}

// Warnings (libjpeg writes none that matter here) are not printed.
void emit_message(j_common_ptr, int) {}

// The reason of a failed libjpeg call: the system's, if a write failed,
// else libjpeg's words.
void report(jpegoutput *out)
{
    if (out->failed)
        return;
    out->failed = true;
    char text[JMSG_LENGTH_MAX] = "";
    if (out->reason.empty())
        (*out->cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&out->cinfo), text);
    fprintf(stderr, "jpegoutput: Cannot write %s: %s\n", out->path.c_str(),
            out->reason.empty() ? text : out->reason.c_str());
}

void init_destination(j_compress_ptr cinfo)
{
    jpegoutput *out = reinterpret_cast<destination *>(cinfo->dest)->out;
    cinfo->dest->next_output_byte = out->data;
    cinfo->dest->free_in_buffer = out->capacity;
}

// A full buffer: written out, or (in memory) doubled.
boolean empty_output_buffer(j_compress_ptr cinfo)
{
    jpegoutput *out = reinterpret_cast<destination *>(cinfo->dest)->out;
    if (out->file) {
        if (fwrite(out->data, 1, out->capacity, out->file) != out->capacity) {
            out->reason = strerror(errno);
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
        cinfo->dest->next_output_byte = out->data;
        cinfo->dest->free_in_buffer = out->capacity;
        return TRUE;
    }
    size_t bigger = out->capacity * 2;
    unsigned char *grown = static_cast<unsigned char *>(realloc(out->data, bigger));
    if (!grown) {
        out->reason = strerror(ENOMEM);
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    out->data = grown;
    cinfo->dest->next_output_byte = grown + out->capacity;
    cinfo->dest->free_in_buffer = bigger - out->capacity;
    out->capacity = bigger;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    jpegoutput *out = reinterpret_cast<destination *>(cinfo->dest)->out;
    size_t used = out->capacity - cinfo->dest->free_in_buffer;
    if (!out->file) {
        out->size = used;
        return;
    }
    if (fwrite(out->data, 1, used, out->file) != used || fflush(out->file) != 0) {
        out->reason = strerror(errno);
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Plain C style from here on: libjpeg's errors longjmp into these frames.

bool start(jpegoutput *out, int width, int height, const jpegoutput_options &o)
{
    jpeg_compress_struct *cinfo = &out->cinfo;
    if (setjmp(out->err.jump))
        return false;
    jpeg_create_compress(cinfo);
    out->started = true;
    out->dest.pub.init_destination = init_destination;
    out->dest.pub.empty_output_buffer = empty_output_buffer;
    out->dest.pub.term_destination = term_destination;
    out->dest.out = out;
    cinfo->dest = &out->dest.pub;
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = o.grey ? 1 : 3;
    cinfo->in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, o.quality, TRUE);
    if (!o.grey) {
        int factor = o.subsample ? 2 : 1;
        cinfo->comp_info[0].h_samp_factor = factor;
        cinfo->comp_info[0].v_samp_factor = factor;
        for (int c = 1; c < 3; c++)
            cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    }
    if (o.progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const std::string &icc = jpegoutput_srgb_profile();
    if (!o.grey && !icc.empty())
        jpeg_write_icc_profile(cinfo, reinterpret_cast<const JOCTET *>(icc.data()),
                               unsigned(icc.size()));
    return true;
}

bool write_row(jpegoutput *out, const unsigned char *row)
{
    if (setjmp(out->err.jump))
        return false;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&out->cinfo, rows, 1);
    return true;
}

bool finish(jpegoutput *out)
{
    if (setjmp(out->err.jump))
        return false;
    jpeg_finish_compress(&out->cinfo);
    return true;
}

} // namespace

const std::string &jpegoutput_srgb_profile()
{
    static const std::string profile = [] {
        std::string bytes;
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        if (!h)
            return bytes;
        cmsSetProfileVersion(h, 2.1);
        cmsUInt32Number size = 0;
        if (cmsSaveProfileToMem(h, nullptr, &size) && size >= 128) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(h, &bytes[0], &size))
                bytes.clear();
        }
        // lcms2 dates the header (bytes 24 ... 35: year, month, day, hour,
        // minute, second) with the time of the run; a fixed date makes the
        // same picture give the same bytes. The profile ID stays unset.
        const unsigned char date[12] = {0x07, 0xea, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        if (!bytes.empty())
            bytes.replace(24, sizeof date, reinterpret_cast<const char *>(date), sizeof date);
        cmsCloseProfile(h);
        return bytes;
    }();
    return profile;
}

jpegoutput *jpegoutput_new(FILE *file, const char *path, int width, int height,
                           const jpegoutput_options &options)
{
    jpegoutput *out = new (std::nothrow) jpegoutput;
    if (!out) {
        fprintf(stderr, "jpegoutput: Cannot allocate memory.\n");
        return nullptr;
    }
    out->file = file;
    out->path = path;
    out->height = height;
    out->capacity = file_block;
    out->data = static_cast<unsigned char *>(malloc(out->capacity));
    out->cinfo.err = jpeg_std_error(&out->err.pub);
    out->err.pub.error_exit = error_exit;
    out->err.pub.emit_message = emit_message;
    if (!out->data || !start(out, width, height, options)) {
        if (!out->data)
            fprintf(stderr, "jpegoutput: Cannot allocate memory.\n");
        else
            report(out);
        jpegoutput_delete(out);
        return nullptr;
    }
    return out;
}

void jpegoutput_write_scanline(jpegoutput *out, const unsigned char *row)
{
    if (out->failed || out->line >= out->height)
        return;
    if (!write_row(out, row)) {
        report(out);
        return;
    }
    out->line++;
}

int jpegoutput_finish(jpegoutput *out)
{
    if (out->failed || out->line < out->height)
        return 1;
    if (!finish(out)) {
        report(out);
        return 1;
    }
    return 0;
}

const unsigned char *jpegoutput_bytes(const jpegoutput *out, size_t *size)
{
    *size = out->size;
    return out->data;
}

void jpegoutput_delete(jpegoutput *out)
{
    if (!out)
        return;
    if (out->started)
        jpeg_destroy_compress(&out->cinfo);
    free(out->data);
    delete out;
}
