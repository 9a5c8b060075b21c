#pragma once
// Helpers of the rigid-body tests: stream bytes, four-float vectors and
// element-wise comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "io/byte_stream.h"
#include "io/md5.h"

namespace physics_test {

constexpr float kInf = std::numeric_limits<float>::infinity();

inline std::vector<unsigned char> Bytes(cByteStream& s)
{
    return std::vector<unsigned char>(s.GetBuf(), s.GetBuf() + s.GetSize());
}

// A stream reading a copy of bytes (the stream owns the copy once it is written over).
struct tReadStream
{
    explicit tReadStream(const std::vector<unsigned char>& bytes) : data(bytes)
    {
        stream.SetBuf(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), 0);
    }
    std::vector<unsigned char> data;
    cByteStream stream;
};

inline float FloatAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    float f;
    memcpy(&f, bytes.data() + offset, 4);
    return f;
}

inline int IntAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    int v;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Four-float vector with the fourth 0.
struct tV4
{
    float v[4];
    tV4(float x, float y, float z) : v{x, y, z, 0.0f} {}
    operator const float*() const { return v; }
};

inline void ExpectNear3(const float* got, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

// A random symmetric positive definite n x n matrix, dense, in double:
// Mt M plus n / 2 on the diagonal.
inline std::vector<double> RandomSpd(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> M(n * n), A(n * n);
    for (double& v : M)
        v = u(rng);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
        {
            double s = i == j ? 0.5 * n : 0.0;
            for (int k = 0; k < n; k++)
                s += M[k * n + i] * M[k * n + j];
            A[i * n + j] = s;
        }
    return A;
}

// x of A x = b by Gaussian elimination with partial pivoting, in double.
inline std::vector<double> ReferenceSolve(std::vector<double> A, std::vector<double> b, int n)
{
    for (int c = 0; c < n; c++)
    {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c]))
                p = r;
        for (int k = 0; k < n; k++)
            std::swap(A[c * n + k], A[p * n + k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; r++)
        {
            const double f = A[r * n + c] / A[c * n + c];
            for (int k = c; k < n; k++)
                A[r * n + k] -= f * A[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; i--)
    {
        double s = b[i];
        for (int k = i + 1; k < n; k++)
            s -= A[i * n + k] * x[k];
        x[i] = s / A[i * n + i];
    }
    return x;
}

// The MD5 digest of bytes as 32 hex digits.
inline std::string Md5Hex(const std::vector<unsigned char>& bytes)
{
    tMD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, bytes.data(), static_cast<unsigned>(bytes.size()));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    char hex[33];
    for (int i = 0; i < 16; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

} // namespace physics_test
