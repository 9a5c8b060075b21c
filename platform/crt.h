#pragma once
// C runtime extras the engine relies on, with the Windows runtime's contract.
#include <cstddef>

// The classic runtime generator: 0..32767, the same sequence for a seed on
// every machine (state = state * 214013 + 2531011).
#define RAND_MAX_CLASSIC 0x7FFF
int crt_rand();
void crt_srand(unsigned int seed);
// The generator's whole state (crt_srand(crt_rand_state()) changes nothing).
unsigned int crt_rand_state();

// Usable size of a heap block (the runtime's block-size query).
size_t _msize(void* block);

// Gives up the rest of the time slice for 0, sleeps otherwise.
void Sleep(unsigned int milliseconds);
// Test hook: every later Sleep calls hook with its milliseconds instead of
// sleeping (a test advancing its injected clock); null restores sleeping.
typedef void (*tSleepHook)(unsigned int milliseconds);
void SetSleepHook(tSleepHook hook);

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

// The floating-point control word of the Windows runtime, emulated per
// thread, starting at the Windows default precision _PC_53. On x86-64
// float arithmetic is SSE single precision whatever the word says, so the
// word only round-trips for code that saves and restores it.
#define _MCW_PC 0x00030000u
#define _PC_24 0x00020000u
#define _PC_53 0x00010000u
#define _PC_64 0x00000000u
// word = (word & ~mask) | (newWord & mask); returns the new word (mask 0 reads it).
unsigned int _controlfp(unsigned int newWord, unsigned int mask);

// Sets the masked bits of the control word for its lifetime and puts the
// saved ones back when it ends, also when an exception leaves the scope.
class cControlWordScope
{
public:
    cControlWordScope(unsigned int newWord, unsigned int mask) : m_nSaved(_controlfp(0, 0)), m_nMask(mask)
    {
        _controlfp(newWord, mask);
    }
    ~cControlWordScope() { _controlfp(m_nSaved, m_nMask); }
    cControlWordScope(const cControlWordScope&) = delete;
    cControlWordScope& operator=(const cControlWordScope&) = delete;

private:
    unsigned int m_nSaved;
    unsigned int m_nMask;
};
