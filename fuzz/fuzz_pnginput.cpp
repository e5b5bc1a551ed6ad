// Fuzzes the PNG reader: open and decode the bytes, fetch every row (grey
// rows are widened on each fetch), close; from a file and from a pipe. Every
// chunk's CRC is made right first (fuzz_png.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_file.h"
#include "fuzz_png.h"
#include "pnginput.h"

namespace {

// Opens path and fetches every row; whether it opened.
bool read_all(const char *path)
{
    pnginput_t *in = pnginput_new(path);
    if (!in)
        return false;
    int w = pnginput_get_width(in), h = pnginput_get_height(in);
    size_t row_bytes = size_t(w) * (pnginput_has_alpha(in) ? 4 : 3) *
                       size_t(pnginput_get_bit_depth(in) / 8);
    unsigned sum = 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *row = pnginput_get_scanline(in, y);
        // touch the first and last byte the row is said to hold
        sum += row[0] + row[row_bytes - 1];
    }
    pnginput_delete(in);
    return sum || true;
}

} // namespace

// As a file, then, when the file opened, as a pipe: the stream path has
// no file size to bound a header by, and would otherwise spend its
// allowance of gigabytes on every hostile header the file path refuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    fuzz_fix_png_crcs(png);
    bool opened;
    {
        fuzz_file file(png.data(), png.size());
        opened = read_all(file.path());
    }
    if (opened) {
        fuzz_pipe pipe(png.data(), png.size());
        read_all(pipe.path());
    }
    return 0;
}
