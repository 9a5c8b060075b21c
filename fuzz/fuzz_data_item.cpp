// Data-item texts, definition-pool files and render stream-data blocks: the
// bytes as a data-item file read through a declared pool (and, when it
// loads, written back), as a pool file, and as the block of each stream
// class in a model file. A text gives a tree or a clean trace error; a
// block gives a stream that writes back the bytes it read, or null.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "data_item_corpus.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "platform/message_box.h"
#include "render/rsd_manager.h"
#include "render/rsd_rigid_xbox.h"

namespace {

void Declare(cDataItemFile& file)
{
    file.DeclareHeader();
    DeclareSampleItems(file.GetDefPool());
    DeclareMeshItems(file.GetDefPool());
}

void SetUpOnce()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    setenv("TZ", "UTC", 1);
    tzset();
    SetMessageBoxAnswer(IDNO);
    rsdManager = snew<cRSDManager>();
}

// A tree written by the engine's writer, as text.
class cSeedFile : public cDataItemFile
{
public:
    std::string Write(cDataItemNode* root, const std::string& path)
    {
        m_pDataRoot = root;
        Save(path.c_str());
        return FuzzReadDiskFile(path);
    }
};

std::string BlockOf(const std::vector<tMeshSpec>& meshes, const cDataItemDefPool& pool)
{
    cDataItem* root = BuildMeshTree(pool, meshes);
    cRSD* data = rsdManager->InstanceStreamData("RSDRigidXBOX");
    std::string bytes;
    if (static_cast<cRSDGeometry*>(data)->Instance(static_cast<cDataItemNode*>(root)))
        bytes = WrittenBytes([data](FILE* f) { data->Save(f); });
    rsdManager->DeleteStreamData(data);
    cDataItemDefPool::DestroyItem(root);
    return bytes;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    SetUpOnce();
    std::vector<std::string> seeds = {SampleDataItemText(), SampleDataItemSaved()};
    for (const tDataItemCase& c : DataItemCorpus())
        if (c.text.size() < 1024)
            seeds.push_back(c.text);
    cDataItemDefPool pool;
    pool.AddItemDef("pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    const std::string poolPath = FuzzTempDir() + "/seed.pool";
    pool.Save(poolPath.c_str());
    seeds.push_back(FuzzReadDiskFile(poolPath));

    cSeedFile file;
    DeclareMeshItems(file.GetDefPool());
    seeds.push_back(file.Write(BuildMeshTree(*file.GetDefPool(), TwoMeshes(true)), FuzzTempDir() + "/mesh.dat"));
    for (bool colors : {false, true})
        seeds.push_back(BlockOf(TwoMeshes(colors), *file.GetDefPool()));
    seeds.push_back(BlockOf({{"a", 3, false, {0, 1, 2}, {}}}, *file.GetDefPool()));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    const std::string path = FuzzTempDir() + "/input.dat";
    FuzzWriteFile(path, data, size);

    // As a data-item file, and what loads written back.
    {
        cDataItemFile file;
        Declare(file);
        try
        {
            if (!file.Load(path.c_str()))
                FuzzFail("an existing file did not open");
            try
            {
                file.Save((FuzzTempDir() + "/output.dat").c_str());
            }
            catch (const cBackTraceException&)
            {
            }
        }
        catch (const cBackTraceException&)
        {
        }
    }
    // As a definition-pool file.
    try
    {
        cDataItemDefPool pool;
        pool.Load(path.c_str());
    }
    catch (const cBackTraceException&)
    {
    }
    // As the block of each stream class, read from a heap block of its exact size.
    for (const char* className : {"RSDRigidXBOX", "RSDGeometry"})
    {
        std::vector<char> block(data, data + size);
        cMemFile file;
        file.Open(block.empty() ? nullptr : block.data(), static_cast<int64_t>(block.size()));
        cRSD* stream = rsdManager->InstanceStreamDataAndLoad(className, &file);
        if (stream)
        {
            std::string read(block.data(), static_cast<size_t>(file.GetPos()));
            if (!strcmp(className, "RSDRigidXBOX"))
                for (int m = static_cast<cRSDRigidXBOX*>(stream)->GetNumMeshes(); m > 0; --m)
                    read[read.size() - 14 * m + 1] = read[read.size() - 14 * m + 13] = 0;
            if (WrittenBytes([stream](FILE* f) { stream->Save(f); }) != read)
                FuzzFail(std::string(className) + " writes back other bytes than it read");
            rsdManager->DeleteStreamData(stream);
        }
        if (rsdManager->GetNumInstances() != 0)
            FuzzFail("a stream left behind");
    }
    FuzzEndInput();
    return 0;
}
