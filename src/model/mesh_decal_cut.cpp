// The decal frame and the cut of a decal square to one triangle.
#include "model/mesh_decal_cut.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/plane.h"
#include "math/shapes.h"
#include "model/bone_static.h"
#include "model/model_util.h"
#include "world/decal.h"

m4x4 MeshDecalFrame(const tVect3& normal, const m4x4& boneTM, const tVect3& origin)
{
    GUARD_BEGIN("MeshDecalFrame");
    m4x4 f = i4x4;
    const float a = std::sqrt(normal.x * normal.x + normal.z * normal.z);
    const float l = VectLen(normal);
    if (l != 0.0f)
    {
        // For a normal along y, a is 0 and the fallback picks a fixed heading instead of dividing
        // by zero: (0, 1, 0) gives the rows (1, 0, 0), (0, 0, -1) and (0, 1, 0).
        const float sy = a != 0.0f ? normal.x / a : 0.0f;
        const float cy = a != 0.0f ? normal.z / a : 1.0f;
        const float sp = -normal.y / l, cp = a / l;
        f.SetRow(0, tVect3(cy, 0.0f, -sy));
        f.SetRow(1, tVect3(sy * sp, cp, cy * sp));
        f.SetRow(2, tVect3(sy * cp, -sp, cy * cp));
    }
    m4x4 rotation = boneTM;
    // With the translation left in, the length measured below would include the bone's position
    // and not just its scale.
    rotation.SetRow(3, nullVect);
    const tVect3* axes[3] = {&xAxis, &yAxis, &zAxis};
    for (int r = 0; r < 3; ++r)
    {
        tVect3 axis;
        const float length = VectLen(VectMul4x4(*axes[r], rotation, axis));
        if (length != 0.0f)
            f.SetRow(r, f.Row(r) / length);
    }
    f.SetRow(3, origin);
    return f;
    GUARD_END;
}

const tDecalStyle* MeshDecalStyle(int style)
{
    GUARD_BEGIN("MeshDecalStyle");
    return decalManager ? decalManager->GetStyle(style) : nullptr;
    GUARD_END;
}

const m4x4& MeshDecalBoneTM(cBoneStatic* bone)
{
    GUARD_BEGIN("MeshDecalBoneTM");
    return bone ? bone->GetTM() : i4x4;
    GUARD_END;
}

// Changes square even when it returns 0, as corners before the failing one have already been
// moved, so start each triangle with a fresh square. Use count and out only after a result of 1.
int MeshDecalCut(const tVect3 p[3], tVXMesh square[4], tVect3& n, unsigned short& count, tVXMesh* out)
{
    GUARD_BEGIN("MeshDecalCut");
    n = Cross(p[0] - p[1], p[0] - p[2]);
    const float length = VectLen(n);
    if (length < 0.00001f)
        return 0;
    n /= length;
    if (Dot(square[0].normal, n) < 0.0001f)
        return 0;
    _tPlane plane;
    MakePlane(n, p[0], plane);
    for (int k = 0; k < 4; ++k)
    {
        // A corner 0.15 above the plane is dropped straight onto it along n; one at 0.25 rejects
        // the triangle.
        const float d = PlaneDist(plane, square[k].pos);
        if (std::fabs(d) > 0.2f)
            return 0;
        square[k].pos -= n * d;
    }
    return ModelClipPoly(3, p, 4, square, count, out) && count >= 3;
    GUARD_END;
}
