#pragma once
// PHYSICS::cPhysJointContact: one contact point turned into constraint rows
// for one step: a non-penetration row along the normal and, with friction,
// one or two friction rows along tangent directions. The world keeps a pool
// of them, attaches the contacts its tester found and fills their surface
// parameters each step.
//
//   contact->SetGeomParam(geom);             // pos, normal, depth, bodies
//   contact->mode = PHYS_CONTACT_SOFT_ERP;   // the surface parameters are plain members
//   contact->mu = 0.5f;
//   contact->SetBodies(geom.body1, geom.body2);
#include <cstdint>

#include "physics/rigid_contact.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

// Surface mode bits (cPhysJointContact::mode).
enum : int32_t
{
    PHYS_CONTACT_MU2 = 0x1,          // mu2 bounds the second friction row
    PHYS_CONTACT_FDIR1 = 0x2,        // the first friction direction is fdir1
    PHYS_CONTACT_BOUNCE = 0x4,
    PHYS_CONTACT_SOFT_ERP = 0x8,     // the normal row corrects with softErp
    PHYS_CONTACT_SOFT_CFM = 0x10,    // the normal row mixes with softCfm
    PHYS_CONTACT_MOTION1 = 0x20,     // the first friction row drives at motion1
    PHYS_CONTACT_MOTION2 = 0x40,
    PHYS_CONTACT_SLIP1 = 0x80,       // the first friction row mixes with slip1
    PHYS_CONTACT_SLIP2 = 0x100,
    PHYS_CONTACT_APPROX1 = 0x1000,   // the first friction row's bounds scale with the normal force
    PHYS_CONTACT_APPROX2 = 0x2000,
};

class cPhysJointContact : public cPhysJoint
{
public:
    // Type 1; the record and every surface parameter zero.
    cPhysJointContact();

    void SetGeomParam(const tPhysContactGeomParam& geom) { contact = geom; }
    tPhysContactGeomParam* GetGeomParam() { return &contact; }

    // A white box reaching 0.05 around the point and a white dart of 0.3
    // along the stored normal (also when the joint's reverse flag is set).
    void Draw() override;

    // Rows: 1 (normal) or, with friction, 2 or 3. A negative mu (or mu2 under
    // PHYS_CONTACT_MU2) is set to 0 first. Without body 1 there are none.
    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    tPhysContactGeomParam contact;
    int32_t mode;
    float mu;          // +infinity: friction without bound
    float mu2;
    float bounce;
    float bounceVel;   // approach speed above which the contact bounces; 0 or less: never
    float softErp;
    float softCfm;
    float motion1;
    float motion2;
    float slip1;       // mixing of the friction rows
    float slip2;
    float fdir1[4];
    int32_t rowCount;  // m of the last GetInfo
};

} // namespace PHYSICS
