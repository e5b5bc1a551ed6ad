// The lcms2 side: each transform has a context of its own, whose error
// handler keeps lcms2's last complaint for the caller's message instead of
// printing it. The destination is an in-memory profile of Rec. 709
// primaries, D65 white and linear curves.
#include "iccxform.h"

#include "printable.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

struct iccxform {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    int channels = 0;
    int stride = 0; // floats a pixel in the input
    int width = 0;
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

} // namespace

iccxform *iccxform_new(const std::vector<unsigned char> &profile, int channels, bool alpha,
                       int width, std::string *why)
{
    iccxform *x = new (std::nothrow) iccxform();
    if (!x) {
        *why = "not enough memory";
        return nullptr;
    }
    x->channels = channels;
    x->stride = channels + (alpha ? 1 : 0);
    x->width = width;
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
    return x;
}

const std::string &iccxform_get_description(const iccxform *x)
{
    return x->description;
}

void iccxform_apply(iccxform *x, const float *in, float *out, int n)
{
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
