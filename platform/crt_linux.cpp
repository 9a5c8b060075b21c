#include "platform/crt.h"

#include <malloc.h>
#include <sched.h>
#include <time.h>

namespace {
unsigned int g_randState = 1;
}

int crt_rand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void crt_srand(unsigned int seed)
{
    g_randState = seed;
}

size_t _msize(void* block)
{
    return block ? malloc_usable_size(block) : 0;
}

void Sleep(unsigned int milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}
