/*
 * Keeps two blocks of path data as raw bytes, read from one file and written to another without
 * being interpreted. Both loads go through Take and read m_nNextSize bytes, so that size has to be
 * right before each call. The object owns both blocks and frees them on reload and destruction.
 */
#include "world/path_finder_blob.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/file.h"

cPathFinderBlob::~cPathFinderBlob()
{
    GUARD_BEGIN("cPathFinderBlob::~cPathFinderBlob");
    if (m_pData)
        cDebugSystem::SafeFree(m_pData);
    if (m_pExtra)
        cDebugSystem::SafeFree(m_pExtra);
    GUARD_END;
}

int cPathFinderBlob::Take(cFile* file, int size, unsigned char*& block, int& held)
{
    GUARD_BEGIN("cPathFinderBlob::Take");
    // The old block goes first, so after a failed load the block is null and its size 0.
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
    held = 0;
    if (size <= 0)
        return 1;
    // Checked before allocating, so a size larger than the rest of the file costs no memory.
    if (!file || file->GetSize() - file->GetPos() < size)
        return 0;
    block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size_t(size)));
    if (file->Read(block, size) != size)
    {
        cDebugSystem::SafeFree(block);
        block = nullptr;
        return 0;
    }
    held = size;
    return 1;
    GUARD_END;
}

int cPathFinderBlob::Load(cFile* file)
{
    GUARD_BEGIN("cPathFinderBlob::Load");
    return Take(file, m_nNextSize, m_pData, m_nSize);
    GUARD_END;
}

int cPathFinderBlob::LoadExtra(cFile* file)
{
    GUARD_BEGIN("cPathFinderBlob::LoadExtra");
    return Take(file, m_nNextSize, m_pExtra, m_nExtraSize);
    GUARD_END;
}

void cPathFinderBlob::Save(FILE* file)
{
    GUARD_BEGIN("cPathFinderBlob::Save");
    if (m_nSize)
        fwrite(m_pData, 1, size_t(m_nSize), file);
    GUARD_END;
}

int cPathFinderBlob::SaveExtra(FILE* file)
{
    GUARD_BEGIN("cPathFinderBlob::SaveExtra");
    if (m_nExtraSize)
        fwrite(m_pExtra, 1, size_t(m_nExtraSize), file);
    return 1;
    GUARD_END;
}

void cPathFinderBlob::Scale(float factor)
{
    GUARD_BEGIN("cPathFinderBlob::Scale");
    // The warning is logged once per flag, however often Scale is called.
    if (!m_bScaleLogged)
        cDebugSystem::SendToLog(CH_BSP, "WARNING: cannot scale opaque path data\n");
    m_bScaleLogged = 1;
    GUARD_END;
}
