// Fuzzes the content light level insertion of the AVIF writer: any bytes
// as a file libavif might have made. It is either refused, the bytes left
// as they were, or grows by the property and its association and can take
// another.
#include <cstddef>
#include <cstdint>
#include <string>

#include "avifoutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string given(reinterpret_cast<const char *>(data), size);
    std::string file = given, why;
    if (!avifoutput_add_clli(&file, 1000, 200, &why)) {
        if (file != given || why.empty())
            __builtin_trap();
        return 0;
    }
    size_t grown = file.size() - given.size();
    if (file.size() <= given.size() || (grown != 13 && grown != 14))
        __builtin_trap();
    std::string again = file;
    if (!avifoutput_add_clli(&again, 1, 1, &why))
        __builtin_trap();
    return 0;
}
