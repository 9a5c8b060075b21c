// The soft human body's skeleton bones, their report and hits (phys_human_soft.h).
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "physics/phys_human_soft.h"
#include "physics/phys_obj.h"

namespace {


// One particle's share of a hit.
struct tSoftShare
{
    int particle;
    // Multiplies the hit vector for this particle.
    float factor;
};

struct tSoftZone
{
    int zone;
    // Shares in use; the unused entries are zero-filled and would name particle 0, so loops must
    // stop here.
    int count;
    tSoftShare shares[6];
};

const tSoftZone kSoftZones[] = {
    {1, 6, {{13, 0.5f}, {0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.3f}, {4, 0.3f}}},
    {5, 3, {{5, 1.0f}, {1, 0.5f}, {9, 0.5f}}},
    {6, 2, {{9, 1.0f}, {5, 0.5f}}},
    {7, 3, {{6, 1.0f}, {2, 0.5f}, {10, 0.5f}}},
    {8, 2, {{10, 1.0f}, {6, 0.5f}}},
    {9, 4, {{11, 0.5f}, {7, 0.3f}, {12, 0.3f}, {8, 0.1f}}},
    {10, 3, {{7, 1.0f}, {3, 0.5f}, {11, 0.5f}}},
    {11, 4, {{12, 0.5f}, {8, 0.3f}, {11, 0.3f}, {7, 0.1f}}},
    {12, 3, {{8, 1.0f}, {4, 0.5f}, {12, 0.5f}}},
};
// Used for a zone without a row in kSoftZones; its own zone number is never compared.
const tSoftZone kSoftTorso = {0, 5, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.7f}, {4, 0.7f}}};

// The report's order of bone slots.
const int kSoftReportSlots[PHYS_SOFT_REPORTED] = {
    PHYS_SOFT_BONE_ROOT,    PHYS_SOFT_BONE_UPPER_ARM_B, PHYS_SOFT_BONE_UPPER_ARM_A, PHYS_SOFT_BONE_FOREARM_B,
    PHYS_SOFT_BONE_FOREARM_A, PHYS_SOFT_BONE_THIGH_B,   PHYS_SOFT_BONE_THIGH_A,     PHYS_SOFT_BONE_SHIN_B,
    PHYS_SOFT_BONE_SHIN_A,  PHYS_SOFT_BONE_HEAD,
};

// Rows hold the axes and row 3 the translation; starting from the identity keeps the last column
// valid.
m4x4 SoftBoneTM(const tVect3& x, const tVect3& y, const tVect3& z, const tVect3& origin)
{
    m4x4 tm = i4x4;
    tm.SetRow(0, x);
    tm.SetRow(1, y);
    tm.SetRow(2, z);
    tm.SetRow(3, origin);
    return tm;
}

} // namespace

// Row 2 alone gives the angles about y and x; row 1, with those two turns undone, gives the one
// about z. Row 2 = (1, 0, 0) has h = 1, sy = -1 and cy = 0, so the y angle is 90.
void TMToAngles(const m3x3& rot, float* angles)
{
    const tVect3 r1 = rot.Row(1), r2 = rot.Row(2);
    const float h = std::sqrt(r2.x * r2.x + r2.z * r2.z);
    // These presets stand when row 2 points straight along y, where the angle about y is undefined
    // and is taken as 0. Row 2 = (0, 1, 0) then gives -90 about x.
    float sy = 0.0f, cy = 1.0f;
    if (h != 0.0f)
    {
        sy = -r2.x / h;
        cy = r2.z / h;
    }
    const float d = r2.y * r2.y + h * h;
    // Scaling by g makes the result independent of the row's length, and a zero row avoids a
    // division by zero.
    const float g = d > 0.0f ? 1.0f / std::sqrt(d) : 0.0f;
    const float cp = h * g, sp = r2.y * g;
    // q = r1 times the rows (cy, sy sp, -sy cp), (0, cp, sp), (sy, -cy sp, cy cp).
    const float qx = r1.x * cy + r1.z * sy;
    const float qy = r1.x * sy * sp + r1.y * cp - r1.z * cy * sp;
    angles[0] = std::atan2(-sp, cp) * kBoneRadToDeg;
    angles[1] = std::atan2(-sy, cy) * kBoneRadToDeg;
    angles[2] = std::atan2(-qx, qy) * kBoneRadToDeg;
}

void TMToAngles(const m4x4& tm, float* angles, tVect3& pos)
{
    m3x3 rot;
    for (int i = 0; i < 3; i++)
        rot.SetRow(i, tm.Row(i));
    TMToAngles(rot, angles);
    pos = tm.Row(3);
}

void cPhysHumanSoft::SetBoneTM(int slot, const tVect3& x, const tVect3& y, const tVect3& z, const tVect3& origin)
{
    // Stored even when no bone is bound, because MeshBonesGetPos reads m_boneTM and not the bones.
    // The slot is not range-checked here.
    m_boneTM[slot] = SoftBoneTM(x, y, z, origin);
    if (cBoneStatic* bone = m_pBones[slot])
        bone->SetTM(m_boneTM[slot]);
}

void cPhysHumanSoft::MeshUpdate()
{
    GUARD_BEGIN("cPhysHumanSoft::MeshUpdate");
    const tVect3 m = (P(3) + P(4)) * 0.5f;
    const tVect3 u = Unit(P(0) - m);
    const tVect3 v = Unit(P(1) - P(2));
    const tVect3 w = Cross(u, v);
    SetBoneTM(PHYS_SOFT_BONE_ROOT, u, v, w, m);

    // A limb of two bones: the upper from a to b, bent about `side` (its y
    // from side x x, or x x side when mirrored), the lower from b to c about
    // the upper one's z.
    auto limb = [this](int upper, int lower, int a, int b, int c, const tVect3& side, bool mirrored) {
        const tVect3 x = Unit(P(b) - P(a));
        const tVect3 y = Unit(mirrored ? Cross(x, side) : Cross(side, x));
        const tVect3 z = Unit(Cross(x, y));
        SetBoneTM(upper, x, y, z, P(a));
        const tVect3 x2 = Unit(P(c) - P(b));
        // Built from the upper bone's z so that both bones share one hinge axis, even when the
        // limb is straight.
        const tVect3 y2 = Unit(Cross(z, x2));
        SetBoneTM(lower, x2, y2, Unit(Cross(x2, y2)), P(b));
    };
    // Arms take the shoulder line as their side and legs the torso's normal. Only arm B is
    // mirrored, which reverses its y and z.
    limb(PHYS_SOFT_BONE_UPPER_ARM_A, PHYS_SOFT_BONE_FOREARM_A, 1, 5, 9, v, false);
    limb(PHYS_SOFT_BONE_UPPER_ARM_B, PHYS_SOFT_BONE_FOREARM_B, 2, 6, 10, v, true);
    limb(PHYS_SOFT_BONE_THIGH_A, PHYS_SOFT_BONE_SHIN_A, 3, 7, 11, w, false);
    limb(PHYS_SOFT_BONE_THIGH_B, PHYS_SOFT_BONE_SHIN_B, 4, 8, 12, w, false);

    const tVect3 x = Unit(P(13) - P(0));
    const tVect3 side = Unit(P(1) - P(2));
    const tVect3 c = Unit(Cross(x, side));
    // Crossing again makes y perpendicular to x, as the shoulder line need not be.
    SetBoneTM(PHYS_SOFT_BONE_HEAD, x, Unit(Cross(c, x)), c, P(13));
    GUARD_END;
}

int cPhysHumanSoft::MeshBonesGetPos(tPhysSoftBonePos* report)
{
    GUARD_BEGIN("cPhysHumanSoft::MeshBonesGetPos");
    MeshUpdate();
    // Done before the check below, so the implementation follows the hips even when 0 is returned.
    if (physObj)
        physObj->position = (P(3) + P(4)) * 0.5f;
    if (!m_bIntegrated || !report)
        return 0;
    for (int k = 0; k < PHYS_SOFT_REPORTED; k++)
        TMToAngles(m_boneTM[kSoftReportSlots[k]], report[k].angles, report[k].pos);
    return 1;
    GUARD_END;
}

void cPhysHumanSoft::ApplyHit(int zone, const tVect3& v)
{
    GUARD_BEGIN("cPhysHumanSoft::ApplyHit");
    // Verlet speed is the difference between current and previous position, so moving the previous
    // one back adds speed along by. A vector of (0.2, 0, 0) with factor 0.5 adds 0.1 to that
    // difference along x.
    auto push = [this](int i, const tVect3& by) { m_ppParticles[i]->m_vPrevPos -= by; };
    if (zone == -1)
    {
        if (v.y <= 0.098f)
        {
            const tSoftShare flat[7] = {{0, 1.0f}, {1, 0.7f}, {2, 0.7f}, {3, 0.5f}, {4, 0.5f}, {5, 0.3f}, {6, 0.3f}};
            for (const tSoftShare& s : flat)
                push(s.particle, s.factor * v);
            return;
        }
        // An upward push also tips the body over its hips.
        const tVect3 J = Unit(Cross(P(0) - P(3), P(1) - P(2)));
        // K has a fixed size of 0.1 while L grows with the hit. The neck gets 0.07 v + 0.07 J and
        // the hips 0.05 v - 0.015 J; the opposite signs of J make the torso turn.
        const tVect3 K = 0.1f * J, L = 0.1f * v;
        push(0, 0.7f * (L + K));
        push(1, 0.7f * (L + 0.7f * K));
        push(2, 0.7f * (L + 0.7f * K));
        push(3, 0.5f * (L - 0.3f * K));
        push(4, 0.5f * (L - 0.3f * K));
        push(7, 0.3f * (L + K));
        push(8, 0.3f * (L + K));
        return;
    }
    // Stays in force when no row matches: zone 3 pushes the torso, while zone 6 gives particle 9
    // all of v and particle 5 half.
    const tSoftZone* table = &kSoftTorso;
    for (const tSoftZone& z : kSoftZones)
        if (z.zone == zone)
            table = &z;
    for (int k = 0; k < table->count; k++)
        push(table->shares[k].particle, table->shares[k].factor * v);
    GUARD_END;
}
