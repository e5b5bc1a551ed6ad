// radmask-modes: nonlinear masking with a choice of mask source (test:
// 0 luminance, 1 IPT intensity, otherwise CIECAM02 lightness of the blurred
// pixel) and of target (test2: 0 R, G, B, 1 IPT intensity, otherwise
// CIECAM02 lightness J).
// Usage: radmask-modes input.exr blur.exr output.exr test test2
#include <cstdio>
#include <cstdlib>

#include "mask.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radmask";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radmask-modes", "Usage: radmask input.exr blur.exr output.exr test test2\n", 5}, argc, argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;
    int test = atoi(argv[first + 3]);
    int test2 = atoi(argv[first + 4]);
    fprintf(stderr, "test %d\n", test);
    fprintf(stderr, "test2 %d\n", test2);

    prog_map2(prog_name, files, "Correcting scanline", 10,
              [&](auto px, auto blur) { return mask_modes_pixel(px, blur, test, test2); });

    return prog_finish(prog_name, files);
}
