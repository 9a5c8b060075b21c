#pragma once
// ScrError: the script compiler's diagnostics. Every error of the passes
// after parsing is a negative code; ScrError turns it into one line on
// channel SCRIPT naming the source file, the line, the severity, the
// offending name and the message, and returns the code so the pass can
// hand it on. Syntax errors have their own reporter (the parser's).
//
// Severity: codes -1 to -50 are errors, -90 to -99 warnings, every other
// code an internal error. Code -90 (a call statement whose result is
// dropped) is silent.
#include "core/list.h"

class cFileInfo;

enum : int
{
    SCR_ERR_ID_NOT_FOUND = -10,
    SCR_ERR_SILENT = -90,
};

// Reports code and returns it.
//   files       the compiler's file table; null reuses the last one given
//   fileIndex   the node's file (-1: no file text)
//   message     the name, or an empty text; replaced by the identifier's
//               text when identifier is a valid identifier index
//   line        the node's line
//   sourcePath, sourceLine
//               an internal caller's position ("File: %s On Line: %i"),
//               printed only when sourceLine is 0 or more
// Example: "player.scr : LINE 12:  ERROR: foo ID not found \n".
int ScrError(cList<cFileInfo*>* files, int fileIndex, int code, const char* message, int line, int identifier,
             const char* sourcePath, int sourceLine);

// Forgets files as "the last one given" when it is: the owner of a file
// table calls this before freeing it, so a later report without a table
// names no file instead of reading freed records.
void ScrErrorForgetFiles(const cList<cFileInfo*>* files);

// The format a code is reported with (five %s: file, line text, severity,
// name, source text); null for the silent -90.
const char* ScrErrorFormat(int code);
