// The particle system's planned batches: a batch of more replacements than
// its container holds picks every victim on the places alone and makes only
// the births still in the container at its end, each from the generator
// state its birth had, so the container and the generator end as the
// birth-by-birth rule leaves them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ps.h"
#include "fx/fx_pst.h"
#include "fx/fx_ray_cells.h"
#include "fx/mod_base.h"
#include "platform/crt.h"

namespace {

// The draws of one birth: a fixed run, then, when its colour is drawn
// around keys read at a random position, one draw for the position and as
// many as the keys there ask (`table` per value of that draw), then those
// of its first step's force modifiers when they are the same at every step.
struct tFXPSBirthDraws
{
    tFXRandJump all;        // the whole birth when `table` is null
    tFXRandJump fixed;      // up to the key position's draw
    tFXRandJump extra[5];   // 0 .. 4 further draws
    tFXRandJump step;       // the step's, after the keys' draws
    const uint8_t* table;

    int64_t count;          // the draws of a whole birth when `table` is null

    uint32_t Skip(uint32_t s, int64_t births) const
    {
        if (!table)
            return births == 1 ? all(s)
                               : tFXRandJump::Draws(static_cast<uint64_t>(births) * static_cast<uint64_t>(count))(s);
        for (int64_t b = 0; b < births; ++b)
        {
            s = fixed(s);
            s = s * 214013u + 2531011u;
            s = extra[table[FXRandValue(s)]](s);
            s = step(s);
        }
        return s;
    }
};

// The draw values (0 .. 32767) that make a birth of chance `chance`: those
// below the result. FXRandUnitOf never falls as the value rises, so they
// are the values up to the last one made (all of them when the chance is
// not a number: no value is greater than it).
int FXChanceValues(float chance)
{
    int lo = 0, hi = 32768;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (FXRandUnitOf(mid) > chance)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// a when cond, else b, by a mask: the compiler keeps a branch out of it
// (a branch on a choice the draws make at random is mispredicted often).
inline uint32_t FXSelect(int cond, uint32_t a, uint32_t b)
{
    const uint32_t m = 0u - static_cast<uint32_t>(cond != 0);
    return (a & m) | (b & ~m);
}

// value % divisor for draw values (0 .. 32767) and any divisor of at least
// 1, by a multiplication: the reciprocal rounded up errs by less than
// 2^-17 of a value, less than the gap 1 / divisor below the next multiple.
struct tFXDrawModulo
{
    uint64_t reciprocal;
    uint32_t divisor;
    explicit tFXDrawModulo(int d)
        : reciprocal(((uint64_t{1} << 32) + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d)),
          divisor(static_cast<uint32_t>(d))
    {
    }
    uint32_t operator()(uint32_t value) const
    {
        const uint32_t q = static_cast<uint32_t>((value * reciprocal) >> 32);
        return value - q * divisor;
    }
};

// A batch of `count` births into fx's container under the random rule,
// each made when its chance draw's value is below `values` and then taking
// `birthDraws` draws more: the places (records as themselves, births as
// capacity + their place, a birth's slot being its place, with its number
// and generator state in `birth` and `state`), the live count and the index
// the modifier was last asked to fill, from generator state s; the state
// after.
//
// A made birth takes the last place, and the birth after it finds the
// container full: its victim is the next draw, whatever that birth then
// draws, so the victim leaves at once (the last place's particle moving
// into its place) and every birth's turn starts one place short. Whether a
// birth is made is drawn at random: every choice is a select rather than a
// branch the processor would often mispredict. A birth's number and state
// stay with its place, so a move copies them and no slot is taken or freed.
// (Apart from PlanBatch, whose many values would crowd its loop's registers.)
__attribute__((noinline)) uint32_t FXPlanChanceRandom(cFXPS& fx, int count, int values, int64_t birthDraws, int* place,
                                                      int* birth, uint32_t* state, uint32_t s, int& live, int& asked)
{
    const int C = fx.m_nMaxParticles;
    const tFXRandJump one = tFXRandJump::Draws(1);
    const tFXRandJump birthOnly = tFXRandJump::Draws(static_cast<uint64_t>(birthDraws) + 1);
    const tFXRandJump withVictim = tFXRandJump::Draws(static_cast<uint64_t>(birthDraws) + 2);
    const tFXDrawModulo modC(C);
    const int last = C - 1;
    // Birth k (state `at`) takes place v, whose particle leaves when
    // `leaves`: a made birth takes the last place and the next birth's
    // victim moves the last place's particle into its own place, so the
    // birth lands in the victim's place (the last place itself when that is
    // the victim, and then leaves it empty).
    auto land = [&](int v, int leaves, int k, uint32_t at) {
        const int held = place[v];
        if (leaves & (held < C))
            fx.DeleteOneParticle(held);
        place[v] = C;
        birth[v] = k;
        state[v] = at;
    };
    int n = live, k = 0;
    // Until the container is full: a made birth takes the next place.
    for (; k < count && n < C; ++k)
    {
        asked = n;
        const uint32_t draw = one(s);
        const int made = FXRandValue(draw) < values;
        place[n] = C;
        birth[n] = k;
        state[n] = s;
        s = FXSelect(made, birthOnly(s), draw);
        n += made;
    }
    if (k < count && n == C)
    {
        // The container's last particle moves into the first victim's place.
        s = one(s);
        const int v = static_cast<int>(modC(static_cast<uint32_t>(FXRandValue(s))));
        const int held = place[v];
        if (held < C)
            fx.DeleteOneParticle(held);
        place[v] = place[last];
        birth[v] = birth[last];
        state[v] = state[last];
        n = last;
        asked = last;
        // Each birth but the batch's last: not made, it takes nothing (it
        // "lands" in the empty last place, which stays empty).
        for (; k < count - 1; ++k)
        {
            const uint32_t at = s, draw = one(s), after = withVictim(at);
            const int made = FXRandValue(draw) < values;
            s = FXSelect(made, after, draw);
            land(static_cast<int>(
                     FXSelect(made, modC(static_cast<uint32_t>(FXRandValue(after))), static_cast<uint32_t>(last))),
                 made, k, at);
        }
        // The last: no birth follows to draw a victim.
        const uint32_t at = s, draw = one(s);
        const int made = FXRandValue(draw) < values;
        s = FXSelect(made, birthOnly(at), draw);
        land(last, 0, k, at);
        n += made;
    }
    for (int i = 0; i < n; ++i)
        if (place[i] >= C)
            place[i] = C + i;
    live = n;
    return s;
}

// The generator past n births, each made when its chance draw's value is
// below `values` and then taking the draws of `birth`. Births made at random
// are a branch the processor often mispredicts: the made birth's jump is
// taken or not by a select. (Apart from PlanBatch, whose many values would
// crowd the loop's registers.)
__attribute__((noinline)) uint32_t FXPassChanceBirths(uint32_t s, int64_t n, int values, tFXRandJump birth)
{
    const tFXRandJump one = tFXRandJump::Draws(1);
    for (; n > 0; --n)
    {
        const uint32_t drawn = one(s);
        s = FXSelect(FXRandValue(drawn) < values, birth(drawn), drawn);
    }
    return s;
}

// The modifier asked to make the effect's births (ModsGenerate's), or null.
cModBase* GeneratorMod(const cFXBase* fx)
{
    for (int i = 0; i < fx->m_nMods; ++i)
        if (fx->m_pMods[i] && (fx->m_pMods[i]->m_nCallMask & MODCALL_GENERATOR))
            return fx->m_pMods[i];
    return nullptr;
}

}   // namespace

int cFXPS::PlansBatch(int count) const
{
    if (g_nFXPlainBatches || m_nGenerator == 0 || (m_nClassID != CLASSID_CFXPS && m_nClassID != CLASSID_CFXPST))
        return 0;
    const int64_t capacity = m_nMaxParticles;
    if (capacity < 1 || count - (capacity - m_nParticles) <= capacity)
        return 0;
    // A generator modifier may make no particle for a birth: the plan
    // follows which births it makes, when that can be told without it.
    tFXModBirths births;
    if ((ModsInBirths() & MODCALL_GENERATOR) && !FXModBirths(GeneratorMod(this), births))
        return 0;
    return 1;
}

void cFXPS::PlanBatch(int count, float span)
{
    GUARD_BEGIN("cFXPS::PlanBatch");
    const int C = m_nMaxParticles, mode = m_nGenerator;
    m_Plan.Reserve(C, 0);
    if (mode == 1 && m_Victims.Places() < C)
        m_Victims.Reserve(C);

    // The draws of one birth, in GenerateOneParticle's order.
    const float age = AgeFraction();
    int64_t fixed = 0;
    const tVect3 h = m_vShapeBox * 0.5f;
    if (m_nShapeType == 0)
        fixed += FXRandomDraws(-h.x, h.x) + FXRandomDraws(-h.y, h.y) + FXRandomDraws(-h.z, h.z);
    else if (m_nShapeType == 1)
        fixed += FXRandomDraws(0.0f, m_fSphereSpread) + 2;
    else if (m_nShapeType == 2)
        fixed += 1;
    if (m_nVelType == 0)
        fixed += FXRandomDraws(-m_vVelBoxSpread.x, m_vVelBoxSpread.x) + FXRandomDraws(-m_vVelBoxSpread.y, m_vVelBoxSpread.y) +
                 FXRandomDraws(-m_vVelBoxSpread.z, m_vVelBoxSpread.z);
    else if (m_nVelType == 1)
        fixed += FXRandomDraws(0.0f, m_fConeAngle * 0.5f) + 1 + FXRandomDraws(m_fConeMin, m_fConeMax);
    const int64_t motion = fixed;   // BirthMotion's
    if (m_bRandomRot)
        fixed += FXRandomDraws(m_fRotMin, m_fRotMax);
    for (int bit = 0; bit < 3; ++bit)
        fixed += (m_nFlip >> bit) & 1;
    float range[2] = {1.0f, 1.0f};
    m_kScale.Get(age, range);
    fixed += FXRandomDraws(range[0], range[1]);
    const tFXRandJump toLife = tFXRandJump::Draws(static_cast<uint64_t>(fixed - motion));
    float life[2] = {0.0f, 0.0f};
    m_kLife.Get(age, life);
    fixed += FXRandomDraws(life[0], life[1]);
    // The whole birth's draws, and those after its life.
    tFXPSBirthDraws draws = {}, afterLife = {};
    draws.table = afterLife.table = nullptr;
    const int rgbAround = !(m_nColorUse & 0x04) && (m_nColorUse & 0x10);
    const int alphaAround = !(m_nColorUse & 0x08) && (m_nColorUse & 0x20);
    auto colourDraws = [&](tFXPSBirthDraws& d, int64_t before, int64_t after) {
        if ((m_nColorUse & 0x3C) && (rgbAround || alphaAround))
        {
            // The keys at the drawn position decide how many draws follow.
            d.table = m_ColorDraws.Table(m_kColor, rgbAround, alphaAround);
            d.fixed = tFXRandJump::Draws(static_cast<uint64_t>(before));
            for (int n = 0; n < 5; ++n)
                d.extra[n] = tFXRandJump::Draws(static_cast<uint64_t>(n));
            d.step = tFXRandJump::Draws(static_cast<uint64_t>(after));
        }
        else
        {
            d.count = before + ((m_nColorUse & 0x3C) ? 1 : 0) + after;
            d.all = tFXRandJump::Draws(static_cast<uint64_t>(d.count));
        }
    };
    // Force modifiers whose draws at a step read nothing of the particle: a
    // birth that a later one replaces is not made at all; the generator
    // passes its step's draws (the same at every step, or as each clock
    // says) and the clocks move as its step would move them. A collision
    // modifier, a bounce that draws or a generator modifier still needs the
    // births made and moved (below).
    const int calls = ModsInBirths();
    const int bounceDraws = m_nColisionType && fxManager && fxManager->m_pBsp &&
                            FXRandomDraws(-m_fColisionJitter, m_fColisionJitter);
    int stepDraws = 0;
    const int passed = (calls & MODCALL_FORCE) && !(calls & (MODCALL_COLISION | MODCALL_GENERATOR)) && !bounceDraws &&
                       FXForceStepsKnown(this, stepDraws);
    const int clocked = passed && stepDraws < 0;
    const int clocks = clocked ? FXForceClocks(this, nullptr) : 0;
    colourDraws(draws, fixed + 16, passed && !clocked ? stepDraws : 0);
    const tFXRandJump one = tFXRandJump::Draws(1);
    // The trail timer, when the births share one: every birth's first step
    // moves it on, the skipped ones' too.
    float interval = 0.0f;
    float* timerOf = BirthTimer(&interval);
    if (timerOf || clocks)
        m_Plan.Reserve(C, 0, timerOf != nullptr, clocks);
    float timer = timerOf ? *timerOf : 0.0f;

    // A generator modifier makes the births: which of them it makes, and
    // what it draws besides the birth's own draws (PlansBatch found them
    // known). Where every birth is made the places fill as without it.
    cModBase* maker = (ModsInBirths() & MODCALL_GENERATOR) ? GeneratorMod(this) : nullptr;
    tFXModBirths births;
    births.kind = tFXModBirths::ALL;
    births.picks = 0;
    if (maker)
        FXModBirths(maker, births);
    const int every = births.kind == tFXModBirths::ALL;

    // The places: records 0 .. live - 1, births as C + slot. The last
    // place of a full container holds the newest birth.
    m_Plan.Reset();
    int* place = m_Plan.m_pPlace;
    int live = m_nParticles;
    for (int i = 0; i < live; ++i)
        place[i] = i;
    uint32_t s = crt_rand_state();
    // Other modifiers that act on a birth's first step are called once for
    // each birth, in order, as they are in birth-by-birth batches: each
    // birth is made and moved on the record past the container (with no
    // trail), and a birth that keeps its place keeps that record. A bounce in the first
    // step that draws its jitter needs the move as well, only to learn its
    // draws.
    const int keepMoved = !passed && (calls & (MODCALL_FORCE | MODCALL_COLISION)) != 0;
    const int moved = keepMoved || bounceDraws;
    if (keepMoved && m_nBornSlots != C + 1)
    {
        if (m_pBorn)
            cDebugSystem::SafeFree(m_pBorn);
        m_pBorn = static_cast<tParticlePS*>(cDebugSystem::SafeMalloc(sizeof(tParticlePS) * static_cast<size_t>(C + 1)));
        m_nBornSlots = C + 1;
    }
    // A birth moved only to learn whether its bounce draws needs no more
    // than its place, velocity and life: the draws between are jumped over,
    // and the emitter's frame is made once when it does not turn. A birth
    // a generator modifier makes is made whole by it.
    if (moved && !keepMoved)
        colourDraws(afterLife, 16, 0);
    m4x4 frame;
    const m4x4* sameFrame = BirthFrame(frame) ? &frame : nullptr;
    // Births made whole (a modifier's, kept ones) take it as well, until the
    // batch ends however it ends.
    struct tBatchFrame
    {
        cFXPS* fx;
        ~tBatchFrame() { fx->m_pBatchFrame = nullptr; }
    } batchFrame{this};
    m_pBatchFrame = sameFrame;
    // The world's answers for the first steps, a cell at a time.
    cFXRayCells cells;
    cells.Begin(fxManager ? fxManager->m_pBsp : nullptr, FXMODEL_RAY_PIECE);
    // A bounce's jitter: three draws.
    const tFXRandJump jitter = tFXRandJump::Draws(static_cast<uint64_t>(3 * bounceDraws));
    // Birth k made and moved on the record past the container: 0 when the
    // generator modifier made no particle.
    auto move = [&](int k) {
        crt_srand(s);
        const float f = static_cast<float>(k) / static_cast<float>(count);
        int made = 1;
        if (maker)
            made = ModsGenerate(C, f) == 0;
        else if (keepMoved)
            cFXPS::GenerateOneParticle(C, f);
        else
        {
            tParticlePS& q = m_pParticles[C];
            BirthMotion(f, q.pos, q.vel, sameFrame);
            crt_srand(toLife(crt_rand_state()));
            q.life = FXRandom(life[0], life[1]);
            crt_srand(afterLife.Skip(crt_rand_state(), 1));
            q.oldPos = q.pos;
            q.time = 0.0f;
            // The step's end, as MoveOneParticle moves it (no force or
            // collision modifier acts here): a birth that lives through
            // the step draws its bounce's jitter when its cast meets the
            // world, and nothing else of the step draws. The cells answer
            // most such casts: nothing met or a start in solid space (no
            // draw), or a fall from an empty leaf straight into solid
            // space (a bounce); the rest are cast.
            const float dt = f * span;
            if (!(q.time + dt >= q.life))
            {
                const tVect3 v = q.vel + StepAccel(q.vel, dt) * dt;
                const tVect3 end = q.pos + v * dt;
                const int known = cells.Known(q.pos, end);
                if (known == 1 && !cells.Meets(q.pos, end))
                {
                    MoveOneParticle(C, dt, nullptr);
                    s = crt_rand_state();
                    return made;
                }
                s = known == 1 ? jitter(crt_rand_state()) : crt_rand_state();
                return made;
            }
            s = crt_rand_state();
            return made;
        }
        if (made)
            MoveOneParticle(C, f * span, &cells);
        s = crt_rand_state();
        return made;
    };
    // The generator past n births that are all made, unmoved: their own
    // draws and what the modifier draws after them.
    auto pass = [&](int64_t n) {
        if (clocked)
        {
            for (int64_t b = 0; b < n; ++b)
            {
                s = draws.Skip(s, 1);
                for (int d = FXForcePass(this); d > 0; --d)
                    s = one(s);
            }
            return;
        }
        if (births.picks == 0)
        {
            s = draws.Skip(s, n);
            return;
        }
        for (int64_t b = 0; b < n; ++b)
        {
            s = draws.Skip(s, 1);
            s = one(s);
            if (births.more[FXRandValue(s) % births.picks])
                s = one(s);
        }
    };
    // Births from .. to - 1, all made, go by unmade: the generator and the
    // timer move past them.
    auto skip = [&](int from, int to) {
        if (moved)
            for (int k = from; k < to; ++k)
                move(k);
        else
            pass(to - from);
        if (timerOf)
            for (int k = from; k < to; ++k)
                FXTrailTimerStep(timer, static_cast<float>(k) / static_cast<float>(count) * span, interval);
    };
    // A birth made on a chance draw, unmoved: whether it is made, with the
    // generator past it.
    const int chanceValues = births.kind == tFXModBirths::CHANCE ? FXChanceValues(births.chance) : 0;
    auto byChance = [&]() {
        s = one(s);
        const int made = FXRandValue(s) < chanceValues;
        if (made)
            pass(1);
        return made;
    };
    // Birth k's turn: its slot (as a place) when it makes a particle, with
    // the generator and the timer past it; -1 when it makes none.
    float clock[FX_MAX_MODS];
    auto turn = [&](int k) {
        const uint32_t at = s;
        const float seen = timer;
        if (clocks)
            FXForceClocks(this, clock);
        if (keepMoved)
        {
            // The slot this birth will take lies anywhere once the victims
            // are picked at random: its record is fetched while the birth
            // is made and moved, not waited for when it is kept.
            const int next = m_Plan.Next();
            FXPrefetchForWrite(&m_pBorn[next], sizeof(tParticlePS));
            FXPrefetchForWrite(&m_Plan.m_pBirth[next], sizeof(int));
            FXPrefetchForWrite(&m_Plan.m_pState[next], sizeof(uint32_t));
        }
        if (!every)
        {
            int made = 0;
            if (moved)
                made = move(k);
            else if (births.kind == tFXModBirths::CHANCE)
                made = byChance();
            if (!made)
                return -1;
            if (timerOf)
                FXTrailTimerStep(timer, static_cast<float>(k) / static_cast<float>(count) * span, interval);
        }
        else
            skip(k, k + 1);
        const int slot = m_Plan.Take(k, at);
        if (timerOf)
            m_Plan.m_pTimer[slot] = seen;
        for (int j = 0; j < clocks; ++j)
            m_Plan.m_pClock[static_cast<size_t>(slot) * static_cast<size_t>(clocks) + j] = clock[j];
        if (keepMoved)
            m_pBorn[slot] = m_pParticles[C];
        return C + slot;
    };
    // What a place held leaves: a birth's slot is free again, a record is let go.
    auto leave = [&](int id) {
        if (id >= C)
            m_Plan.Release(id - C);
        else
            DeleteOneParticle(id);
    };
    // The oldest rule reads the tree; the rules of the first place take place 0.
    int oldest = mode == 1;
    // Places whose age is not 0: with a batch span of 0 every birth is 0,
    // and once every place is, the oldest rule takes the first place.
    int odd = 0;
    if (oldest)
    {
        // The tree is read only after the pass that ends its lazy changes.
        m_Victims.Lay(live, &m_pParticles[0].time, sizeof(tParticlePS));
        for (int i = 0; i < live; ++i)
            odd += !(m_pParticles[i].time == 0.0f);
    }
    // The births' ages f * span never fall along the batch.
    const int rising = span >= 0.0f && std::isfinite(span);
    // While the oldest particle is one the container held when it first ran
    // full, the victims are those in the oldest rule's order, each place
    // emptied once: they are read off one sort. Until then, and while they
    // last, the tree takes each change on its place alone (`lazy`); one
    // pass brings its nodes up to date when a birth may win, and every
    // reader builds the tree anew. The only one of them that moves is the
    // last place's, into the first hole; each birth after it moves into a
    // hole.
    int lazy = oldest, queued = 0, sorted = 0, ordered = 0, wander = -1;
    float wanderAge = 0.0f, newest = -INFINITY;
    // The next victim of the order, or -1 when a birth may be as old.
    auto queuedVictim = [&]() {
        int p = -1;
        float x = 0.0f;
        if (ordered < C - 1)
        {
            p = m_Victims.Ordered()[ordered];
            x = m_Victims.Age(p);
        }
        if (wander >= 0 && (p < 0 || wanderAge > x || (wanderAge == x && wander < p)))
        {
            p = wander;
            x = wanderAge;
        }
        if (p < 0 || !(x > newest))
            return -1;
        if (p == wander)
            wander = -1;
        else
            ++ordered;
        return p;
    };
    // A birth made on a chance draw and not moved: one not made takes its
    // draw alone (no step, no timer, no clock).
    const int quickChance = births.kind == tFXModBirths::CHANCE && !moved;
    // The index the modifier was last asked to fill: the live count then.
    int asked = live;
    int first = 0;
    if (mode == 2 && births.kind == tFXModBirths::CHANCE && !moved && !timerOf && !clocked && !draws.table &&
        births.picks == 0)
    {
        // (Copies: the loop below keeps its own counts in registers.)
        int liveAfter = live, askedAfter = asked;
        s = FXPlanChanceRandom(*this, count, chanceValues, draws.count, place, m_Plan.m_pBirth, m_Plan.m_pState, s,
                               liveAfter, askedAfter);
        live = liveAfter;
        asked = askedAfter;
        first = count;
    }
    for (int k = first; k < count; ++k)
    {
        if (live == C)
        {
            if (!oldest && mode != 2 && every)
            {
                // The first place goes each time and the last place's
                // particle moves into it: the places between stay, and the
                // last two births end in the first and the last place.
                const int left = count - k;
                leave(place[0]);
                if (C > 1 && left > 1)
                    leave(place[C - 1]);
                if (C == 1)
                {
                    skip(k, count - 1);
                    place[0] = turn(count - 1);
                }
                else if (left == 1)
                {
                    place[0] = place[C - 1];
                    place[C - 1] = turn(k);
                }
                else
                {
                    skip(k, count - 2);
                    place[0] = turn(count - 2);
                    place[C - 1] = turn(count - 1);
                }
                asked = C - 1;
                break;
            }
            int v = 0;
            if (mode == 2)
            {
                s = one(s);
                v = FXRandValue(s) % C;
            }
            else if (oldest)
            {
                if (span == 0.0f && odd == 0)
                {
                    // Every age is equal: the oldest rule takes the first place from now on.
                    oldest = 0;
                    --k;
                    continue;
                }
                if (!sorted && span > 0.0f && rising)
                {
                    // Once, at the first victim, when every age is a number.
                    sorted = 1;
                    newest = -INFINITY;
                    wander = C - 1;
                    wanderAge = m_Victims.Age(wander);
                    queued = !std::isnan(wanderAge) && m_Victims.Order(C - 1);
                }
                v = queued ? queuedVictim() : -1;
                if (v < 0)
                {
                    if (lazy)
                        m_Victims.Rebuild();
                    lazy = queued = 0;
                    // Places 0 .. C - 1 are filled: the first is place 0.
                    v = std::isnan(m_Victims.Age(0)) ? 0 : m_Victims.Top();
                }
            }
            if (oldest && rising && v == C - 1 && place[v] >= C)
            {
                // The newest birth is the oldest particle: each later birth
                // replaces the one before it, and only the last is left.
                leave(place[v]);
                asked = C - 1;
                if (every)
                {
                    skip(k, count - 1);
                    place[v] = turn(count - 1);
                    break;
                }
                // A birth the modifier does not make leaves the last place
                // empty, and the next one made finds room there.
                int held = -1;
                if (!moved && births.kind == tFXModBirths::CHANCE)
                {
                    // Each birth finds the container full while the one
                    // before it was made, and takes that one out, made or
                    // not: only the batch's last birth, when made, is left.
                    // The others are passed with their timer steps alone.
                    int lastK = -1;
                    uint32_t lastAt = 0;
                    float lastSeen = 0.0f;
                    if (!timerOf && !clocked && !draws.table && births.picks == 0)
                    {
                        // Only whether the last birth is made matters.
                        const tFXRandJump birth = draws.all;
                        const uint32_t t = FXPassChanceBirths(s, count - 1 - k, chanceValues, birth);
                        k = count - 1;
                        const uint32_t drawn = one(t);
                        const int made = FXRandValue(drawn) < chanceValues;
                        lastK = made ? k : -1;
                        lastAt = t;
                        s = made ? birth(drawn) : drawn;
                        k = count;
                    }
                    for (; k < count; ++k)
                    {
                        const uint32_t at = s;
                        if (!byChance())
                            continue;
                        lastK = k;
                        lastAt = at;
                        lastSeen = timer;
                        if (timerOf)
                            FXTrailTimerStep(timer, static_cast<float>(k) / static_cast<float>(count) * span, interval);
                    }
                    if (lastK == count - 1)
                    {
                        const int slot = m_Plan.Take(lastK, lastAt);
                        if (timerOf)
                            m_Plan.m_pTimer[slot] = lastSeen;
                        held = C + slot;
                    }
                }
                for (; k < count; ++k)
                {
                    if (held >= 0)
                        leave(held);
                    held = turn(k);
                }
                if (held >= 0)
                    place[v] = held;
                else
                    live = C - 1;
                break;
            }
            leave(place[v]);
            const int last = C - 1;
            if (oldest)
            {
                // The last place's particle moves into the hole; the newborn
                // takes the last place (below).
                odd -= !(m_Victims.Age(v) == 0.0f);
                if (v != last && lazy)
                {
                    m_Victims.Put(v, v, m_Victims.Age(last));
                    if (wander == last)
                        wander = v;
                }
                else if (v != last)
                    m_Victims.Set(v, v, m_Victims.Age(last));
            }
            place[v] = place[last];
            live = last;
        }
        asked = live;
        const int id = turn(k);
        // No particle: the place a victim left stays empty (the tree's
        // entry there is read again only after a birth has filled it).
        if (id < 0)
        {
            if (quickChance)
            {
                // The births not made before the next one made go by with
                // their chance draws alone (a run the draws end: one
                // mispredicted branch a made birth rather than one a birth).
                while (k + 1 < count - 1 && FXRandValue(one(s)) >= chanceValues)
                {
                    s = one(s);
                    ++k;
                }
            }
            continue;
        }
        place[live] = id;
        if (oldest)
        {
            const float a = static_cast<float>(k) / static_cast<float>(count) * span;
            if (lazy)
            {
                m_Victims.Put(live, live, a);
                newest = std::max(newest, a);
            }
            else
                m_Victims.Set(live, live, a);
            odd += !(a == 0.0f);
        }
        ++live;
    }

    // The records left move down into their places (a record only ever
    // moves down), then the births left are made where they ended.
    for (int i = 0; i < live; ++i)
        if (place[i] < C && place[i] != i)
            m_pParticles[i] = m_pParticles[place[i]];
    m_nParticles = live;
    // The batch's last birth holds the last place taken, so it is made last:
    // force modifiers end as its step leaves them.
    for (int i = 0; i < live; ++i)
    {
        if (place[i] < C)
            continue;
        const int slot = place[i] - C;
        if (timerOf)
            *timerOf = m_Plan.m_pTimer[slot];
        const float f = static_cast<float>(m_Plan.m_pBirth[slot]) / static_cast<float>(count);
        if (keepMoved)
        {
            m_pParticles[i] = m_pBorn[slot];
            FinishMovedBirth(i, f * span);
            continue;
        }
        if (clocks)
            FXForceSetClocks(this, &m_Plan.m_pClock[static_cast<size_t>(slot) * static_cast<size_t>(clocks)]);
        crt_srand(m_Plan.m_pState[slot]);
        if (births.kind == tFXModBirths::CHANCE)
        {
            // The modifier's Do: its chance draw (this birth's was made),
            // then the effect's own birth.
            crt_srand(one(crt_rand_state()));
            GenerateOneParticle(i, f);
        }
        else if (maker)
            ModsGenerate(i, f);   // it makes this birth again, as it did
        else
            GenerateOneParticle(i, f);
        UpdateOneParticle(i, f * span);
    }
    if (timerOf)
        *timerOf = timer;
    if (maker)
    {
        // The modifier as the batch's last birth left it.
        maker->m_nIndex = asked;
        maker->m_fExchange[0] = static_cast<float>(count - 1) / static_cast<float>(count);
    }
    crt_srand(s);
    GUARD_END;
}
