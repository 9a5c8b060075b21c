#pragma once
// The file-access log: while it runs, the file manager records the name of
// every file it opens from an archive, in opening order and repeats
// included, so that pack lists can be built from a play session. It is off
// unless PakEnableLog(1) was called; PakBeginLog starts a record and
// PakEndLog writes it as text: a "; log file generater for '<path>'" line,
// then one normalised name per line.

// Switches the log on or off.
void PakEnableLog(int on);
// Starts a record (forgetting the names of an unfinished one); enabled only.
void PakBeginLog();
// Records name (not empty) while a record runs.
void PakLogAddFile(const char* name);
// Ends the record and writes it to path, or to "default_<n>.log" (n counts
// the logs written) when path is empty or cannot be created. When neither
// can be created the names stay for the next attempt (logged).
void PakEndLog(const char* path);

// Names recorded so far (0 without a record).
int PakLogCount();
