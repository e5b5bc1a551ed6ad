// radappear: appearance-model tone mapping, the IPT intensity of the scaled
// input raised to k FL(m I) of the blurred pixel's IPT intensity I.
// Usage: radappear [-m mval] [-c cval] [-k kval] [-l lval] input.exr blur.exr output.exr
#include <cstdio>

#include "appear.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radappear";

int main(int argc, char **argv)
{
    heap_keep_freed();
    appear_params p;
    int first, status;
    if (!prog_parse(appear_command("radappear", &p), argc, argv, &first, &status))
        return status;
    appear_print_params(p);
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;

    prog_map2(prog_name, files, "Correcting scanline", 10,
              [&](auto px, auto blur) { return appear_pixel(px, blur, p); });

    return prog_finish(prog_name, files);
}
