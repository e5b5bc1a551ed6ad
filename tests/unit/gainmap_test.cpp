// The gain map's arithmetic against the Ultra HDR formula worked by hand,
// the container's ISO 21496-1 bytes and its refusals, and the content light
// level property added to a file libavif made, which libavif must still
// decode to the same pixels.
#include <gtest/gtest.h>

#include <avif/avif.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "avifoutput.h"
#include "gainmap.h"
#include "jpegassemble.h"
#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;

TEST(GainMap, BoostAndEncodingFollowTheFormula)
{
    // log2((hdr + 1/64) / (sdr + 1/64))
    EXPECT_DOUBLE_EQ(gainmap_boost(1, 1), 0);
    EXPECT_NEAR(gainmap_boost(0, 1), -6.022368, 1e-6);       // log2(1 / 65)
    EXPECT_NEAR(gainmap_boost(3, 0.25), 3.504994, 1e-6);     // log2(193 / 17)
    EXPECT_DOUBLE_EQ(gainmap_boost(NAN, 1), gainmap_boost(0, 1));
    EXPECT_DOUBLE_EQ(gainmap_boost(-2, 1), gainmap_boost(0, 1));
    // its place between least and largest, to the power gamma, x 255
    EXPECT_EQ(gainmap_encode(2, 0, 4, 1), 128);  // 127.5 rounds up
    EXPECT_EQ(gainmap_encode(-1, 0, 4, 1), 0);
    EXPECT_EQ(gainmap_encode(9, 0, 4, 1), 255);
    EXPECT_EQ(gainmap_encode(1, 0, 4, 0.5), 128); // sqrt(0.25) x 255 = 127.5
    EXPECT_EQ(gainmap_encode(3, -1, 3, 2), 255);
    EXPECT_EQ(gainmap_encode(1, -1, 3, 2), 64);   // 0.25 x 255 = 63.75
    EXPECT_EQ(gainmap_encode(1, 1, 1, 1), 0);     // an empty range
}

namespace {

std::string tiny_jpeg(const temp_dir &dir, const char *name)
{
    EXPECT_TRUE(fixtures::write_jpeg_grey(dir / name, 16, 8, 100));
    return slurp(dir / name);
}

uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

bool assemble(const std::string &base, const std::string &map, const jpegassemble_gainmap &m,
              std::string *file, std::string *why)
{
    return jpegassemble(reinterpret_cast<const unsigned char *>(base.data()), base.size(),
                        reinterpret_cast<const unsigned char *>(map.data()), map.size(), m, file,
                        why);
}

} // namespace

// The map's ISO 21496-1 metadata: version 0, one channel in the base's
// colour space, every value a fraction over 2^20, in the order of the
// standard's syntax; the primary states the version alone.
TEST(GainMap, IsoMetadataBytes)
{
    temp_dir dir;
    std::string base = tiny_jpeg(dir, "base.jpg"), map = tiny_jpeg(dir, "map.jpg"), file, why;
    jpegassemble_gainmap m;
    m.gain_min = -0.5;
    m.gain_max = 3;
    m.gamma = 1.25;
    m.capacity_min = 0;
    m.capacity_max = 3;
    ASSERT_TRUE(assemble(base, map, m, &file, &why)) << why;
    const std::string urn("urn:iso:std:iso:ts:21496:-1\0", 28);
    size_t first = file.find(urn), second = file.find(urn, first + 1);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(file.substr(first - 4, 4), std::string("\xff\xe2\x00\x22", 4)); // 2 + 28 + 2 + 2
    EXPECT_EQ(file.substr(first + 28, 4), std::string(4, '\0'));
    size_t at = second + 28;
    EXPECT_EQ(be32(file, at), 0u); // minimum and writer versions
    EXPECT_EQ(uint8_t(file[at + 4]), 0x40);
    const int64_t d = 1 << 20;
    const int64_t want[] = {0, 3 * d, -d / 2, 3 * d, 5 * d / 4, d / 64, d / 64};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(int32_t(be32(file, at + 5 + 8 * size_t(i))), want[i]) << i;
        EXPECT_EQ(be32(file, at + 9 + 8 * size_t(i)), uint32_t(d)) << i;
    }
    // the map's own JPEG starts right after the primary's EOI, which the
    // XMP directory's length counts back from the end
    size_t length_at = file.find("Item:Length=\"") + 13;
    size_t map_length = std::stoul(file.substr(length_at));
    EXPECT_EQ(file.substr(file.size() - map_length, 2), "\xff\xd8");
    EXPECT_EQ(file.substr(file.size() - map_length - 2, 2), "\xff\xd9");
}

TEST(GainMap, AssemblerRefusals)
{
    temp_dir dir;
    std::string jpeg = tiny_jpeg(dir, "ok.jpg"), file, why;
    jpegassemble_gainmap ok;
    ok.gain_max = 2;
    ok.capacity_max = 2;
    std::string no_eoi = jpeg.substr(0, jpeg.size() - 2), long_segment = jpeg;
    long_segment[4] = '\x7f'; // the APP0's length points past the end
    jpegassemble_gainmap flat = ok, big = ok, no_gamma = ok;
    flat.capacity_max = flat.capacity_min;
    big.gain_max = 5000;
    no_gamma.gamma = 0;
    const struct {
        std::string base, map;
        jpegassemble_gainmap meta;
        const char *why;
    } cases[] = {
        {"", jpeg, ok, "the base image is not a whole JPEG (SOI ... EOI)"},
        {jpeg, "GIF89a", ok, "the gain map is not a whole JPEG (SOI ... EOI)"},
        {no_eoi, jpeg, ok, "the base image is not a whole JPEG (SOI ... EOI)"},
        {long_segment, jpeg, ok, "the base image's marker segments run past its data"},
        {std::string("\xff\xd8\xff\xd9", 4), jpeg, ok, "the base image's marker segments run past its data"},
        {jpeg, jpeg, flat, "the gain map's capacities or gamma are out of range"},
        {jpeg, jpeg, no_gamma, "the gain map's capacities or gamma are out of range"},
        {jpeg, jpeg, big, "a gain-map value is too large for its metadata"},
    };
    for (const auto &c : cases) {
        file = "untouched";
        EXPECT_FALSE(assemble(c.base, c.map, c.meta, &file, &why)) << c.why;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(file, "untouched");
    }
}

namespace {

// A 16 x 8 PQ AVIF made by libavif itself.
std::string libavif_file()
{
    avifImage *image = avifImageCreate(16, 8, 10, AVIF_PIXEL_FORMAT_YUV444);
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT2020;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT2020_NCL;
    EXPECT_EQ(avifImageAllocatePlanes(image, AVIF_PLANES_YUV), AVIF_RESULT_OK);
    for (int p = 0; p < 3; p++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 16; x++)
                reinterpret_cast<uint16_t *>(image->yuvPlanes[p] + y * image->yuvRowBytes[p])[x] =
                    uint16_t(p == 0 ? 64 * x : 512);
    avifEncoder *encoder = avifEncoderCreate();
    encoder->speed = 9;
    avifRWData out = AVIF_DATA_EMPTY;
    EXPECT_EQ(avifEncoderWrite(encoder, image, &out), AVIF_RESULT_OK);
    std::string bytes(reinterpret_cast<const char *>(out.data), out.size);
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return bytes;
}

std::vector<uint16_t> decoded_luma(const std::string &file)
{
    avifDecoder *decoder = avifDecoderCreate();
    avifImage *image = avifImageCreateEmpty();
    std::vector<uint16_t> luma;
    if (avifDecoderReadMemory(decoder, image, reinterpret_cast<const uint8_t *>(file.data()),
                              file.size()) == AVIF_RESULT_OK)
        for (uint32_t y = 0; y < image->height; y++)
            for (uint32_t x = 0; x < image->width; x++)
                luma.push_back(reinterpret_cast<uint16_t *>(image->yuvPlanes[0] +
                                                            y * image->yuvRowBytes[0])[x]);
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return luma;
}

} // namespace

TEST(AvifLightLevels, InsertedWhereDecodersFindTheImageStill)
{
    std::string before = libavif_file(), after = before, why;
    ASSERT_TRUE(avifoutput_add_clli(&after, 1234, 70000, &why)) << why;
    std::vector<uint16_t> luma = decoded_luma(before);
    ASSERT_EQ(luma.size(), 16u * 8);
    EXPECT_EQ(decoded_luma(after), luma);
    size_t clli = after.find("clli");
    ASSERT_NE(clli, std::string::npos);
    EXPECT_EQ(after.substr(clli - 4, 12), std::string("\0\0\0\x0c" "clli\x04\xd2\xff\xff", 12));
    EXPECT_EQ(after.size(), before.size() + 13);

    // files it cannot read are left as they are
    for (std::string bad : {std::string(), std::string("\0\0\0\x08" "ftyp", 8), before.substr(0, 100),
                            before.substr(0, before.find("ipma"))}) {
        std::string kept = bad;
        EXPECT_FALSE(avifoutput_add_clli(&bad, 1, 1, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(bad, kept);
    }
}
