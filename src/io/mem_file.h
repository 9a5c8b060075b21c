#pragma once
// cMemFile: a block of memory read as a file. Nothing is copied on open;
// the block must outlive the file unless the file owns it.
#include "io/file.h"

class cMemFile : public cFile
{
public:
    cMemFile();
    // ownData non-zero: the file releases the block (a block from
    // cDebugSystem::SafeMalloc) when it is closed or destroyed.
    explicit cMemFile(int ownData);
    ~cMemFile() override;

    int64_t LowRead(void* dest, int64_t count) override;
    int64_t LowSeek(int64_t delta) override;
    // Position and size 0, put-back emptied, an owned block released.
    void Reset() override;
    // Reads the block of size bytes; 0 for a null block or size <= 0.
    int Open(const void* block, int64_t size) override;
    void Close() override;

    virtual void* GetData() { return const_cast<void*>(m_pData); }
    virtual void SetOwnData(int own) { m_bOwnData = own; }

private:
    const void* m_pData;
    int m_bOwnData;
};
