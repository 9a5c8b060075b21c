#pragma once
// Row stride of the rigid-body world's dense matrices: n for n < 2, else n
// rounded up to a multiple of 4, so every row starts on a 16-byte boundary
// of the block. Every stride the world's kernels compute follows it.
namespace PHYSICS {

constexpr int PadStride(int n)
{
    return n < 2 ? n : ((n - 1) | 3) + 1;
}

} // namespace PHYSICS
