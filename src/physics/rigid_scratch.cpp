/*
 * Serves scratch requests from one static vector that only grows; growing can move the storage,
 * leaving earlier pointers dangling.
 */
#include "physics/rigid_scratch.h"

#include <vector>

#include "core/guard.h"

namespace PHYSICS {

float* PhysScratch(int count)
{
    GUARD_BEGIN("PHYSICS::PhysScratch");
    static std::vector<float> s_buffer;
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 1;
    if (s_buffer.size() < wanted)
        s_buffer.resize(wanted);
    return s_buffer.data();
    GUARD_END;
}

} // namespace PHYSICS
