/*
 * Does dense symmetric matrix work on one Cholesky kernel, beside a perpendicular-pair routine and
 * three shape volumes. FactorCholesky works in place, so IsPositiveDefinite and InvertMatrix first
 * copy their input into the shared PhysScratch buffer and factorise the copy. InvertMatrix then
 * runs SolveCholesky once per column of the identity.
 */
#include "physics/rigid_matrix.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "physics/rigid_scratch.h"
#include "physics/rigid_stride.h"

// Works row by row, each row using the finished rows above it. With rows (4, 2) and (2, 5), the
// first pivot is sqrt(4) = 2, the element below becomes 2 / 2 = 1 and the last pivot sqrt(5 - 1 *
// 1) = 2.
int FactorCholesky(float* A, int n)
{
    GUARD_BEGIN("FactorCholesky");
    const int skip = PHYSICS::PadStride(n);
    for (int i = 0; i < n; i++)
    {
        float* row = A + i * skip;
        for (int j = 0; j < i; j++)
        {
            const float* rowJ = A + j * skip;
            float sum = row[j];
            for (int k = 0; k < j; k++)
                sum -= row[k] * rowJ[k];
            row[j] = sum / rowJ[j];
        }
        float s = row[i];
        for (int k = 0; k < i; k++)
            s -= row[k] * row[k];
        // Written as a negated test so that a NaN pivot is refused along with zero and negative
        // ones.
        if (!(s > 0.0f))
            return 0;
        row[i] = std::sqrt(s);
    }
    return 1;
    GUARD_END;
}

int IsPositiveDefinite(const float* A, int n)
{
    GUARD_BEGIN("IsPositiveDefinite");
    if (n <= 0)
        return 1;
    const int floats = n * PHYSICS::PadStride(n);
    float* copy = PHYSICS::PhysScratch(floats);
    memcpy(copy, A, sizeof(float) * static_cast<size_t>(floats));
    return FactorCholesky(copy, n);
    GUARD_END;
}

void PlaneSpace(const float* n, float* p, float* q)
{
    GUARD_BEGIN("PlaneSpace");
    // For a unit n, either branch leaves a at about 0.5 or more, so the root is never near zero. q
    // is n x p: n = (0, 0, 1) gives p = (0, -1, 0) and q = (1, 0, 0).
    if (std::fabs(n[2]) > 0.70710677f)
    {
        // Perpendicular in the y-z plane.
        const float a = n[1] * n[1] + n[2] * n[2];
        const float k = 1.0f / std::sqrt(a);
        p[0] = 0.0f;
        p[1] = -n[2] * k;
        p[2] = n[1] * k;
        q[0] = a * k;
        q[1] = -n[0] * p[2];
        q[2] = n[0] * p[1];
    }
    else
    {
        // Perpendicular in the x-y plane.
        const float a = n[0] * n[0] + n[1] * n[1];
        const float k = 1.0f / std::sqrt(a);
        p[0] = -n[1] * k;
        p[1] = n[0] * k;
        p[2] = 0.0f;
        q[0] = -n[2] * p[1];
        q[1] = n[2] * p[0];
        q[2] = a * k;
    }
    GUARD_END;
}

float ComputeBoxVolume(float a, float b, float c)
{
    return a * b * c;
}

float ComputeSphereVolume(float r)
{
    return 4.1887903f * r * r * r;
}

float ComputeCylinderVolume(float r, float length)
{
    return (4.1887903f * r + 3.1415927f * length) * r * r;
}

namespace PHYSICS {

void SolveCholesky(const float* L, float* b, int n)
{
    GUARD_BEGIN("PHYSICS::SolveCholesky");
    const int skip = PadStride(n);
    for (int i = 0; i < n; i++)
    {
        const float* row = L + i * skip;
        float sum = b[i];
        for (int k = 0; k < i; k++)
            sum -= row[k] * b[k];
        b[i] = sum / row[i];
    }
    // Back substitution with Lt: its row i is column i of L, hence the index k * skip + i. The
    // elements above the diagonal are not part of the factor.
    for (int i = n - 1; i >= 0; i--)
    {
        float sum = b[i];
        for (int k = i + 1; k < n; k++)
            sum -= L[k * skip + i] * b[k];
        b[i] = sum / L[i * skip + i];
    }
    GUARD_END;
}

int InvertMatrix(const float* A, float* Ainv, int n)
{
    GUARD_BEGIN("PHYSICS::InvertMatrix");
    if (n <= 0)
        return 1;
    const int skip = PadStride(n);
    const int floats = n * skip;
    // One request holds both the factor and the column x; a second call could move the buffer and
    // leave L dangling.
    float* L = PhysScratch(floats + n);
    float* x = L + floats;
    memcpy(L, A, sizeof(float) * static_cast<size_t>(floats));
    if (!FactorCholesky(L, n))
        return 0;
    memset(Ainv, 0, sizeof(float) * static_cast<size_t>(floats));
    for (int i = 0; i < n; i++)
    {
        for (int j = 0; j < n; j++)
            x[j] = j == i ? 1.0f : 0.0f;
        SolveCholesky(L, x, n);
        for (int j = 0; j < n; j++)
            Ainv[j * skip + i] = x[j];
    }
    return 1;
    GUARD_END;
}

} // namespace PHYSICS
