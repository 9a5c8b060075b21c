#pragma once
// Processor identification for the host: the instruction-set level from
// CPUID and the clock rate from the time-stamp counter. The engine itself
// never calls it.

// Levels, from the last of these checks the processor passes:
//   1 floating-point unit              first 1, second 0
//   2 + MMX                            first 1, second 1
//   3 + conditional moves (no MMX)     first 1, second 1
//   4 + conditional moves and MMX      first 1, second 1
//   5 + SSE with operating-system support: never reported (the support is
//     always taken as absent)
//   6 extended features: FPU and MMX   first 0, second 0
//   7 + 3DNow!                         first 0, second 1
//   8 + 3DNow! extensions              first 0, second 1
// Without CPUID first, second and level become 0; with CPUID but no passing
// check they keep the caller's values. speed is always measured: counter
// increments over 100 ms divided by 100000, the rate in MHz.
// Blocks the caller for at least 101 ms (201 ms when the counter's low word
// wraps), so it belongs before the frame loop.
void TestProcesor(int& first, int& second, unsigned& level, float& speed);
