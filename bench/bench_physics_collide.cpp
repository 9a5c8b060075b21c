// The rigid-body collision geometries beside ODE and Bullet.
//
// Test: cCollMan::Test over N unit boxes (N = 100, 1000, 5000) spread on a
// grid so that only 80 of them overlap, in 40 touching pairs (at most 120
// contacts: the pool of 256 never fills and every pair is visited), beside
// ODE's dSimpleSpace with dSpaceCollide and dCollide at 3 contacts (the same
// all-pairs scheme) and, at 5000, ODE's dHashSpace for information: the
// geometry manager's quadratic scheme against a broad phase.
//
// TestBoxBox on random pairs of random boxes beside ODE's box-box dCollide
// (both at 3 contacts), 65536 pairs cycled.
//
// Steps: one 0.03-s world step of the stack of ten 1-kg unit boxes and of
// 8 columns of ten (about 240 contacts, inside the pool of 256), with the
// manager as the world's tester, beside ODE's dWorldQuickStep (10
// iterations, mu infinity, soft ERP 0.4, soft CFM 0.003, 3 contacts per
// pair, a simple space) and Bullet (10 iterations, stepSimulation(0.03, 0)).
// The tester's share of the engine's step is measured alone beside it.
// Every scene is rebuilt after 60 steps (outside the timing), before the
// stack buckles. Larger contact scenes cannot run as specified: contacts
// beyond the pool of 256 are dropped.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <tuple>
#include <memory>
#include <random>
#include <vector>

#include "bench_bullet_world.h"
#include <ode/ode.h>

#include "core/memory.h"
#include "physics/coll_man.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_contact.h"
#include "physics/rigid_world.h"

namespace {

using namespace COLLISION_BRUTE;

// The engine, ODE and Bullet stacks all advance by this same step, so their times per step compare
// directly.
constexpr float kStep = 0.03f;
// 60 steps of 0.03 s make 1.8 s of simulated time per scene.
constexpr int kRebuild = 60;

// As a global object this runs dInitODE2 before main, so ODE is ready before a benchmark creates
// its first space, geom or world, and dCloseODE runs at exit, after the scenes have released
// theirs.
struct tOdeInit
{
    tOdeInit() { dInitODE2(0); }
    ~tOdeInit() { dCloseODE(); }
} g_odeInit;

// Box centres: a grid 3 apart; the first 40 pairs of cells hold a second box 0.9 above.
std::vector<tVect3> GridCentres(int n)
{
    std::vector<tVect3> c;
    // The z index below is not wrapped, so the grid cannot run out of cells. For n = 100 the cube
    // root 4.64 rounds up to 5 and side is 6; 40 double cells and 20 single ones then give the 100
    // boxes.
    const int side = int(std::ceil(std::cbrt(double(n)))) + 1;
    for (int i = 0; int(c.size()) < n; i++)
    {
        const tVect3 p(3.0f * float(i % side), 3.0f * float((i / side) % side), 3.0f * float(i / (side * side)));
        c.push_back(p);
        // The second unit box sinks 0.1 into the first along y. Its top at 1.4 stays 1.1 below the
        // next cell's box, which starts at 2.5, so boxes of different cells do not touch.
        if (i < 40 && int(c.size()) < n)
            c.push_back(p + tVect3(0.1f, 0.9f, 0.05f));
    }
    return c;
}

// ---- the manager's Test over N boxes ----------------------------------------------------------------

struct tEnginePairs
{
    // The constructor hands the boxes pointers into placements, so that vector gets its full size
    // at once and must not be resized while the boxes are in use.
    cCollMan man;
    std::vector<std::array<float, 16>> placements;
    std::vector<PHYSICS::cPhysJointContact*> pool;

    explicit tEnginePairs(int n) : placements(size_t(n))
    {
        const std::vector<tVect3> c = GridCentres(n);
        for (int i = 0; i < n; i++)
        {
            float* p = placements[size_t(i)].data();
            // Sixteen floats per box: the centre in 0..2 and a pad, then from index 4 three
            // rotation rows of three floats and a pad each, here the identity.
            const float place[16] = {c[size_t(i)].x, c[size_t(i)].y, c[size_t(i)].z, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            std::copy(place, place + 16, p);
            auto* box = static_cast<cCollBox*>(man.CreateCollBox());
            box->SetDims(tVect3(1, 1, 1));
            box->SetPos(p);
            box->SetRot(p + 4);
            box->SetCollCategory(0x10);
            box->SetCollWith(0x10);
        }
        // As many contacts as the limit passed in Test. They come from snew and therefore go back
        // through sdelete in the destructor.
        for (int i = 0; i < 256; i++)
            pool.push_back(snew<PHYSICS::cPhysJointContact>());
    }
    ~tEnginePairs()
    {
        for (auto* c : pool)
            sdelete(c);
    }
    int Test()
    {
        // The static cCollMan::Test gets no manager as an argument, so this scene's one is put
        // into the global for the call. It is cleared afterwards so that the global does not
        // outlive the scene.
        g_pPhysCollMan = &man;
        int count = 0;
        cCollMan::Test(pool.data(), count, 256);
        g_pPhysCollMan = nullptr;
        return count;
    }
};

// The contact count is reported beside the time so that a run can be checked against ODE's count
// for the same boxes.
void BM_EngineTest(benchmark::State& state)
{
    tEnginePairs scene(int(state.range(0)));
    int contacts = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(contacts = scene.Test());
    state.counters["contacts"] = contacts;
}

struct tOdePairs
{
    dSpaceID space;
    std::vector<dGeomID> geoms;
    dContactGeom contacts[256];
    int count = 0;

    tOdePairs(int n, bool hash)
    {
        // The space owns the boxes created in it: dSpaceDestroy also destroys them, so the
        // destructor does not release them one by one.
        space = hash ? dHashSpaceCreate(nullptr) : dSimpleSpaceCreate(nullptr);
        for (const tVect3& c : GridCentres(n))
        {
            dGeomID g = dCreateBox(space, 1, 1, 1);
            dGeomSetPosition(g, c.x, c.y, c.z);
            geoms.push_back(g);
        }
    }
    ~tOdePairs() { dSpaceDestroy(space); }
    // ODE calls this for each candidate pair, with the scene passed to dSpaceCollide as data.
    static void Near(void* data, dGeomID a, dGeomID b)
    {
        auto* self = static_cast<tOdePairs*>(data);
        // dCollide may write three entries starting at count, so pairs are skipped from 253 on; a
        // start at 252 fills up to 254, still inside the array. With 40 touching pairs count stays
        // at 120 or less.
        if (self->count >= 256 - 3)
            return;
        self->count += dCollide(a, b, 3, &self->contacts[self->count], sizeof(dContactGeom));
    }
    int Test()
    {
        count = 0;
        dSpaceCollide(space, this, Near);
        return count;
    }
};

// The simple and the hash run share scene, callback and contact limit; what differs is how the
// space finds the candidate pairs.
void BM_OdeSimpleSpace(benchmark::State& state)
{
    tOdePairs scene(int(state.range(0)), false);
    int contacts = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(contacts = scene.Test());
    state.counters["contacts"] = contacts;
}

void BM_OdeHashSpace(benchmark::State& state)
{
    tOdePairs scene(int(state.range(0)), true);
    int contacts = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(contacts = scene.Test());
    state.counters["contacts"] = contacts;
}

// ---- box against box ----------------------------------------------------------------------------------

constexpr int kPairs = 65536;

// Built once before main from a fixed seed and then read by both box benchmarks, so the engine and
// ODE get identical pairs in the same order.
struct tRandomPairs
{
    struct tPair
    {
        float pa[16], pb[16];
        float da[3], db[3];
    };
    // A size_t does not convert to tPair, so the braces pick the count constructor and make kPairs
    // elements, not a list of one.
    std::vector<tPair> pairs{size_t(kPairs)};
    tRandomPairs()
    {
        std::mt19937 rng(143);
        std::uniform_real_distribution<float> u(-1, 1), side(0.3f, 2.0f), ang(0, 6.2831853f);
        for (tPair& p : pairs)
        {
            for (float* m : {p.pa, p.pb})
            {
                // The z component lies in 1..3, so the vector is at least 1 long and Unit never
                // receives a zero vector. The axes lean towards +z as a result.
                const tVect3 axis = Unit(tVect3(u(rng), u(rng), u(rng) + 2.0f));
                const float a = ang(rng), c = std::cos(a), s = std::sin(a), t = 1 - c;
                // The axis-angle rotation matrix, row by row. For the axis (0, 0, 1) and a quarter
                // turn, c = 0, s = 1 and t = 1 give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
                const float r[9] = {t * axis.x * axis.x + c, t * axis.x * axis.y - s * axis.z, t * axis.x * axis.z + s * axis.y,
                                    t * axis.x * axis.y + s * axis.z, t * axis.y * axis.y + c, t * axis.y * axis.z - s * axis.x,
                                    t * axis.x * axis.z - s * axis.y, t * axis.y * axis.z + s * axis.x, t * axis.z * axis.z + c};
                // Centres within 1 of the origin on each axis, with sides of 0.3 to 2, leave room
                // for both overlapping and separate pairs.
                m[0] = u(rng), m[1] = u(rng), m[2] = u(rng), m[3] = 0;
                for (int i = 0; i < 3; i++)
                {
                    // Row i starts at m[4 + 4 * i], so the pads are m[7], m[11] and m[15].
                    for (int j = 0; j < 3; j++)
                        m[4 + 4 * i + j] = r[3 * i + j];
                    m[7 + 4 * i] = 0;
                }
            }
            for (int k = 0; k < 3; k++)
                p.da[k] = side(rng), p.db[k] = side(rng);
        }
    }
} const g_pairs;

void BM_EngineBoxBox(benchmark::State& state)
{
    cCollBox a, b;
    PHYSICS::tPhysContactGeomParam out[3];
    float pa[16], pb[16];
    // The boxes are bound to these buffers once. The loop refills pa and pb without calling SetPos
    // or SetRot again, which relies on the boxes keeping the pointers.
    a.SetPos(pa), a.SetRot(pa + 4), b.SetPos(pb), b.SetRot(pb + 4);
    size_t i = 0;
    long hits = 0;
    for (auto _ : state)
    {
        // The mask wraps the index because kPairs is a power of two: 65536 & 65535 is 0 again.
        const auto& p = g_pairs.pairs[i++ & (kPairs - 1)];
        std::copy(p.pa, p.pa + 16, pa);
        std::copy(p.pb, p.pb + 16, pb);
        a.SetDims(tVect3(p.da[0], p.da[1], p.da[2]));
        b.SetDims(tVect3(p.db[0], p.db[1], p.db[2]));
        // The limit of 3 contacts must not exceed the length of out.
        unsigned flags = 3;
        hits += cCollBox::TestBoxBox(&a, &b, out, sizeof(out[0]), flags) ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    // Comparable with ODE's fraction below, though each is taken over as many iterations as that
    // benchmark ran; the two cover the same pairs evenly only after whole cycles.
    state.counters["hit_fraction"] = double(hits) / double(state.iterations());
}

void BM_OdeBoxBox(benchmark::State& state)
{
    // Created outside a space, so no broad phase is involved and both geoms have to be destroyed
    // by hand.
    dGeomID a = dCreateBox(nullptr, 1, 1, 1), b = dCreateBox(nullptr, 1, 1, 1);
    dContactGeom out[3];
    size_t i = 0;
    long hits = 0;
    for (auto _ : state)
    {
        const auto& p = g_pairs.pairs[i++ & (kPairs - 1)];
        // Placing the boxes is part of the timed work here, as the copies and SetDims are in the
        // engine's loop.
        for (auto [g, m, d] : {std::make_tuple(a, p.pa, p.da), std::make_tuple(b, p.pb, p.db)})
        {
            dGeomBoxSetLengths(g, d[0], d[1], d[2]);
            dGeomSetPosition(g, m[0], m[1], m[2]);
            // ODE's dMatrix3 is also three rows of four, so the rows carry over with a zero in the
            // fourth column.
            dMatrix3 R = {m[4], m[5], m[6], 0, m[8], m[9], m[10], 0, m[12], m[13], m[14], 0};
            dGeomSetRotation(g, R);
        }
        hits += dCollide(a, b, 3, out, sizeof(dContactGeom)) ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    dGeomDestroy(a);
    dGeomDestroy(b);
    state.counters["hit_fraction"] = double(hits) / double(state.iterations());
}

// ---- box stacks stepped ------------------------------------------------------------------------------

tVect3 StackBox(int column, int level)
{
    // Columns stand 3 apart, four to a row. The lowest box rests on y = 0 and each next one sinks
    // 0.001 into the box below, so contacts exist from the first step. Column 5, level 2 is at (3,
    // 2.498, 3).
    return tVect3(3.0f * float(column % 4), 0.5f + 0.999f * float(level), 3.0f * float(column / 4));
}

struct tEngineStacks
{
    PHYSICS::cPhysWorld world;
    cCollMan man;
    explicit tEngineStacks(int columns)
    {
        // Both globals point at this scene until its destructor clears them, so two engine scenes
        // must not be alive at once; Stacks destroys the old one first.
        g_pPhysWorld = &world;
        g_pPhysCollMan = &man;
        world.SetCollisionTester(cCollMan::Test);
        world.InitContactList();
        for (int c = 0; c < columns; c++)
            for (int l = 0; l < 10; l++)
            {
                PHYSICS::cPhysObject* body = world.CreatePhysBody(2, 1);
                PHYSICS::cPhysMass m;
                m.SetBox(1.0f, tVect3(1, 1, 1));
                m.AdjustMass(1.0f);
                body->SetMass(m);
                body->SetPosition(StackBox(c, l));
                auto* box = static_cast<cCollBox*>(man.CreateCollBox());
                box->SetDims(tVect3(1, 1, 1));
                // The geometry gets the body's own position and rotation arrays, so it follows the
                // body as the world moves it, with no copying between steps.
                box->SetPos(body->pos);
                box->SetRot(body->R);
                box->SetPhysModel(body);
                box->SetCollCategory(0x10);
                box->SetCollWith(0xF0000010u);
            }
    }
    ~tEngineStacks()
    {
        // The geometries refer to the bodies and their arrays, so they go before the world
        // releases the bodies.
        man.Clean();
        world.Clear();
        g_pPhysWorld = nullptr;
        g_pPhysCollMan = nullptr;
    }
    void Step() { world.Update(kStep); }
    int Contacts() const { return world.numContacts; }
};

// The engine's stacks with only the tester timed: how much of a step the geometries take.
struct tEngineStacksTester : tEngineStacks
{
    using tEngineStacks::tEngineStacks;
    // Hides the base's Step; Stacks calls it through the concrete type, so no virtual call is
    // needed. Update is not run, so the stacks are not advanced and the tester keeps seeing the
    // starting placement.
    void Step() { world.TestCollisions(); }
};

struct tOdeStacks
{
    dWorldID world;
    dSpaceID space;
    dGeomID ground;
    dJointGroupID contacts;
    int lastContacts = 0;
    explicit tOdeStacks(int columns)
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -9.81, 0);
        // These world values do not govern the contacts, which carry their own softness set in
        // Near.
        dWorldSetERP(world, 0.2);
        dWorldSetCFM(world, 0.001);
        dWorldSetQuickStepNumIterations(world, 10);
        // A resting stack would otherwise be put to sleep and its steps would cost almost nothing.
        // The Bullet scene turns deactivation off for the same reason.
        dWorldSetAutoDisableFlag(world, 0);
        space = dSimpleSpaceCreate(nullptr);
        ground = dCreatePlane(space, 0, 1, 0, 0);
        contacts = dJointGroupCreate(0);
        for (int c = 0; c < columns; c++)
            for (int l = 0; l < 10; l++)
            {
                dBodyID body = dBodyCreate(world);
                dMass m;
                dMassSetBoxTotal(&m, 1.0, 1, 1, 1);
                dBodySetMass(body, &m);
                const tVect3 p = StackBox(c, l);
                dBodySetPosition(body, p.x, p.y, p.z);
                dGeomID g = dCreateBox(space, 1, 1, 1);
                dGeomSetBody(g, body);
            }
    }
    ~tOdeStacks()
    {
        // The contact joints go first, then the space with its geoms, and last the world with its
        // bodies.
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }
    static void Near(void* data, dGeomID a, dGeomID b)
    {
        auto* self = static_cast<tOdeStacks*>(data);
        dContact c[3];
        // The geom results are embedded in larger dContact records, hence the stride of
        // sizeof(dContact).
        const int n = dCollide(a, b, 3, &c[0].geom, sizeof(dContact));
        for (int i = 0; i < n; i++)
        {
            // ODE reads soft_erp and soft_cfm just because their mode bits are set; the remaining
            // optional surface fields stay unset and are ignored.
            c[i].surface.mode = dContactSoftERP | dContactSoftCFM;
            c[i].surface.mu = dInfinity;
            c[i].surface.soft_erp = 0.4;
            c[i].surface.soft_cfm = 0.003;
            dJointID j = dJointCreateContact(self->world, self->contacts, &c[i]);
            // The ground plane has no body, so dGeomGetBody gives null for it and the joint ties
            // the box to the static world.
            dJointAttach(j, dGeomGetBody(a), dGeomGetBody(b));
        }
        self->lastContacts += n;
    }
    // Collide, solve, empty: the joints made by Near live for one step. Left in the group, they
    // would act again in the next step beside the new ones. Eight columns have 80 touching pairs,
    // ground included, so at most 240 contacts.
    void Step()
    {
        lastContacts = 0;
        dSpaceCollide(space, this, Near);
        dWorldQuickStep(world, kStep);
        dJointGroupEmpty(contacts);
    }
    int Contacts() const { return lastContacts; }
};

struct tBulletStacks : tBulletWorld
{
    // Bullet takes half extents, so this is a unit box. The bodies share this one shape by
    // pointer.
    btBoxShape shape{btVector3(0.5f, 0.5f, 0.5f)};
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    explicit tBulletStacks(int columns)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = 10;
        // Zero mass makes the ground a static body.
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &plane);
        bodies.emplace_back(new btRigidBody(gi));
        world.addRigidBody(bodies.back().get());
        btVector3 inertia;
        shape.calculateLocalInertia(1.0f, inertia);
        for (int c = 0; c < columns; c++)
            for (int l = 0; l < 10; l++)
            {
                const tVect3 p = StackBox(c, l);
                btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, &shape, inertia);
                ci.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
                auto* body = new btRigidBody(ci);
                body->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(body);
                bodies.emplace_back(body);
            }
    }
    // The bodies are members here while the world belongs to the base, so they are deleted before
    // it. They must leave the world first, or it would keep pointers to deleted bodies.
    ~tBulletStacks()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // With 0 substeps Bullet takes one step of exactly kStep; otherwise it would split the time
    // into its fixed internal steps.
    void Step() { world.stepSimulation(kStep, 0); }
    // Bullet keeps up to four points per manifold, so this count may exceed the others' three per
    // pair.
    int Contacts() const
    {
        int n = 0;
        for (int i = 0; i < dispatcher.getNumManifolds(); i++)
            n += dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
        return n;
    }
};

template <class tScene>
void Stacks(benchmark::State& state)
{
    const int columns = int(state.range(0));
    std::unique_ptr<tScene> scene;
    // Starting at kRebuild makes the first iteration build the scene.
    int steps = kRebuild, contacts = 0;
    for (auto _ : state)
    {
        if (steps == kRebuild)
        {
            state.PauseTiming();
            // The old scene must be gone before the new one is constructed: the engine scene's
            // destructor nulls the globals that the new constructor sets. A plain assignment would
            // run them in the wrong order.
            scene.reset();
            scene = std::make_unique<tScene>(columns);
            steps = 0;
            state.ResumeTiming();
        }
        scene->Step();
        steps++;
    }
    // The count of the last step run, so it depends on how far into its 60 steps the final scene
    // got.
    contacts = scene ? scene->Contacts() : 0;
    state.counters["contacts"] = contacts;
}

void BM_EngineStacks(benchmark::State& state) { Stacks<tEngineStacks>(state); }
void BM_EngineStacksTesterOnly(benchmark::State& state) { Stacks<tEngineStacksTester>(state); }
void BM_OdeQuickStepStacks(benchmark::State& state) { Stacks<tOdeStacks>(state); }
void BM_BulletStacks(benchmark::State& state) { Stacks<tBulletStacks>(state); }

} // namespace

// The argument is the number of boxes.
BENCHMARK(BM_EngineTest)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OdeSimpleSpace)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OdeHashSpace)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineBoxBox);
BENCHMARK(BM_OdeBoxBox);
// The argument is the number of columns, so the scenes hold 10 and 80 boxes.
BENCHMARK(BM_EngineStacks)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStacksTesterOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeQuickStepStacks)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletStacks)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
