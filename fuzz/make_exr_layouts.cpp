// Writes one small EXR image in every layout the EXR reader meets, as seeds
// for its fuzzer: each compression in scanlines, tiles, a multi-part file
// with the colour in its second part, a layer, luminance and chroma, float
// channels and rows stored bottom first.
// Usage: make_exr_layouts input.exr folder
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledOutputPart.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

struct picture {
    int w = 0, h = 0;
    std::vector<Imf::Rgba> px;
    // channel c (R, G, B, A) as halves, or as floats
    std::vector<Imath::half> halves(int c) const
    {
        std::vector<Imath::half> v;
        for (const Imf::Rgba &p : px)
            v.push_back(c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a);
        return v;
    }
    std::vector<float> floats(int c) const
    {
        std::vector<float> v;
        for (Imath::half h : halves(c))
            v.push_back(float(h));
        return v;
    }
};

// One part: the picture's R, G, B, A under prefix, in type, with compression,
// in tiles of tile pixels (0 for scanlines) and the line order given.
struct layout {
    std::string prefix;
    Imf::PixelType type = Imf::HALF;
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    int tile = 0;
    Imf::LineOrder order = Imf::INCREASING_Y;
};

Imf::Header header_for(const picture &pic, const layout &l, const std::string &name)
{
    Imf::Header header(pic.w, pic.h);
    header.compression() = l.compression;
    header.lineOrder() = l.order;
    for (const char *c : {"R", "G", "B", "A"})
        header.channels().insert(l.prefix + c, Imf::Channel(l.type));
    header.setName(name);
    header.setType(l.tile ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    if (l.tile)
        header.setTileDescription(Imf::TileDescription(unsigned(l.tile), unsigned(l.tile)));
    return header;
}

// Writes the parts to path: the picture in each layout, and before them a
// part holding only a depth channel when depth_first is set.
void write_parts(const std::string &path, const picture &pic, const std::vector<layout> &layouts,
                 bool depth_first)
{
    std::vector<Imf::Header> headers;
    std::vector<float> depth(size_t(pic.w) * pic.h, 1.5f);
    if (depth_first) {
        Imf::Header h(pic.w, pic.h);
        h.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        h.setName("depth");
        h.setType(Imf::SCANLINEIMAGE);
        headers.push_back(h);
    }
    for (size_t i = 0; i < layouts.size(); i++)
        headers.push_back(header_for(pic, layouts[i], "colour" + std::to_string(i)));
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
    std::vector<std::vector<Imath::half>> halves;
    std::vector<std::vector<float>> floats;
    for (int c = 0; c < 4; c++) {
        halves.push_back(pic.halves(c));
        floats.push_back(pic.floats(c));
    }
    const size_t xs = sizeof(float), ys = xs * size_t(pic.w);
    for (int p = 0; p < int(headers.size()); p++) {
        Imf::FrameBuffer fb;
        if (depth_first && p == 0) {
            fb.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(depth.data()), xs, ys));
        } else {
            const layout &l = layouts[size_t(p - (depth_first ? 1 : 0))];
            const char *names[] = {"R", "G", "B", "A"};
            for (int c = 0; c < 4; c++) {
                bool half = l.type == Imf::HALF;
                char *base = half ? reinterpret_cast<char *>(halves[size_t(c)].data())
                                  : reinterpret_cast<char *>(floats[size_t(c)].data());
                size_t x_stride = half ? sizeof(Imath::half) : xs;
                fb.insert(l.prefix + names[c],
                          Imf::Slice(l.type, base, x_stride, x_stride * size_t(pic.w)));
            }
        }
        if (headers[size_t(p)].type() == Imf::TILEDIMAGE) {
            Imf::TiledOutputPart part(file, p);
            part.setFrameBuffer(fb);
            part.writeTiles(0, part.numXTiles() - 1, 0, part.numYTiles() - 1);
        } else {
            Imf::OutputPart part(file, p);
            part.setFrameBuffer(fb);
            part.writePixels(pic.h);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "Usage: make_exr_layouts input.exr folder\n");
        return 1;
    }
    try {
        picture pic;
        {
            Imf::RgbaInputFile in(argv[1]);
            Imath::Box2i dw = in.dataWindow();
            pic.w = dw.max.x - dw.min.x + 1;
            pic.h = dw.max.y - dw.min.y + 1;
            pic.px.resize(size_t(pic.w) * pic.h);
            in.setFrameBuffer(pic.px.data() - dw.min.x - size_t(dw.min.y) * pic.w, 1, size_t(pic.w));
            in.readPixels(dw.min.y, dw.max.y);
        }
        const std::string dir = argv[2];
        const struct {
            const char *name;
            Imf::Compression c;
        } compressions[] = {
            {"none", Imf::NO_COMPRESSION}, {"rle", Imf::RLE_COMPRESSION},   {"zips", Imf::ZIPS_COMPRESSION},
            {"zip", Imf::ZIP_COMPRESSION}, {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
            {"b44", Imf::B44_COMPRESSION}, {"b44a", Imf::B44A_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION},
            {"dwab", Imf::DWAB_COMPRESSION},
        };
        for (const auto &c : compressions) {
            layout l;
            l.compression = c.c;
            write_parts(dir + "/scanline-" + c.name + ".exr", pic, {l}, false);
        }
        layout tiled;
        tiled.tile = 8;
        write_parts(dir + "/tiled-zip.exr", pic, {tiled}, false);
        tiled.compression = Imf::PIZ_COMPRESSION;
        tiled.tile = 16;
        write_parts(dir + "/tiled-piz.exr", pic, {tiled}, false);
        layout second;
        write_parts(dir + "/multipart.exr", pic, {second}, true);
        layout beauty;
        beauty.prefix = "beauty.";
        write_parts(dir + "/layer.exr", pic, {beauty}, false);
        layout floats;
        floats.type = Imf::FLOAT;
        floats.compression = Imf::PXR24_COMPRESSION;
        write_parts(dir + "/float-pxr24.exr", pic, {floats}, false);
        layout bottom_first;
        bottom_first.order = Imf::DECREASING_Y;
        bottom_first.compression = Imf::RLE_COMPRESSION;
        write_parts(dir + "/decreasing-rle.exr", pic, {bottom_first}, false);
        // luminance and chroma, subsampled, through the library's RGBA
        // interface
        Imf::Header yc(pic.w, pic.h);
        yc.compression() = Imf::PIZ_COMPRESSION;
        Imf::RgbaOutputFile out((dir + "/luminance-chroma.exr").c_str(), yc, Imf::WRITE_YCA);
        out.setFrameBuffer(pic.px.data(), 1, size_t(pic.w));
        out.writePixels(pic.h);
    } catch (const std::exception &e) {
        fprintf(stderr, "make_exr_layouts: %s\n", e.what());
        return 1;
    }
    return 0;
}
