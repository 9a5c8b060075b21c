// The human legs and torso parts.
#include "model/part_human.h"

#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/text_chars.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "physics/physics_object.h"
#include "model/body_state.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/game_stream.h"
#include "model/model.h"
#include "model/model_file.h"

// The two parts of a human body: legs that carry the entity's heading and movement, and a torso
// that turns and leans on top of them. The torso's yaw is relative to the legs, so what the legs
// gain in yaw the torso gives up, and its direction in the world stays. Look commands turn the
// torso; the legs follow when the twist passes a limit, or at once through ForceAlign, and pass
// their velocity to the physics object. The legs must be part 0 and the torso part 1, because the
// Init methods look each other up by index.
cModelReplicator cPartHumanLegs::m_replModel("HumanLegs", cPartHumanLegs::CreateModel, &cModelPart::m_replModel);
cModelReplicator cPartHumanTorso::m_replModel("HumanTorso", cPartHumanTorso::CreateModel, &cModelPart::m_replModel);

float cPartHumanLegs::g_fStopTransition = 0.35f;
float cPartHumanLegs::g_fYawTransition = 0.25f;
float cPartHumanLegs::g_fYawAdjust = 45.0f;
float cPartHumanLegs::g_fJumpUp = 1.0f;
float cPartHumanLegs::g_fJumpFw = 1.0f;

// Brings an angle in degrees into -180 to 180, both ends included. fmod keeps the sign of its
// input, hence the two corrections: 270 becomes -90, -190 becomes 170, and 540 becomes 180.
float HumanWrapAngle(float a)
{
    float r = std::fmod(a, 360.0f);
    if (r > 180.0f)
        r -= 360.0f;
    else if (r < -180.0f)
        r += 360.0f;
    return r;
}

namespace {

// A number of a part parameter, read in the C locale; 0 for none.
float ParamFloat(const char* value)
{
    return value ? CrtStrtof_l(value, nullptr, CLocale()) : 0.0f;
}

int Same(const char* a, const char* b)
{
    return a && b && CrtStrcmp(a, b) == 0;
}

// The rotation of the legs' movement from angles in degrees (x pitch, y
// yaw, z lean), as rows applied to a row vector.
m3x3 MoveRotation(const tVect3& a)
{
    const float rx = a.x * 0.01745329f, ry = a.y * 0.01745329f, rz = a.z * 0.01745329f;
    const float sx = FastSin(rx), cx = FastCos(rx);
    const float sy = FastSin(ry), cy = FastCos(ry);
    const float sz = FastSin(rz), cz = FastCos(rz);
    // Row i is where the unit vector of axis i ends up. With a yaw of 90 and the other angles 0
    // the last row is (1, 0, 0), so a velocity along z turns to x.
    return m3x3(cz * cy + sz * sy * sx, sz * cx, sz * cy * sx - cz * sy,   //
                cz * sy * sx - sz * cy, cz * cx, cz * cy * sx + sz * sy,   //
                sy * cx, -sx, cy * cx);
}

float Length(const tVect3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Null when the model, its skeleton, the name or the bone is missing, and also for a bone of
// another class, since the cast is valid only for a cBone.
cBone* SkeletonBone(cModel* model, const char* name)
{
    cBoneSkeleton* skeleton = model ? model->GetBoneSkel() : nullptr;
    cBoneStatic* bone = skeleton && name ? skeleton->GetBone(name) : nullptr;
    return bone && bone->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(bone) : nullptr;
}

}   // namespace

// ---- cPartHumanLegs: construction and records --------------------------------------------------

void* cPartHumanLegs::CreateModel()
{
    return ModelCreate<cPartHumanLegs>();
}

cPartHumanLegs::cPartHumanLegs()
    : m_pTorso(nullptr),
      m_fLegsForceLimit(70.0f),
      m_fLegsFollowLimit(45.0f),
      m_fLegsFollowSpeed(150.0f),
      m_nYawDir(0),
      m_fYawOffset(0.0f),
      m_fYawTime(0.0f),
      m_fYawStep(0.0f),
      m_bAlignWithTorso(1)
{
}

cPartHumanLegs::~cPartHumanLegs() {}

void cPartHumanLegs::Destroy()
{
    GUARD_BEGIN("cPartHumanLegs::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cPartHumanLegs::GetReplicator() const
{
    return m_replModel;
}

void cPartHumanLegs::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cPartHumanLegs::Load");
    cModelPart::Load(file);
    float limits[3] = {m_fLegsForceLimit, m_fLegsFollowLimit, m_fLegsFollowSpeed};
    for (float& v : limits)
        file->ReadMem(&v, 4);
    if (file->IsCutShort())
        RefuseRecord(file, "the record ends early");
    m_fLegsForceLimit = limits[0];
    m_fLegsFollowLimit = limits[1];
    m_fLegsFollowSpeed = limits[2];
    GUARD_END;
}

void cPartHumanLegs::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cPartHumanLegs::Save");
    cModelPart::Save(file);
    file->WriteMem(&m_fLegsForceLimit, 4);
    file->WriteMem(&m_fLegsFollowLimit, 4);
    file->WriteMem(&m_fLegsFollowSpeed, 4);
    GUARD_END;
}

// Writes the turning state before the base part's record, the order GameLoad reads. With &= a
// failed write does not stop the later ones but still makes the result 0.
int cPartHumanLegs::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cPartHumanLegs::GameSave");
    int ok = stream.WriteInt32(m_nYawDir);
    ok &= stream.WriteFloat(m_fYawOffset);
    ok &= stream.WriteFloat(m_fYawTime);
    ok &= stream.WriteFloat(m_fYawStep);
    ok &= stream.WriteByte(static_cast<unsigned char>(m_bAlignWithTorso & 0xFF));
    ok &= cModelPart::GameSave(stream);
    return ok ? 1 : 0;
    GUARD_END;
}

int cPartHumanLegs::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cPartHumanLegs::GameLoad");
    uint32_t dir = 0;
    float offset = 0.0f, time = 0.0f, step = 0.0f;
    uint8_t align = 0;
    // && stops at the first failed read, and as the values are still in locals, a record cut short
    // here leaves the part unchanged.
    if (!(GameReadU32(stream, dir) && GameReadF32(stream, offset) && GameReadF32(stream, time) &&
          GameReadF32(stream, step) && GameReadU8(stream, align)))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the game record of part %s\n",
                                m_szName ? m_szName : "");
        return 0;
    }
    m_nYawDir = static_cast<int32_t>(dir);
    m_fYawOffset = offset;
    m_fYawTime = time;
    m_fYawStep = step;
    m_bAlignWithTorso = align;
    return cModelPart::GameLoad(stream);
    GUARD_END;
}

// Copies the three limits only. m_pTorso is left out because it points into this part's model;
// Init finds the clone's own torso.
cModelPart* cPartHumanLegs::Clone(cModel* model)
{
    GUARD_BEGIN("cPartHumanLegs::Clone");
    cModelPart* part = cModelPart::Clone(model);
    if (part && part->IsKindOf(m_replModel))
    {
        cPartHumanLegs* legs = static_cast<cPartHumanLegs*>(part);
        legs->m_fLegsForceLimit = m_fLegsForceLimit;
        legs->m_fLegsFollowLimit = m_fLegsFollowLimit;
        legs->m_fLegsFollowSpeed = m_fLegsFollowSpeed;
    }
    return part;
    GUARD_END;
}

int cPartHumanLegs::Init()
{
    GUARD_BEGIN("cPartHumanLegs::Init");
    m_pTorso = m_pModel ? m_pModel->GetPart(1) : nullptr;
    cModelPart::Init();
    if (m_pstmBody && !m_pstmBody->IsLoaded())
        m_pstmBody->GotoState("Idle");
    return 1;
    GUARD_END;
}

void cPartHumanLegs::Reset()
{
    GUARD_BEGIN("cPartHumanLegs::Reset");
    cModelPart::Reset();
    m_nYawDir = 0;
    m_fYawOffset = 0.0f;
    m_fYawTime = 0.0f;
    m_fYawStep = 0.0f;
    GUARD_END;
}

void cPartHumanLegs::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cPartHumanLegs::SetParam");
    cModelPart::SetParam(name, value);
    if (Same(name, "legs_follow_speed"))
        m_fLegsFollowSpeed = ParamFloat(value);
    else if (Same(name, "legs_follow_limit"))
        m_fLegsFollowLimit = ParamFloat(value);
    else if (Same(name, "legs_force_limit"))
        m_fLegsForceLimit = ParamFloat(value);
    GUARD_END;
}

// The owner entity's angle is the real heading of the legs; m_vRotAngles serves only when there is
// no owner. SetRotAngles writes both, so turning the legs turns the whole entity.
tVect3 cPartHumanLegs::GetRotAngles()
{
    cObjEntity* owner = m_pModel ? m_pModel->GetOwner() : nullptr;
    return owner ? owner->GetAngle() : m_vRotAngles;
}

void cPartHumanLegs::SetRotAngles(const tVect3& angles)
{
    GUARD_BEGIN("cPartHumanLegs::SetRotAngles");
    m_vRotAngles = angles;
    if (cObjEntity* owner = m_pModel ? m_pModel->GetOwner() : nullptr)
        owner->SetAngle(angles);
    GUARD_END;
}

// ---- cPartHumanLegs: turning -------------------------------------------------------------------------

const char* cPartHumanLegs::CurrentState()
{
    return m_pstmBody ? m_pstmBody->GetCurrentState() : nullptr;
}

int cPartHumanLegs::AmITurning()
{
    GUARD_BEGIN("cPartHumanLegs::AmITurning");
    const char* s = CurrentState();
    return s && CrtStrncmp(s, "Turn", 4) == 0 ? 1 : 0;
    GUARD_END;
}

void cPartHumanLegs::GotoIdle()
{
    GUARD_BEGIN("cPartHumanLegs::GotoIdle");
    const char* s = CurrentState();
    if (!s)
        return;
    m_pstmBody->GotoState(CrtStrncmp(s, "Crouch", 6) == 0 ? "CrouchIdle" : "Idle");
    GUARD_END;
}

void cPartHumanLegs::TurnCheck()
{
    GUARD_BEGIN("cPartHumanLegs::TurnCheck");
    if (!m_pTorso)
        return;
    const char* s = CurrentState();
    if (!s || !*s)
        return;
    // The torso's twist against the legs. It is wrapped first, as a stored 350 is a twist of only
    // -10 and must not start a turn.
    const float ty = HumanWrapAngle(m_pTorso->GetRotAngles().y);
    // In Idle the legs stay put until the twist exceeds the follow limit: with 45, exactly 45 does
    // nothing and 46 starts TurnRight. Other states may line the legs up at once, through the last
    // branch.
    if (Same(s, "Idle"))
    {
        if (ty < -m_fLegsFollowLimit)
            m_pstmBody->GotoState("TurnLeft");
        else if (ty > m_fLegsFollowLimit)
            m_pstmBody->GotoState("TurnRight");
    }
    else if (Same(s, "IdleCrouch"))
    {
        if (ty < -m_fLegsFollowLimit)
            m_pstmBody->GotoState("CrouchTurnLeft");
        else if (ty > m_fLegsFollowLimit)
            m_pstmBody->GotoState("CrouchTurnRight");
    }
    else if (CrtStrncmp(s, "Turn", 4) != 0)
        ForceAlign();
    GUARD_END;
}

// Moves the twist from the torso to the legs in one step. Aligned means a torso yaw of
// -m_fYawOffset, which cancels the diagonal turn of the legs. With offset 45 and torso yaw -15, e
// is 30: the torso goes to -45 and the legs gain 30.
void cPartHumanLegs::ForceAlign()
{
    GUARD_BEGIN("cPartHumanLegs::ForceAlign");
    if (!m_pTorso || !m_bAlignWithTorso)
        return;
    tVect3 t = m_pTorso->GetRotAngles();
    const float e = HumanWrapAngle(t.y + m_fYawOffset);
    if (e != 0.0f)
    {
        t.y = -m_fYawOffset;
        m_pTorso->SetRotAngles(t);
        tVect3 a = GetRotAngles();
        a.y += e;
        SetRotAngles(a);
    }
    if (AmITurning())
        GotoIdle();
    GUARD_END;
}

// ---- cPartHumanLegs: commands and frames -------------------------------------------------------------

int cPartHumanLegs::SetCommand(tBodyCommand& command)
{
    GUARD_BEGIN("cPartHumanLegs::SetCommand");
    cModelPart::SetCommand(command);
    if (!m_bAlignWithTorso)
    {
        // Legs that do not align take the yaw of the command themselves, and the machine's delta
        // is cleared once it is used up. The sum is wrapped: 170 plus 20 gives -170.
        tVect3 a = GetRotAngles();
        a.y = HumanWrapAngle(HumanWrapAngle(a.y) + command.delta.y);
        if (m_pstmBody)
            m_pstmBody->GetCurCommand().delta.y = 0.0f;
        SetRotAngles(a);
    }
    TurnCheck();
    UpdatePhysics();
    return 1;
    GUARD_END;
}

void cPartHumanLegs::Update(float dt)
{
    GUARD_BEGIN("cPartHumanLegs::Update");
    cModelPart::Update(dt);
    // Everything below needs the torso's machine and the legs' own.
    if (!m_pTorso || !m_pTorso->GetBodyStateMachine() || !m_pstmBody)
        return;
    if (!m_bAlignWithTorso)
    {
        m_pstmBody->GetCurCommand().delta = nullVect;
        UpdatePhysics();
        return;
    }

    // Diagonal direction from the command bits; the first rule that applies.
    const uint32_t c = m_pstmBody->GetCurCommand().command;
    const bool fw = (c & BODYCMD_FORWARD) != 0, bw = (c & BODYCMD_BACKWARD) != 0;
    const bool left = (c & BODYCMD_STRAFELEFT) != 0, right = (c & BODYCMD_STRAFERIGHT) != 0;
    // Back and left lies on the same line as forward and right, so both give 1, and the other
    // diagonal gives -1. A rule is skipped when its direction is already set: holding forward and
    // left then matches none of them, and -1 stays.
    int dir = m_nYawDir;
    if (m_nYawDir != -1 && fw && left && !right)
        dir = -1;
    else if (m_nYawDir != 1 && fw && right && !left)
        dir = 1;
    else if (m_nYawDir != 1 && bw && left && !right)
        dir = 1;
    else if (m_nYawDir != -1 && bw && right && !left)
        dir = -1;
    else if ((!fw && !bw) || (m_nYawDir != 0 && !left && !right))
    {
        dir = 0;
        m_fYawTime = 0.0f;
    }
    if (dir != m_nYawDir)
    {
        m_nYawDir = dir;
        m_fYawTime = 0.0f;
    }

    // Diagonal offset toward the direction's target.
    const float target = float(m_nYawDir) * g_fYawAdjust;
    if (m_fYawOffset != target)
    {
        m_fYawTime += dt;
        const float old = m_fYawOffset;
        // The share of a full swing covered in this frame. With dt = 0.05 it is 0.2, so k is 9
        // degrees and 45 degrees take 5 such frames.
        m_fYawStep = dt / g_fYawTransition;
        const float k = m_fYawStep * g_fYawAdjust;
        if (m_nYawDir == 1)
            m_fYawOffset = m_fYawOffset + k < target ? m_fYawOffset + k : target;
        else if (m_nYawDir == -1)
            m_fYawOffset = m_fYawOffset - k > target ? m_fYawOffset - k : target;
        else if (m_fYawOffset > 0.0f)
            m_fYawOffset = m_fYawOffset - k > 0.0f ? m_fYawOffset - k : 0.0f;
        else
            m_fYawOffset = m_fYawOffset + k < 0.0f ? m_fYawOffset + k : 0.0f;
        // Measured after the clamp, so legs and torso move by the same real amount in opposite
        // directions and the torso's direction in the world holds.
        const float moved = m_fYawOffset - old;
        if (moved != 0.0f)
        {
            tVect3 a = GetRotAngles();
            a.y += moved;
            SetRotAngles(a);
            tVect3 t = m_pTorso->GetRotAngles();
            t.y -= moved;
            m_pTorso->SetRotAngles(t);
        }
    }

    TurnCheck();

    // Following the torso while turning.
    if (AmITurning())
    {
        tVect3 t = m_pTorso->GetRotAngles();
        const float ty = HumanWrapAngle(t.y);
        float s = 0.0f;
        if (ty == 0.0f)
            GotoIdle();
        else if (ty > 0.0f)
        {
            // Beyond the force limit the excess is taken at once, whatever dt is: 100 with limit
            // 70 turns the legs by 30. Within it they follow by speed, 15 degrees for dt = 0.1 at
            // 150.
            if (ty > m_fLegsForceLimit)
                s = ty - m_fLegsForceLimit;
            else
            {
                s = dt * m_fLegsFollowSpeed;
                if (ty - s < 0.0f)
                {
                    s = ty;
                    GotoIdle();
                }
            }
            t.y = ty - s;
        }
        else
        {
            if (ty < -m_fLegsForceLimit)
                s = -ty - m_fLegsForceLimit;
            else
            {
                s = dt * m_fLegsFollowSpeed;
                if (ty + s > 0.0f)
                {
                    s = -ty;
                    GotoIdle();
                }
            }
            t.y = ty + s;
            // s was a size up to here and the legs turn the negative way. A twist of -40 with s =
            // 15 leaves the torso at -25 and turns the legs by -15.
            s = -s;
        }
        if (ty != 0.0f)
        {
            m_pTorso->SetRotAngles(t);
            tVect3 a = GetRotAngles();
            a.y += s;
            SetRotAngles(a);
        }
    }

    UpdatePhysics();
    GUARD_END;
}

// Turns the part's velocity into a world movement for the physics object. It reads the angles
// afresh, so it must come after any change of them in the same frame.
void cPartHumanLegs::UpdatePhysics()
{
    GUARD_BEGIN("cPartHumanLegs::UpdatePhysics");
    cObjEntity* entity = m_pModel ? m_pModel->GetOwner() : nullptr;
    cPhysicsObject* body = entity ? entity->GetPhysObj() : nullptr;
    if (!m_pstmBody || !body)
        return;
    tVect3 a = GetRotAngles();
    const tVect3 torso = m_pTorso ? m_pTorso->GetRotAngles() : nullVect;

    // On a ladder the body flies and the torso's pitch steers the climb, until the ladder time
    // passes 0.1. Off a ladder, a body that is flying is not moved here at all.
    if (entity->IsOnLadder())
    {
        if (entity->GetLadderTime() > 0.1f)
        {
            body->Fly(0);
            entity->SetOnLadder(0);
        }
        else
        {
            if (!(body->GetStateFlags() & PHYS_STATE_FLYING))
                body->Fly(1);
            // A torso pitch of -70 gives 70 - 30 = 40, and 0 gives -30. The limits keep the climb
            // off the vertical, and a pitch within 1 degree of level becomes 1.
            a.x = HumanWrapAngle(-torso.x) - 30.0f;
            if (a.x < -89.0f)
                a.x = -89.0f;
            else if (a.x > 89.0f)
                a.x = 89.0f;
            else if (std::fabs(a.x) < 1.0f)
                a.x = 1.0f;
        }
    }
    else if (body->GetStateFlags() & PHYS_STATE_FLYING)
        return;

    m3x3 m = MoveRotation(a);
    m_vMoveVelocity = m_vVelocity;
    if (m_bAlignWithTorso == 1)
    {
        if (GetCurrentAnim() && m_fAnimElapsedTime < g_fStopTransition)
        {
            const float f = m_fAnimElapsedTime / g_fStopTransition;
            const float prev = Length(m_vPrevVelocity);
            // Speed and direction are blended apart, so a change of direction costs no extra
            // speed. From (0, 0, 4) to (3, 0, 0) at f = 0.5 the speed is 3.5, giving (2.1, 0,
            // 2.8); mixing the vectors alone would give 2.5.
            const float speed = prev + (Length(m_vVelocity) - prev) * f;
            tVect3 dir = m_vPrevVelocity + (m_vVelocity - m_vPrevVelocity) * f;
            const float len = Length(dir);
            if (len != 0.0f)
                dir = dir * (1.0f / len);
            m_vMoveVelocity = dir * speed;
            m_vMoveVelocity.y = m_vVelocity.y;
        }
        else
            m_vPrevVelocity = m_vMoveVelocity;
    }

    if (!body->GetPhysManager())
        return;
    tVect3 v = m_vMoveVelocity;
    if (v.x * v.x + v.y * v.y + v.z * v.z <= 0.01f)
    {
        body->UserStop();
        return;
    }
    const bool inWater = (body->GetStateFlags() & PHYS_STATE_IN_WATER) != 0;
    const bool swimming = inWater && !body->OnGroundState(50);
    // A swimmer moves where the torso looks, up and down included. With the torso aligned at
    // -m_fYawOffset the yaw sum comes back to the legs' yaw: 100 + 45 - 45 = 100.
    if (swimming)
        m = MoveRotation(tVect3(-torso.x, a.y + m_fYawOffset + torso.y, torso.z));
    if (m_pstmBody->GetCurCommand().command & BODYCMD_CROUCHTOGGLE)
        v.y *= 0.75f;
    if (std::fabs(m_vMoveVelocity.y) > 0.01f)
    {
        v.y *= g_fJumpUp;
        v.x *= g_fJumpFw;
        v.z *= g_fJumpFw;
    }
    tVect3 world;
    VectMul3x33(v, m, world);
    if (swimming && world.y < 0.0f)
        world.y *= 1.5f;
    // Slows a grounded body to 30 percent when the water reaches more than 1 unit above the base
    // bone; without a base bone the slowing never applies.
    if (inWater && body->OnGroundState(10) && m_pBaseBone && m_pBaseBone->GetPos().y + 1.0f < body->GetWaterLevel())
        world = world * 0.3f;
    body->Move(world);
    GUARD_END;
}

// ---- cPartHumanTorso ---------------------------------------------------------------------------------

void* cPartHumanTorso::CreateModel()
{
    return ModelCreate<cPartHumanTorso>();
}

cPartHumanTorso::cPartHumanTorso()
    : m_pYawBone(nullptr),
      m_pPitchBone(nullptr),
      m_pPitch2Bone(nullptr),
      m_szYawBone(nullptr),
      m_szPitchBone(nullptr),
      m_szPitch2Bone(nullptr),
      m_fPitchLimitMin(-90.0f),
      m_fPitchLimitMax(90.0f),
      m_nLean(0),
      m_nOwnedBones(0)
{
}

cPartHumanTorso::~cPartHumanTorso()
{
    // Bits 1, 2 and 4 mark the yaw, pitch and second pitch names this part owns. A clone only
    // borrows its names and must not free them.
    GUARD_BEGIN("cPartHumanTorso::~cPartHumanTorso");
    if (m_nOwnedBones & 1)
        quietsfree(m_szYawBone);
    if (m_nOwnedBones & 2)
        quietsfree(m_szPitchBone);
    if (m_nOwnedBones & 4)
        quietsfree(m_szPitch2Bone);
    GUARD_END;
}

void cPartHumanTorso::Destroy()
{
    GUARD_BEGIN("cPartHumanTorso::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cPartHumanTorso::GetReplicator() const
{
    return m_replModel;
}

namespace {

// Replaces a bone name the part may own (bit of owned) with a copy of a
// non-empty text, or with the string read (taken over).
void TakeName(char*& field, uint8_t& owned, uint8_t bit, char* text)
{
    // A borrowed name is just replaced, an owned one freed first. text changes hands here, so the
    // caller must not free it; null clears the name and its bit, as owned 5 with bit 4 becomes 1.
    if (owned & bit)
        quietsfree(field);
    field = text;
    owned = static_cast<uint8_t>(field ? owned | bit : owned & ~bit);
}

}   // namespace

void cPartHumanTorso::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cPartHumanTorso::Load");
    cModelPart::Load(file);
    char* names[3] = {nullptr, nullptr, nullptr};
    float limits[2] = {m_fPitchLimitMin, m_fPitchLimitMax};
    for (char*& name : names)
        file->ReadString(name);
    for (float& v : limits)
        file->ReadMem(&v, 4);
    // Owned from here, so a refused record frees them with the part.
    TakeName(m_szYawBone, m_nOwnedBones, 1, names[0]);
    TakeName(m_szPitchBone, m_nOwnedBones, 2, names[1]);
    TakeName(m_szPitch2Bone, m_nOwnedBones, 4, names[2]);
    if (file->IsCutShort())
        RefuseRecord(file, "the record ends early");
    m_fPitchLimitMin = limits[0];
    m_fPitchLimitMax = limits[1];
    GUARD_END;
}

void cPartHumanTorso::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cPartHumanTorso::Save");
    cModelPart::Save(file);
    file->WriteString(m_szYawBone);
    file->WriteString(m_szPitchBone);
    file->WriteString(m_szPitch2Bone);
    file->WriteMem(&m_fPitchLimitMin, 4);
    file->WriteMem(&m_fPitchLimitMax, 4);
    GUARD_END;
}

cModelPart* cPartHumanTorso::Clone(cModel* model)
{
    GUARD_BEGIN("cPartHumanTorso::Clone");
    cModelPart* part = cModelPart::Clone(model);
    if (part && part->IsKindOf(m_replModel))
    {
        cPartHumanTorso* torso = static_cast<cPartHumanTorso*>(part);
        // The name pointers are shared without an ownership bit, so this part must keep them alive
        // while the clone uses them. The bones are looked up anew in the skeleton of the given
        // model.
        torso->m_szYawBone = m_szYawBone;
        torso->m_szPitchBone = m_szPitchBone;
        torso->m_szPitch2Bone = m_szPitch2Bone;
        torso->m_pYawBone = SkeletonBone(model, m_szYawBone);
        torso->m_pPitchBone = SkeletonBone(model, m_szPitchBone);
        torso->m_pPitch2Bone = SkeletonBone(model, m_szPitch2Bone);
        torso->m_fPitchLimitMin = m_fPitchLimitMin;
        torso->m_fPitchLimitMax = m_fPitchLimitMax;
    }
    return part;
    GUARD_END;
}

void cPartHumanTorso::SetSyncWith(cModelPart* leader)
{
    GUARD_BEGIN("cPartHumanTorso::SetSyncWith");
    cModelPart::SetSyncWith(leader);
    GUARD_END;
}

int cPartHumanTorso::Init()
{
    GUARD_BEGIN("cPartHumanTorso::Init");
    cModelPart::Init();
    if (m_pstmBody)
    {
        if (!m_pstmBody->IsLoaded())
            m_pstmBody->GotoState("Idle");
        return 1;
    }
    cObjEntity* owner = m_pModel ? m_pModel->GetOwner() : nullptr;
    if (!owner)
        return 1;
    cObjManager* manager = owner->GetObjMgr();
    // An entity without a manager counts as simulating, like one on the server. Otherwise the
    // machine is made only when the entity's flag asks for it, without synchronising to the legs.
    const int simulating = !manager || manager->IsServer();
    if (simulating || owner->TestFlags(ENTITY_FLAG_BODY_MACHINE))
    {
        m_pstmBody = CreateInstance<cBodyStateMachine>(cBodyStateMachine::m_replModel);
        m_pstmBody->SetModelPart(this);
        if (simulating)
            SetSyncWith(m_pModel->GetPart(0));
    }
    return 1;
    GUARD_END;
}

void cPartHumanTorso::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cPartHumanTorso::SetParam");
    cModelPart::SetParam(name, value);
    char* copy = nullptr;
    // Copied only for the three names, so no other parameter leaves a copy without an owner. A
    // null or empty value removes the name. The bone pointers do not change here.
    if (Same(name, "yaw") || Same(name, "pitch") || Same(name, "pitch2"))
        copy = value && *value ? sstrdup(value) : nullptr;
    if (Same(name, "yaw"))
        TakeName(m_szYawBone, m_nOwnedBones, 1, copy);
    else if (Same(name, "pitch"))
        TakeName(m_szPitchBone, m_nOwnedBones, 2, copy);
    else if (Same(name, "pitch2"))
        TakeName(m_szPitch2Bone, m_nOwnedBones, 4, copy);
    else if (Same(name, "pitch_limit_low"))
        m_fPitchLimitMin = ParamFloat(value);
    else if (Same(name, "pitch_limit_high"))
        m_fPitchLimitMax = ParamFloat(value);
    GUARD_END;
}

void cPartHumanTorso::SetRotAngles(const tVect3& a)
{
    GUARD_BEGIN("cPartHumanTorso::SetRotAngles");
    m_vRotAngles = a;
    if (m_pYawBone)
        m_pYawBone->SetRotRel(tVect3(a.y, 0.0f, 0.0f));
    float p = a.x;
    if (m_pPitch2Bone)
    {
        // Two pitch bones share the pitch evenly: 60 becomes 30 on each. It is wrapped before
        // halving, as 350 means -10 and must give -5, not 175. The lean goes on this second bone
        // alone.
        p = HumanWrapAngle(a.x) * 0.5f;
        const tVect3 r = m_pPitch2Bone->GetRotRelAngles();
        m_pPitch2Bone->SetRotRel(tVect3(r.x, p, a.z));
    }
    if (m_pPitchBone)
    {
        const tVect3 r = m_pPitchBone->GetRotRelAngles();
        m_pPitchBone->SetRotRel(tVect3(r.x, p, r.z));
    }
    GUARD_END;
}

int cPartHumanTorso::SetCommand(tBodyCommand& command)
{
    GUARD_BEGIN("cPartHumanTorso::SetCommand");
    cModelPart::SetCommand(command);
    if (!m_pstmBody)
        return 1;
    // A reference, so clearing d at the end clears the machine's delta and the same look movement
    // is not added twice.
    tVect3& d = m_pstmBody->GetCurCommand().delta;
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
    {
        m_nLean = 0;
        return 1;
    }
    tVect3 a = GetRotAngles();
    if (d.y != 0.0f)
        a.y = HumanWrapAngle(a.y + HumanWrapAngle(d.y));
    if (d.x != 0.0f)
    {
        // A positive delta lowers the pitch. With the default limits, a pitch of -85 and a delta
        // of 10 give -95, which is held at -90.
        a.x = HumanWrapAngle(a.x - HumanWrapAngle(d.x));
        if (m_fPitchLimitMin > a.x)
            a.x = m_fPitchLimitMin;
        else if (m_fPitchLimitMax < a.x)
            a.x = m_fPitchLimitMax;
    }
    SetRotAngles(a);
    m_nLean = static_cast<int>(d.z);
    d = nullVect;
    return 1;
    GUARD_END;
}

void cPartHumanTorso::Update(float dt)
{
    GUARD_BEGIN("cPartHumanTorso::Update");
    tVect3 a = GetRotAngles();
    if (m_nLean != 0)
    {
        // Leans by 45 degrees a second for each unit of m_nLean, 4.5 degrees for dt = 0.1 and a
        // lean of 1, up to 25 either way.
        if (a.z > -25.0f && a.z < 25.0f)
        {
            a.z = HumanWrapAngle(a.z + float(m_nLean) * dt * 45.0f);
            if (a.z < -25.0f)
                a.z = -25.0f;
            else if (a.z > 25.0f)
                a.z = 25.0f;
            SetRotAngles(a);
        }
    }
    else if (a.z != 0.0f)
    {
        // Straightens up at 90 degrees a second, from 25 to 0 in about 0.28 seconds, and stops at
        // 0 instead of swinging past.
        const float step = 90.0f * dt;
        if (a.z > 0.0f)
            a.z = a.z - step > 0.0f ? a.z - step : 0.0f;
        else
            a.z = a.z + step < 0.0f ? a.z + step : 0.0f;
        SetRotAngles(a);
    }
    cModelPart::Update(dt);
    GUARD_END;
}
