// Saved entity records loaded as a game load does: each input is one base
// entity record (with a second one behind it when the first loads), loaded
// into a fresh entity of a manager, then a record of an entity with joint,
// shader, script and function fields, then relinked.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "fuzz_support.h"
#include "core/strings.h"
#include "entity/entity_save.h"
#include "io/byte_stream.h"
#include "physics/phys_constraint.h"
#include "script/state.h"

namespace
{
// An entity with the fields that name other subsystems' objects.
class cFuzzRigged : public cObjEntity
{
public:
    // The handle held last, whether set by hand or put there by LoadRigged, is destroyed with the
    // object; the joint and script pointers are not released here.
    ~cFuzzRigged() override
    {
        if (m_pHandle)
            m_pHandle->Destroy();
    }
    // Loading and saving pass the same name, table and count, so LoadRigged expects the layout
    // SaveRigged writes; the 5 must follow the size of s_table.
    int LoadRigged(cByteStream& s) { return LoadFields(s, "cFuzzRigged", this, s_table, 5); }
    int SaveRigged(cByteStream& s) { return SaveFields(s, "cFuzzRigged", this, s_table, 5); }

    cJoint* m_pJoint = nullptr;
    int m_shaders[2] = {-1, -1};
    int m_scripts[3] = {4, -1, 7};
    cBaseClass* m_pScript = nullptr;
    cFncHandle* m_pHandle = nullptr;
    static const tEntityVar s_table[5];
};
// The number after each field is its element count, 2 for m_shaders and 3 for m_scripts, and has
// to change with the array.
ENTITY_SAVE_TABLE_BEGIN
const tEntityVar cFuzzRigged::s_table[5] = {
    {ENTITY_VAR_JOINT, ENTITY_VAR_FIELD(cFuzzRigged, m_pJoint), 1, 0, 0},
    {ENTITY_VAR_SHADER, ENTITY_VAR_FIELD(cFuzzRigged, m_shaders), 2, 0, 0},
    {ENTITY_VAR_SCRIPT_INDEX, ENTITY_VAR_FIELD(cFuzzRigged, m_scripts), 3, 0, 0},
    {ENTITY_VAR_SCRIPT_OBJECT, ENTITY_VAR_FIELD(cFuzzRigged, m_pScript), 1, 0, 0},
    {ENTITY_VAR_FUNCTION, ENTITY_VAR_FIELD(cFuzzRigged, m_pHandle), 1, 0, 0},
};
ENTITY_SAVE_TABLE_END
}   // namespace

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
    // The saves run between building and clearing the reference list, with m as the current
    // manager; that pointer is reset before the local m is gone.
    SetLoadSaveObjManager(&m);
    BuildReferenceList();
    m.Get(0)->Save(out);
    seeds.emplace_back(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    // out is not emptied between saves, so the seeds grow: one record, then two, then two and the
    // rigged one, in the order the harness reads them.
    m.Get(1)->Save(out);
    seeds.emplace_back(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    cFuzzRigged rigged;
    rigged.m_pHandle = cFncHandle::Create();
    rigged.m_pHandle->m_szName = sstrdup("OnUse");
    rigged.SaveRigged(out);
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
        int loaded = 0;
        // A refused record ends the loop but its entity stays in the manager: with a good first
        // record and a bad second, loaded is 1 and both slots still reach the relink.
        for (int i = 0; i < 2; ++i)
        {
            m.AddEntity("base_entity", 0);
            if (!m.Get(i)->Load(in))
                break;
            ++loaded;
            if (in.GetPos() > bytes.size())
                FuzzFail("the load read past the data");
        }
        // The rigged record starts where the second base record ended, so it is read only when
        // both loaded.
        if (loaded == 2)
        {
            cFuzzRigged rigged;
            rigged.m_pHandle = cFncHandle::Create();   // replaced by a loaded one
            rigged.LoadRigged(in);
            if (in.GetPos() > bytes.size())
                FuzzFail("the load read past the data");
        }
        SetLoadSaveObjManager(&m);
        BuildReferenceList();
        RelinkEntityReferences();
        ClearReferenceList();
        SetLoadSaveObjManager(nullptr);
        // Slot 1 is empty when the first record was refused, as the loop stopped before adding it.
        if (m.Get(1))
            m.Get(1)->SetPos(tVect3(1, 2, 3));
        if (m.Get(0))
            m.Get(0)->SetPos(tVect3(4, 5, 6));
    }
    FuzzEndInput();
    return 0;
}
