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
#include "physics/phys_manager.h"

namespace
{

// A lamp of the test's own: a target it points at, a list of watchers, an
// owned spare entity and a static address, saved after the base fields.
class cTestLamp : public cObjEntity
{
public:
    static cEntityReplicator m_classcTestLamp;
    static tEntityVar m_saveLamp[5];
    static int s_staticWord;
    static cObjEntity* Create() { return snew<cTestLamp>(); }
    cEntityReplicator* GetReplicator() const override { return &m_classcTestLamp; }
    ~cTestLamp() override
    {
        if (m_pSpare)
            m_pSpare->Release();
    }
    int Save(cByteStream& s) override
    {
        return cObjEntity::Save(s) && SaveFields(s, "cTestLamp", this, m_saveLamp, 5);
    }
    int Load(cByteStream& s) override
    {
        return cObjEntity::Load(s) && LoadFields(s, "cTestLamp", this, m_saveLamp, 5);
    }
    void EnumEntities(cList<cObjEntity*>* list) override
    {
        cObjEntity::EnumEntities(list);
        EnumEntitiesA(list, this, m_saveLamp, 5);
    }

    int m_nBrightness = 0;
    cSafePtr<cObjEntity> m_target;
    cSafePtrList<cObjEntity> m_watchers;
    cObjEntity* m_pSpare = nullptr;
};
cEntityReplicator cTestLamp::m_classcTestLamp = {"cTestLamp", int(sizeof(cTestLamp)), "test_lamp", -1, 0,
                                                 &cObjEntity::m_classcObjEntity, &cTestLamp::Create};
int cTestLamp::s_staticWord = 0;
ENTITY_SAVE_TABLE_BEGIN
tEntityVar cTestLamp::m_saveLamp[5] = {
    {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cTestLamp, m_nBrightness), 1, 0, 0},
    {ENTITY_VAR_SAFE_PTR, ENTITY_VAR_FIELD(cTestLamp, m_target), 1, 0, 0},
    {ENTITY_VAR_SAFE_LIST, ENTITY_VAR_FIELD(cTestLamp, m_watchers), 1, 0, 0},
    {ENTITY_VAR_ENTITY, ENTITY_VAR_FIELD(cTestLamp, m_pSpare), 1, 0, 0},
    {ENTITY_VAR_STATIC, reinterpret_cast<intptr_t>(&cTestLamp::s_staticWord), 1, ENTITY_VAR_ABSOLUTE, 0},
};
ENTITY_SAVE_TABLE_END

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
    zeros(4 + 4 + 24 + 24);   // the world's stamps and boxes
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
    const Bytes saved = SaveLevel(m);
    const std::string valid(saved.begin(), saved.end());

    cByteMutator mutator(84u);
    int loadedWhole = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const std::string mutant = mutator.Mutate(valid, {0, 0xFFFF, 0x8000}, {0, 0xFFFFFFFFu, 0x80000000u, 3, 1024});
        cObjManager fresh;
        loadedWhole += LoadLevel(fresh, Bytes(mutant.begin(), mutant.end()));
        for (int s = 0; s < fresh.GetEntityCount(); ++s)
            if (cObjEntity* e = fresh.Get(s))
                if (e->IsEntityKindOf("test_lamp"))
                    static_cast<cTestLamp*>(e)->m_watchers.Empty();   // cycles
    }
    EXPECT_GT(loadedWhole, 0);
}

}   // namespace
