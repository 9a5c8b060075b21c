// Compound particle models and cloth: the countdown and stop timer, the
// impulse falloff, the centre, the cloth's grid and links, and a cloth
// dropped through the bridge onto a generated floor.
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory.h"
#include "math/constants.h"
#include "physics/particle_link.h"
#include "physics/particle_mov.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "verlet_test_support.h"

namespace {

using cVerletClothTest = cVerletWorldTest;

// A complex of n point masses along x, each holding a record when hit.
cPhysComplex* VerletComplexOf(int n, int hit)
{
    cPhysComplex* body = snew<cPhysComplex>();
    for (int i = 0; i < n; i++)
    {
        cPhysBase* m = body->GetModel(unsigned(body->cPhysMan::AddModel(5u)));
        m->SetPosition(tVect3(float(i), 0, 0));
        m->m_vPrevPos = m->m_vPos;
        if (i < hit)
        {
            const tCollInfo floor = {tVect3(float(i), -100, 0), tVect3(0, 1, 0)};
            m->m_collisions.Add(&floor);
        }
    }
    return body;
}

TEST_F(cVerletClothTest, CountdownAndStopTimer)
{
    struct tCase
    {
        int parts, hit, steps;
        unsigned countdown;
        float timer;
    } cases[] = {
        {6, 6, 1, 0, 5.0f - 0.01f},   // six at once: the timer starts in that step
        {8, 3, 1, 3, 5.0f},
        {8, 3, 2, 0, 5.0f - 0.01f},
        {8, 3, 3, 0, 5.0f - 0.02f},
        {4, 0, 10, 6, 5.0f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.parts << " " << c.hit << " " << c.steps);
        cPhysComplex* body = VerletComplexOf(c.parts, c.hit);
        for (int s = 0; s < c.steps; s++)
        {
            body->ComputeForces();
            body->Integrate(0.01f);
        }
        EXPECT_EQ(body->m_nCountdown, c.countdown);
        EXPECT_NEAR(body->m_fStopTimer, c.timer, 1e-5f);
        sdelete(body);
    }
    // About 500 steps after the countdown ran out, TestStop answers 1.
    cPhysComplex* body = VerletComplexOf(6, 6);
    int steps = 0;
    while (!body->TestStop() && steps < 1000)
    {
        body->ComputeForces();
        body->Integrate(0.01f);
        steps++;
    }
    EXPECT_NEAR(steps, 500, 1);
    sdelete(body);
}

TEST_F(cVerletClothTest, ImpulseCentreAndForcesOfTheParts)
{
    cPhysComplex* body = VerletComplexOf(3, 0);   // parts at x = 0, 1, 2
    EXPECT_EQ(body->CompImpulse(nullVect, tVect3(0, 1, 0), 2.0f), 3);
    // radius^2 - distance^2: 4 at the centre, 3 at 1, nothing at 2.
    const float expected[3] = {4.0f, 3.0f, 0.0f};
    for (unsigned i = 0; i < 3; i++)
    {
        cPhysBase* m = body->GetModel(i);
        EXPECT_NEAR(m->m_vPos.y - m->m_vPrevPos.y, 0.01f * expected[i], 1e-6f) << i;
    }
    // Without a centre the compound answers its own position.
    body->m_vPos = tVect3(7, 8, 9);
    EXPECT_EQ(body->GetPosition().x, 7.0f);
    body->SetCenterIndex(1);
    EXPECT_EQ(body->GetPosition().x, 1.0f);
    body->SetCenterIndex(3);
    EXPECT_EQ(body->GetCenterModel(), nullptr);
    // A permanent force given to the compound reaches every part.
    const cPhysBase::tPhysForce weight = {tVect3(0, -1, 0), nullVect};
    body->ModifyPermForce(0, &weight);
    for (unsigned i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<cPhysMov*>(body->GetModel(i))->m_permForces[0].force.y, -1.0f);
    sdelete(body);
}

TEST_F(cVerletClothTest, ClothGridAndLinks)
{
    cPhysCloth* cloth = static_cast<cPhysCloth*>(PhysCreateModel(PHYS_MODEL_CLOTH));
    ASSERT_TRUE(cloth);
    cloth->Create();
    ASSERT_EQ(cloth->cPhysMan::GetNumModels(), 26u);
    ASSERT_EQ(cloth->GetNumLinks(), 24u);
    const cPhysBase* p7 = cloth->GetModel(7);
    EXPECT_EQ(p7->m_vPos.x, 1.0f);
    EXPECT_EQ(p7->m_vPos.y, 2.0f);
    EXPECT_EQ(VectLen(p7->m_vPrevPos), 0.0f);
    EXPECT_EQ(cloth->GetModel(25)->m_nType, 0x22u);
    EXPECT_EQ(static_cast<cPhysComplex*>(cloth->GetModel(25))->cPhysMan::GetNumModels(), 0u);
    // The first row's neighbours, then every part to the next row's.
    int rows = 0, across = 0;
    for (unsigned k = 0; k < 24; k++)
    {
        cPhysBaseLink* l = cloth->GetLink(k);
        const int a = cloth->FindObj(l->GetFirst()), b = cloth->FindObj(l->GetSecond());
        EXPECT_EQ(l->GetType(), uint32_t(PHYS_LINK_RIGID));
        EXPECT_EQ(l->GetParams()[4], 1.0f) << k;   // the grid's spacing
        if (b == a + 1)
        {
            rows++;
            EXPECT_LT(b, 5);
        }
        else
        {
            across++;
            EXPECT_EQ(b, a + 5);
        }
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(across, 20);
    sdelete(cloth);
}

TEST_F(cVerletClothTest, ClothFallsThroughTheBridgeAndComesToRest)
{
    cPhysBridge bridge;
    bridge.Create();
    cPhysCloth* cloth = static_cast<cPhysCloth*>(PhysCreateModel(PHYS_MODEL_CLOTH));
    cloth->Create();
    // Laid flat one unit above the floor, the collision parts paired one by one.
    cCMComplex* parts = static_cast<cCMComplex*>(CollCreateModel(CM_TYPE_COMPLEX));
    parts->cCollModel::SetBsp(&m_world);
    for (unsigned i = 0; i < 25; i++)
    {
        cPhysBase* m = cloth->GetModel(i);
        m->SetPosition(kColumn + tVect3(float(i / 5) - 2.0f, 1.0f, float(i % 5) - 2.0f));
        m->m_vPrevPos = m->m_vPos;
        cCollModel* c = parts->GetModel(unsigned(parts->cCollManager::AddModel(CM_TYPE_PARTICLE)));
        c->SetBsp(&m_world);
        c->SetFlag(CM_ACTIVE);
        c->SetPhysModel(m);
        m->m_pCollModel = c;
    }
    cloth->m_vPos = kColumn;
    ASSERT_GE(bridge.AddModel(cloth, parts), 0);
    // Without a centre the paired cloth reports its own position.
    EXPECT_EQ(cloth->GetPosition().y, kColumn.y);
    for (int i = 0; i < 300 && !cloth->TestStop(); i++)
        bridge.Update(1.0f / 60.0f);
    for (unsigned i = 0; i < 25; i++)
        EXPECT_NEAR(cloth->GetModel(i)->GetPosition().y, kFloorY + parts->GetModel(i)->GetCollRadius(), 0.01f) << i;
    EXPECT_EQ(cloth->m_nCountdown, 0u);
    for (int i = 0; i < 400 && !cloth->TestStop(); i++)
        bridge.Update(1.0f / 60.0f);
    EXPECT_EQ(cloth->TestStop(), 1);
    // The grid held together.
    EXPECT_NEAR(VectLen(cloth->GetModel(6)->GetPosition() - cloth->GetModel(11)->GetPosition()), 1.0f, 0.02f);
}

} // namespace
