// The choice of rowmath's path: the processor's, once, and the tests'.
#include "rowmath.h"

#include "cpu.h"

namespace {

rowmath_kind selected = ROWMATH_FASTEST;

} // namespace

void rowmath_select(rowmath_kind kind)
{
    selected = kind;
}

int rowmath_lanes()
{
#if LANES_AVAILABLE
    if (selected == ROWMATH_PORTABLE || !cpu_has_avx2())
        return 1;
    return selected == ROWMATH_FASTEST && cpu_has_avx512() ? 8 : 4;
#else
    return 1;
#endif
}
