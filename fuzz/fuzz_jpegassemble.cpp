// Fuzzes the gain-map container: the input is split into a base and a map
// (the first two bytes give the base's length) and a few metadata values
// taken from its last bytes; whatever the bytes, jpegassemble either
// refuses them or returns a file whose MPF index and XMP directory point at
// the map it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jpegassemble.h"

namespace {

uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    size_t split = size_t(data[0]) << 8 | data[1];
    const uint8_t *rest = data + 2;
    size_t n = size - 2;
    if (split > n)
        split = n;
    jpegassemble_gainmap meta;
    meta.gain_min = int8_t(data[size - 1]) / 16.0;
    meta.gain_max = meta.gain_min + data[size - 2] / 16.0;
    meta.gamma = data[size - 3] / 32.0;
    meta.capacity_max = data[size - 4] / 8.0;
    std::string file, why;
    if (!jpegassemble(rest, split, rest + split, n - split, meta, &file, &why)) {
        check(!why.empty());
        return 0;
    }
    // the primary is the base with segments inserted, the map follows it
    // whole with its own; an MPF index (the bytes given may hold lookalikes)
    // gives the primary's length and the map's place and length, and the
    // XMP directory the same length
    check(file.size() > n && file.compare(0, 2, reinterpret_cast<const char *>(rest), 2) == 0);
    check(file.compare(file.size() - 2, 2, reinterpret_cast<const char *>(rest + n - 2), 2) == 0);
    bool indexed = false;
    for (size_t mpf = file.find(std::string("MPF\0MM", 6)); mpf != std::string::npos && !indexed;
         mpf = file.find(std::string("MPF\0MM", 6), mpf + 1)) {
        size_t header = mpf + 4;
        if (header + 50 + 32 > file.size())
            continue;
        size_t primary = be32(file, header + 54), map_size = be32(file, header + 70);
        indexed = primary + map_size == file.size() && header + be32(file, header + 74) == primary &&
                  file.compare(primary, 2, "\xff\xd8") == 0 &&
                  file.find("Item:Length=\"" + std::to_string(map_size) + "\"") < primary;
    }
    check(indexed);
    return 0;
}
