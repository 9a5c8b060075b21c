// The entity contract the model code calls: reference counts, the
// manager's table and sides, models and their owners, and the reference
// numbers of saves with the relink pass.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"
#include "model/model.h"
#include "model/model_mesh.h"

namespace {

// An entity that records its Destroy instead of going.
class cKeptEntity : public cObjEntity
{
public:
    void Destroy() override { ++m_nDestroys; }
    int m_nDestroys = 0;
};

class cClient : public cObjManager
{
public:
    int IsClient() override { return 1; }
};

using cEntityTest = cLogTest;

}   // namespace

TEST_F(cEntityTest, ReferencesDestroyAtZeroAndReportNegativeCounts)
{
    cKeptEntity entity;
    EXPECT_EQ(entity.GetRef(), 1);
    EXPECT_EQ(entity.GetObjIdx(), -1);
    entity.InternalAddRef();
    entity.InternalRelease();
    EXPECT_EQ(entity.m_nDestroys, 0);
    entity.InternalRelease();
    EXPECT_EQ(entity.m_nDestroys, 1);
    entity.InternalRelease();
    EXPECT_EQ(entity.m_nDestroys, 1) << "a negative count destroys nothing more";
    EXPECT_NE(LogText().find("InternalRelease: Negative reference count -1 on entity 'base_entity' (idx=-1)"),
              std::string::npos);
    EXPECT_EQ(entity.IsOnLadder(), 0);
    entity.SetOnLadder(1);
    EXPECT_EQ(entity.IsOnLadder(), 0);
    EXPECT_EQ(entity.GetLadderTime(), 0.0f);
    entity.CheckPhysics();
    EXPECT_EQ(entity.GetPhysObj(), nullptr);

    // Counted pointers: a reference per holder, released when they go.
    cObjEntity* shared = snew<cObjEntity>();
    {
        cSafePtr<cObjEntity> a(shared);
        cSafePtr<cObjEntity> b = a;
        EXPECT_EQ(shared->GetRef(), 3);
        b = nullptr;
        EXPECT_EQ(shared->GetRef(), 2);
    }
    EXPECT_EQ(shared->GetRef(), 1);
    shared->InternalRelease();
}

TEST_F(cEntityTest, ManagersKeepSlotsAndTellTheirSide)
{
    cObjManager server;
    cClient client;
    EXPECT_EQ(server.IsServer(), 1);
    EXPECT_EQ(server.IsClient(), 0);
    EXPECT_EQ(client.IsServer(), 0);
    cObjEntity* a = snew<cObjEntity>();
    cObjEntity* b = snew<cObjEntity>();
    EXPECT_EQ(server.AddEntity(a), 0);
    EXPECT_EQ(server.AddEntity(b), 1);
    EXPECT_EQ(client.AddEntity(a), -1) << "an entity of another manager";
    EXPECT_EQ(a->GetObjMgr(), &server);
    a->InternalRelease();   // leaves its slot
    EXPECT_EQ(server.GetEntity(0), nullptr);
    cObjEntity* c = snew<cObjEntity>();
    EXPECT_EQ(server.AddEntity(c), 2) << "freed slots wait until the table has been filled";
    b->InternalRelease();
    c->InternalRelease();
}

TEST_F(cEntityTest, EntitiesOwnTheirModelsAndTurnThem)
{
    cModel model;
    cObjEntity* entity = snew<cObjEntity>();
    entity->SetModel(&model);
    EXPECT_EQ(model.GetOwner(), entity);
    entity->SetAngle(tVect3(0, 90, 0));
    EXPECT_NEAR(model.GetRotAngles().y, 90.0f, 1e-3f);
    entity->SetModel(nullptr);
    EXPECT_EQ(model.GetOwner(), nullptr);
    entity->SetModel(&model);
    entity->InternalRelease();   // forgets the model on the way
    EXPECT_EQ(model.GetOwner(), nullptr);
}

TEST_F(cEntityTest, PendingCellsRelinkByNumber)
{
    cObjManager manager;
    cObjEntity* a = snew<cObjEntity>();
    cObjEntity* b = snew<cObjEntity>();
    manager.AddEntity(a);
    manager.AddEntity(b);
    SetLoadSaveObjManager(&manager);
    BuildReferenceList();
    cSafePtr<cObjEntity> toB(b), none;
    EXPECT_EQ(FindEntityReference(&toB), 1);
    EXPECT_EQ(FindEntityReference(&none), -1);
    EXPECT_EQ(GetEntityFromReference(0), a);
    EXPECT_EQ(GetEntityFromReference(2), nullptr);
    EXPECT_EQ(GetEntityFromReference(-1), nullptr);
    ClearReferenceList();

    // Loaded cells hold numbers, take no reference and are empty until relinked.
    cSafePtr<cObjEntity> first, second;
    first.SetReference(1);
    second.SetReference(7);
    AddEntityPtr4Relink(&first);
    AddEntityPtr4Relink(&first);
    AddEntityPtr4Relink(&second);
    {
        cSafePtr<cObjEntity> gone;
        gone.SetReference(0);
        AddEntityPtr4Relink(&gone);   // destroyed before the pass: dropped from it
    }
    EXPECT_EQ(first.IsPending(), 1);
    EXPECT_EQ(first.GetReference(), 1u);
    EXPECT_EQ(b->GetRef(), 2);
    BuildReferenceList();
    RelinkEntityReferences();
    EXPECT_EQ(first.Get(), b);
    EXPECT_EQ(b->GetRef(), 3);
    EXPECT_EQ(second.Get(), nullptr) << "a number the list lacks";
    EXPECT_EQ(second.IsPending(), 0);
    EXPECT_EQ(a->GetRef(), 1);
    ClearReferenceList();
    first.Release();
    toB.Release();
    a->InternalRelease();
    b->InternalRelease();
}

namespace {

// A model of the given type that records the segment tests asked of it.
class cTypedModel : public cModel
{
public:
    explicit cTypedModel(int type) : m_nType(type) {}
    int GetModelType() override { return m_nType; }
    int Point2Point(const tVect3&, const tVect3&, int flags) override
    {
        m_nFlags = flags;
        return 7;
    }
    int m_nType;
    int m_nFlags = 0;
};

// A skinned model (model type 1 is always a cModelMesh) that notes the test.
class cTypedMesh : public cModelMesh
{
public:
    int Point2Point(const tVect3&, const tVect3&, int flags) override
    {
        m_nFlags = flags;
        return 7;
    }
    int m_nFlags = 0;
};

}   // namespace

TEST_F(cEntityTest, StateBlockPropertiesAndWorldBookkeeping)
{
    cObjEntity entity;
    // The state block's cleared values, with the lit render flag set.
    const uint8_t* s = entity.GetState().bytes;
    EXPECT_EQ(s[0] | s[1] << 8, 0xFFFF) << "object index -1";
    EXPECT_EQ(entity.GetRFlags(), ENTITY_RFLAG_LIT);
    EXPECT_EQ(s[4], 8);
    EXPECT_EQ(s[6] | s[7] << 8, 2047) << "no model index";
    EXPECT_EQ(s[160] | s[161] << 8, 0xFFFF) << "no parent";
    EXPECT_EQ(s[162], 0xFF);
    EXPECT_EQ(s[164], 1);
    EXPECT_EQ(s[165], 1);
    EXPECT_EQ(s[169], 0xFF);
    EXPECT_EQ(entity.GetKind(), ENTITY_KIND_NONE);
    entity.SetKind(ENTITY_KIND_WATER);
    EXPECT_EQ(s[163], ENTITY_KIND_WATER);
    entity.SetRFlags(ENTITY_RFLAG_SHADOW | 0x100);
    EXPECT_EQ(s[4], 0x18);
    EXPECT_EQ(s[5], 0x01);
    entity.ClearRFlags(ENTITY_RFLAG_LIT);
    EXPECT_EQ(entity.TestRFlags(ENTITY_RFLAG_SHADOW | 0x100), 1);
    entity.ClearState();
    EXPECT_EQ(entity.GetKind(), 0);
    EXPECT_EQ(entity.GetRFlags(), 0);

    entity.SetProps(ENTITY_PROP_EXACT_LINK | ENTITY_PROP_HIDDEN);
    entity.ClearProps(ENTITY_PROP_HIDDEN);
    EXPECT_EQ(entity.GetProps(), ENTITY_PROP_EXACT_LINK);
    EXPECT_EQ(entity.TestProps(ENTITY_PROP_EXACT_LINK | ENTITY_PROP_HIDDEN), 0);
    entity.SetPos(tVect3(1, 2, 3));
    EXPECT_EQ(entity.GetPos().z, 3.0f);

    // What the world keeps in the entity starts unlinked.
    EXPECT_EQ(entity.m_nLeafHead, -1);
    EXPECT_EQ(entity.m_nCacheHead, -1);
    EXPECT_EQ(entity.m_nDrawFrame, -1);
    EXPECT_EQ(entity.m_nSelectFrame, -1);
    EXPECT_EQ(entity.GetWaterModel(), nullptr);

    // Segment tests: no model passes, a mesh blocks, a brush model decides.
    EXPECT_EQ(entity.Point2Point(tVect3(0, 0, 0), tVect3(1, 0, 0)), 1);
    cTypedMesh mesh;
    cTypedModel brush(MODEL_TYPE_BRUSH);
    entity.SetModel(&mesh);
    EXPECT_EQ(entity.Point2Point(tVect3(0, 0, 0), tVect3(1, 0, 0)), 0);
    EXPECT_EQ(mesh.m_nFlags, 0);
    entity.SetModel(&brush);
    EXPECT_EQ(entity.Point2Point(tVect3(0, 0, 0), tVect3(1, 0, 0)), 7);
    EXPECT_EQ(brush.m_nFlags, 0x147e3f);
    entity.SetModel(nullptr);
}
