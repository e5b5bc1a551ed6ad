// Fuzzes the JPEG reader as radjfif uses it (YCbCr samples) and with
// libjpeg's default output colour space: decode, fetch every row, close;
// from a file, and as radjfif's samples from a pipe when the file opened
// (the stream path has no file size to bound a header by, and would spend
// its allowance of gigabytes on every hostile header the file path refuses).
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "jpeginput.h"

namespace {

// Decodes path and fetches every row; whether it opened.
bool read_all(const char *path, int ycbcr)
{
    jpeginput_t *in = jpeginput_new(path, ycbcr);
    if (!in)
        return false;
    unsigned sum = 0;
    int w = jpeginput_get_width(in), h = jpeginput_get_height(in);
    for (int y = 0; y < h; y++) {
        const unsigned char *row = jpeginput_get_scanline(in, y);
        sum += row[0] + row[size_t(w) * 3 - 1];
    }
    jpeginput_delete(in);
    return sum || true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool opened;
    {
        fuzz_file file(data, size);
        opened = read_all(file.path(), 1);
        read_all(file.path(), 0);
    }
    if (opened) {
        fuzz_pipe pipe(data, size);
        read_all(pipe.path(), 1);
    }
    return 0;
}
