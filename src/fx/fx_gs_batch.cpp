// The model particle system's planned batches: a batch of more
// replacements than its container holds picks every victim on the places
// alone (the oldest rule on the tree, the random rule on the rank list or,
// in a small container, a plain list), gives each birth its model and each
// victim's model back to the pool in the order the birth-by-birth rule
// does, and makes only the births still in the container at its end, each
// from the generator state its birth had. The pool's takes and returns of
// the batch run on handles (tFXGSPoolPlan), a few steps each; the models
// are written back, and the ones never made made, once at its end. Where a
// bounce draws jitter, a birth is moved only when the world's cells around
// the place its first draws give it do not already tell that its first step
// meets nothing (cFXRayCells::Around), and cast only when the cells do not
// tell what the step's end meets (Known, Meets).
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "fx/fx_gs.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ray_cells.h"
#include "fx/mod_base.h"
#include "model/model.h"
#include "platform/crt.h"

namespace {

// v % d for a draw's value v (0 .. 32767) without a division:
// q = v * ceil(2^32 / d) / 2^32 is v / d rounded down while
// v * (ceil(2^32 / d) * d - 2^32) < 2^32, as it is for every d up to 2^16
// (and v % d is v past 32767).
struct tFXDrawMod
{
    explicit tFXDrawMod(int d)
        : m_nDivisor(d), m_nMul(d >= 1 && d <= 32767 ? ((uint64_t(1) << 32) + uint64_t(d) - 1) / uint64_t(d) : 0)
    {
    }
    int operator()(int v) const
    {
        if (!m_nMul)
            return m_nDivisor > 32767 ? v : v % m_nDivisor;
        return v - static_cast<int>((static_cast<uint64_t>(v) * m_nMul) >> 32) * m_nDivisor;
    }
    int m_nDivisor;
    uint64_t m_nMul;
};

float FXGSSumAbs(const tVect3& v)
{
    return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
}

// Where a box shape in one frame places a birth, from its draws' values
// alone: the path's point, the box's low corner and each drawn side's
// share along the frame's rows, summed in another order than BirthPlace's
// (`slack` bounds the difference of their roundings).
struct tFXGSQuickPlace
{
    tVect3 from, along, side[3];
    int sides;   // bit i: side i is drawn
    float slack;
    tVect3 At(uint32_t s, float f) const
    {
        constexpr tFXRandJump one = tFXRandJump::Draws(1);
        tVect3 c = from - along * f;
        if (sides & 1)
        {
            s = one(s);
            c += side[0] * static_cast<float>(FXRandValue(s));
        }
        if (sides & 2)
        {
            s = one(s);
            c += side[1] * static_cast<float>(FXRandValue(s));
        }
        if (sides & 4)
        {
            s = one(s);
            c += side[2] * static_cast<float>(FXRandValue(s));
        }
        return c;
    }
};

}   // namespace

int cFXGS::PlansBatch(int n) const
{
    if (g_nFXPlainBatches || m_nGenerator == 0 || m_nModels < 1)
        return 0;
    // Any batch of two replacements or more: a plan keeps the records in
    // place and puts them in order once (a birth a later one replaces is
    // never made).
    const int64_t capacity = m_nMaxParticles;
    if (capacity < 1 || n - (capacity - m_nParticles) < 2)
        return 0;
    // A generator modifier may fill a birth or not, by what it does.
    if (ModsInBirths() & MODCALL_GENERATOR)
        return 0;
    return 1;
}

void cFXGS::PlanBatch(int n, float span)
{
    GUARD_BEGIN("cFXGS::PlanBatch");
    const int C = m_nMaxParticles, mode = m_nGenerator;
    // A small container under the random rule keeps its order in a list
    // (a removal moves the few after it down) rather than in the tree.
    const int listed = mode == 2 && C <= FX_LISTED_PLACES;
    // The oldest rule picks on the tree, a larger random one on the ranks.
    const int ranked = mode == 1;
    const int spread = mode == 2 && !listed;
    m_Plan.Reserve(C, 1);
    if (ranked && m_Victims.Places() < 2 * C)
        m_Victims.Reserve(2 * C);
    if (spread && m_Ranks.Places() < 2 * C)
        m_Ranks.Reserve(2 * C);

    // The draws of one birth, in FillParticle's order; the model's name is
    // the last.
    const float t = RunFraction();
    int64_t draws = 0;
    const tVect3 h = m_vShapeBox * 0.5f;
    if (m_nShape == 0)
        draws += FXRandomDraws(-h.x, h.x) + FXRandomDraws(-h.y, h.y) + FXRandomDraws(-h.z, h.z);
    else if (m_nShape == 1)
        draws += FXRandomDraws(0.0f, m_fShapeRadiusRand) + 2;
    if (m_nVelType == 0)
        draws += FXRandomDraws(-m_vVelBoxRand.x, m_vVelBoxRand.x) + FXRandomDraws(-m_vVelBoxRand.y, m_vVelBoxRand.y) +
                 FXRandomDraws(-m_vVelBoxRand.z, m_vVelBoxRand.z);
    else if (m_nVelType == 1)
        draws += FXRandomDraws(0.0f, m_fVelCone[0] * 0.5f) + 1 + FXRandomDraws(m_fVelCone[1], m_fVelCone[2]);
    const int64_t motion = draws;   // BirthMotion's
    draws += FXRandomDraws(-m_vAVelParams.x, m_vAVelParams.x) + 3;
    if (m_nRotation == FXGS_ROT_ALL)
        draws += 3;
    else
        draws += ((m_nRotation & FXGS_ROT_X) != 0) + ((m_nRotation & FXGS_ROT_Y) != 0) + ((m_nRotation & FXGS_ROT_Z) != 0);
    float range[2] = {1.0f, 1.0f};
    if (!m_ScaleKeys.Get(t, range))
        range[0] = range[1] = 1.0f;
    draws += FXRandomDraws(range[0], range[1]);
    range[0] = range[1] = 0.0f;
    if (!m_LifeKeys.Get(t, range))
        range[0] = range[1] = 0.0f;
    draws += FXRandomDraws(range[0], range[1]);
    draws += 12;
    const int named = !(m_nFlags & FXGS_NO_MODEL);
    // Force modifiers whose draws at a step read nothing of the particle: a
    // birth that a later one replaces is not made; the generator passes its
    // step's draws (the same at every step, or as each clock says) and the
    // clocks move as the step would move them (see cFXPS::PlanBatch). A
    // bounce that draws still needs every birth made and moved (below).
    const int bounceDraws =
        m_bColision && fxManager && fxManager->m_pBsp && FXRandomDraws(-m_fColisionJitter, m_fColisionJitter);
    int stepDraws = 0;
    const int passed = (ModsInBirths() & MODCALL_FORCE) && !bounceDraws && FXForceStepsKnown(this, stepDraws);
    const int clocked = passed && stepDraws < 0;
    const int clocks = clocked ? FXForceClocks(this, nullptr) : 0;
    if (clocks)
        m_Plan.Reserve(C, 1, 0, clocks);
    const tFXRandJump birth =
        tFXRandJump::Draws(static_cast<uint64_t>(draws + named + (passed && !clocked ? stepDraws : 0)));
    const tFXRandJump toName = tFXRandJump::Draws(static_cast<uint64_t>(draws + 1));
    const tFXRandJump afterMotion = tFXRandJump::Draws(static_cast<uint64_t>(draws - motion + named));
    const tFXRandJump one = tFXRandJump::Draws(1);
    // A bounce's jitter: three draws.
    const tFXRandJump jitter = tFXRandJump::Draws(static_cast<uint64_t>(3 * bounceDraws));
    uint32_t s = crt_rand_state();
    PoolPlanBegin();

    // Other force modifiers are called once for each birth's first step, in
    // order, as they are in birth-by-birth batches: each birth is made
    // (without its model) and moved on the record past the container, and a
    // birth that keeps its place keeps that record. A bounce in the first
    // step that draws its jitter needs the move as well, only to learn its
    // draws: then the birth's place and velocity are enough (its later
    // draws are jumped over, and nothing else of it bears on the bounce).
    const int keepMoved = !passed && (ModsInBirths() & MODCALL_FORCE) != 0;
    const int moved = keepMoved || bounceDraws;
    if (keepMoved && m_nBornSlots != C + 1)
    {
        quietsfree(m_pBorn);
        m_pBorn = static_cast<tParticleGS*>(cDebugSystem::SafeMalloc(sizeof(tParticleGS) * static_cast<size_t>(C + 1)));
        m_nBornSlots = C + 1;
    }
    // The emitter's frame, made once for every birth when it does not turn.
    m3x3 frame;
    const m3x3* sameFrame = BirthFrame(frame) ? &frame : nullptr;
    // The world's answers for the first steps, a cell at a time.
    cFXRayCells cells;
    cells.Begin(fxManager ? fxManager->m_pBsp : nullptr, FXMODEL_RAY_PIECE);
    // A birth moved only for its bounce is placed first: when the cells
    // answer every first step that ends within its reach of that place
    // (inside solid space, or nothing met), it draws no jitter and is not
    // moved. The reach bounds the velocity's offset and the step, |v + a dt|
    // dt with a = gravity - v k (no force modifier acts here, and the step
    // keeps k below the drag factor), with room for the rounding of the
    // place and of the move.
    float speed = 0.0f, offset = 0.0f;
    const int placed = moved && !keepMoved;
    // Such a birth's place and velocity are drawn on a state of the batch's
    // own, the terms every velocity takes found once.
    tBirthTerms terms = {};
    if (placed)
    {
        BirthMotionBounds(speed, offset);
        BirthTerms(terms);
    }
    const float pull = VectLen(m_vGForce), drag = std::fabs(Drag());
    auto reach = [&](float f) {
        const float dt = std::fabs(f * span);
        const float r = offset + (speed + (pull + speed * drag) * dt) * dt;
        return r + r * 1e-3f + 1e-6f;
    };
    // A box shape in one frame places a birth from its draws' values alone.
    const int quick = placed && m_nShape == 0 && sameFrame;
    tFXGSQuickPlace place = {};
    if (quick)
    {
        const tVect3 h = m_vShapeBox * 0.5f;
        if (m_nSpace != 1)
        {
            place.from = m_vPos;
            place.along = m_vPos - m_vEmitPos;
        }
        place.slack = (FXGSSumAbs(place.from) + FXGSSumAbs(place.along) + 2.0f * FXGSSumAbs(h)) * 1e-5f;
        for (int i = 0; i < 3; ++i)
        {
            // As FXRandom(-h, h) draws: none across a width of exactly 0.
            const tVect3 row((*sameFrame)[i][0], (*sameFrame)[i][1], (*sameFrame)[i][2]);
            const float width = h[i] - -h[i];
            place.from += row * -h[i];
            place.side[i] = width != 0.0f ? row * (width / 32767.0f) : tVect3(0.0f, 0.0f, 0.0f);
            place.sides |= (width != 0.0f) << i;
        }
    }
    // Whether a birth at state s0, placed by its first draws, is known to
    // draw nothing in its first step; else `draws` is left past its
    // place's draws, with its place (by BirthPlace) and frame. The reach
    // grows along the batch (in a long frame most births must be moved): it
    // is not tried wider than every cell learned, nor after a run of
    // births the cells could not answer.
    int misses = 0;
    const int kMisses = 256;
    auto unmoved = [&](uint32_t s0, float f, tVect3& at, m3x3& R, tFXDraws& draws) -> int {
        const float step = reach(f);
        draws.s = s0;
        if (misses >= kMisses || !cells.MayHold(step))
        {
            at = BirthPlace(f, sameFrame, R, draws);
            return 0;
        }
        int known;
        if (quick)
        {
            const tVect3 c = place.At(s0, f);
            known = cells.Around(c, step + FXGSSumAbs(c) * 1e-5f + place.slack) != 1;
            if (!known)
                at = BirthPlace(f, sameFrame, R, draws);
        }
        else
        {
            at = BirthPlace(f, sameFrame, R, draws);
            known = cells.Around(at, step + FXGSSumAbs(at) * 1e-5f) != 1;
        }
        misses = known ? 0 : misses + 1;
        return known;
    };
    const tFXDrawMod byCapacity(C), byName(m_nModels);
    // A birth at state s: its slot and model; s moves past its draws.
    auto born = [&](int k) {
        const int slot = m_Plan.Take(k, s);
        if (keepMoved)   // fetched while the birth is made and moved (see cFXPS::PlanBatch)
            FXPrefetchForWrite(&m_pBorn[slot], sizeof(tParticleGS));
        if (named)
            m_Plan.m_pModel[slot] = PoolPlanTake(byName(FXRandValue(toName(s))));
        if (moved)
        {
            const float f = static_cast<float>(k) / static_cast<float>(n);
            tParticleGS& q = m_pParticles[C];
            if (keepMoved)
            {
                crt_srand(s);
                FillParticle(C, f, 1, nullptr, sameFrame);
            }
            else
            {
                m3x3 R;
                tFXDraws draws;
                if (unmoved(s, f, q.pos, R, draws))
                {
                    s = birth(s);
                    return C + slot;
                }
                BirthVelocity(R, terms, q.pos, q.vel, draws);
                s = afterMotion(draws.s);
                // The first step's end, as MoveOneParticle moves it (no
                // force modifier acts here): the bounce draws its jitter
                // when its cast meets the world, and nothing else of the
                // step draws. The cells answer most such casts: nothing
                // met or a start in solid space (no draw), or a fall from
                // an empty leaf straight into solid space (a bounce).
                const float dt = f * span;
                const tVect3 v = q.vel + StepAccel(q.vel, dt) * dt;
                const tVect3 end = q.pos + v * dt;
                if (cells.Known(q.pos, end) != 1)
                    return C + slot;
                if (cells.Meets(q.pos, end))
                {
                    s = jitter(s);
                    return C + slot;
                }
                crt_srand(s);
                q.oldPos = q.pos;
                q.age = 0.0f;
                q.rest = FXMODEL_REST_BOUNCES;
                // The cells told nothing of this cast: it is cast.
                MoveOneParticle(C, dt, nullptr);
                s = crt_rand_state();
                return C + slot;
            }
            MoveOneParticle(C, f * span, &cells);
            s = crt_rand_state();
            if (keepMoved)
                m_pBorn[slot] = q;
        }
        else
        {
            s = birth(s);
            if (clocked)
            {
                FXForceClocks(this, &m_Plan.m_pClock[static_cast<size_t>(slot) * static_cast<size_t>(clocks)]);
                for (int d = FXForcePass(this); d > 0; --d)
                    s = one(s);
            }
        }
        return C + slot;
    };
    // A batch that gives up most of the container's records learns their
    // models' classes first, in one pass (each a read of the model's name,
    // far in memory: in a pass they overlap, where one at each victim would
    // each hold up the batch), and a victim's model leaves by its handle.
    const int live0 = m_nParticles;
    const int held = n >= live0 && live0 > 0;
    if (held)
    {
        tFXGSPoolPlan& p = m_PoolPlan;
        for (int i = 0; i < live0; ++i)
        {
            cModel* model = m_pParticles[i].model;
            p.m_pHeld[i] = model ? p.Handle(model, -1, PoolPlanClass(model)) : -1;
        }
    }
    // What a place held leaves: its model back to the pool (a record of
    // the container may keep its model: the batch ends with at least as
    // many records as it began with, each written anew).
    auto leave = [&](int id) {
        if (id < C)
        {
            if (held)
                PoolPlanReturn(m_PoolPlan.m_pHeld[id]);
            else
            {
                cModel* model = m_pParticles[id].model;
                m_pParticles[id].model = nullptr;
                PoolPlanReturnModel(model);
            }
        }
        else
        {
            PoolPlanReturn(m_Plan.m_pModel[id - C]);
            m_Plan.Release(id - C);
        }
    };

    // The order of the container: places of the tree under the ranked
    // rules, else a ring (each birth replaces the first, the queue's head).
    m_Plan.Reset();
    int* ring = m_Plan.m_pPlace;
    int head = 0, live = m_nParticles, next = live, newest = -1;
    int first = !ranked && !listed && !spread;
    int odd = 0;   // places whose age is not 0 (see cFXPS::PlanBatch)
    if (ranked)
    {
        m_Victims.Build(live, &m_pParticles[0].age, sizeof(tParticleGS));
        for (int i = 0; i < live; ++i)
            odd += !(m_pParticles[i].age == 0.0f);
    }
    else if (spread)
        m_Ranks.Build(live);
    else
        for (int i = 0; i < live; ++i)
            ring[i] = i;
    const int rising = span >= 0.0f && std::isfinite(span);
    for (int k = 0; k < n; ++k)
    {
        if (live == C)
        {
            if (ranked && !first && mode == 1 && span == 0.0f && odd == 0)
            {
                // Every age is equal: the oldest rule takes the first from now on.
                const int count = m_Victims.Compact();
                for (int i = 0; i < count; ++i)
                    ring[i] = m_Victims.Record(i);
                head = 0;
                first = 1;
            }
            if (first)
            {
                leave(ring[head]);
                head = head + 1 == C ? 0 : head + 1;
            }
            else if (listed)
            {
                s = one(s);
                const int r = byCapacity(FXRandValue(s));
                leave(ring[r]);
                for (int i = r + 1; i < C; ++i)
                    ring[i - 1] = ring[i];
            }
            else if (mode == 2)
            {
                // The victim's place is emptied as it is found.
                s = one(s);
                leave(m_Ranks.TakeNth(byCapacity(FXRandValue(s))));
            }
            else
            {
                const int place = m_Victims.Oldest();
                if (mode == 1 && rising && place == newest)
                {
                    // The newest birth is the oldest particle: each later
                    // birth replaces the one before it.
                    int id = m_Victims.Record(place);
                    for (int j = k; j < n; ++j)
                    {
                        leave(id);
                        id = born(j);
                    }
                    m_Victims.Set(place, id, 0.0f);
                    break;
                }
                odd -= !(m_Victims.Age(place) == 0.0f);
                leave(m_Victims.Record(place));
                m_Victims.Set(place, -1, 0.0f);
            }
            --live;
        }
        const int id = born(k);
        if (first || listed)
        {
            const int at = head + live;
            ring[at >= C ? at - C : at] = id;
        }
        else if (spread)
        {
            if (next == m_Ranks.Places())
                next = m_Ranks.Compact();
            m_Ranks.Fill(next++, id);
        }
        else
        {
            if (next == m_Victims.Places())
                next = m_Victims.Compact();
            const float a = static_cast<float>(k) / static_cast<float>(n) * span;
            m_Victims.Set(next, id, a);
            odd += !(a == 0.0f);
            newest = next++;
        }
        ++live;
    }

    // The order the batch left: the records left first, in their order, move
    // down; then the births left are made after them, in birth order.
    int count = live;
    if ((ranked && !first) || spread)
    {
        count = ranked ? m_Victims.Compact() : m_Ranks.Compact();
        for (int i = 0; i < count; ++i)
            ring[i] = ranked ? m_Victims.Record(i) : m_Ranks.Record(i);
        head = 0;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const int id = ring[(head + i) % C];
        if (id >= C)
            continue;
        if (id != kept)
            m_pParticles[kept] = m_pParticles[id];
        ++kept;
    }
    m_nParticles = kept;
    for (int i = 0; i < count; ++i)
    {
        const int id = ring[(head + i) % C];
        if (id < C)
            continue;
        const int slot = id - C;
        const float f = static_cast<float>(m_Plan.m_pBirth[slot]) / static_cast<float>(n);
        const int index = m_nParticles;
        if (keepMoved)
        {
            tParticleGS& p = m_pParticles[index];
            p = m_pBorn[slot];
            p.model = named ? PoolPlanModel(m_Plan.m_pModel[slot]) : nullptr;
            StartAnim(p.model);
            FinishOneParticle(index, f * span);
        }
        else
        {
            // Births are made in birth order: the force modifiers end as the
            // last one's step leaves them.
            if (clocks)
                FXForceSetClocks(this, &m_Plan.m_pClock[static_cast<size_t>(slot) * static_cast<size_t>(clocks)]);
            crt_srand(m_Plan.m_pState[slot]);
            FillParticle(index, f, 1, PoolPlanModel(m_Plan.m_pModel[slot]), sameFrame);
            UpdateOneParticle(index, f * span);
        }
        ++m_nParticles;
    }
    PoolPlanEnd();
    crt_srand(s);
    GUARD_END;
}

tFXGSPoolPlan::tFXGSPoolPlan()
    : m_nSlots(0), m_nPool(0), m_pModel(nullptr), m_pName(nullptr), m_pFree(nullptr), m_nFree(0), m_nFresh(0),
      m_pEntry(nullptr), m_pNext(nullptr), m_nEntries(0), m_nHead(), m_nTail(), m_pHeld(nullptr), m_nClassOf(),
      m_nMade()
{
}

tFXGSPoolPlan::~tFXGSPoolPlan()
{
    Free();
}

void tFXGSPoolPlan::Free()
{
    // One block holds the int arrays; m_pName is its start.
    if (m_pName)
        cDebugSystem::SafeFree(m_pName);
    if (m_pModel)
        cDebugSystem::SafeFree(m_pModel);
    m_pModel = nullptr;
    m_pName = m_pFree = m_pEntry = m_pNext = m_pHeld = nullptr;
    m_nSlots = m_nPool = m_nFree = m_nFresh = m_nEntries = 0;
}

void tFXGSPoolPlan::Reserve(int slots, int pool)
{
    if (m_pName && slots == m_nSlots && pool == m_nPool)
        return;
    Free();
    // Handles: every slot's model (or a record's, in a batch that makes
    // them for its records: records and births held are a container's
    // worth and one arriving), the pool's returns and one on its way.
    const size_t handles = static_cast<size_t>(slots) + static_cast<size_t>(pool) + 2;
    // Room for the pool's returns twice over (a small pool more, so that it
    // is not closed up every few births).
    const size_t entries = 2 * static_cast<size_t>(pool) + 64;
    const size_t ints = 2 * handles + 2 * entries + static_cast<size_t>(slots);
    int* block = static_cast<int*>(cDebugSystem::SafeMalloc(ints * sizeof(int)));
    m_pName = block;
    m_pFree = block + handles;
    m_pEntry = block + 2 * handles;
    m_pNext = block + 2 * handles + entries;
    m_pHeld = block + 2 * handles + 2 * entries;
    m_pModel = static_cast<cModel**>(cDebugSystem::SafeMalloc(handles * sizeof(cModel*)));
    // Written once here, so that the first batch finds its memory in place.
    memset(block, 0, ints * sizeof(int));
    memset(static_cast<void*>(m_pModel), 0, handles * sizeof(cModel*));
    m_nSlots = slots;
    m_nPool = pool;
}

void cFXGS::PoolPlanBegin()
{
    tFXGSPoolPlan& p = m_PoolPlan;
    p.Reserve(m_nMaxParticles + 1, m_nPoolMax);
    p.m_nFree = p.m_nFresh = 0;
    p.m_nEntries = 0;
    for (int c = 0; c <= FXGS_MAX_MODELS; ++c)
        p.m_nHead[c] = p.m_nTail[c] = -1;
    for (int i = 0; i < FXGS_MAX_MODELS; ++i)
    {
        p.m_nMade[i] = -2;
        // A list index without a name never finds a pooled model.
        p.m_nClassOf[i] = -1;
        if (i >= m_nModels || !m_szModels[i])
            continue;
        p.m_nClassOf[i] = i;
        for (int j = 0; j < i; ++j)
            if (m_szModels[j] && strcmp(m_szModels[j], m_szModels[i]) == 0)
            {
                p.m_nClassOf[i] = p.m_nClassOf[j];
                break;
            }
    }
}

int cFXGS::PoolPlanClass(const cModel* model) const
{
    const char* name = model->GetName();
    if (name)
        for (int i = 0; i < m_nModels && i < FXGS_MAX_MODELS; ++i)
            if (m_szModels[i] && m_szModels[i][0] == name[0] && strcmp(m_szModels[i], name) == 0)
                return m_PoolPlan.m_nClassOf[i];
    return FXGS_MAX_MODELS;
}

int cFXGS::PoolPlanTake(int name)
{
    tFXGSPoolPlan& p = m_PoolPlan;
    const char* text = m_szModels[name];
    const int cls = p.m_nClassOf[name];
    cModel* model = nullptr;
    if (m_pPool && cls >= 0)
    {
        // The pool as the batch found it comes first, searched as
        // FXGetModel does (nothing is added to it before the batch ends);
        // then the batch's own returns of that class, first come first.
        int slot = 0;
        while (slot < FXGS_MAX_MODELS - 1 && m_szModels[slot] != text)
            ++slot;
        for (int i = m_nPoolFrom[slot]; i < m_nPoolEnd && !model; ++i)
        {
            const char* pooled = m_pPool[i] ? m_pPool[i]->GetName() : nullptr;
            if (pooled && strcmp(pooled, text) == 0)
            {
                model = m_pPool[i];
                m_pPool[i] = nullptr;
                m_nPoolFrom[slot] = i + 1;
            }
        }
        if (model)
            --m_nPool;
        else
        {
            m_nPoolFrom[slot] = m_nPoolEnd;
            const int e = p.m_nHead[cls];
            if (e >= 0)
            {
                const int handle = p.m_pEntry[e];
                p.m_pEntry[e] = -1;
                p.m_nHead[cls] = p.m_pNext[e];
                if (p.m_nHead[cls] < 0)
                    p.m_nTail[cls] = -1;
                --m_nPool;
                return handle;
            }
        }
    }
    int made = cls;
    if (!model)
    {
        // A new model: the first of each name is made now, to learn its
        // class (or that the source makes none); the later ones only when
        // they are kept.
        if (p.m_nMade[name] == -2)
        {
            model = g_pFXModelSource->Get(text);
            p.m_nMade[name] = model ? PoolPlanClass(model) : -1;
        }
        made = p.m_nMade[name];
        if (made < 0)
            return -1;
    }
    return p.Handle(model, name, made);
}

void cFXGS::PoolPlanCompact()
{
    tFXGSPoolPlan& p = m_PoolPlan;
    for (int c = 0; c <= FXGS_MAX_MODELS; ++c)
        p.m_nHead[c] = p.m_nTail[c] = -1;
    int kept = 0;
    for (int e = 0; e < p.m_nEntries; ++e)
    {
        const int handle = p.m_pEntry[e];
        if (handle < 0)
            continue;
        p.Append(kept++, handle);
    }
    p.m_nEntries = kept;
}

void cFXGS::PoolPlanReturn(int handle)
{
    if (handle < 0)
        return;
    tFXGSPoolPlan& p = m_PoolPlan;
    if (m_pPool && m_nPool < m_nPoolMax)
    {
        if (p.m_nEntries == 2 * p.m_nPool + 64)
            PoolPlanCompact();
        p.Append(p.m_nEntries++, handle);
        ++m_nPool;
        return;
    }
    // The pool is full: the model goes back to the source (one never made
    // is simply dropped).
    const int at = tFXGSPoolPlan::Index(handle);
    if (p.m_pModel[at])
        g_pFXModelSource->Remove(p.m_pModel[at]);
    p.m_pFree[p.m_nFree++] = at;
}

void cFXGS::PoolPlanReturnModel(cModel* model)
{
    if (!model)
        return;
    if (!(m_pPool && m_nPool < m_nPoolMax))
    {
        g_pFXModelSource->Remove(model);
        return;
    }
    PoolPlanReturn(m_PoolPlan.Handle(model, -1, PoolPlanClass(model)));
}

cModel* cFXGS::PoolPlanModel(int handle)
{
    if (handle < 0)
        return nullptr;
    tFXGSPoolPlan& p = m_PoolPlan;
    const int at = tFXGSPoolPlan::Index(handle);
    cModel* model = p.m_pModel[at];
    if (!model)
        model = g_pFXModelSource->Get(m_szModels[p.m_pName[at]]);
    p.m_pFree[p.m_nFree++] = at;
    return model;
}

void cFXGS::PoolPlanEnd()
{
    tFXGSPoolPlan& p = m_PoolPlan;
    PoolPlanCompact();
    if (!m_pPool)
        return;
    if (m_nPoolEnd + p.m_nEntries > 2 * m_nPoolMax)
        PoolCompact();
    for (int e = 0; e < p.m_nEntries; ++e)
    {
        cModel* model = PoolPlanModel(p.m_pEntry[e]);
        if (model)
            m_pPool[m_nPoolEnd++] = model;
        else
            --m_nPool;
    }
    p.m_nEntries = 0;
}
