#pragma once
// C runtime extras the engine relies on, with the Windows runtime's contract.
#include <cstddef>

// The classic runtime generator: 0..32767, the same sequence for a seed on
// every machine (state = state * 214013 + 2531011).
#define RAND_MAX_CLASSIC 0x7FFF
int crt_rand();
void crt_srand(unsigned int seed);

// Usable size of a heap block (the runtime's block-size query).
size_t _msize(void* block);

// Gives up the rest of the time slice for 0, sleeps otherwise.
void Sleep(unsigned int milliseconds);
