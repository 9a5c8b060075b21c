#pragma once
// Console start-up. InitConsole runs once after InitCmd and
// InitPakFileManager and before the subsystems that register console
// variables: it opens the text console window when the command line asks
// for one ("-console" or "-dedicated"; "-console98" also makes the log
// yield after every line it writes to standard output), creates `console`
// and replays "Cfg\console.cfg" into it, so saved settings exist before
// their owners register them. DoneConsole (registered for shutdown) removes
// the window and the console again.

// The configuration file the console replays at start-up.
#define CONSOLE_CFG_FILE "Cfg\\console.cfg"

void InitConsole();
void DoneConsole();

// The text console window's output handle; null when there is none.
void* GetConsoleHandle();

class cConsoleWnd;
// The process's text console window; null when none was asked for.
cConsoleWnd* GetConsoleWnd();
