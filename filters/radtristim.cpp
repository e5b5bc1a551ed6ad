// radtristim: converts an image holding CIE XYZ in its R, G and B channels
// to linear RGB limited to 0 ... 1, counting the limited components.
// Usage: radtristim input.exr output.exr
#include <cstdio>

#include "pixels.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radtristim";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radtristim", "Usage: radtristim input.exr output.exr\n", 2}, argc, argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], nullptr, argv[first + 1], &files))
        return 1;

    // Counts of components, up to three per pixel: 64-bit so that large
    // images cannot overflow them.
    long long low = 0, high = 0;
    prog_map(prog_name, files, "Writing", 10,
             [&](auto px) { return tristim_pixel(px, &low, &high); });

    return prog_finish(prog_name, files, [&] {
        fprintf(stderr, "\nradtristim: Done (low %lld, high %lld).\n", low, high);
    });
}
