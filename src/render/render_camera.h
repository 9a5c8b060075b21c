#pragma once
// cRenderCamera: the camera the renderer draws with: a projection
// (perspective or parallel), a placement (position and three axes), the
// view, inverse view and projection matrices derived from them, and the six
// planes of its view volume, against which axis-aligned boxes are culled.
//
// Every setter recomputes at once what depends on the value it changes, so
// every getter agrees with the last setter. Camera space: x right, y up,
// z forward (left-handed); the projection maps depth z near to 0 and z far
// to 1. Matrices are row-vector (translation in row 3). Angles are degrees.
//
// Nothing is validated: a zero fov, width, height or depth range gives
// infinite or meaningless matrices without a report; a zero direction gives
// the identity look-along rotation.
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"

// The look-along rotation L(d) as three rows: the z row is d normalised,
// the x row horizontal; the identity for a zero direction.
void LookAlong(const tVect3& d, tVect3 rows[3]);

enum _tRenderCameraProjection : int32_t
{
    RENDER_CAMERA_PERSPECTIVE = 0,
    RENDER_CAMERA_PARALLEL = 1,
};

// Planes of the view volume; every normal points out of the volume, so a
// point p is inside when normal . p - d < 0 for all six.
enum
{
    RENDER_PLANE_NEAR = 0,
    RENDER_PLANE_FAR = 1,
    RENDER_PLANE_LEFT = 2,     // -x side
    RENDER_PLANE_RIGHT = 3,    // +x side
    RENDER_PLANE_BOTTOM = 4,   // -y side
    RENDER_PLANE_TOP = 5,      // +y side
    RENDER_PLANES = 6,
    RENDER_PLANES_ALL = 63,    // a mask selecting every plane
};

// Bytes of the precache record (Precache, Restore).
constexpr int RENDER_CAMERA_PRECACHE_SIZE = 104;

class cRenderCamera
{
public:
    // Perspective, fov 90, aspect 1, ratio 1, z 0.01 to 300, plane near and
    // far 0, width and height 0, at the origin looking along +z.
    cRenderCamera();
    virtual ~cRenderCamera();
    // Copying copies every field as it is; nothing is recomputed.
    cRenderCamera(const cRenderCamera&) = default;
    cRenderCamera& operator=(const cRenderCamera&) = default;

    // 104.
    virtual int GetPreCacheSize();
    // Writes the 104-byte record at buffer, little-endian, field by field:
    // view matrix (16 floats by rows), projection type, z near, z far, fov,
    // aspect, ratio, width, height, plane near, plane far.
    virtual void Precache(unsigned char* buffer);
    // Reads the record; the inverse view matrix is rebuilt from the view
    // matrix (World2View), then the planes and the projection.
    virtual void Restore(unsigned char* buffer);

    // ---- getters (no side effect) ----------------------------------------------
    float GetZNear() const { return m_fZNear; }
    float GetZFar() const { return m_fZFar; }
    float GetPlaneNear() const { return m_fPlaneNear; }   // 0: z near is used
    float GetPlaneFar() const { return m_fPlaneFar; }     // 0: z far is used
    _tRenderCameraProjection GetProjectionType() const { return m_nProjectionType; }
    float GetFov() const { return m_fFov; }       // full angle across camera x, degrees
    float GetAspect() const { return m_fAspect; }
    float GetRatio() const { return m_fRatio; }
    float GetWidth() const { return m_fWidth; }   // parallel view volume, world units
    float GetHeight() const { return m_fHeight; }
    float GetZMullX() const { return m_fZMullX; }   // tan(fov / 2): x extent per unit of depth
    float GetZMullY() const { return m_fZMullY; }   // ZMullX * aspect / ratio
    const m4x4& GetViewMatrix() const { return m_mView; }         // world to camera
    const m4x4& GetInvViewMatrix() const { return m_mInvView; }   // camera to world
    const m4x4& GetProjMatrix() const { return m_mProj; }         // camera to clip
    // Rows 0 to 3 of the inverse view matrix: the axes and the position.
    const tVect3& GetXAxis() const { return m_vRows[0]; }
    const tVect3& GetYAxis() const { return m_vRows[1]; }
    const tVect3& GetZAxis() const { return m_vRows[2]; }
    const tVect3& GetPosition() const { return m_vRows[3]; }
    const _tPlane* GetPlanes() const { return m_planes; }

    // ---- projection setters --------------------------------------------------------
    // Each recomputes the planes and then the projection matrix. The plane
    // near and far values only move the culling planes; the projection
    // always uses z near and z far.

    // Nothing when all four equal the current values.
    void SetZ(float zNear, float zFar, float planeNear, float planeFar);
    void SetZNear(float v);
    void SetZFar(float v);
    void SetPlaneNear(float v);
    void SetPlaneFar(float v);
    // SetZ(zNear, zFar, 0, 0), then SetPerspective(fov, aspect, ratio).
    void SetProjection(float fov, float aspect, float ratio, float zNear, float zFar);
    // Nothing when equal; else recomputes with the stored values of that kind.
    void SetProjectionType(_tRenderCameraProjection type);
    // Makes the camera perspective; nothing when it already is with these values.
    void SetPerspective(float fov, float aspect, float ratio);
    // On a parallel camera these only store the value (it counts once the
    // camera is perspective again); else SetPerspective with the other two.
    void SetFov(float v);
    void SetAspect(float v);
    void SetRatio(float v);
    // Makes the camera parallel; nothing when it already is with these values.
    void SetParallel(float width, float height);
    // On a perspective camera these only store the value; else SetParallel.
    void SetWidth(float v);
    void SetHeight(float v);

    // ---- placement setters ------------------------------------------------------------
    // Each rebuilds the view matrix and the planes; none touches the
    // projection unless it says so. Those that replace only the axes or only
    // the position keep the inverse view matrix's fourth column; those that
    // place the camera whole write (0, 0, 0, 1) there.

    void SetPosition(const tVect3& p);
    // Axes = the matrix's rows (a m4x4's translation is ignored).
    void SetRotation(const m3x3& m);
    void SetRotation(const m4x4& m);
    // Axes = the Euler rotation E(pitch x, yaw y, roll z) = Rz * Rx * Ry.
    void SetRotation(const tVect3& angles);
    // Axes = Rz(roll) * L(dir): z along dir, x horizontal.
    void SetRotation(const tVect3& dir, float roll);
    // x = up x dir, y = up, z = dir, used unchanged (pass unit, perpendicular vectors).
    void SetRotation(const tVect3& dir, const tVect3& up);
    // At pos, looking at target, turned by roll.
    void SetPosRot(const tVect3& pos, const tVect3& target, float roll);
    // The whole matrix becomes the inverse view matrix.
    void SetPosRot(const m4x4& m);
    // At pos with E(angles); on a perspective camera a new fov is stored and
    // the projection recomputed.
    void SetPosRotAndFov(const tVect3& pos, const tVect3& angles, float fov);
    // Parallel (always recomputed), axes as SetRotation(dir, up), at pos.
    void SetParallelPosAndRot(float width, float height, const tVect3& pos, const tVect3& dir, const tVect3& up);
    // The view matrix is taken as it is; the inverse view matrix becomes its
    // general inverse; the planes follow.
    void SetViewMatrix(const m4x4& m);

    // ---- queries -----------------------------------------------------------------------
    // The axes into the matrix's rows (a m4x4 gets its upper-left 3 x 3 only).
    void GetRotation(m3x3& m) const;
    void GetRotation(m4x4& m) const;
    // Euler angles in degrees that reproduce the axes through E; exact round
    // trip for pitch in (-90, 90) and yaw and roll in (-180, 180].
    void GetRotation(tVect3& angles) const;

    // 0 when the box lies wholly outside one of the planes selected by mask
    // (bit i = plane i); 1 when it may be visible. Touching a plane from
    // outside counts as outside.
    int BoxInView(const tAABB& box, int mask) const;
    // As BoxInView; on 1 it also clears the mask bit of every tested plane
    // the box lies wholly inside, so boxes inside this one skip those planes.
    // On 0 the mask is unchanged.
    int BoxInViewUCF(const tAABB& box, int& mask) const;

    // For a plane's octant, the tAABB floats (0-5: min x, y, z, max x, y, z)
    // of the corner farthest along the normal ([0]) and against it ([1]).
    static const int m_nBoxIndexes[2][8][3];

protected:
    // The rigid inverse: view 3 x 3 = the transpose, row 3 = -(position . axis j).
    // The output's fourth column is not written.
    static void World2View(const m4x4& inv, m4x4& view);
    void UpdateFrustum();
    void UpdatePerspectiveProjectionFrustum();
    void UpdateParalelProjectionFrustum();
    void CalculateProjection();
    void CalculatePerspectiveMatrix();
    void CalculateParallelMatrix();
    // After the inverse view matrix changed: view matrix, axis copies, planes.
    void PlacementChanged();
    // Refreshes the axis and position copies from the inverse view matrix.
    void CopyRows();
    // Rows 0-2 of the inverse view matrix from a rotation's rows.
    void SetAxes(const tVect3& x, const tVect3& y, const tVect3& z);
    // Euler rotation E(x pitch, y yaw, z roll) in degrees = Rz * Rx * Ry,
    // into out's upper-left 3 x 3 (the rest is left alone).
    static void EulerRotation(const tVect3& angles, m4x4& out);

    m4x4 m_mProj;
    m4x4 m_mView;
    m4x4 m_mInvView;
    _tRenderCameraProjection m_nProjectionType;
    float m_fZNear;
    float m_fZFar;
    float m_fFov;
    float m_fAspect;
    float m_fRatio;
    float m_fZMullX;
    float m_fZMullY;
    float m_fWidth;
    float m_fHeight;
    float m_fPlaneNear;
    float m_fPlaneFar;
    _tPlane m_planes[RENDER_PLANES];
    // Copies of the inverse view matrix's rows, so the axis getters hand out
    // real tVect3 objects rather than views into the matrix.
    tVect3 m_vRows[4];
};
