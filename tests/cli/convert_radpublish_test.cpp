// radpublish run as a program and its files read by other decoders: djpeg,
// ImageMagick and exiftool for JPEG, libpng for PNG, avifdec, heif-convert and
// heif-info for AVIF, djxl and jxlinfo for JPEG XL. Decoded code values are
// turned back into light with the formulas written out here (IEC 61966-2-1
// sRGB, SMPTE ST 2084 PQ, ITU-R BT.2100 HLG, the Ultra HDR gain map) and
// compared with the EXR that went in. tools/setup.sh installs the decoders;
// a test whose decoder is missing is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "suite_kit.h"
#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Runs a shell command; its stdout, or a failed test.
std::string sh(const std::string &script)
{
    run_result r = suite::run_shell(script);
    EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
    return r.out;
}

// One field of exiftool's reading, as text.
std::string exif(const std::string &path, const std::string &tag)
{
    std::string v = sh("exiftool -s3 -" + tag + " " + path);
    return v.empty() ? v : v.substr(0, v.size() - 1);
}

double srgb_decode(double e)
{
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

double srgb_encode(double c)
{
    c = std::min(1.0, std::max(0.0, c));
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// SMPTE ST 2084: signal to cd/m2.
double pq_decode(double e)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 32, c1 = 3424.0 / 4096, c2 = 2413.0 / 128,
                 c3 = 2392.0 / 128;
    double p = std::pow(e, 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// ITU-R BT.2100 HLG: signal to display light in cd/m2 on the 1000 cd/m2
// reference display (inverse OETF, then the OOTF with gamma 1.2).
void hlg_decode(const double e[3], double nits[3])
{
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    double scene[3];
    for (int i = 0; i < 3; i++)
        scene[i] = e[i] <= 0.5 ? e[i] * e[i] / 3 : (std::exp((e[i] - c) / a) + b) / 12;
    double y = 0.2627 * scene[0] + 0.6780 * scene[1] + 0.0593 * scene[2];
    for (int i = 0; i < 3; i++)
        nits[i] = 1000 * std::pow(y, 0.2) * scene[i];
}

// ITU-R BT.2087's BT.2020 to BT.709 matrix, linear light.
void rec709_from_bt2020(const double in[3], double out[3])
{
    const double m[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    for (int i = 0; i < 3; i++)
        out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

double luminance(const rgba_t &p)
{
    return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b;
}

// A PNG's RGB samples as fractions of full scale (8 or 16 bits).
std::vector<double> png_samples(const std::string &path, int *w, int *h)
{
    fixtures::png_file png = fixtures::read_png(path);
    EXPECT_TRUE(png.ok) << path;
    EXPECT_EQ(png.colour_type, 2) << path;
    *w = png.w;
    *h = png.h;
    std::vector<double> v;
    double top = png.bit_depth == 16 ? 65535 : 255;
    for (size_t i = 0; i + (png.bit_depth == 16 ? 1 : 0) < png.rows.size(); i += png.bit_depth / 8)
        v.push_back((png.bit_depth == 16 ? png.rows[i] << 8 | png.rows[i + 1] : png.rows[i]) / top);
    return v;
}

// A decoded JPEG's samples (djpeg, as PPM or PGM) as bytes.
std::vector<int> jpeg_samples(const temp_dir &dir, const std::string &jpeg, int *w, int *h, int *depth)
{
    sh("djpeg -pnm " + jpeg + " > " + (dir / "decoded.pnm"));
    std::string pnm = slurp(dir / "decoded.pnm");
    std::istringstream head(pnm);
    std::string magic;
    int maxval;
    head >> magic >> *w >> *h >> maxval;
    *depth = magic == "P6" ? 3 : 1;
    size_t at = size_t(head.tellg()) + 1;
    std::vector<int> v;
    for (size_t i = at; i < pnm.size(); i++)
        v.push_back((unsigned char)pnm[i]);
    EXPECT_EQ(v.size(), size_t(*w) * size_t(*h) * size_t(*depth));
    return v;
}

// A smooth odd-sized picture with colour: R, G and B ramps across and down,
// from 0 up to top.
image ramps(int w, int h, double top)
{
    std::vector<rgba_t> px;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double u = double(x) / (w - 1), v = double(y) / (h - 1);
            px.push_back({top * u * (0.6 + 0.4 * v), top * (0.3 + 0.7 * v) * (0.2 + 0.8 * u),
                          top * (1 - u) * 0.5 * (0.5 + 0.5 * v), 1});
        }
    return pixels(w, h, px);
}

} // namespace

// JPEG: what djpeg decodes is the sRGB of the input, for every choice of
// chroma, progression and quality; the file says so to exiftool and
// ImageMagick.
TEST(Radpublish, JpegIsTheSrgbOfTheInput)
{
    if (!suite::have({"djpeg", "exiftool", "identify"}))
        GTEST_SKIP() << "libjpeg-turbo-progs, exiftool or imagemagick is not installed";
    temp_dir dir;
    write_exr(dir / "in.exr", ramps(37, 21, 1));
    image in = read_exr(dir / "in.exr");
    // the mean and the largest difference from the sRGB codes, in codes:
    // at quality 100 in 4:4:4 the DCT's rounding alone; in 4:2:0 the
    // chroma of two pixels shared across these steep colour ramps
    const struct {
        std::vector<std::string> options;
        const char *process, *subsampling;
        double mean, worst;
    } cases[] = {
        {{}, "Progressive DCT, Huffman coding", "YCbCr4:2:0 (2 2)", 2.5, 20},
        {{"-c", "444", "-q", "100"}, "Progressive DCT, Huffman coding", "YCbCr4:4:4 (1 1)", 0.6, 3},
        {{"-p", "0", "-c", "444", "-q", "100"}, "Baseline DCT, Huffman coding", "YCbCr4:4:4 (1 1)", 0.6, 3},
        {{"-p", "0", "-q", "60"}, "Baseline DCT, Huffman coding", "YCbCr4:2:0 (2 2)", 4, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::string out = dir / "out.jpg";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir / "in.exr", out});
        run_result r = run("radpublish", args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(exif(out, "EncodingProcess"), c.process);
        EXPECT_EQ(exif(out, "YCbCrSubSampling"), c.subsampling);
        EXPECT_EQ(exif(out, "ProfileDescription"), "sRGB built-in");
        EXPECT_EQ(sh("identify -format '%w %h %[colorspace]' " + out), "37 21 sRGB");
        int w, h, depth, worst = 0;
        double mean = 0;
        std::vector<int> got = jpeg_samples(dir, out, &w, &h, &depth);
        ASSERT_EQ(w * h * depth, 37 * 21 * 3);
        for (int i = 0; i < w * h; i++) {
            const rgba_t &p = in.px[size_t(i)];
            const double want[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; k++) {
                int d = std::abs(got[size_t(3 * i + k)] - int(srgb_encode(want[k]) * 255 + 0.5));
                worst = std::max(worst, d);
                mean += d / double(w * h * 3);
            }
        }
        EXPECT_LE(mean, c.mean);
        EXPECT_LE(worst, c.worst);
    }
}

// PNG: exactly the sRGB codes at 8 and 16 bits (the bytes radexport writes
// for the same image), with the sRGB chunk; a dither keeps the mean of a
// flat area that plain rounding moves.
TEST(Radpublish, PngHoldsTheSrgbCodes)
{
    temp_dir dir;
    image in = ramps(37, 21, 1.2);
    in.px[0] = {NAN, -1, INFINITY, 1};
    write_exr(dir / "in.exr", in);
    in = read_exr(dir / "in.exr");
    for (int bits : {8, 16}) {
        std::string out = dir / "out.png";
        run_result r = run("radpublish", {"-b", std::to_string(bits), dir / "in.exr", out});
        ASSERT_EQ(r.status, 0) << r.err;
        fixtures::png_file png = fixtures::read_png(out);
        EXPECT_EQ(png.bit_depth, bits);
        EXPECT_TRUE(png.has_srgb);
        EXPECT_EQ(png.srgb_intent, 1);
        int w, h;
        std::vector<double> got = png_samples(out, &w, &h);
        ASSERT_EQ(got.size(), size_t(37 * 21 * 3));
        double top = bits == 16 ? 65535 : 255;
        for (size_t i = 0; i < in.px.size(); i++) {
            const rgba_t &p = in.px[i];
            const double want[3] = {std::isnan(p.r) ? 0 : p.r, p.g, p.b};
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(got[3 * i + size_t(k)] * top, std::floor(srgb_encode(want[k]) * top + 0.5))
                    << bits << " bits, sample " << 3 * i + size_t(k);
        }
    }
    ASSERT_EQ(run("radexport", {dir / "in.exr", dir / "export.png"}).status, 0);
    ASSERT_EQ(run("radpublish", {dir / "in.exr", dir / "out.png"}).status, 0);
    fixtures::png_file ours = fixtures::read_png(dir / "out.png"),
                       theirs = fixtures::read_png(dir / "export.png");
    for (size_t i = 0; i < in.px.size(); i++)
        for (size_t k = 0; k < 3; k++)
            ASSERT_EQ(ours.rows[3 * i + k], theirs.rows[4 * i + k]) << i;

    // a flat grey between two codes: 100.3 / 255 in sRGB
    write_exr(dir / "flat.exr", uniform(64, 64, {srgb_decode(100.3 / 255), srgb_decode(100.3 / 255),
                                                 srgb_decode(100.3 / 255), 1}));
    for (const char *dither : {"none", "ordered", "blue"}) {
        run_result r = run("radpublish", {"-d", dither, dir / "flat.exr", dir / "flat.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        int w, h;
        std::vector<double> got = png_samples(dir / "flat.png", &w, &h);
        double mean = 0;
        for (double v : got)
            mean += v * 255 / double(got.size());
        // the half float moves the value a little off 100.3
        EXPECT_NEAR(mean, std::string(dither) == "none" ? 100 : 100.3, 0.02) << dither;
    }
}

// AVIF and JPEG XL in PQ and HLG at both depths: the codecs' own decoders
// say what the files are, and the light they decode to, by the transfer's
// formula, is the input's. Errors are measured against the pixel's largest
// channel plus 0.05 (10 cd/m2), as the eye sees an error beside the light
// around it. At quality 100 (lossless coding of 4:4:4 samples) only the
// codes' steps and the YCbCr round trip remain: within 2 % (a 10-bit PQ
// step is up to 1 % of the light), 0.5 % on average; light beyond what the
// transfer holds is clipped there, not a number and negatives are black.
// At the default quality 90 on this small smooth picture, within 8 %,
// 1.5 % on average.
TEST(Radpublish, HdrDecodesToTheInputsLight)
{
    if (!suite::have({"avifdec", "heif-convert", "heif-info", "djxl", "jxlinfo"}))
        GTEST_SKIP() << "libavif-bin, libheif-examples or libjxl-tools is not installed";
    temp_dir dir;
    image smooth = ramps(37, 21, 4.5), special = smooth; // up to 913 cd/m2, within HLG's reach
    special.px[0] = {60, 60, 60, 1};                      // beyond PQ's 10000 cd/m2
    special.px[1] = {NAN, -1, 0, 1};
    write_exr(dir / "smooth.exr", smooth);
    write_exr(dir / "special.exr", special);
    const struct {
        const char *transfer, *ext, *bits, *quality;
    } cases[] = {
        {"pq", "avif", "10", "100"}, {"hlg", "avif", "12", "100"}, {"pq", "jxl", "12", "100"},
        {"hlg", "jxl", "10", "100"}, {"pq", "avif", "10", "90"},   {"hlg", "jxl", "10", "90"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.transfer) + " " + c.ext + " " + c.bits + " bits, quality " + c.quality);
        bool pq = std::string(c.transfer) == "pq", exact = std::string(c.quality) == "100";
        std::string source = dir / (exact ? "special.exr" : "smooth.exr");
        image in = read_exr(source);
        std::string out = dir / (std::string("out.") + c.ext), png = dir / "decoded.png";
        std::vector<std::string> args = {"-H", c.transfer, "-b", c.bits, "-q", c.quality};
        if (std::string(c.ext) == "avif")
            args.insert(args.end(), {"-c", "444"});
        args.insert(args.end(), {source, out});
        run_result r = run("radpublish", args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(c.ext) == "avif") {
            std::string info = sh("avifdec --info " + out);
            EXPECT_NE(info.find(std::string("Bit Depth      : ") + c.bits), std::string::npos) << info;
            EXPECT_NE(info.find("Color Primaries: 9\n"), std::string::npos) << info;
            EXPECT_NE(info.find(pq ? "Transfer Char. : 16\n" : "Transfer Char. : 18\n"), std::string::npos) << info;
            EXPECT_NE(info.find("Matrix Coeffs. : 9\n"), std::string::npos) << info;
            EXPECT_NE(info.find("Range          : Full"), std::string::npos) << info;
            sh("avifdec -d 16 " + out + " " + png + " >/dev/null");
            sh("heif-convert " + out + " " + (dir / "heif.png") + " >/dev/null");
            EXPECT_EQ(fixtures::read_png(dir / "heif.png").w, 37);
        } else {
            std::string info = sh("jxlinfo " + out);
            EXPECT_NE(info.find(std::string(c.bits) + "-bit RGB"), std::string::npos) << info;
            EXPECT_NE(info.find(pq ? "Rec.2100 primaries, PQ transfer function"
                                   : "Rec.2100 primaries, HLG transfer function"),
                      std::string::npos) << info;
            sh("djxl " + out + " " + png + " --bits_per_sample=16 2>/dev/null");
        }
        int w, h;
        std::vector<double> got = png_samples(png, &w, &h);
        ASSERT_EQ(got.size(), size_t(37 * 21 * 3));
        double worst = 0, mean = 0, max_cll = 0, fall = 0;
        for (size_t i = 0; i < in.px.size(); i++) {
            double nits[3], linear[3];
            if (pq)
                for (int k = 0; k < 3; k++)
                    nits[k] = pq_decode(got[3 * i + size_t(k)]);
            else
                hlg_decode(&got[3 * i], nits);
            for (double &n : nits)
                n /= 203;
            rec709_from_bt2020(nits, linear);
            const rgba_t &p = in.px[i];
            double want[3] = {p.r > 0 ? p.r : 0, p.g > 0 ? p.g : 0, p.b > 0 ? p.b : 0};
            double peak = (pq ? 10000.0 : 1000.0) / 203;
            for (double &v : want)
                v = std::min(v, peak);
            // the light levels of what the file holds, in BT.2020
            double d[3] = {0.6274 * want[0] + 0.3293 * want[1] + 0.0433 * want[2],
                           0.0691 * want[0] + 0.9195 * want[1] + 0.0114 * want[2],
                           0.0164 * want[0] + 0.0880 * want[1] + 0.8956 * want[2]};
            double most = std::max(d[0], std::max(d[1], d[2])) * 203;
            max_cll = std::max(max_cll, most);
            fall += most / double(in.px.size());
            double scale = std::max(want[0], std::max(want[1], want[2])) + 0.05;
            for (int k = 0; k < 3; k++) {
                double err = std::fabs(linear[k] - want[k]) / scale;
                worst = std::max(worst, err);
                mean += err / double(3 * in.px.size());
            }
        }
        EXPECT_LT(worst, exact ? 0.02 : 0.08);
        EXPECT_LT(mean, exact ? 0.005 : 0.015);
        if (std::string(c.ext) == "avif") {
            std::string info = sh("heif-info " + out);
            size_t at = info.find("max content light level: ");
            ASSERT_NE(at, std::string::npos) << info;
            int cll = std::stoi(info.substr(at + 25));
            at = info.find("max pic average light level: ");
            ASSERT_NE(at, std::string::npos) << info;
            int fall_got = std::stoi(info.substr(at + 29));
            EXPECT_NEAR(cll, std::ceil(max_cll), 1);
            EXPECT_NEAR(fall_got, std::ceil(fall), 1);
            EXPECT_NE(r.err.find("radpublish: MaxCLL " + std::to_string(cll) + " cd/m2, MaxFALL " +
                                 std::to_string(fall_got) + " cd/m2.\n"),
                      std::string::npos) << r.err;
        }
    }
}

// A gain-map JPEG: an SDR base any decoder shows, the map as the second
// image of the MPF index, the hdrgm values in its XMP; rebuilt by the
// Ultra HDR formula at full display headroom, with the map sampled between
// its pixels, it gives the HDR rendition (up to the largest boost, -s). The
// fixture's HDR is the SDR boosted as the format boosts it, so that a
// one-channel map rebuilds every channel. Errors are measured against the
// light plus 0.05 of SDR white (in the shadows one step of the 8-bit base
// is 3 % of the light): within 4 %, 1 % on average, at quality 100 in
// 4:4:4 with the map at full resolution; within 10 %, 2.5 % on average, at
// the default quality and chroma with the map at half resolution.
TEST(Radpublish, GainMapRebuildsTheHdrRendition)
{
    if (!suite::have({"djpeg", "exiftool", "identify"}))
        GTEST_SKIP() << "libjpeg-turbo-progs, exiftool or imagemagick is not installed";
    temp_dir dir;
    const int w = 37, h = 21;
    const double k = 1.0 / 64;
    image sdr = ramps(w, h, 0.9), hdr = sdr;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // a boost from -1 to 4 stops, smooth
            double stops = -1 + 5 * (0.5 * x / (w - 1) + 0.5 * y / (h - 1));
            rgba_t &p = hdr.px[size_t(y * w + x)];
            for (double *c : {&p.r, &p.g, &p.b})
                *c = (*c + k) * std::exp2(stops) - k;
        }
    write_exr(dir / "sdr.exr", sdr);
    write_exr(dir / "hdr.exr", hdr);
    const struct {
        std::vector<std::string> options;
        int scale;
        double stops, worst, mean;
    } cases[] = {
        {{"-q", "100", "-c", "444", "-s", "6"}, 1, 4, 0.04, 0.01},
        {{"-m", "2", "-g", "0.5"}, 2, 3, 0.10, 0.025},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        std::string out = dir / "out.jpg", map = dir / "map.jpg";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir / "hdr.exr", dir / "sdr.exr", out});
        run_result r = run("radpublish", args);
        ASSERT_EQ(r.status, 0) << r.err;

        // the container: two images in the MPF index, the second the map
        EXPECT_EQ(exif(out, "MPF:NumberOfImages"), "2");
        EXPECT_EQ(exif(out, "XMP-hdrgm:Version"), "1.0");
        sh("exiftool -b -MPImage2 " + out + " > " + map);
        size_t map_size = slurp(map).size();
        EXPECT_EQ(exif(out, "MPImage2:MPImageLength"), std::to_string(map_size));
        EXPECT_EQ(std::stoul(exif(out, "MPImage2:MPImageStart")) + map_size, slurp(out).size());
        EXPECT_EQ(exif(out, "XMP-Container:DirectoryItemLength"), std::to_string(map_size));
        EXPECT_EQ(sh("identify -format '%w %h %[colorspace]\\n' " + out), "37 21 sRGB\n");
        double least = std::stod(exif(map, "XMP-hdrgm:GainMapMin")),
               largest = std::stod(exif(map, "XMP-hdrgm:GainMapMax")),
               gamma = std::stod(exif(map, "XMP-hdrgm:Gamma")),
               offset_sdr = std::stod(exif(map, "XMP-hdrgm:OffsetSDR")),
               offset_hdr = std::stod(exif(map, "XMP-hdrgm:OffsetHDR"));
        EXPECT_EQ(exif(map, "XMP-hdrgm:HDRCapacityMax"), exif(map, "XMP-hdrgm:GainMapMax"));
        EXPECT_NEAR(largest, c.stops, 0.01);
        EXPECT_NEAR(least, -1, 0.15);
        char line[80];
        snprintf(line, sizeof line, "radpublish: Gain map from %.3f to %.3f stops.\n", least, largest);
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;

        int bw, bh, bd, mw, mh, md;
        std::vector<int> base = jpeg_samples(dir, out, &bw, &bh, &bd);
        std::vector<int> gain = jpeg_samples(dir, map, &mw, &mh, &md);
        ASSERT_EQ(bw * bh * bd, w * h * 3);
        ASSERT_EQ(mw, (w + c.scale - 1) / c.scale);
        ASSERT_EQ(mh, (h + c.scale - 1) / c.scale);
        ASSERT_EQ(md, 1);
        double worst = 0, mean = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // the map sampled between its pixels' centres, as viewers do
                auto at = [&](int mx, int my) {
                    mx = std::min(std::max(mx, 0), mw - 1);
                    my = std::min(std::max(my, 0), mh - 1);
                    return gain[size_t(my * mw + mx)] / 255.0;
                };
                double u = (x + 0.5) / c.scale - 0.5, v = (y + 0.5) / c.scale - 0.5;
                int u0 = int(std::floor(u)), v0 = int(std::floor(v));
                double fu = u - u0, fv = v - v0;
                double recovery = (at(u0, v0) * (1 - fu) + at(u0 + 1, v0) * fu) * (1 - fv) +
                                  (at(u0, v0 + 1) * (1 - fu) + at(u0 + 1, v0 + 1) * fu) * fv;
                double stops = least + (largest - least) * std::pow(recovery, 1 / gamma);
                size_t i = size_t(y * w + x);
                rgba_t rebuilt;
                double *rc[3] = {&rebuilt.r, &rebuilt.g, &rebuilt.b};
                for (int ch = 0; ch < 3; ch++)
                    *rc[ch] = (srgb_decode(base[3 * i + size_t(ch)] / 255.0) + offset_sdr) *
                                  std::exp2(stops) - offset_hdr;
                // the HDR as the map can hold it
                double want = luminance(hdr.px[i]), limit = (luminance(sdr.px[i]) + k) * std::exp2(c.stops) - k;
                want = std::min(want, limit);
                double err = std::fabs(luminance(rebuilt) - want) / (want + 0.05);
                worst = std::max(worst, err);
                mean += err / (w * h);
            }
        EXPECT_LT(worst, c.worst);
        EXPECT_LT(mean, c.mean);
    }
}


// -a sdr: the HDR rendition's exposure taken from the SDR one. The scene is
// the SDR picture times 8 with a light 600 times white in a corner; the PQ
// AVIF decodes to the SDR's light at 203 cd/m2 a white in the mid-tones, and
// the light rolled off under the 1000 cd/m2 peak, still the brightest. A
// gain-map JPEG made so needs no more than its largest boost.
TEST(Radpublish, AnchoredHdrFollowsTheSdrMidTones)
{
    if (!suite::have({"avifdec", "exiftool"}))
        GTEST_SKIP() << "libavif-bin or exiftool is not installed";
    temp_dir dir;
    image sdr = ramps(37, 21, 0.9), scene = sdr;
    for (rgba_t &p : scene.px)
        p = {8 * p.r, 8 * p.g, 8 * p.b, 1};
    scene.px[0] = {4800, 4800, 4800, 1};
    write_exr(dir / "sdr.exr", sdr);
    write_exr(dir / "scene.exr", scene);
    std::string out = dir / "out.avif", png = dir / "decoded.png";
    run_result r = run("radpublish", {"-H", "pq", "-q", "100", "-c", "444", "-a", "sdr", dir / "scene.exr",
                                      dir / "sdr.exr", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // the halves' rounding moves the factor within the median's bin
    EXPECT_NE(r.err.find("radpublish: HDR rendition scaled by 0.125"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" (-3.00 stops) to the SDR rendition's mid-tones ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("radpublish: Highlights up to 12"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" cd/m2 rolled off to at most 1000 cd/m2.\n"), std::string::npos) << r.err;
    sh("avifdec -d 16 " + out + " " + png + " >/dev/null");
    int w, h;
    std::vector<double> got = png_samples(png, &w, &h);
    ASSERT_EQ(got.size(), size_t(37 * 21 * 3));
    double brightest = 0, worst = 0;
    for (size_t i = 0; i < sdr.px.size(); i++) {
        double nits[3], linear[3];
        for (int k = 0; k < 3; k++)
            nits[k] = pq_decode(got[3 * i + size_t(k)]);
        rec709_from_bt2020(nits, linear);
        double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
        if (i == 0) {
            EXPECT_LE(y, 1000 * 1.02);
            EXPECT_GT(y, 900);
            continue;
        }
        brightest = std::max(brightest, y);
        double want = luminance(sdr.px[i]) * 203;
        if (want > 0.05 * 203 && want < 0.5 * 203)
            worst = std::max(worst, std::fabs(y - want) / (want + 10));
    }
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(brightest, 900);

    // the gain map's largest boost holds the rolled-off light
    r = run("radpublish", {"-a", "sdr", "-s", "2", dir / "scene.exr", dir / "sdr.exr", dir / "out.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("radpublish: Highlights up to 9.23 stops above white rolled off to at most 2.00.\n"),
              std::string::npos) << r.err;
    sh("exiftool -b -MPImage2 " + (dir / "out.jpg") + " > " + (dir / "map.jpg"));
    EXPECT_LE(std::stod(exif(dir / "map.jpg", "XMP-hdrgm:GainMapMax")), 2.0 + 1e-6);
}

// What the command line refuses, each before any file is read or made, and
// sizes a format cannot hold, refused with the reason before the target is
// touched.
TEST(Radpublish, RefusalsSayWhy)
{
    temp_dir dir;
    write_exr(dir / "in.exr", uniform(3, 2, {0.5, 0.5, 0.5, 1}));
    write_exr(dir / "other.exr", uniform(2, 3, {0.5, 0.5, 0.5, 1}));
    const std::string in = dir / "in.exr";
    const struct {
        std::vector<std::string> args;
        std::string err; // "%s" is the input's directory
    } cases[] = {
        {{in, "%s/out.gif"}, "radpublish: Cannot tell the format of %s/out.gif from its name: name it .jpg, .png, .avif or .jxl, or give -f.\n"},
        {{in, "%s/out.avif"}, "radpublish: AVIF is written in HDR: give -H pq or -H hlg.\n"},
        {{"-f", "jxl", in, "%s/out"}, "radpublish: JPEG XL is written in HDR: give -H pq or -H hlg.\n"},
        {{"-H", "pq", in, "%s/out.jpg"}, "radpublish: -H writes AVIF or JPEG XL; for an HDR JPEG give the SDR rendition too (radpublish hdr.exr sdr.exr out.jpg).\n"},
        {{"-H", "hdr", in, "%s/out.avif"}, "radpublish: -H hdr is not one of none|pq|hlg.\n"},
        {{in, in, "%s/out.png"}, "radpublish: A gain map goes into a JPEG only, not into PNG.\n"},
        {{"-H", "hlg", in, in, "%s/out.jpg"}, "radpublish: -H is for AVIF and JPEG XL; a gain-map JPEG takes none.\n"},
        {{"-b", "16", in, "%s/out.jpg"}, "radpublish: -b 16 does not fit JPEG: it takes 8.\n"},
        {{"-H", "pq", "-b", "8", in, "%s/out.avif"}, "radpublish: -b 8 does not fit AVIF: it takes 10 or 12.\n"},
        {{"-q", "0", in, "%s/out.jpg"}, "radpublish: -q must be a whole number 1 ... 100, not 0.\n"},
        {{"-c", "422", in, "%s/out.jpg"}, "radpublish: -c must be 420 or 444, not 422.\n"},
        {{"-b", "16", "-d", "blue", in, "%s/out.png"}, "radpublish: -d dithers 8-bit pictures only.\n"},
        {{"-z", "10", in, "%s/out.png"}, "radpublish: -z must be a whole number 0 ... 9, not 10.\n"},
        {{"-H", "pq", "-w", "0", in, "%s/out.avif"}, "radpublish: -w must be 1 ... 10000 cd/m2, not 0.\n"},
        {{"-m", "4", in, in, "%s/out.jpg"}, "radpublish: -m must be 1 or 2, not 4.\n"},
        {{"-g", "0", in, in, "%s/out.jpg"}, "radpublish: -g must be 0.1 ... 10, not 0.\n"},
        {{"-s", "20", in, in, "%s/out.jpg"}, "radpublish: -s must be 0.1 ... 16 stops, not 20.\n"},
        {{"-H", "pq", in, in, "%s/out.avif"}, "radpublish: AVIF takes an SDR rendition only to anchor its exposure to it: give -a sdr.\n"},
        {{"-a", "sdr", in, in, "%s/out.png"}, "radpublish: A gain map goes into a JPEG only, not into PNG.\n"},
        {{"-a", "sdr", in, "%s/out.jpg"}, "radpublish: -a sdr needs the SDR rendition as the second operand (radpublish -a sdr scene.exr sdr.exr output).\n"},
        {{"-H", "pq", "-L", "100", in, "%s/out.avif"}, "radpublish: -L must be 0, or 400 ... 10000 cd/m2, not 100.\n"},
        {{"-H", "hlg", "-L", "1000", in, "%s/out.avif"}, "radpublish: -L sets the peak of PQ; HLG's is its reference display's 1000 cd/m2, a gain map's -s stops above white.\n"},
    };
    auto fill = [&](std::string s) {
        size_t at;
        while ((at = s.find("%s")) != std::string::npos)
            s.replace(at, 2, dir.path());
        return s;
    };
    for (const auto &c : cases) {
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(fill(a));
        run_result r = run("radpublish", args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, fill(c.err));
    }

    // renditions of different sizes, after the size line
    run_result r = run("radpublish", {in, dir / "other.exr", dir / "out.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "radpublish: " + in + " [3x2]\n");
    EXPECT_EQ(r.err, "radpublish: SDR rendition (2x3) does not match HDR image (3x2).\n");

    // too large for the format: one row wider than it holds
    const struct {
        int w;
        std::vector<std::string> options;
        std::string ext, why;
    } sizes[] = {
        {65501, {}, "jpg", "JPEG: libjpeg writes at most 65500 pixels a side"},
        {1000001, {}, "png", "PNG: PNG readers built on libpng refuse more than 1000000 pixels a side"},
        {65537, {"-H", "pq"}, "avif", "AVIF: AV1 codes each side in 16 bits"},
        {262145, {"-H", "hlg"}, "jxl",
         "JPEG XL: JPEG XL's level 5, which every reader supports, holds at most 262144 pixels a side and 268435456 pixels"},
    };
    for (const auto &s : sizes) {
        write_exr(dir / "wide.exr", uniform(s.w, 1, {0.5, 0.5, 0.5, 1}));
        std::string target = dir / ("wide." + s.ext);
        write_file(target, "earlier\n");
        std::vector<std::string> args = s.options;
        args.insert(args.end(), {dir / "wide.exr", target});
        r = run("radpublish", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "imageoutput: Cannot write a " + std::to_string(s.w) + "x1 image as " + s.why +
                             ".\nradpublish: Cannot open " + target + ".\n");
        EXPECT_EQ(slurp(target), "earlier\n");
    }
}

// The run's messages: the size line, progress every tenth row, what the
// picture holds, a note for alpha that is not written, "Done."; a damaged
// SDR rendition leaves the target as it was.
TEST(Radpublish, MessagesAndDamage)
{
    temp_dir dir;
    image in = uniform(4, 12, {0.5, 0.5, 0.5, 1});
    in.px[5].a = 0.5;
    in.px[6].a = NAN;
    write_exr(dir / "in.exr", in);
    run_result r = run("radpublish", {dir / "in.exr", dir / "out.png"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "radpublish: " + (dir / "in.exr") + " [4x12]\n");
    EXPECT_EQ(r.err, progress("radpublish", "Writing scanline", 12, 10) +
                         "\nradpublish: Note: alpha is not written; 2 pixels were not opaque.\n"
                         "radpublish: Done.\n");

    image big = suite::noise(64, 64);
    write_exr(dir / "hdr.exr", big);
    write_exr(dir / "sdr.exr", big);
    std::filesystem::resize_file(dir / "sdr.exr", std::filesystem::file_size(dir / "sdr.exr") * 2 / 3);
    write_file(dir / "out.jpg", "earlier\n");
    r = run("radpublish", {dir / "hdr.exr", dir / "sdr.exr", dir / "out.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exrinput: " + (dir / "sdr.exr") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("radpublish: " + (dir / "out.jpg") + " was not written.\n"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.jpg"), "earlier\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"hdr.exr", "in.exr", "out.jpg", "out.png", "sdr.exr"}));
}
