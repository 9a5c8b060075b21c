// Saved entity records loaded as a game load does: each input is one base
// entity record (with a second one behind it when the first loads), loaded
// into a fresh entity of a manager, then relinked.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cObjManager m;
    m.AddEntity("base_entity", 0);
    m.AddEntity("base_entity", 0);
    char pos[] = "position", p[] = "100 200 300", key[] = "model_name", name[] = "Models/a.skin";
    m.Get(0)->HandleKey(pos, p);
    m.Get(1)->HandleKey(key, name);
    m.Get(1)->Attach(0, -1, 1, tVect3(0, 1, 0));
    cByteStream out;
    SetLoadSaveObjManager(&m);
    BuildReferenceList();
    m.Get(0)->Save(out);
    seeds.emplace_back(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    m.Get(1)->Save(out);
    seeds.emplace_back(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    ClearReferenceList();
    SetLoadSaveObjManager(nullptr);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    cByteStream in;
    in.SetBuf(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), 0);
    {
        cObjManager m;
        for (int i = 0; i < 2; ++i)
        {
            m.AddEntity("base_entity", 0);
            if (!m.Get(i)->Load(in))
                break;
            if (in.GetPos() > bytes.size())
                FuzzFail("the load read past the data");
        }
        SetLoadSaveObjManager(&m);
        BuildReferenceList();
        RelinkEntityReferences();
        ClearReferenceList();
        SetLoadSaveObjManager(nullptr);
        if (m.Get(1))
            m.Get(1)->SetPos(tVect3(1, 2, 3));
        if (m.Get(0))
            m.Get(0)->SetPos(tVect3(4, 5, 6));
    }
    FuzzEndInput();
    return 0;
}
