// The render camera: projection, placement, derived matrices and view-volume planes.
#include "render/render_camera.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "io/stream_endian.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "math/shapes.h"

namespace {

// The camera's own degree factors (kept as written; results in degrees are
// turned back with kRadToDeg).
constexpr float kHalfDegToRad = 0.008726646f;
constexpr float kRadToDeg = 57.295776f;

// Rz(roll) * rows: turns the x and y rows about the z row.
void Roll(float roll, tVect3 rows[3])
{
    const float a = roll * DEG2RAD;
    const float s = FastSin(a);
    const float c = FastCos(a);
    // Both rows are copied first because rows[0] is overwritten before rows[1] is computed from
    // it. With roll 90 the new x row is the old y and the new y row is the old x negated.
    const tVect3 x = rows[0];
    const tVect3 y = rows[1];
    rows[0] = c * x + s * y;
    rows[1] = -s * x + c * y;
}

// The fourth column of a matrix that places the camera whole.
void SetAffineColumn(m4x4& m)
{
    // The axes and position are set as three-component rows, so the last column is written here
    // instead of relying on what the matrix held before.
    m.m[0][3] = 0.0f;
    m.m[1][3] = 0.0f;
    m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

// A view-volume plane: the normal normalised (when not zero) through point.
void SetPlane(_tPlane& plane, tVect3 normal, const tVect3& point)
{
    // normal is a by-value parameter, so normalising it leaves the caller's vector alone.
    VectNor(normal);
    MakePlane(normal, point, plane);
    plane.type = 0;
    // The octant is worked out once per plane and stored, so that the box tests can pick a corner
    // from its bits without looking at the signs again. A set bit 0, 1 or 2 goes with a negative
    // x, y or z component.
    plane.octant = static_cast<uint16_t>(VectOct(normal));
}

// Writes the float's bit pattern in little-endian order, so the record does not depend on the byte
// order of the host. memcpy reads the bits without breaking the aliasing rules.
void PutFloat(unsigned char* at, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    StoreLE32(at, bits);
}

// Inverse of PutFloat; the value comes back bit for bit.
float GetFloat(const unsigned char* at)
{
    uint32_t bits = LoadLE32(at);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Offsets of the precache record.
enum
{
    // The view matrix takes 16 floats, bytes 0 to 63, the type 4 bytes, and the nine scalars 36
    // bytes from 68, so the record ends at byte 104. Moving an entry changes the layout for
    // Precache and Restore alike.
    PRECACHE_VIEW = 0,
    PRECACHE_TYPE = 64,
    PRECACHE_SCALARS = 68,   // z near, z far, fov, aspect, ratio, width, height, plane near, plane far
};

}   // namespace

// Builds three perpendicular unit rows with the z row along d, as a yaw about the y axis followed
// by a pitch. d may have any length. For d = (3, 0, 4), h is 5, sy 0.6 and cy 0.8, which gives x =
// (0.8, 0, -0.6), y = (0, 1, 0) and z = (0.6, 0, 0.8).
void LookAlong(const tVect3& d, tVect3 rows[3])
{
    GUARD_BEGIN("LookAlong");
    const float len = VectLen(d);
    // A zero direction has no heading and would divide by zero below, so the world axes are
    // returned.
    if (len == 0.0f)
    {
        rows[0] = xAxis;
        rows[1] = yAxis;
        rows[2] = zAxis;
        return;
    }
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    float sy = 0.0f, cy = 1.0f;
    // Straight up or down leaves the yaw undefined, so it stays 0. For d = (0, -2, 0) the pitch
    // gives sp = 1 and cp = 0, hence y = (0, 0, 1) and z = (0, -1, 0).
    if (h != 0.0f)
    {
        sy = d.x / h;
        cy = d.z / h;
    }
    const float sp = -d.y / len;
    const float cp = h / len;
    rows[0] = tVect3(cy, 0.0f, -sy);
    rows[1] = tVect3(sy * sp, cp, sp * cy);
    rows[2] = tVect3(sy * cp, -sp, cy * cp);
    GUARD_END;
}

// Entries 0 to 2 name the box's min x, y, z and 3 to 5 its max x, y, z. Row 0 is the corner
// farthest along the normal, row 1 the opposite one. For octant 5, x and z negative, row 0 gives
// {0, 4, 2}: min x, max y, min z.
const int cRenderCamera::m_nBoxIndexes[2][8][3] = {
    {{3, 4, 5}, {0, 4, 5}, {3, 1, 5}, {0, 1, 5}, {3, 4, 2}, {0, 4, 2}, {3, 1, 2}, {0, 1, 2}},
    {{0, 1, 2}, {3, 1, 2}, {0, 4, 2}, {3, 4, 2}, {0, 1, 5}, {3, 1, 5}, {0, 4, 5}, {3, 4, 5}},
};

// The field of view starts at 0 on purpose of the last call: type, aspect and ratio already match,
// so a stored 90 would make SetPerspective return early and leave the planes and the projection
// unbuilt.
cRenderCamera::cRenderCamera()
    : m_mProj(i4x4),
      m_mView(i4x4),
      m_mInvView(i4x4),
      m_nProjectionType(RENDER_CAMERA_PERSPECTIVE),
      m_fZNear(0.01f),
      m_fZFar(300.0f),
      m_fFov(0.0f),
      m_fAspect(1.0f),
      m_fRatio(1.0f),
      m_fZMullX(1.0f),
      m_fZMullY(1.0f),
      m_fWidth(0.0f),
      m_fHeight(0.0f),
      m_fPlaneNear(0.0f),
      m_fPlaneFar(0.0f)
{
    GUARD_BEGIN("cRenderCamera::cRenderCamera");
    for (_tPlane& plane : m_planes)
        plane = _tPlane{};
    // SetPerspective does not touch the row copies, so they are filled here from the identity
    // placement.
    CopyRows();
    SetPerspective(90.0f, m_fAspect, m_fRatio);
    GUARD_END;
}

cRenderCamera::~cRenderCamera() {}

// ---- precache ----------------------------------------------------------------------

int cRenderCamera::GetPreCacheSize()
{
    return RENDER_CAMERA_PRECACHE_SIZE;
}

// Saves the view matrix and the settings, not what follows from them: the inverse view, the row
// copies, the planes and the projection are rebuilt by Restore. The buffer must have room for the
// whole record.
void cRenderCamera::Precache(unsigned char* buffer)
{
    GUARD_BEGIN("cRenderCamera::Precache");
    for (int k = 0; k < 16; ++k)
        PutFloat(buffer + PRECACHE_VIEW + 4 * k, m_mView.Elem(k));
    StoreLE32(buffer + PRECACHE_TYPE, static_cast<uint32_t>(m_nProjectionType));
    // The order here is the file order and must match the pointer list in Restore.
    const float scalars[9] = {m_fZNear, m_fZFar, m_fFov, m_fAspect, m_fRatio, m_fWidth, m_fHeight, m_fPlaneNear, m_fPlaneFar};
    for (int k = 0; k < 9; ++k)
        PutFloat(buffer + PRECACHE_SCALARS + 4 * k, scalars[k]);
    GUARD_END;
}

void cRenderCamera::Restore(unsigned char* buffer)
{
    GUARD_BEGIN("cRenderCamera::Restore");
    for (int k = 0; k < 16; ++k)
        m_mView.Elem(k) = GetFloat(buffer + PRECACHE_VIEW + 4 * k);
    m_nProjectionType = static_cast<_tRenderCameraProjection>(static_cast<int32_t>(LoadLE32(buffer + PRECACHE_TYPE)));
    float* scalars[9] = {&m_fZNear, &m_fZFar, &m_fFov, &m_fAspect, &m_fRatio, &m_fWidth, &m_fHeight, &m_fPlaneNear, &m_fPlaneFar};
    for (int k = 0; k < 9; ++k)
        *scalars[k] = GetFloat(buffer + PRECACHE_SCALARS + 4 * k);
    // Works in this direction too, because transposing a rigid matrix and negating its projected
    // translation is its own inverse. It does require the saved view to have unit, perpendicular
    // axes.
    World2View(m_mView, m_mInvView);
    CopyRows();
    // The frustum goes first: in perspective mode it computes m_fZMullX and m_fZMullY, which
    // CalculateProjection then reads.
    UpdateFrustum();
    CalculateProjection();
    GUARD_END;
}

// ---- projection -----------------------------------------------------------------------

void cRenderCamera::SetZ(float zNear, float zFar, float planeNear, float planeFar)
{
    GUARD_BEGIN("cRenderCamera::SetZ");
    // All four distances are compared, so the single-value setters below can pass the other three
    // unchanged and still cost nothing when their own value is the same.
    if (zNear == m_fZNear && zFar == m_fZFar && planeNear == m_fPlaneNear && planeFar == m_fPlaneFar)
        return;
    m_fZNear = zNear;
    m_fZFar = zFar;
    m_fPlaneNear = planeNear;
    m_fPlaneFar = planeFar;
    UpdateFrustum();
    CalculateProjection();
    GUARD_END;
}

void cRenderCamera::SetZNear(float v)
{
    GUARD_BEGIN("cRenderCamera::SetZNear");
    SetZ(v, m_fZFar, m_fPlaneNear, m_fPlaneFar);
    GUARD_END;
}

void cRenderCamera::SetZFar(float v)
{
    GUARD_BEGIN("cRenderCamera::SetZFar");
    SetZ(m_fZNear, v, m_fPlaneNear, m_fPlaneFar);
    GUARD_END;
}

void cRenderCamera::SetPlaneNear(float v)
{
    GUARD_BEGIN("cRenderCamera::SetPlaneNear");
    SetZ(m_fZNear, m_fZFar, v, m_fPlaneFar);
    GUARD_END;
}

void cRenderCamera::SetPlaneFar(float v)
{
    GUARD_BEGIN("cRenderCamera::SetPlaneFar");
    SetZ(m_fZNear, m_fZFar, m_fPlaneNear, v);
    GUARD_END;
}

// Zeroing both plane distances makes the view volume fall back to zNear and zFar. A camera in
// parallel mode is first rebuilt as parallel by SetZ, then switched by SetPerspective.
void cRenderCamera::SetProjection(float fov, float aspect, float ratio, float zNear, float zFar)
{
    GUARD_BEGIN("cRenderCamera::SetProjection");
    SetZ(zNear, zFar, 0.0f, 0.0f);
    SetPerspective(fov, aspect, ratio);
    GUARD_END;
}

// Switches mode using the values already stored for it, including those set by SetFov or SetWidth
// while the other mode was active.
void cRenderCamera::SetProjectionType(_tRenderCameraProjection type)
{
    GUARD_BEGIN("cRenderCamera::SetProjectionType");
    if (type == m_nProjectionType)
        return;
    m_nProjectionType = type;
    UpdateFrustum();
    CalculateProjection();
    GUARD_END;
}

void cRenderCamera::SetPerspective(float fov, float aspect, float ratio)
{
    GUARD_BEGIN("cRenderCamera::SetPerspective");
    // The type is part of the test so that returning from parallel mode with unchanged values
    // still rebuilds planes and projection.
    if (m_nProjectionType == RENDER_CAMERA_PERSPECTIVE && fov == m_fFov && aspect == m_fAspect && ratio == m_fRatio)
        return;
    m_fFov = fov;
    m_fAspect = aspect;
    m_fRatio = ratio;
    m_nProjectionType = RENDER_CAMERA_PERSPECTIVE;
    UpdateFrustum();
    CalculateProjection();
    GUARD_END;
}

// In parallel mode the value is just stored, because SetPerspective would switch the camera to
// perspective. SetAspect and SetRatio follow the same rule.
void cRenderCamera::SetFov(float v)
{
    GUARD_BEGIN("cRenderCamera::SetFov");
    if (m_nProjectionType != RENDER_CAMERA_PERSPECTIVE)
        m_fFov = v;
    else
        SetPerspective(v, m_fAspect, m_fRatio);
    GUARD_END;
}

void cRenderCamera::SetAspect(float v)
{
    GUARD_BEGIN("cRenderCamera::SetAspect");
    if (m_nProjectionType != RENDER_CAMERA_PERSPECTIVE)
        m_fAspect = v;
    else
        SetPerspective(m_fFov, v, m_fRatio);
    GUARD_END;
}

void cRenderCamera::SetRatio(float v)
{
    GUARD_BEGIN("cRenderCamera::SetRatio");
    if (m_nProjectionType != RENDER_CAMERA_PERSPECTIVE)
        m_fRatio = v;
    else
        SetPerspective(m_fFov, m_fAspect, v);
    GUARD_END;
}

void cRenderCamera::SetParallel(float width, float height)
{
    GUARD_BEGIN("cRenderCamera::SetParallel");
    if (m_nProjectionType == RENDER_CAMERA_PARALLEL && width == m_fWidth && height == m_fHeight)
        return;
    m_fWidth = width;
    m_fHeight = height;
    m_nProjectionType = RENDER_CAMERA_PARALLEL;
    UpdateFrustum();
    CalculateProjection();
    GUARD_END;
}

// Mirror of SetFov: in perspective mode the width waits in its field, since SetParallel would
// change the mode. SetHeight does the same.
void cRenderCamera::SetWidth(float v)
{
    GUARD_BEGIN("cRenderCamera::SetWidth");
    if (m_nProjectionType != RENDER_CAMERA_PARALLEL)
        m_fWidth = v;
    else
        SetParallel(v, m_fHeight);
    GUARD_END;
}

void cRenderCamera::SetHeight(float v)
{
    GUARD_BEGIN("cRenderCamera::SetHeight");
    if (m_nProjectionType != RENDER_CAMERA_PARALLEL)
        m_fHeight = v;
    else
        SetParallel(m_fWidth, v);
    GUARD_END;
}

// ---- placement -----------------------------------------------------------------------

void cRenderCamera::SetAxes(const tVect3& x, const tVect3& y, const tVect3& z)
{
    // Writes the axes alone; the view matrix, row copies and planes are stale until the caller
    // runs PlacementChanged.
    m_mInvView.SetRow(0, x);
    m_mInvView.SetRow(1, y);
    m_mInvView.SetRow(2, z);
}

// Rows of Rz * Rx * Ry with angles in degrees: with row vectors, roll applies first, then pitch
// about x, then yaw about y. Angles (0, 90, 0) give x = (0, 0, -1) and z = (1, 0, 0). Row 3 of out
// is not set here.
void cRenderCamera::EulerRotation(const tVect3& angles, m4x4& out)
{
    const float sx = FastSin(angles.x * DEG2RAD), cx = FastCos(angles.x * DEG2RAD);
    const float sy = FastSin(angles.y * DEG2RAD), cy = FastCos(angles.y * DEG2RAD);
    const float sz = FastSin(angles.z * DEG2RAD), cz = FastCos(angles.z * DEG2RAD);
    out.SetRow(0, tVect3(cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy));
    out.SetRow(1, tVect3(cz * sx * sy - sz * cy, cz * cx, sz * sy + cz * sx * cy));
    out.SetRow(2, tVect3(cx * sy, -sx, cx * cy));
}

void cRenderCamera::CopyRows()
{
    for (int i = 0; i < 4; ++i)
        m_vRows[i] = m_mInvView.Row(i);
}

// Carries a changed m_mInvView into everything derived from it. The projection matrix is left out
// because it depends on depth range, slopes and sizes, not on where the camera stands.
void cRenderCamera::PlacementChanged()
{
    GUARD_BEGIN("cRenderCamera::PlacementChanged");
    World2View(m_mInvView, m_mView);
    CopyRows();
    UpdateFrustum();
    GUARD_END;
}

void cRenderCamera::SetPosition(const tVect3& p)
{
    GUARD_BEGIN("cRenderCamera::SetPosition");
    m_mInvView.SetRow(3, p);
    PlacementChanged();
    GUARD_END;
}

void cRenderCamera::SetRotation(const m3x3& m)
{
    GUARD_BEGIN("cRenderCamera::SetRotation");
    SetAxes(m.Row(0), m.Row(1), m.Row(2));
    PlacementChanged();
    GUARD_END;
}

// Takes the three axis rows and ignores the matrix's translation, so the camera keeps its
// position.
void cRenderCamera::SetRotation(const m4x4& m)
{
    GUARD_BEGIN("cRenderCamera::SetRotation");
    SetAxes(m.Row(0), m.Row(1), m.Row(2));
    PlacementChanged();
    GUARD_END;
}

void cRenderCamera::SetRotation(const tVect3& angles)
{
    GUARD_BEGIN("cRenderCamera::SetRotation");
    m4x4 e = i4x4;
    EulerRotation(angles, e);
    SetAxes(e.Row(0), e.Row(1), e.Row(2));
    PlacementChanged();
    GUARD_END;
}

// dir need not be unit length, as LookAlong normalises it; a zero dir gives the world axes turned
// by roll.
void cRenderCamera::SetRotation(const tVect3& dir, float roll)
{
    GUARD_BEGIN("cRenderCamera::SetRotation");
    tVect3 rows[3];
    LookAlong(dir, rows);
    Roll(roll, rows);
    SetAxes(rows[0], rows[1], rows[2]);
    PlacementChanged();
    GUARD_END;
}

// up and dir are used exactly as given, so they must be unit length and perpendicular: World2View
// inverts by transposing. For up = (0, 1, 0) and dir = (0, 0, 1) the cross product gives x = (1,
// 0, 0).
void cRenderCamera::SetRotation(const tVect3& dir, const tVect3& up)
{
    GUARD_BEGIN("cRenderCamera::SetRotation");
    SetAxes(up ^ dir, up, dir);
    PlacementChanged();
    GUARD_END;
}

void cRenderCamera::SetPosRot(const tVect3& pos, const tVect3& target, float roll)
{
    GUARD_BEGIN("cRenderCamera::SetPosRot");
    tVect3 rows[3];
    LookAlong(target - pos, rows);
    Roll(roll, rows);
    SetAxes(rows[0], rows[1], rows[2]);
    m_mInvView.SetRow(3, pos);
    // Needed because the matrix overload of SetPosRot copies a whole matrix, fourth column
    // included, which would otherwise persist here.
    SetAffineColumn(m_mInvView);
    PlacementChanged();
    GUARD_END;
}

void cRenderCamera::SetPosRot(const m4x4& m)
{
    GUARD_BEGIN("cRenderCamera::SetPosRot");
    m_mInvView = m;
    PlacementChanged();
    GUARD_END;
}

void cRenderCamera::SetPosRotAndFov(const tVect3& pos, const tVect3& angles, float fov)
{
    GUARD_BEGIN("cRenderCamera::SetPosRotAndFov");
    EulerRotation(angles, m_mInvView);
    m_mInvView.SetRow(3, pos);
    SetAffineColumn(m_mInvView);
    // Does the steps of PlacementChanged by hand so that the frustum is built once, after the new
    // field of view is stored.
    World2View(m_mInvView, m_mView);
    CopyRows();
    // The projection is recomputed just when the field of view really changes in perspective mode;
    // in parallel mode fov is not used or stored.
    if (m_nProjectionType == RENDER_CAMERA_PERSPECTIVE && fov != m_fFov)
    {
        m_fFov = fov;
        UpdateFrustum();
        CalculateProjection();
    }
    else
        UpdateFrustum();
    GUARD_END;
}

void cRenderCamera::SetParallelPosAndRot(float width, float height, const tVect3& pos, const tVect3& dir,
                                         const tVect3& up)
{
    GUARD_BEGIN("cRenderCamera::SetParallelPosAndRot");
    // Size and mode are stored before PlacementChanged so that the planes are built from them. The
    // projection then needs its own call, as PlacementChanged does not update it.
    m_fWidth = width;
    m_fHeight = height;
    m_nProjectionType = RENDER_CAMERA_PARALLEL;
    SetAxes(up ^ dir, up, dir);
    m_mInvView.SetRow(3, pos);
    SetAffineColumn(m_mInvView);
    PlacementChanged();
    CalculateProjection();
    GUARD_END;
}

void cRenderCamera::SetViewMatrix(const m4x4& m)
{
    GUARD_BEGIN("cRenderCamera::SetViewMatrix");
    m_mView = m;
    // Uses InvMat instead of the transpose in World2View, so this path does not depend on m having
    // unit, perpendicular axes.
    m_mInvView = InvMat(m);
    CopyRows();
    UpdateFrustum();
    GUARD_END;
}

// Inverts a rigid placement: the rotation is transposed and the translation becomes minus the
// position measured along each axis, so position (10, 0, 0) with world axes gives row 3 = (-10, 0,
// 0). The fourth column of view is not written. inv and view must be different matrices, since
// elements would be overwritten before being read.
void cRenderCamera::World2View(const m4x4& inv, m4x4& view)
{
    const tVect3 position = inv.Row(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            view.m[i][j] = inv.m[j][i];
    for (int j = 0; j < 3; ++j)
        view.m[3][j] = -Dot(position, inv.Row(j));
}

// ---- queries -------------------------------------------------------------------------

void cRenderCamera::GetRotation(m3x3& m) const
{
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, m_mInvView.Row(i));
}

// Fills rows 0 to 2 as axes; the caller's row 3 is not set.
void cRenderCamera::GetRotation(m4x4& m) const
{
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, m_mInvView.Row(i));
}

// Recovers the angles EulerRotation takes, in degrees. Pitch comes out between -90 and 90 because
// h is not negative, so a pitch of 100 returns as 80 with yaw and roll each turned by 180.
void cRenderCamera::GetRotation(tVect3& angles) const
{
    GUARD_BEGIN("cRenderCamera::GetRotation");
    const tVect3 z = m_mInvView.Row(2);
    const tVect3 y = m_mInvView.Row(1);
    const float h = std::sqrt(z.x * z.x + z.z * z.z);
    float s = 0.0f, c = 1.0f;
    // Looking straight up or down, yaw and roll turn about the same line; yaw is then reported as
    // 0 and the whole turn goes into roll.
    if (h != 0.0f)
    {
        s = -z.x / h;
        c = z.z / h;
    }
    const float n = 1.0f / VectLen(z);
    const float sp = z.y * n;
    const float cp = h * n;
    // The y axis with yaw and pitch taken out leaves only the roll.
    const tVect3 rolled = y.x * tVect3(c, sp * s, -cp * s) + y.y * tVect3(0.0f, cp, sp) + y.z * tVect3(s, -sp * c, cp * c);
    angles.x = std::atan2(-sp, cp) * kRadToDeg;
    angles.y = std::atan2(-s, c) * kRadToDeg;
    angles.z = std::atan2(-rolled.x, rolled.y) * kRadToDeg;
    GUARD_END;
}

// The corners are those m_nBoxIndexes names for the plane's octant, picked
// by the octant bits directly: the same floats without the table's loads.
namespace {
// dot(normal, corner) - d for the corner farthest against the normal (row 1 of the table).
inline float AgainstNormal(const _tPlane& plane, int octant, const tAABB& box)
{
    // Bits of octant mark negative normal components: there the max coordinate gives the smallest
    // product, elsewhere the min does.
    return plane.normal.x * (octant & 1 ? box.max.x : box.min.x) + plane.normal.y * (octant & 2 ? box.max.y : box.min.y) +
           plane.normal.z * (octant & 4 ? box.max.z : box.min.z) - plane.d;
}
// The same for the corner farthest along the normal (row 0).
inline float AlongNormal(const _tPlane& plane, int octant, const tAABB& box)
{
    return plane.normal.x * (octant & 1 ? box.min.x : box.max.x) + plane.normal.y * (octant & 2 ? box.min.y : box.max.y) +
           plane.normal.z * (octant & 4 ? box.min.z : box.max.z) - plane.d;
}
}   // namespace

// Plane normals point out of the view volume, so a box is rejected once even its innermost corner
// is on or beyond a plane. With a plane at x = 10 facing +x, a box from 10 to 12 gives 0 and is
// dropped, one from 9 to 12 gives -1 and passes. Bit i of mask enables plane i, and a zero mask
// accepts the box. A box outside without being wholly beyond one tested plane still returns 1.
int cRenderCamera::BoxInView(const tAABB& box, int mask) const
{
    for (int i = 0; i < RENDER_PLANES; ++i)
    {
        if (!(mask & (1 << i)))
            continue;
        if (AgainstNormal(m_planes[i], m_planes[i].octant, box) >= 0.0f)
            return 0;
    }
    return 1;
}

// Like BoxInView, but mask is also an output: after a 1 it holds the planes still crossing the
// box, so boxes contained in this one can skip the others. After a 0 it is unchanged.
int cRenderCamera::BoxInViewUCF(const tAABB& box, int& mask) const
{
    const int tested = mask;
    for (int i = 0; i < RENDER_PLANES; ++i)
        if ((tested & (1 << i)) && AgainstNormal(m_planes[i], m_planes[i].octant, box) >= 0.0f)
            return 0;
    // Kept: clear the planes the box lies wholly inside.
    int left = tested;
    for (int i = 0; i < RENDER_PLANES; ++i)
    {
        const int inside = AlongNormal(m_planes[i], m_planes[i].octant, box) <= 0.0f;
        // inside is 0 or 1, so the shift builds either nothing or bit i. Mask 5 with the box
        // wholly inside plane 2 becomes 1. Planes not in the mask are computed too, but bits can
        // only be cleared, so they stay off.
        left &= ~(inside << i);   // without a branch: which planes hold a box is hard to predict
    }
    mask = left;
    return 1;
}

// ---- frustum and projection ------------------------------------------------------------

void cRenderCamera::UpdateFrustum()
{
    GUARD_BEGIN("cRenderCamera::UpdateFrustum");
    if (m_nProjectionType == RENDER_CAMERA_PERSPECTIVE)
        UpdatePerspectiveProjectionFrustum();
    else
        UpdateParalelProjectionFrustum();
    GUARD_END;
}

void cRenderCamera::UpdatePerspectiveProjectionFrustum()
{
    GUARD_BEGIN("cRenderCamera::UpdatePerspectiveProjectionFrustum");
    // m_fFov is the full horizontal angle, hence the half-angle factor: 90 degrees gives a slope
    // of 1, and aspect 0.75 with ratio 1 makes the vertical slope 0.75.
    m_fZMullX = FastTan(m_fFov * kHalfDegToRad);
    m_fZMullY = m_fZMullX * m_fAspect / m_fRatio;
    // A plane distance of 0 means not set, and the z distance takes its place. The planes can thus
    // cull at other depths than the projection uses.
    const float depth[2] = {m_fPlaneNear != 0.0f ? m_fPlaneNear : m_fZNear, m_fPlaneFar != 0.0f ? m_fPlaneFar : m_fZFar};
    tVect3 c[8];
    for (int k = 0; k < 2; ++k)
    {
        const float d = depth[k];
        const float x = m_fZMullX * d;
        const float y = m_fZMullY * d;
        // Corner order is bottom right, top right, top left, bottom left, near face in 0 to 3 and
        // far face in 4 to 7, already moved to world space.
        VectMul4x4(tVect3(x, -y, d), m_mInvView, c[4 * k + 0]);
        VectMul4x4(tVect3(x, y, d), m_mInvView, c[4 * k + 1]);
        VectMul4x4(tVect3(-x, y, d), m_mInvView, c[4 * k + 2]);
        VectMul4x4(tVect3(-x, -y, d), m_mInvView, c[4 * k + 3]);
    }
    // The operand order of the cross products makes the normals point outwards, as the box tests
    // expect. For an unrotated camera, left edge cross up edge here gives -z. Swapping two
    // operands would turn that plane round and reject what is in view.
    SetPlane(m_planes[RENDER_PLANE_NEAR], (c[3] - c[0]) ^ (c[1] - c[0]), c[0]);
    SetPlane(m_planes[RENDER_PLANE_FAR], (c[5] - c[4]) ^ (c[7] - c[4]), c[4]);
    SetPlane(m_planes[RENDER_PLANE_LEFT], (c[7] - c[3]) ^ (c[2] - c[3]), c[3]);
    SetPlane(m_planes[RENDER_PLANE_RIGHT], (c[1] - c[0]) ^ (c[4] - c[0]), c[0]);
    SetPlane(m_planes[RENDER_PLANE_BOTTOM], (c[4] - c[0]) ^ (c[3] - c[0]), c[0]);
    SetPlane(m_planes[RENDER_PLANE_TOP], (c[6] - c[2]) ^ (c[1] - c[2]), c[2]);
    GUARD_END;
}

void cRenderCamera::UpdateParalelProjectionFrustum()
{
    GUARD_BEGIN("cRenderCamera::UpdateParalelProjectionFrustum");
    const tVect3 x = m_mInvView.Row(0);
    const tVect3 y = m_mInvView.Row(1);
    const tVect3 z = m_mInvView.Row(2);
    const float n = m_fPlaneNear != 0.0f ? m_fPlaneNear : m_fZNear;
    const float f = m_fPlaneFar != 0.0f ? m_fPlaneFar : m_fZFar;
    const float hw = m_fWidth * 0.5f;
    const float hh = m_fHeight * 0.5f;
    // Scratch for the transformed point, reused by the calls below; each SetPlane is done with it
    // before the next one writes.
    tVect3 p;
    SetPlane(m_planes[RENDER_PLANE_NEAR], -z, VectMul4x4(tVect3(0.0f, 0.0f, n), m_mInvView, p));
    SetPlane(m_planes[RENDER_PLANE_FAR], z, VectMul4x4(tVect3(0.0f, 0.0f, f), m_mInvView, p));
    // The side planes run parallel to the z axis, so a point at depth 0 is enough. Width 20 puts
    // them 10 units to either side of the camera.
    SetPlane(m_planes[RENDER_PLANE_LEFT], -x, VectMul4x4(tVect3(-hw, 0.0f, 0.0f), m_mInvView, p));
    SetPlane(m_planes[RENDER_PLANE_RIGHT], x, VectMul4x4(tVect3(hw, 0.0f, 0.0f), m_mInvView, p));
    SetPlane(m_planes[RENDER_PLANE_BOTTOM], -y, VectMul4x4(tVect3(0.0f, -hh, 0.0f), m_mInvView, p));
    SetPlane(m_planes[RENDER_PLANE_TOP], y, VectMul4x4(tVect3(0.0f, hh, 0.0f), m_mInvView, p));
    GUARD_END;
}

void cRenderCamera::CalculateProjection()
{
    GUARD_BEGIN("cRenderCamera::CalculateProjection");
    if (m_nProjectionType == RENDER_CAMERA_PERSPECTIVE)
        CalculatePerspectiveMatrix();
    else
        CalculateParallelMatrix();
    GUARD_END;
}

// Maps view depth zn to 0 and zf to 1 after division by w, which element [2][3] sets to the view
// z. With zn = 1 and zf = 101, depth 101 gives 1.01 * 101 - 1.01 = 101, and 101 / 101 = 1. zn must
// be non-zero and differ from zf.
void cRenderCamera::CalculatePerspectiveMatrix()
{
    const float zn = m_fZNear;
    const float zf = m_fZFar;
    m_mProj = o4x4;
    // Reduces to 1 / m_fZMullX, so the slopes must be current: UpdateFrustum has to run before
    // this.
    m_mProj.m[0][0] = 2.0f * zn / (2.0f * zn * m_fZMullX);
    m_mProj.m[1][1] = 2.0f * zn / (2.0f * zn * m_fZMullY);
    m_mProj.m[2][2] = zf / (zf - zn);
    m_mProj.m[2][3] = 1.0f;
    m_mProj.m[3][2] = zn * zf / (zn - zf);
}

// Depth is linear here and w stays 1: zn maps to 0, zf to 1, and with width 20 an x of 10 lands on
// 1. Width and height are divisors and start at 0, so they need values before parallel mode is
// used.
void cRenderCamera::CalculateParallelMatrix()
{
    const float zn = m_fZNear;
    const float zf = m_fZFar;
    m_mProj = o4x4;
    m_mProj.m[0][0] = 2.0f / m_fWidth;
    m_mProj.m[1][1] = 2.0f / m_fHeight;
    m_mProj.m[2][2] = 1.0f / (zf - zn);
    m_mProj.m[3][2] = zn / (zn - zf);
    m_mProj.m[3][3] = 1.0f;
}
