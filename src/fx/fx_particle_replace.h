#pragma once
// How a particle container takes one emission batch (a burst or a frame's
// rate emission), however large the script's numbers are.
//
// FXBatchBirths: the births a batch makes of `wanted` in a container of
// `capacity` places: never more than the container holds, since further
// births would mostly take the places of the batch's own.
//
// FXBatchCharge: adds `cost` particles read or moved to the batch's count
// `*reads` (0 at its start); 0 once the count passes FX_BATCH_READS, when
// the batch ends: a large container replacing at a runaway rate costs a
// frame a bounded time.
//
// FXReplacedParticle: the particle a full particle container gives up so
// that a new one can be born, by the system's generator mode:
//   0     none: the container stays as it is and the birth is dropped (-1);
//   1     the oldest particle (the first of equal ages);
//   2     a random one, one draw of the classic runtime generator;
//   other the first particle.
// `age(p)` reads a particle's age; `count` is the number of live particles
// and must be at least 1 for modes other than 0. The oldest-particle search
// is charged to `*reads`; past the bound the pick is -1.
//
//   int64_t reads = 0;
//   for (int k = 0; k < FXBatchBirths(count, m_nMaxParticles); ++k)
//   {
//       const int victim = FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
//                                             [](const tParticlePS& p) { return p.time; }, &reads);
//       if (victim < 0) return;
//       RemoveParticle(victim);
//       ...
#include <cstdint>

#include "core/guard.h"
#include "platform/crt.h"

// The most particles one emission batch asks for (a runaway rate from a
// script still converts to an int; the container bounds the births).
const int FX_MAX_BATCH = 1 << 20;
// A batch replacing in a container of 2,048 places may still replace all of them.
const int64_t FX_BATCH_READS = int64_t(1) << 22;

inline int FXBatchBirths(int wanted, int capacity)
{
    return wanted < capacity ? wanted : capacity;
}

inline int FXBatchCharge(int64_t* reads, int64_t cost)
{
    *reads += cost;
    return *reads <= FX_BATCH_READS;
}

template <class P, class AgeOf>
int FXReplacedParticle(const P* particles, int count, int mode, AgeOf age, int64_t* reads)
{
    GUARD_BEGIN("FXReplacedParticle");
    if (mode == 0 || count < 1)
        return -1;
    int pick = 0;
    if (mode == 1)
    {
        if (!FXBatchCharge(reads, count))
            return -1;
        for (int i = 1; i < count; ++i)
            if (age(particles[i]) > age(particles[pick]))
                pick = i;
    }
    else if (mode == 2)
        pick = crt_rand() % count;
    return pick;
    GUARD_END;
    return -1;
}
