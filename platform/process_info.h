#pragma once
// The machine's name and the process's command line, with the Windows contract.
#include "platform/win_types.h"

enum : DWORD
{
    MAX_COMPUTERNAME_LENGTH = 15,
};

// The host name: copied with its zero when *size (the buffer's size in
// characters) holds it, *size then set to its length; otherwise FALSE with
// *size set to the size needed (length + 1) and nothing copied.
BOOL GetComputerNameA(char* name, DWORD* size);

// The command line as one text: the executable's full path in double
// quotes, then each argument after a blank (arguments holding a blank in
// double quotes). Made once; valid for the life of the process.
const char* GetCommandLineA();
