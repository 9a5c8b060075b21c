// Small dense matrices and linear systems solved by Gaussian elimination
// without row exchanges, followed by back substitution.
#pragma once

// A rows x columns float matrix stored row by row: element (i, j) is at
// Row(i)[j]. The matrix owns its elements (tracked raw memory, zeroed on
// construction) and cannot be copied.
class cGenericMatrix
{
public:
    // Allocates rows x columns zeros; negative sizes are an engine error.
    cGenericMatrix(int rows, int columns);
    virtual ~cGenericMatrix();

    cGenericMatrix(const cGenericMatrix&) = delete;
    cGenericMatrix& operator=(const cGenericMatrix&) = delete;

    // First element of row i (no bounds check).
    float* Row(int i) { return m_pData + i * m_nColumns; }
    const float* Row(int i) const { return m_pData + i * m_nColumns; }
    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }

    // Reduces the augmented system A (n rows, n + 1 columns, the last column
    // the right-hand sides) to upper-triangular form in place. Each pivot row
    // is scaled by the factor that clears the next row below it and then added
    // to that row, so it ends up multiplied by the product of its factors.
    // A zero pivot is skipped (no row exchange) and leaves its column
    // uneliminated below it; an entry already 0 below a pivot is skipped.
    // Nothing happens when A has fewer columns than rows.
    static void Triangularize(cGenericMatrix& A);
    // The same elimination on a square A, applying every row operation to
    // column 0 of B too (one right-hand side per row). Nothing happens unless
    // A is square and B has at least one column and as many rows as A.
    static void TriangularizeWithB(cGenericMatrix& A, cGenericMatrix& B);

    // Solves the augmented system A (n x (n + 1)) into row 0 of x, which
    // needs n columns. 1 on success; 0 when the shapes do not fit (nothing
    // happens then), when elimination leaves a zero pivot (x untouched) or
    // when the solution is not finite (x holds no meaningful values).
    // A is left triangularized.
    static int Solve(cGenericMatrix& A, cGenericMatrix& x);
    // The same for a square A and the right-hand sides in column 0 of B.
    static int SolveWithB(cGenericMatrix& A, cGenericMatrix& B, cGenericMatrix& x);

protected:
    float* m_pData;
    int m_nRows;
    int m_nColumns;
};

// The n x n matrix.
class cGenericSquareMatrix : public cGenericMatrix
{
public:
    explicit cGenericSquareMatrix(int n);
    ~cGenericSquareMatrix() override = default;
};
