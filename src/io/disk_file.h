#pragma once
// cDiskFile: a file of the operating system read through the C runtime's
// low-level handle calls and a 512 KB read-ahead cache.
#include "io/file.h"

class cDiskFile : public cFile
{
public:
    cDiskFile();
    ~cDiskFile() override;

    // Fills up to count bytes from the handle. A file that ends before its
    // size or a failed read is logged and gives -1.
    int64_t LowRead(void* dest, int64_t count) override;
    // Moves the handle; -1 (logged, position kept) when the system refuses.
    int64_t LowSeek(int64_t delta) override;
    // Closes the handle; position, size and cache emptied; the name released.
    void Reset() override;
    // Opens the path (a const char*) read-only; size, when non-zero, is
    // taken as the file's size instead of asking the system. 1 on success;
    // a failure is not logged.
    int Open(const void* path, int64_t size) override;
    void Close() override;
    void ResetStreamming() {}

    int GetHandle() const { return m_nHandle; }

private:
    int m_nHandle;
};
