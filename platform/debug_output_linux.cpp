/*
 * Copies debug text to standard error when a remembered setting, decided on first use, allows it.
 */
#include "platform/debug_output.h"
#include "platform/seh.h"

#include <cstdio>
#include <cstdlib>

namespace {
int g_toStderr = -1;   // -1: not decided yet

bool Enabled()
{
    if (g_toStderr < 0)
    {
        const char* env = getenv("TARVIK_DEBUG_OUTPUT");
        g_toStderr = (env && *env && *env != '0') ? 1 : 0;
        if (!g_toStderr && IsDebuggerPresent())
            g_toStderr = 1;
    }
    return g_toStderr == 1;
}
}   // namespace

void OutputDebugStringA(const char* text)
{
    if (text && Enabled())
        fputs(text, stderr);
}

void SetDebugOutputToStderr(int on)
{
    // Storing -1 makes the next output consult the environment and debugger again.
    g_toStderr = on ? 1 : -1;
}
