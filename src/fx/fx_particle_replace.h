#pragma once
// FXReplacedParticle: the particle a full particle container gives up so
// that a new one can be born, by the system's generator mode:
//   0     none: the container stays as it is and the birth is dropped (-1);
//   1     the oldest particle (the first of equal ages);
//   2     a random one, one draw of the classic runtime generator;
//   other the first particle.
// `age(p)` reads a particle's age; `count` is the number of live particles
// and must be at least 1 for modes other than 0.
//
//   const int victim = FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
//                                         [](const tParticlePS& p) { return p.time; });
//   if (victim < 0) return;
//   RemoveParticle(victim);
#include "core/guard.h"
#include "platform/crt.h"

template <class P, class AgeOf>
int FXReplacedParticle(const P* particles, int count, int mode, AgeOf age)
{
    GUARD_BEGIN("FXReplacedParticle");
    if (mode == 0 || count < 1)
        return -1;
    int pick = 0;
    if (mode == 1)
    {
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
