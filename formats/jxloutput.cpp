// JPEG XL writer over libjxl's encoder API: basic info and colour
// encoding, one frame of 16-bit RGB, the output drawn in blocks.
#include "jxloutput.h"

#include <jxl/encode.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct jxloutput {
    std::string path;
    int w = 0, h = 0, line = 0, bits = 10;
    encode_transfer transfer = ENCODE_PQ;
    int quality = 90;
    uint16_t *frame = nullptr; // w x h x 3 codes
};

jxloutput *jxloutput_new(const char *path, int w, int h, int bits, encode_transfer transfer,
                         int quality)
{
    jxloutput *out = new (std::nothrow) jxloutput;
    if (!out) {
        fprintf(stderr, "jxloutput: Cannot allocate memory.\n");
        return nullptr;
    }
    out->path = path;
    out->w = w;
    out->h = h;
    out->bits = bits;
    out->transfer = transfer;
    out->quality = quality;
    out->frame = static_cast<uint16_t *>(malloc(size_t(w) * size_t(h) * 3 * sizeof(uint16_t)));
    if (!out->frame) {
        fprintf(stderr, "jxloutput: Cannot allocate memory for %dx%d pixels.\n", w, h);
        jxloutput_delete(out);
        return nullptr;
    }
    return out;
}

void jxloutput_write_scanline(jxloutput *out, const uint16_t *rgb)
{
    if (out->line >= out->h)
        return;
    memcpy(out->frame + size_t(out->line++) * size_t(out->w) * 3, rgb,
           size_t(out->w) * 3 * sizeof(uint16_t));
}

namespace {

const char *reason_of(JxlEncoder *enc)
{
    switch (JxlEncoderGetError(enc)) {
    case JXL_ENC_ERR_OOM:
        return strerror(ENOMEM);
    case JXL_ENC_ERR_BAD_INPUT:
        return "the encoder refused the image";
    case JXL_ENC_ERR_NOT_SUPPORTED:
        return "the encoder does not support this image";
    default:
        return "the encoder failed";
    }
}

// libjxl's distance for a quality, as cjxl maps its -q.
float distance_of(int quality)
{
    if (quality >= 30)
        return float(0.1 + (100 - quality) * 0.09);
    return float(6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

// Sets up the encoder and hands it the frame. False with the reason.
bool start(jxloutput *out, JxlEncoder *enc, std::string *why)
{
    bool lossless = out->quality >= 100;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(out->w);
    info.ysize = uint32_t(out->h);
    info.bits_per_sample = uint32_t(out->bits);
    info.num_color_channels = 3;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    // the brightest light the samples can stand for: PQ's absolute 10000
    // cd/m2, HLG's reference display
    info.intensity_target = float(encode_peak_nits(out->transfer));
    JxlColorEncoding colour;
    memset(&colour, 0, sizeof colour);
    colour.color_space = JXL_COLOR_SPACE_RGB;
    colour.white_point = JXL_WHITE_POINT_D65;
    colour.primaries = JXL_PRIMARIES_2100;
    colour.transfer_function =
        out->transfer == ENCODE_HLG ? JXL_TRANSFER_FUNCTION_HLG : JXL_TRANSFER_FUNCTION_PQ;
    colour.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS) {
        *why = reason_of(enc);
        return false;
    }
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings ||
        (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(settings, distance_of(out->quality))) !=
            JXL_ENC_SUCCESS) {
        *why = reason_of(enc);
        return false;
    }
    JxlPixelFormat format = {3, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    size_t bytes = size_t(out->w) * size_t(out->h) * 3 * sizeof(uint16_t);
    if (JxlEncoderAddImageFrame(settings, &format, out->frame, bytes) != JXL_ENC_SUCCESS) {
        *why = reason_of(enc);
        return false;
    }
    JxlEncoderCloseInput(enc);
    return true;
}

} // namespace

int jxloutput_finish(jxloutput *out, FILE *file)
{
    if (out->line < out->h)
        return 1;
    std::string why;
    JxlEncoder *enc = JxlEncoderCreate(nullptr);
    if (!enc)
        why = strerror(ENOMEM);
    else if (start(out, enc, &why)) {
        // libjxl holds its own copy of the frame now
        free(out->frame);
        out->frame = nullptr;
        static uint8_t block[1 << 16];
        for (;;) {
            uint8_t *next = block;
            size_t room = sizeof block;
            JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &room);
            if (status == JXL_ENC_ERROR) {
                why = reason_of(enc);
                break;
            }
            size_t made = size_t(next - block);
            if (fwrite(block, 1, made, file) != made) {
                why = strerror(errno);
                break;
            }
            if (status == JXL_ENC_SUCCESS)
                break;
        }
        if (why.empty() && fflush(file) != 0)
            why = strerror(errno);
    }
    if (enc)
        JxlEncoderDestroy(enc);
    if (!why.empty()) {
        fprintf(stderr, "jxloutput: Cannot write %s: %s\n", out->path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

void jxloutput_delete(jxloutput *out)
{
    if (!out)
        return;
    free(out->frame);
    delete out;
}
