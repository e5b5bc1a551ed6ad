// The import modules' pieces with published answers: the kinds of image by
// their magic numbers, lcms2's matrices against the matrices the standards
// publish, the BT.709 curve at its published break point, and the byte
// order test of raw floats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "colourdesc.h"
#include "iccxform.h"
#include "rawinput.h"
#include "sniff.h"

namespace {

sniff_kind kind_of(const std::string &bytes)
{
    return sniff_bytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

} // namespace

TEST(Sniff, MagicNumbersOfEveryKind)
{
    const struct {
        std::string bytes;
        sniff_kind kind;
    } cases[] = {
        {"", SNIFF_EMPTY},
        {std::string("\x76\x2f\x31\x01\x02\0\0\0", 8), SNIFF_EXR},
        {"\x89PNG\r\n\x1a\n", SNIFF_PNG},
        {"\x89PNG\r\n", SNIFF_UNKNOWN}, // a signature cut short
        {"\xff\xd8\xff\xe1", SNIFF_JPEG},
        {std::string("II*\0", 4), SNIFF_TIFF},
        {std::string("MM\0*", 4), SNIFF_TIFF},
        {std::string("II+\0", 4), SNIFF_TIFF},
        {"#?RADIANCE\n", SNIFF_RADIANCE},
        {"#?RGBE\n", SNIFF_RADIANCE},
        {"#?OTHER\n", SNIFF_UNKNOWN},
        {"PF\n", SNIFF_PFM},
        {"Pf\n", SNIFF_PFM},
        {"P6\n", SNIFF_PPM},
        {"P5\n", SNIFF_PGM},
        {"P3\n", SNIFF_NETPBM},
        {"P7\n", SNIFF_NETPBM},
        {"GIF89a", SNIFF_GIF},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), SNIFF_WEBP},
        {std::string("\0\0\0\x18" "ftypheic", 12), SNIFF_HEIF},
        {std::string("\0\0\0\x18" "ftypavif", 12), SNIFF_HEIF},
        {std::string("\0\0\0\x18" "ftypisom", 12), SNIFF_UNKNOWN}, // a video
        {std::string("\0\0\0\x0cJXL \r\n\x87\n", 12), SNIFF_JXL},
        {"8BPS", SNIFF_PSD},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kind_of(c.bytes), c.kind) << c.bytes;
    EXPECT_STREQ(sniff_name(SNIFF_TIFF), "a TIFF image");
    EXPECT_TRUE(sniff_imports(SNIFF_PGM));
    EXPECT_FALSE(sniff_imports(SNIFF_NETPBM));
}

// BT.2020 to BT.709 as ITU-R BT.2087 publishes it (four decimals); CIE XYZ
// with the D65 white to linear sRGB as IEC 61966-2-1 publishes its inverse
// (four decimals, from rounded primaries); Rec. 709 to itself.
TEST(Iccxform, MatricesAreThoseTheStandardsPublish)
{
    const double bt2020[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
    const double d65[8] = {0, 0, 0, 0, 0, 0, 0.3127, 0.3290};
    const struct {
        const char *what;
        const double *chroma;
        bool xyz;
        double want[9], within;
    } cases[] = {
        {"BT.2020", bt2020, false,
         {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187}, 1e-4},
        {"XYZ, D65", d65, true,
         {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}, 2e-3},
        {"Rec. 709", colour_rec709, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-6},
    };
    for (const auto &c : cases) {
        double m[9];
        ASSERT_TRUE(iccxform_matrix(c.chroma, c.xyz, m)) << c.what;
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(m[i], c.want[i], c.within) << c.what << " element " << i;
    }
    // a white of another chromaticity is adapted onto D65: Rec. 709
    // primaries with the D50 white send (1, 1, 1) to the D65 white
    double d50[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3457, 0.3585}, m[9];
    ASSERT_TRUE(iccxform_matrix(d50, false, m));
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(m[3 * r] + m[3 * r + 1] + m[3 * r + 2], 1.0, 1e-6) << r;
}

// The curve's break: V = 4.5 x 0.018 = 0.081 from below, and the power
// segment's own value at 0.018 from above; V = 1 is 1.
TEST(Colourdesc, Bt709CurveIsUndoneExactly)
{
    EXPECT_DOUBLE_EQ(bt709_decode(0.081), 0.018);
    EXPECT_NEAR(bt709_decode(1.099 * std::pow(0.018, 0.45) - 0.099), 0.018, 1e-12);
    EXPECT_DOUBLE_EQ(bt709_decode(0.0405), 0.009);
    EXPECT_DOUBLE_EQ(bt709_decode(1), 1);
    EXPECT_DOUBLE_EQ(bt709_decode(0.5), std::pow(0.599 / 1.099, 1 / 0.45));
}

// A picture's floats read in the wrong byte order are told; read right,
// and a grid of zeros with a few values, they are not.
TEST(Rawinput, FloatsReadInTheWrongByteOrderAreTold)
{
    std::vector<unsigned char> little;
    for (int i = 0; i < 1000; i++) {
        float v = 0.001f * float(i) * float(i % 7 + 1);
        uint32_t u;
        memcpy(&u, &v, 4);
        for (int k = 0; k < 4; k++)
            little.push_back((unsigned char)(u >> (8 * k)));
    }
    std::vector<float> as_big(1000), as_little(1000);
    rawinput_decode(little.data(), 1000, true, as_big.data());
    rawinput_decode(little.data(), 1000, false, as_little.data());
    EXPECT_TRUE(rawinput_looks_swapped(as_big.data(), 1000));
    EXPECT_FALSE(rawinput_looks_swapped(as_little.data(), 1000));
    std::vector<float> sparse(1000, 0.0f);
    sparse[3] = 1, sparse[500] = -2;
    EXPECT_FALSE(rawinput_looks_swapped(sparse.data(), 1000));
}
