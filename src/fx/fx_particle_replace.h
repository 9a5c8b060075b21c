#pragma once
// How a particle container takes one emission batch (a burst or a frame's
// rate emission), however large the script's numbers are.
//
// FXBatchPlan: how a batch of `wanted` births runs in a container of
// `capacity` places holding `live` particles under generator `mode`: its
// births, born at fractions k / parts along the batch. Every batch an
// effect can mean (up to FX_BATCH_CONTAINERS times its container, or up to
// FX_BATCH_EXACT births) makes all of them, each replacing by the
// container's rule. A batch beyond both (a runaway rate) fills the free
// places and replaces at most FX_BATCH_CAPPED particles, its births spread
// along the whole batch (a container that replaces nothing fills as the
// rule does: the rest of the batch is dropped anyway).
//
// FXReplacedParticle: the particle a full particle container gives up so
// that a new one can be born, by the system's generator mode:
//   0     none: the container stays as it is and the birth is dropped (-1);
//   1     the oldest particle (the first of equal ages);
//   2     a random one, one draw of the classic runtime generator;
//   other the first particle.
// `age(p)` reads a particle's age; `count` is the number of live particles
// and must be at least 1 for modes other than 0. It reads every particle in
// the oldest mode: a batch of many replacements uses cFXVictimTree.
//
//   const tFXBatch batch = FXBatchPlan(count, m_nMaxParticles, m_nParticles, m_nGenerator);
//   for (int k = 0; k < batch.births; ++k)
//   {
//       const int victim = FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
//                                             [](const tParticlePS& p) { return p.time; });
//       if (victim < 0) return;
//       RemoveParticle(victim);
//       ... the birth at fraction k / batch.parts
#include <cstdint>

#include "core/guard.h"
#include "platform/crt.h"

// The most particles one emission batch asks for (a runaway rate from a
// script still converts to an int).
const int FX_MAX_BATCH = 1 << 20;
// Batches up to this many times their container, or up to this many
// births, follow the replacement rule birth by birth.
const int FX_BATCH_CONTAINERS = 8;
const int FX_BATCH_EXACT = 4096;
// The replacements of a larger batch.
const int FX_BATCH_CAPPED = 1024;

struct tFXBatch
{
    int births;
    int parts;
};

inline tFXBatch FXBatchPlan(int wanted, int capacity, int live, int mode)
{
    if (wanted <= FX_BATCH_EXACT || wanted <= static_cast<int64_t>(capacity) * FX_BATCH_CONTAINERS)
        return {wanted, wanted};
    const int64_t room = capacity > live ? capacity - live : 0;
    const int64_t births = room + FX_BATCH_CAPPED;
    if (mode == 0)
        return {births < wanted ? static_cast<int>(births) : wanted, wanted};
    const int made = births < capacity ? static_cast<int>(births) : (capacity > 0 ? capacity : 0);
    return {made, made};
}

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

// cFXVictimTree: the places of a particle container in order, each empty or
// holding a record (an index into the particle array) with its age, kept
// as a tournament so that a batch picks each victim in a few steps rather
// than a read of the whole container:
//   Oldest   the place of FXReplacedParticle's oldest rule over the filled
//            places in order (the first of the greatest ages; the first
//            place when its age is not a number, as the plain scan does);
//   Nth(n)   the n-th filled place, for the random and first rules.
// The sprite particles mirror their array (place i holds record i); the
// model particles keep their records where they lie and let the places
// carry the order (a removal empties a place, a birth takes the next one),
// which Compact renumbers when the places run out.
//
// Reserve allocates (the effects call it at Init); the rest allocates nothing.
class cFXVictimTree
{
public:
    cFXVictimTree();
    ~cFXVictimTree();
    cFXVictimTree(const cFXVictimTree&) = delete;
    cFXVictimTree& operator=(const cFXVictimTree&) = delete;

    // Room for at least `places` places; 0 (and no room) when places < 1.
    int Reserve(int places);
    void Free();
    // The places available: 0 without Reserve.
    int Places() const { return m_nPlaces; }

    // Places 0 .. count - 1 hold records 0 .. count - 1 with the ages
    // ages[i * stride] (bytes), the others are empty. count <= Places().
    void Build(int count, const void* ages, int stride);
    // Place `place` holds `record` of age `age`, or is empty for record -1.
    void Set(int place, int record, float age);
    int Record(int place) const { return m_pRecord[place]; }
    int Count() const { return m_pCount[1]; }
    // -1 when every place is empty.
    int Oldest() const;
    // The place of the n-th filled place (0-based); n < Count().
    int Nth(int n) const;
    // Moves the filled places to 0 .. Count() - 1 in order; the count.
    int Compact();

private:
    // The winner of node's children (-1 for none).
    int Winner(int node) const;
    void Refresh(int node);

    int m_nPlaces;      // leaves: a power of two
    int* m_pWin;        // 2 x places nodes: the oldest place below, -1 for none
    int* m_pCount;      // 2 x places nodes: filled places below
    int* m_pRecord;     // per place: record or -1
    float* m_pAge;      // per place
};
