// The manager's two tables: slots, counts, removal with and without
// destruction, and the references the manager owns.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"

namespace
{

using EntityManagerTest = cLogTest;

// Exercises cObjManager through its public calls, checking the entity table, the temporary table
// and the reference counts. A new entity starts with one reference, and a successful add hands
// that reference to the manager instead of taking another. Where a test must look at an entity
// after the manager lets go of it, it calls AddRef first.
TEST_F(EntityManagerTest, SlotsCountsAndRemoval)
{
    cObjManager* m = snew<cObjManager>();
    EXPECT_EQ(m->AddEntity(static_cast<cObjEntity*>(nullptr)), -1);
    EXPECT_EQ(m->AddEntity("base_entity", 0), 0);
    EXPECT_EQ(m->AddEntity("base_entity", 0), 1);
    EXPECT_EQ(m->AddEntity(cObjManager::GetClassIdByName("base_entity"), 0), 2);
    EXPECT_EQ(m->AddEntity("nobody", 0), -1);
    cObjEntity* second = m->Get(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetObjIdx(), 1);
    EXPECT_EQ(second->GetState().bytes[0], 1) << "the object index is replicated";
    EXPECT_EQ(second->GetObjMgr(), m);

    // Removing the second without destroying: alive, detached; slot empty, count kept.
    second->AddRef();
    // With flag 0 the count stays at 2 (creation plus AddRef), so the manager's former reference
    // is now the test's to hand back with the next add.
    EXPECT_EQ(m->RemoveEntity(1, 0), 1);
    EXPECT_EQ(second->GetRef(), 2);
    EXPECT_EQ(second->GetObjIdx(), -1);
    EXPECT_EQ(second->GetObjMgr(), nullptr);
    EXPECT_EQ(m->GetEntityCount(), 3);
    EXPECT_EQ(m->Get(1), nullptr);
    EXPECT_EQ(m->RemoveEntity(1, 1), 0) << "an empty slot";
    EXPECT_EQ(m->RemoveEntity(5000, 1), 0) << "out of range";
    EXPECT_EQ((*m)[3], nullptr);
    // New entries go in at the count, which the removal left at 3. The repeated add below takes no
    // further reference, so the count is still 2 until the destroying removal brings it to 1.
    EXPECT_EQ(m->AddEntity(second), 3) << "the fourth goes to slot 3, not the hole";
    EXPECT_EQ(m->AddEntity(second), 3) << "already held: its own slot";

    cObjManager other;
    EXPECT_EQ(other.AddEntity(second), -1) << "an entity another manager holds";

    // Removing with destruction releases the manager's reference.
    EXPECT_EQ(m->RemoveEntity(second, 1), 1);
    EXPECT_EQ(second->GetRef(), 1);
    second->Release();
    sdelete(m);   // releases the rest
}

TEST_F(EntityManagerTest, HolesAreReusedOnlyAfterTheTableWasFull)
{
    cObjManager m;
    for (int i = 0; i < cObjManager::kTableSize; ++i)
        ASSERT_EQ(m.AddEntity(snew<cObjEntity>()), i);
    cObjEntity* refused = snew<cObjEntity>();
    EXPECT_EQ(m.AddEntity(refused), -1) << "full: the caller keeps its reference";
    // Slot 700 is emptied before slot 5, so getting 5 shows that the lowest hole wins, not the one
    // freed earliest.
    m.RemoveEntity(700, 1);
    m.RemoveEntity(5, 1);
    EXPECT_EQ(m.AddEntity(refused), 5) << "the first hole";
    EXPECT_EQ(m.GetEntityCount(), cObjManager::kTableSize);
    m.DeleteAllObjects();
    EXPECT_EQ(m.GetEntityCount(), 0);
    EXPECT_EQ(m.AddEntity(snew<cObjEntity>()), 0);
}

TEST_F(EntityManagerTest, TemporaryTableAndSet)
{
    cObjManager m;
    EXPECT_EQ(m.AddTempEntity("base_entity"), 0);
    EXPECT_EQ(m.AddTempEntity("base_entity"), 1);
    EXPECT_EQ(m.AddTempEntity("base_entity"), 2);
    EXPECT_EQ(m.RemoveTempEntity(1, 1), 1);
    EXPECT_EQ(m.GetTempEntityCount(), 3) << "not the last slot";
    EXPECT_EQ(m.RemoveTempEntity(m.GetTemp(2), 0), 1);
    // Only one step down, from 3 to 2, although slot 1 is empty as well.
    EXPECT_EQ(m.GetTempEntityCount(), 2) << "the last slot lowers the count";
    EXPECT_EQ(m.RemoveTempEntity(2, 1), 0) << "at the count: out of range";

    // A dying entity leaves its slot without the manager releasing it again.
    cObjEntity* temp = m.GetTemp(0);
    // This spends the only reference, so temp dangles from here on and only the slot may be
    // checked.
    temp->Release();
    EXPECT_EQ(m.GetTemp(0), nullptr);

    cObjEntity* a = snew<cObjEntity>();
    cObjEntity* b = snew<cObjEntity>();
    a->AddRef();
    m.Set(7, a);
    // Setting slot 7 of an empty table raises the count to 7 + 1, with slots 0 to 6 empty.
    EXPECT_EQ(m.GetEntityCount(), 8);
    EXPECT_EQ(a->GetObjIdx(), 7);
    m.Set(7, b);   // a's manager reference is released
    EXPECT_EQ(a->GetRef(), 1);
    EXPECT_EQ(a->GetObjIdx(), -1);
    EXPECT_EQ(m.Get(7), b);
    a->Release();
    m.Set(-1, b);   // ignored
    EXPECT_EQ(b->GetObjIdx(), 7);
    EXPECT_EQ(m.GetPhysManager(), nullptr);
    // 2047 is also the model index in a bare entity's saved state.
    EXPECT_EQ(m.GetModelIndex("x"), 2047);
    EXPECT_EQ(m.GetSoundIndex("x", 0), -1);
    EXPECT_EQ(m.GetModelName(0), nullptr);
}

TEST_F(EntityManagerTest, DeletedThroughTheRootClassItReleasesItsEntities)
{
    // Console functions and script exports hold a manager as a cClass.
    cObjManager* m = snew<cObjManager>();
    cObjEntity* kept = snew<cObjEntity>();
    kept->AddRef();
    ASSERT_EQ(m->AddEntity(kept), 0);
    cClass* root = m;
    // The manager's own cleanup runs only if destruction through cClass is virtual.
    sdelete(root);
    EXPECT_EQ(kept->GetRef(), 1) << "the manager's reference was released";
    // A stale pointer here would outlive the deleted manager.
    EXPECT_EQ(kept->GetObjMgr(), nullptr);
    kept->Release();
}

}   // namespace
