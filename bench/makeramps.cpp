// makeramps: writes synthetic test images through the EXR library itself, so
// that they hold any half, the negative, infinite and not-a-number ones
// included (the suite's writer stores none of those):
//   halves  256 x 256, every half once in each channel: R the half whose
//           bits are the pixel's index, G and B two other orders of all of
//           them, A every half again;
//   grey    256 x 256, R = G = B = every half once, A = 1;
//   sweep   1024 x 256, smooth colours: luminance from 2^-24 to 2^16 along
//           x on a logarithmic scale, hue around the circle along y, the
//           saturation of the lower half beyond the sRGB gamut.
// Usage: makeramps halves|grey|sweep output.exr
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfRgbaFile.h>

static half from_bits(unsigned bits)
{
    half h;
    h.setBits(uint16_t(bits));
    return h;
}

// A colour of luminance y, hue angle h (radians) and saturation s: grey
// plus an opponent offset whose luminance is zero, so y is kept exactly in
// linear light (before rounding to halves).
static Imf::Rgba sweep_pixel(double y, double h, double s)
{
    double a = s * std::cos(h), b = s * std::sin(h);
    double r = y * (1 + a), g = y * (1 - 0.2126 / 0.7152 * a - 0.0722 / 0.7152 * b),
           bl = y * (1 + b);
    return Imf::Rgba(half(float(r)), half(float(g)), half(float(bl)), half(1.0f));
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "Usage: makeramps halves|grey|sweep output.exr\n");
        return 1;
    }
    const char *kind = argv[1];
    bool sweep = strcmp(kind, "sweep") == 0;
    int w = sweep ? 1024 : 256, h = 256;
    std::vector<Imf::Rgba> px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned i = unsigned(y) * 256 + unsigned(x);
            Imf::Rgba &p = px[size_t(y) * w + x];
            if (strcmp(kind, "halves") == 0) {
                // 40503 and 12345 are odd: i -> i k + c is an order of all
                // 65536 halves.
                p = Imf::Rgba(from_bits(i), from_bits(i * 40503u + 17u), from_bits(i * 12345u + 777u),
                              from_bits(65535u - i));
            } else if (strcmp(kind, "grey") == 0) {
                half v = from_bits(i);
                p = Imf::Rgba(v, v, v, half(1.0f));
            } else if (sweep) {
                double lum = std::exp2(-24.0 + 40.0 * x / (w - 1));
                double hue = 2 * M_PI * (y % 128) / 128.0;
                p = sweep_pixel(lum, hue, y < 128 ? 0.6 : 1.5);
            } else {
                fprintf(stderr, "makeramps: unknown kind %s\n", kind);
                return 1;
            }
        }
    try {
        Imf::RgbaOutputFile out(argv[2], w, h, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, size_t(w));
        out.writePixels(h);
    } catch (const std::exception &e) {
        fprintf(stderr, "makeramps: %s\n", e.what());
        return 1;
    }
    return 0;
}
