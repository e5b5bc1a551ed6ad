// Fuzzes the PFM reader: the header, then every row the file holds, from
// the last stored (the top of the picture) down, as the importer reads a
// file, and the same read in turn through a stream, close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_file.h"
#include "pfminput.h"

namespace {

float read_rows(FILE *f, const char *path, bool top_down)
{
    float sum = 0;
    pfminput *in = pfminput_new(f, path);
    if (!in)
        return sum;
    const int h = pfminput_get_height(in);
    std::vector<float> row(size_t(pfminput_get_width(in)) * size_t(pfminput_get_channels(in)));
    // the rows a regular file lacks are known at opening: none is read then
    for (int i = 0; i < h && !pfminput_get_damage(in)->damaged(); i++) {
        pfminput_read_row(in, top_down ? h - 1 - i : i, row.data());
        sum += row[0] + row.back();
    }
    pfminput_delete(in);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file file(data, size);
    FILE *f = fopen(file.path(), "rb");
    if (f) {
        read_rows(f, file.path(), true);
        fclose(f);
    }
    // a stream: the same bytes through a pipe of memory
    f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f) {
        read_rows(f, "stream", false);
        fclose(f);
    }
    return 0;
}
