#pragma once
// cPathFinderBlob: path data kept as the bytes of its chunks, for as long
// as no path finder of the path-finding subsystem can be made. It writes
// the payloads back unchanged, so a map with path data loads and saves
// whole; it cannot scale them (logged once).
#include "path/path_finder.h"

class cPathFinderBlob : public cPathFinderInterface
{
public:
    // type: 1 for an area path finder's chunk, 0 for the grid's.
    explicit cPathFinderBlob(int type) : m_nType(type) {}
    ~cPathFinderBlob() override;
    cPathFinderBlob(const cPathFinderBlob&) = delete;
    cPathFinderBlob& operator=(const cPathFinderBlob&) = delete;

    // Bytes the next Load or LoadExtra takes (the chunk's payload size).
    void SetNextSize(int bytes) { m_nNextSize = bytes; }

    // Keep the next SetNextSize bytes: 1, or 0 when the file ends first.
    int Load(cFile* file) override;
    int LoadExtra(cFile* file) override;
    void Save(FILE* file) override;
    int SaveExtra(FILE* file) override;
    int GetType() override { return m_nType; }
    void Scale(float factor) override;

    int GetSize() const { return m_nSize; }
    int GetExtraSize() const { return m_nExtraSize; }

private:
    static int Take(cFile* file, int size, unsigned char*& block, int& held);

    int m_nType;
    int m_nNextSize = 0;
    unsigned char* m_pData = nullptr;
    int m_nSize = 0;
    unsigned char* m_pExtra = nullptr;
    int m_nExtraSize = 0;
    int m_bScaleLogged = 0;
};
