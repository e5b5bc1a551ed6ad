// Fuzzes the Radiance reader: the header, then every scanline until the
// data has gone wrong (the reader then counts the rest at once), close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_file.h"
#include "hdrinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file file(data, size);
    FILE *f = fopen(file.path(), "rb");
    if (!f)
        return 0;
    hdrinput *in = hdrinput_new(f, file.path());
    if (in) {
        std::vector<float> row(size_t(hdrinput_get_scanline_length(in)) * 3);
        float sum = 0;
        for (int y = 0; y < hdrinput_get_scanlines(in) && !hdrinput_get_damage(in)->damaged(); y++) {
            hdrinput_read_scanline(in, row.data());
            sum += row[0] + row.back();
        }
        hdrinput_delete(in);
        (void)sum;
    }
    fclose(f);
    return 0;
}
