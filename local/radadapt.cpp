// radadapt: re-renders each pixel under the standard 20 % background from
// the local background the blurred image gives (CIECAM02 forward under the
// blurred luminance, inverse under Yb = 20).
// Usage: radadapt input.exr blur.exr output.exr
#include <cstdio>

#include "adapt.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radadapt";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radadapt", "Usage: radadapt input.exr blur.exr output.exr\n", 3}, argc,
                    argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;

    // One "warning" line for each floored pixel, after the row's progress
    // line and before its next.
    const ciecam02_conditions &standard = ciecam02_fixed();
    prog_map2(prog_name, files, "Correcting scanline", 10, [&](auto px, auto blur) {
        for (int n = lanes_count(adapt_floored(blur)); n > 0; n--)
            fputs("warning\n", stderr);
        return adapt_pixel(px, blur, standard);
    });

    return prog_finish(prog_name, files);
}
