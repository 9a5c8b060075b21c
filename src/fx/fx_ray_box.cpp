// The ray against an oriented box with the face normal.
#include "fx/fx_ray_box.h"

#include "core/guard.h"
#include "math/intersect.h"

int RayInBoxEx(const _tRay& ray, const _tBox& box, tVect3& out, tVect3& normal)
{
    GUARD_BEGIN("RayInBoxEx");
    int face = 0;
    if (!RayInBoxFace(ray, box, out, face))
        return 0;
    const tVect3 axis = box.axes.Row(face >> 1);
    normal = (face & 1) ? -axis : axis;
    return 1;
    GUARD_END;
}
