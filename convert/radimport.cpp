// radimport: converts a photograph of any common kind (JPEG, PNG, TIFF,
// OpenEXR, Radiance HDR, PFM, PPM, PGM, raw floats) into a linear-light RGBA
// EXR in Rec. 709 primaries, its colour profile, curve and orientation
// applied.
// Usage: radimport input output.exr [-w width -h height [-c channels] [-e order]]
#include <cmath>
#include <cstdio>

#include "heap.h"
#include "imageinput.h"
#include "prog.h"

static const char prog_name[] = "radimport";
static const char usage[] =
    "Usage: radimport input output.exr [-w width -h height [-c channels] [-e order]]\n";

// The raw floats the options describe; false after a message when they
// describe none that can be.
static bool raw_format(double width, double height, double channels, double order,
                       imageinput_raw *raw)
{
    const double max_side = 1 << 20;
    auto side = [&](double v) { return v >= 1 && v <= max_side && v == std::floor(v); };
    if (width == 0 && height == 0) {
        if (channels != 1 || order != 0) {
            fprintf(stderr, "%s: -c and -e describe raw floats, whose size -w and -h give.\n",
                    prog_name);
            return false;
        }
        return true;
    }
    if (!side(width) || !side(height)) {
        fprintf(stderr, "%s: -w and -h must both give the size of raw floats, whole numbers of "
                        "1 ... 1048576.\n", prog_name);
        return false;
    }
    if (channels != 1 && channels != 3 && channels != 4) {
        fprintf(stderr, "%s: -c must be 1 (grey), 3 (RGB) or 4 (RGBA).\n", prog_name);
        return false;
    }
    raw->width = int(width);
    raw->height = int(height);
    raw->channels = int(channels);
    raw->big_endian = order == 1;
    return true;
}

int main(int argc, char **argv)
{
    heap_keep_freed();
    double width = 0, height = 0, channels = 1, order = 0;
    static const char *const orders[] = {"little", "big", nullptr};
    const prog_command command = {
        prog_name, "radimport", usage, 2, 2,
        {{'w', &width, "width of raw floats in pixels", "1 ... 1048576"},
         {'h', &height, "height of raw floats in pixels", "1 ... 1048576"},
         {'c', &channels, "samples a pixel of raw floats", "1, 3 or 4"},
         {'e', &order, "byte order of raw floats", "little or big", orders}}};
    int first, status;
    if (!prog_parse(command, argc, argv, &first, &status))
        return status;
    imageinput_raw raw;
    if (!raw_format(width, height, channels, order, &raw))
        return 1;
    imageinput_ptr in(imageinput_new(argv[first], raw));
    if (!in)
        return prog_cannot_open(prog_name, argv[first]);
    int w = imageinput_get_width(in.get()), h = imageinput_get_height(in.get());
    prog_size_line(prog_name, argv[first], w, h);
    fprintf(stderr, "%s: %s: %s\n", prog_name, argv[first], imageinput_get_note(in.get()).c_str());
    exroutput_ptr out(exroutput_new(argv[first + 1], w, h, EXROUTPUT_REC709));
    if (!out)
        return prog_cannot_open(prog_name, argv[first + 1]);

    // Once every row from some row on is known lost (a file shorter than
    // its header says, data that went wrong), nothing more is converted:
    // the finish reports the damage.
    for (int y = 0; y < h && !imageinput_rest_lost(in.get()); y++) {
        const rgba_t *row = imageinput_get_scanline(in.get(), y);
        prog_progress(prog_name, "Writing scanline", y, 10);
        exroutput_write_scanline(out.get(), row);
    }

    return prog_finish(prog_name, out.get(), {imageinput_get_damage(in.get())});
}
