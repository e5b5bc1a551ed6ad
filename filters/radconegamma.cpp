// radconegamma: raises each cone response (LMS) of every pixel to the power n,
// keeping its sign, and converts back to RGB.
// Usage: radconegamma [-n nval] input.exr output.exr
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "pixels.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radconegamma";
static const char usage[] = "Usage: radconegamma [-n nval] input.exr output.exr\n";

int main(int argc, char **argv)
{
    heap_keep_freed();
    // Three arguments at least, counted before the options: the two file
    // names alone are refused.
    double n = 0.73;
    const prog_command command = {prog_name, "radconegamma", usage, 3, 2,
                                  {{'n', &n, "the power of the cone responses", ""}}};
    int first, status;
    if (!prog_parse(command, argc, argv, &first, &status))
        return status;
    fprintf(stderr, "radconegamma: n %f\n", n);

    prog_files files;
    if (!prog_open_files(prog_name, argv[first], nullptr, argv[first + 1], &files))
        return 1;

    prog_map(prog_name, files, "Correcting scanline", 10,
             [&](auto px) { return conegamma_pixel(px, n); });

    return prog_finish(prog_name, files);
}
