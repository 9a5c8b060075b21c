// The root of the collision classes: persistence that reads and writes
// nothing, and the collision call that travels with copies.
#include <gtest/gtest.h>

#include "math/aabb.h"
#include "physics/collision_base_class.h"

namespace coll_base_test
{
// Hear counts its calls and keeps the last contact pointer in the tHeard passed as its data, which
// lets the test see whether a call reached it through the original, a copy-constructed or an
// assigned object.
struct tHeard
{
    int calls = 0;
    void* contact = nullptr;
};

void Hear(void* data, void* contact)
{
    // The cast is unchecked, so Hear must be registered with a tHeard as its data.
    tHeard* heard = static_cast<tHeard*>(data);
    ++heard->calls;
    heard->contact = contact;
}

TEST(CollisionBaseClass, PersistsNothingAndCarriesItsCallThroughCopies)
{
    cCollisionBaseClass base;
    EXPECT_EQ(base.Load(nullptr), -1);
    EXPECT_EQ(base.Save(nullptr), -1);
    // Six distinct values, so a GetAABB that wrote to the box would show.
    tAABB box(1, 2, 3, 4, 5, 6);
    base.GetAABB(box);
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.z, 6.0f);
    EXPECT_EQ(base.GetCollisionCall(), nullptr);
    EXPECT_EQ(base.GetCollisionCallData(), nullptr);
    int record = 0;
    base.CallCollision(&record);   // no call set: nothing happens

    tHeard heard;
    base.SetCollisionCall(Hear, &heard);
    const cCollisionBaseClass copy(base);
    cCollisionBaseClass assigned;
    assigned = base;
    const cCollisionBaseClass* all[] = {&base, &copy, &assigned};
    for (const cCollisionBaseClass* c : all)
    {
        EXPECT_EQ(c->GetCollisionCall(), &Hear);
        EXPECT_EQ(c->GetCollisionCallData(), &heard);
        c->CallCollision(&record);
    }
    // All three objects share one tHeard, so one call through each adds up to 3.
    EXPECT_EQ(heard.calls, 3);
    EXPECT_EQ(heard.contact, &record);
    // Clearing base after the copies were made shows that each copy holds its own call.
    base.SetCollisionCall(nullptr, nullptr);
    EXPECT_EQ(base.GetCollisionCallData(), nullptr);
    EXPECT_EQ(copy.GetCollisionCall(), &Hear);
}
}   // namespace coll_base_test
