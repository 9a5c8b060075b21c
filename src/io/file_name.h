#pragma once
// File names. Data names use backslashes and any letter case; lookups
// compare their normalised form (no leading separators, "\" only, upper
// case). On disk a name is found whatever its letter case, and a name from
// data never reaches outside the folder it is looked up in.

// Longest path the file layer builds (with its terminating NUL).
enum
{
    FILE_PATH_MAX = 260
};

// Normalises s in place: leading "\" and "/" skipped, "/" turned into "\",
// letters upper-cased (ASCII). Returns the first kept character; null for null.
char* NormalizeFileName(char* s);

// 1 when name, joined to a folder, stays inside it: not empty, no leading
// separator, no drive letter, no ".." component, no wildcard.
int IsNameInsideHome(const char* name);

// What ResolveHomePath must find.
enum
{
    RESOLVE_FILE = 0,
    RESOLVE_FOLDER = 1,
};

// Finds what name ("\" or "/" separated, any letter case) denotes under the
// folder home and writes its real path (home, "/", the names as spelled on
// disk) into dest of size bytes. A spelling that matches exactly wins over
// one that differs in case. 1 when found; 0 for a name that would leave
// home (IsNameInsideHome), a path longer than size, or nothing of the kind
// (file or folder) there.
int ResolveHomePath(const char* home, const char* name, char* dest, int size, int kind);

// Joins folder and name into dest (size bytes) with one "\" between them
// (none when folder is empty or ends in a separator). 0, with dest empty,
// when the result would not fit.
int JoinFilePath(char* dest, int size, const char* folder, const char* name);
