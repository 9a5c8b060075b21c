#pragma once
// Folder, error-text and drive helpers for the host (the texture manager
// also makes its dump folders with MakeDirRec). Paths may use "\" or "/".
// None of them ever changes the process's working directory.

// 1 when path is a folder already or could be made (its parent must exist).
// Otherwise 0, and unless the name is taken by something else, channel 0
// gets "Fail to create dir %s: path not found\n" (a missing parent) or
// "Fail to create dir %s\n".
int IoToolMakeDirectory(char* path);

// Makes every folder path names before a separator, outermost first: the
// last part is made only when path ends with a separator (a file name at
// the end is left alone). Failures are ignored; null does nothing.
void MakeDirRec(const char* path);

// The system's text for an error code, ending with its line end; an empty
// text when the system has none. The text lives in one static buffer (511
// characters at most) that the next call overwrites.
const char* TranslateError(long code);

// The type of the drive with that letter (DRIVE_* of platform/fs_helpers.h).
int GetDriveTypeA(char letter);
