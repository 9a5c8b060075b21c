/*
 * Formats one message into a 512-byte buffer, cutting it at 511 characters, and passes it to the
 * callback or the debugger output.
 */
#include "platform/message_sink.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"

void cMessageSink::Send(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (tMessageCallback callback = m_callback.load())
        callback(text);
    else
        OutputDebugStringA(text);
}
