// The Radiance picture format as its reference implementation defines it:
// a text header of "NAME=value" lines ending with an empty line, a
// resolution line, then scanlines of 4-byte pixels (three mantissas and a
// shared exponent). A scanline of 8 to 32767 pixels may be run-length coded
// in the new way (2, 2 and its length, then each of the four bytes of every
// pixel in runs and literals); any scanline may be flat, or coded in the old
// way (a pixel 1, 1, 1, n repeats the previous one n times, shifted by 8
// bits more for each such pixel in a row).
#include "hdrinput.h"

#include "printable.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

struct hdrinput {
    FILE *file = nullptr;
    int scanlines = 0, length = 0;
    int orientation = 1;
    colourdesc colour;
    std::string summary;
    int next = 0;        // the next scanline to read
    bool broken = false; // the data went wrong: every later scanline is lost
    std::vector<unsigned char> pixels; // one scanline of 4-byte pixels
    input_damage damage;
};

namespace {

// Largest width or height accepted, as for every input of the suite.
const int max_side = 1 << 20;
// The most header text read before its end: Radiance programs add a line
// each (their command line), so a header of a few kilobytes is usual.
const long max_header = 1 << 20;

// One header line without its newline; false at the end of the file or past
// max_header bytes in all.
bool read_line(FILE *f, std::string *line, long *read)
{
    line->clear();
    for (;;) {
        int c = getc(f);
        if (c == EOF)
            return false;
        if (++*read > max_header)
            return false;
        if (c == '\n')
            return true;
        line->push_back(char(c));
    }
}

bool starts(const std::string &line, const char *prefix)
{
    return line.compare(0, strlen(prefix), prefix) == 0;
}

// Numbers after a NAME= prefix; false unless exactly n finite ones.
bool numbers(const std::string &text, int n, double *v)
{
    const char *p = text.c_str();
    for (int i = 0; i < n; i++) {
        char *end;
        v[i] = strtod(p, &end);
        if (end == p || !std::isfinite(v[i]))
            return false;
        p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r')
        p++;
    return *p == '\0';
}

// A number as the note prints it.
std::string number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

void add(std::string *summary, const std::string &item)
{
    if (!summary->empty())
        *summary += "; ";
    *summary += item;
}

// The resolution line, "-Y 512 +X 768" and its seven other orientations:
// sets the scanlines, their length and the orientation, or returns false.
bool read_resolution(const std::string &line, hdrinput *in)
{
    char s1, a1, s2, a2;
    long n1, n2;
    char rest;
    if (sscanf(line.c_str(), " %c%c %ld %c%c %ld %c", &s1, &a1, &n1, &s2, &a2, &n2, &rest) != 6)
        return false;
    if ((s1 != '-' && s1 != '+') || (s2 != '-' && s2 != '+') || a1 == a2 ||
        (a1 != 'X' && a1 != 'Y') || (a2 != 'X' && a2 != 'Y'))
        return false;
    if (n1 < 1 || n2 < 1 || n1 > max_side || n2 > max_side)
        return false;
    in->scanlines = int(n1);
    in->length = int(n2);
    // The first axis is the one the scanlines step along; the picture's Y
    // runs upwards, X to the right (see hdrinput_get_orientation).
    const bool down = s1 == '-', right = s2 == '+';
    if (a1 == 'Y')
        in->orientation = down ? (right ? 1 : 2) : (right ? 4 : 3);
    else // columns: the scanlines step along X, their pixels along Y
        in->orientation = s1 == '+' ? (s2 == '-' ? 5 : 8) : (s2 == '-' ? 6 : 7);
    return true;
}

// Why the header is refused, or "" when it is read: every line up to the
// empty one, then the resolution line.
std::string read_header(hdrinput *in)
{
    long read = 0;
    std::string line;
    if (!read_line(in->file, &line, &read) || !(starts(line, "#?RADIANCE") || starts(line, "#?RGBE")))
        return "it does not start with \"#?RADIANCE\" or \"#?RGBE\"";
    double exposure = 1, correction[3] = {1, 1, 1};
    bool primaries = false;
    double chroma[8];
    std::string format = "32-bit_rle_rgbe";
    for (;;) {
        if (!read_line(in->file, &line, &read))
            return read > max_header ? "its header runs past 1 MiB" : "the file ends in its header";
        if (line.empty() || line == "\r")
            break;
        if (starts(line, "FORMAT=")) {
            size_t at = line.find_first_not_of(" \t", 7);
            size_t end = line.find_first_of(" \t\r", at == std::string::npos ? 7 : at);
            format = at == std::string::npos ? "" : line.substr(at, end == std::string::npos ? end : end - at);
        } else if (starts(line, "EXPOSURE=")) {
            double e;
            if (!numbers(line.substr(9), 1, &e) || !(e > 0))
                return "its line \"" + printable(line) + "\" is not a positive exposure";
            exposure *= e;
        } else if (starts(line, "COLORCORR=")) {
            double c[3];
            if (!numbers(line.substr(10), 3, c) || !(c[0] > 0 && c[1] > 0 && c[2] > 0))
                return "its line \"" + printable(line) + "\" is not three positive multipliers";
            for (int i = 0; i < 3; i++)
                correction[i] *= c[i];
        } else if (starts(line, "PRIMARIES=")) {
            if (!numbers(line.substr(10), 8, chroma))
                return "its line \"" + printable(line) + "\" is not eight chromaticities";
            primaries = true;
        }
    }
    bool xyz = format == "32-bit_rle_xyze";
    if (!xyz && format != "32-bit_rle_rgbe")
        return "its FORMAT is \"" + printable(format) + "\", not 32-bit_rle_rgbe or 32-bit_rle_xyze";
    if (!read_line(in->file, &line, &read) || !read_resolution(line, in))
        return "its resolution line \"" + printable(line) + "\" is not one of the eight forms "
               "(\"-Y N +X M\" and the like) with sizes of 1 ... 1048576";
    colourdesc &c = in->colour;
    c.transfer = COLOUR_LINEAR;
    c.xyz = xyz;
    add(&in->summary, xyz ? "Radiance XYZE" : "Radiance RGBE");
    if (xyz) {
        c.chroma[6] = colour_white_e[0];
        c.chroma[7] = colour_white_e[1];
    } else if (primaries) {
        for (int i = 0; i < 8; i++)
            c.chroma[i] = chroma[i];
        if (!colour_is_rec709(chroma)) {
            std::string text = "PRIMARIES";
            for (double v : chroma)
                text += " " + number(v);
            add(&in->summary, text + " converted to Rec. 709");
        }
    }
    for (int i = 0; i < 3; i++)
        c.scale[i] = 1 / (exposure * correction[i]);
    if (exposure != 1)
        add(&in->summary, "EXPOSURE " + number(exposure) + " undone");
    if (correction[0] != 1 || correction[1] != 1 || correction[2] != 1)
        add(&in->summary, "COLORCORR " + number(correction[0]) + " " + number(correction[1]) + " " +
                              number(correction[2]) + " undone");
    if (in->orientation != 1)
        add(&in->summary, "resolution line \"" + printable(line) + "\" applied");
    return "";
}

// The old and flat coding: 4-byte pixels, a pixel 1, 1, 1, n repeating the
// one before it. p holds the scanline's first 4 bytes, already read.
const char *read_old(hdrinput *in, unsigned char *p, int length)
{
    int shift = 0;
    for (int x = 0; x < length;) {
        unsigned char *px = p + 4 * size_t(x);
        if (x > 0 && fread(px, 1, 4, in->file) != 4)
            return "the file ends there";
        if (px[0] == 1 && px[1] == 1 && px[2] == 1) {
            if (x == 0)
                return "a run repeats a pixel before the first one";
            // a count shifted past an int's bits cannot fit a scanline
            long long count = shift < 24 ? static_cast<long long>(px[3]) << shift : LLONG_MAX;
            if (count > length - x)
                return "a run goes past the end of its scanline";
            for (long long i = 0; i < count; i++)
                memcpy(px + 4 * i, px - 4, 4);
            x += int(count);
            shift += 8;
        } else {
            x++;
            shift = 0;
        }
    }
    return nullptr;
}

// The new coding: each of the four bytes in turn, over the whole scanline.
const char *read_new(hdrinput *in, unsigned char *p, int length)
{
    for (int c = 0; c < 4; c++) {
        for (int x = 0; x < length;) {
            int code = getc(in->file);
            if (code == EOF)
                return "the file ends there";
            if (code > 128) {
                int run = code & 127, value = getc(in->file);
                if (value == EOF)
                    return "the file ends there";
                if (run > length - x)
                    return "a run goes past the end of its scanline";
                for (; run > 0; run--)
                    p[4 * size_t(x++) + size_t(c)] = static_cast<unsigned char>(value);
            } else {
                if (code > length - x)
                    return "a run goes past the end of its scanline";
                for (; code > 0; code--) {
                    int value = getc(in->file);
                    if (value == EOF)
                        return "the file ends there";
                    p[4 * size_t(x++) + size_t(c)] = static_cast<unsigned char>(value);
                }
            }
        }
    }
    return nullptr;
}

// Reads the next scanline's pixels into in->pixels; the reason when it
// cannot be read.
const char *read_pixels(hdrinput *in)
{
    unsigned char *p = in->pixels.data();
    const int length = in->length;
    if (fread(p, 1, 4, in->file) != 4)
        return "the file ends there";
    if (length >= 8 && length <= 0x7fff && p[0] == 2 && p[1] == 2 && !(p[2] & 0x80)) {
        if ((p[2] << 8 | p[3]) != length)
            return "a scanline says it holds another number of pixels";
        return read_new(in, p, length);
    }
    return read_old(in, p, length);
}

} // namespace

hdrinput *hdrinput_new(FILE *file, const char *path)
{
    hdrinput *in = new (std::nothrow) hdrinput();
    if (!in) {
        fprintf(stderr, "hdrinput: Cannot allocate memory.\n");
        return nullptr;
    }
    in->file = file;
    std::string why = read_header(in);
    if (why.empty() && int64_t(in->scanlines) * in->length > INT_MAX)
        why = "its " + std::to_string(in->length) + "x" + std::to_string(in->scanlines) +
              " pixels are more than an int can count";
    if (!why.empty()) {
        fprintf(stderr, "hdrinput: %s: %s.\n", path, why.c_str());
        delete in;
        return nullptr;
    }
    in->damage.module = "hdrinput";
    in->damage.path = path;
    in->damage.height = in->scanlines;
    try {
        in->pixels.resize(size_t(in->length) * 4);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "hdrinput: Cannot allocate memory.\n");
        delete in;
        return nullptr;
    }
    return in;
}

int hdrinput_get_scanlines(const hdrinput *in)
{
    return in->scanlines;
}

int hdrinput_get_scanline_length(const hdrinput *in)
{
    return in->length;
}

int hdrinput_get_orientation(const hdrinput *in)
{
    return in->orientation;
}

const colourdesc &hdrinput_get_colour(const hdrinput *in)
{
    return in->colour;
}

const std::string &hdrinput_get_summary(const hdrinput *in)
{
    return in->summary;
}

void hdrinput_read_scanline(hdrinput *in, float *rgb)
{
    const size_t n = size_t(in->length);
    const char *why = in->broken ? "" : read_pixels(in);
    if (why) {
        // once the data has gone wrong, no later scanline can be found:
        // all of them count now
        for (int y = in->next; !in->broken && y < in->scanlines; y++)
            in->damage.add_row(y, why);
        in->broken = true;
        memset(rgb, 0, 3 * n * sizeof(float));
    } else {
        const unsigned char *p = in->pixels.data();
        for (size_t x = 0; x < n; x++, p += 4) {
            if (p[3] == 0) {
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = 0;
                continue;
            }
            double f = std::ldexp(1.0, int(p[3]) - (128 + 8));
            for (int c = 0; c < 3; c++)
                rgb[3 * x + size_t(c)] = float(p[c] * f);
        }
    }
    in->next++;
}

const input_damage *hdrinput_get_damage(const hdrinput *in)
{
    return &in->damage;
}

void hdrinput_delete(hdrinput *in)
{
    delete in;
}
