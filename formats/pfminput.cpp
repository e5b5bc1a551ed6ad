// The PFM header is three tokens after the magic, separated by whitespace
// (netpbm writes "PF\n<w> <h>\n<scale>\n"), and exactly one whitespace byte
// ends the scale; the raster follows, row after row, nothing between.
#include "pfminput.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct pfminput {
    FILE *file = nullptr;
    int width = 0, height = 0, channels = 0;
    double scale = 0;
    bool little = false;
    long long raster_at = 0; // where row 0 starts, in a regular file
    bool any_order = false;
    int next = 0;            // the next row a stream delivers
    input_damage damage;
};

namespace {

const int max_side = 1 << 20;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next whitespace-separated token, at most 64 bytes; the byte that ends
// it is consumed (the one whitespace byte before the raster, after the
// scale).
bool token(FILE *f, std::string *t)
{
    t->clear();
    int c;
    while ((c = getc(f)) != EOF && is_space(c)) {
    }
    while (c != EOF && !is_space(c)) {
        if (t->size() >= 64)
            return false;
        t->push_back(char(c));
        c = getc(f);
    }
    return !t->empty() && c != EOF;
}

bool side(const std::string &t, int *v)
{
    char *end;
    errno = 0;
    long n = strtol(t.c_str(), &end, 10);
    if (*end || errno || n < 1 || n > max_side || !isdigit(static_cast<unsigned char>(t[0])))
        return false;
    *v = int(n);
    return true;
}

bool host_little()
{
    const uint32_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 1;
}

// Why the header is refused, or "" when it is read.
std::string read_header(pfminput *in)
{
    int p = getc(in->file), kind = getc(in->file);
    if (p != 'P' || (kind != 'F' && kind != 'f'))
        return "it does not start with \"PF\" or \"Pf\"";
    in->channels = kind == 'F' ? 3 : 1;
    int c = getc(in->file);
    if (!is_space(c))
        return "its magic number is not followed by whitespace";
    std::string w, h, s;
    if (!token(in->file, &w) || !token(in->file, &h) || !token(in->file, &s))
        return "its header ends before the width, height and scale";
    if (!side(w, &in->width) || !side(h, &in->height))
        return "its size \"" + w + " " + h + "\" is not two whole numbers of 1 ... 1048576";
    if (int64_t(in->width) * in->height > INT_MAX)
        return "its " + w + "x" + h + " pixels are more than an int can count";
    char *end;
    in->scale = strtod(s.c_str(), &end);
    if (*end || !std::isfinite(in->scale) || in->scale == 0)
        return "its scale \"" + s + "\" is not a number other than 0";
    in->little = in->scale < 0;
    return "";
}

size_t row_bytes(const pfminput *in)
{
    return size_t(in->width) * size_t(in->channels) * 4;
}

} // namespace

pfminput *pfminput_new(FILE *file, const char *path)
{
    pfminput *in = new (std::nothrow) pfminput();
    if (!in) {
        fprintf(stderr, "pfminput: Cannot allocate memory.\n");
        return nullptr;
    }
    in->file = file;
    std::string why = read_header(in);
    if (!why.empty()) {
        fprintf(stderr, "pfminput: %s: %s.\n", path, why.c_str());
        delete in;
        return nullptr;
    }
    in->damage.module = "pfminput";
    in->damage.path = path;
    in->damage.height = in->height;
    struct stat st;
    long at = ftell(file);
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && at >= 0) {
        in->any_order = true;
        in->raster_at = at;
        // The rows past the file's end are known now, so a header that
        // promises far more than the file holds costs nothing to refuse.
        long long left = static_cast<long long>(st.st_size) - at;
        long long whole = left / static_cast<long long>(row_bytes(in));
        for (long long y = whole; y < in->height; y++)
            in->damage.add_row(int(y), "the file ends there");
    }
    return in;
}

int pfminput_get_width(const pfminput *in)
{
    return in->width;
}

int pfminput_get_height(const pfminput *in)
{
    return in->height;
}

int pfminput_get_channels(const pfminput *in)
{
    return in->channels;
}

double pfminput_get_scale(const pfminput *in)
{
    return in->scale;
}

bool pfminput_any_order(const pfminput *in)
{
    return in->any_order;
}

void pfminput_read_row(pfminput *in, int y, float *samples)
{
    const size_t bytes = row_bytes(in);
    unsigned char *raw = reinterpret_cast<unsigned char *>(samples);
    size_t got = 0;
    if (in->any_order) {
        off_t at = off_t(in->raster_at + static_cast<long long>(bytes) * y);
        while (got < bytes) {
            ssize_t n = pread(fileno(in->file), raw + got, bytes - got, at + off_t(got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
    } else {
        got = fread(raw, 1, bytes, in->file);
        in->next++;
    }
    memset(raw + got, 0, bytes - got);
    if (got < bytes)
        in->damage.add_row(y, "the file ends there");
    if (in->little != host_little())
        for (size_t i = 0; i < bytes; i += 4) {
            unsigned char t = raw[i];
            raw[i] = raw[i + 3], raw[i + 3] = t;
            t = raw[i + 1];
            raw[i + 1] = raw[i + 2], raw[i + 2] = t;
        }
}

const input_damage *pfminput_get_damage(const pfminput *in)
{
    return &in->damage;
}

void pfminput_delete(pfminput *in)
{
    delete in;
}
