#include "image/cpu_features.h"

namespace pictavo {

bool HaveSsse3() {
#if defined(PICTAVO_X86_SSSE3)
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool HaveAvx2() {
#if defined(PICTAVO_X86_AVX2)
    // Also asks the system: the wide registers are saved on a switch.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace pictavo
