/*
 * Stores dense float matrices and solves linear systems with them. Both solvers check the shapes,
 * reduce A to upper-triangular form through EliminateBelow, reject a zero on the diagonal, then
 * substitute from the last row upwards into row 0 of x. They differ only in where the right-hand
 * sides sit: the last column of A, or column 0 of B. A and B are overwritten, so a caller that
 * needs them again must keep its own copy.
 */
#include "math/solver.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"

namespace {

// Row j += row i after row i has been scaled by the factor that clears
// A(j, i); b, when given, gets the same operations in column 0.
inline void EliminateBelow(cGenericMatrix& A, cGenericMatrix* b, int i, int j)
{
    float* pivot = A.Row(i);
    float* row = A.Row(j);
    if (pivot[i] == 0.0f || row[i] == 0.0f)
        return;
    // The pivot row is scaled, not the row below: pivot 2 over entry 4 gives f = -2, the pivot
    // row's 2 becomes -4, and adding it clears the 4.
    const float f = -row[i] / pivot[i];
    const int columns = A.Columns();
    for (int k = 0; k < columns; k++)
        pivot[k] *= f;
    for (int k = 0; k < columns; k++)
        row[k] += pivot[k];
    // The right-hand side must take the same scaling and addition, or the equations would no
    // longer match A.
    if (b)
    {
        b->Row(i)[0] *= f;
        b->Row(j)[0] += b->Row(i)[0];
    }
}

inline int HasZeroPivot(const cGenericMatrix& A)
{
    // Rows are never exchanged, so a solvable system can fail here too, such as one with rows (0,
    // 1) and (1, 0).
    for (int i = 0; i < A.Rows(); i++)
        if (A.Row(i)[i] == 0.0f)
            return 1;
    return 0;
}

inline int AllFinite(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

} // namespace

cGenericMatrix::cGenericMatrix(int rows, int columns) : m_pData(nullptr), m_nRows(0), m_nColumns(0)
{
    GUARD_BEGIN("cGenericMatrix::cGenericMatrix");
    if (rows < 0 || columns < 0)
        ENGINE_ERROR(LOG_ERROR, "Invalid matrix size %d x %d\n", rows, columns);
    // Widened to size_t before multiplying, so the product is not computed in int.
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(float);
    m_pData = static_cast<float*>(cDebugSystem::SafeMalloc(bytes));
    memset(m_pData, 0, bytes);
    m_nRows = rows;
    m_nColumns = columns;
    GUARD_END;
}

cGenericMatrix::~cGenericMatrix()
{
    GUARD_BEGIN("cGenericMatrix::~cGenericMatrix");
    if (m_pData)
        cDebugSystem::SafeFree(m_pData);
    m_pData = nullptr;
    GUARD_END;
}

cGenericSquareMatrix::cGenericSquareMatrix(int n) : cGenericMatrix(n, n) {}

void cGenericMatrix::Triangularize(cGenericMatrix& A)
{
    GUARD_BEGIN("cGenericMatrix::Triangularize");
    // Every row i needs an element (i, i) to serve as its pivot.
    if (A.m_nColumns < A.m_nRows)
        return;
    for (int i = 0; i < A.m_nRows; i++)
        for (int j = i + 1; j < A.m_nRows; j++)
            EliminateBelow(A, nullptr, i, j);
    GUARD_END;
}

void cGenericMatrix::TriangularizeWithB(cGenericMatrix& A, cGenericMatrix& B)
{
    GUARD_BEGIN("cGenericMatrix::TriangularizeWithB");
    if (A.m_nColumns != A.m_nRows || B.m_nRows < A.m_nRows || B.m_nColumns < 1)
        return;
    for (int i = 0; i < A.m_nRows; i++)
        for (int j = i + 1; j < A.m_nRows; j++)
            EliminateBelow(A, &B, i, j);
    GUARD_END;
}

int cGenericMatrix::Solve(cGenericMatrix& A, cGenericMatrix& x)
{
    const int n = A.m_nRows;
    if (x.m_nColumns != n || x.m_nRows < 1 || A.m_nColumns != n + 1)
        return 0;
    Triangularize(A);
    if (HasZeroPivot(A))
        return 0;
    float* out = x.Row(0);
    // Later unknowns are already known at each step: rows (2, 1 | 5) and (0, 3 | 6) give out[1] =
    // 2, then out[0] = (5 - 2) / 2 = 1.5.
    for (int i = n - 1; i >= 0; i--)
    {
        const float* row = A.Row(i);
        float sum = row[n];
        for (int j = i + 1; j < n; j++)
            sum -= row[j] * out[j];
        out[i] = sum / row[i];
    }
    // Catches overflow from tiny pivots, and NaN, which the zero test lets through.
    return AllFinite(out, n);
}

int cGenericMatrix::SolveWithB(cGenericMatrix& A, cGenericMatrix& B, cGenericMatrix& x)
{
    const int n = A.m_nRows;
    // These checks cover the conditions on which TriangularizeWithB returns without doing
    // anything, so elimination runs whenever this line is passed.
    if (x.m_nColumns != n || x.m_nRows < 1 || A.m_nColumns != n || B.m_nRows < n || B.m_nColumns < 1)
        return 0;
    TriangularizeWithB(A, B);
    if (HasZeroPivot(A))
        return 0;
    float* out = x.Row(0);
    for (int i = n - 1; i >= 0; i--)
    {
        const float* row = A.Row(i);
        float sum = B.Row(i)[0];
        for (int j = i + 1; j < n; j++)
            sum -= row[j] * out[j];
        out[i] = sum / row[i];
    }
    return AllFinite(out, n);
}
