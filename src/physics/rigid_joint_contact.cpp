/*
 * Builds the solver rows for one contact point: a normal row that can only push the bodies apart,
 * then up to two friction rows along tangents. GetInfo must run first, because it clamps the
 * friction coefficients and leaves the row count in rowCount, which GetExtInfo uses to decide
 * where to stop. The mode bits choose which surface parameters replace the defaults. WriteRow lays
 * out the Jacobian entries in the same way for the three directions.
 */
#include "physics/rigid_joint_contact.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/guard.h"
#include "math/aabb.h"
#include "physics/rigid_body.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_vector.h"
#include "render/render.h"

namespace PHYSICS {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// out = a x b (three floats).
inline void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Row `row` along direction dir at the arms c1 (body 1) and c2 (body 2, or
// null without it): J1 = (dir, c1 x dir), J2 = -(dir, c2 x dir).
void WriteRow(cPhysJoint::tPhysJointInfoExt* info, int row, const float* dir, const float* c1, const float* c2)
{
    // Rows lie rowskip floats apart, so row 2 with a rowskip of 8 starts at 16. With c2 null the
    // body 2 blocks are left untouched.
    const int o = row * info->rowskip;
    float* l1 = info->J1l + o;
    float* a1 = info->J1a + o;
    l1[0] = dir[0];
    l1[1] = dir[1];
    l1[2] = dir[2];
    Cross(c1, dir, a1);
    if (c2)
    {
        float* l2 = info->J2l + o;
        float* a2 = info->J2a + o;
        float t[3];
        Cross(c2, dir, t);
        for (int k = 0; k < 3; k++)
        {
            l2[k] = -dir[k];
            a2[k] = -t[k];
        }
    }
}

} // namespace

cPhysJointContact::cPhysJointContact()
    : mode(0), mu(0.0f), mu2(0.0f), bounce(0.0f), bounceVel(0.0f), softErp(0.0f), softCfm(0.0f), motion1(0.0f),
      motion2(0.0f), slip1(0.0f), slip2(0.0f), fdir1{0.0f, 0.0f, 0.0f, 0.0f}, rowCount(0)
{
    memset(&contact, 0, sizeof(contact));
    m_nType = PHYS_JOINT_CONTACT;
}

void cPhysJointContact::GetInfo(tPhysJointInfo* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointContact::GetInfo");
    // Clamped in the member itself, so GetExtInfo later builds its bounds from the corrected
    // value.
    if (mu < 0.0f)
        mu = 0.0f;
    if (mode & PHYS_CONTACT_MU2)
    {
        if (mu2 < 0.0f)
            mu2 = 0.0f;
        info->m = 1 + (mu > 0.0f ? 1 : 0) + (mu2 > 0.0f ? 1 : 0);
        // Counts friction rows with an infinite coefficient. The normal row is never counted,
        // since its force is bounded below by 0.
        info->nub = (mu == kInfinity ? 1 : 0) + (mu2 == kInfinity ? 1 : 0);
    }
    else
    {
        // Here one coefficient governs both tangents: mu = 0.5 gives 3 rows with none unbounded,
        // infinite mu gives 3 with 2 unbounded, and mu = 0 leaves the normal row.
        info->m = mu > 0.0f ? 3 : 1;
        info->nub = mu == kInfinity ? 2 : 0;
    }
    if (!m_node[0].body)
        info->m = info->nub = 0;   // the rows are built around body 1
    rowCount = info->m;
    GUARD_END;
}

void cPhysJointContact::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointContact::GetExtInfo");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    float n[3] = {contact.normal[0], contact.normal[1], contact.normal[2]};
    // Flips the local copy, so the stored contact keeps its normal.
    if (flags & PHYS_JOINT_REVERSE)
        n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    const float c1[3] = {contact.pos[0] - body1->pos[0], contact.pos[1] - body1->pos[1],
                         contact.pos[2] - body1->pos[2]};
    float c2buf[3];
    const float* c2 = nullptr;
    if (body2)
    {
        c2buf[0] = contact.pos[0] - body2->pos[0];
        c2buf[1] = contact.pos[1] - body2->pos[1];
        c2buf[2] = contact.pos[2] - body2->pos[2];
        c2 = c2buf;
    }

    WriteRow(info, 0, n, c1, c2);
    const float e = (mode & PHYS_CONTACT_SOFT_ERP) ? softErp : info->erp;
    // Deeper penetration asks for a faster separation: depth 0.01 with e = 0.2 and fps 60 gives
    // 0.12.
    info->c[0] = e * info->fps * contact.depth;
    if (mode & PHYS_CONTACT_SOFT_CFM)
        info->cfm[0] = softCfm;
    if (mode & PHYS_CONTACT_BOUNCE)
    {
        // Reuses the row just written to get the relative speed along the normal, so WriteRow must
        // come first. Negative u means the bodies are approaching.
        float u = Dot3(info->J1l, body1->lvel) + Dot3(info->J1a, body1->avel);
        if (body2)
            u += Dot3(info->J2l, body2->lvel) + Dot3(info->J2a, body2->avel);
        // With u = -3, bounce 0.5 and bounceVel 1 the rebound speed is 1.5; it replaces the depth
        // correction only when it is larger, so the two are not added.
        if (bounceVel > 0.0f && -u > bounceVel && -bounce * u > info->c[0])
            info->c[0] = -bounce * u;
    }
    info->lo[0] = 0.0f;
    info->hi[0] = kInfinity;

    if (rowCount < 2)
        return;
    float t1[3], t2[3];
    if (mode & PHYS_CONTACT_FDIR1)
    {
        // fdir1 is used as given, in world space. It should be a unit vector perpendicular to the
        // normal, because t2 is derived from it without normalising.
        t1[0] = fdir1[0];
        t1[1] = fdir1[1];
        t1[2] = fdir1[2];
        Cross(n, t1, t2);
    }
    else
        PlaneSpace(n, t1, t2);

    WriteRow(info, 1, t1, c1, c2);
    if (mode & PHYS_CONTACT_MOTION1)
        info->c[1] = motion1;
    info->lo[1] = -mu;
    info->hi[1] = mu;
    // Ties this row's bounds to row 0, the normal row, so friction follows the normal force;
    // otherwise mu is a fixed force bound.
    if (mode & PHYS_CONTACT_APPROX1)
        info->findex[1] = 0;
    if (mode & PHYS_CONTACT_SLIP1)
        info->cfm[1] = slip1;

    if (rowCount < 3)
        return;
    WriteRow(info, 2, t2, c1, c2);
    if (mode & PHYS_CONTACT_MOTION2)
        info->c[2] = motion2;
    // Without the MU2 bit the second tangent shares mu, matching how GetInfo counted the rows.
    const float bound = (mode & PHYS_CONTACT_MU2) ? mu2 : mu;
    info->lo[2] = -bound;
    info->hi[2] = bound;
    if (mode & PHYS_CONTACT_APPROX2)
        info->findex[2] = 0;
    if (mode & PHYS_CONTACT_SLIP2)
        info->cfm[2] = slip2;
    GUARD_END;
}

void cPhysJointContact::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointContact::Draw");
    if (!render)
        return;
    const tVect3 p(contact.pos[0], contact.pos[1], contact.pos[2]);
    tAABB box(p, 0.05f);
    render->DrawAABB(box, 0xFFFFFFFFu);
    render->DrawDart(p, tVect3(contact.normal[0], contact.normal[1], contact.normal[2]), 0xFFFFFFFFu, 0.3f);
    GUARD_END;
}

} // namespace PHYSICS
