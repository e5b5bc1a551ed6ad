// The specified converters keep their numbers but say what they do not
// apply: colour chunks and ICC profiles (radraster, radjfif), 16-bit PPM
// samples taken as linear (radpixmap); radraster-raw refuses floats that
// read as byte-swapped. Each names radimport, which applies what they do not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "suite_kit.h"
#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;

namespace {

const double prophoto[8] = {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585};
const double srgb_chroma[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

fixtures::png_image gradient_png()
{
    fixtures::png_image png;
    png.w = 16, png.h = 4;
    for (int i = 0; i < 16 * 4 * 3; i++)
        png.rows.push_back((unsigned char)(i * 37 % 256));
    return png;
}

} // namespace

// The note names the chunks whose meaning differs from sRGB's, and the
// pixels are the same as without them.
TEST(ConverterNotes, RadrasterNamesColourChunksItDoesNotApply)
{
    SUITE_NEED_TOOLS("exiftool");
    temp_dir dir;
    const std::string profile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    ASSERT_TRUE(fixtures::write_png(dir / "plain.png", gradient_png()));
    ASSERT_EQ(run("radraster", {dir / "plain.png", dir / "plain.exr"}).status, 0);
    const image plain = read_exr(dir / "plain.exr");
    const struct {
        const char *what;
        double gamma;          // the gAMA the fixture writes (its 1 / file gamma), 0 for none
        const double *chroma;  // the cHRM, or none
        bool iccp;             // an iCCP profile (exiftool)
        const char *noted;     // the chunks named, or "" for no note
    } cases[] = {
        {"gAMA 1", 1.0, nullptr, false, "gAMA"},
        {"gAMA 1/2.2", 2.2, nullptr, false, ""},
        {"cHRM of sRGB", 2.2, srgb_chroma, false, ""},
        {"cHRM of ProPhoto", 0, prophoto, false, "cHRM"},
        {"gAMA 1.8 and ProPhoto", 1.8, prophoto, false, "gAMA, cHRM"},
        {"iCCP", 0, nullptr, true, "iCCP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::png_image png = gradient_png();
        png.gamma = c.gamma;
        if (c.chroma)
            png.chroma.assign(c.chroma, c.chroma + 8);
        const std::string in = dir / "in.png";
        ASSERT_TRUE(fixtures::write_png(in, png));
        if (c.iccp) {
            ASSERT_EQ(suite::run_shell("exiftool -q -overwrite_original '-icc_profile<=" + profile + "' " + in).status, 0);
        }
        run_result r = run("radraster", {in, dir / "out.exr"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string note = *c.noted ? "radraster: " + in + ": its colour chunks (" + c.noted +
                                                ") are not applied; the samples are decoded as sRGB "
                                                "(radimport applies them: radimport " + in + " photo.exr).\n"
                                          : "";
        EXPECT_EQ(r.err, note + progress("radraster", "Writing scanline", 4, 1) + "\nradraster: Done.\n");
        expect_image_near(read_exr(dir / "out.exr"), plain, 0);
    }
}

// radjfif notes an ICC profile and converts as before; radpixmap notes
// 16-bit samples; radraster-raw refuses a grid of little-endian floats
// (as vips writes them) and still takes a big-endian one.
TEST(ConverterNotes, RadjfifRadpixmapAndRadrasterRawSayWhatTheyDoNotApply)
{
    SUITE_NEED_TOOLS("cjpeg", "vips", "oiiotool");
    temp_dir dir;
    std::string ppm = "P6\n16 8\n255\n";
    for (int i = 0; i < 16 * 8 * 3; i++)
        ppm += char(i * 53 % 256);
    write_file(dir / "in.ppm", ppm);
    ASSERT_EQ(suite::run_shell("cjpeg " + (dir / "in.ppm") + " > " + (dir / "plain.jpg") + " && cjpeg -icc "
                               "/usr/share/color/icc/colord/AdobeRGB1998.icc " + (dir / "in.ppm") + " > " +
                               (dir / "icc.jpg")).status, 0);
    ASSERT_EQ(run("radjfif", {dir / "plain.jpg", dir / "plain.exr"}).status, 0);
    run_result r = run("radjfif", {dir / "icc.jpg", dir / "icc.exr"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "jpeginput: Colour space 3 (YCbCr 3).\njpeginput: 601 sampling 0.\nradjfif: " + (dir / "icc.jpg") +
                         ": its ICC profile is not applied; the samples are decoded as sRGB (radimport applies "
                         "it: radimport " + (dir / "icc.jpg") + " photo.exr).\n" +
                         progress("radjfif", "Output scanline", 8, 1) + "\nradjfif: Done.\n");
    expect_image_near(read_exr(dir / "icc.exr"), read_exr(dir / "plain.exr"), 0);

    write_file(dir / "wide.ppm", "P6\n1 1\n1000\n" + std::string("\x01\xf4\x03\xe8\x00\x00", 6));
    r = run("radpixmap", {dir / "wide.ppm", dir / "wide.exr"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "radpixmap: " + (dir / "wide.ppm") + ": its samples (maxval 1000) are taken as linear, not "
                     "as the BT.709-encoded values netpbm defines (radimport decodes them: radimport " +
                     (dir / "wide.ppm") + " photo.exr).\nradpixmap: Writing scanline 0\r\nradpixmap: Done (min 0, max 1000).\n");
    EXPECT_EQ(read_exr(dir / "wide.exr").at(0, 0).r, 0.5);

    const std::string little = dir / "little.raw";
    ASSERT_EQ(suite::run_shell("oiiotool --pattern fill:top=0.05:bottom=0.95 768x512 1 -d float -o " +
                               (dir / "grid.tif") + " && vips rawsave " + (dir / "grid.tif") + " " + little).status, 0);
    r = run("radraster-raw", {little, dir / "out.exr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "radraster: " + little + " holds little-endian floats, it seems: read big-endian, as this "
                     "program reads them, most samples are not finite, or beyond 1e10 or below 1e-10 in size. "
                     "radimport reads either byte order (radimport " + little + " photo.exr -w 768 -h 512 -e "
                     "little).\n");
    EXPECT_FALSE(exists(dir / "out.exr"));
    // the same grid big-endian converts, and radimport reads the little one
    std::string grid = slurp(little);
    for (size_t i = 0; i + 3 < grid.size(); i += 4)
        std::swap(grid[i], grid[i + 3]), std::swap(grid[i + 1], grid[i + 2]);
    write_file(dir / "big.raw", grid);
    ASSERT_EQ(run("radraster-raw", {dir / "big.raw", dir / "big.exr"}).status, 0);
    ASSERT_EQ(run("radimport", {little, dir / "little.exr", "-w", "768", "-h", "512"}).status, 0);
    expect_image_near(read_exr(dir / "little.exr"), read_exr(dir / "big.exr"), 0);
}
