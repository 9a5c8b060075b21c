#pragma once
// Thin wrappers over the C library's stdio for the files the engine writes
// (logs, configuration, screenshots). Paths may use "\" or "/".
#include <cstddef>
#include <cstdio>

FILE* PakFopen(const char* path, const char* mode);
int PakFclose(FILE* stream);
int PakFprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t PakFwrite(const void* data, size_t size, size_t count, FILE* stream);
size_t PakFread(void* buffer, size_t size, size_t count, FILE* stream);
int PakFseek(FILE* stream, long offset, int origin);
long PakFtell(FILE* stream);
// Deletes the file at path: 0, or -1 when it could not be removed.
int PakFremove(const char* path);
int PakFeof(FILE* stream);
char* PakFgets(char* buffer, int size, FILE* stream);
int PakFputs(const char* text, FILE* stream);
// Reads nothing and returns 0.
int PakFscanf(FILE* stream, const char* format, ...);
