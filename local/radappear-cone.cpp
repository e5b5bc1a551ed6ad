// radappear-cone: appearance-model tone mapping, each cone response of the
// scaled input raised (sign kept) to k FL(m Y) of the blurred luminance Y.
// Usage: radappear-cone [-m mval] [-c cval] [-k kval] [-l lval] input.exr blur.exr output.exr
#include <cstdio>

#include "appear.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radappear";

int main(int argc, char **argv)
{
    heap_keep_freed();
    appear_params p;
    p.m = 100.0; // the cone variant's own defaults
    p.l = 0.0001;
    int first, status;
    if (!prog_parse(appear_command("radappear-cone", &p), argc, argv, &first, &status))
        return status;
    appear_print_params(p);
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;

    prog_map2(prog_name, files, "Correcting scanline", 10,
              [&](auto px, auto blur) { return appear_cone_pixel(px, blur, p); });

    return prog_finish(prog_name, files);
}
