// radimport on files made by real encoders (netpbm, libjpeg-turbo, ImageMagick,
// vips, OpenImageIO, pfstools, libtiff's tools, exiftool, lcms2's tools) from
// sources the test writes, every pixel compared with what the format and the
// file's colour description say, computed here: the sRGB and BT.709 curves,
// RGB to XYZ from primaries, Bradford adaptation, RGBE quantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include <Imath/half.h>
#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>

#include "suite_kit.h"
#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;

namespace {

const int W = 37, H = 21;

// Runs a shell command; a failure fails the test.
bool sh(const std::string &script)
{
    run_result r = suite::run_shell(script);
    EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
    return r.status == 0;
}

// --- the colour science the expected values come from

using mat3 = std::array<double, 9>;

mat3 mul(const mat3 &a, const mat3 &b)
{
    mat3 m{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return m;
}

mat3 inverse(const mat3 &m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

std::array<double, 3> xyz_of(double x, double y)
{
    return {x / y, 1, (1 - x - y) / y};
}

// RGB to XYZ for primaries and white (red, green, blue, white CIE xy): the
// primaries' XYZ as columns, scaled so that R = G = B = 1 is the white with
// Y = 1 (SMPTE RP 177).
mat3 rgb_to_xyz(const double c[8])
{
    mat3 p{};
    for (int k = 0; k < 3; k++) {
        std::array<double, 3> v = xyz_of(c[2 * k], c[2 * k + 1]);
        for (int r = 0; r < 3; r++)
            p[3 * r + k] = v[r];
    }
    std::array<double, 3> w = xyz_of(c[6], c[7]);
    mat3 pi = inverse(p);
    mat3 m = p;
    for (int k = 0; k < 3; k++) {
        double s = pi[3 * k] * w[0] + pi[3 * k + 1] * w[1] + pi[3 * k + 2] * w[2];
        for (int r = 0; r < 3; r++)
            m[3 * r + k] *= s;
    }
    return m;
}

// The Bradford transform from one white to another (Lam's cone matrix).
mat3 bradford(double fx, double fy, double tx, double ty)
{
    const mat3 b = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    std::array<double, 3> from = xyz_of(fx, fy), to = xyz_of(tx, ty);
    mat3 d{};
    for (int i = 0; i < 3; i++) {
        double cf = b[3 * i] * from[0] + b[3 * i + 1] * from[1] + b[3 * i + 2] * from[2];
        double ct = b[3 * i] * to[0] + b[3 * i + 1] * to[1] + b[3 * i + 2] * to[2];
        d[4 * i] = ct / cf;
    }
    return mul(inverse(b), mul(d, b));
}

const double rec709[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
const double adobe_rgb[8] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};
const double prophoto[8] = {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585};
const double bt2020[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
const double aces_ap0[8] = {0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767};

// Linear RGB of chroma to linear Rec. 709, the white adapted.
mat3 to_rec709(const double c[8])
{
    return mul(inverse(rgb_to_xyz(rec709)), mul(bradford(c[6], c[7], 0.3127, 0.3290), rgb_to_xyz(c)));
}

// CIE XYZ whose neutral is the equal-energy white to linear Rec. 709.
mat3 xyz_e_to_rec709()
{
    return mul(inverse(rgb_to_xyz(rec709)), bradford(1.0 / 3, 1.0 / 3, 0.3127, 0.3290));
}

double srgb(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// ITU-R BT.709's curve, V = 1.099 L^0.45 - 0.099 (4.5 L below 0.018), undone.
double bt709(double v)
{
    return v <= 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}

// --- the sources

// 16-bit samples that vary across the image, black at the top left, white
// at the bottom right.
unsigned sample16(int x, int y, int c)
{
    if (x == 0 && y == 0)
        return 0;
    if (x == W - 1 && y == H - 1)
        return 65535;
    return unsigned((x * 1777 + y * 3011 + c * 40009 + (x * y) % 7 * 911) % 65536);
}

// Scene values from 2^-7 to 2^7 and beyond, with 0, a tiny value and 1000.
float hdr_value(int x, int y, int c)
{
    if (x == 0 && y == 0)
        return 0;
    if (x == 1 && y == 0)
        return c == 1 ? 1e-4f : 0.5f;
    if (x == 2 && y == 0)
        return 1000.0f / float(c + 1);
    return float(std::pow(2.0, (x - 18) / 2.6) * (1 + 0.3 * c) * (1 + y / 10.0));
}

// A netpbm image's samples: depth a pixel, row-major.
struct samples {
    int w = 0, h = 0, depth = 0, maxval = 0;
    std::vector<unsigned> v;
    double at(int x, int y, int c) const
    {
        return double(v[(size_t(y) * w + x) * depth + (depth == 1 ? 0 : c)]) / maxval;
    }
};

// A raw PGM (P5) or PPM (P6), as netpbm writes them.
samples read_pnm(const std::string &bytes)
{
    samples s;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic >> s.w >> s.h >> s.maxval;
    in.get();
    s.depth = magic == "P5" ? 1 : 3;
    const size_t n = size_t(s.w) * s.h * s.depth, b = s.maxval > 255 ? 2 : 1;
    size_t at = size_t(in.tellg());
    EXPECT_GE(bytes.size(), at + n * b) << "a PNM of " << n << " samples";
    for (size_t i = 0; i < n && at + b * i + b - 1 < bytes.size(); i++) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at + b * i;
        s.v.push_back(b == 2 ? unsigned(p[0]) << 8 | p[1] : p[0]);
    }
    return s;
}

std::string pnm(int depth, int maxval, const std::function<unsigned(int, int, int)> &value)
{
    std::string f = (depth == 1 ? "P5\n" : "P6\n") + std::to_string(W) + " " + std::to_string(H) +
                    "\n" + std::to_string(maxval) + "\n";
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < depth; c++) {
                unsigned v = value(x, y, c);
                if (maxval > 255)
                    f += char(v >> 8);
                f += char(v & 0xff);
            }
    return f;
}

// A PFM of the scene values, big-endian (a positive scale).
[[maybe_unused]] std::string pfm_big_endian(double scale)
{
    std::string f = "PF\n" + std::to_string(W) + " " + std::to_string(H) + "\n" + std::to_string(scale) + "\n";
    for (int y = H - 1; y >= 0; y--) // bottom row first
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++) {
                float v = hdr_value(x, y, c);
                uint32_t u;
                memcpy(&u, &v, 4);
                for (int k = 3; k >= 0; k--)
                    f += char(u >> (8 * k));
            }
    return f;
}

// The RGBE quantisation of the common writers: the largest channel's
// frexp exponent, every channel truncated to a byte at that scale; read
// back as m * 2^(e - 136).
std::array<double, 3> rgbe(const std::array<double, 3> &v)
{
    double m = std::max({v[0], v[1], v[2]});
    if (m < 1e-32)
        return {0, 0, 0};
    int e;
    double scale = std::frexp(m, &e) * 256.0 / m;
    std::array<double, 3> out;
    for (int c = 0; c < 3; c++)
        out[c] = std::ldexp(double((unsigned char)(v[c] * scale)), e - 8);
    return out;
}

struct sources {
    temp_dir dir;
    std::string src8 = dir / "src8.ppm", src16 = dir / "src16.ppm", exr = dir / "src.exr",
                tif = dir / "srcf.tif";
    sources()
    {
        write_file(src8, pnm(3, 255, [](int x, int y, int c) { return sample16(x, y, c) >> 8; }));
        write_file(src16, pnm(3, 65535, sample16));
        image img;
        img.w = W, img.h = H;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                img.px.push_back({hdr_value(x, y, 0), hdr_value(x, y, 1), hdr_value(x, y, 2), 1});
        write_options o;
        o.rgb_only = true;
        o.float_channels = true;
        write_exr(exr, img, o);
    }
};

// What the expected picture starts from: the sources' samples, the made
// file's own samples as netpbm or djpeg decode them (reference), the scene
// values exactly, as halves, through RGBE.
enum class start { s8, s16, reference, scene, scene_half, scene_rgbe };

struct expectation {
    start from;
    enum { linear, srgb_curve, bt709_curve, power } curve = linear;
    double exponent = 1;            // of power
    const double *primaries = nullptr; // converted to Rec. 709 when given
    bool grey = false;              // the first channel is the picture
};

// The expected linear Rec. 709 pixel.
std::array<double, 3> expected(const expectation &e, const samples &ref, int x, int y)
{
    std::array<double, 3> v;
    for (int c = 0; c < 3; c++) {
        const int k = e.grey ? 0 : c;
        switch (e.from) {
        case start::s8: v[c] = (sample16(x, y, k) >> 8) / 255.0; break;
        case start::s16: v[c] = sample16(x, y, k) / 65535.0; break;
        case start::reference: v[c] = ref.at(x, y, k); break;
        default: v[c] = hdr_value(x, y, k); break;
        }
        if (e.from == start::scene_half)
            v[c] = half_round(v[c]);
        switch (e.curve) {
        case expectation::srgb_curve: v[c] = srgb(v[c]); break;
        case expectation::bt709_curve: v[c] = bt709(v[c]); break;
        case expectation::power: v[c] = std::pow(v[c], e.exponent); break;
        default: break;
        }
    }
    if (e.from == start::scene_rgbe)
        v = rgbe(v);
    if (e.primaries) {
        mat3 m = to_rec709(e.primaries);
        std::array<double, 3> o;
        for (int r = 0; r < 3; r++)
            o[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
        v = o;
    }
    return v;
}

// got against the expected picture: each channel within ulps half-float
// steps, steps taken at the channel's own size but not below the given
// share of the pixel's brightest (a matrix makes a dark channel from bright
// ones, with their rounding); reports the first few differences.
void expect_picture(const image &got, const std::function<std::array<double, 3>(int, int)> &want,
                    double ulps, const std::string &what, double share = 1.0 / 64)
{
    ASSERT_EQ(got.w, W) << what;
    ASSERT_EQ(got.h, H) << what;
    int reported = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            std::array<double, 3> w = want(x, y);
            double top = std::max({std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])});
            const double g[3] = {got.at(x, y).r, got.at(x, y).g, got.at(x, y).b};
            for (int c = 0; c < 3; c++) {
                double wc = written(w[c]);
                if (!within_ulps(g[c], wc, ulps, std::max(std::fabs(wc), top * share)) && reported++ < 6)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << "RGB"[c]
                                  << ": got " << g[c] << ", want " << wc;
            }
            EXPECT_EQ(got.at(x, y).a, 1.0) << what;
        }
}

// An EXR of the scene values with a chromaticities attribute, as float.
void write_exr_chromaticities(const std::string &path, const double c[8])
{
    Imf::Header header(W, H);
    Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(float(c[0]), float(c[1])),
                                                       Imath::V2f(float(c[2]), float(c[3])),
                                                       Imath::V2f(float(c[4]), float(c[5])),
                                                       Imath::V2f(float(c[6]), float(c[7]))));
    for (const char *name : {"R", "G", "B"})
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    std::vector<float> v[3];
    for (int k = 0; k < 3; k++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                v[k].push_back(hdr_value(x, y, k));
    Imf::FrameBuffer fb;
    const char *names[3] = {"R", "G", "B"};
    for (int k = 0; k < 3; k++)
        fb.insert(names[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(v[k].data()),
                                       sizeof(float), sizeof(float) * W));
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(fb);
    file.writePixels(H);
}

// The 16-bit source as a PNG with a cHRM chunk of the given primaries.
bool write_png16(const std::string &path, const double chroma[8])
{
    fixtures::png_image png;
    png.w = W, png.h = H, png.bit_depth = 16;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++) {
                png.rows.push_back((unsigned char)(sample16(x, y, c) >> 8));
                png.rows.push_back((unsigned char)(sample16(x, y, c) & 0xff));
            }
    png.chroma.assign(chroma, chroma + 8);
    return fixtures::write_png(path, png);
}

const std::string colord = "/usr/share/color/icc/colord/";

struct format_case {
    const char *what;
    std::vector<std::string> tools;
    std::string make;      // shell: {src8} {src16} {exr} {tif} {in}; empty: the test writes it
    std::string reference; // shell printing the stored samples as PNM, or empty
    expectation want;
    double ulps;
    std::string note;      // how the note begins after "radimport: <in>: "
    std::vector<std::string> options = {};
    // An ICC profile stores its primaries rounded to 16 fractional bits and
    // adapted to D50 by its maker: its channels are held to the published
    // colour space within a step at the pixel's brightest.
    bool profile = false;
};

std::string expand(std::string s, const sources &src, const std::string &in)
{
    const std::pair<const char *, std::string> names[] = {
        {"{src8}", src.src8}, {"{src16}", src.src16}, {"{exr}", src.exr}, {"{tif}", src.tif}, {"{in}", in}};
    for (const auto &n : names)
        for (size_t at; (at = s.find(n.first)) != std::string::npos;)
            s.replace(at, strlen(n.first), n.second);
    return s;
}

} // namespace

TEST(Radimport, EveryFormatReadsAsItsDescriptionSays)
{
    SUITE_NEED_TOOLS("cjpeg", "djpeg", "pnmtopng", "pnmtotiff", "pamtopfm", "pamdepth", "ppmtopgm",
                     "exiftool", "oiiotool", "tiffcp", "pfsinexr", "pfsoutrgbe", "pfsoutpfm", "vips");
    for (const char *profile : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"})
        if (!exists(colord + profile)) {
            if (suite::under_ci())
                FAIL() << "missing " << colord << profile << " (colord-data)";
            GTEST_SKIP() << "missing " << colord << profile << " (colord-data)";
        }
    sources src;
    const double adobe_gamma = 563.0 / 256; // the profile's curve, as Adobe RGB (1998) defines it
    using e = expectation;
    const format_case cases[] = {
        // JPEG: libjpeg's own decoding (djpeg) of the stored samples
        {"JPEG", {}, "cjpeg -quality 95 {src8} > {in}", "djpeg -pnm {in}",
         {start::reference, e::srgb_curve}, 1, "JPEG (SDR); no ICC profile, sRGB assumed"},
        {"progressive JPEG", {}, "cjpeg -progressive {src8} > {in}", "djpeg -pnm {in}",
         {start::reference, e::srgb_curve}, 1, "JPEG (SDR); no ICC profile"},
        {"greyscale JPEG", {}, "cjpeg -grayscale {src8} > {in}", "djpeg -pnm {in}",
         {start::reference, e::srgb_curve, 1, nullptr, true}, 1, "greyscale JPEG (SDR)"},
        {"JPEG in Adobe RGB", {}, "cjpeg -icc " + colord + "AdobeRGB1998.icc {src8} > {in}",
         "djpeg -pnm {in}", {start::reference, e::power, adobe_gamma, adobe_rgb}, 1,
         "JPEG (SDR); ICC profile \"Compatible with Adobe RGB (1998)\" applied", {}, true},
        {"JPEG in ProPhoto RGB", {}, "cjpeg -icc " + colord + "ProPhotoRGB.icc {src8} > {in}",
         "djpeg -pnm {in}", {start::reference, e::power, 1.8, prophoto}, 1,
         "JPEG (SDR); ICC profile \"ProPhoto RGB\" applied", {}, true},
        // PNG: every colour chunk in its order of precedence
        {"8-bit PNG", {}, "pnmtopng {src8} > {in}", "", {start::s8, e::srgb_curve}, 1,
         "8-bit PNG (SDR); no colour chunks, sRGB assumed"},
        {"16-bit interlaced PNG", {}, "pnmtopng -interlace {src16} > {in}", "",
         {start::s16, e::srgb_curve}, 1, "16-bit PNG (SDR); no colour chunks"},
        {"PNG with gAMA 1", {}, "pnmtopng -gamma=1.0 {src16} > {in}", "", {start::s16, e::linear}, 1,
         "16-bit PNG (SDR); gAMA 1 applied"},
        {"PNG with gAMA 0.5", {}, "pnmtopng -gamma=0.5 {src16} > {in}", "", {start::s16, e::power, 2.0},
         1, "16-bit PNG (SDR); gAMA 0.5 applied"},
        {"PNG with an sRGB chunk", {}, "pnmtopng -srgbintent=perceptual {src16} > {in}", "",
         {start::s16, e::srgb_curve}, 1, "16-bit PNG (SDR); sRGB chunk applied"},
        // (pnmtopng's -rgb takes only six of cHRM's eight numbers: written by libpng here)
        {"PNG with cHRM", {}, "", "", {start::s16, e::srgb_curve, 1, prophoto}, 1,
         "16-bit PNG (SDR); cHRM converted to Rec. 709"},
        {"PNG with an Adobe RGB iCCP", {},
         "pnmtopng {src16} > {in} && exiftool -q -overwrite_original '-icc_profile<=" + colord +
             "AdobeRGB1998.icc' {in}",
         "", {start::s16, e::power, adobe_gamma, adobe_rgb}, 1, "16-bit PNG (SDR); ICC profile", {}, true},
        // TIFF: integers, floats, layouts and compressions
        {"8-bit TIFF", {}, "pnmtotiff {src8} > {in}", "", {start::s8, e::srgb_curve}, 1,
         "8-bit TIFF (SDR); no ICC profile, sRGB assumed"},
        {"16-bit LZW TIFF with a predictor", {}, "pnmtotiff -lzw -predictor=2 {src16} > {in}", "",
         {start::s16, e::srgb_curve}, 1, "16-bit TIFF (SDR)"},
        {"16-bit tiled TIFF", {}, "pnmtotiff {src16} > {in}.t && tiffcp -t -w 16 -l 16 {in}.t {in}", "",
         {start::s16, e::srgb_curve}, 1, "16-bit TIFF (SDR)"},
        {"8-bit TIFF of separate planes", {}, "pnmtotiff {src8} > {in}.t && tiffcp -p separate {in}.t {in}",
         "", {start::s8, e::srgb_curve}, 1, "8-bit TIFF (SDR)"},
        {"16-bit TIFF in Adobe RGB", {},
         "pnmtotiff {src16} > {in} && exiftool -q -overwrite_original '-icc_profile<=" + colord +
             "AdobeRGB1998.icc' {in}",
         "", {start::s16, e::power, adobe_gamma, adobe_rgb}, 1, "16-bit TIFF (SDR); ICC profile", {}, true},
        {"32-bit float TIFF", {}, "oiiotool {exr} -d float -o {in}.tif && mv {in}.tif {in}", "", {start::scene}, 0,
         "32-bit float TIFF (HDR)"},
        {"float TIFF, deflate and the floating-point predictor", {},
         "oiiotool {exr} -d float -o {in}.t.tif && tiffcp -c zip:3 {in}.t.tif {in}", "", {start::scene}, 0,
         "32-bit float TIFF (HDR)"},
        {"float TIFF, tiles of separate planes", {},
         "oiiotool {exr} -d float --planarconfig separate --tile 16 16 -o {in}.tif && mv {in}.tif {in}", "",
         {start::scene}, 0, "32-bit float TIFF (HDR)"},
        // Radiance: new run-length scanlines from OpenImageIO; pfstools'
        // writer goes through XYZ and may land a step off
        {"Radiance RGBE (OpenImageIO)", {}, "oiiotool {exr} -o {in}.hdr && mv {in}.hdr {in}", "", {start::scene_rgbe}, 0,
         "Radiance RGBE (HDR)"},
        {"Radiance RGBE (pfstools)", {}, "pfsinexr {exr} 2>/dev/null | pfsoutrgbe {in}", "",
         {start::scene}, 24, "Radiance RGBE (HDR)"},
        // PFM: both byte orders, rows from the bottom
        {"PFM (netpbm, big-endian)", {}, "pamtopfm -endian=big {src16} > {in}", "",
         {start::s16, e::linear}, 0, "PFM (HDR); big-endian"},
        {"PFM (netpbm, little-endian)", {}, "pamtopfm -endian=little {src16} > {in}", "",
         {start::s16, e::linear}, 0, "PFM (HDR); little-endian"},
        {"PFM (pfstools)", {}, "pfsinexr {exr} 2>/dev/null | pfsoutpfm {in}", "", {start::scene}, 1,
         "PFM (HDR); little-endian"},
        {"grey PFM (netpbm)", {}, "ppmtopgm {src16} | pamtopfm -endian=big > {in}", "ppmtopgm {src16}",
         {start::reference, e::linear, 1, nullptr, true}, 0, "greyscale PFM (HDR); big-endian"},
        // PPM and PGM: the BT.709 curve at any maxval
        {"8-bit PPM", {}, "cat {src8} > {in}", "cat {in}", {start::reference, e::bt709_curve}, 1,
         "8-bit PPM (SDR); BT.709 curve undone"},
        {"16-bit PPM", {}, "cat {src16} > {in}", "cat {in}", {start::reference, e::bt709_curve}, 1,
         "16-bit PPM (SDR)"},
        {"PPM of maxval 1000", {}, "pamdepth 1000 {src16} > {in}", "cat {in}",
         {start::reference, e::bt709_curve}, 1, "16-bit PPM (maxval 1000) (SDR)"},
        {"PGM", {}, "ppmtopgm {src16} > {in}", "cat {in}", {start::reference, e::bt709_curve, 1, nullptr, true},
         1, "16-bit PGM (SDR)"},
        // OpenEXR: its chromaticities converted
        {"OpenEXR", {}, "cp {exr} {in}", "", {start::scene}, 0, "OpenEXR (HDR)"},
        {"OpenEXR in BT.2020", {}, "", "", {start::scene_half, e::linear, 1, bt2020}, 1,
         "OpenEXR (HDR); chromaticities 0.708 0.292 0.17 0.797 0.131 0.046 0.3127 0.329 converted"},
        {"OpenEXR in ACES AP0", {}, "", "", {start::scene_half, e::linear, 1, aces_ap0}, 1,
         "OpenEXR (HDR); chromaticities 0.7347 0.2653 0 1 0.0001 -0.077 0.32168 0.33767 converted"},
        // raw floats as vips writes them
        {"raw floats (vips)", {}, "oiiotool {exr} -d float -o {tif} && vips rawsave {tif} {in}", "",
         {start::scene}, 0, "raw floats (HDR); 37x21 RGB, little-endian", {"-w", "37", "-h", "21", "-c", "3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = src.dir / "in", out = src.dir / "out.exr";
        std::remove(in.c_str());
        if (c.make.empty() && c.note.rfind("OpenEXR", 0) == 0)
            write_exr_chromaticities(in, c.want.primaries);
        else if (c.make.empty())
            ASSERT_TRUE(write_png16(in, c.want.primaries));
        else
            ASSERT_TRUE(sh(expand(c.make, src, in)));
        samples ref;
        if (!c.reference.empty()) {
            run_result r = suite::run_shell(expand(c.reference, src, in));
            ASSERT_EQ(r.status, 0) << r.err;
            ref = read_pnm(r.out);
            ASSERT_EQ(ref.w, W);
        }
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_result r = run("radimport", args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "radimport: " + in + " [37x21]\n");
        EXPECT_EQ(r.err.rfind("radimport: " + in + ": " + c.note, 0), 0u) << r.err;
        image got = read_exr(out);
        expect_picture(got, [&](int x, int y) { return expected(c.want, ref, x, y); }, c.ulps, c.what,
                       c.profile ? 1.0 : 1.0 / 64);
    }
}

// The integer and floating-point samples no Debian command writes, and
// LogLuv, through libtiff itself.
TEST(Radimport, TiffFloatsOfEveryWidthAndLogLuv)
{
    temp_dir dir;
    std::vector<float> rgb, xyz;
    const mat3 to_xyz = rgb_to_xyz(rec709);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double v[3];
            for (int c = 0; c < 3; c++)
                rgb.push_back(float(v[c] = hdr_value(x, y, c)));
            for (int r = 0; r < 3; r++)
                xyz.push_back(float(to_xyz[3 * r] * v[0] + to_xyz[3 * r + 1] * v[1] + to_xyz[3 * r + 2] * v[2]));
        }
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(fixtures::write_tiff_float(dir / "in.tif", W, H, 3, bits, rgb));
        run_result r = run("radimport", {dir / "in.tif", dir / "out.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("radimport: " + (dir / "in.tif") + ": " + std::to_string(bits) +
                                  "-bit float TIFF (HDR)\n", 0), 0u) << r.err;
        // what the file holds: a half, or 16 bits of mantissa (rounded to
        // nearest as the fixture writes them), each then stored as a half
        expect_picture(read_exr(dir / "out.exr"), [&](int x, int y) {
            std::array<double, 3> v;
            for (int c = 0; c < 3; c++) {
                int e;
                double m = std::frexp(double(hdr_value(x, y, c)), &e);
                v[c] = bits == 16 ? half_round(hdr_value(x, y, c))
                                  : std::ldexp(std::round(m * 131072) / 131072, e);
            }
            return v;
        }, 0, "float TIFF");
    }
    for (bool log24 : {false, true}) {
        SCOPED_TRACE(log24 ? "SGILog24" : "SGILog");
        ASSERT_TRUE(fixtures::write_tiff_logluv(dir / "luv.tif", W, H, xyz, log24));
        std::vector<float> stored = fixtures::read_tiff_logluv(dir / "luv.tif");
        ASSERT_EQ(stored.size(), xyz.size());
        run_result r = run("radimport", {dir / "luv.tif", dir / "out.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("radimport: " + (dir / "luv.tif") + ": LogLuv TIFF (HDR); CIE XYZ "
                              "converted to Rec. 709, its equal-energy white adapted to D65\n", 0), 0u)
            << r.err;
        const mat3 m = xyz_e_to_rec709();
        expect_picture(read_exr(dir / "out.exr"), [&](int x, int y) {
            const float *p = &stored[3 * (size_t(y) * W + x)];
            std::array<double, 3> v;
            for (int i = 0; i < 3; i++)
                v[i] = m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2];
            return v;
        }, 1, "LogLuv");
    }
}

namespace {

// Where the EXIF standard (and TIFF's Orientation tag, which it copies) puts
// stored pixel (sx, sy) of a sw x sh image, from its words for each value:
// which side of the picture the 0th row and the 0th column are.
std::pair<int, int> shown_at(int orientation, int sw, int sh, int sx, int sy)
{
    enum side { top, bottom, left, right };
    const side row0[9] = {top, top, top, bottom, bottom, left, right, right, left};
    const side col0[9] = {left, left, right, right, left, top, top, bottom, bottom};
    const side r = row0[orientation], c = col0[orientation];
    if (r == top || r == bottom)
        return {c == left ? sx : sw - 1 - sx, r == top ? sy : sh - 1 - sy};
    return {r == left ? sy : sh - 1 - sy, c == top ? sx : sw - 1 - sx};
}

// got, the picture of a file with the given orientation, against plain,
// the same stored pixels read with none: every pixel where the standard
// shows it, bit for bit.
void expect_turned(const image &got, const image &plain, int orientation, const std::string &what)
{
    const bool turned = orientation >= 5;
    ASSERT_EQ(got.w, turned ? plain.h : plain.w) << what;
    ASSERT_EQ(got.h, turned ? plain.w : plain.h) << what;
    int reported = 0;
    for (int sy = 0; sy < plain.h; sy++)
        for (int sx = 0; sx < plain.w; sx++) {
            auto [x, y] = shown_at(orientation, plain.w, plain.h, sx, sy);
            const rgba_t &g = got.at(x, y), &p = plain.at(sx, sy);
            if ((g.r != p.r || g.g != p.g || g.b != p.b) && reported++ < 4)
                ADD_FAILURE() << what << ": stored (" << sx << ", " << sy << ") is not at (" << x
                              << ", " << y << ")";
        }
}

// A Radiance picture of flat pixels with the given resolution line, the
// scanlines in the order it says, of the picture whose pixel (x, y) from
// the top left is (x + 1, y + 1, 7) with exponent 136 (values 1, 2, ...).
std::string radiance_in(const std::string &resolution, int w, int h)
{
    std::string f = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n";
    char s1, a1, s2, a2;
    sscanf(resolution.c_str(), "%c%c %*d %c%c", &s1, &a1, &s2, &a2);
    // Radiance's picture coordinates: X to the right, Y upwards
    auto pixel = [&](int X, int Y) {
        int x = X, y = h - 1 - Y;
        f += std::string{char(x + 1), char(y + 1), 7, char(136)};
    };
    const int n1 = a1 == 'Y' ? h : w, n2 = a1 == 'Y' ? w : h;
    for (int i = 0; i < n1; i++)
        for (int j = 0; j < n2; j++) {
            int a = s1 == '+' ? i : n1 - 1 - i, b = s2 == '+' ? j : n2 - 1 - j;
            if (a1 == 'Y')
                pixel(b, a);
            else
                pixel(a, b);
        }
    return f;
}

} // namespace

// Every orientation the formats can state, as viewers show it: a JPEG's
// EXIF orientation (exiftool), a TIFF's Orientation tag (tiffset) in strips
// and in tiles, a Radiance picture's resolution line, and a PFM's rows from
// the bottom whether read from a file or a pipe.
TEST(Radimport, OrientationsAreAppliedAsViewersShowThem)
{
    SUITE_NEED_TOOLS("cjpeg", "exiftool", "pnmtotiff", "tiffcp", "tiffset", "pamtopfm");
    sources src;
    temp_dir &dir = src.dir;
    ASSERT_TRUE(sh(expand("cd " + dir.path() + " && cjpeg {src8} > j.jpg && pnmtotiff {src8} > s.tif "
                          "&& tiffcp -t -w 16 -l 16 s.tif t.tif && pamtopfm {src16} > p.pfm",
                          src, "")));
    for (const char *file : {"j.jpg", "s.tif", "t.tif"}) {
        ASSERT_EQ(run("radimport", {dir / file, dir / "plain.exr"}).status, 0);
        const image plain = read_exr(dir / "plain.exr");
        for (int o = 1; o <= 8; o++) {
            const std::string in = dir / (std::to_string(o) + file), what = in;
            const std::string tag = file[0] == 'j' ? "exiftool -q -n -overwrite_original -Orientation=" +
                                                         std::to_string(o) + " " + in
                                                   : "tiffset -s 274 " + std::to_string(o) + " " + in;
            ASSERT_TRUE(sh("cp " + (dir / file) + " " + in + " && " + tag));
            run_result r = run("radimport", {in, dir / "out.exr"});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string applied = (file[0] == 'j' ? "EXIF orientation " : "Orientation tag ") +
                                        std::to_string(o) + " applied\n";
            EXPECT_EQ(r.err.find(applied) != std::string::npos, o != 1) << r.err;
            EXPECT_EQ(r.out, "radimport: " + in + (o >= 5 ? " [21x37]\n" : " [37x21]\n"));
            expect_turned(read_exr(dir / "out.exr"), plain, o, what);
        }
    }

    // Radiance: the standard line, then the other seven as the same picture
    write_file(dir / "std.hdr", radiance_in("-Y 3 +X 5", 5, 3));
    ASSERT_EQ(run("radimport", {dir / "std.hdr", dir / "std.exr"}).status, 0);
    const image standard = read_exr(dir / "std.exr");
    ASSERT_EQ(standard.w, 5);
    EXPECT_EQ(standard.at(4, 0).r, 5.0); // mantissa 5 at exponent 136
    EXPECT_EQ(standard.at(0, 2).g, 3.0);
    for (const char *line : {"-Y 3 -X 5", "+Y 3 -X 5", "+Y 3 +X 5", "+X 5 -Y 3", "+X 5 +Y 3",
                             "-X 5 -Y 3", "-X 5 +Y 3"}) {
        write_file(dir / "o.hdr", radiance_in(line, 5, 3));
        run_result r = run("radimport", {dir / "o.hdr", dir / "o.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("resolution line \"") + line + "\" applied"), std::string::npos);
        expect_image_near(read_exr(dir / "o.exr"), standard, 0);
    }

    // PFM: rows from the bottom, sought from a file, held from a pipe
    ASSERT_EQ(run("radimport", {dir / "p.pfm", dir / "file.exr"}).status, 0);
    run_result r = suite::run_shell("cat " + (dir / "p.pfm") + " | " + program_path("radimport") +
                                    " /dev/stdin " + (dir / "pipe.exr"));
    ASSERT_EQ(r.status, 0) << r.err;
    const image file = read_exr(dir / "file.exr");
    EXPECT_EQ(file.at(W - 1, H - 1).r, 1.0); // the white corner at the bottom right
    EXPECT_EQ(file.at(0, 0).r, 0.0);
    expect_image_near(read_exr(dir / "pipe.exr"), file, 0);
}

// The Radiance header's lines and the three scanline codings, on files
// written byte by byte: each pixel is (m_r, m_g, m_b, e), worth m 2^(e - 136).
TEST(Radimport, RadianceHeadersAndScanlineCodings)
{
    temp_dir dir;
    const std::string flat = "\n-Y 1 +X 2\n" + bytes({64, 128, 32, 137, 10, 20, 30, 136});
    // width 10: R one run of 10, G ten literals, B a run of 4 then 6
    // literals, E a run of 10
    std::string rle = bytes({2, 2, 0, 10, 128 + 10, 5, 10});
    for (int i = 0; i < 10; i++)
        rle += char(i + 1);
    rle += bytes({128 + 4, 9, 6, 1, 2, 3, 4, 5, 6, 128 + 10, 136});
    // width 300: a pixel, 43 repeats, then 1 << 8 more
    const std::string old = bytes({7, 8, 9, 136, 1, 1, 1, 43, 1, 1, 1, 1});
    const mat3 xyz = xyz_e_to_rec709(), from2020 = to_rec709(bt2020);
    auto apply = [](const mat3 &m, std::array<double, 3> v) {
        return std::array<double, 3>{m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
                                     m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                                     m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    };
    const struct {
        const char *what;
        std::string file;
        int w;
        std::function<std::array<double, 3>(int)> want; // pixel x of the one row
        std::string note;
    } cases[] = {
        {"flat", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + flat, 2,
         [](int x) { return x ? std::array<double, 3>{10, 20, 30} : std::array<double, 3>{128, 256, 64}; },
         "Radiance RGBE (HDR)\n"},
        {"#?RGBE, no FORMAT", "#?RGBE\n# a comment\n" + flat, 2,
         [](int x) { return x ? std::array<double, 3>{10, 20, 30} : std::array<double, 3>{128, 256, 64}; },
         "Radiance RGBE (HDR)\n"},
        {"new run-length coding", "#?RADIANCE\n\n-Y 1 +X 10\n" + rle, 10,
         [](int x) { return std::array<double, 3>{5, double(x + 1), x < 4 ? 9.0 : double(x - 3)}; },
         "Radiance RGBE (HDR)\n"},
        {"old run-length coding", "#?RADIANCE\n\n-Y 1 +X 300\n" + old, 300,
         [](int) { return std::array<double, 3>{7, 8, 9}; }, "Radiance RGBE (HDR)\n"},
        {"EXPOSURE and COLORCORR undone", "#?RADIANCE\nEXPOSURE=2\nEXPOSURE= 2\nCOLORCORR=1 2 4\n" + flat, 2,
         [](int x) {
             return x ? std::array<double, 3>{10 / 4.0, 20 / 8.0, 30 / 16.0}
                      : std::array<double, 3>{128 / 4.0, 256 / 8.0, 64 / 16.0};
         },
         "Radiance RGBE (HDR); EXPOSURE 4 undone; COLORCORR 1 2 4 undone\n"},
        {"PRIMARIES", "#?RADIANCE\nPRIMARIES=0.708 0.292 0.170 0.797 0.131 0.046 0.3127 0.3290\n" + flat, 2,
         [&](int x) {
             return apply(from2020, x ? std::array<double, 3>{10, 20, 30} : std::array<double, 3>{128, 256, 64});
         },
         "Radiance RGBE (HDR); PRIMARIES 0.708 0.292 0.17 0.797 0.131 0.046 0.3127 0.329 converted to Rec. 709\n"},
        {"XYZE", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n" + flat, 2,
         [&](int x) {
             return apply(xyz, x ? std::array<double, 3>{10, 20, 30} : std::array<double, 3>{128, 256, 64});
         },
         "Radiance XYZE (HDR); CIE XYZ converted to Rec. 709, its equal-energy white adapted to D65\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.hdr", c.file);
        run_result r = run("radimport", {dir / "in.hdr", dir / "out.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "radimport: " + (dir / "in.hdr") + ": " + c.note);
        image got = read_exr(dir / "out.exr");
        ASSERT_EQ(got.w, c.w);
        ASSERT_EQ(got.h, 1);
        for (int x = 0; x < c.w; x++) {
            std::array<double, 3> want = c.want(x);
            const double g[3] = {got.at(x, 0).r, got.at(x, 0).g, got.at(x, 0).b};
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(within_ulps(g[k], written(want[k]), 1)) << "pixel " << x << ": " << g[k]
                                                                     << " for " << want[k];
        }
    }
}

// Damaged data is read to its end and summed up, and nothing is written;
// headers promising more than any file or memory could hold are refused
// before anything is allocated for them; a file of another kind is named.
TEST(Radimport, DamagedHostileAndOtherFilesWriteNothing)
{
    SUITE_NEED_TOOLS("cjpeg", "pnmtopng", "pnmtotiff", "convert");
    sources src;
    temp_dir &dir = src.dir;
    ASSERT_TRUE(sh(expand("cd " + dir.path() + " && cjpeg {src8} > j.jpg && pnmtopng {src16} > p.png "
                          "&& pnmtotiff -lzw -rowsperstrip=1 {src16} > t.tif && convert {src8} g.gif",
                          src, "")));
    auto cut = [&](const std::string &name, size_t keep) {
        std::string whole = slurp(dir / name);
        write_file(dir / ("cut-" + name), whole.substr(0, keep));
        return dir / ("cut-" + name);
    };
    // LZW strips of garbage in the middle of the TIFF (its directory is at
    // its end, so a cut would lose the directory rather than strips)
    std::string tif = slurp(dir / "t.tif");
    for (size_t i = tif.size() / 3; i < tif.size() / 2; i++)
        tif[i] = '\xff';
    write_file(dir / "bad.tif", tif);
    const std::string pfm = dir / "short.pfm", hdr = dir / "short.hdr", rle = dir / "overrun.hdr";
    write_file(pfm, "PF\n37 21\n-1.0\n" + std::string(37 * 3 * 4 * 5, '\0'));
    write_file(hdr, "#?RADIANCE\n\n-Y 3 +X 2\n" + std::string(8, 'A'));
    write_file(rle, "#?RADIANCE\n\n-Y 2 +X 8\n" + bytes({2, 2, 0, 8, 128 + 9, 1}));
    write_file(dir / "tall.hdr", "#?RADIANCE\n\n-Y 1048576 +X 1024\n" + std::string(8, 'A'));
    write_file(dir / "huge.hdr", "#?RADIANCE\n\n-Y 1048576 +X 1048576\n" + std::string(8, 'A'));
    write_file(dir / "huge.pfm", "PF\n1048576 1024\n-1\n" + std::string(64, 'A'));
    write_file(dir / "empty", "");
    write_file(dir / "notes.txt", "a text, no picture\n");
    const std::string jpeg = slurp(dir / "j.jpg"), png = slurp(dir / "p.png");
    const struct {
        std::string in;
        std::string err; // what the reader says, whole or its start
        bool opened;     // the size line and the note were printed first
    } cases[] = {
        {cut("j.jpg", jpeg.size() * 9 / 10),
         "\njpeginput: " + (dir / "cut-j.jpg") + ": Premature end of JPEG file", true},
        {cut("p.png", png.size() * 9 / 10), "\npnginput: " + (dir / "cut-p.png") + ": ", true},
        {dir / "bad.tif", "\ntiffinput: " + (dir / "bad.tif") + ": ", true},
        {pfm, "\npfminput: " + pfm + ": 16 of 21 rows could not be read, the first row 5: the file ends there\n",
         true},
        {hdr, "\nhdrinput: " + hdr + ": 2 of 3 rows could not be read, the first row 1: the file ends there\n",
         true},
        {rle, "\nhdrinput: " + rle + ": 2 of 2 rows could not be read, the first row 0: a run goes past "
              "the end of its scanline\n", true},
        {dir / "tall.hdr", "\nhdrinput: " + (dir / "tall.hdr") + ": 1048576 of 1048576 rows could not be "
                           "read, the first row 0: the file ends there\n", true},
        {dir / "huge.pfm", "\npfminput: " + (dir / "huge.pfm") + ": 1024 of 1024 rows could not be read, "
                           "the first row 0: the file ends there\n", true},
        {dir / "huge.hdr", "hdrinput: " + (dir / "huge.hdr") +
                               ": its 1048576x1048576 pixels are more than an int can count.\n", false},
        {dir / "g.gif", "imageinput: " + (dir / "g.gif") +
                            " is a GIF image, which radimport does not read; convert it to TIFF or PNG "
                            "(16-bit keeps more) first.\n", false},
        {dir / "empty", "imageinput: " + (dir / "empty") + " is an empty file.\n", false},
        {dir / "notes.txt", "imageinput: " + (dir / "notes.txt") + " is of no kind radimport reads (OpenEXR, "
                                "JPEG, PNG, TIFF, Radiance HDR, PFM, PPM, PGM; raw floats with -w and -h).\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        write_file(dir / "out.exr", "before");
        run_result r = run("radimport", {c.in, dir / "out.exr"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(slurp(dir / "out.exr"), "before");
        if (!c.opened) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err + "radimport: Cannot open " + c.in + ".\n");
            continue;
        }
        EXPECT_EQ(r.out.rfind("radimport: " + c.in + " [", 0), 0u) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        const std::string last = "radimport: " + (dir / "out.exr") + " was not written.\n";
        ASSERT_GE(r.err.size(), last.size());
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    }
}

// Raw floats: the size, channels and byte order given; a size that is not
// the file's, floats read in the wrong byte order, and options that cannot
// describe raw floats are refused with what to give.
TEST(Radimport, RawFloatsAreReadAsTheOptionsDescribeThem)
{
    SUITE_NEED_TOOLS("oiiotool", "vips", "convert");
    sources src;
    temp_dir &dir = src.dir;
    const std::string grey = dir / "grey.raw", im = dir / "im.raw";
    ASSERT_TRUE(sh(expand("oiiotool {exr} -ch R -d float -o {tif} && vips rawsave {tif} " + grey +
                              " && convert {tif} -depth 32 -define quantum:format=floating-point gray:" + im,
                          src, "")));
    // ImageMagick's Debian build holds 16-bit integers: it writes its
    // floats clipped to 1 and in steps of 1/65535
    for (const std::string &in : {grey, im}) {
        run_result r = run("radimport", {in, dir / "out.exr", "-w", "37", "-h", "21"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("radimport: " + in + ": raw floats (HDR); 37x21 grey, little-endian\n", 0), 0u);
        expect_picture(read_exr(dir / "out.exr"), [&](int x, int y) {
            double v = hdr_value(x, y, 0);
            if (in == im)
                v = std::round(std::min(v, 1.0) * 65535) / 65535;
            return std::array<double, 3>{v, v, v};
        }, in == im ? 1 : 0, in);
    }
    const struct {
        std::vector<std::string> options;
        std::string err;
    } refusals[] = {
        {{"-w", "37", "-h", "21", "-e", "big"},
         "imageinput: " + grey + " does not read as big-endian floats: most samples are not finite, or "
         "beyond 1e10 or below 1e-10 in size, and read little-endian they are not; give -e little.\n"
         "radimport: Cannot open " + grey + ".\n"},
        {{"-w", "36", "-h", "21"},
         "imageinput: " + grey + " holds 3108 bytes, not the 3024 of 36x21 grey floats; give its width, "
         "height and channels (-w, -h, -c).\nradimport: Cannot open " + grey + ".\n"},
        {{"-w", "37", "-h", "21", "-c", "3"},
         "imageinput: " + grey + " holds 3108 bytes, not the 9324 of 37x21 RGB floats; give its width, "
         "height and channels (-w, -h, -c).\nradimport: Cannot open " + grey + ".\n"},
        {{"-w", "37"}, "radimport: -w and -h must both give the size of raw floats, whole numbers of 1 ... "
                       "1048576.\n"},
        {{"-w", "37.5", "-h", "21"}, "radimport: -w and -h must both give the size of raw floats, whole "
                                     "numbers of 1 ... 1048576.\n"},
        {{"-w", "37", "-h", "21", "-c", "2"}, "radimport: -c must be 1 (grey), 3 (RGB) or 4 (RGBA).\n"},
        {{"-c", "3"}, "radimport: -c and -e describe raw floats, whose size -w and -h give.\n"},
        {{"-e", "middle"}, "radimport: -e middle is not one of little or big.\n"},
    };
    for (const auto &c : refusals) {
        std::vector<std::string> args = {grey, dir / "x.exr"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_result r = run("radimport", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists(dir / "x.exr"));
    }
}

// CMYK goes through its profile (ghostscript's SWOP profile, embedded by
// ImageMagick and by lcms2's tificc), as lcms2's own transicc turns the
// same inks into sRGB; without a profile it is refused with the reason.
TEST(Radimport, CmykThroughItsProfileOrRefused)
{
    SUITE_NEED_TOOLS("convert", "transicc", "tificc", "pnmtotiff");
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!exists(cmyk)) {
        if (suite::under_ci())
            FAIL() << "missing " << cmyk << " (libgs-common)";
        GTEST_SKIP() << "missing " << cmyk << " (libgs-common)";
    }
    temp_dir dir;
    // flat inks, so that the JPEG holds them exactly
    const std::string jpg = dir / "inks.jpg", tif = dir / "inks.tif", bare = dir / "bare.jpg";
    ASSERT_TRUE(sh("convert -size 16x16 'xc:cmyk(60%,25%,5%,10%)' -quality 100 -profile " + cmyk + " " + jpg +
                   " && convert -size 16x16 'xc:cmyk(60%,25%,5%,10%)' -quality 100 " + bare +
                   " && convert -size 16x16 xc:'rgb(40,120,200)' " + (dir / "rgb.ppm") +
                   " && pnmtotiff -truecolor " + (dir / "rgb.ppm") + " > " + (dir / "rgb.tif") +
                   " && tificc -t1 -o" + cmyk + " -e " + (dir / "rgb.tif") + " " + tif));
    // the inks as stored, as lcms2 reads them: CMYK percentages into sRGB
    run_result inks = suite::run_shell("convert " + jpg + " -format '%[fx:100*p{0,0}.c] %[fx:100*p{0,0}.m] "
                                       "%[fx:100*p{0,0}.y] %[fx:100*p{0,0}.k]' info:");
    ASSERT_EQ(inks.status, 0) << inks.err;
    for (const std::string &in : {jpg, tif}) {
        SCOPED_TRACE(in);
        std::string percent = inks.out;
        if (in == tif) {
            run_result t = suite::run_shell("convert " + tif + " -format '%[fx:100*p{0,0}.c] %[fx:100*p{0,0}.m] "
                                            "%[fx:100*p{0,0}.y] %[fx:100*p{0,0}.k]' info:");
            ASSERT_EQ(t.status, 0) << t.err;
            percent = t.out;
        }
        run_result srgb_of = suite::run_shell("echo '" + percent + "' | transicc -t1 -n -i " + cmyk +
                                              " -o '*sRGB' 2>/dev/null | tail -n 1");
        ASSERT_EQ(srgb_of.status, 0);
        double want[3];
        ASSERT_EQ(sscanf(srgb_of.out.c_str(), "%lf %lf %lf", &want[0], &want[1], &want[2]), 3) << srgb_of.out;
        run_result r = run("radimport", {in, dir / "out.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("ICC profile \"Artifex CMYK SWOP Profile\" applied"), std::string::npos) << r.err;
        const rgba_t got = read_exr(dir / "out.exr").at(8, 8);
        // transicc prints sRGB to two decimals of 0 ... 255
        const double g[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(g[c], srgb(want[c] / 255), srgb((want[c] + 0.01) / 255) - srgb(want[c] / 255) + 1e-4)
                << "RGB"[c];
    }
    run_result r = run("radimport", {bare, dir / "out.exr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "imageinput: " + bare + " is a YCCK JPEG without an ICC profile, so its inks cannot be "
                     "turned into colours; embed the profile it was separated with (for example with jpgicc "
                     "-e).\nradimport: Cannot open " + bare + ".\n");
}

// The kinds read in order come through a pipe or a FIFO as from a file;
// TIFF, read out of order, is refused from a pipe with the way out.
TEST(Radimport, PipesServeTheKindsReadInOrder)
{
    SUITE_NEED_TOOLS("cjpeg", "pnmtopng", "pnmtotiff");
    sources src;
    temp_dir &dir = src.dir;
    ASSERT_TRUE(sh(expand("cd " + dir.path() + " && cjpeg {src8} > in.jpg && pnmtopng -interlace {src16} > "
                          "in.png && cp {src16} in.ppm && pnmtotiff {src8} > in.tif", src, "")));
    for (const char *name : {"in.jpg", "in.png", "in.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run("radimport", {dir / name, dir / "file.exr"}).status, 0);
        run_result r = suite::run_shell("cat " + (dir / name) + " | " + program_path("radimport") +
                                        " /dev/stdin " + (dir / "pipe.exr"));
        ASSERT_EQ(r.status, 0) << r.err;
        expect_image_near(read_exr(dir / "pipe.exr"), read_exr(dir / "file.exr"), 0);
    }
    run_result r = suite::run_shell("cat " + (dir / "in.tif") + " | " + program_path("radimport") +
                                    " /dev/stdin " + (dir / "pipe.exr"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "imageinput: /dev/stdin is a TIFF image in a pipe; a TIFF image is read out of order, "
                     "so save it to a file first.\nradimport: Cannot open /dev/stdin.\n");
}

// The output says what it holds: Rec. 709 chromaticities; the run says what
// it applied in one line between the size line and the progress.
TEST(Radimport, TheOutputIsTaggedAndTheRunSaysWhatItApplied)
{
    sources src;
    const std::string in = src.dir / "in.ppm", out = src.dir / "out.exr";
    write_file(in, pnm(3, 255, [](int x, int y, int c) { return sample16(x, y, c) >> 8; }));
    run_result r = run("radimport", {in, out});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "radimport: " + in + " [37x21]\n");
    EXPECT_EQ(r.err, "radimport: " + in + ": 8-bit PPM (SDR); BT.709 curve undone, as netpbm defines the "
                     "format\n" + progress("radimport", "Writing scanline", H, 10) + "\nradimport: Done.\n");
    Imf::RgbaInputFile file(out.c_str());
    ASSERT_TRUE(Imf::hasChromaticities(file.header()));
    EXPECT_TRUE(Imf::chromaticities(file.header()) == Imf::Chromaticities());
    EXPECT_EQ(file.channels(), Imf::WRITE_RGBA);
}

// Alpha stays straight, as the suite keeps it: a PNG's (straight by its
// definition) as stored, a TIFF's associated alpha divided out of the colour.
TEST(Radimport, AlphaComesOutStraight)
{
    SUITE_NEED_TOOLS("pamtopng", "oiiotool");
    temp_dir dir;
    write_file(dir / "in.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                   bytes({255, 128, 0, 64, 10, 20, 30, 0}));
    ASSERT_TRUE(sh("pamtopng " + (dir / "in.pam") + " > " + (dir / "in.png") +
                   " && oiiotool --pattern constant:color=0.4,0.2,0.1,0.5 2x1 4 -d float -o " + (dir / "in.tif")));
    ASSERT_EQ(run("radimport", {dir / "in.png", dir / "png.exr"}).status, 0);
    const image png = read_exr(dir / "png.exr");
    EXPECT_EQ(png.at(0, 0).r, 1.0);
    EXPECT_TRUE(within_ulps(png.at(0, 0).g, srgb(128 / 255.0), 1));
    EXPECT_TRUE(within_ulps(png.at(0, 0).a, 64 / 255.0, 1));
    EXPECT_TRUE(within_ulps(png.at(1, 0).b, srgb(30 / 255.0), 1)); // kept where alpha is 0
    EXPECT_EQ(png.at(1, 0).a, 0.0);
    ASSERT_EQ(run("radimport", {dir / "in.tif", dir / "tif.exr"}).status, 0);
    const rgba_t t = read_exr(dir / "tif.exr").at(1, 0);
    EXPECT_TRUE(within_ulps(t.r, 0.8, 1) && within_ulps(t.g, 0.4, 1) && within_ulps(t.b, 0.2, 1))
        << t.r << " " << t.g << " " << t.b;
    EXPECT_EQ(t.a, 0.5);
}
