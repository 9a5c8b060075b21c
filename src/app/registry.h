#pragma once
// Registry helpers for the host: reading, writing and deleting values. The
// data are always text: the byte count written is the text's length with
// its terminating zero, whatever type is named. Every call returns 1 on
// success and 0 on failure, logs every failure on the APP channel and
// leaves no key open.
#include "platform/registry.h"

// Writes valueName under root\key\subKey; key must exist ("Registry error:
// unable to open registry !"), subKey is created when missing.
int SetRegVal(HKEY root, const char* key, const char* subKey, const char* valueName, DWORD type, const char* text);
// Writes valueName under root\key, creating key when missing.
int SetRegVal(HKEY root, const char* key, const char* valueName, DWORD type, const char* text);

// Reads valueName of root\key into buffer: *size is the buffer's size on
// entry and the data's size on return; type (may be null) receives the
// value's type. On success the text in buffer is always terminated within
// the buffer's size (cut by its last byte when the data fill it without a
// zero). A failed read leaves buffer as it was.
int GetRegVal(HKEY root, const char* key, const char* valueName, DWORD* type, char* buffer, DWORD* size);
// The same under HKEY_LOCAL_MACHINE, without the type.
int GetRegVal(const char* key, const char* valueName, char* buffer, DWORD* size);
// As GetRegVal for a value holding UTF-16 text: at most twice *size bytes
// are read and converted into buffer (at most *size bytes, terminated;
// characters that do not fit whole are left out).
int GetRegValA(HKEY root, const char* key, const char* valueName, DWORD* type, char* buffer, DWORD* size);

// Deletes valueName of root\key.
int DelRegVal(HKEY root, const char* key, const char* valueName);
// The same under HKEY_LOCAL_MACHINE.
int DelRegVal(const char* key, const char* valueName);
