// The demo's entities: its own lamp class, a level built from key/value
// text, and saving and loading them through the console.
#include "demo_entities.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "demo_shader_text.h"
#include "entity/entity_table_save.h"
#include "entity/safe_ptr.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "io/pak_stdio.h"
#include "model/model_manager.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "entity_lamp_model.h"
#include "worldgen.h"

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

// The demo level's entities as a level stores them: type, then key/value
// pairs ("position" in hundredths of a unit; "@x y z" stands for a place
// in cells of the generated map, filled in when the level is built). The
// first is a lamp stand that floats and turns in the physics manager; the
// demo's lamp hangs from its tag "Hook"; the last has no model.
const char* const s_level[][9] = {
    {"base_entity", "position", "@2.9 1.6 4.0", "angle", "0 0 0", "mass", "2", "model_name", ENTITY_LAMP_SKIN},
    {"demo_lamp", "position", "100 450 300", "brightness", "0.75", "model_name", ENTITY_LAMP_SKIN, nullptr, nullptr},
    {"base_entity", "position", "-200 0 500", "model_name", "", nullptr, nullptr, nullptr, nullptr},
};

cObjManager* g_pEntities = nullptr;
cPhysManager* g_pEntityPhysics = nullptr;
// A physics manager makes the process-wide rigid-body bridge (and its
// world) when there is none, steps it in its Update and deletes it with
// itself, whoever made it. Ours never steps one, and leaves one that another
// scene made before it to that scene.
cPhysBridge* g_pOtherBridge = nullptr;

// Hides the bridge while it lives (only when it is another scene's, with all).
struct tEntityHiddenBridge
{
    explicit tEntityHiddenBridge(int all) : bridge(all || g_pPhysBridge == g_pOtherBridge ? g_pPhysBridge : nullptr)
    {
        if (bridge)
            g_pPhysBridge = nullptr;
    }
    ~tEntityHiddenBridge()
    {
        if (bridge)
            g_pPhysBridge = bridge;
    }
    tEntityHiddenBridge(const tEntityHiddenBridge&) = delete;
    tEntityHiddenBridge& operator=(const tEntityHiddenBridge&) = delete;
    cPhysBridge* bridge;
};
const char kSaveFile[] = "Save\\demo.sav";

// A key value: "@x y z" in map cells becomes hundredths of a unit.
std::string LevelValue(const char* value)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (value[0] != '@' || sscanf(value + 1, "%f %f %f", &x, &y, &z) != 3)
        return value;
    const float k = WorldGenCellSize() * 100.0f;
    char text[96];
    snprintf(text, sizeof(text), "%.0f %.0f %.0f", double(x * k), double(y * k), double(z * k));
    return text;
}

// The loaded lamp models' lights (their parameters are not saved: a model's
// animation writes them) and the world's links of every entity.
void LightAndLink(cObjManager* m)
{
    for (int i = 0; i < m->GetEntityCount(); ++i)
        if (cObjEntity* e = m->Get(i))
        {
            EntityLampLightsOn(e->GetModel());
            e->UpdateAABB();
            if (g_bsp)
                g_bsp->UpdateEntity(e);
        }
}

// Takes the manager's entities out of the world and deletes it; physics
// objects that other entities took over by a load stay in the physics manager.
void DropEntities(cObjManager*& m, int keepPhysics)
{
    if (!m)
        return;
    for (int i = 0; i < m->GetEntityCount(); ++i)
        if (cObjEntity* e = m->Get(i))
        {
            if (g_bsp)
                g_bsp->ClearEntity(e);
            if (keepPhysics)
                e->SetPhysObj(e->GetPhysObj());   // lent from now on: the loaded entity uses it
        }
    quietsdelete(m);
}

// The light engine's pass of dynamic lights: their vertex colours added.
const char kEntityLightShader[] =
    "function DemoEntityLight()\n"
    DEMO_ADDITIVE_VERTEX_COLOR_SHADER_BODY
    "end\n";

void PrepareDynamicLights()
{
    if (!lightEngine || !shaderManager || lightEngine->GetDynamicLightDecalShader() >= 0)
        return;
    if (shaderManager->ExecuteBuffer(kEntityLightShader))
        lightEngine->SetDynamicLightDecalShader(shaderManager->LoadShader("DemoEntityLight"));
}

void BuildLevel(cObjManager* m)
{
    for (const auto& entry : s_level)
    {
        const int slot = m->AddEntity(entry[0], 0);
        cObjEntity* e = m->Get(slot);
        if (!e)
            continue;
        // An entity with a mass gets its physics object before the keys, so
        // that they place, turn and weigh it too.
        for (int k = 1; k + 1 < 9 && entry[k]; k += 2)
            if (!strcmp(entry[k], "mass") && g_pEntityPhysics)
                e->SetOwnedPhysObj(snew<cPhysicsObject>(2.0f, 8.0f, 8.0f, 8.0f, 0));
        for (int k = 1; k + 1 < 9 && entry[k]; k += 2)
        {
            const std::string text = LevelValue(entry[k + 1]);
            std::vector<char> name(entry[k], entry[k] + strlen(entry[k]) + 1);
            std::vector<char> value(text.begin(), text.end());
            value.push_back(0);
            e->HandleKey(name.data(), value.data());
        }
        if (cPhysicsObject* body = e->GetPhysObj())
        {
            // It floats (no weight) and turns; its angle follows the body.
            e->LinkWithPhysics(g_pEntityPhysics);
            body->Fly(1);
            body->SetAngularSpeed(0.0f, 0.6f, 0.0f);   // about the map's up
            e->SetProps(8);
            e->LightsSetBits(0);   // the stand's own lights stay dark: the lamp lights the room
        }
    }
    // The lamp hangs from the stand's hook, follows its turn and faces it.
    cObjEntity* stand = m->Get(0);
    if (cObjEntity* lamp = m->Get(1))
    {
        lamp->Attach(0, stand ? stand->GetTagIndex("Hook") : -1, 1, tVect3(0.0f, 0.0f, 0.0f));
        static_cast<cDemoLamp*>(lamp)->m_target = stand;
    }
    LightAndLink(m);
    if (stand && stand->GetPhysObj())
        cDebugSystem::SendToLog(CH_APP, "demo: the lamp hangs from the stand's tag %d; the stand is body %d of its physics manager\n",
                                m->Get(1) ? m->Get(1)->GetAttachTag() : -1, stand->GetPhysObj()->GetIndex());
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
    fresh->SetPhysManager(g_pEntityPhysics);
    cByteStream in;
    in.SetBuf(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), 0);
    if (bytes.empty() || !LoadManagerEntities(in, fresh))
    {
        cDebugSystem::SendToLog(CH_APP, "demo_load: '%s' did not load; the running entities stay\n", kSaveFile);
        sdelete(fresh);
        return;
    }
    DropEntities(g_pEntities, 1);
    g_pEntities = fresh;
    LightAndLink(g_pEntities);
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
    if (!BuildEntityLampModel("."))
        cDebugSystem::SendToLog(CH_APP, "demo: the lamp model could not be written\n");
    PrepareDynamicLights();
    g_pOtherBridge = g_pPhysBridge;
    g_pEntityPhysics = snew<cPhysManager>(8, 0);
    g_pEntities = snew<cObjManager>();
    g_pEntities->SetPhysManager(g_pEntityPhysics);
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

void DemoEntitiesFrame(float dt)
{
    GUARD_BEGIN("DemoEntitiesFrame");
    static int frame = 0;
    if (!g_pEntities)
        return;
    // The previous frame's world draw gave the entities their dynamic lights.
    if (++frame % 30 == 0)
        if (const cObjEntity* stand = g_pEntities->Get(0))
        {
            int lights = 0;
            for (int i = 0; i < g_pEntities->GetEntityCount(); ++i)
                if (const cObjEntity* e = g_pEntities->Get(i))
                    for (int k = 0; k < e->GetLightSlotCount(); ++k)
                        lights += e->GetLightSlots()[k] >= 0;
            cDebugSystem::SendToLog(CH_APP, "demo: entities at frame %d: the stand at angles (%.1f, %.1f, %.1f), %d dynamic lights\n",
                                    frame, double(stand->GetAngle().x), double(stand->GetAngle().y), double(stand->GetAngle().z), lights);
        }
    if (g_pEntityPhysics)
    {
        const tEntityHiddenBridge hidden(1);
        g_pEntityPhysics->Update(dt);
    }
    for (int i = 0; i < g_pEntities->GetEntityCount(); ++i)
        if (cObjEntity* e = g_pEntities->Get(i))
        {
            e->CheckPhysics();   // children follow through their parent's moves
            e->Update(dt);
            e->UpdateAABB();
            if (g_bsp)
                g_bsp->UpdateEntity(e);
        }
    GUARD_END;
}

void DemoEntitiesDone()
{
    DropEntities(g_pEntities, 0);
    {
        const tEntityHiddenBridge hidden(0);
        quietsdelete(g_pEntityPhysics);
    }
    g_pOtherBridge = nullptr;
}
