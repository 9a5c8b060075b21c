// The check report of a map file: its build information and the chunks it
// lacks, on the BSP channel.
#include <cstdio>

#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/file_manager.h"
#include "io/stream_endian.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"

namespace
{
// Splits seconds for reading: 3725 prints as 1h 2m 5s.
void LogTime(const char* what, int32_t seconds)
{
    cDebugSystem::SendToLog(CH_BSP, "%s time = %dh %dm %ds\n", what, seconds / 3600, seconds / 60 % 60, seconds % 60);
}
}   // namespace

// Walks the chunk headers without loading the world, noting which ids occur, then prints the build
// information and the missing chunks. The info chunk is copied into this object's own m_info,
// replacing what was there.
void cBspTree::Check(const char* name)
{
    GUARD_BEGIN("cBspTree::Check");
    cDiskFile* disk = snew<cDiskFile>();
    if (!name || !disk->Open(name, 0))
    {
        sdelete(disk);
        cDebugSystem::SendToLog(CH_BSP, "ERROR: could not open map %s\n", name ? name : "");
        return;
    }
    cFile* file = disk;
    int found[CHUNK_COUNT] = {};
    const int64_t size = file->GetSize();
    while (file->GetPos() < size)
    {
        uint8_t header[8];
        // A tail shorter than a header ends the walk, and the report is still printed from what
        // was found.
        if (file->Read(header, 8) != 8)
            break;
        const uint32_t id = LoadLE32(header), chunkSize = LoadLE32(header + 4);
        const int64_t p = file->GetPos();
        // With no payload the next header follows at once. The id is not marked as found, so an
        // empty chunk is also listed as missing unless another one has data.
        if (chunkSize == 0)
        {
            char unknown[32];
            snprintf(unknown, sizeof(unknown), "unknown id %u", id);
            const char* chunkName = BspChunkName(id);
            cDebugSystem::SendToLog(CH_BSP, "warning: zero sized chunk (%s)!!!\n", chunkName ? chunkName : unknown);
            continue;
        }
        if (id < CHUNK_COUNT)
            found[id] = 1;
        if (id == CHUNK_INFO && chunkSize >= BSP_INFO_SIZE)
        {
            uint8_t info[BSP_INFO_SIZE];
            // Read into a local buffer first, so a short read leaves m_info as it was.
            if (file->Read(info, BSP_INFO_SIZE) == BSP_INFO_SIZE)
                memcpy(m_info, info, sizeof(m_info));
        }
        // A chunk that claims more than the file holds ends the walk: with 100 bytes in all and a
        // payload starting at 20, a size of 90 exceeds the remaining 80. Its id already counts as
        // found.
        if (int64_t(chunkSize) > size - p)
            break;
        // Counted from the payload's start, so it makes no difference whether the info chunk was
        // partly read.
        file->Seek(p + int64_t(chunkSize), 0);
    }
    cFileManager::Close(file);

    auto i32 = [&](int at) { return int32_t(LoadLE32(m_info + at)); };
    cDebugSystem::SendToLog(CH_BSP, "========= bsp check report ===========\n");
    cDebugSystem::SendToLog(CH_BSP, "%s\n", name);
    cDebugSystem::SendToLog(CH_BSP, "builder version %d.%d\n", int(LoadLE16(m_info + BSP_INFO_MAJOR)),
                            int(LoadLE16(m_info + BSP_INFO_MINOR)));
    // The precision stops printing at 32 characters, so the field needs no terminating zero.
    cDebugSystem::SendToLog(CH_BSP, "computer = %.32s\n", reinterpret_cast<const char*>(m_info + BSP_INFO_COMPUTER));
    cDebugSystem::SendToLog(CH_BSP, "merge = %d\n", i32(BSP_INFO_MERGE));
    cDebugSystem::SendToLog(CH_BSP, "tjunc = %d\n", i32(BSP_INFO_TJUNC));
    cDebugSystem::SendToLog(CH_BSP, "flood = %d\n", i32(BSP_INFO_FLOOD));
    cDebugSystem::SendToLog(CH_BSP, "full vis = %d\n", i32(BSP_INFO_FULLVIS));
    cDebugSystem::SendToLog(CH_BSP, "light samples = %d\n", int(LoadLE16(m_info + BSP_INFO_LIGHT_SAMPLES)));
    cDebugSystem::SendToLog(CH_BSP, "onlyents = %d\n", i32(BSP_INFO_ONLYENTS));
    cDebugSystem::SendToLog(CH_BSP, "onlyshaders = %d\n", i32(BSP_INFO_ONLYSHADERS));
    LogTime("bsp", i32(BSP_INFO_BSP_TIME));
    LogTime("vis", i32(BSP_INFO_VIS_TIME));
    LogTime("light", i32(BSP_INFO_LIGHT_TIME));
    LogTime("path", i32(BSP_INFO_PATH_TIME));
    LogTime("eax", i32(BSP_INFO_EAX_TIME));
    for (unsigned id = 0; id < CHUNK_COUNT; ++id)
        if (!found[id])
            cDebugSystem::SendToLog(CH_BSP, "%s not found !!\n", BspChunkName(id));
    cDebugSystem::SendToLog(CH_BSP, "======================================\n");
    GUARD_END;
}
