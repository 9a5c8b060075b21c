// The soft human body in a generated room: its links from the pose, a
// standing body falling onto the floor and coming to rest, the bones it
// drives and their report, the zones of a hit, and the link rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "collision_test_support.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "physics/phys_bridge.h"
#include "physics/phys_human_soft.h"
#include "physics/phys_manager.h"

namespace {

void ExpectHumanVect(const tVect3& v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// A standing pose along +y with shoulder A on the +x side, its feet `lift`
// above the floor under the room's column, leaning `lean` along z per unit
// of height.
const tVect3 kHumanPose[PHYS_SOFT_PARTICLES] = {
    {0, 1.5f, 0},      {0.2f, 1.45f, 0},  {-0.2f, 1.45f, 0}, {0.12f, 0.95f, 0}, {-0.12f, 0.95f, 0},
    {0.25f, 1.15f, 0}, {-0.25f, 1.15f, 0}, {0.12f, 0.5f, 0},  {-0.12f, 0.5f, 0}, {0.25f, 0.85f, 0},
    {-0.25f, 0.85f, 0}, {0.12f, 0.05f, 0}, {-0.12f, 0.05f, 0}, {0, 1.75f, 0},
};

class cSoftHumanTest : public cCollisionWorldTest
{
protected:
    void SetUp() override
    {
        cCollisionWorldTest::SetUp();
        g_bsp = &m_world;
        m_body = snew<cPhysHumanSoft>();
        for (int slot = 0; slot < PHYS_SOFT_BONES; slot++)
            m_body->SetBone(slot, &m_bones[slot]);
    }
    void TearDown() override
    {
        sdelete(m_body);
        cCollisionWorldTest::TearDown();
    }
    void Place(float lift, float lean)
    {
        for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
        {
            const tVect3 p = kHumanPose[i];
            m_body->GetParticle(i)->SetPosition(kColumn + tVect3(p.x, p.y + lift, lean * p.y));
        }
    }
    // The bones take the pose, then the links take their lengths.
    void Build(float lift, float lean)
    {
        Place(lift, lean);
        m_body->MeshUpdate();
        m_body->Create(7);
    }
    int Contacts() const
    {
        int n = 0;
        for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
            n += m_body->GetParticle(i)->m_bContact;
        return n;
    }

    cBoneStatic m_bones[PHYS_SOFT_BONES];
    cPhysHumanSoft* m_body = nullptr;
};

TEST_F(cSoftHumanTest, CreateLinksTheBodyFromItsPose)
{
    EXPECT_EQ(m_body->objType, PhysObjType(9));
    Build(0.5f, 0.0f);
    EXPECT_EQ(m_body->geometricType, 9);
    EXPECT_EQ(m_body->m_nOwner, 7);
    // Rigid links at their current lengths: link 12 is elbow A to hand A.
    EXPECT_EQ(m_body->GetLink(12)->m_pFirst, m_body->GetParticle(5));
    EXPECT_EQ(m_body->GetLink(12)->m_pSecond, m_body->GetParticle(9));
    EXPECT_NEAR(m_body->GetLink(12)->m_fRest, 0.3f, 1e-5f);
    // Band springs: rest x factor x the table's bounds (link 31: knee to knee).
    auto* knees = static_cast<cPhysLinkSpring*>(m_body->GetLink(31));
    const float reach = 0.24f * 3.4843206f;
    EXPECT_NEAR(knees->m_fMinSq, reach * 0.28f * reach * 0.28f, 1e-5f);
    EXPECT_NEAR(knees->m_fMaxSq, reach * 0.33f * reach * 0.33f, 1e-5f);
    // Plane springs keep elbows and knees in front of the torso's bone z row.
    auto* elbow = static_cast<cPhysLinkPlaneSpring*>(m_body->GetLink(35));
    EXPECT_EQ(elbow->m_pSecond, nullptr);
    EXPECT_EQ(elbow->m_nMode, PHYS_PLANE_FRONT);
    ExpectHumanVect(elbow->m_vNormal, 0, 0, -1);
    ExpectHumanVect(elbow->m_vPoint, kColumn.x + 0.2f, kColumn.y + 1.95f, kColumn.z);
    // Thirteen link rays; a second Create appends thirteen more.
    ASSERT_EQ(m_body->GetCollisionLinkCount(), 13);
    EXPECT_EQ(m_body->GetCollisionLink(7), m_body->GetLink(12));
    m_body->Create(7);
    EXPECT_EQ(m_body->GetCollisionLinkCount(), 26);
    EXPECT_EQ(SpheresTouch(tVect3(0, 0, 0), tVect3(0.2f, 0, 0), 0.1f), 1);
    EXPECT_EQ(SpheresTouch(tVect3(0, 0, 0), tVect3(0.21f, 0, 0), 0.1f), 0);
}

TEST_F(cSoftHumanTest, StandingBodyFallsAndComesToRest)
{
    Build(0.5f, 0.1f);
    // The standing pose's root frame.
    Place(0.5f, 0.0f);
    m_body->MeshUpdate();
    const m4x4& root = m_bones[PHYS_SOFT_BONE_ROOT].GetTM();
    ExpectHumanVect(root.Row(0), 0, 1, 0);
    ExpectHumanVect(root.Row(1), 1, 0, 0);
    ExpectHumanVect(root.Row(2), 0, 0, -1);
    // Before the first step no report, but the implementation is at the hips.
    tPhysSoftBonePos report[PHYS_SOFT_REPORTED];
    memset(report, 0x7F, sizeof report);
    EXPECT_EQ(m_body->MeshBonesGetPos(report), 0);
    EXPECT_EQ(report[0].angles[0], report[1].angles[0]);   // untouched
    ExpectHumanVect(m_body->physObj->position, kColumn.x, kColumn.y + 1.45f, kColumn.z);

    // Stepped once a frame: each step's fall passes the 0.001 the particles
    // are lifted by, so a body at rest keeps its contacts.
    Place(0.5f, 0.1f);
    const float dt = 1.0f / 60.0f;
    int steps = 0;
    while (!m_body->TestStop() && steps < 3000)
    {
        m_body->Update(dt);
        steps++;
    }
    EXPECT_LT(m_body->GetTime(), 15.0f);
    EXPECT_GE(Contacts(), 11);
    for (int i = 0; i < 300; i++)
        m_body->Update(dt);
    // Lying on the floor: the particles that touch it stand 0.101 above it.
    for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
    {
        const cPhysParticle* p = m_body->GetParticle(i);
        EXPECT_GT(p->GetPosition().y, kFloorY + 0.09f) << i;
        if (p->m_bContact && p->m_vContactNormal.y > 0.99f)
        {
            EXPECT_NEAR(p->GetPosition().y, kFloorY + 0.101f, 0.002f) << i;
        }
    }
    EXPECT_GE(Contacts(), 11);
    // The report: ten bones, each at its TM's origin.
    ASSERT_EQ(m_body->MeshBonesGetPos(report), 1);
    ExpectHumanVect(report[0].pos, m_bones[PHYS_SOFT_BONE_ROOT].GetTM().Row(3).x,
                    m_bones[PHYS_SOFT_BONE_ROOT].GetTM().Row(3).y, m_bones[PHYS_SOFT_BONE_ROOT].GetTM().Row(3).z);
    ExpectHumanVect(report[4].pos, m_body->GetParticle(5)->GetPosition().x, m_body->GetParticle(5)->GetPosition().y,
                    m_body->GetParticle(5)->GetPosition().z);   // forearm A starts at elbow A
    ExpectHumanVect(report[9].pos, m_body->GetParticle(13)->GetPosition().x,
                    m_body->GetParticle(13)->GetPosition().y, m_body->GetParticle(13)->GetPosition().z);
}

TEST_F(cSoftHumanTest, TestStopByContactsAndTime)
{
    Build(3.0f, 0.0f);
    struct tCase
    {
        int contacts;
        float time;
        int stop;
    } cases[] = {
        {11, 0.0f, 1}, {10, 0.0f, 0}, {7, 5.0f, 0}, {7, 5.01f, 1}, {6, 14.0f, 0}, {0, 15.0f, 0}, {0, 15.01f, 1},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.contacts << " at " << c.time);
        for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
            m_body->GetParticle(i)->m_bContact = i < c.contacts ? 1 : 0;
        m_body->m_fTime = c.time;
        EXPECT_EQ(m_body->TestStop(), c.stop);
    }
}

TEST_F(cSoftHumanTest, HitsMoveOnlyTheirZone)
{
    Build(3.0f, 0.0f);
    const tVect3 v(0, 0, 1);
    struct tCase
    {
        int zone;
        tVect3 push;
        std::vector<std::pair<int, float>> moved;
    } cases[] = {
        {6, v, {{9, 1.0f}, {5, 0.5f}}},
        {3, v, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.7f}, {4, 0.7f}}},
        {13, v, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.7f}, {4, 0.7f}}},
        {1, v, {{13, 0.5f}, {0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.3f}, {4, 0.3f}}},
        {11, v, {{12, 0.5f}, {8, 0.3f}, {11, 0.3f}, {7, 0.1f}}},
        {-1, tVect3(0, 0.098f, 1), {{0, 1.0f}, {1, 0.7f}, {2, 0.7f}, {3, 0.5f}, {4, 0.5f}, {5, 0.3f}, {6, 0.3f}}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.zone);
        Place(3.0f, 0.0f);
        m_body->ApplyHit(c.zone, c.push);
        for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
        {
            const cPhysParticle* p = m_body->GetParticle(i);
            float share = 0.0f;
            for (const auto& m : c.moved)
                if (m.first == i)
                    share = m.second;
            const tVect3 motion = p->GetPosition() - p->m_vPrevPos;
            ExpectHumanVect(motion, share * c.push.x, share * c.push.y, share * c.push.z, 1e-5f);
        }
    }
    // An upward push above 0.098 also tips the body: the neck gets more than the hips.
    Place(3.0f, 0.0f);
    m_body->ApplyHit(-1, tVect3(0, 0.1f, 0));
    const tVect3 neck = m_body->GetParticle(0)->GetPosition() - m_body->GetParticle(0)->GetLastPosition();
    const tVect3 hip = m_body->GetParticle(3)->GetPosition() - m_body->GetParticle(3)->GetLastPosition();
    // J = unit((p0 - p3) x (p1 - p2)) is (0, 0, -1) here: the neck tips back, the hips forward.
    ExpectHumanVect(neck, 0, 0.7f * 0.01f, -0.07f, 1e-5f);
    ExpectHumanVect(hip, 0, 0.5f * 0.01f, 0.5f * 0.03f, 1e-5f);
    EXPECT_EQ(VectLen(m_body->GetParticle(5)->GetPosition() - m_body->GetParticle(5)->GetLastPosition()), 0.0f);
}

TEST_F(cSoftHumanTest, ForearmThroughAWallIsCaughtByItsLinkRay)
{
    Build(0.5f, 0.0f);
    // The room's wall at x = 64 faces +x; the elbow stands in front of it,
    // the hand behind it.
    const tVect3 elbow(64.5f, kColumn.y + 1.5f, kColumn.z);
    m_body->GetParticle(5)->SetPosition(elbow);
    m_body->GetParticle(9)->SetPosition(elbow - tVect3(1, 0, 0));
    m_body->TestCollisions();
    const cPhysParticle* p5 = m_body->GetParticle(5);
    ASSERT_EQ(p5->m_bContact, 1);
    ExpectHumanVect(p5->m_vContactPoint, 64.51f, elbow.y, elbow.z);
    ExpectHumanVect(p5->m_vContactNormal, 1, 0, 0);
    m_body->SolveCollisions();
    ExpectHumanVect(p5->GetPosition(), 64.511f, elbow.y, elbow.z);
    // The plane springs are not corrected by position.
    const tVect3 held = m_body->GetParticle(7)->GetPosition();
    static_cast<cPhysLinkPlaneSpring*>(m_body->GetLink(37))->SetPlane(tVect3(0, 0, 1), held + tVect3(0, 0, 5), 1);
    m_body->ApplyConstraints();
    EXPECT_EQ(m_body->GetParticle(7)->GetPosition().z, held.z);
}

TEST_F(cSoftHumanTest, AnglesOfABoneFrame)
{
    const float s = std::sin(20.0f * kBoneDegToRad), c = std::cos(20.0f * kBoneDegToRad);
    struct tCase
    {
        const char* what;
        m3x3 rows;
        float x, y, z;
    } cases[] = {
        {"identity", i3x3, 0, 0, 0},
        {"turned about z", m3x3(c, s, 0, -s, c, 0, 0, 0, 1), 0, 0, 20},
        {"tilted about x", m3x3(1, 0, 0, 0, c, -s, 0, s, c), -20, 0, 0},
        {"turned about y", m3x3(c, 0, s, 0, 1, 0, -s, 0, c), 0, -20, 0},
        {"z row straight up", m3x3(1, 0, 0, 0, 0, -1, 0, 1, 0), -90, 0, 0},
    };
    for (const tCase& k : cases)
    {
        SCOPED_TRACE(k.what);
        float angles[3];
        TMToAngles(k.rows, angles);
        EXPECT_NEAR(angles[0], k.x, 1e-3f);
        EXPECT_NEAR(angles[1], k.y, 1e-3f);
        EXPECT_NEAR(angles[2], k.z, 1e-3f);
        m4x4 tm = i4x4;
        for (int r = 0; r < 3; r++)
            tm.SetRow(r, k.rows.Row(r));
        tm.SetRow(3, tVect3(1, 2, 3));
        float again[3];
        tVect3 pos;
        TMToAngles(tm, again, pos);
        EXPECT_EQ(memcmp(again, angles, sizeof angles), 0);
        ExpectHumanVect(pos, 1, 2, 3, 0);
    }
}

TEST_F(cSoftHumanTest, ThePhysicsManagerTakesTheBodyIn)
{
    Build(0.5f, 0.0f);
    cPhysManager* man = snew<cPhysManager>();
    ASSERT_EQ(man->AddSoftHuman(m_body), 1);
    EXPECT_EQ(m_body->GetPhysManager(), man);
    EXPECT_EQ(m_body->IsInActiveList(), 0);
    man->RemoveObject(m_body, 0, 0);
    sdelete(man);
    m_body->SetPhysManager(nullptr);   // ignored
    EXPECT_EQ(m_body->GetPhysManager(), man);
    cPhysManager::countManIndex = -1;
    PhysBridgeResetClocks();
}

} // namespace
