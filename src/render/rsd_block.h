#pragma once
// Reading and writing of render stream-data blocks: little-endian fields,
// one by one. Blocks come from model files, which are outside input: the
// reader checks every length against the bytes the file still holds and
// reports a short or impossible block on channel 0 instead of reading on.
//
//   cRSDBlockReader in(file, GetName());
//   uint32_t count;
//   if (!in.ReadU32(count, "bone count") || !in.Holds(count, 26, "bone count"))
//       return 0;
#include <cstdint>
#include <cstdio>

class cFile;

class cRSDBlockReader
{
public:
    // Reads from the file's position; className names the block in messages.
    cRSDBlockReader(cFile* file, const char* className) : m_pFile(file), m_szClass(className) {}

    // Bytes from the position to the end of the file.
    int64_t Left() const;
    // 1 when count items of itemSize bytes fit in what is left; else logs and 0.
    int Holds(uint64_t count, uint64_t itemSize, const char* what);
    // The value, or 0 after a log line when the file ends first.
    int ReadU32(uint32_t& value, const char* what);
    int ReadBytes(void* dest, int64_t count, const char* what);
    // Logs "Stream data '%s': " and the message on channel 0; returns 0.
    int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    cFile* GetFile() const { return m_pFile; }

private:
    cFile* m_pFile;
    const char* m_szClass;
};

// Logs the formatted message on channel 0; returns 0.
int RSDRefuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Field writers of blocks: the bytes written (writes are not checked, as
// with every block writer).
int RSDWriteU32(FILE* file, uint32_t value);
int RSDWriteBytes(FILE* file, const void* data, size_t count);
