#pragma once
// What the world tests share: a fixture that resets the world's static
// state and gives a log and a folder, generated maps, and helpers that find
// and edit chunks of a map's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity/obj_entity.h"
#include "io/stream_endian.h"
#include "log_fixture.h"
#include "platform/message_box.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

// An entity that is only a box: what the queries and ray casts find.
class cTestBox : public cObjEntity
{
public:
    explicit cTestBox(const tAABB& box) { SetAABB(box); }
    void Destroy() override {}
};

class cWorldTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        ResetStatics();
        SetMessageBoxAnswer(IDOK);
    }
    void TearDown() override
    {
        ResetStatics();
        SetMessageBoxAnswer(0);
        cLogTest::TearDown();
    }
    static void ResetStatics()
    {
        cBspTree::inCompiler = 0;
        cBspTree::inViewer = 0;
        cBspTree::useServer = 0;
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A generated map's bytes (written to name in the test folder).
    std::string Generate(const std::string& name, const char* preset = "tworooms", const int* args = nullptr,
                         const tWorldGenOptions& options = tWorldGenOptions())
    {
        const std::string path = Path(name);
        EXPECT_EQ(WorldGenWrite(preset, args, path.c_str(), options), 1) << preset;
        return ReadWholeFile(path);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        FILE* f = fopen(path.c_str(), "wb");
        if (f)
        {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path;
    }
};

// Offset of the header of the first chunk with that id, or npos.
inline size_t FindChunk(const std::string& bytes, uint32_t id)
{
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        if (LoadLE32(&bytes[at]) == id)
            return at;
        at += 8 + LoadLE32(&bytes[at + 4]);
    }
    return std::string::npos;
}

// Every chunk id of the map, in order.
inline std::vector<uint32_t> ChunkIds(const std::string& bytes)
{
    std::vector<uint32_t> ids;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8 + LoadLE32(&bytes[at + 4]))
        ids.push_back(LoadLE32(&bytes[at]));
    return ids;
}

inline std::string Chunk(uint32_t id, const std::string& payload)
{
    std::string c(8, '\0');
    StoreLE32(&c[0], id);
    StoreLE32(&c[4], uint32_t(payload.size()));
    return c + payload;
}

// The map without the chunk of that id.
inline std::string WithoutChunk(const std::string& bytes, uint32_t id)
{
    const size_t at = FindChunk(bytes, id);
    if (at == std::string::npos)
        return bytes;
    return bytes.substr(0, at) + bytes.substr(at + 8 + LoadLE32(&bytes[at + 4]));
}

inline void Put32(std::string& bytes, size_t at, uint32_t v) { StoreLE32(&bytes[at], v); }
inline void Put16(std::string& bytes, size_t at, uint16_t v) { StoreLE16(&bytes[at], v); }
