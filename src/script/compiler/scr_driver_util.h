#pragma once
// Helpers of the compiler driver shared by the file and the memory compiler.
#include <cstdint>

class cFile;
class cStrHash;
class cStrTable;
class cTreeNod;

enum
{
    SCR_NAME_BUFFER = 256,             // a base name with its extension
    SCR_PROJECT_LINE = 259,            // longest project line one read takes
    SCR_MAX_SOURCE = 0x7FFFFFF0,       // a source's bytes plus two fit in int
};

// The text before the last "." of name into out (SCR_NAME_BUFFER bytes);
// 0 with a SCRIPT line naming the start of a name too long for the buffer.
int ScrBaseName(const char* name, char* out);
// Every non-empty line of the project (ends: line feed, carriage return,
// zero byte; a line longer than SCR_PROJECT_LINE continues as the next)
// appended to pending.
void ScrReadProjectLines(cFile* project, cStrTable* pending);
// Every include node of list whose name is not in parsed goes to the end
// of pending.
void ScrFollowIncludes(cTreeNod* list, cStrHash* parsed, cStrTable* pending, cStrTable* strings);
// Releases and deletes a top-level list.
void ScrDropList(cTreeNod* list);
