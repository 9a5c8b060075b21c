// Directions and points of a joint, stored in the frames of its bodies.
#include <cmath>

#include "core/guard.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint.h"
#include "physics/rigid_vector.h"

namespace PHYSICS {

// Divides by the component of largest magnitude before squaring, so very large or very small
// inputs neither overflow nor vanish in the squares. For (0, 3, 4) the dominant index is 2, the
// ratios are 0 and 0.75, l is 1 / sqrt(1.5625) = 0.8 and the result is (0, 0.6, 0.8).
void NormalizeAxis(float x, float y, float z, float* v)
{
    GUARD_BEGIN("PHYSICS::NormalizeAxis");
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int dominant;
    if (ay > ax)
        dominant = az > ay ? 2 : 1;
    else
        dominant = az > ax ? 2 : 0;
    // Index 0 wins only when neither other magnitude exceeds ax, so ax == 0 here means a zero
    // vector; it yields the x axis instead of a division by zero.
    if (dominant == 0 && ax == 0.0f)
    {
        v[0] = 1.0f;
        v[1] = v[2] = 0.0f;
        return;
    }
    const float in[3] = {x, y, z};
    const float big = std::fabs(in[dominant]);
    const int o1 = (dominant + 1) % 3, o2 = (dominant + 2) % 3;
    const float u = in[o1] / big, w = in[o2] / big;
    const float l = 1.0f / std::sqrt(u * u + w * w + 1.0f);
    v[dominant] = std::copysign(l, in[dominant]);
    v[o1] = u * l;
    v[o2] = w * l;
    GUARD_END;
}

void cPhysJoint::SetAxes(float x, float y, float z, float* axis1, float* axis2)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::SetAxes");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    // Without body 1 just axis1[3] is written, so both stored directions keep their values.
    if (body1)
    {
        float d[3];
        NormalizeAxis(x, y, z, d);
        RotateToBody(body1->R, d, axis1);
        if (axis2)
        {
            if (body2)
                RotateToBody(body2->R, d, axis2);
            else
            {
                axis2[0] = x;
                axis2[1] = y;
                axis2[2] = z;
            }
            axis2[3] = 0.0f;
        }
    }
    axis1[3] = 0.0f;
    GUARD_END;
}

void cPhysJoint::SetAnchors(float x, float y, float z, float* anchor1, float* anchor2)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::SetAnchors");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (body1)
    {
        // An anchor is a point, so the body's position comes off before the rotation: x = 5 with
        // the body at 3 gives an offset of 2.
        const float p1[3] = {x - body1->pos[0], y - body1->pos[1], z - body1->pos[2]};
        RotateToBody(body1->R, p1, anchor1);
        if (body2)
        {
            const float p2[3] = {x - body2->pos[0], y - body2->pos[1], z - body2->pos[2]};
            RotateToBody(body2->R, p2, anchor2);
        }
        else
        {
            anchor2[0] = x;
            anchor2[1] = y;
            anchor2[2] = z;
        }
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
    GUARD_END;
}

} // namespace PHYSICS
