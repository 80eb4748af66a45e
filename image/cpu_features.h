#pragma once
// Which vector instructions the processor runs, asked when a call runs, so
// that one build serves every x86-64 processor: SSE2 is there always, SSSE3
// and AVX2 where they are. AVX2 code is left out of Windows builds, whose
// compiler (MinGW's GCC) does not align the stack for 32-byte vectors.
// Elsewhere both answers are false.

namespace pictavo {

bool HaveSsse3();
bool HaveAvx2();

}  // namespace pictavo

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PICTAVO_X86_SSSE3 1
#if !defined(_WIN32)
#define PICTAVO_X86_AVX2 1
#endif
#endif
