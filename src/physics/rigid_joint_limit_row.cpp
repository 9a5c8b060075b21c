// The extra constraint row of a stop or a motor.
#include <limits>

#include "core/guard.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_vector.h"

namespace PHYSICS {

namespace {

// Body 1 gets sign +1 and body 2 gets -1, so the row measures body 1's velocity along the axis
// relative to body 2.
inline void SetRow(float* J, const float* axis, float sign)
{
    J[0] = sign * axis[0];
    J[1] = sign * axis[1];
    J[2] = sign * axis[2];
}

} // namespace

// Fills one row from the state left by the last stop test. A stop takes the row over from the
// motor, whose effort then goes to the bodies as a force or torque. That push is made during the
// call, so Add should run once per step for each block.
int cPhysJointLimit::Add(cPhysJoint::tPhysJointInfoExt* info, int row, const float* axis, int rotational)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLimit::Add");
    int powered = m_fMaxForce > 0.0f;
    if (!powered && m_nLimitState == PHYS_LIMIT_FREE)
        return 0;
    cPhysObject* body1 = m_pParent ? m_pParent->GetBody1() : nullptr;
    cPhysObject* body2 = m_pParent ? m_pParent->GetBody2() : nullptr;

    const int s = row * info->rowskip;
    SetRow((rotational ? info->J1a : info->J1l) + s, axis, 1.0f);
    if (body2)
        SetRow((rotational ? info->J2a : info->J2l) + s, axis, -1.0f);

    // Equal stops hold the axis fixed; a motor has nothing to do there.
    const int fixed = m_fLowStop == m_fHighStop;
    // The row of an axis held by equal stops is unbounded both ways, so a push from the motor
    // would only work against it.
    if (m_nLimitState != PHYS_LIMIT_FREE && fixed)
        powered = 0;

    if (powered)
    {
        if (m_nLimitState == PHYS_LIMIT_FREE)
        {
            info->c[row] = m_fMotorVel;
            info->lo[row] = -m_fMaxForce;
            info->hi[row] = m_fMaxForce;
        }
        else
        {
            // The stop row below replaces the motor row, so a motor resting
            // on a stop pushes the bodies directly.
            float f = m_fMaxForce;
            // The pushes below use -f on body 1 and f on body 2, hence the flip. With maximum
            // force 10, velocity 2, factor 0.5 and the low stop reached, f = -5: body 1 is pushed
            // by 5 along the axis and body 2 by 5 against it.
            if (m_fMotorVel > 0.0f)
                f = -f;
            if ((m_nLimitState == PHYS_LIMIT_LOW && m_fMotorVel > 0.0f) ||
                (m_nLimitState == PHYS_LIMIT_HIGH && m_fMotorVel < 0.0f))
                f *= m_fStopMotorFactor;
            const float push1[3] = {-f * axis[0], -f * axis[1], -f * axis[2]};
            const float push2[3] = {f * axis[0], f * axis[1], f * axis[2]};
            if (body1 && rotational)
                body1->AddTorque(push1);
            else if (body1)
                body1->AddForce(push1);
            if (body2 && rotational)
                body2->AddTorque(push2);
            else if (body2)
                body2->AddForce(push2);
        }
    }

    if (m_nLimitState != PHYS_LIMIT_FREE)
    {
        const float inf = std::numeric_limits<float>::infinity();
        // Velocity that undoes the overshoot. At -0.6 with a low stop of -0.5 the error is -0.1;
        // stop ERP 0.2 and fps 60 give c = 1.2, back towards the range.
        info->c[row] = -(m_fStopERP * info->fps * m_fLimitError);
        if (fixed)
        {
            info->lo[row] = -inf;
            info->hi[row] = inf;
        }
        else
        {
            if (m_nLimitState == PHYS_LIMIT_LOW)
            {
                // The low stop may only push towards larger values; a negative lower bound would
                // let it pull the bodies back and make it sticky. The high stop mirrors this.
                info->lo[row] = 0.0f;
                info->hi[row] = inf;
            }
            else
            {
                info->lo[row] = -inf;
                info->hi[row] = 0.0f;
            }
            info->cfm[row] = m_fStopCFM;
            if (m_fBounce > 0.0f)
            {
                // Velocity along the axis, body 1 relative to body 2.
                float u = 0.0f;
                if (body1)
                    u = Dot3(axis, rotational ? body1->avel : body1->lvel);
                if (body2)
                    u -= Dot3(axis, rotational ? body2->avel : body2->lvel);
                const float bounced = -m_fBounce * u;
                if (m_nLimitState == PHYS_LIMIT_LOW)
                {
                    // Bounce counts only when moving into the stop and when it is faster than the
                    // error correction. With u = -2 and bounce 0.5, bounced is 1: it replaces c =
                    // 0.4 but leaves c = 1.2 alone.
                    if (u < 0.0f && bounced > info->c[row])
                        info->c[row] = bounced;
                }
                else if (u > 0.0f && bounced < info->c[row])
                    info->c[row] = bounced;
            }
        }
    }
    return 1;
    GUARD_END;
}

} // namespace PHYSICS
