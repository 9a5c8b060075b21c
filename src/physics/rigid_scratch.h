#pragma once
// Scratch floats for the dense kernels of the rigid-body world when the
// caller gives none: one buffer that grows to the largest size ever asked
// and is kept, so steady use allocates nothing. The world runs on one
// thread; a kernel that takes this buffer hands parts of it to the kernels
// it calls instead of asking again.
namespace PHYSICS {

// At least count floats (contents undefined), valid until the next call.
float* PhysScratch(int count);

} // namespace PHYSICS
