#pragma once
// cCamera: a render camera a game steers. It keeps its own position and
// accumulated angles, moves in one of three styles and writes the result
// into the render camera's placement when asked. It reads no device and no
// setting: the host passes the per-frame deltas. A frame of use:
//
//   camera.Rotate(deltaAngles);            // degrees: pitch x, yaw y, roll z
//   camera.FlyMove(move);                  // or FreeMove / WalkMove
//   camera.FlyApply();                     // the matching Apply
//   render->SetCamera(camera);
//
// The precache record is the render camera's only (the fields below are not in it).
#include <cstdint>

#include "render/render_camera.h"

class cCamera : public cRenderCamera
{
public:
    // The default render camera; position, angles and last delta zero.
    cCamera();
    ~cCamera() override;
    cCamera(const cCamera&) = default;
    cCamera& operator=(const cCamera&) = default;

    // angles += delta; the last delta = delta.
    void Rotate(tVect3& delta);
    // position = p; the render camera follows at the next Apply.
    void FreePosition(tVect3& p);
    // angles = a.
    void FlyRotation(tVect3& a);
    // a = angles.
    void FlyGetRotation(tVect3& a);

    // position += m.x X + m.y Y + m.z Z along the render camera's current axes.
    void FreeMove(tVect3& m);
    // Along the horizontal parts of the x and z axes (normalised), m.y straight
    // up: walking never changes height except through m.y.
    void WalkMove(tVect3& m);
    // As FreeMove; with m_bFlyHorizontal set, forward motion follows the
    // horizontal part of the z axis (none when the camera looks straight up or down).
    void FlyMove(tVect3& m);

    // Turns the current axes by the last delta about themselves (x first,
    // then y, then z) and places the camera at the position. The delta is
    // kept: each further call turns by it again.
    void FreeApply();
    // Roll 0, pitch normalised into [-90, 90], then placement from E(pitch, yaw, 0).
    void WalkApply();
    // Pitch normalised into [-90, 90], then placement from E(pitch, yaw, roll).
    void FlyApply();

    // The unit world direction from the camera through the screen point
    // (0..1 across the view, 0.5 the centre, y growing toward the camera's
    // +y side). Meaningful for a perspective camera only.
    void GetRay(tVect2& screen, tVect3& dir);

    const tVect3& GetFreePosition() const { return m_vPosition; }
    const tVect3& GetAngles() const { return m_vAngles; }

    int32_t m_nExtra;           // copied with the camera; read by nothing here
    int32_t m_bFlyHorizontal;   // set by the host: FlyMove keeps forward motion horizontal

protected:
    // Wraps pitch by whole turns into (-180, 180], then clamps it to [-90, 90].
    void NormalizePitch();
    // The walk and fly placement: pitch normalised, then position and E(angles).
    void PlaceFromAngles();

    tVect3 m_vPosition;
    tVect3 m_vAngles;      // degrees: pitch, yaw, roll
    tVect3 m_vLastDelta;   // the angles given to the last Rotate
};
