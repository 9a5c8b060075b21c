#include "physics/phys_box_support.h"

#include <cmath>

#include "math/constants.h"

namespace {

bool InsideGrown(const _tBox& box, const tVect3& p, float grow)
{
    const tVect3 d = p - box.centre;
    for (int k = 0; k < 3; ++k)
    {
        const tVect3 axis(box.axes.m[k][0], box.axes.m[k][1], box.axes.m[k][2]);
        if (std::fabs(Dot(d, axis)) > box.half[k] + grow)
            return false;
    }
    return true;
}

void AddCornersInside(const _tBox& from, const _tBox& into, _tColision& col, int& n)
{
    for (int i = 0; i < 8 && n < COLISION_MAX_POINTS; ++i)
        if (InsideGrown(into, from.corners[i], BOX_SUPPORT_TOLERANCE))
            col.points[n++] = from.corners[i];
}

} // namespace

void BoxPairSupport(const _tBox& a, const _tBox& b, _tColision& col)
{
    int n = 0;
    AddCornersInside(a, b, col, n);
    AddCornersInside(b, a, col, n);
    col.nPoints = static_cast<int8_t>(n);
}

void SupportCentreAsPoint(_tColision& col)
{
    if (col.nPoints <= 0)
        return;
    tVect3 sum = nullVect;
    for (int i = 0; i < col.nPoints; i++)
        sum += col.points[i];
    col.point = sum / float(col.nPoints);
}
