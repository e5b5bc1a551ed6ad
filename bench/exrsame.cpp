// exrsame: whether two EXR images hold the same halves, sample for sample,
// and where they do not: the count of differing samples and the first few,
// with the pixels of the inputs they were made from when those are given.
// Both images are read through the suite's reader, whose doubles are the
// stored halves exactly, so equal bits are equal halves.
// Usage: exrsame [-n shown] [-i input.exr]... a.exr b.exr
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <Imath/half.h>

#include "prog.h"
#include "heap.h"

static unsigned half_bits(double v)
{
    return imath_float_to_half(float(v));
}

int main(int argc, char **argv)
{
    heap_keep_freed();
    int shown = 10;
    std::vector<const char *> inputs;
    for (int opt; (opt = getopt(argc, argv, "n:i:")) != -1;) {
        if (opt == 'n')
            shown = atoi(optarg);
        else if (opt == 'i')
            inputs.push_back(optarg);
        else
            return 2;
    }
    if (argc - optind < 2) {
        fprintf(stderr, "Usage: exrsame [-n shown] [-i input.exr]... a.exr b.exr\n");
        return 2;
    }
    exrinput_ptr a(exrinput_new(argv[optind])), b(exrinput_new(argv[optind + 1]));
    if (!a || !b)
        return 2;
    int w = exrinput_get_width(a.get()), h = exrinput_get_height(a.get());
    if (w != exrinput_get_width(b.get()) || h != exrinput_get_height(b.get())) {
        printf("exrsame: sizes differ\n");
        return 1;
    }
    std::vector<exrinput_ptr> in;
    for (const char *path : inputs)
        in.emplace_back(exrinput_new(path));
    long long differ = 0;
    const char channel[] = "RGBA";
    for (int y = 0; y < h; y++) {
        const rgba_t *p = exrinput_get_scanline(a.get(), y);
        const rgba_t *q = exrinput_get_scanline(b.get(), y);
        for (int x = 0; x < w; x++) {
            const double pa[4] = {p[x].r, p[x].g, p[x].b, p[x].a};
            const double pb[4] = {q[x].r, q[x].g, q[x].b, q[x].a};
            for (int c = 0; c < 4; c++) {
                if (memcmp(&pa[c], &pb[c], sizeof(double)) == 0)
                    continue;
                if (differ++ < shown) {
                    printf("  (%d, %d) %c: %.9g (0x%04x) against %.9g (0x%04x)\n", x, y,
                           channel[c], pa[c], half_bits(pa[c]), pb[c], half_bits(pb[c]));
                    for (size_t k = 0; k < in.size(); k++) {
                        if (!in[k])
                            continue;
                        const rgba_t &v = exrinput_get_scanline(in[k].get(), y)[x];
                        printf("    %s: %a %a %a %a\n", inputs[k], v.r, v.g, v.b, v.a);
                    }
                }
            }
        }
    }
    printf("exrsame: %lld of %lld samples differ\n", differ, 4LL * w * h);
    return differ ? 1 : 0;
}
