/*
 * Multiplies blocks of 8-float rows, either row by row through Dot6 or, for the transposed
 * products, column by column through kColumns. The plain forms overwrite the result and the Add
 * forms accumulate into it, so an Add form needs a result that already holds valid values. Results
 * are stored while the inputs are still being read, so A must not overlap B or C.
 */
#include "physics/rigid_products.h"

#include "core/guard.h"

namespace PHYSICS {

namespace {

inline float Dot6(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[4] * b[4] + a[5] * b[5] + a[6] * b[6];
}

const int kColumns[6] = {0, 1, 2, 4, 5, 6};

} // namespace

void Multiply0_p81(float* A, const float* B, const float* C, int q)
{
    GUARD_BEGIN("PHYSICS::Multiply0_p81");
    for (int i = 0; i < q; i++)
        A[i] = Dot6(B + 8 * i, C);
    GUARD_END;
}

void MultiplyAdd0_p81(float* A, const float* B, const float* C, int q)
{
    GUARD_BEGIN("PHYSICS::MultiplyAdd0_p81");
    for (int i = 0; i < q; i++)
        A[i] += Dot6(B + 8 * i, C);
    GUARD_END;
}

void Multiply1_8q1(float* A, const float* B, const float* C, int q)
{
    GUARD_BEGIN("PHYSICS::Multiply1_8q1");
    // Walks B down one column at a time: A[4] with q = 2 is B[4] * C[0] + B[12] * C[1]. With q = 0
    // the six elements become 0.
    for (int k : kColumns)
    {
        float s = 0.0f;
        for (int i = 0; i < q; i++)
            s += B[8 * i + k] * C[i];
        A[k] = s;
    }
    GUARD_END;
}

void MultiplyAdd1_8q1(float* A, const float* B, const float* C, int q)
{
    GUARD_BEGIN("PHYSICS::MultiplyAdd1_8q1");
    for (int k : kColumns)
    {
        float s = 0.0f;
        for (int i = 0; i < q; i++)
            s += B[8 * i + k] * C[i];
        A[k] += s;
    }
    GUARD_END;
}

void Multiply2_p8r(float* A, const float* B, const float* C, int p, int r, int Askip)
{
    GUARD_BEGIN("PHYSICS::Multiply2_p8r");
    // Only the first r floats of each result row are written. With Askip = 4, element (1, 2) lands
    // in A[6], and with r = 3 the padding in A[3] and A[7] keeps its value.
    for (int i = 0; i < p; i++)
        for (int j = 0; j < r; j++)
            A[i * Askip + j] = Dot6(B + 8 * i, C + 8 * j);
    GUARD_END;
}

void MultiplyAdd2_p8r(float* A, const float* B, const float* C, int p, int r, int Askip)
{
    GUARD_BEGIN("PHYSICS::MultiplyAdd2_p8r");
    for (int i = 0; i < p; i++)
        for (int j = 0; j < r; j++)
            A[i * Askip + j] += Dot6(B + 8 * i, C + 8 * j);
    GUARD_END;
}

void Multiply2_sym_p8p(float* A, const float* B, const float* C, int p, int Askip)
{
    GUARD_BEGIN("PHYSICS::Multiply2_sym_p8p");
    for (int i = 0; i < p; i++)
        for (int j = i; j < p; j++)
        {
            // Mirroring this value is right only if B Ct really is symmetric; B(j) . C(i) is never
            // computed to check it.
            const float x = Dot6(B + 8 * i, C + 8 * j);
            A[i * Askip + j] = x;
            A[j * Askip + i] = x;
        }
    GUARD_END;
}

void MultiplyAdd2_sym_p8p(float* A, const float* B, const float* C, int p, int Askip)
{
    GUARD_BEGIN("PHYSICS::MultiplyAdd2_sym_p8p");
    for (int i = 0; i < p; i++)
        for (int j = i; j < p; j++)
        {
            const float x = Dot6(B + 8 * i, C + 8 * j);
            A[i * Askip + j] += x;
            // On the diagonal both statements address the same element, so without this test x = 3
            // would add 6.
            if (j != i)
                A[j * Askip + i] += x;
        }
    GUARD_END;
}

} // namespace PHYSICS
