// radadapt-degree: von Kries adaptation in CAT02 space from the local white
// the blurred image gives (its chromaticity only) towards D65, to a degree D.
// Usage: radadapt-degree input.exr blur.exr output.exr degree_of_adaptation
#include <cstdio>
#include <cstdlib>

#include "adapt.h"
#include "prog.h"
#include "heap.h"

static const char prog_name[] = "radadapt";

int main(int argc, char **argv)
{
    heap_keep_freed();
    int first, status;
    if (!prog_parse({prog_name, "radadapt-degree", "Usage: radadapt input.exr blur.exr output.exr degree_of_adaptation\n", 4}, argc, argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], argv[first + 1], argv[first + 2], &files))
        return 1;
    double d = atof(argv[first + 3]);
    fprintf(stderr, "radadapt: Degree of adaptation %.2f\n", d);

    adapt_degree_terms t = adapt_degree_terms_of(d);
    prog_map2(prog_name, files, "Correcting scanline", 10,
              [&](auto px, auto blur) { return adapt_degree_pixel(px, blur, t); });

    return prog_finish(prog_name, files);
}
