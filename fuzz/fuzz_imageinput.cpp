// Fuzzes the importer's reader: whatever kind the bytes are (PNG CRCs made
// right first), the decoder its first bytes pick, the colour stage (ICC
// profiles through lcms2) and the orientation stage, every row until the
// rest is known lost, close.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_file.h"
#include "fuzz_png.h"
#include "imageinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= 8 && memcmp(data, "\x89PNG", 4) == 0)
        fuzz_fix_png_crcs(bytes);
    fuzz_file file(bytes.data(), bytes.size());
    imageinput *in = imageinput_new(file.path());
    if (!in)
        return 0;
    volatile double seen = 0; // the rows are looked at, whatever they hold
    for (int y = 0; y < imageinput_get_height(in) && !imageinput_rest_lost(in); y++) {
        const rgba_t *row = imageinput_get_scanline(in, y);
        seen = row[0].r + row[imageinput_get_width(in) - 1].a;
    }
    (void)seen;
    imageinput_delete(in);
    return 0;
}
