// raddetail: tone mapping by base and detail layers. An edge-aware filter
// splits the log luminance; the base is compressed onto the display by a
// curve from its histogram, the detail kept; the parameters are chosen per
// photograph by the tone-mapped image quality index of a preview.
// Usage: raddetail [-s size] [-r stops] [-d detail] input.exr output.exr
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "detail.h"
#include "detail_choice.h"
#include "guided.h"
#include "prog.h"
#include "heap.h"
#include "tmqi.h"

static const char prog_name[] = "raddetail";
static const char usage[] = "Usage: raddetail [-s size] [-r stops] [-d detail] input.exr output.exr\n";

// A value given on the command line held to [lo, hi]; 0 (choose) stays 0.
static double given(double v, double lo, double hi)
{
    if (v == 0 || std::isnan(v))
        return 0;
    return std::min(std::max(v, lo), hi);
}

int main(int argc, char **argv)
{
    heap_keep_freed();
    double size = 0.02, range = 0, gain = 0, lift = 1;
    const prog_command command = {
        prog_name, "raddetail", usage, 2, 2,
        {{'s', &size, "filter radius as a fraction of the image's larger side", "0.001 ... 0.5"},
         {'r', &range, "display range in stops, 0 to choose it by the quality index", "0, or 2 ... 16"},
         {'d', &gain, "detail gain, 0 to choose it by the quality index", "0, or 0.5 ... 3"}}};
    int first, status;
    if (!prog_parse(command, argc, argv, &first, &status))
        return status;
    size = std::isnan(size) ? 0.02 : std::min(std::max(size, 0.001), 0.5);
    range = given(range, 2, 16);
    gain = given(gain, 0.5, 3);
    prog_files files;
    if (!prog_open_files(prog_name, argv[first], nullptr, argv[first + 1], &files))
        return 1;
    int w = exrinput_get_width(files.in.get()), h = exrinput_get_height(files.in.get());

    // The preview: the image's mean colour in blocks, filtered.
    detail_preview v;
    if (detail_preview_new(&v, w, h) != 0) {
        fprintf(stderr, "%s: Cannot allocate memory.\n", prog_name);
        return 1;
    }
    prog_scan(prog_name, files.in.get(), "Reading scanline", 10,
              [&](const rgba_t *row, int y) { detail_preview_add_row(&v, row, y, w); });
    if (detail_preview_filter(&v, size, w, h) != 0) {
        fprintf(stderr, "\n%s: Cannot allocate memory.\n", prog_name);
        return 1;
    }

    // The parameters: those given, the others chosen on the preview when it
    // is large enough for the index, else 8 stops, gain 1 and lift 1.
    double q = 0;
    if ((range == 0 || gain == 0) && v.w >= tmqi_min_size && v.h >= tmqi_min_size) {
        if (detail_choose(v, &range, &gain, &lift, &q) != 0) {
            fprintf(stderr, "\n%s: Cannot allocate memory.\n", prog_name);
            return 1;
        }
        fprintf(stderr, "\n%s: Display range %.1f stops, detail %.2f, lift %.2f (index %.4f on a %dx%d preview).\n",
                prog_name, range, gain, lift, q, v.w, v.h);
    } else {
        range = range == 0 ? 8 : range;
        gain = gain == 0 ? 1 : gain;
        fprintf(stderr, "\n%s: Display range %.1f stops, detail %.2f.\n", prog_name, range, gain);
    }
    detail_params p;
    p.gain = gain;
    p.lift = lift;
    p.floor = v.floor;
    if (detail_curve_build(v.base.data(), v.base.size(), range, &p.curve) != 0) {
        fprintf(stderr, "%s: Cannot allocate memory.\n", prog_name);
        return 1;
    }

    rgba_t *row = files.row.get();
    for (int y = 0; y < h; y++) {
        const rgba_t *src = exrinput_get_scanline(files.in.get(), y);
        prog_progress(prog_name, "Mapping scanline", y, 10);
        for (int x = 0; x < w; x++) {
            double base = guided_smooth_at(v.coeffs, x, y, detail_log_luminance(src[x], v.floor));
            row[x] = detail_pixel(src[x], base, p);
        }
        exroutput_write_scanline(files.out.get(), row);
    }
    return prog_finish(prog_name, files);
}
