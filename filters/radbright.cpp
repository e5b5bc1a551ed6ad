// radbright: replaces every pixel's colour by its luminance.
// Usage: radbright input.exr output.exr
#include <cstdio>

#include "pixels.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radbright";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    // When parsing ends the run early, status holds the exit code that main returns.
    if (!prog_parse({prog_name, "radbright", "Usage: radbright input.exr output.exr\n", 2}, argc, argv, &first, &status))
        return status;
    prog_files files;
    // argv[first] is the input and argv[first + 1] the output; if either fails to open, main exits
    // with 1.
    if (!prog_open_files(prog_name, argv[first], nullptr, argv[first + 1], &files))
        return 1;

    prog_map(prog_name, files, "Writing", 10, [](auto px) { return bright_pixel(px); });

    // Whatever prog_finish returns becomes the exit status.
    return prog_finish(prog_name, files);
}
