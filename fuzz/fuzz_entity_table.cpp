// The whole-table entity reader (LoadManagerEntities): the bytes load into
// a fresh manager whose registry knows the base entity and a lamp with an
// entity reference, a reference list, an owned spare entity and a static
// address, then the references are relinked and the entities moved and
// destroyed with their manager. Properties: the reader never reads past the
// data; a table that loads saves again, and that save loads into another
// fresh manager and saves the same bytes.
#include <string>
#include <vector>

#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/entity_table_save.h"
#include "entity/obj_entity.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "test_lamp_entity.h"

namespace {

void Register()
{
    static const bool done = [] {
        cObjManager::AddReplicator(&cTestLamp::m_classcTestLamp);
        return true;
    }();
    (void)done;
}

// Lamps, and the lamps they own, let go of what they refer to.
void LetGo(cObjEntity* e, int depth = 0)
{
    if (!e || depth > 64 || e->GetReplicator() != &cTestLamp::m_classcTestLamp)
        return;
    cTestLamp* lamp = static_cast<cTestLamp*>(e);
    lamp->LetGo();
    LetGo(lamp->m_pSpare, depth + 1);
}

std::string Saved(cObjManager& m)
{
    cByteStream out;
    if (!SaveManagerEntities(out, &m))
        FuzzFail("a loaded table does not save");
    return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
}

// Loads bytes into m; 1 when the whole table loaded.
int Load(cObjManager& m, const std::string& bytes)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    cByteStream in;
    in.SetBuf(copy.empty() ? nullptr : copy.data(), int(copy.size()), 0);
    const int ok = LoadManagerEntities(in, &m);
    if (in.GetPos() > copy.size())
        FuzzFail("the reader read past the data");
    return ok;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    Register();
    std::vector<std::string> seeds;
    {
        cObjManager m;
        seeds.push_back(Saved(m));
    }
    cObjManager m;
    char pos[] = "position", ang[] = "angle", p[] = "100 200 300", a[] = "0 90 0";
    m.AddEntity("base_entity", 0);
    m.AddEntity("test_lamp", 0);
    m.AddEntity("base_entity", 0);
    m.RemoveEntity(2, 1);   // an empty slot in the middle
    m.AddEntity("base_entity", 0);
    m.Get(0)->HandleKey(pos, p);
    m.Get(0)->HandleKey(ang, a);
    cTestLamp* lamp = static_cast<cTestLamp*>(m.Get(1));
    lamp->m_nBrightness = 5;
    lamp->m_target = m.Get(3);
    lamp->m_watchers.SetSize(2);
    lamp->m_watchers[0] = m.Get(0);
    lamp->m_watchers[1] = lamp;
    lamp->m_pSpare = cObjManager::CreateEntity("base_entity");
    m.Get(3)->Attach(0, -1, 1, tVect3(0, 1, 0));
    seeds.push_back(Saved(m));
    for (int i = 0; i < m.GetEntityCount(); ++i)
        LetGo(m.Get(i));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Register();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        cObjManager m;
        if (Load(m, bytes))
        {
            const std::string again = Saved(m);
            cObjManager other;
            if (!Load(other, again))
                FuzzFail("a loaded table saved a table that does not load");
            if (Saved(other) != again)
                FuzzFail("a table loaded and saved twice gives other bytes");
            for (int i = 0; i < other.GetEntityCount(); ++i)
                LetGo(other.Get(i));
        }
        for (int i = 0; i < m.GetEntityCount(); ++i)
            if (cObjEntity* e = m.Get(i))
                e->SetPos(tVect3(float(i), 2, 3));
        for (int i = 0; i < m.GetEntityCount(); ++i)
            LetGo(m.Get(i));
    }
    ClearReferenceList();
    SetLoadSaveObjManager(nullptr);
    FuzzEndInput();
    return 0;
}
