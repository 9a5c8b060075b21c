// The user camera: free, walk and fly movement over the render camera.
#include "render/camera.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"

namespace {
// The horizontal part of v (y dropped), normalised when not zero.
tVect3 Horizontal(const tVect3& v)
{
    tVect3 h(v.x, 0.0f, v.z);
    VectNor(h);
    return h;
}
}   // namespace

cCamera::cCamera()
    : m_nExtra(0), m_bFlyHorizontal(0), m_vPosition(nullVect), m_vAngles(nullVect), m_vLastDelta(nullVect)
{
}

cCamera::~cCamera() {}

void cCamera::Rotate(tVect3& delta)
{
    m_vAngles += delta;
    m_vLastDelta = delta;
}

void cCamera::FreePosition(tVect3& p)
{
    m_vPosition = p;
}

void cCamera::FlyRotation(tVect3& a)
{
    m_vAngles = a;
}

void cCamera::FlyGetRotation(tVect3& a)
{
    a = m_vAngles;
}

// The axes come from the render camera's placement, so a Rotate since the last Apply does not yet
// turn this move.
void cCamera::FreeMove(tVect3& m)
{
    m_vPosition += m.x * GetXAxis() + m.y * GetYAxis() + m.z * GetZAxis();
}

void cCamera::WalkMove(tVect3& m)
{
    // A z axis of (0, 0.6, 0.8) becomes (0, 0, 1), so looking up or down does not slow the walk.
    m_vPosition += m.x * Horizontal(GetXAxis()) + m.z * Horizontal(GetZAxis()) + tVect3(0.0f, m.y, 0.0f);
}

void cCamera::FlyMove(tVect3& m)
{
    if (!m_bFlyHorizontal)
    {
        FreeMove(m);
        return;
    }
    m_vPosition += m.x * GetXAxis() + m.y * GetYAxis() + m.z * Horizontal(GetZAxis());
}

// m_vAngles is not read: the orientation builds up in the render camera's axes. The axes are
// copied first, so the three rotations are about the axes as they stood before the call.
void cCamera::FreeApply()
{
    GUARD_BEGIN("cCamera::FreeApply");
    const tVect3 x = GetXAxis(), y = GetYAxis(), z = GetZAxis();
    m4x4 rx, ry, rz, rxy, r;
    RotationAroundAxis(x, m_vLastDelta.x, rx);
    RotationAroundAxis(y, m_vLastDelta.y, ry);
    RotationAroundAxis(z, m_vLastDelta.z, rz);
    MulRot4x4(rx, ry, rxy);
    MulRot4x4(rxy, rz, r);
    tVect3 axes[3];
    VectRot4x4(x, r, axes[0]);
    VectRot4x4(y, r, axes[1]);
    VectRot4x4(z, r, axes[2]);
    SetPosition(m_vPosition);
    m3x3 rotation;
    for (int i = 0; i < 3; ++i)
        rotation.SetRow(i, axes[i]);
    SetRotation(rotation);
    GUARD_END;
}

void cCamera::NormalizePitch()
{
    float pitch = m_vAngles.x;
    // Wrapping comes before the clamp, so 350 becomes -10 and not 90. Whole turns go first: 730
    // loses two and gives 10. A pitch of 200 wraps to -160 and is then clamped to -90.
    if (pitch >= 180.0f)
    {
        pitch -= 360.0f * static_cast<float>(std::trunc(std::trunc(static_cast<double>(pitch)) / 360.0));
        if (pitch > 180.0f)
            pitch -= 360.0f;
    }
    else if (pitch <= -180.0f)
    {
        pitch -= 360.0f * static_cast<float>(std::trunc(std::trunc(static_cast<double>(pitch)) / 360.0));
        if (pitch < -180.0f)
            pitch += 360.0f;
    }
    if (pitch > 90.0f)
        pitch = 90.0f;
    else if (pitch < -90.0f)
        pitch = -90.0f;
    m_vAngles.x = pitch;
}

void cCamera::PlaceFromAngles()
{
    GUARD_BEGIN("cCamera::PlaceFromAngles");
    // The result is stored back in m_vAngles, so turning past the limit does not pile up and have
    // to be undone later.
    NormalizePitch();
    SetPosition(m_vPosition);
    m4x4 e = i4x4;
    EulerRotation(m_vAngles, e);
    SetRotation(e);
    GUARD_END;
}

void cCamera::WalkApply()
{
    GUARD_BEGIN("cCamera::WalkApply");
    m_vAngles.z = 0.0f;
    PlaceFromAngles();
    GUARD_END;
}

void cCamera::FlyApply()
{
    GUARD_BEGIN("cCamera::FlyApply");
    PlaceFromAngles();
    GUARD_END;
}

void cCamera::GetRay(tVect2& screen, tVect3& dir)
{
    GUARD_BEGIN("cCamera::GetRay");
    // A point at depth 1 in camera space; the screen centre 0.5 maps to 0 and the edge 1.0 to the
    // full GetZMull factor.
    const tVect3 c((screen.x - 0.5f) * 2.0f * GetZMullX(), (screen.y - 0.5f) * 2.0f * GetZMullY(), 1.0f);
    tVect3 w;
    VectMul4x4(c, GetInvViewMatrix(), w);
    // The transformed point includes the camera's translation, so the position is taken off to
    // leave a direction.
    dir = w - GetPosition();
    VectNor(dir);
    GUARD_END;
}
