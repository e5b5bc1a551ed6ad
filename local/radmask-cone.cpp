// radmask-cone: nonlinear masking of the cone responses L, M, S, the power
// set by the luminance of the blurred image at the same position.
// Usage: radmask-cone input.exr blur.exr output.exr
#include <cstdio>

#include "mask.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radmask";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radmask-cone", "Usage: radmask input.exr blur.exr output.exr\n", 3}, argc, argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;

    prog_map2(prog_name, files, "Correcting scanline", 10,
              [](auto px, auto blur) { return mask_cone_pixel(px, blur); });

    return prog_finish(prog_name, files);
}
