// PertRR stream-data blocks: the bytes as the "RSDPertRRXBOX" block of a
// model file, read through the stream-data manager with device buffers made
// on the stand-in's recording device, as a game loads them. Every input
// gives a stream that writes back exactly the bytes it read and whose
// submeshes clip within the shared scratch, or null; nothing is left behind.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "data_item_corpus.h"
#include "fuzz_support.h"
#include "recording_device.h"
#include "io/mem_file.h"
#include "platform/d3d8/sim_config.h"
#include "platform/window.h"
#include "render/data_item_file.h"
#include "render/render_dx.h"
#include "render/rsd_manager.h"
#include "render/rsd_pertrr.h"

namespace {

void SetUpOnce()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // The renderer (made first: it starts without a device) only makes and
    // counts the buffers here.
    render = snew<cRenderDX>();
    if (!MakeRecordingDevice("FuzzPertRR"))
        FuzzFail("no recording device");
    rsdManager = snew<cRSDManager>();
}

std::string BlockOf(const std::vector<tMeshSpec>& meshes, const cDataItemDefPool& pool)
{
    cDataItem* root = BuildMeshTree(pool, meshes);
    cRSD* data = rsdManager->InstanceStreamData("RSDPertRRXBOX");
    std::string bytes;
    if (static_cast<cRSDGeometry*>(data)->Instance(static_cast<cDataItemNode*>(root)))
        bytes = WrittenBytes([data](FILE* f) { data->Save(f); });
    rsdManager->DeleteStreamData(data);
    cDataItemDefPool::DestroyItem(root);
    return bytes;
}

// Each submesh through the near plane at half its depth range.
void ClipEvery(cRSDPertRRDX* stream)
{
    for (int m = 0; m < stream->GetNumMeshes(); ++m)
    {
        const tRSDPertRRMesh& mesh = stream->GetMeshes()[m];
        int count = 0;
        const uint16_t* list = stream->GetMeshListIndices(m, &count);
        float middle = 0.0f;
        if (mesh.vertexCount)
            middle = stream->GetVertexCopy()[mesh.firstVertex + mesh.vertexCount / 2].pos.z;
        m4x4 matrix = i4x4;
        matrix.m[3][2] = -middle;
        stream->ClipNearPlane(stream->GetVertexCopy(), mesh.firstVertex, mesh.vertexCount, list, count, matrix);
        if (cRSDPertRRDX::GetNumClipVertices() > cRSDPertRRDX::GetClipVertexCapacity() ||
            cRSDPertRRDX::GetNumClipIndices() > cRSDPertRRDX::GetClipIndexCapacity())
            FuzzFail("a clip beyond the scratch");
        for (int i = 0; i < cRSDPertRRDX::GetNumClipIndices(); ++i)
            if (cRSDPertRRDX::GetClipIndices()[i] >= cRSDPertRRDX::GetNumClipVertices())
                FuzzFail("a clip index beyond the clip vertices");
    }
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    SetUpOnce();
    cDataItemFile file;
    DeclareMeshItems(file.GetDefPool());
    std::vector<std::string> seeds;
    seeds.push_back(BlockOf({{"hip", 4, false, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
                             {"spine", 6, false, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}}},
                            *file.GetDefPool()));
    seeds.push_back(BlockOf({{"a", 3, false, {}, {0, 1, 2}}, {"b", 4, false, {}, {0, 1, 2, 1, 2, 3}}},
                            *file.GetDefPool()));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    {
        std::vector<char> block(data, data + size);
        cMemFile file;
        file.Open(block.empty() ? nullptr : block.data(), static_cast<int64_t>(block.size()));
        auto* stream = static_cast<cRSDPertRRDX*>(rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file));
        if (stream)
        {
            // The reserved byte of a mesh record is written as 0.
            std::string read(block.data(), static_cast<size_t>(file.GetPos()));
            for (int m = stream->GetNumMeshes(); m > 0; --m)
                read[read.size() - 18 * m + 1] = 0;
            if (WrittenBytes([stream](FILE* f) { stream->Save(f); }) != read)
                FuzzFail("the stream writes back other bytes than it read");
            if (!stream->GetVertexBuffer() || !stream->GetIndexBuffer())
                FuzzFail("a loaded stream without device buffers");
            ClipEvery(stream);
            rsdManager->DeleteStreamData(stream);
        }
    }
    if (rsdManager->GetNumInstances() != 0 || cRSDPertRRDX::GetNumLoaded() != 0)
        FuzzFail("a stream left behind");
    if (static_cast<cRenderDX*>(render)->GetVertexBufferCount() != 0 ||
        static_cast<cRenderDX*>(render)->GetIndexBufferCount() != 0)
        FuzzFail("a device buffer left behind");
    FuzzEndInput();
    return 0;
}
