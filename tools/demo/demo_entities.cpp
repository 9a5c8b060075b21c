// The demo's entities: its own lamp class, a level built from key/value
// text, and saving and loading them through the console.
#include "demo_entities.h"

#include <sys/stat.h>

#include <vector>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/entity_table_save.h"
#include "entity/safe_ptr.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "io/pak_stdio.h"

namespace
{

class cDemoLamp : public cObjEntity
{
public:
    static cEntityReplicator m_classcDemoLamp;
    static tEntityVar m_saveLamp[2];
    static cObjEntity* Create() { return snew<cDemoLamp>(); }
    cEntityReplicator* GetReplicator() const override { return &m_classcDemoLamp; }
    int HandleKey(char* name, char* value) override
    {
        if (cObjEntity::HandleKey(name, value))
            return 1;
        if (strcasecmp(name, "brightness") != 0)
            return 0;
        m_fBrightness = s_keyBrightness.Read(value);
        return 1;
    }
    int Save(cByteStream& s) override { return cObjEntity::Save(s) && SaveFields(s, "cDemoLamp", this, m_saveLamp, 2); }
    int Load(cByteStream& s) override { return cObjEntity::Load(s) && LoadFields(s, "cDemoLamp", this, m_saveLamp, 2); }

    float m_fBrightness = 1.0f;
    cSafePtr<cObjEntity> m_target;
    static cKeyFloatProperty s_keyBrightness;
};

cEntityReplicator cDemoLamp::m_classcDemoLamp = {"cDemoLamp", int(sizeof(cDemoLamp)), "demo_lamp", -1, 0,
                                                 &cObjEntity::m_classcObjEntity, &cDemoLamp::Create};
cKeyFloatProperty cDemoLamp::s_keyBrightness("brightness", "light strength", 1.0f);
ENTITY_SAVE_TABLE_BEGIN
tEntityVar cDemoLamp::m_saveLamp[2] = {
    {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cDemoLamp, m_fBrightness), 1, 0, 0},
    {ENTITY_VAR_SAFE_PTR, ENTITY_VAR_FIELD(cDemoLamp, m_target), 1, 0, 0},
};
ENTITY_SAVE_TABLE_END

// The demo level's entities as a level stores them: type, then key/value pairs.
const char* const s_level[][7] = {
    {"base_entity", "position", "100 200 300", "angle", "0 90 0", "mass", "2"},
    {"demo_lamp", "position", "100 450 300", "brightness", "0.75", nullptr, nullptr},
    {"base_entity", "position", "-200 0 500", "model_name", "", nullptr, nullptr},
};

cObjManager* g_pEntities = nullptr;
const char kSaveFile[] = "Save\\demo.sav";

void BuildLevel(cObjManager* m)
{
    for (const auto& entry : s_level)
    {
        const int slot = m->AddEntity(entry[0], 0);
        cObjEntity* e = m->Get(slot);
        if (!e)
            continue;
        for (int k = 1; k + 1 < 7 && entry[k]; k += 2)
        {
            std::vector<char> name(entry[k], entry[k] + strlen(entry[k]) + 1);
            std::vector<char> value(entry[k + 1], entry[k + 1] + strlen(entry[k + 1]) + 1);
            e->HandleKey(name.data(), value.data());
        }
    }
    // The lamp hangs 1 m above the first entity and faces it.
    if (cObjEntity* lamp = m->Get(1))
    {
        lamp->Attach(0, -1, 1, tVect3(0.0f, 1.0f, 0.0f));
        static_cast<cDemoLamp*>(lamp)->m_target = m->Get(0);
    }
}

void DemoSave()
{
    GUARD_BEGIN("DemoSave");
    cByteStream out;
    const int ok = SaveManagerEntities(out, g_pEntities);
    mkdir("Save", 0755);
    FILE* f = PakFopen(kSaveFile, "wb");
    if (!f || !ok || PakFwrite(out.GetBuf(), 1, out.GetSize(), f) != out.GetSize())
        cDebugSystem::SendToLog(CH_APP, "demo_save: could not write '%s'\n", kSaveFile);
    else
        cDebugSystem::SendToLog(CH_APP, "demo_save: %d entities, %u bytes\n", g_pEntities->GetEntityCount(), out.GetSize());
    if (f)
        PakFclose(f);
    GUARD_END;
}

void DemoLoad()
{
    GUARD_BEGIN("DemoLoad");
    FILE* f = PakFopen(kSaveFile, "rb");
    std::vector<uint8_t> bytes;
    if (f)
    {
        uint8_t chunk[4096];
        size_t n;
        while ((n = PakFread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        PakFclose(f);
    }
    cObjManager* fresh = snew<cObjManager>();
    cByteStream in;
    in.SetBuf(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), 0);
    if (bytes.empty() || !LoadManagerEntities(in, fresh))
    {
        cDebugSystem::SendToLog(CH_APP, "demo_load: '%s' did not load; the running entities stay\n", kSaveFile);
        sdelete(fresh);
        return;
    }
    sdelete(g_pEntities);
    g_pEntities = fresh;
    const cObjEntity* lamp = g_pEntities->Get(1);
    cDebugSystem::SendToLog(CH_APP, "demo_load: %d entities, the lamp at (%.2f, %.2f, %.2f)\n", g_pEntities->GetEntityCount(),
                            lamp ? double(lamp->GetPos().x) : 0.0, lamp ? double(lamp->GetPos().y) : 0.0,
                            lamp ? double(lamp->GetPos().z) : 0.0);
    GUARD_END;
}

void DemoDumpKeys()
{
    if (cObjManager::DumpClassesKeys("demo_keys.lua"))
        cDebugSystem::SendToLog(CH_APP, "demo_dumpkeys: wrote demo_keys.lua\n");
}

}   // namespace

void DemoEntitiesInit()
{
    GUARD_BEGIN("DemoEntitiesInit");
    if (cObjManager::GetClassIdByName("demo_lamp") < 0)
        cObjManager::AddReplicator(&cDemoLamp::m_classcDemoLamp);
    g_pEntities = snew<cObjManager>();
    BuildLevel(g_pEntities);
    if (console)
    {
        console->AddStaticFunc("demo_save", ConsoleStaticFunc(DemoSave), -1);
        console->AddStaticFunc("demo_load", ConsoleStaticFunc(DemoLoad), -1);
        console->AddStaticFunc("demo_dumpkeys", ConsoleStaticFunc(DemoDumpKeys), -1);
    }
    cDebugSystem::SendToLog(CH_APP, "demo: %d entities built from key/value text\n", g_pEntities->GetEntityCount());
    GUARD_END;
}

void DemoEntitiesDone()
{
    quietsdelete(g_pEntities);
}
