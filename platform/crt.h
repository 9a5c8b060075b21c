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
// Upper-cases the ASCII letters of text in place; returns text (null stays null).
char* _strupr(char* text);
// The runtime's atoi and atof as in the C locale, whatever the process's
// locale: leading white space, a sign, digits; atoi clamps a value outside
// the int range to INT_MIN or INT_MAX.
int crt_atoi(const char* text);
double crt_atof(const char* text);
// Path parts, the Windows runtime's way: drive ("X:" or ""), folder (up to
// and with the last '/' or '\'), file name and extension (from the last
// '.' of the name on). Each part may be null; the buffers hold at least
// _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT bytes and longer parts are
// cut. Names compared ignoring case compare ASCII only.
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
