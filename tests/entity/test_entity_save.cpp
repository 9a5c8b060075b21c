// Entity save and load: the base record byte for byte, a small level saved
// and loaded into a fresh manager with its references relinked, broken
// saves and a mutation run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_mutator.h"
#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/entity_table_save.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "log_fixture.h"
#include "core/strings.h"
#include "physics/phys_constraint.h"
#include "physics/phys_manager.h"
#include "render/shader_manager.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/state.h"
#include "test_lamp_entity.h"
#include "tests/render/null_render_support.h"

namespace
{

// An entity wired to the other subsystems: a joint of its manager's physics
// manager, two shaders, two script object indices, a script object and a
// script function handle (owned), saved after the base fields.
class cTestRigged : public cObjEntity
{
public:
    static cEntityReplicator m_classcTestRigged;
    static tEntityVar m_saveRigged[5];
    static cObjEntity* Create() { return snew<cTestRigged>(); }
    cEntityReplicator* GetReplicator() const override { return &m_classcTestRigged; }
    ~cTestRigged() override
    {
        if (m_pOnUse)
            m_pOnUse->Destroy();
    }
    int Save(cByteStream& s) override
    {
        return cObjEntity::Save(s) && SaveFields(s, "cTestRigged", this, m_saveRigged, 5);
    }
    int Load(cByteStream& s) override
    {
        return cObjEntity::Load(s) && LoadFields(s, "cTestRigged", this, m_saveRigged, 5);
    }

    cJoint* m_pHinge = nullptr;
    int m_shaders[2] = {-1, -1};
    int m_scripts[2] = {-1, -1};
    cBaseClass* m_pScript = nullptr;
    cFncHandle* m_pOnUse = nullptr;
};
cEntityReplicator cTestRigged::m_classcTestRigged = {"cTestRigged", int(sizeof(cTestRigged)), "test_rigged", -1, 0,
                                                     &cObjEntity::m_classcObjEntity, &cTestRigged::Create};
ENTITY_SAVE_TABLE_BEGIN
tEntityVar cTestRigged::m_saveRigged[5] = {
    {ENTITY_VAR_JOINT, ENTITY_VAR_FIELD(cTestRigged, m_pHinge), 1, 0, 0},
    {ENTITY_VAR_SHADER, ENTITY_VAR_FIELD(cTestRigged, m_shaders), 2, 0, 0},
    {ENTITY_VAR_SCRIPT_INDEX, ENTITY_VAR_FIELD(cTestRigged, m_scripts), 2, 0, 0},
    {ENTITY_VAR_SCRIPT_OBJECT, ENTITY_VAR_FIELD(cTestRigged, m_pScript), 1, 0, 0},
    {ENTITY_VAR_FUNCTION, ENTITY_VAR_FIELD(cTestRigged, m_pOnUse), 1, 0, 0},
};
ENTITY_SAVE_TABLE_END

// A handle of that function name and class index, as a class manager makes one.
cFncHandle* RiggedHandle(const char* name, int classIndex)
{
    cFncHandle* h = cFncHandle::Create();
    h->m_szName = sstrdup(name);
    h->m_nClass = classIndex;
    return h;
}

constexpr unsigned kLampModule = 0x5A7Eu;

using Bytes = std::vector<uint8_t>;

Bytes Take(cByteStream& s)
{
    return Bytes(s.GetBuf(), s.GetBuf() + s.GetSize());
}

class EntitySaveTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        if (cObjManager::AddReplicator(&cTestLamp::m_classcTestLamp) >= 0)
            cTestLamp::m_classcTestLamp.m_nModuleId = kLampModule;
        if (cObjManager::AddReplicator(&cTestRigged::m_classcTestRigged) >= 0)
            cTestRigged::m_classcTestRigged.m_nModuleId = kLampModule;
    }
    void TearDown() override
    {
        ClearReferenceList();
        SetLoadSaveObjManager(nullptr);
        cObjManager::RemoveInstanceReplicators(kLampModule);
        cLogTest::TearDown();
    }

    static Bytes SaveLevel(cObjManager& m)
    {
        cByteStream out;
        EXPECT_EQ(SaveManagerEntities(out, &m), 1);
        return Take(out);
    }
    static int LoadLevel(cObjManager& m, Bytes bytes)
    {
        cByteStream in;
        in.SetBuf(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), 0);
        return LoadManagerEntities(in, &m);
    }
};

TEST_F(EntitySaveTest, BareBaseEntityRecordIsTheHandComputed347Bytes)
{
    cObjEntity* e = snew<cObjEntity>();
    cByteStream out;
    ASSERT_EQ(e->Save(out), 1);
    Bytes expected;
    auto put = [&](std::initializer_list<uint8_t> b) { expected.insert(expected.end(), b); };
    auto zeros = [&](size_t n) { expected.insert(expected.end(), n, 0); };
    // State block: index -1, render flags 8, model index 2047, parent and
    // tag -1, attachment bits 1, byte 165 1, light bits 0xFF.
    put({0xFF, 0xFF, 0, 0, 8, 0, 0xFF, 0x07});
    zeros(152);
    put({0xFF, 0xFF, 0xFF, 0, 1, 1, 0, 0, 0, 0xFF});
    zeros(6);
    put({1, 0, 0, 0});   // flags
    zeros(2 + 24 + 4);   // properties, box, box-updated flag
    zeros(4 + 4);        // no name, no model
    zeros(12 + 12 + 4);  // position, angle, no physics object
    put({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});   // first and fifth world link index: -1
    zeros(24 + 24);                                          // the world's link boxes
    put({0xFF, 0xFF, 0xFF, 0xFF});   // the world's link word (bound colour)
    zeros(4);                        // user value
    for (int i = 0; i < 16; ++i)
        put({0xFF, 0xFF});           // child slots
    zeros(4 + 1);                    // child count, light count
    ASSERT_EQ(expected.size(), 347u);
    EXPECT_EQ(Take(out), expected);

    // String field: "abc" stores the length 4 with its zero.
    char name[] = "model_name", value[] = "abc";
    e->HandleKey(name, value);
    cByteStream named;
    e->Save(named);
    const Bytes b = Take(named);
    ASSERT_EQ(b.size(), 351u);
    const size_t at = 176 + 4 + 2 + 24 + 4;
    EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 8), (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
    e->Release();
}

TEST_F(EntitySaveTest, LevelRoundTripRelinksReferences)
{
    cObjManager m;
    char pos[] = "position", ang[] = "angle", p[] = "100 200 300", a[] = "0 90 0";
    ASSERT_EQ(m.AddEntity("base_entity", 0), 0);
    ASSERT_EQ(m.AddEntity("test_lamp", 0), 1);
    ASSERT_EQ(m.AddEntity("base_entity", 0), 2);
    m.RemoveEntity(2, 1);   // an empty slot in the middle
    ASSERT_EQ(m.AddEntity("base_entity", 0), 3);
    m.Get(0)->HandleKey(pos, p);
    m.Get(0)->HandleKey(ang, a);
    m.Get(0)->SetUserValue(77);
    cTestLamp* lamp = static_cast<cTestLamp*>(m.Get(1));
    lamp->m_nBrightness = 5;
    lamp->m_target = m.Get(3);
    lamp->m_watchers.SetSize(3);
    lamp->m_watchers[0] = m.Get(0);
    lamp->m_watchers[2] = lamp;
    lamp->m_pSpare = cObjManager::CreateEntity("base_entity");
    lamp->m_pSpare->SetUserValue(9);
    cObjEntity outsider;   // in no manager: stored as -1, relinked to null
    lamp->m_watchers[1] = &outsider;

    const Bytes saved = SaveLevel(m);
    lamp->m_watchers[1] = nullptr;

    cObjManager loaded;
    ASSERT_EQ(LoadLevel(loaded, saved), 1) << LogText();
    ASSERT_EQ(loaded.GetEntityCount(), 4);
    EXPECT_EQ(loaded.Get(2), nullptr);
    const cObjEntity* first = loaded.Get(0);
    EXPECT_FLOAT_EQ(first->GetPos().z, 3.0f);
    EXPECT_FLOAT_EQ(first->GetAngle().y, 90.0f);
    EXPECT_EQ(first->GetUserValue(), 77);
    EXPECT_EQ(first->GetObjIdx(), 0);
    EXPECT_EQ(first->GetState().bytes[0], 0);
    cTestLamp* back = static_cast<cTestLamp*>(loaded.Get(1));
    EXPECT_STREQ(back->GetEntityType(), "test_lamp");
    EXPECT_EQ(back->m_nBrightness, 5);
    EXPECT_EQ(back->m_target.Get(), loaded.Get(3));
    ASSERT_EQ(back->m_watchers.GetCount(), 3);
    EXPECT_EQ(back->m_watchers[0].Get(), loaded.Get(0));
    EXPECT_EQ(back->m_watchers[1].Get(), nullptr);
    EXPECT_EQ(back->m_watchers[2].Get(), back);
    ASSERT_NE(back->m_pSpare, nullptr);
    EXPECT_EQ(back->m_pSpare->GetUserValue(), 9);
    // References: the manager's, plus the cells that point at each.
    EXPECT_EQ(loaded.Get(0)->GetRef(), 2);
    EXPECT_EQ(loaded.Get(3)->GetRef(), 2);
    EXPECT_EQ(back->GetRef(), 2);

    EXPECT_EQ(SaveLevel(loaded), saved) << "saving the loaded level gives the same bytes";
    // The lamp points at itself: break the cycle before the managers go.
    back->m_watchers.Empty();
    lamp->m_watchers.Empty();
}

// Every way a save can be cut or corrupted: one log line, the result 0,
// nothing read past the data, nothing leaked or freed twice.
TEST_F(EntitySaveTest, BrokenSavesFailCleanly)
{
    cObjEntity* e = snew<cObjEntity>();
    char name[] = "model_name", value[] = "Models/lamp.skin";
    e->HandleKey(name, value);
    cByteStream out;
    e->Save(out);
    const Bytes good = Take(out);
    e->Release();

    // Loads into a fresh entity of a manager with a physics manager.
    cPhysManager physics;
    auto load = [&physics](Bytes bytes) {
        cByteStream in;
        in.SetBuf(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), 0);
        cObjManager manager;
        manager.SetPhysManager(&physics);
        manager.AddEntity("base_entity", 0);
        return manager.Get(0)->Load(in);
    };
    ASSERT_EQ(load(good), 1);

    // Cut at every byte: each shorter record fails with one line.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        const size_t before = LogSize();
        EXPECT_EQ(load(Bytes(good.begin(), good.begin() + cut)), 0) << cut;
        EXPECT_EQ(CountOf(LogTextFrom(before), "LoadFields: 'cObjEntity'"), 1) << cut;
    }

    const size_t nameAt = 176 + 4 + 2 + 24 + 4;
    struct
    {
        const char* what;
        size_t at;
        Bytes bytes;
        const char* line;
    } rows[] = {
        {"string length 2^31", nameAt, {0, 0, 0, 0x80}, "string longer than the data left"},
        {"model flag with an empty name", nameAt + 4 + 17, {1, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"model flag with a name nobody can load", nameAt + 4 + 17, {1, 0, 0, 0, 2, 0, 0, 0, 'x', 0}, "cannot be created"},
        {"physics flag with an index past the physics manager", nameAt + 4 + 17 + 4 + 24, {1, 0, 0, 0, 7, 0, 0, 0, 1},
         "physics object index past the physics manager"},
    };
    for (const auto& row : rows)
    {
        Bytes b(good.begin(), good.begin() + row.at);
        b.insert(b.end(), row.bytes.begin(), row.bytes.end());
        // The rest of the record after the replaced field.
        if (row.line == nullptr)
        {
            // The empty name stands for the absent model: the record goes on.
            b.insert(b.end(), good.begin() + row.at + 4, good.end());
            EXPECT_EQ(load(b), 1) << row.what << LogText();
            continue;
        }
        b.insert(b.end(), 400, 0);
        const size_t before = LogSize();
        EXPECT_EQ(load(b), 0) << row.what;
        EXPECT_NE(LogTextFrom(before).find(row.line), std::string::npos) << row.what << LogTextFrom(before);
    }
}

TEST_F(EntitySaveTest, BrokenListsAndSubEntities)
{
    cObjManager m;
    m.AddEntity("test_lamp", 0);
    cTestLamp* lamp = static_cast<cTestLamp*>(m.Get(0));
    lamp->m_pSpare = cObjManager::CreateEntity("base_entity");
    cByteStream out;
    SetLoadSaveObjManager(&m);
    BuildReferenceList();
    lamp->Save(out);
    ClearReferenceList();
    const Bytes good = Take(out);
    const size_t listAt = 347 + 4 + 4;   // base record, brightness, target

    struct
    {
        const char* what;
        Bytes bytes;
        const char* line;
    } rows[] = {
        {"list count -1", {0xFF, 0xFF, 0xFF, 0xFF}, "reference list longer"},
        {"list count 2^31", {0, 0, 0, 0x80}, "reference list longer"},
        {"unknown sub-entity type", {0, 0, 0, 0, 1, 0, 0, 0, 'g', 'h', 'o', 's', 't', 0}, "no class registers the sub-entity type 'ghost'"},
        {"sub-entity type name of 200 characters", [] {
             Bytes b = {0, 0, 0, 0, 1, 0, 0, 0};
             b.insert(b.end(), 200, 'n');
             b.push_back(0);
             return b;
         }(), "too long"},
    };
    for (const auto& row : rows)
    {
        Bytes b(good.begin(), good.begin() + listAt);
        b.insert(b.end(), row.bytes.begin(), row.bytes.end());
        cByteStream in;
        in.SetBuf(b.data(), int(b.size()), 0);
        cObjEntity* fresh = cObjManager::CreateEntity("test_lamp");
        const size_t before = LogSize();
        EXPECT_EQ(fresh->Load(in), 0) << row.what;
        EXPECT_NE(LogTextFrom(before).find(row.line), std::string::npos) << row.what;
        EXPECT_LE(in.GetPos(), b.size());
        fresh->Release();
        ClearReferenceList();
    }
}

// Parent and child indices come from the save: two entities naming each
// other as parent and as every child must not make the updates run away.
TEST_F(EntitySaveTest, LoadedAttachmentCyclesEnd)
{
    cObjEntity* bare = snew<cObjEntity>();
    cByteStream out;
    bare->Save(out);
    bare->Release();
    const Bytes record = Take(out);
    ASSERT_EQ(record.size(), 347u);
    cObjManager m;
    for (int i = 0; i < 2; ++i)
    {
        Bytes b = record;
        const uint8_t other = uint8_t(1 - i);
        b[160] = other;   // parent index
        b[161] = 0;
        b[164] = 3;       // follow the angle, apply the offset
        b[32] = 0;        // offset x = 1.0f
        b[33] = 0;
        b[34] = 0x80;
        b[35] = 0x3F;
        for (int c = 0; c < 16; ++c)   // child slots at byte 310
        {
            b[310 + 2 * c] = other;
            b[311 + 2 * c] = 0;
        }
        b[342] = 16;   // child count
        cByteStream in;
        in.SetBuf(b.data(), int(b.size()), 0);
        m.AddEntity("base_entity", 0);
        ASSERT_EQ(m.Get(i)->Load(in), 1);
    }
    m.Get(0)->SetPos(tVect3(1, 2, 3));
    m.Get(1)->SetAngle(tVect3(0, 10, 0));
    m.Get(0)->Update(0.1f);
    tAABB box(0, 0, 0, 1, 1, 1);
    m.Get(0)->AddChildBoundRec(box);
    m.Get(0)->DetachAll();
    EXPECT_EQ(m.Get(0)->GetChildCount(), 0);
}

// Fixed-seed mutants of a saved small level: every load either succeeds or
// fails cleanly (the sanitizer build checks the memory side).
TEST_F(EntitySaveTest, MutatedLevelsNeverCrash)
{
    cObjManager m;
    char pos[] = "position", p[] = "100 200 300", key[] = "model_name", name[] = "Models/a.skin";
    m.AddEntity("base_entity", 0);
    m.AddEntity("test_lamp", 0);
    m.AddEntity("base_entity", 0);
    m.Get(0)->HandleKey(pos, p);
    m.Get(2)->HandleKey(key, name);
    cTestLamp* lamp = static_cast<cTestLamp*>(m.Get(1));
    lamp->m_target = m.Get(2);
    lamp->m_watchers.SetSize(2);
    lamp->m_watchers[0] = m.Get(0);
    lamp->m_pSpare = cObjManager::CreateEntity("base_entity");
    m.AddEntity("test_rigged", 0);
    cTestRigged* rigged = static_cast<cTestRigged*>(m.Get(3));
    rigged->m_scripts[0] = 2;
    rigged->m_pOnUse = RiggedHandle("OnUse", 4);
    const Bytes saved = SaveLevel(m);
    const std::string valid(saved.begin(), saved.end());

    cByteMutator mutator(84u);
    int loadedWhole = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const std::string mutant = mutator.Mutate(valid, {0, 0xFFFF, 0x8000}, {0, 0xFFFFFFFFu, 0x80000000u, 3, 1024});
        cObjManager fresh;
        loadedWhole += LoadLevel(fresh, Bytes(mutant.begin(), mutant.end()));
        // Counted pointers of a mutant may form cycles (a lamp watching or
        // targeting itself, or its own spare): broken before the manager goes.
        for (int s = 0; s < fresh.GetEntityCount(); ++s)
            for (cObjEntity* e = fresh.Get(s); e && e->IsEntityKindOf("test_lamp");)
            {
                cTestLamp* lamp = static_cast<cTestLamp*>(e);
                lamp->m_watchers.Empty();
                lamp->m_target = nullptr;
                e = lamp->m_pSpare;
            }
    }
    EXPECT_GT(loadedWhole, 0);
}

// A class manager whose saved-index map is index + 10 below 5 and that
// makes handles by name.
class cRiggedClassManager : public cClassManager
{
public:
    int GetNewIdx(int index) override { return index >= 0 && index < 5 ? index + 10 : -1; }
    cFncHandle* GetFunctionHandle(const char* name, int classIndex) override
    {
        return *name ? RiggedHandle(name, classIndex) : nullptr;
    }
};

// Joints, shaders and script objects: saved by index or name and found again
// on load; bad indices and names fail or load as none.
class EntityRiggedSaveTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        if (cObjManager::AddReplicator(&cTestRigged::m_classcTestRigged) >= 0)
            cTestRigged::m_classcTestRigged.m_nModuleId = kLampModule;
        ASSERT_EQ(shaderManager->ExecuteBuffer("function EntityWall()\n  BeginShader()\n  EndShader()\nend\n"), 1);
        g_pClassManager = snew<cRiggedClassManager>();
    }
    void TearDown() override
    {
        quietsdelete(g_pClassManager);
        ClearReferenceList();
        SetLoadSaveObjManager(nullptr);
        cObjManager::RemoveInstanceReplicators(kLampModule);
        cNullRenderTest::TearDown();
    }
};

TEST_F(EntityRiggedSaveTest, JointShaderAndScriptFieldsRoundTrip)
{
    cPhysManager physics(4, 4);
    cJoint* joints[2] = {snew<cJoint>(PhysJointType(0)), snew<cJoint>(PhysJointType(0))};
    for (cJoint* j : joints)
        ASSERT_EQ(physics.AddJoint(j), 1);
    cObjManager m;
    m.SetPhysManager(&physics);
    m.AddEntity("test_rigged", 0);
    cTestRigged* e = static_cast<cTestRigged*>(m.Get(0));
    e->m_pHinge = joints[1];
    e->m_shaders[0] = shaderManager->LoadShader("EntityWall");
    ASSERT_GE(e->m_shaders[0], 0);
    e->m_scripts[0] = 2;
    cBaseClass script;
    script.SetObjID(3);
    e->m_pScript = &script;
    e->m_pOnUse = RiggedHandle("OnUse", 4);

    cByteStream out;
    ASSERT_EQ(e->Save(out), 1);
    const Bytes saved = Take(out);
    // After the 347 base bytes: joint 1; "EntityWall" and a null string;
    // indices 2 and -1; object 3; the handle's flag, name and class.
    Bytes tail = {1, 0, 0, 0, 11, 0, 0, 0, 'E', 'n', 't', 'i', 't', 'y', 'W', 'a', 'l', 'l', 0, 0, 0, 0, 0,
                  2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0, 'O', 'n', 'U', 's', 'e', 0, 4, 0, 0, 0};
    ASSERT_EQ(saved.size(), 347u + tail.size());
    EXPECT_EQ(Bytes(saved.begin() + 347, saved.end()), tail);

    // The shader is gone by load time: loaded again on the spot.
    shaderManager->DeleteShader(e->m_shaders[0]);
    ASSERT_LT(shaderManager->GetShaderIndex("EntityWall"), 0);
    auto load = [&](const Bytes& bytes, cTestRigged*& into) {
        cByteStream in;
        in.SetBuf(const_cast<uint8_t*>(bytes.data()), int(bytes.size()), 0);
        const int slot = m.AddEntity("test_rigged", 0);
        into = static_cast<cTestRigged*>(m.Get(slot));
        return into->Load(in);
    };
    cTestRigged* back = nullptr;
    ASSERT_EQ(load(saved, back), 1) << LogText();
    EXPECT_EQ(back->m_pHinge, joints[1]);
    ASSERT_GE(back->m_shaders[0], 0);
    EXPECT_STREQ(shaderManager->GetShaderName(back->m_shaders[0]), "EntityWall");
    EXPECT_EQ(back->m_shaders[1], -1);
    EXPECT_EQ(back->m_scripts[0], 12) << "mapped to the object's index after the load";
    EXPECT_EQ(back->m_scripts[1], -1);
    EXPECT_EQ(back->m_pScript, nullptr) << "object 13 has no record";
    ASSERT_NE(back->m_pOnUse, nullptr);
    EXPECT_STREQ(back->m_pOnUse->m_szName, "OnUse");
    EXPECT_EQ(back->m_pOnUse->m_nClass, 4);

    // Broken or unknown values after the base record.
    const size_t shaderAt = 347 + 4;
    struct
    {
        const char* what;
        size_t at;
        Bytes bytes;
        const char* line;   // null: loads, the field as none
    } rows[] = {
        {"joint index past the physics manager", 347, {7, 0, 0, 0}, "joint index past the physics manager"},
        {"joint index -2", 347, {0xFE, 0xFF, 0xFF, 0xFF}, "joint index past the physics manager"},
        {"shader name length 2^31", shaderAt, {0, 0, 0, 0x80}, "string longer than the data left"},
        {"a shader name nobody can load", shaderAt, {6, 0, 0, 0, 'G', 'h', 'o', 's', 't', 0}, nullptr},
        {"function name of 300 characters", shaderAt + 15 + 4 + 8 + 4, [] {
             Bytes b = {1, 0, 0, 0};
             b.insert(b.end(), 300, 'f');
             b.push_back(0);
             return b;
         }(), "function name too long"},
        {"function owner cut short", shaderAt + 15 + 4 + 8 + 4, {1, 0, 0, 0, 'O', 'n', 0, 4}, "function owner cut short"},
    };
    for (const auto& row : rows)
    {
        Bytes b(saved.begin(), saved.begin() + row.at);
        b.insert(b.end(), row.bytes.begin(), row.bytes.end());
        if (!row.line)
            b.insert(b.end(), saved.begin() + row.at + 15, saved.end());   // the rest after "EntityWall"
        const size_t before = LogSize();
        cTestRigged* fresh = nullptr;
        const int result = load(b, fresh);
        if (!row.line)
        {
            EXPECT_EQ(result, 1) << row.what << LogTextFrom(before);
            EXPECT_EQ(fresh->m_shaders[0], -1) << row.what;
            EXPECT_NE(LogTextFrom(before).find("Couldn't load shader 'Ghost'"), std::string::npos) << row.what;
            continue;
        }
        EXPECT_EQ(result, 0) << row.what;
        EXPECT_EQ(CountOf(LogTextFrom(before), "LoadFields: 'cTestRigged'"), 1) << row.what << LogTextFrom(before);
        EXPECT_NE(LogTextFrom(before).find(row.line), std::string::npos) << row.what << LogTextFrom(before);
    }

    // Without a class manager or a physics manager the fields load as none.
    quietsdelete(g_pClassManager);
    cObjManager bare;
    bare.AddEntity("test_rigged", 0);
    cTestRigged* plain = static_cast<cTestRigged*>(bare.Get(0));
    plain->m_pOnUse = RiggedHandle("Old", 1);   // replaced: the old handle is destroyed
    cByteStream in;
    in.SetBuf(const_cast<uint8_t*>(saved.data()), int(saved.size()), 0);
    ASSERT_EQ(plain->Load(in), 1);
    EXPECT_EQ(plain->m_pHinge, nullptr);
    EXPECT_EQ(plain->m_scripts[0], -1);
    EXPECT_EQ(plain->m_pOnUse, nullptr);
    e->m_pScript = nullptr;
}

}   // namespace
