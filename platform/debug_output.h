#pragma once
// Debugger output. The text goes to standard error only while a debugger is
// attached or the host (or the TARVIK_DEBUG_OUTPUT environment variable)
// asks for it; otherwise it is dropped.
void OutputDebugStringA(const char* text);

// Turns the copy on standard error on (1) or back to the default (0).
void SetDebugOutputToStderr(int on);
