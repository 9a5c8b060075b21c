// The entity's physics object: linking into and out of a physics manager,
// owned and lent objects, and the mass a brush model gives.
#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_system.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"
#include "world/bsp_model.h"

namespace
{

// A box that remembers the last mass and dimensions it was given.
class cPhysLinkProbe : public cPhysicsObject
{
public:
    // Mass 0 builds a wall: immovable.
    explicit cPhysLinkProbe(float mass = 10.0f) : cPhysicsObject(mass, 0.5f, 0.5f, 0.5f, 0) {}
    void SetMass(float m) override
    {
        ++m_nMassCalls;
        m_fMass = m;
        cPhysicsObject::SetMass(m);
    }
    int m_nMassCalls = 0;
    float m_fMass = -1.0f;
};

// An entity whose model names always resolve to the brush model it is
// given, so "model_name" reaches a brush model without a loaded world.
class cPhysLinkDoor : public cObjEntity
{
public:
    explicit cPhysLinkDoor(cModel* model) : m_pBrush(model) {}
    using cObjEntity::SetModel;
    void SetModel(const char* name) override
    {
        if (name && *name)
            cObjEntity::SetModel(m_pBrush);
    }
    void Destroy() override {}
    cModel* m_pBrush;
};

// A brush model of one box with half extents (2, 5, 3): 240 cubic units.
void PhysLinkMakeBrush(cBspModel& model)
{
    model.m_nParts = 1;
    model.m_pParts = static_cast<tBspModelPart*>(cDebugSystem::SafeMalloc(sizeof(tBspModelPart)));
    memset(static_cast<void*>(model.m_pParts), 0, sizeof(tBspModelPart));
    const float half[3] = {2.0f, 5.0f, 3.0f};
    for (int i = 0; i < 3; ++i)
    {
        model.m_pParts[0].axes[i][i] = 1.0f;
        model.m_pParts[0].half[i] = half[i];
    }
}

using EntityPhysicsTest = cLogTest;

TEST_F(EntityPhysicsTest, LinkAndUnlinkKeepOrDeleteTheObject)
{
    cPhysManager physics;
    cObjEntity* e = snew<cObjEntity>();
    cPhysicsObject* body = snew<cPhysicsObject>(5.0f, 0.2f, 0.2f, 0.2f, 0);
    e->SetOwnedPhysObj(body);
    EXPECT_EQ(e->OwnsPhysObj(), 1);
    e->LinkWithPhysics(&physics);
    ASSERT_EQ(body->GetPhysManager(), &physics);
    EXPECT_EQ(body->entity, e);
    const int slot = body->GetIndex();
    EXPECT_EQ(physics.GetObjectA(slot), body);
    e->LinkWithPhysics(&physics);   // already linked: nothing
    EXPECT_EQ(physics.GetObjectA(slot), body);

    // Out of the manager, still the entity's.
    e->UnlinkWithPhysics(0);
    EXPECT_EQ(body->GetPhysManager(), nullptr);
    EXPECT_EQ(physics.GetObjectA(slot), nullptr);
    EXPECT_EQ(e->GetPhysObj(), body);
    e->LinkWithPhysics(&physics);
    ASSERT_EQ(body->GetPhysManager(), &physics);
    // Moving the entity places its body too.
    e->Move(tVect3(4, 5, 6));
    EXPECT_EQ(e->GetPos().y, 5.0f);
    EXPECT_EQ(body->physObj->position.y, 5.0f);

    // Destroying the entity takes its owned object out and deletes it (the
    // sanitizer build sees a leak or a double delete by the manager).
    const int again = body->GetIndex();
    e->Release();
    EXPECT_EQ(physics.GetObjectA(again), nullptr);

    // A lent object is forgotten, never deleted: its owner keeps it.
    cPhysicsObject lent(5.0f, 0.2f, 0.2f, 0.2f, 0);
    cObjEntity* borrower = snew<cObjEntity>();
    borrower->SetPhysObj(&lent);
    EXPECT_EQ(borrower->OwnsPhysObj(), 0);
    borrower->LinkWithPhysics(&physics);
    ASSERT_EQ(lent.GetPhysManager(), &physics);
    borrower->UnlinkWithPhysics(1);
    EXPECT_EQ(borrower->GetPhysObj(), nullptr);
    EXPECT_EQ(lent.GetPhysManager(), nullptr);
    EXPECT_EQ(lent.entity, nullptr) << "the object no longer names the entity";
    borrower->SetPhysObj(&lent);
    borrower->Release();
    EXPECT_EQ(lent.entity, nullptr) << "a dying borrower leaves the lent object without it";

    // Handing over a new owned object deletes the previous one.
    cObjEntity* swapper = snew<cObjEntity>();
    swapper->SetOwnedPhysObj(snew<cPhysicsObject>(1.0f, 0.2f, 0.2f, 0.2f, 0));
    swapper->SetOwnedPhysObj(snew<cPhysicsObject>(2.0f, 0.2f, 0.2f, 0.2f, 0));
    swapper->SetPhysObj(nullptr);   // the owned one goes too
    EXPECT_EQ(swapper->GetPhysObj(), nullptr);
    swapper->Release();
}

TEST_F(EntityPhysicsTest, BrushModelMassComesFromItsBoxesUnlessGiven)
{
    char massKey[] = "mass", modelKey[] = "model_name", door[] = "~1";
    struct Case
    {
        const char* mass;
        float expected;   // the SetMass the model name leads to
    } cases[] = {
        {"1.0", 300.0f * 8.0f * 2.0f * 5.0f * 3.0f},   // the default: the boxes weigh 72000
        {"0.95", 72000.0f},
        {"2.0", 2.0f},                                  // given: kept
        {"1.1", 1.1f},                                  // the window is open at both ends
        {"0.9", 0.9f},
    };
    for (const Case& c : cases)
    {
        cBspModel brush;
        PhysLinkMakeBrush(brush);
        cPhysLinkProbe body;
        cPhysLinkDoor entity(&brush);
        entity.SetPhysObj(&body);
        char value[16];
        strcpy(value, c.mass);
        entity.HandleKey(massKey, value);
        body.m_nMassCalls = 0;
        entity.HandleKey(modelKey, door);
        ASSERT_EQ(entity.GetModel(), &brush) << c.mass;
        EXPECT_EQ(body.m_nMassCalls, 1) << c.mass;
        EXPECT_FLOAT_EQ(body.m_fMass, c.expected) << c.mass;
        entity.SetPhysObj(nullptr);
        entity.SetModel(static_cast<cModel*>(nullptr));
    }

    // An immovable object weighs nothing whatever the boxes hold.
    cBspModel brush;
    PhysLinkMakeBrush(brush);
    cPhysLinkProbe wall(0.0f);
    cPhysLinkDoor entity(&brush);
    entity.SetPhysObj(&wall);
    char one[] = "1.0";
    entity.HandleKey(massKey, one);
    entity.HandleKey(modelKey, door);
    EXPECT_EQ(wall.m_fMass, 0.0f);
    entity.SetPhysObj(nullptr);
    entity.SetModel(static_cast<cModel*>(nullptr));
}

}   // namespace
