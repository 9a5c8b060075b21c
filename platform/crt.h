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

// Case-insensitive compare with ASCII folding (A-Z as a-z), independent of
// the locale: <0, 0 or >0 as the folded bytes compare as unsigned values.
int _stricmp(const char* a, const char* b);
// Upper-cases the ASCII letters of text in place; returns text.
char* _strupr(char* text);
// The runtime's atoi and atof as in the C locale, whatever the process's
// locale: leading white space, a sign, digits; atoi clamps a value outside
// the int range to INT_MIN or INT_MAX.
int crt_atoi(const char* text);
double crt_atof(const char* text);
