#pragma once
// cCdFile: a file over a handle and a size given by its creator (the handle
// stays the creator's). Without a handle it opens by name but holds nothing.
#include "io/file.h"

class cCdFile : public cFile
{
public:
    // No handle: read-ahead on, nothing to read.
    cCdFile();
    // Reads size bytes from handle, from the handle's current offset on;
    // no cache.
    cCdFile(int handle, int size);
    ~cCdFile() override;

    // Bytes from the handle; -1 (logged) when the handle fails or ends early.
    int64_t LowRead(void* dest, int64_t count) override;
    int64_t LowSeek(int64_t delta) override;
    void Reset() override;
    // Opens nothing: 0 for a null name, else 1.
    int Open(const void* name, int64_t size) override;
    void Close() override;
    void ResetStreamming() {}

private:
    int m_nHandle;
};
