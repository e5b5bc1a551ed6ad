// radtmqi: scores a tone-mapped 8-bit PNG against the HDR image it was made
// from with the tone-mapped image quality index (Q, S and its scales, N).
// Usage: radtmqi hdr.exr ldr.png
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "pnginput.h"
#include "prog.h"
#include "heap.h"
#include "tmqi.h"

static const char prog_name[] = "radtmqi";

// A sample of an 8-bit image's row on the 0 ... 255 scale the index is
// defined on; a 16-bit sample is brought to it (divided by 257).
static double code_value(const unsigned char *row, size_t i, int depth)
{
    if (depth == 16)
        return ((row[2 * i] << 8) | row[2 * i + 1]) / 257.0;
    return row[i];
}

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radtmqi", "Usage: radtmqi hdr.exr ldr.png\n", 2}, argc, argv, &first, &status))
        return status;
    exrinput_ptr in = prog_open_input(prog_name, argv[first]);
    if (!in)
        return 1;
    int w = exrinput_get_width(in.get()), h = exrinput_get_height(in.get());
    pnginput_ptr ldr(pnginput_new(argv[first + 1]));
    if (!ldr)
        return prog_cannot_open(prog_name, argv[first + 1]);
    int lw = pnginput_get_width(ldr.get()), lh = pnginput_get_height(ldr.get());
    if (lw != w || lh != h) {
        fprintf(stderr, "%s: Tone-mapped image (%dx%d) does not match input image (%dx%d).\n",
                prog_name, lw, lh, w, h);
        return 1;
    }
    prog_size_line(prog_name, argv[first + 1], w, h);
    if (w < tmqi_min_size || h < tmqi_min_size) {
        fprintf(stderr, "%s: A %dx%d image is too small for the index's five scales (%d pixels each way at least).\n",
                prog_name, w, h, tmqi_min_size);
        return 1;
    }
    size_t n = size_t(w) * size_t(h);
    std::unique_ptr<double[]> hdr(new (std::nothrow) double[n]);
    std::unique_ptr<double[]> lum(new (std::nothrow) double[n]);
    if (!hdr || !lum) {
        fprintf(stderr, "%s: Cannot allocate memory.\n", prog_name);
        return 1;
    }

    bool finite = true;
    prog_scan(prog_name, in.get(), "Reading scanline", 10, [&](const rgba_t *row, int y) {
        for (int x = 0; x < w; x++) {
            finite = finite && rgba_finite(row[x]);
            hdr[size_t(y) * w + x] = tmqi_luminance(row[x].r, row[x].g, row[x].b);
        }
    });
    // The index has no value for an image with an infinite or undefined
    // pixel: its luminance range would be infinite.
    if (!finite) {
        fprintf(stderr, "\n%s: %s holds pixels that are not finite numbers; the index is not defined for it.\n",
                prog_name, argv[first]);
        return 1;
    }
    int depth = pnginput_get_bit_depth(ldr.get());
    size_t channels = pnginput_has_alpha(ldr.get()) ? 4 : 3;
    for (int y = 0; y < h; y++) {
        const unsigned char *row = pnginput_get_scanline(ldr.get(), y);
        for (size_t x = 0; x < size_t(w); x++)
            lum[size_t(y) * w + x] = tmqi_luminance(code_value(row, channels * x, depth),
                                                    code_value(row, channels * x + 1, depth),
                                                    code_value(row, channels * x + 2, depth));
    }
    input_damage damage = *exrinput_get_damage(in.get());
    in.reset();
    ldr.reset();

    tmqi_result r;
    if (tmqi_index(hdr.get(), lum.get(), w, h, &r) != 0) {
        fprintf(stderr, "\n%s: Cannot allocate memory.\n", prog_name);
        return 1;
    }
    return prog_finish(prog_name, nullptr, {&damage}, [&] {
        fprintf(stderr, "\n%s: Done.\n", prog_name);
        printf("  Q %.4f\n", r.q);
        printf("  S %.4f  scales %.4f %.4f %.4f %.4f %.4f\n", r.s, r.s_scale[0], r.s_scale[1],
               r.s_scale[2], r.s_scale[3], r.s_scale[4]);
        printf("  N %.4f\n", r.n);
    });
}
