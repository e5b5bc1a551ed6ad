// The lcms2 side: each transform has a context of its own, whose error
// handler keeps lcms2's last complaint for the caller's message instead of
// printing it. The destination is an in-memory profile of Rec. 709
// primaries, D65 white and linear curves.
#include "iccxform.h"

#include "printable.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

struct iccxform {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    int channels = 0;
    int stride = 0; // floats a pixel in the input
    int width = 0;
    // integer samples whose channels act apart: lcms2's result for black,
    // and for each channel alone at each code less that, R, G, B
    int max_code = 0;
    std::vector<float> tables; // channels x (max_code + 1) x 3
    float base[3] = {0, 0, 0};
    float *scratch = nullptr; // CMYK samples scaled to lcms2's 0 ... 100
    std::string description;
    std::string error; // lcms2's last complaint
};

namespace {

void keep_error(cmsContext context, cmsUInt32Number, const char *text)
{
    iccxform *x = static_cast<iccxform *>(cmsGetContextUserData(context));
    if (x && x->error.empty())
        x->error = text;
}

// Linear Rec. 709 with the D65 white: the suite's working space.
cmsHPROFILE rec709_profile(cmsContext context, const double chroma[8])
{
    cmsCIExyY white = {chroma[6], chroma[7], 1.0};
    cmsCIExyYTRIPLE primaries = {{chroma[0], chroma[1], 1.0},
                                 {chroma[2], chroma[3], 1.0},
                                 {chroma[4], chroma[5], 1.0}};
    cmsToneCurve *linear = cmsBuildGamma(context, 1.0);
    if (!linear)
        return nullptr;
    cmsToneCurve *curves[3] = {linear, linear, linear};
    cmsHPROFILE p = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return p;
}

const double rec709[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

cmsUInt32Number float_format(int channels, int extra)
{
    int space = channels == 1 ? PT_GRAY : channels == 4 ? PT_CMYK : PT_RGB;
    return FLOAT_SH(1) | COLORSPACE_SH(space) | CHANNELS_SH(channels) | BYTES_SH(4) |
           EXTRA_SH(extra);
}

const char *space_name(cmsColorSpaceSignature s)
{
    switch (s) {
    case cmsSigGrayData: return "grey";
    case cmsSigRgbData: return "RGB";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "CIELAB";
    case cmsSigXYZData: return "CIE XYZ";
    case cmsSigYCbCrData: return "YCbCr";
    default: return "another colour space";
    }
}

// lcms2 on n pixels of one channel at each of the codes, the others 0:
// R, G, B into out (4 floats a pixel).
void transform_one_channel(iccxform *x, int channel, const std::vector<int> &codes, float *out)
{
    std::vector<float> in(codes.size() * size_t(x->stride), 0.0f);
    for (size_t i = 0; i < codes.size(); i++)
        in[i * size_t(x->stride) + size_t(channel)] = float(codes[i]) / float(x->max_code);
    for (size_t at = 0; at < codes.size(); at += size_t(x->width))
        cmsDoTransform(x->transform, &in[at * size_t(x->stride)], out + 4 * at,
                       cmsUInt32Number(std::min(codes.size() - at, size_t(x->width))));
}

// Makes the tables, and keeps them only when lcms2 gives the same on a
// spread of colours whose channels are all lit at once.
void make_tables(iccxform *x)
{
    const size_t codes = size_t(x->max_code) + 1, c = size_t(x->channels);
    std::vector<int> all(codes);
    for (size_t v = 0; v < codes; v++)
        all[v] = int(v);
    std::vector<float> out(codes * 4);
    std::vector<float> tables(c * codes * 3);
    transform_one_channel(x, 0, {0}, out.data());
    for (int k = 0; k < 3; k++)
        x->base[k] = out[size_t(k)];
    for (size_t ch = 0; ch < c; ch++) {
        transform_one_channel(x, int(ch), all, out.data());
        for (size_t v = 0; v < codes; v++)
            for (size_t k = 0; k < 3; k++)
                tables[(ch * codes + v) * 3 + k] = out[4 * v + k] - x->base[k];
    }
    // the check: colours spread over the cube (a fixed sequence), through
    // lcms2 whole and through the tables
    const size_t n = 4096, stride = size_t(x->stride), width = size_t(x->width);
    std::vector<float> in(n * stride, 0.0f), whole(n * 4), summed(n * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; i++)
        for (size_t ch = 0; ch < c; ch++) {
            seed = seed * 1103515245u + 12345u;
            in[i * stride + ch] = float((seed >> 8) % codes) / float(x->max_code);
        }
    for (size_t at = 0; at < n; at += width)
        iccxform_apply(x, &in[at * stride], &whole[4 * at], int(std::min(n - at, width)));
    x->tables.swap(tables);
    for (size_t at = 0; at < n; at += width)
        iccxform_apply(x, &in[at * stride], &summed[4 * at], int(std::min(n - at, width)));
    for (size_t i = 0; i < n; i++) {
        const float *w = &whole[4 * i], *s = &summed[4 * i];
        const float top = std::max({std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2]), 1e-3f});
        for (size_t k = 0; k < 3; k++)
            if (!(std::fabs(w[k] - s[k]) <= 1e-5f * top)) {
                x->tables.clear();
                return;
            }
    }
}

} // namespace

iccxform *iccxform_new(const std::vector<unsigned char> &profile, int channels, bool alpha,
                       int max_code, int width, std::string *why)
{
    iccxform *x = new (std::nothrow) iccxform();
    if (!x) {
        *why = "not enough memory";
        return nullptr;
    }
    x->channels = channels;
    x->stride = channels + (alpha ? 1 : 0);
    x->width = width > 0 ? width : 1;
    x->max_code = channels == 4 ? 0 : max_code;
    x->context = cmsCreateContext(nullptr, x);
    if (!x->context) {
        *why = "lcms2 cannot start";
        iccxform_delete(x);
        return nullptr;
    }
    cmsSetLogErrorHandlerTHR(x->context, keep_error);
    cmsHPROFILE source = cmsOpenProfileFromMemTHR(x->context, profile.data(),
                                                  cmsUInt32Number(profile.size()));
    if (!source) {
        *why = x->error.empty() ? "lcms2 cannot read it" : "lcms2 cannot read it: " + printable(x->error);
        iccxform_delete(x);
        return nullptr;
    }
    char text[256] = "";
    if (cmsGetProfileInfoASCII(source, cmsInfoDescription, "en", "US", text, sizeof text) > 0)
        x->description = printable(text);
    cmsColorSpaceSignature space = cmsGetColorSpace(source);
    cmsColorSpaceSignature wanted = channels == 1 ? cmsSigGrayData
                                    : channels == 4 ? cmsSigCmykData : cmsSigRgbData;
    if (space != wanted) {
        *why = std::string("it describes ") + space_name(space) + " samples, not " +
               space_name(wanted) + " ones";
        cmsCloseProfile(source);
        iccxform_delete(x);
        return nullptr;
    }
    cmsHPROFILE target = rec709_profile(x->context, rec709);
    if (target)
        x->transform = cmsCreateTransformTHR(
            x->context, source, float_format(channels, channels == 4 ? 0 : x->stride - channels),
            target, TYPE_RGB_FLT | EXTRA_SH(1), INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsCloseProfile(source);
    if (target)
        cmsCloseProfile(target);
    if (channels == 4)
        x->scratch = static_cast<float *>(malloc(sizeof(float) * 4 * size_t(width > 0 ? width : 1)));
    if (!x->transform || (channels == 4 && !x->scratch)) {
        *why = !x->transform && !x->error.empty() ? "lcms2 cannot use it: " + printable(x->error)
                                                    : "lcms2 cannot use it";
        iccxform_delete(x);
        return nullptr;
    }
    if (x->max_code > 0) {
        try {
            make_tables(x);
        } catch (const std::bad_alloc &) {
            x->tables.clear(); // lcms2 alone, then
        }
    }
    return x;
}

const std::string &iccxform_get_description(const iccxform *x)
{
    return x->description;
}

void iccxform_apply(iccxform *x, const float *in, float *out, int n)
{
    if (!x->tables.empty()) {
        const size_t codes = size_t(x->max_code) + 1, stride = size_t(x->stride);
        const float m = float(x->max_code);
        for (size_t i = 0; i < size_t(n); i++, in += stride, out += 4) {
            float v[3] = {x->base[0], x->base[1], x->base[2]};
            for (size_t ch = 0; ch < size_t(x->channels); ch++) {
                const float *t = &x->tables[(ch * codes + size_t(std::lrint(std::min(std::max(in[ch], 0.0f), 1.0f) * m))) * 3];
                v[0] += t[0], v[1] += t[1], v[2] += t[2];
            }
            out[0] = v[0], out[1] = v[1], out[2] = v[2];
        }
        return;
    }
    const void *source = in;
    if (x->channels == 4) {
        // lcms2 takes floating-point CMYK as percentages of ink
        for (size_t i = 0; i < size_t(n); i++)
            for (int c = 0; c < 4; c++)
                x->scratch[4 * i + size_t(c)] = in[size_t(x->stride) * i + size_t(c)] * 100.0f;
        source = x->scratch;
    }
    cmsDoTransform(x->transform, source, out, cmsUInt32Number(n));
}

void iccxform_delete(iccxform *x)
{
    if (!x)
        return;
    if (x->transform)
        cmsDeleteTransform(x->transform);
    if (x->context)
        cmsDeleteContext(x->context);
    free(x->scratch);
    delete x;
}

bool iccxform_matrix(const double chroma[8], bool xyz, double m[9])
{
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context)
        return false;
    cmsHPROFILE target = rec709_profile(context, rec709);
    cmsHPROFILE source = nullptr;
    if (xyz)
        source = cmsCreateXYZProfileTHR(context);
    else
        source = rec709_profile(context, chroma);
    cmsHTRANSFORM t = nullptr;
    if (source && target)
        t = cmsCreateTransformTHR(context, source, xyz ? TYPE_XYZ_DBL : TYPE_RGB_DBL, target,
                                  TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    bool ok = t != nullptr;
    // XYZ goes into lcms2's connection space, whose white is D50: the
    // picture's own neutral is adapted to it first (Bradford, as lcms2
    // adapts), and lcms2 adapts D50 to the target's D65.
    cmsCIEXYZ white = {0, 0, 0};
    if (ok && xyz) {
        cmsCIExyY w = {chroma[6], chroma[7], 1.0};
        cmsxyY2XYZ(&white, &w);
    }
    for (int i = 0; ok && i < 3; i++) {
        double in[3] = {0, 0, 0}, out[3];
        in[i] = 1;
        if (xyz) {
            cmsCIEXYZ value = {in[0], in[1], in[2]}, adapted;
            ok = cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &value);
            in[0] = adapted.X, in[1] = adapted.Y, in[2] = adapted.Z;
        }
        cmsDoTransform(t, in, out, 1);
        for (int r = 0; r < 3; r++) {
            m[3 * r + i] = out[r];
            ok = ok && std::isfinite(out[r]);
        }
    }
    if (t)
        cmsDeleteTransform(t);
    if (source)
        cmsCloseProfile(source);
    if (target)
        cmsCloseProfile(target);
    cmsDeleteContext(context);
    return ok;
}
