// Factorising and solving the rigid-body world's small symmetric positive
// definite systems: FactorLDLT + SolveLDLT on the padded layout, beside
// Eigen's fixed-size LDLT on the same matrices and right-hand sides. Both
// copy the matrix before factorising (Eigen's compute keeps its own copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "physics/rigid_ldlt.h"
#include "physics/rigid_stride.h"

namespace {

constexpr int kSystems = 64;

template <int N>
struct tSystems
{
    // Floats from one row to the next in the padded layout.
    static constexpr int kSkip = PHYSICS::PadStride(N);
    using tMatrix = Eigen::Matrix<float, N, N>;
    using tVector = Eigen::Matrix<float, N, 1>;

    std::vector<float> padded;   // kSystems matrices, N * kSkip floats each
    std::vector<float> rhs;      // kSystems vectors of N floats
    // Fixed-size Eigen types such as a 4 x 4 float matrix can need stricter alignment than a plain
    // allocator has to give.
    std::vector<tMatrix, Eigen::aligned_allocator<tMatrix>> matrices;
    std::vector<tVector, Eigen::aligned_allocator<tVector>> vectors;

    tSystems() : padded(kSystems * N * kSkip, 0.0f), rhs(kSystems * N), matrices(kSystems), vectors(kSystems)
    {
        std::mt19937 rng(N);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int s = 0; s < kSystems; s++)
        {
            tMatrix M;
            for (int i = 0; i < N; i++)
                for (int j = 0; j < N; j++)
                    M(i, j) = u(rng);
            // M^T M has no negative eigenvalue, so the added diagonal lifts them all to at least
            // 0.5 * N, 3 for N = 6. The matrix is thus positive definite and its pivots stay well
            // away from zero.
            tMatrix A = M.transpose() * M + tMatrix::Identity() * (0.5f * N);
            matrices[s] = A;
            for (int i = 0; i < N; i++)
            {
                // System s starts at s * N * kSkip. Columns from N on keep the zeros from the
                // constructor.
                for (int j = 0; j < N; j++)
                    padded[(s * N + i) * kSkip + j] = A(i, j);
                rhs[s * N + i] = vectors[s](i) = u(rng);
            }
        }
    }
};

template <int N>
const tSystems<N>& Systems()
{
    // Built on the first call for each N, ahead of the timed loop, and shared by both benchmarks
    // of that size.
    static const tSystems<N> systems;
    return systems;
}

template <int N>
void BM_FactorSolve_Tarvik(benchmark::State& state)
{
    const tSystems<N>& sys = Systems<N>();
    constexpr int skip = tSystems<N>::kSkip;
    alignas(16) float A[N * skip];
    float d[N], x[N];
    int s = 0;
    for (auto _ : state)
    {
        // Factorising works in place in A, and x goes in as the right-hand side and comes out as
        // the solution, so both are reloaded for each iteration. The copy takes one whole matrix
        // with its padding.
        memcpy(A, &sys.padded[s * N * skip], sizeof(A));
        memcpy(x, &sys.rhs[s * N], sizeof(x));
        PHYSICS::FactorLDLT(A, d, N, skip);
        PHYSICS::SolveLDLT(A, d, x, N, skip);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
        s = (s + 1) % kSystems;
    }
    // One item is one system factorised and solved.
    state.SetItemsProcessed(state.iterations());
}

template <int N>
void BM_FactorSolve_Eigen(benchmark::State& state)
{
    const tSystems<N>& sys = Systems<N>();
    Eigen::LDLT<typename tSystems<N>::tMatrix> ldlt;
    typename tSystems<N>::tVector x;
    int s = 0;
    for (auto _ : state)
    {
        // Eigen's LDLT also pivots, which is part of the time measured here.
        ldlt.compute(sys.matrices[s]);
        x = ldlt.solve(sys.vectors[s]);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
        s = (s + 1) % kSystems;
    }
    state.SetItemsProcessed(state.iterations());
}

// The two solvers alternate so that their results for one size stand next to each other in the
// report.
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 1);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 1);
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 2);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 2);
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 3);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 3);
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 4);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 4);
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 5);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 5);
BENCHMARK_TEMPLATE(BM_FactorSolve_Tarvik, 6);
BENCHMARK_TEMPLATE(BM_FactorSolve_Eigen, 6);

} // namespace

BENCHMARK_MAIN();
