// radpublish: writes an EXR image as a picture for people and screens: an
// sRGB JPEG or PNG from a display-referred image, a PQ or HLG AVIF or JPEG XL
// from a scene-referred one, or a JPEG with a gain map from both renditions;
// the HDR rendition's exposure optionally anchored to the SDR one.
// Usage: radpublish [options] input.exr [sdr.exr] output.jpg|png|avif|jxl
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "anchor.h"
#include "exrinput.h"
#include "heap.h"
#include "imageoutput.h"
#include "prog.h"

static const char prog_name[] = "radpublish";
static const char usage[] =
    "Usage: radpublish [-H pq|hlg] [-a none|sdr] [-L nits] [-f format] [-q quality] [-c 420|444] [-p 0|1] [-b bits] "
    "[-d dither] [-z level] [-w nits] [-m 1|2] [-g gamma] [-s stops] input.exr [sdr.exr] "
    "output.jpg|png|avif|jxl\n";

static const char *const transfers[] = {"none", "pq", "hlg", nullptr};
static const char *const formats[] = {"auto", "jpg", "png", "avif", "jxl", nullptr};
static const char *const dithers[] = {"none", "ordered", "blue", nullptr};
static const char *const anchors[] = {"none", "sdr", nullptr};

// The options as given, before they are checked.
struct publish_args {
    double transfer = 0, format = 0, quality = 90, chroma = 420, progressive = 1, bits = 0;
    double dither = 0, level = 2, white = 203, map_scale = 1, map_gamma = 1, stops = 3;
    double anchor = 0, peak = 0;
};

// What becomes of the HDR rendition before it is encoded: its exposure
// taken from the SDR rendition (anchored), and its highlights rolled off
// onto peak_nits (0: none), with 1.0 at white_nits.
struct publish_hdr {
    bool anchored = false;
    double peak_nits = 0, white_nits = 203;
    // measured before the rows are written
    double factor = 1;
    long long pixels = 0;
    bool mid = false;
    anchor_rolloff rolloff;
};

// The SDR white of a gain map's HDR rendition on a display, for its
// roll-off: BT.2408's HDR reference white.
static const double gain_map_white = 203;

// "<prog>: <text>\n" for a refused command line; returns false.
__attribute__((format(printf, 1, 2))) static bool refuse(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s: ", prog_name);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return false;
}

static bool within(double v, double low, double high)
{
    return v >= low && v <= high;
}

// The writer's options from the command line, or false after saying what
// is wrong with it: the format from -f or the output's name, the rendering
// from -H and the number of operands, each value within its range.
static bool publish_options(const publish_args &a, const char *out_path, bool second,
                            imageoutput_options *o, publish_hdr *hdr_plan)
{
    const imageoutput_format by_option[] = {IMAGEOUTPUT_UNKNOWN, IMAGEOUTPUT_JPEG, IMAGEOUTPUT_PNG,
                                            IMAGEOUTPUT_AVIF, IMAGEOUTPUT_JXL};
    o->format = a.format > 0 ? by_option[int(a.format)] : imageoutput_format_of(out_path);
    if (o->format == IMAGEOUTPUT_UNKNOWN)
        return refuse("Cannot tell the format of %s from its name: name it .jpg, .png, .avif or "
                      ".jxl, or give -f.", out_path);
    bool hdr = o->format == IMAGEOUTPUT_AVIF || o->format == IMAGEOUTPUT_JXL;
    bool anchored = a.anchor == 1;
    o->transfer = a.transfer == 1 ? ENCODE_PQ : a.transfer == 2 ? ENCODE_HLG : ENCODE_SRGB;
    bool gain_map = second && o->format == IMAGEOUTPUT_JPEG;
    o->gain_map = gain_map;
    if (second && hdr && !anchored)
        return refuse("%s takes an SDR rendition only to anchor its exposure to it: give -a sdr.",
                      imageoutput_format_name(o->format));
    if (second && !hdr && !gain_map)
        return refuse("A gain map goes into a JPEG only, not into %s.",
                      imageoutput_format_name(o->format));
    if (gain_map && o->transfer != ENCODE_SRGB)
        return refuse("-H is for AVIF and JPEG XL; a gain-map JPEG takes none.");
    if (hdr && o->transfer == ENCODE_SRGB)
        return refuse("%s is written in HDR: give -H pq or -H hlg.",
                      imageoutput_format_name(o->format));
    if (!hdr && !gain_map && o->transfer != ENCODE_SRGB)
        return refuse("-H writes AVIF or JPEG XL; for an HDR JPEG give the SDR rendition too "
                      "(radpublish hdr.exr sdr.exr out.jpg).");
    if (anchored && !hdr && o->format != IMAGEOUTPUT_JPEG)
        return refuse("-a sdr anchors the HDR rendition of a gain-map JPEG, AVIF or JPEG XL, "
                      "not %s.", imageoutput_format_name(o->format));
    if (anchored && !second)
        return refuse("-a sdr needs the SDR rendition as the second operand "
                      "(radpublish -a sdr scene.exr sdr.exr output).");
    if (a.peak != 0 && !within(a.peak, 400, 10000))
        return refuse("-L must be 0, or 400 ... 10000 cd/m2, not %g.", a.peak);
    if (a.peak != 0 && o->transfer != ENCODE_PQ)
        return refuse("-L sets the peak of PQ; HLG's is its reference display's 1000 cd/m2, "
                      "a gain map's -s stops above white.");

    int default_bits = hdr ? 10 : 8;
    o->bits = a.bits == 0 ? default_bits : int(a.bits);
    bool bits_fit = o->format == IMAGEOUTPUT_PNG ? (a.bits == 0 || a.bits == 8 || a.bits == 16)
                    : hdr                        ? (a.bits == 0 || a.bits == 10 || a.bits == 12)
                                                 : (a.bits == 0 || a.bits == 8);
    if (!bits_fit)
        return refuse("-b %g does not fit %s: it takes %s.", a.bits,
                      imageoutput_format_name(o->format),
                      o->format == IMAGEOUTPUT_PNG ? "8 or 16" : hdr ? "10 or 12" : "8");
    if (!within(a.quality, 1, 100) || a.quality != std::floor(a.quality))
        return refuse("-q must be a whole number 1 ... 100, not %g.", a.quality);
    if (a.chroma != 420 && a.chroma != 444)
        return refuse("-c must be 420 or 444, not %g.", a.chroma);
    if (a.progressive != 0 && a.progressive != 1)
        return refuse("-p must be 0 or 1, not %g.", a.progressive);
    if (a.dither != 0 && o->bits != 8)
        return refuse("-d dithers 8-bit pictures only.");
    if (!within(a.level, 0, 9) || a.level != std::floor(a.level))
        return refuse("-z must be a whole number 0 ... 9, not %g.", a.level);
    if (!within(a.white, 1, 10000))
        return refuse("-w must be 1 ... 10000 cd/m2, not %g.", a.white);
    if (a.map_scale != 1 && a.map_scale != 2)
        return refuse("-m must be 1 or 2, not %g.", a.map_scale);
    if (!within(a.map_gamma, 0.1, 10))
        return refuse("-g must be 0.1 ... 10, not %g.", a.map_gamma);
    if (!within(a.stops, 0.1, 16))
        return refuse("-s must be 0.1 ... 16 stops, not %g.", a.stops);
    o->quality = int(a.quality);
    o->subsample = a.chroma == 420;
    o->progressive = a.progressive == 1;
    o->dither = a.dither == 1 ? ENCODE_DITHER_ORDERED
                : a.dither == 2 ? ENCODE_DITHER_BLUE
                                : ENCODE_DITHER_NONE;
    o->png_level = int(a.level);
    o->white_nits = a.white;
    o->map_scale = int(a.map_scale);
    o->map_gamma = a.map_gamma;
    o->max_boost = a.stops;

    // With -a sdr the highlights roll off onto 1000 cd/m2 for PQ (-L sets
    // it) and HLG (its reference display's peak), and onto the largest
    // boost for a gain map.
    hdr_plan->anchored = anchored;
    hdr_plan->white_nits = gain_map ? gain_map_white : a.white;
    if (o->transfer == ENCODE_PQ)
        hdr_plan->peak_nits = a.peak != 0 ? a.peak : anchored ? 1000 : 0;
    else if (anchored)
        hdr_plan->peak_nits = gain_map ? gain_map_white * std::exp2(a.stops) : encode_hlg_peak;
    return true;
}

// The measuring pass over the HDR rendition (and the SDR one when it is
// anchored to it): the exposure factor and the highlights' roll-off. False
// after "Cannot allocate memory.".
static bool publish_measure(exrinput_t *in, exrinput_t *sdr, publish_hdr *hdr_plan)
{
    anchor_scan scan;
    if (!anchor_scan_new(&scan)) {
        fprintf(stderr, "%s: Cannot allocate memory.\n", prog_name);
        return false;
    }
    int w = exrinput_get_width(in);
    prog_scan(prog_name, in, "Measuring scanline", 10, [&](const rgba_t *row, int y) {
        anchor_scan_row(&scan, row, hdr_plan->anchored ? exrinput_get_scanline(sdr, y) : nullptr, w);
    });
    if (hdr_plan->anchored)
        hdr_plan->factor = anchor_factor(scan, &hdr_plan->pixels, &hdr_plan->mid);
    if (!anchor_rolloff_make(&hdr_plan->rolloff, scan.brightest * hdr_plan->factor,
                             hdr_plan->white_nits, hdr_plan->peak_nits)) {
        fprintf(stderr, "\n%s: Cannot allocate memory.\n", prog_name);
        return false;
    }
    return true;
}

// The last lines of a run: what the picture holds that its numbers do not
// show (the light levels of HDR, the gain map's range, alpha left out),
// then "Done.".
static void publish_done(const imageoutput *out, const imageoutput_options &o,
                         const publish_hdr &hdr_plan)
{
    fputc('\n', stderr);
    if (hdr_plan.anchored && hdr_plan.pixels == 0)
        fprintf(stderr, "%s: Note: no pixel is lit in both renditions; the HDR rendition is not "
                        "scaled.\n", prog_name);
    else if (hdr_plan.anchored)
        fprintf(stderr, "%s: HDR rendition scaled by %.4g (%+.2f stops) to the SDR rendition's "
                        "%s (%lld pixels).\n", prog_name, hdr_plan.factor,
                std::log2(hdr_plan.factor), hdr_plan.mid ? "mid-tones" : "lit pixels",
                hdr_plan.pixels);
    const anchor_rolloff &r = hdr_plan.rolloff;
    if (r.curve && o.gain_map)
        fprintf(stderr, "%s: Highlights up to %.2f stops above white rolled off to at most %.2f.\n",
                prog_name, std::log2(r.source_nits / hdr_plan.white_nits),
                std::log2(r.target_nits / hdr_plan.white_nits));
    else if (r.curve)
        fprintf(stderr, "%s: Highlights up to %.0f cd/m2 rolled off to at most %.0f cd/m2.\n",
                prog_name, r.source_nits, r.target_nits);
    if (o.transfer != ENCODE_SRGB) {
        int max_cll, max_fall;
        imageoutput_light_levels(out, &max_cll, &max_fall);
        fprintf(stderr, "%s: MaxCLL %d cd/m2, MaxFALL %d cd/m2.\n", prog_name, max_cll, max_fall);
    }
    if (o.gain_map) {
        double least, largest;
        imageoutput_gain_range(out, &least, &largest);
        fprintf(stderr, "%s: Gain map from %.3f to %.3f stops.\n", prog_name, least, largest);
    }
    if (long long n = imageoutput_translucent(out))
        fprintf(stderr, "%s: Note: alpha is not written; %lld pixels were not opaque.\n",
                prog_name, n);
    fprintf(stderr, "%s: Done.\n", prog_name);
}

int main(int argc, char **argv)
{
    heap_keep_freed();
    publish_args a;
    prog_command command{prog_name, "radpublish", usage, 2, 2};
    command.options = {
        {'H', &a.transfer, "HDR transfer of AVIF and JPEG XL", "none|pq|hlg", transfers},
        {'a', &a.anchor, "exposure of the HDR rendition: as it is, or anchored to the SDR "
         "rendition's mid-tones", "none|sdr", anchors},
        {'L', &a.peak, "peak of PQ's highlights in cd/m2, reached by a soft roll-off (0: 1000 "
         "with -a sdr, else no roll-off)", "0 or 400 ... 10000"},
        {'f', &a.format, "format, when the output's name does not tell", "auto|jpg|png|avif|jxl",
         formats},
        {'q', &a.quality, "quality of JPEG, AVIF and JPEG XL", "1 ... 100"},
        {'c', &a.chroma, "chroma of JPEG and AVIF", "420 or 444"},
        {'p', &a.progressive, "progressive JPEG", "0 or 1"},
        {'b', &a.bits, "bits a sample, 0 for the format's default (8; 10 for HDR)",
         "8 or 16 (PNG), 10 or 12 (AVIF, JPEG XL)"},
        {'d', &a.dither, "dither of 8-bit pictures", "none|ordered|blue", dithers},
        {'z', &a.level, "zlib level of PNG", "0 ... 9"},
        {'w', &a.white, "cd/m2 that 1.0 stands for in HDR", "1 ... 10000"},
        {'m', &a.map_scale, "gain map at full (1) or half (2) resolution", "1 or 2"},
        {'g', &a.map_gamma, "gamma of the gain map", "0.1 ... 10"},
        {'s', &a.stops, "largest boost of the gain map in stops", "0.1 ... 16"},
    };
    int first, status;
    if (!prog_parse(command, argc, argv, &first, &status))
        return status;
    bool second = argc - first >= 3;
    const char *in_path = argv[first];
    const char *sdr_path = second ? argv[first + 1] : nullptr;
    const char *out_path = argv[first + (second ? 2 : 1)];
    imageoutput_options o;
    publish_hdr hdr_plan;
    if (!publish_options(a, out_path, second, &o, &hdr_plan))
        return 1;

    exrinput_ptr in = prog_open_input(prog_name, in_path);
    if (!in)
        return 1;
    o.width = exrinput_get_width(in.get());
    o.height = exrinput_get_height(in.get());
    exrinput_ptr sdr;
    if (second) {
        sdr.reset(exrinput_new(sdr_path));
        if (!sdr)
            return prog_cannot_open(prog_name, sdr_path);
        int w = exrinput_get_width(sdr.get()), h = exrinput_get_height(sdr.get());
        if (w != o.width || h != o.height) {
            fprintf(stderr, "%s: SDR rendition (%dx%d) does not match HDR image (%dx%d).\n",
                    prog_name, w, h, o.width, o.height);
            return 1;
        }
    }
    imageoutput_ptr out(imageoutput_new(out_path, o));
    if (!out)
        return prog_cannot_open(prog_name, out_path);
    const input_damage *sdr_damage = sdr ? exrinput_get_damage(sdr.get()) : nullptr;
    if (!prog_inputs_whole_so_far(prog_name, out.get(), {exrinput_get_damage(in.get()), sdr_damage}))
        return 1;

    // The HDR rendition as written, when it is scaled or rolled off.
    row_ptr row;
    if (hdr_plan.anchored || hdr_plan.peak_nits > 0) {
        if (!(row = prog_alloc_row(prog_name, o.width)) ||
            !publish_measure(in.get(), sdr.get(), &hdr_plan))
            return 1;
        if (!prog_inputs_whole_so_far(prog_name, out.get(),
                                      {exrinput_get_damage(in.get()), sdr_damage}))
            return 1;
    }
    for (int y = 0; y < o.height; y++) {
        const rgba_t *src = exrinput_get_scanline(in.get(), y);
        const rgba_t *base = o.gain_map ? exrinput_get_scanline(sdr.get(), y) : nullptr;
        prog_progress(prog_name, "Writing scanline", y, 10);
        if (row) {
            for (int x = 0; x < o.width; x++)
                row[x] = anchor_pixel(src[x], hdr_plan.factor,
                                      hdr_plan.peak_nits > 0 ? &hdr_plan.rolloff : nullptr);
            src = row.get();
        }
        imageoutput_write_scanline(out.get(), src, base);
    }

    return prog_finish(prog_name, out.get(), {exrinput_get_damage(in.get()), sdr_damage},
                       [&] { publish_done(out.get(), o, hdr_plan); });
}
