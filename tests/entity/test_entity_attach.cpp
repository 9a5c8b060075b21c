// Attachments: children follow their parents by object index.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"

namespace
{

// Each test gets a fresh manager with twenty base entities in slots 0 to 19. Slot 0 serves as the
// usual parent, at x = 10 and turned 45 degrees about y; the numbers expected in the tests build
// on that.
class EntityAttachTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m = snew<cObjManager>();
        for (int i = 0; i < 20; ++i)
            m->AddEntity("base_entity", 0);
        E(0)->SetPos(tVect3(10, 0, 0));
        E(0)->SetAngle(tVect3(0, 45, 0));
    }
    void TearDown() override
    {
        // The manager goes before the log fixture is taken down, the reverse of the set-up order.
        sdelete(m);
        cLogTest::TearDown();
    }
    // Looks the entity up by its slot on every call, so after a removal it no longer gives the
    // removed entity.
    cObjEntity* E(int i) { return m->Get(i); }
    cObjManager* m = nullptr;
};

// Compares each axis separately, so a failure names the component, with the rounding tolerance of
// EXPECT_FLOAT_EQ.
void ExpectVect(const tVect3& v, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST_F(EntityAttachTest, RefusedAttachments)
{
    EXPECT_EQ(E(1)->Attach(1, -1, 1, tVect3(0, 0, 0)), 0) << "to itself";
    // Empties the last slot, so that index 19 lies inside the table but holds no entity.
    m->RemoveEntity(19, 1);
    EXPECT_EQ(E(1)->Attach(19, -1, 1, tVect3(0, 0, 0)), 0) << "to an empty slot";
    EXPECT_EQ(E(1)->Attach(500, -1, 1, tVect3(0, 0, 0)), 0) << "past the table";
    // Sixteen children fill the parent; the next is refused and left detached.
    for (int c = 1; c <= 16; ++c)
        ASSERT_EQ(E(c)->Attach(0, -1, 1, tVect3(0, 0, 0)), 1);
    EXPECT_EQ(E(0)->GetChildCount(), 16);
    // Entity 17 first gets a parent with room, so that the refusal below can show what happens to
    // an existing link.
    ASSERT_EQ(E(17)->Attach(1, -1, 1, tVect3(0, 0, 0)), 1);
    // A refused attach is not without effect: the old link is cut before the full parent is found
    // out, and the caller ends up with no parent at all.
    EXPECT_EQ(E(17)->Attach(0, -1, 1, tVect3(0, 0, 0)), 0);
    EXPECT_EQ(E(17)->GetParentIdx(), -1) << "detached from its former parent first";
    EXPECT_EQ(E(1)->GetChildCount(), 0);
    // A parent hanging from the entity would loop.
    EXPECT_EQ(E(0)->Attach(1, -1, 0, tVect3(0, 0, 0)), 0);
}

TEST_F(EntityAttachTest, OffsetAngleAndDetach)
{
    // Each row gives the arguments and the expected bits, x and y angle. Bit 1 stands for
    // following the angle and bit 2 for an offset that is not zero, so the third row with both has
    // 3.
    const struct
    {
        int follow;
        tVect3 offset;
        uint8_t bits;
        float x, angleY;
    } rows[] = {
        {1, tVect3(0, 0, 0), 1, 10.0f, 45.0f},   // exactly on the parent, its angle
        {0, tVect3(2, 0, 0), 2, 12.0f, 0.0f},    // offset (no model: unrotated), own angle
        {1, tVect3(0, 0, 3), 3, 10.0f, 45.0f},
    };
    for (const auto& row : rows)
    {
        cObjEntity* c = E(1);
        ASSERT_EQ(c->Attach(0, -1, row.follow, row.offset), 1);
        EXPECT_EQ(c->GetAttachBits(), row.bits);
        EXPECT_FLOAT_EQ(c->GetPos().x, row.x);
        EXPECT_FLOAT_EQ(c->GetAngle().y, row.angleY);
        ExpectVect(tVect3(c->GetState().bytes[8], c->GetState().bytes[9], c->GetState().bytes[10]), 0, 0, 0,
                   "the replicated position is zero while attached");
        // The parent moves and turns: the child follows.
        E(0)->SetPos(tVect3(20, 0, 0));
        // The parent went from x = 10 to 20, so the child moves by 10 too: from 12 to 22 in the
        // second row.
        EXPECT_FLOAT_EQ(c->GetPos().x, row.x + 10.0f);
        E(0)->SetAngle(tVect3(0, 60, 0));
        EXPECT_FLOAT_EQ(c->GetAngle().y, row.follow ? 60.0f : 0.0f);
        // Detaching treats the two differently: the position stays where the parent had carried
        // it, while the angle drops to zero even if it followed.
        c->Detach();
        EXPECT_EQ(c->GetParentIdx(), -1);
        EXPECT_FLOAT_EQ(c->GetPos().x, row.x + 10.0f) << "keeps where it hung";
        ExpectVect(c->GetAngle(), 0, 0, 0, "the angle returns to zero");
        EXPECT_EQ(E(0)->GetChildCount(), 0);
        // Puts the parent back to its fixture placement, on which the next row's numbers rely.
        E(0)->SetPos(tVect3(10, 0, 0));
        E(0)->SetAngle(tVect3(0, 45, 0));
    }
}

TEST_F(EntityAttachTest, HolesAreRefilledAndEveryChildFollows)
{
    for (int c = 1; c <= 3; ++c)
        ASSERT_EQ(E(c)->Attach(0, -1, 0, tVect3(float(c), 0, 0)), 1);
    // Leaves a hole in the middle of the child slots. The list is not closed up, so a walk over
    // the children has to step over -1 instead of stopping there.
    E(2)->Detach();
    EXPECT_EQ(E(0)->GetChild(1), -1);
    E(0)->SetPos(tVect3(100, 0, 0));
    EXPECT_FLOAT_EQ(E(3)->GetPos().x, 103.0f) << "a child after the hole still follows";
    ASSERT_EQ(E(4)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    EXPECT_EQ(E(0)->GetChild(1), 4) << "the first hole";
    // A chain: grandchildren follow through their parent.
    ASSERT_EQ(E(5)->Attach(3, -1, 0, tVect3(0, 1, 0)), 1);
    E(0)->SetPos(tVect3(0, 0, 0));
    // The move runs down the chain: the root at 0, entity 3 at its offset x = 3, and entity 5 one
    // unit above that at (3, 1, 0).
    ExpectVect(E(5)->GetPos(), 3, 1, 0, "grandchild");
    // DetachAll empties every slot.
    E(0)->DetachAll();
    EXPECT_EQ(E(0)->GetChildCount(), 0);
    EXPECT_EQ(E(3)->GetParentIdx(), -1);
    // Only direct children are let go; entity 5 keeps its link to entity 3.
    EXPECT_EQ(E(5)->GetParentIdx(), 3);
}

TEST_F(EntityAttachTest, ParentRemovedWithoutDetachKeepsTheIndexAndDestructionDetaches)
{
    ASSERT_EQ(E(1)->Attach(0, -1, 0, tVect3(1, 0, 0)), 1);
    ASSERT_EQ(E(2)->Attach(1, -1, 0, tVect3(1, 0, 0)), 1);
    cObjEntity* parent = E(0);
    // The extra reference keeps the parent alive after its slot is emptied, so this case is a
    // removal without destruction.
    parent->AddRef();
    m->RemoveEntity(0, 1);   // removed, not destroyed, not detached
    // With the parent's slot empty, the detach leaves the index at 0. The position stays at 10 + 1
    // = 11.
    E(1)->Detach();
    EXPECT_EQ(E(1)->GetParentIdx(), 0) << "the parent index stays";
    EXPECT_FLOAT_EQ(E(1)->GetPos().x, 11.0f);
    parent->Release();
    // A destroyed entity detaches its children and itself.
    m->RemoveEntity(1, 1);
    // No extra reference was held on entity 1, so its removal destroyed it and that freed entity
    // 2, which stays at 11 + 1 = 12.
    EXPECT_EQ(E(2)->GetParentIdx(), -1);
    EXPECT_FLOAT_EQ(E(2)->GetPos().x, 12.0f);
}

TEST_F(EntityAttachTest, TagsWithoutAModelAreTheNullVector)
{
    // Starts at ones so that the zeros below must have been written by the call.
    tVect3 v(1, 1, 1);
    E(0)->GetTagPos(3, v);
    ExpectVect(v, 0, 0, 0, "tag without a model");
    E(0)->GetTagPos(-1, v);
    ExpectVect(v, 10, 0, 0, "tag -1: the entity's own");
    E(0)->GetTagAngle(-1, v);
    ExpectVect(v, 0, 45, 0, "tag -1 angle");
    // A tag that is not found gives -1, the same index that GetTagPos and GetTagAngle read as the
    // entity itself.
    EXPECT_EQ(E(0)->GetTagIndex("hand"), -1);
    // Bound pass: only children with render flag 16 and a model count.
    ASSERT_EQ(E(1)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    // The flag condition is met on purpose, so the missing model alone keeps the child out of the
    // box.
    E(1)->SetRFlags(ENTITY_RFLAG_SHADOW);
    tAABB box(0, 0, 0, 1, 1, 1);
    E(0)->AddChildBoundRec(box);
    ExpectVect(box.max, 1, 1, 1, "a child without a model adds nothing");
}

}   // namespace
