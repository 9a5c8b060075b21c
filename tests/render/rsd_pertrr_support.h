#pragma once
// Fixture of the PertRR stream-data tests: a Direct3D renderer on the
// stand-in's recording backend, the mesh items declared in a data-item
// file's pool, streams built from mesh trees made in code, and blocks read
// back through the stream-data manager.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "data_item_test_support.h"
#include "io/mem_file.h"
#include "io/stream_endian.h"
#include "render/rsd_manager.h"
#include "render/rsd_pertrr.h"
#include "render_dx_texture_support.h"

class cRSDPertRRTest : public cRenderDXTextureTest
{
protected:
    void SetUp() override
    {
        cRenderDXTextureTest::SetUp();
        ASSERT_EQ(Make(), 1);
        m_dx = static_cast<cRenderDX*>(render);
        DeclareMeshItems(m_file.GetDefPool());
    }
    void TearDown() override
    {
        // Streams give their device buffers back before the device goes.
        while (rsdManager && rsdManager->GetNumInstances() > 0)
            rsdManager->DeleteStreamData(rsdManager->GetInstance(0));
        cRenderDXTextureTest::TearDown();
    }

    // A stream built from the meshes (null when Instance refuses).
    cRSDPertRRDX* Build(const std::vector<tMeshSpec>& meshes)
    {
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), meshes);
        m_file.SetRoot(root);
        return Instance(root);
    }
    cRSDPertRRDX* Instance(cDataItemNode* root)
    {
        auto* data = static_cast<cRSDPertRRDX*>(rsdManager->InstanceStreamData("RSDPertRRXBOX"));
        if (!data->Instance(root))
        {
            rsdManager->DeleteStreamData(data);
            return nullptr;
        }
        return data;
    }

    // The stream loaded from the bytes, read from a heap block of their
    // exact size; consumed is what Load read.
    cRSDPertRRDX* LoadBlock(const std::string& bytes, int64_t* consumed = nullptr)
    {
        std::vector<char> block(bytes.begin(), bytes.end());
        cMemFile file;
        file.Open(block.empty() ? nullptr : block.data(), static_cast<int64_t>(block.size()));
        cRSD* data = rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file);
        if (consumed)
            *consumed = file.GetPos();
        return static_cast<cRSDPertRRDX*>(data);
    }
    // Built, saved and loaded again.
    cRSDPertRRDX* BuildAndLoad(const std::vector<tMeshSpec>& meshes)
    {
        cRSDPertRRDX* built = Build(meshes);
        if (!built)
            return nullptr;
        const std::string bytes = Saved(built);
        rsdManager->DeleteStreamData(built);
        return LoadBlock(bytes);
    }
    static std::string Saved(const cRSD* data)
    {
        return WrittenBytes([data](FILE* f) { data->Save(f); });
    }

    cTestDataItemFile m_file;
    cRenderDX* m_dx = nullptr;
};

// Two meshes carrying both index forms (a striped stream): 4 vertices on
// "hip" (strip of 2 triangles), 6 on "spine" (strip of 4).
inline std::vector<tMeshSpec> StripedMeshes()
{
    return {{"hip", 4, false, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
            {"spine", 6, false, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}}};
}

// The same meshes as lists only.
inline std::vector<tMeshSpec> ListedMeshes()
{
    std::vector<tMeshSpec> meshes = StripedMeshes();
    for (tMeshSpec& mesh : meshes)
        mesh.strip.clear();
    return meshes;
}

// The geometry part's size for bone names.
inline int GeometryBytes(std::initializer_list<const char*> names)
{
    int size = 8;
    for (const char* name : names)
        size += 2 + static_cast<int>(strlen(name)) + 24;
    return size;
}

inline std::string U32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLE32(&s[0], v);
    return s;
}

inline std::string U16(uint16_t v)
{
    std::string s(2, '\0');
    StoreLE16(&s[0], v);
    return s;
}
