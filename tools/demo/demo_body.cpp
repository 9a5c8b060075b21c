// The demo's character control (demo_body.h).
// unity build: alone, its file-local model, manager and frame count share
// their names with the scenes' own.
#include "demo_body.h"

#include <cmath>
#include <cstring>

#include "app/console.h"
#include "app/console_slot.h"
#include "app/input.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "model/body_state.h"
#include "model/model.h"
#include "model/model_part.h"
#include "model/part_human.h"

namespace {

// Keyboard scan codes the demo reads besides the arrows.
const int kKeyQ = 16;
const int kKeyE = 18;
// Degrees of torso turn per mouse step.
const float kMouseDegrees = 0.25f;

const uint32_t kMoveBits = BODYCMD_FORWARD | BODYCMD_BACKWARD | BODYCMD_STRAFELEFT | BODYCMD_STRAFERIGHT;

// The demo shows a game's view of its character: the entities it shows
// come from elsewhere and their parts get plain body state machines (the
// entity's flag asks for them), whose states the host supplies.
class cDemoObjManager : public cObjManager
{
public:
    int IsClient() override { return 1; }
};

// The legs only ask whether the physics object has a manager.
class cDemoPhysManager : public cPhysManager
{
};

// The legs' state for the movement bits, null when no movement is asked for
// (both of a pair cancel out).
const char* LegsStateFor(uint32_t bits)
{
    const bool fw = bits & BODYCMD_FORWARD, bw = bits & BODYCMD_BACKWARD;
    const bool left = bits & BODYCMD_STRAFELEFT, right = bits & BODYCMD_STRAFERIGHT;
    if (fw && !bw)
        return "Walk";
    if (bw && !fw)
        return "WalkBack";
    if (left && !right)
        return "StrafeLeft";
    if (right && !left)
        return "StrafeRight";
    return nullptr;
}

// A state of the legs: plays its animation and moves on when the movement
// bits ask for another state. A turn is left only for a movement: the legs
// end it themselves once they face where the torso points.
class cDemoLegsState : public cBodyState
{
public:
    cDemoLegsState(const char* name, const char* anim) : cBodyState(name), m_szAnim(anim) {}

    void Begin() override
    {
        Machine()->SetAnim(m_szAnim);
        if (s_bReport)
            cDebugSystem::SendToLog(CH_APP, "demo: the character's legs: %s\n", m_szName);
    }

    // The states report while the demo controls the character.
    static bool s_bReport;
    void Evaluate() override
    {
        const char* next = LegsStateFor(Machine()->GetCurCommand().command);
        if (!next)
            next = strncmp(m_szName, "Turn", 4) == 0 ? m_szName : "Idle";
        if (strcmp(next, m_szName) != 0)
            Machine()->GotoState(next);
    }

private:
    cBodyStateMachine* Machine() { return m_pParent->GetBodyStateMachine(); }
    const char* m_szAnim;
};

bool cDemoLegsState::s_bReport = false;

// A state of the torso: "Idle" or "Walk", after whether any movement is asked for.
class cDemoTorsoState : public cBodyState
{
public:
    cDemoTorsoState(const char* name, const char* anim) : cBodyState(name), m_szAnim(anim) {}

    void Begin() override { Machine()->SetAnim(m_szAnim); }
    void Evaluate() override
    {
        const char* next = Machine()->TestBodyCmdOr(kMoveBits) ? "Walk" : "Idle";
        if (strcmp(next, m_szName) != 0)
            Machine()->GotoState(next);
    }

private:
    cBodyStateMachine* Machine() { return m_pParent->GetBodyStateMachine(); }
    const char* m_szAnim;
};

cDemoObjManager* g_pManager = nullptr;
cDemoPhysManager* g_pPhysManager = nullptr;
cObjEntity* g_pEntity = nullptr;
cDemoPhysicsObject* g_pBody = nullptr;
cModel* g_pModel = nullptr;
tVect3 g_vStart(0, 0, 0);
int g_nFrames = 0;

// The console variables.
int g_nHold = 0;
float g_fTurn = 0.0f;

void ReleaseAll()
{
    cDemoLegsState::s_bReport = false;
    if (g_pEntity)
    {
        g_pEntity->SetPhysObj(nullptr);
        g_pEntity->SetModel(nullptr);
        g_pEntity->Destroy();   // leaves the manager's table
        g_pEntity = nullptr;
    }
    quietsdelete(g_pBody);
    quietsdelete(g_pManager);
    quietsdelete(g_pPhysManager);
    g_pModel = nullptr;
}

uint32_t KeyBits()
{
    if (!input)
        return 0;
    uint32_t bits = 0;
    if (input->m_nKeyState[IK_UP])
        bits |= BODYCMD_FORWARD;
    if (input->m_nKeyState[IK_DOWN])
        bits |= BODYCMD_BACKWARD;
    if (input->m_nKeyState[IK_LEFT])
        bits |= BODYCMD_STRAFELEFT;
    if (input->m_nKeyState[IK_RIGHT])
        bits |= BODYCMD_STRAFERIGHT;
    return bits;
}

}   // namespace

// ---- cDemoPhysicsObject --------------------------------------------------------------------------

cDemoPhysicsObject::cDemoPhysicsObject(cObjEntity* entity, const tVect3& position)
    : m_pEntity(entity), m_vPosition(position), m_vVelocity(0, 0, 0)
{
}

void cDemoPhysicsObject::Move(const tVect3& velocity)
{
    m_vVelocity = velocity;
}

void cDemoPhysicsObject::UserStop()
{
    m_vVelocity = tVect3(0, 0, 0);
}

int cDemoPhysicsObject::OnGroundState(unsigned int)
{
    return 1;
}

void cDemoPhysicsObject::Fly(int) {}

void cDemoPhysicsObject::Step(float dt)
{
    GUARD_BEGIN("cDemoPhysicsObject::Step");
    m_vPosition += m_vVelocity * dt;
    for (float* c : {&m_vPosition.x, &m_vPosition.z})
        *c = *c < -kFloorHalf ? -kFloorHalf : (*c > kFloorHalf ? kFloorHalf : *c);
    if (cModel* model = m_pEntity ? m_pEntity->GetModel() : nullptr)
        model->SetPos(m_vPosition);
    GUARD_END;
}

// ---- the character -------------------------------------------------------------------------------

int DemoBodyInit(cModel* model, const tVect3& position)
{
    GUARD_BEGIN("cDemo::DemoBodyInit");
    if (console)
    {
        console->AddVar("demo_body_hold", CVAR_INT, "0", &g_nHold, nullptr, nullptr);
        console->AddVar("demo_body_turn", CVAR_FLOAT, "0", &g_fTurn, nullptr, nullptr);
    }
    cModelPart* legs = model && model->GetPartCount() >= 2 ? model->GetPart(0) : nullptr;
    cModelPart* torso = legs ? model->GetPart(1) : nullptr;
    if (!legs || !legs->IsKindOf(cPartHumanLegs::m_replModel) || !torso ||
        !torso->IsKindOf(cPartHumanTorso::m_replModel))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the character has no human legs and torso\n");
        return 0;
    }
    g_pModel = model;
    g_pManager = snew<cDemoObjManager>();
    g_pPhysManager = snew<cDemoPhysManager>();
    g_pEntity = snew<cObjEntity>();
    g_pEntity->SetFlags(ENTITY_FLAG_BODY_MACHINE);
    g_pManager->AddEntity(g_pEntity);
    g_pBody = snew<cDemoPhysicsObject>(g_pEntity, position);
    g_pBody->SetPhysManager(g_pPhysManager);
    g_pEntity->SetPhysObj(g_pBody);
    // Owning the model binds the parts: each gets its plain machine.
    g_pEntity->SetModel(model);
    cBodyStateMachine* legsMachine = legs->GetBodyStateMachine();
    cBodyStateMachine* torsoMachine = torso->GetBodyStateMachine();
    if (!legsMachine || !torsoMachine)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the character's parts got no body state machines\n");
        ReleaseAll();
        return 0;
    }
    // State and animation; the turns step on the spot.
    const char* const legsStates[][2] = {{"Idle", "idle"},
                                         {"Walk", "walk"},
                                         {"WalkBack", "walkback"},
                                         {"StrafeLeft", "strafeleft"},
                                         {"StrafeRight", "straferight"},
                                         {"TurnLeft", "turn"},
                                         {"TurnRight", "turn"}};
    for (const auto& s : legsStates)
        legsMachine->AddState(snew<cDemoLegsState>(s[0], s[1]));
    torsoMachine->AddState(snew<cDemoTorsoState>("Idle", "idle"));
    torsoMachine->AddState(snew<cDemoTorsoState>("Walk", "walk"));
    cDemoLegsState::s_bReport = true;
    // As a game spawns a character: both parts "Idle", facing ahead. The
    // torso's angles start as its base bone's, which here is turned to
    // carry the spine's frame, so its lean would unwind from 90 without.
    torso->Reset();
    legs->Reset();
    g_pBody->Step(0.0f);
    g_vStart = position;
    g_nFrames = 0;
    cDebugSystem::SendToLog(CH_APP,
                            "demo: the character has %s legs with %d states and %s torso with %d states; arrows "
                            "walk and strafe, the mouse aims, Q and E lean\n",
                            legs->GetClassType(), legsMachine->GetStateCount(), torso->GetClassType(),
                            torsoMachine->GetStateCount());
    return 1;
    GUARD_END;
}

void DemoBodyUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoBodyUpdate");
    if (!g_pModel)
        return;
    tBodyCommand command = {KeyBits() | (uint32_t(g_nHold) & 0xFFFFu), 0, tVect3(0, g_fTurn * dt, 0)};
    if (input)
    {
        command.delta.y += float(input->m_nAxisDelta[0][0]) * kMouseDegrees;
        command.delta.x += float(input->m_nAxisDelta[0][1]) * kMouseDegrees;
        // The lean direction is the whole-number part of z.
        if (input->m_nKeyState[kKeyQ] && !input->m_nKeyState[kKeyE])
            command.delta.z = 1.0f;
        else if (input->m_nKeyState[kKeyE] && !input->m_nKeyState[kKeyQ])
            command.delta.z = -1.0f;
    }
    g_pModel->SetCommand(command);
    g_pModel->Update(dt);
    g_pBody->Step(dt);
    ++g_nFrames;
    GUARD_END;
}

void DemoBodyDone()
{
    GUARD_BEGIN("cDemo::DemoBodyDone");
    if (!g_pModel)
        return;
    const tVect3 p = g_pBody->GetPosition();
    const float dx = p.x - g_vStart.x, dz = p.z - g_vStart.z;
    cBodyStateMachine* legsMachine = g_pModel->GetPart(0)->GetBodyStateMachine();
    cDebugSystem::SendToLog(CH_APP,
                            "demo: the character moved %.3f in %d frames, to %.2f %.2f, facing %.1f, torso at "
                            "%.1f, legs %s\n",
                            std::sqrt(dx * dx + dz * dz), g_nFrames, p.x, p.z, g_pEntity->GetAngle().y,
                            g_pModel->GetPart(1)->GetRotAngles().y,
                            legsMachine ? legsMachine->GetCurrentState() : "without machine");
    ReleaseAll();
    GUARD_END;
}
