#pragma once
// How a particle container takes one emission batch (a burst or a frame's
// rate emission), however large the script's numbers are.
//
// A batch of more replacements than its container holds (a long frame, a
// burst past the container; for model particles any batch of two or more)
// is planned before it is built: the victims are picked on the places
// alone, the generator is moved on past the draws of each birth that a
// later birth of the batch replaces (tFXRandJump, cFXBatchPlan), and only
// the births left in the container are made, each from the generator state
// its birth had. The container, its model pool and the generator end as the
// plain rule leaves them; the births it skipped made no record, posed no
// model and grew no box, and a model that only they held is never made.
// Force modifiers whose draws at a step read nothing of the particle (a
// perturbator, a magnet: FXForceStepsKnown) are passed over for the births
// skipped. Where a birth's draws depend on its first step (a bounce that
// draws its jitter, another modifier of the step), each birth is still
// moved once, in order, on a record past the container (the world's answer
// for that step taken from its cells where they tell it, cFXRayCells). Where a generator
// modifier makes the births, the plan follows which births it makes and
// what it draws (FXModBirths); with a modifier of the step as well it makes
// each birth on that record.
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
//   for (int k = 0; k < count; ++k)
//   {
//       const int victim = FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
//                                             [](const tParticlePS& p) { return p.time; });
//       if (victim < 0) return;
//       RemoveParticle(victim);
//       ... the birth at fraction k / count
#include <cstddef>
#include <cstdint>

#include "core/guard.h"
#include "platform/crt.h"

// The largest container whose planned batches under the random rule keep
// its order in a plain list.
const int FX_LISTED_PLACES = 32;

// The most particles one emission batch asks for (a runaway rate from a
// script still converts to an int, and the births a plan skips still cost
// their draws).
const int FX_MAX_BATCH = 1 << 20;

// 1 turns the planning of batches off: every birth is made, each replacing
// by the rule (the reference of the planned batches).
extern int g_nFXPlainBatches;

// Asks for the cache lines of `bytes` at `at` ahead of a write to them.
inline void FXPrefetchForWrite(const void* at, size_t bytes)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(at) & ~static_cast<uintptr_t>(63);
    const uintptr_t last = reinterpret_cast<uintptr_t>(at) + bytes - 1;
    for (uintptr_t line = first; line <= last; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
}

// The classic generator moved on by n draws at once: state * mul + add.
struct tFXRandJump
{
    uint32_t mul;
    uint32_t add;
    static constexpr tFXRandJump Draws(uint64_t n)
    {
        // Powers of one affine map commute: square the step, keep the bits of n.
        tFXRandJump out = {1u, 0u};
        tFXRandJump step = {214013u, 2531011u};
        while (n)
        {
            if (n & 1u)
                out = {out.mul * step.mul, out.add * step.mul + step.add};
            step = {step.mul * step.mul, step.add * step.mul + step.add};
            n >>= 1;
        }
        return out;
    }
    constexpr uint32_t operator()(uint32_t state) const { return state * mul + add; }
};
// The draws FXRandom(a, b) takes: none when b - a is exactly 0.
inline int FXRandomDraws(float a, float b)
{
    return b - a == 0.0f ? 0 : 1;
}
// The value the draw that left `state` returned.
inline int FXRandValue(uint32_t state)
{
    return static_cast<int>((state >> 16) & 0x7FFF);
}
// The classic generator on a state of its own: a run of draws taken inline,
// each the value crt_rand would give from the same state (crt_srand(s)
// leaves crt_rand where the run ends).
struct tFXDraws
{
    uint32_t s;
    int Next()
    {
        s = s * 214013u + 2531011u;
        return FXRandValue(s);
    }
};

// The births of a planned batch that hold a place: per birth slot the
// birth's number, the generator state at its first draw, (model particles)
// its model's handle, (trails) the trail timer its first step found and
// the clocks of the force modifiers that keep one, as its step found them;
// places name a slot as capacity + slot, a record of the container as its
// index.
class cFXBatchPlan
{
public:
    cFXBatchPlan();
    ~cFXBatchPlan();
    cFXBatchPlan(const cFXBatchPlan&) = delete;
    cFXBatchPlan& operator=(const cFXBatchPlan&) = delete;

    // Room for a container of `capacity` (with a model per slot when
    // `models`, a timer when `timers`, `clocks` clocks); 0 (and no room)
    // when capacity < 1.
    int Reserve(int capacity, int models, int timers = 0, int clocks = 0);
    void Free();
    int Capacity() const { return m_nCapacity; }
    // Every slot free.
    void Reset();
    // A free slot for birth k at generator state `state` (one is always
    // free: a container holds at most capacity births and one arriving).
    int Take(int k, uint32_t state);
    // The slot the next Take gives.
    int Next() const { return m_pFree[m_nFree - 1]; }
    void Release(int slot) { m_pFree[m_nFree++] = slot; }

    int* m_pPlace;       // per place of the container: what it holds
    int* m_pBirth;       // per slot
    uint32_t* m_pState;  // per slot
    int* m_pModel;       // per slot, when reserved with models: its model's
                         // handle in the batch's pool (-1: none)
    float* m_pTimer;     // per slot, when reserved with timers
    float* m_pClock;     // per slot, the clocks reserved: slot x clocks + j

private:
    int m_nCapacity;
    int m_nClocks;
    int* m_pFree;
    int m_nFree;
};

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
// Reserve allocates (the effects call it at Init under a rule that needs
// it, once more at the first batch when the rule was set after Init); the
// rest allocates nothing.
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
    // Build's places alone, as Put for each: the nodes are true again after
    // Rebuild (for a batch that puts many places before it reads one).
    void Lay(int count, const void* ages, int stride);
    // Place `place` holds `record` of age `age`, or is empty for record -1.
    void Set(int place, int record, float age);
    // Set without the ages: only Nth, Count and Record stay true (Oldest
    // does again after Build or Compact); for the rules that never ask for
    // the oldest.
    void Mark(int place, int record);
    // Set on the place alone: Record and Age are true at once, the rest
    // after Rebuild (a run of many changes pays one pass, not a walk each).
    void Put(int place, int record, float age);
    // Every node again from the places.
    void Rebuild();
    // Ordered() holds places 0 .. count - 1 in the order the oldest rule
    // takes them while none is added: the greatest age first, the earlier
    // place first among equals. 0 (and no order) when an age is not a
    // number, whose place the rule treats apart. count <= Places().
    int Order(int count);
    const int* Ordered() const { return m_pOrder; }
    int Record(int place) const { return m_pRecord[place]; }
    int Count() const { return m_pCount[1]; }
    // -1 when every place is empty.
    int Oldest() const;
    // The oldest by age alone (Oldest without the rule for a first place
    // whose age is not a number); -1 when every place is empty.
    int Top() const { return m_nPlaces ? m_pWin[1] : -1; }
    // The place of the n-th filled place (0-based); n < Count().
    int Nth(int n) const;
    float Age(int place) const { return m_pAge[place]; }
    // Moves the filled places to 0 .. Count() - 1 in order; the count.
    int Compact();

private:
    // The child of node whose winner wins (either when both are empty).
    int Winner(int node) const;
    void Refresh(int node);

    int m_nPlaces;      // leaves: a power of two
    int* m_pWin;        // 2 x places nodes: the oldest place below, -1 for none
    int* m_pCount;      // 2 x places nodes: filled places below
    int* m_pRecord;     // per place: record or -1
    float* m_pAge;      // per place
    float* m_pWinAge;   // 2 x places nodes: the age of m_pWin's place (kept
                        // beside it so that a walk up reads no place's age)
    int* m_pOrder;      // 2 x places: Order's, and room for its passes
};

// cFXRankList: the places of a container under the random rule, each empty
// or holding a record, in order: a bit per place in 64-place words and, over
// the words, a tree whose inner nodes count the filled places of their left
// half (small enough to stay in the cache), so that the n-th filled place is
// found in one walk down that reads and updates one count a step. Places
// filled past every filled place (a batch's births) are counted in the tree
// once their word is left, not one by one.
// Reserve allocates; the rest allocates nothing.
class cFXRankList
{
public:
    cFXRankList();
    ~cFXRankList();
    cFXRankList(const cFXRankList&) = delete;
    cFXRankList& operator=(const cFXRankList&) = delete;

    // Room for at least `places` places; 0 (and no room) when places < 1.
    int Reserve(int places);
    void Free();
    int Places() const { return m_nWords * 64; }
    // Places 0 .. count - 1 hold records 0 .. count - 1, the others are
    // empty. count <= Places().
    void Build(int count);
    // Fills the empty place `place` with `record`.
    void Fill(int place, int record);
    // Empties the n-th filled place (0-based, n < Count()); its record.
    int TakeNth(int n);
    int Record(int place) const { return m_pRecord[place]; }
    int Count() const { return m_nCount + m_nPend; }
    // Moves the filled places to 0 .. Count() - 1 in order; the count.
    int Compact();

private:
    // Places 0 .. count - 1 filled, the others empty (records kept).
    void FillFirst(int count);
    // Every count from the words' bits.
    void Rebuild();
    // Adds d filled places in word `word` to the tree's counts.
    void Add(int word, int d);
    // Counts the places filled past the others in the tree.
    void Settle();

    int m_nWords;        // a power of two
    int* m_pCount;       // inner nodes 1 .. words - 1: filled places in the
                         // left half below (words .. 2 x words - 1: room
                         // for Rebuild's sums)
    uint64_t* m_pBits;   // per word
    int* m_pRecord;      // per place: its record (4 bytes, so that the
                         // places a batch picks from stay in the cache)
    int m_nCount;        // filled places the tree counts
    int m_nEnd;          // every filled place is below this
    int m_nPendWord;     // the word of the places filled past the others
                         // and not yet in the tree (-1: none)
    int m_nPend;         // how many
};
