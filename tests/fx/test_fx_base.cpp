// The effect base: the shared life cycle driven as an effect bone drives an
// effect, commands, the dummies of effects without particles, modifiers
// called by call mask, and the lookups through the effect's bone.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "fx/mod_base.h"
#include "fx_test_support.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model_replicator.h"
#include "render/font.h"
#include "skeleton_builder.h"

namespace {

// A kind that plays runs with the shared life-cycle steps and counts them.
class cFXRuns : public cFXBase
{
public:
    void SendCmd(int cmd) override
    {
        if (cmd == FXCMD_PLAY && (m_nStatus == FXSTATUS_STOPPED || m_nStatus == FXSTATUS_REMOVE))
            ++m_nRuns;
        LifeCommand(cmd);
        if (cmd == FXCMD_RESET)
            ++m_nResets;
    }
    int Update(float dt) override
    {
        const int early = LifeBegin(dt);
        if (early >= 0)
            return early;
        if (LifeEnd(1))
            return 1;
        ++m_nSimulated;
        ModsUpdate(dt);
        return 0;
    }
    int Init() override
    {
        cFXBase::Init();
        ModsInit();
        return 0;
    }
    int Draw() override
    {
        ModsDraw();
        return 0;
    }
    using cFXBase::ModsColision;
    using cFXBase::ModsForce;
    using cFXBase::ModsGenerate;

    int m_nRuns = 0;
    int m_nResets = 0;
    int m_nSimulated = 0;
};

// A modifier that records its calls in a shared log.
class cModLog : public cModBase
{
public:
    cModLog(uint32_t mask, char tag, std::string* log, int result = 0)
        : cModBase(CLASSID_CMODBASE, mask), m_cTag(tag), m_pLog(log), m_nResult(result)
    {
        ++s_nLive;
    }
    ~cModLog() override { --s_nLive; }
    int Init() override { return Note('i'); }
    int Update(float) override { return Note('u'); }
    int Draw() override { return Note('d'); }
    int Do() override
    {
        m_fSeenFraction = m_fExchange[0];
        m_fExchange[0] = 1.0f;
        m_fExchange[1] = 2.0f;
        m_fExchange[2] = float(m_nIndex);
        m_nSeenIndex = m_nIndex;
        m_pSeenAccel = m_pAccel;
        Note('D');
        return m_nResult;
    }
    int Note(char what)
    {
        *m_pLog += m_cTag;
        *m_pLog += what;
        return 0;
    }

    static int s_nLive;
    char m_cTag;
    std::string* m_pLog;
    int m_nResult;
    int m_nSeenIndex = -1;
    tVect3* m_pSeenAccel = nullptr;
    float m_fSeenFraction = 0.0f;
};
int cModLog::s_nLive = 0;

class cFXBaseTest : public cFXTest
{
protected:
    void SetUp() override
    {
        cFXTest::SetUp();
        cModLog::s_nLive = 0;
        m_skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        m_root = AddSkeletonBone(m_skel, "root", nullptr, tVect3(0, 0, 0));
        m_bone = AddSkeletonBone<cBoneFx>(m_skel, "fx", m_root, tVect3(1, 2, 3), tVect3(0, 90, 0));
        m_collider = AddSkeletonBone(m_skel, "wall", m_root, tVect3(0, 5, 0));
        m_skel->Rebuild();
    }
    void TearDown() override
    {
        m_skel->Destroy();
        cFXTest::TearDown();
    }

    // What an effect bone does after CreateFX, then once a frame.
    void Attach(cFXBase* fx)
    {
        fx->m_pOwner = m_bone;
        fx->m_vPos = m_bone->GetPos();
        fx->m_vRot = m_bone->GetRotAngles();
        fx->Init();
    }
    int Frame(cFXBase* fx, float dt)
    {
        fx->m_vPos = m_bone->GetPos();
        fx->m_vRot = m_bone->GetRotAngles();
        const int done = fx->Update(dt);
        fx->Draw();
        return done;
    }

    cBoneSkeleton* m_skel = nullptr;
    cBone* m_root = nullptr;
    cBoneFx* m_bone = nullptr;
    cBone* m_collider = nullptr;
};

}   // namespace

TEST_F(cFXBaseTest, OwnedKindPlaysLoopsPlusOneRunsThenIsRemoved)
{
    cFXRuns* fx = snew<cFXRuns>();
    fx->m_fLifeMin = fx->m_fLifeMax = 1.0f;
    fx->m_nLoops = 2;
    Attach(fx);
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_STOPPED);
    EXPECT_EQ(fx->m_vPos.x, 1.0f);
    EXPECT_EQ(fx->m_vPos.z, 3.0f);

    int frames = 0;
    int done = 0;
    while (!done && frames < 100)
    {
        done = Frame(fx, 0.25f);
        ++frames;
        if (frames == 1)
        {
            EXPECT_EQ(fx->m_nStatus, FXSTATUS_PLAYING);   // the first update resets and plays
            EXPECT_EQ(fx->m_nResets, 1);
            EXPECT_EQ(fx->m_fTime, 0.25f);
        }
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(fx->m_nRuns, 3);   // loops 2: three runs
    EXPECT_EQ(fx->m_nLoops, 0);
    EXPECT_EQ(fx->m_nStatus, FXSTATUS_REMOVE);
    EXPECT_EQ(frames, 15);       // each run ends on the update that passes 1 s (5 updates of 0.25)
    EXPECT_EQ(Frame(fx, 0.25f), 1);   // removed stays removed
    cFXBase* owned = fx;
    cFXManager::DestroyFX(owned);
}

TEST_F(cFXBaseTest, CommandsPauseFreezeAndRunLengths)
{
    cFXRuns fx;
    fx.m_fLifeMin = 2.0f;
    fx.m_fLifeMax = 4.0f;
    crt_srand(7);
    const int expected = crt_rand();
    crt_srand(7);
    fx.Update(0.5f);
    EXPECT_FLOAT_EQ(fx.m_fLife, 2.0f + float(expected) / 32767.0f * 2.0f);
    const float life = fx.m_fLife;

    // Pause keeps time; the old pose is still copied while not playing.
    fx.SendCmd(FXCMD_PAUSE);
    fx.m_vPos = tVect3(5, 0, 0);
    EXPECT_EQ(fx.Update(0.5f), 0);
    EXPECT_EQ(fx.m_fTime, 0.5f);
    EXPECT_EQ(fx.m_vOldPos.x, 5.0f);
    fx.SendCmd(FXCMD_PLAY);   // resumes the same run
    EXPECT_EQ(fx.m_fLife, life);
    EXPECT_EQ(fx.m_fTime, 0.5f);

    // Freeze: nothing ages, yet the old pose follows.
    fx.SendCmd(FXCMD_FREEZE);
    fx.m_vPos = tVect3(6, 0, 0);
    fx.m_vRot = tVect3(0, 45, 0);
    EXPECT_EQ(fx.Update(0.5f), 0);
    EXPECT_EQ(fx.m_fTime, 0.5f);
    EXPECT_EQ(fx.m_vOldPos.x, 6.0f);
    EXPECT_EQ(fx.m_vOldRot.y, 45.0f);
    EXPECT_EQ(fx.m_nSimulated, 2);   // the paused update ran its (empty) simulation, the frozen one not

    // Stop, then the next update removes; play from stopped draws a new length.
    fx.SendCmd(FXCMD_STOP);
    EXPECT_EQ(fx.m_fTime, 0.0f);
    EXPECT_EQ(fx.m_bAutoStart, 0);
    fx.SendCmd(FXCMD_PLAY);
    EXPECT_EQ(fx.m_nRuns, 2);
    fx.SendCmd(FXCMD_STOP);
    EXPECT_EQ(fx.Update(0.1f), 1);
    EXPECT_EQ(fx.m_nStatus, FXSTATUS_REMOVE);
    fx.SendCmd(99);   // ignored
    EXPECT_EQ(fx.m_nStatus, FXSTATUS_REMOVE);

    // Equal bounds take the value without drawing a number.
    cFXBase fixed;
    fixed.m_fLifeMin = fixed.m_fLifeMax = 3.0f;
    crt_srand(11);
    fixed.Init();
    EXPECT_EQ(fixed.m_fLife, 3.0f);
    crt_srand(11);
    const int first = crt_rand();
    crt_srand(11);
    fixed.Init();
    EXPECT_EQ(crt_rand(), first);
}

TEST_F(cFXBaseTest, BaseEffectDummiesAndDebugText)
{
    cFXBase a;
    cFXBase b;
    EXPECT_EQ(a.GetPPos(12345), &cFXBase::t_vect3);
    EXPECT_EQ(b.GetPVel(0), &cFXBase::t_vect3);
    EXPECT_EQ(a.GetPOldPos(-3), b.GetPPos(7));
    EXPECT_EQ(a.GetPColor(1), &cFXBase::t_dword);
    EXPECT_EQ(a.GetPFlip(1), &cFXBase::t_byte);
    EXPECT_EQ(*a.GetNParticles(), 0);
    EXPECT_EQ(a.GetMaxParticles(), &cFXBase::t_int);
    for (float* f : {a.GetPSize(0), a.GetPTime(0), a.GetPLife(0), a.GetPScale(0), a.GetPRot(0), a.GetColisionK(),
                     a.GetColisionJitter()})
        EXPECT_EQ(f, &cFXBase::t_float);
    a.SetStatus(4);
    EXPECT_EQ(a.m_nStatus, 4);
    EXPECT_EQ(a.m_Bound.min.x, -1.0f);
    EXPECT_EQ(a.m_Bound.max.z, 1.0f);

    struct
    {
        int status;
        const char* word;
        unsigned color;
    } words[] = {{1, "playing", 0xFF00A000u}, {2, "stopped", 0xFFFF3000u}, {3, "paused", 0xFF0030FFu},
                 {5, "freezed", 0xFF00B0FFu}, {10, "remove", 0xFFFFFFFFu}, {4, "", 0xFFFFFFFFu}};
    for (const auto& w : words)
    {
        EXPECT_STREQ(cFXBase::StatusWord(w.status), w.word);
        EXPECT_EQ(cFXBase::StatusColor(w.status), w.color);
    }
    a.DrawDebugInfo(0, 0, nullptr);
    cFont font;
    font.m_nColor = 0xFF123456u;
    a.SetStatus(FXSTATUS_PAUSED);
    a.DrawDebugInfo(10, 20, &font);
    EXPECT_EQ(font.m_fScaleX, 0.7f);
    EXPECT_EQ(font.m_fScaleY, 0.9f);
    EXPECT_EQ(font.m_nColor, 0xFFFFFFFFu);
}

TEST_F(cFXBaseTest, ModifiersAreOwnedAndCalledByMask)
{
    std::string log;
    cFXRuns* fx = snew<cFXRuns>();
    cModLog* force1 = snew<cModLog>(MODCALL_FORCE | MODCALL_INIT, 'a', &log);
    cModLog* collide1 = snew<cModLog>(MODCALL_COLISION, 'b', &log);
    cModLog* collide2 = snew<cModLog>(MODCALL_COLISION | MODCALL_DRAW, 'c', &log);
    cModLog* gen1 = snew<cModLog>(MODCALL_GENERATOR | MODCALL_UPDATE, 'e', &log, -1);
    cModLog* gen2 = snew<cModLog>(MODCALL_GENERATOR, 'f', &log);
    cModLog* force2 = snew<cModLog>(MODCALL_FORCE, 'g', &log);
    cModBase* idle = snew<cModBase>();
    for (cModBase* mod : std::vector<cModBase*>{force1, collide1, collide2, gen1, gen2, force2, idle})
        ASSERT_EQ(fx->AddMod(mod), 1);
    EXPECT_EQ(idle->m_nCallMask, 0u);
    EXPECT_EQ(idle->m_pFX, fx);

    Attach(fx);
    EXPECT_EQ(log, "ai");
    log.clear();
    Frame(fx, 0.1f);
    EXPECT_EQ(log, "eucd");   // update at the end of Update, draw at the end of Draw

    // Force: every force modifier, in order; their exchange values add up.
    log.clear();
    tVect3 accel(0, -10, 0);
    fx->ModsForce(4, accel);
    EXPECT_EQ(log, "aDgD");
    EXPECT_EQ(accel.x, 2.0f);
    EXPECT_EQ(accel.y, -6.0f);
    EXPECT_EQ(accel.z, 8.0f);
    EXPECT_EQ(force2->m_pSeenAccel, &accel);
    EXPECT_EQ(force2->m_nSeenIndex, 4);

    // Collision and generator: only the first of each.
    log.clear();
    EXPECT_EQ(fx->ModsColision(3), 1);
    EXPECT_EQ(log, "bD");
    log.clear();
    gen1->m_fExchange[0] = 0.0f;
    EXPECT_EQ(fx->ModsGenerate(9, 0.75f), -1);   // the first refuses: no birth
    EXPECT_EQ(log, "eD");
    EXPECT_EQ(gen1->m_nSeenIndex, 9);
    EXPECT_EQ(gen1->m_fSeenFraction, 0.75f);

    // Eight at most; Destroy deletes them all, twice is harmless.
    cModBase* eighth = snew<cModBase>();
    EXPECT_EQ(fx->AddMod(eighth), 1);
    cModBase* ninth = snew<cModBase>();
    EXPECT_EQ(fx->AddMod(ninth), 0);
    sdelete(ninth);
    fx->Destroy();
    EXPECT_EQ(fx->m_nMods, 0);
    EXPECT_EQ(cModLog::s_nLive, 0);
    fx->Destroy();
    cFXRuns plain;
    EXPECT_EQ(plain.ModsColision(0), 0);
    EXPECT_EQ(plain.ModsGenerate(0, 0.5f), -2);
    cFXBase* owned = fx;
    cFXManager::DestroyFX(owned);
}

TEST_F(cFXBaseTest, ModifiersFindBonesThroughTheEffectBone)
{
    cFXBase fx;
    cModBase* mod = snew<cModBase>();
    fx.AddMod(mod);
    // No owner: nothing is found.
    m_bone->AddColider("wall");
    EXPECT_EQ(mod->GetBone(), nullptr);
    EXPECT_EQ(mod->GetColiderBone(0), nullptr);

    Attach(&fx);
    EXPECT_EQ(mod->GetBone(), m_bone);
    m_bone->AddColider(nullptr);     // an empty slot
    m_bone->AddColider("Wall");      // names are exact
    m_bone->AddMagnetic("root");
    EXPECT_EQ(mod->GetColiderBone(0), m_collider);
    EXPECT_EQ(mod->GetColiderBone(1), nullptr);
    EXPECT_EQ(mod->GetColiderBone(2), nullptr);
    EXPECT_EQ(mod->GetColiderBone(3), nullptr);   // beyond the list
    EXPECT_EQ(mod->GetColiderBone(-1), nullptr);
    EXPECT_EQ(mod->GetMagneticBone(0), m_root);
    // Generator names are meshes of the skeleton's model: none here.
    m_bone->AddGenerator("mesh");
    EXPECT_EQ(mod->GetGeneratorMesh(0), nullptr);

    for (int i = 0; i < 8; ++i)
        m_bone->AddMagnetic("x");
    EXPECT_EQ(m_bone->GetMagneticCount(), 8);
    EXPECT_EQ(m_bone->GetMagnetic(8), nullptr);

    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODTRAIL), 0x23u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODCOLIDER), 0x08u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODSPEEDER), 0x10u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODINPUT), 0x02u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODMAGNETS), 0x04u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CMODBASE), 0u);
    EXPECT_EQ(ModCallMaskOf(CLASSID_CFXPS), 0u);
}
