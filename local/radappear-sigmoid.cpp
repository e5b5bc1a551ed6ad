// radappear-sigmoid: a fixed sigmoid on the cone responses, w / (w + 0.5^0.73)
// with w = v^0.73 (sign kept). It takes radappear's command line; the blurred
// image must exist and match the input, but neither it nor the options
// change the result.
// Usage: radappear-sigmoid [-m mval] [-c cval] [-k kval] [-l lval] input.exr blur.exr output.exr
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
    if (!prog_parse(appear_command("radappear-sigmoid", &p), argc, argv, &first, &status))
        return status;
    appear_print_params(p);
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;

    prog_map2(prog_name, files, "Correcting scanline", 10,
              [](auto px, auto) { return appear_sigmoid_pixel(px); });

    return prog_finish(prog_name, files);
}
