// radreceptor: global photoreceptor tone mapping of IPT intensity.
// Usage: radreceptor [-f fval] [-m mval] [-a aval] input.exr output.exr
#include <cstdio>

#include "prog.h"
#include "receptor.h"
#include "heap.h"

// Tone-maps one input image into one output image by photoreceptor compression of IPT intensity.
// It parses and clamps the options, scans luminance statistics, then maps each pixel against the
// image's average luminance.
static const char prog_name[] = "radreceptor";
static const char usage[] =
    "Usage: radreceptor [-f fval] [-m mval] [-a aval] input.exr output.exr\n";

int main(int argc, char **argv)
{
    heap_keep_freed();
    receptor_params p;
    const prog_command command = receptor_command(prog_name, "radreceptor", usage, "fma", 2, &p);
    int first, status;
    if (!prog_parse(command, argc, argv, &first, &status))
        return status;
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], nullptr, argv[first + 1], &files))
        return 1;
    // Clamping comes before the report, so the printed values are the ones used.
    receptor_clamp(&p);
    fprintf(stderr, "%s: Using f=%.3f, m=%.3f, and a=%.3f\n", prog_name, p.f, p.m, p.a);

    receptor_stats st = receptor_scan(prog_name, files.in.get(), 10);
    // Sets f_prime, and m when it was 0, before prog_map reads them. The computed m is not printed
    // here.
    receptor_settle(&p, st);
    // The scan's average luminance is the (1 - a) term of every pixel's sigma.
    prog_map(prog_name, files, "Correcting scanline", 10,
             [&](auto px) { return receptor_pixel(px, p, st.average); });

    return prog_finish(prog_name, files);
}
