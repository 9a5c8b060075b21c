// The particle-system manager: its lists under removal, the factory, the
// phases, and the "PhysManager" block: sizes, a round trip of every kind,
// a table of broken blocks and a fixed-seed mutation run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "byte_mutator.h"
#include "core/memory.h"
#include "io/stream_endian.h"
#include "phys_obj_test_support.h"
#include "physics/particle_mov.h"
#include "verlet_sample.h"

namespace {

using cVerletManagerTest = phys_obj_test::cPhysWorldLogTest;

std::string VerletU32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLE32(&s[0], v);
    return s;
}

std::string VerletTag(const char* text = "PhysManager")
{
    std::string t(text);
    t.resize(12, '\0');
    return t;
}

// A base model's record: type bits 1 and a position.
std::string VerletBaseRecord()
{
    return VerletU32(1) + std::string(12, '\0');
}

// `levels` compound models, each holding the next, around an empty block.
std::string VerletNested(int levels)
{
    std::string block = VerletTag() + VerletU32(0) + VerletU32(0);
    for (int i = 0; i < levels; i++)
        block = VerletTag() + VerletU32(1) + VerletU32(0) + VerletU32(2) + VerletU32(2) + std::string(12, '\0') + block +
                VerletU32(0xFFFFFFFFu);
    return block;
}

TEST_F(cVerletManagerTest, ListsFactoryAndRemoval)
{
    cPhysMan man;
    cPhysBase* m[3];
    for (int i = 0; i < 3; i++)
    {
        m[i] = snew<cPhysMov>();
        EXPECT_EQ(man.AddModel(m[i]), i);
        EXPECT_EQ(m[i]->m_pOwner, &man);
    }
    EXPECT_EQ(man.GetNumModels(), 3u);
    EXPECT_EQ(man.GetNumActObj(), 3u);
    // Removing model 0 moves the last one into the hole, in both lists.
    man.RemoveModel(0u, 0);
    EXPECT_EQ(m[0]->m_pOwner, nullptr);
    EXPECT_EQ(man.FindObj(m[2]), 0);
    EXPECT_EQ(man.FindActObj(m[2]), 0);
    EXPECT_EQ(man.FindObj(m[0]), -1);
    EXPECT_EQ(man.GetNumModels(), 3u);   // until the next CountActors
    man.CountActors();
    EXPECT_EQ(man.GetNumModels(), 2u);
    // A model held by another manager is left alone; so is an index past the list.
    cPhysMan other;
    other.AddModel(m[0]);
    man.RemoveModel(m[0], 1);
    man.RemoveModel(7u, 1);
    EXPECT_EQ(other.FindObj(m[0]), 0);
    EXPECT_EQ(man.GetModel(2), nullptr);

    // Links: counted at once, removed from both lists alike.
    EXPECT_EQ(man.AddLink(unsigned(PHYS_LINK_RIGID)), 0);
    EXPECT_EQ(man.GetNumLinks(), 1u);
    EXPECT_EQ(man.AddLink(unsigned(PHYS_LINK_RANGE)), 1);
    EXPECT_EQ(man.AddLink(3u), -1);   // no link of that type
    cPhysBaseLink* range = man.GetLink(1);
    man.RemoveLink(0u, 1);
    EXPECT_EQ(man.GetLink(0), range);
    EXPECT_EQ(man.GetLink(1), nullptr);

    // The factory: the last kind whose bit is set.
    struct tCase
    {
        unsigned types;
        uint32_t made;
    } cases[] = {{13, 13}, {0x22, 0x22}, {0x21, 0x22}, {5, 5}, {2, 2}, {0x12, 2}, {0x10, 0}, {0, 0}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.types);
        cPhysBase* p = PhysCreateModel(c.types);
        EXPECT_EQ(p ? p->m_nType : 0u, c.made);
        sdelete(p);
    }
    EXPECT_EQ(man.AddModel(PhysCreateModel(0)), -1);
    EXPECT_EQ(man.AddModel(0u), -1);
}

TEST_F(cVerletManagerTest, UpdateMovesWithoutLinksOrCollisions)
{
    cPhysMan man;
    man.AddModel(5u);
    man.AddModel(5u);
    cPhysBase* a = man.GetModel(0);
    cPhysBase* b = man.GetModel(1);
    b->SetPosition(tVect3(3, 0, 0));
    b->m_vPrevPos = tVect3(3, 0, 0);
    man.AddLink(unsigned(PHYS_LINK_RIGID));
    man.GetLink(0)->SetModels(a, b);
    const tCollInfo floor = {tVect3(0, 10, 0), tVect3(0, 1, 0)};
    a->m_collisions.Add(&floor);
    man.Update(0.1f);
    // Gravity moved both; the link (rest length 0) and the floor did nothing.
    EXPECT_NEAR(b->GetPosition().x, 3.0f, 1e-6f);
    EXPECT_LT(a->GetPosition().y, 0.0f);
    // The phases a step adds bring them in.
    man.ApplyConstraints();
    EXPECT_NEAR(a->GetPosition().x, 1.5f, 1e-5f);
    man.SolveCollisions();
    EXPECT_NEAR(a->GetPosition().y, 10.0f, 1e-5f);
    man.ResetCollState();
    EXPECT_TRUE(a->m_collisions.IsEmpty());
}

TEST_F(cVerletManagerTest, BlockSizesAndRoundTrip)
{
    cPhysMan empty;
    EXPECT_EQ(SavedVerletBytes(empty), VerletTag() + VerletU32(0) + VerletU32(0));
    cPhysMan one;
    one.AddModel(5u);
    const std::string oneBytes = SavedVerletBytes(one);
    EXPECT_EQ(oneBytes.size(), 104u);
    // A force pending for the step is not carried.
    const cPhysBase::tPhysForce push = {tVect3(1, 0, 0), nullVect};
    one.GetModel(0)->AddInstForce(&push);
    EXPECT_EQ(SavedVerletBytes(one), oneBytes);

    cPhysMan man;
    FillSampleVerlet(man);
    const std::string bytes = SavedVerletBytes(man);
    cPhysMan back;
    ASSERT_EQ(LoadVerletBytes(back, bytes), 1) << LogText();
    EXPECT_EQ(SavedVerletBytes(back), bytes);
    ASSERT_EQ(back.GetNumModels(), man.GetNumModels());
    ASSERT_EQ(back.GetNumLinks(), 5u);
    // Links bound to the new models by index; a missing model stays missing.
    for (unsigned k = 0; k < 5; k++)
    {
        EXPECT_EQ(back.GetLink(k)->GetFirst(), back.GetModel(k % 4)) << k;
        EXPECT_EQ(back.GetLink(k)->GetSecond(), k == 1 ? nullptr : back.GetModel((k + 1) % 4)) << k;
        EXPECT_EQ(back.GetLink(k)->m_pOwner, &back);
    }
    auto* plane = static_cast<cPhysLinkPlane*>(back.GetLink(2));
    EXPECT_EQ(plane->GetPlaneModel(2), back.GetModel(3));
    // Every model starts at rest where it was read.
    for (unsigned i = 0; i < back.GetNumModels(); i++)
        EXPECT_EQ(memcmp(&back.GetModel(i)->m_vPrevPos, &back.GetModel(i)->m_vPos, sizeof(tVect3)), 0) << i;
    auto* cloth = static_cast<cPhysComplex*>(back.GetModel(4));
    ASSERT_EQ(cloth->m_nType, 0x22u);
    EXPECT_EQ(cloth->cPhysMan::GetNumModels(), 26u);
    EXPECT_EQ(cloth->GetCenterModel(), cloth->GetModel(12));
    EXPECT_EQ(memcmp(&cloth->GetModel(7)->m_vPrevPos, &cloth->GetModel(7)->m_vPos, sizeof(tVect3)), 0);
    auto* body = static_cast<cPhysComplex*>(back.GetModel(5));
    EXPECT_EQ(body->GetCenterModel(), body->GetModel(1));
    EXPECT_EQ(body->GetLink(0)->GetSecond(), body->GetModel(1));
    EXPECT_EQ(static_cast<cPhysMov*>(back.GetModel(2))->GetMass(), 2.0f);
}

TEST_F(cVerletManagerTest, BrokenBlocksFailWithALoggedError)
{
    cPhysMan sample;
    FillSampleVerlet(sample);
    const std::string good = SavedVerletBytes(sample);
    const std::string head = VerletTag() + VerletU32(1) + VerletU32(1) + VerletU32(1);
    // The cloth's record starts after the tag, counts, 6 types, 5 heads and
    // the records of models 0-3 (16 + 80 + 80 + 176).
    const size_t clothAt = 20 + 24 + 60 + 16 + 80 + 80 + 176;
    struct tCase
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    const tCase cases[] = {
        {"wrong tag", VerletTag("CollManager") + VerletU32(0) + VerletU32(0),
         "There was an error reading the \t\t\t\t\t\t\tPhysManager\n"},
        {"tag in other letter case", VerletTag("physmanager") + VerletU32(0) + VerletU32(0), "error reading the"},
        {"no tag at all", "Phys", "error reading the"},
        {"no counts", VerletTag() + VerletU32(0), "cut short before its counts"},
        {"counts past the stream", VerletTag() + VerletU32(1000000) + VerletU32(0), "but only 0 bytes follow"},
        {"links past the stream", VerletTag() + VerletU32(0) + VerletU32(0x80000000u), "but only 0 bytes follow"},
        {"head index M", head + VerletU32(8) + VerletU32(0) + VerletU32(1) + VerletBaseRecord() + std::string(40, '\0'),
         "names model 1 of 1"},
        {"head index 2^31", head + VerletU32(8) + VerletU32(0x80000000u) + VerletU32(0) + VerletBaseRecord() +
                                std::string(40, '\0'),
         "names model 2147483648 of 1"},
        {"unknown model type", VerletTag() + VerletU32(1) + VerletU32(0) + VerletU32(0x10) + VerletBaseRecord(),
         "makes no model"},
        {"unknown link type", head + VerletU32(3) + VerletU32(0) + VerletU32(0) + VerletBaseRecord() + std::string(40, '\0'),
         "makes no link"},
        {"record of another kind", VerletTag() + VerletU32(1) + VerletU32(0) + VerletU32(1) + VerletU32(5) +
                                       std::string(12, '\0'),
         "record is of type 0x5, not 0x1"},
        {"model record cut short", good.substr(0, clothAt - 10), "model 3: its record is cut short"},
        {"cut model record", VerletTag() + VerletU32(2) + VerletU32(0) + VerletU32(1) + VerletU32(5) + VerletBaseRecord() +
                                 VerletBaseRecord() + std::string(8, '\0'),
         "model 1: its record is cut short"},
        {"compound with a cut nested block", good.substr(0, clothAt + 16 + 30), "but only"},
        {"nesting past the bound", VerletNested(PHYSMAN_MAX_NESTING), "nested deeper than 16"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = LogSize();
        cPhysMan man;
        EXPECT_EQ(LoadVerletBytes(man, c.bytes), 0);
        EXPECT_NE(LogTextFrom(before).find(c.logged), std::string::npos) << LogTextFrom(before);
        // What a failed load added is gone again.
        EXPECT_EQ(man.GetModel(0), nullptr);
        EXPECT_EQ(man.GetLink(0), nullptr);
    }
    // One level less than the bound still loads; a link head of "none" too.
    cPhysMan deep;
    EXPECT_EQ(LoadVerletBytes(deep, VerletNested(PHYSMAN_MAX_NESTING - 1)), 1) << LogText();
    cPhysMan none;
    EXPECT_EQ(LoadVerletBytes(none, head + VerletU32(8) + VerletU32(0xFFFFFFFFu) + VerletU32(0) + VerletBaseRecord() +
                                        std::string(40, '\0')),
              1);
    EXPECT_EQ(none.GetLink(0)->GetFirst(), nullptr);
    EXPECT_EQ(none.GetLink(0)->GetSecond(), none.GetModel(0));
}

TEST_F(cVerletManagerTest, MutatedSavedManagersNeverCrash)
{
    cPhysMan sample;
    FillSampleVerlet(sample);
    const std::string good = SavedVerletBytes(sample);
    cByteMutator mutator(89u);
    int loaded = 0;
    for (int i = 0; i < 2000; i++)
    {
        const std::string bytes = mutator.Mutate(good, {0, 2, 0xFFFF}, {0, 1, 2, 5, 0x22, 0xFFFFFFFF, 0x7FC00000});
        cPhysMan man;
        if (LoadVerletBytes(man, bytes) == 1)
        {
            loaded++;
            const std::string again = SavedVerletBytes(man);
            cPhysMan twice;
            ASSERT_EQ(LoadVerletBytes(twice, again), 1);
            EXPECT_EQ(SavedVerletBytes(twice), again);
        }
    }
    EXPECT_GT(loaded, 0);
}

} // namespace
