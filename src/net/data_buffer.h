#pragma once
// A growable byte buffer with a read/write position, the in-memory carrier
// of the loopback connection. Reads never hand out bytes past the written
// size, and a growth that fails leaves the buffer as it was.
class cDataBuffer
{
public:
    // A step not above 0 becomes 1024. Empty: no block yet.
    explicit cDataBuffer(int growthStep = 1024);
    // Closes the buffer.
    virtual ~cDataBuffer();
    cDataBuffer(const cDataBuffer&) = delete;
    cDataBuffer& operator=(const cDataBuffer&) = delete;

    // Room for n bytes in all: nothing when the capacity holds them,
    // otherwise the block grows to n rounded up to the step (an adopted
    // block is copied into an owned one). 0 when that fails or n is past
    // the maximum size; the buffer is then unchanged.
    int GrowStream(int n);
    // Copies n bytes at the position, advances it and raises the size to
    // it: 1, or 0 (nothing written) when the block can not grow.
    int Write(const void* source, int n);
    // The bytes at the position; the position advances by min(n, size -
    // position), which goes to *got. Null (and *got 0) for n not above 0,
    // nothing left to read or no block.
    const unsigned char* Read(int n, int* got);
    // Origin 0 from the start, 1 from the position, 2 from the size: the
    // new position. -1 (and no move) for another origin or a position
    // outside 0 .. size.
    int Seek(int offset, int origin);
    // Position and size 0; the block is kept.
    void Rewind() { m_nPos = m_nSize = 0; }
    void ResetPos() { m_nPos = 0; }
    // Frees an owned block; step, position, size and capacity 0.
    void Close();
    // Frees an owned block and reads from block (not owned) instead: size
    // and capacity n, position 0.
    void SetBuf(void* block, int n);

    int GetSize() const { return m_nSize; }
    int GetPos() const { return m_nPos; }
    int GetCapacity() const { return m_nCapacity; }
    const unsigned char* GetBuf() const { return m_pBlock; }

    int m_nStep;
    int m_nPos;
    int m_nCapacity;
    int m_nSize;
    int m_nOwns;
    unsigned char* m_pBlock;
    int m_nMaxSize;   // -1: no limit
};
