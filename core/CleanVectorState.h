#pragma once

// Code compiled for plain x86-64 (SSE, no VEX prefix) runs several times
// slower while the upper halves of the 256-bit vector registers hold data:
// every SSE instruction then carries a merge with the stale upper state.
// Whatever ran before a block on the same thread (another plug-in, the
// host) may leave that state behind; clearing it first lets the block run
// at full speed. The instruction exists only on processors with AVX, so it
// is behind a check made once.

namespace vanto
{
#if defined(__x86_64__) || defined(__i386__)
// Checked at load time; the check needs the processor model read first.
inline const bool processorHasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

inline void clearUpperVectorState()
{
    if (processorHasAvx)
        __asm__ volatile("vzeroupper"); // the low 128 bits of every register stay
}
#else
inline void clearUpperVectorState() {}
#endif
} // namespace vanto
