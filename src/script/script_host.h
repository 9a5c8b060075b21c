#pragma once
// What the script start-up reads of the application shell: its command
// line. The shell is part of every game program; programs made of the
// script side alone (its tests and tools) have no command line, and the
// reference below then reads null, as before the shell exists.
class cCmdLine;

// The application shell's command line, or null (weak reference: the
// script side does not pull the shell into programs that lack it).
cCmdLine* ScrCommandLine();
// 1 when the command line holds token (any case); 0 without one.
int ScrCommandLineHas(const char* token);
