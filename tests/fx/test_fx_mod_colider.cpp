// The collision modifier: particle steps against the oriented boxes of the
// collider bones of the effect's owner.
#include <algorithm>
#include <cmath>

#include "fx/fx_mod_colider.h"
#include "fx_bone_test_support.h"

namespace {

class cFXColiderTest : public cFXBoneTest
{
protected:
    void AddBones() override
    {
        // A 2-unit cube around (5, 0, 0), and a 4 x 2 x 2 box there turned
        // 90 degrees about y (its long side along z).
        AddSkeletonBone(m_skel, "cube", m_root, tVect3(5, 0, 0), tVect3(0, 0, 0), tVect3(2, 2, 2));
        AddSkeletonBone(m_skel, "long", m_root, tVect3(5, 0, 0), tVect3(0, 90, 0), tVect3(4, 2, 2));
        AddSkeletonBone(m_skel, "far", m_root, tVect3(50, 0, 0), tVect3(0, 0, 0), tVect3(2, 2, 2));
    }
    cFXPS* PS(const char* name, cModBase* mod)
    {
        cFXPS* fx = Make(name, std::string("FXInfo(1, \"") + name +
                                   "\", CLASSID_CFXPS)\nPSParticles(4)\nPSDebit(0, 0)\nPSLife(0, 9, 9)");
        EXPECT_NE(fx, nullptr);
        if (fx)
        {
            EXPECT_EQ(fx->AddMod(mod), 1);
            fx->Init();
        }
        return fx;
    }
    void Place(cFXBase* fx, const tVect3& o, const tVect3& p, const tVect3& v)
    {
        *fx->GetPOldPos(0) = o;
        *fx->GetPPos(0) = p;
        *fx->GetPVel(0) = v;
    }
};

void ColiderExpectNear(const tVect3& got, const tVect3& want, const char* what, const char* name)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what << " " << name;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what << " " << name;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what << " " << name;
}

TEST_F(cFXColiderTest, StepsCrossingABoxGoBackWithTheVelocityReflected)
{
    struct Case
    {
        const char* name;
        const char* bones;   // collider names, '|' between them
        float k;
        tVect3 o, p, v;
        tVect3 wantP, wantV;
    } cases[] = {
        // Into the -x face: restitution 1 reverses the normal component, 0 removes it
        // (the speed then is that of the tangential part), 0.5 halves it.
        {"bounce", "cube", 1.0f, {3, 0, 0}, {4.5f, 0, 0}, {2, 1, 0}, {3, 0, 0}, {-2, 1, 0}},
        {"stick", "cube", 0.0f, {3, 0, 0}, {4.5f, 0, 0}, {2, 1, 0}, {3, 0, 0}, {0, 1, 0}},
        {"top", "cube", 0.5f, {5, 2, 0}, {5, 0.5f, 0}, {0, -3, 0}, {5, 2, 0}, {0, 1.5f, 0}},
        // A step that ends before the box, a step without length, a step beside it.
        {"short", "cube", 1.0f, {2, 0, 0}, {3.5f, 0, 0}, {2, 0, 0}, {3.5f, 0, 0}, {2, 0, 0}},
        {"still", "cube", 1.0f, {4.5f, 0, 0}, {4.5f, 0, 0}, {2, 0, 0}, {4.5f, 0, 0}, {2, 0, 0}},
        {"beside", "cube", 1.0f, {3, 0, 1.5f}, {4.5f, 0, 1.5f}, {2, 0, 0}, {4.5f, 0, 1.5f}, {2, 0, 0}},
        // The box test has no sign test, and the collider keeps it: a
        // particle leaving the cube, or with the whole cube behind it within
        // a step's length, meets a face behind it and is turned round; one
        // whose step stays inside meets none.
        {"leaving", "cube", 1.0f, {5.5f, 0, 0}, {7, 0, 0}, {2, 0, 0}, {5.5f, 0, 0}, {-2, 0, 0}},
        {"inside", "cube", 1.0f, {5, 0, 0}, {5.5f, 0, 0}, {2, 0, 0}, {5.5f, 0, 0}, {2, 0, 0}},
        {"behind", "cube", 1.0f, {6.5f, 0, 0}, {9.5f, 0, 0}, {2, 0, 0}, {6.5f, 0, 0}, {-2, 0, 0}},
        // The turned box reaches z = 1.5 but is only 2 wide along x.
        {"turned", "long", 1.0f, {3, 0, 1.5f}, {4.5f, 0, 1.5f}, {2, 0, 0}, {3, 0, 1.5f}, {-2, 0, 0}},
        // Names that find nothing and boxes elsewhere are skipped.
        {"skipped", "nothing|far|cube", 1.0f, {3, 0, 0}, {4.5f, 0, 0}, {2, 0, 0}, {3, 0, 0}, {-2, 0, 0}},
        // Later boxes see the corrected particle: the second one finds a step of no length.
        {"twice", "cube|cube", 1.0f, {3, 0, 0}, {4.5f, 0, 0}, {2, 0, 0}, {3, 0, 0}, {-2, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        cModColider* mod = snew<cModColider>();
        cFXPS* fx = PS(("c" + std::to_string(n++)).c_str(), mod);
        ASSERT_NE(fx, nullptr) << c.name;
        cBoneFx* bone = AddSkeletonBone<cBoneFx>(m_skel, ("fx" + std::to_string(n)).c_str(), m_root,
                                                  tVect3(0, 0, 0));
        m_skel->Rebuild();
        std::string list = c.bones;
        for (size_t start = 0; start <= list.size();)
        {
            const size_t end = std::min(list.find('|', start), list.size());
            bone->AddColider(list.substr(start, end - start).c_str());
            start = end + 1;
        }
        fx->m_pOwner = bone;
        *fx->GetColisionK() = c.k;
        *fx->GetColisionJitter() = 0.0f;
        Place(fx, c.o, c.p, c.v);
        mod->m_nIndex = 0;
        EXPECT_EQ(mod->Do(), 0) << c.name;
        ColiderExpectNear(*fx->GetPPos(0), c.wantP, "position", c.name);
        ColiderExpectNear(*fx->GetPVel(0), c.wantV, "velocity", c.name);
        fx->m_pOwner = nullptr;
    }
}

TEST_F(cFXColiderTest, WithoutABoneNothingChangesAndJitterKeepsTheSpeed)
{
    cModColider* mod = snew<cModColider>();
    EXPECT_EQ(mod->m_nCallMask, static_cast<uint32_t>(MODCALL_COLISION));
    EXPECT_EQ(mod->Do(), -1);   // no effect at all
    cFXPS* fx = PS("nb", mod);
    ASSERT_NE(fx, nullptr);
    Place(fx, tVect3(3, 0, 0), tVect3(4.5f, 0, 0), tVect3(2, 0, 0));
    mod->m_nIndex = 0;
    EXPECT_EQ(mod->Do(), -1);
    EXPECT_EQ(*fx->GetPPos(0), tVect3(4.5f, 0, 0));
    EXPECT_EQ(*fx->GetPVel(0), tVect3(2, 0, 0));

    fx->m_pOwner = m_bone;
    m_bone->AddColider("cube");
    *fx->GetColisionK() = 1.0f;
    *fx->GetColisionJitter() = 0.3f;
    bool shaken = false;
    for (int i = 0; i < 20; ++i)
    {
        Place(fx, tVect3(3, 0, 0), tVect3(4.5f, 0, 0), tVect3(2, 0, 0));
        EXPECT_EQ(mod->Do(), 0);
        const tVect3 v = *fx->GetPVel(0);
        EXPECT_NEAR(VectLen(v), 2.0f, 1e-4f);
        EXPECT_LT(v.x, 0.0f);   // a jitter of 0.3 cannot turn a unit direction round
        shaken = shaken || std::fabs(v.y) > 1e-3f || std::fabs(v.z) > 1e-3f;
        EXPECT_EQ(*fx->GetPPos(0), tVect3(3, 0, 0));
    }
    EXPECT_TRUE(shaken);
    fx->m_pOwner = nullptr;
}

// A collision modifier of the tests that only counts its calls.
class cFXColiderTestCounter : public cModBase
{
public:
    cFXColiderTestCounter() : cModBase(CLASSID_CMODCOLIDER, MODCALL_COLISION) {}
    int Do() override
    {
        ++m_nCalls;
        return 0;
    }
    int m_nCalls = 0;
};

TEST_F(cFXColiderTest, AParticleSystemRunBouncesOffTheBoxWithOnlyTheFirstCollisionModifier)
{
    cFXPS* fx = Make("sc", "FXInfo(1, \"sc\", CLASSID_CFXPS)\nPSParticles(4)\nPSBurst(1, 1, 0)\n"
                           "PSLife(0, 9, 9)\nPSFriction(0, 0)\nPSColision(1, 1, 0)\nPSVelBox(2, 0, 0, 0, 0, 0)\n"
                           "FXMod(CLASSID_CMODCOLIDER)");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->m_nMods, 1);
    EXPECT_EQ(fx->m_pMods[0]->m_nClassID, static_cast<uint32_t>(CLASSID_CMODCOLIDER));
    cFXColiderTestCounter* second = snew<cFXColiderTestCounter>();
    ASSERT_EQ(fx->AddMod(second), 1);
    fx->m_pOwner = m_bone;
    m_bone->AddColider("cube");
    fx->m_vPos = tVect3(3, 0, 0);
    fx->Init();
    fx->Update(0.4f);
    ASSERT_EQ(*fx->GetNParticles(), 1);
    // The particle flies at 2 units per second towards the cube's face at
    // x = 4: it never gets inside and comes back at the same speed.
    int bounced = 0;
    for (int i = 0; i < 5 && !bounced; ++i)
    {
        const float before = fx->GetPPos(0)->x;
        fx->Update(0.4f);
        EXPECT_LE(fx->GetPPos(0)->x, 4.0f);
        bounced = fx->GetPVel(0)->x < 0.0f;
        if (bounced)
        {
            EXPECT_NEAR(fx->GetPPos(0)->x, before, 1e-3f);
        }
    }
    EXPECT_TRUE(bounced);
    EXPECT_TRUE(FXVectNear(*fx->GetPVel(0), tVect3(-2, 0, 0), 1e-3f));
    EXPECT_EQ(second->m_nCalls, 0);
    fx->m_pOwner = nullptr;
}

} // namespace
