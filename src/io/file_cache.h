#pragma once
// cFileCache: the read-ahead buffer disk and archive files read through.
// One LowRead of the owner fills up to the whole buffer; reads and short
// seeks are then served from memory.
#include <cstdint>

class cFile;

class cFileCache
{
public:
    cFileCache();
    virtual ~cFileCache();
    cFileCache(const cFileCache&) = delete;
    cFileCache& operator=(const cFileCache&) = delete;

    // Binds the cache to owner with a buffer of size bytes (the old buffer
    // is kept when it is large enough) and empties it. A null owner does nothing.
    void Init(cFile* owner, int size);
    // Copies up to count bytes, refilling from the owner when empty: the
    // count delivered (short at the end of the file), -1 when a refill failed.
    int64_t Read(void* dest, int64_t count);
    // Fills the buffer from the owner's position: the owner's LowRead result.
    int64_t Refill();
    // Moves the read index by delta within the buffered bytes (forward at
    // most over the unread ones, backward at most to the buffer's start);
    // the distance moved.
    int64_t Skip(int64_t delta);

    // Bytes buffered and not yet handed out.
    int64_t Unread() const
    {
        return m_pBuffer && m_nIndex >= 0 && m_nIndex < m_nFill ? m_nFill - m_nIndex : 0;
    }
    // Bytes handed out from the buffer since its last fill (0 when the
    // buffer is missing or the index is out of range).
    int64_t Consumed() const { return m_pBuffer && m_nIndex >= 0 && m_nIndex <= m_nFill ? m_nIndex : 0; }
    // Forgets the buffered bytes: nothing is unread and nothing can be gone
    // back to (the buffer no longer matches the owner's position).
    void Empty() { m_nFill = m_nIndex = 0; }

    int GetCapacity() const { return m_nCapacity; }
    int GetFill() const { return m_nFill; }
    int GetIndex() const { return m_nIndex; }
    cFile* GetOwner() const { return m_pOwner; }

private:
    int m_nCapacity;
    int m_nFill;
    int m_nIndex;
    char* m_pBuffer;
    cFile* m_pOwner;
};
