// One world step of ball-joint chains: chains of ten 0.1-m, 0.1-kg links
// hanging from the static world, released horizontally, N bodies in all;
// the same ERP (0.2), CFM (0.001) and gravity everywhere. Beside the
// engine's step (ten sub-steps, each joint solved on its own) run ODE's
// QuickStep at 10 iterations, ODE at 10 sub-steps of 1 iteration (the same
// shape as ours; Debian's ODE is double precision) and Bullet's discrete
// world with point-to-point constraints at 10 iterations.
//
// Each benchmark iteration is one 0.03-s step; a run is 100 steps from the
// released chains. The Gap benchmarks run 10 s (334 steps) of 100 bodies
// and report the largest anchor gap; every run reports the allocations of
// one steady step.
//
// The exact step: ProcessGroup (the whole scene one group, one LCP) beside
// ODE's dWorldStep on a 20-link hinge chain released horizontally and on a
// stack of ten 1-kg boxes resting on the ground. The collision shapes are
// not part of the engine yet: both stacks get the same stand-in contacts,
// four at the corners of every touching face pair, with the engine's
// surface parameters (soft ERP 0.4 and CFM 0.003, friction without bound).
// The hinge chain's largest anchor gap after 10 s is reported for the
// iterative step, the exact step and ODE. FactorLDLT + SolveLDLT at n = 30
// runs beside Eigen's LDLT.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench_bullet_world.h"
#include <ode/ode.h>
#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <cstring>
#include <random>

#include "core/debug_system.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_joint_contact.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_ldlt.h"
#include "physics/rigid_stride.h"
#include "physics/rigid_world.h"

namespace {

constexpr float kStep = 0.03f;
constexpr int kLinks = 10;
constexpr float kSide = 0.1f;
constexpr float kMass = 0.1f;
// Used twice: as the number of timed steps before RunSteps and ExactSteps rebuild their scene, and
// as the iteration count in STEP_SIZES. Because the two are equal, each world-step benchmark times
// one scene from start to end.
constexpr int kRunSteps = 100;
// 334 steps of 0.03 s make 10.02 s, the first whole number of steps to reach 10 s.
constexpr int kGapSteps = 334;

// Heap blocks taken through the peers' allocation hooks.
long g_peerAllocs = 0;

// Only allocation and reallocation are counted. No free handler is installed, so a block taken
// here is later released by ODE's default free; it must therefore come from malloc.
void* CountingOdeAlloc(dsizeint size)
{
    g_peerAllocs++;
    return malloc(size);
}
void* CountingOdeRealloc(void* p, dsizeint, dsizeint size)
{
    g_peerAllocs++;
    return realloc(p, size);
}
// Bullet takes its allocation and free hooks as a pair, so the free below is needed even though it
// counts nothing.
void* CountingBulletAlloc(size_t size)
{
    g_peerAllocs++;
    return malloc(size);
}
void CountingBulletFree(void* p)
{
    free(p);
}

// Where chain c hangs from the world.
float ChainZ(int c)
{
    // Neighbouring chains hang 0.5 m apart along z: chain 3 is at z = 1.5.
    return 0.5f * static_cast<float>(c);
}

// ---- the engine --------------------------------------------------------

struct tEngineScene
{
    PHYSICS::cPhysWorld world;
    // Kept so that LargestGap can visit the joints without walking the world.
    std::vector<PHYSICS::cPhysJointBS*> joints;

    // Builds bodies / kLinks whole chains, so a remainder is dropped: 105 bodies would give 10
    // chains, 100 links. Use multiples of ten, or the per-body counter divides by bodies that
    // don't exist.
    explicit tEngineScene(int bodies)
    {
        world.SetERP(0.2f);
        world.SetCFM(0.001f);
        world.SetGravity(-9.81f);
        PHYSICS::cPhysMass mass;
        mass.SetBox(1.0f, tVect3(kSide, kSide, kSide));
        // Sets the link's total mass to 0.1 kg whatever the 1.0 passed to SetBox gave, so it has
        // to come after SetBox.
        mass.AdjustMass(kMass);
        for (int c = 0; c < bodies / kLinks; c++)
        {
            PHYSICS::cPhysObject* prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                PHYSICS::cPhysObject* link = world.CreatePhysBody(2, 1);
                link->SetMass(mass);
                // Link i is centred at 0.1 * (i + 0.5) and its joint sits at 0.1 * i. For i = 3
                // the centre is 0.35 and the anchor 0.3, halfway between the centres of links 2
                // and 3.
                link->SetPosition(tVect3(kSide * (i + 0.5f), 0.0f, ChainZ(c)));
                auto* joint =
                    static_cast<PHYSICS::cPhysJointBS*>(world.CreatePhysJoint(PHYSICS::PHYS_JOINT_BS, 1));
                // The first link of a chain has no predecessor, so a null second body ties it to
                // the static world. The anchor that follows is a world position, so the link is
                // placed and attached first.
                joint->SetBodies(link, prev);
                joint->SetAnchor(tVect3(kSide * i, 0.0f, ChainZ(c)));
                joints.push_back(joint);
                prev = link;
            }
        }
    }
    ~tEngineScene() { world.Clear(); }
    void Step() { world.Update(kStep); }
    // Each joint has one anchor point seen from either of its bodies; the distance between the two
    // is the joint's drift. The result is the worst drift over all joints, in metres, and 0 with
    // no joints.
    double LargestGap()
    {
        double gap = 0.0;
        for (PHYSICS::cPhysJointBS* j : joints)
        {
            tVect3 a1, a2;
            j->GetAnchors(a1, a2);
            gap = std::max(gap, static_cast<double>(VectLen(a1 - a2)));
        }
        return gap;
    }
    // Runs one real step, so the scene is 0.03 s further on afterwards. The counters are running
    // totals, so only their difference is used, and the statistics flag is put back to what it
    // was.
    long StepAllocations()
    {
        // The engine's tracked blocks (counted while the statistics are on).
        const int wasInited = cDebugSystem::m_bInited;
        cDebugSystem::m_bInited = 1;
        const long before = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
        Step();
        const long after = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
        cDebugSystem::m_bInited = wasInited;
        return after - before;
    }
};

// ---- ODE ---------------------------------------------------------------

struct tOdeScene
{
    dWorldID world;
    std::vector<dJointID> joints;
    int subSteps;

    // The pair (10, 1) gives one QuickStep of 0.03 s with ten iterations; (1, 10) gives ten
    // QuickSteps of 0.003 s with one iteration each.
    tOdeScene(int bodies, int iterations, int subSteps_) : subSteps(subSteps_)
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -9.81, 0);
        dWorldSetERP(world, 0.2);
        dWorldSetCFM(world, 0.001);
        dWorldSetQuickStepNumIterations(world, iterations);
        // With auto-disable on, bodies that come to rest would drop out of the solve and later
        // steps would look cheaper than they are.
        dWorldSetAutoDisableFlag(world, 0);
        for (int c = 0; c < bodies / kLinks; c++)
        {
            dBodyID prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                dBodyID link = dBodyCreate(world);
                dMass m;
                dMassSetBoxTotal(&m, kMass, kSide, kSide, kSide);
                dBodySetMass(link, &m);
                dBodySetPosition(link, kSide * (i + 0.5), 0.0, ChainZ(c));
                dJointID joint = dJointCreateBall(world, nullptr);
                // Attach comes before the anchor: ODE turns the world-space anchor into each
                // attached body's local frame at the moment it is set, using the body's current
                // position.
                dJointAttach(joint, link, prev);
                dJointSetBallAnchor(joint, kSide * i, 0.0, ChainZ(c));
                joints.push_back(joint);
                prev = link;
            }
        }
    }
    ~tOdeScene() { dWorldDestroy(world); }
    void Step()
    {
        // The sub-steps add up to one kStep, so each call to Step covers the same simulated time
        // as in the other scenes.
        const double h = kStep / subSteps;
        for (int s = 0; s < subSteps; s++)
            dWorldQuickStep(world, h);
    }
    // The first anchor is computed from body 1 and the second from body 2. For the top link body 2
    // is the static world, so its second anchor is the fixed hanging point.
    double LargestGap()
    {
        double gap = 0.0;
        for (dJointID j : joints)
        {
            dVector3 a1, a2;
            dJointGetBallAnchor(j, a1);
            dJointGetBallAnchor2(j, a2);
            gap = std::max(gap, std::sqrt((a1[0] - a2[0]) * (a1[0] - a2[0]) + (a1[1] - a2[1]) * (a1[1] - a2[1]) +
                                          (a1[2] - a2[2]) * (a1[2] - a2[2])));
        }
        return gap;
    }
    // ODE's handlers are global to the process, so they are installed for this one step only;
    // passing null brings back the defaults. Frees are not counted, and a realloc counts as one
    // block.
    long StepAllocations()
    {
        dSetAllocHandler(CountingOdeAlloc);
        dSetReallocHandler(CountingOdeRealloc);
        const long before = g_peerAllocs;
        Step();
        const long after = g_peerAllocs;
        dSetAllocHandler(nullptr);
        dSetReallocHandler(nullptr);
        return after - before;
    }
};

// ---- Bullet ------------------------------------------------------------

struct tBulletScene : tBulletWorld
{
    // Bullet takes half extents, so 0.05 here is the same 0.1-m cube as in the other scenes. The
    // shape is shared by every body and is declared before them, so it is destroyed after them.
    btBoxShape shape{btVector3(kSide / 2, kSide / 2, kSide / 2)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;

    explicit tBulletScene(int n)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = 10;
        info.m_erp = 0.2f;
        info.m_globalCfm = 0.001f;
        btVector3 inertia;
        // All links have the same shape and mass, so the inertia is worked out once and given to
        // each body.
        shape.calculateLocalInertia(kMass, inertia);
        for (int c = 0; c < n / kLinks; c++)
        {
            btRigidBody* prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                btTransform place(btQuaternion::getIdentity(), btVector3(kSide * (i + 0.5f), 0, ChainZ(c)));
                // With no motion state, the body takes its starting place from
                // m_startWorldTransform, which is set on the next line.
                btRigidBody::btRigidBodyConstructionInfo ci(kMass, nullptr, &shape, inertia);
                ci.m_startWorldTransform = place;
                ci.m_linearDamping = ci.m_angularDamping = 0;
                auto* body = new btRigidBody(ci);
                // Keeps the links from falling asleep, for the same reason that auto-disable is
                // off in the ODE scene.
                body->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(body, 0, 0);   // the links never collide
                // Bullet's pivots are in each body's own frame, unlike the world-space anchors
                // above. The left end of this link, -0.05, meets the right end of the previous
                // one, +0.05, so the gap starts at zero.
                const btVector3 pivotHere(-kSide / 2, 0, 0);
                btPoint2PointConstraint* joint;
                // The one-body constructor pins the pivot to the world point where it lies now, so
                // the body must already have its starting transform.
                if (prev)
                    joint = new btPoint2PointConstraint(*body, *prev, pivotHere, btVector3(kSide / 2, 0, 0));
                else
                    joint = new btPoint2PointConstraint(*body, pivotHere);
                world.addConstraint(joint, true);
                joints.emplace_back(joint);
                bodies.emplace_back(body);
                prev = body;
            }
        }
    }
    // The world keeps plain pointers to the constraints and bodies, while the vectors own them.
    // They are taken out here, constraints before the bodies they join, because the vectors are
    // destroyed before the base class that holds the world.
    ~tBulletScene()
    {
        for (auto& j : joints)
            world.removeConstraint(j.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // Zero as the maximum number of sub-steps makes Bullet take one step of exactly kStep.
    // Otherwise it would cut the time into its own fixed steps and the work per call would differ.
    void Step() { world.stepSimulation(kStep, 0); }
    // For the top link, body B is Bullet's fixed body with an identity transform, so its pivot is
    // already a world position and the same formula holds for every joint.
    double LargestGap()
    {
        double gap = 0.0;
        for (auto& j : joints)
        {
            const btVector3 a = j->getRigidBodyA().getCenterOfMassTransform() * j->getPivotInA();
            const btVector3 b = j->getRigidBodyB().getCenterOfMassTransform() * j->getPivotInB();
            gap = std::max(gap, static_cast<double>((a - b).length()));
        }
        return gap;
    }
    // The hooks are global as in ODE, so they are set for this step and then reset to the
    // defaults. A block taken during the step may be freed after the reset; that works because
    // both sides end in malloc and free.
    long StepAllocations()
    {
        btAlignedAllocSetCustom(CountingBulletAlloc, CountingBulletFree);
        const long before = g_peerAllocs;
        Step();
        const long after = g_peerAllocs;
        btAlignedAllocSetCustom(nullptr, nullptr);
        return after - before;
    }
};

// Times single steps and starts again from a fresh scene every kRunSteps steps, so that all runs
// cover the same stretch of the fall. The body count is the benchmark's range argument; the extra
// arguments go on to the scene's constructor after it.
template <class tScene, class... Args>
void RunSteps(benchmark::State& state, Args... args)
{
    const int bodies = static_cast<int>(state.range(0));
    std::unique_ptr<tScene> scene;
    // Starting at the limit makes the first iteration build the scene.
    int steps = kRunSteps;
    long allocations = 0;
    for (auto _ : state)
    {
        if (steps == kRunSteps)
        {
            state.PauseTiming();
            // Destroys the old scene before the new one is built. Assigning alone would have both
            // alive at once.
            scene.reset();
            scene = std::make_unique<tScene>(bodies, args...);
            scene->Step();   // the first step grows the buffers
            // Together with the step above, two untimed steps are taken, so the timed ones are
            // steps 3 to 102 after release.
            allocations = scene->StepAllocations();
            steps = 0;
            state.ResumeTiming();
        }
        scene->Step();
        steps++;
    }
    // The rate flag gives bodies * iterations / time, and the inversion turns it into time per
    // body per step, in seconds. With 1000 bodies, 100 steps in 0.2 s give 0.2 / 100000 = 2e-6.
    state.counters["us_per_body"] =
        benchmark::Counter(static_cast<double>(bodies), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["allocs_per_step"] = static_cast<double>(allocations);
}

// Simulates 10 s of 100 bodies and reports the drift left at the end, not the worst seen on the
// way. Building the scene is inside the timed loop, so the time shown is not a pure step time; the
// gap is the result that counts.
template <class tScene, class... Args>
void Gap(benchmark::State& state, Args... args)
{
    double gap = 0.0;
    for (auto _ : state)
    {
        tScene scene(100, args...);
        for (int i = 0; i < kGapSteps; i++)
            scene.Step();
        gap = scene.LargestGap();
    }
    // The gap is in metres; the counter is in millimetres.
    state.counters["gap_mm"] = gap * 1000.0;
}

void BM_EngineStep(benchmark::State& state)
{
    RunSteps<tEngineScene>(state);
}
void BM_OdeQuickStep10(benchmark::State& state)
{
    RunSteps<tOdeScene>(state, 10, 1);
}
// Same ten solver iterations per 0.03 s as the benchmark above, but spread over ten short steps,
// so the constraints are set up anew from the moved bodies before each iteration.
void BM_OdeQuickStep1x10(benchmark::State& state)
{
    RunSteps<tOdeScene>(state, 1, 10);
}
void BM_BulletStep(benchmark::State& state)
{
    RunSteps<tBulletScene>(state);
}
void BM_EngineGap(benchmark::State& state)
{
    Gap<tEngineScene>(state);
}
void BM_OdeQuickStep10Gap(benchmark::State& state)
{
    Gap<tOdeScene>(state, 10, 1);
}
void BM_OdeQuickStep1x10Gap(benchmark::State& state)
{
    Gap<tOdeScene>(state, 1, 10);
}
void BM_BulletGap(benchmark::State& state)
{
    Gap<tBulletScene>(state);
}

// ---- the exact step ------------------------------------------------------

constexpr int kChainLinks = 20;
// With four contacts per box, the full stack gives 40 contacts, the size of the arrays handed to
// StackContacts.
constexpr int kStackBoxes = 10;
constexpr float kBoxSide = 0.5f;

// The world with its protected exact step reachable.
class cExactWorld : public PHYSICS::cPhysWorld
{
public:
    using PHYSICS::cPhysWorld::ProcessGroup;
};

// One stand-in contact: where, how deep, and the box above (the other is
// the box below, or the ground for -1).
struct tStackContact
{
    // The position is in world space. The depth is zero or more, and lower is always upper - 1,
    // which gives -1 for the bottom box.
    float pos[3];
    float depth;
    int upper, lower;
};

// Four corner contacts under every box that touches the one below (or the
// ground); heights are the boxes' centres.
template <class tHeight, class tAt>
int StackContacts(tHeight height, tAt at, tStackContact* out)
{
    // Only heights decide what touches: sideways shift and rotation are ignored, and the corners
    // are placed as if the upper box were axis-aligned. The caller's array must hold 4 *
    // kStackBoxes entries. The callbacks let the engine and ODE scenes share this code, so both
    // get contacts by the same rule.
    int n = 0;
    for (int i = 0; i < kStackBoxes; i++)
    {
        const float bottom = height(i) - kBoxSide / 2;
        // The ground is the plane y = 0; for other boxes the support is the top face of the box
        // below.
        const float top = i == 0 ? 0.0f : height(i - 1) + kBoxSide / 2;
        // With centres at 0.25 and 0.74 the upper box's bottom is 0.49 and the lower box's top
        // 0.5, so the depth is 0.01. A depth of exactly 0, as in the starting stack, still counts
        // as touching.
        const float depth = top - bottom;
        if (depth < 0.0f)
            continue;
        float x, z;
        at(i, x, z);
        for (int c = 0; c < 4; c++)
        {
            tStackContact& k = out[n++];
            // Bit 0 of c picks the x side and bit 1 the z side, so c = 2 gives the corner at x -
            // 0.25, z + 0.25.
            k.pos[0] = x + ((c & 1) ? 0.5f : -0.5f) * kBoxSide;
            k.pos[1] = bottom;
            k.pos[2] = z + ((c & 2) ? 0.5f : -0.5f) * kBoxSide;
            k.depth = depth;
            k.upper = i;
            k.lower = i - 1;
        }
    }
    return n;
}

// Holds either the box stack or the hinge chain and steps it by calling ProcessGroup on all bodies
// and joints, without going through Update. The stack finds its contacts again before each step;
// the chain has only its hinges. Bodies are stored from the bottom up or from the hanging end on,
// and the tester relies on that order in the stack.
struct tEngineExact
{
    cExactWorld world;
    std::vector<PHYSICS::cPhysObject*> bodies;
    std::vector<PHYSICS::cPhysJoint*> joints;
    std::vector<PHYSICS::cPhysJointHinge*> hinges;
    bool stack;
    // The tester is a plain function with no argument for its scene, so Step leaves the scene here
    // before each collision test.
    static tEngineExact* s_current;   // the tester's scene

    explicit tEngineExact(bool stack_, float chainMass = kMass) : stack(stack_)
    {
        world.SetERP(0.2f);
        world.SetCFM(0.001f);
        world.SetGravity(-9.81f);
        PHYSICS::cPhysMass mass;
        if (stack)
        {
            mass.SetBox(1.0f, tVect3(kBoxSide, kBoxSide, kBoxSide));
            mass.AdjustMass(1.0f);
            for (int i = 0; i < kStackBoxes; i++)
            {
                PHYSICS::cPhysObject* box = world.CreatePhysBody(2, 1);
                box->SetMass(mass);
                // Each box is 0.01 further along x than the one below, so the top one starts at x
                // = 0.09. The centres run from 0.25 to 4.75 with faces just touching. The ODE
                // stack is placed the same way.
                box->SetPosition(tVect3(0.01f * i, kBoxSide * (i + 0.5f), 0.0f));
                bodies.push_back(box);
            }
            world.InitContactList();
            world.SetCollisionTester(Tester);
            // The stack has no hinges, so LargestGap returns 0 for it.
            return;
        }
        mass.SetBox(1.0f, tVect3(kSide, kSide, kSide));
        mass.AdjustMass(chainMass);
        PHYSICS::cPhysObject* prev = nullptr;
        for (int i = 0; i < kChainLinks; i++)
        {
            PHYSICS::cPhysObject* link = world.CreatePhysBody(2, 1);
            link->SetMass(mass);
            link->SetPosition(tVect3(kSide * (i + 0.5f), 0.0f, 0.0f));
            auto* hinge =
                static_cast<PHYSICS::cPhysJointHinge*>(world.CreatePhysJoint(PHYSICS::PHYS_JOINT_HINGE, 1));
            hinge->SetBodies(link, prev);
            hinge->SetAnchor(tVect3(kSide * i, 0.0f, 0.0f));
            // The axis is along z while gravity pulls along y, so the chain is free to swing down
            // in the x-y plane.
            hinge->SetAxis(tVect3(0, 0, 1));
            hinges.push_back(hinge);
            bodies.push_back(link);
            prev = link;
        }
    }
    ~tEngineExact() { world.Clear(); }

    // Writes the contacts into the joints of the pool and returns their number in count. Contacts
    // beyond the capacity are left out rather than written past the end.
    static void Tester(PHYSICS::cPhysJointContact** pool, int& count, int capacity)
    {
        tEngineExact* scene = s_current;
        tStackContact found[4 * kStackBoxes];
        const int n = StackContacts([scene](int i) { return scene->bodies[i]->pos[1]; },
                                    [scene](int i, float& x, float& z) {
                                        x = scene->bodies[i]->pos[0];
                                        z = scene->bodies[i]->pos[2];
                                    },
                                    found);
        count = 0;
        for (int k = 0; k < n && count < capacity; k++)
        {
            PHYSICS::tPhysContactGeomParam& g = pool[count++]->contact;
            g.pos[0] = found[k].pos[0], g.pos[1] = found[k].pos[1], g.pos[2] = found[k].pos[2], g.pos[3] = 0;
            // The normal points up, from the lower body towards body1, the upper one. Swapping the
            // bodies would need the opposite normal.
            g.normal[0] = 0, g.normal[1] = 1, g.normal[2] = 0, g.normal[3] = 0;
            g.depth = found[k].depth;
            g.body1 = scene->bodies[found[k].upper];
            // A null second body stands for the ground.
            g.body2 = found[k].lower >= 0 ? scene->bodies[found[k].lower] : nullptr;
        }
    }
    void Step()
    {
        if (stack)
        {
            s_current = this;
            world.TestCollisions();
        }
        // The list is gathered afresh on each step, since the stack's contacts change from one
        // collision test to the next. The vector keeps its capacity, so after the first steps this
        // seldom allocates.
        joints.clear();
        for (PHYSICS::cPhysJoint* j = world.GetFirstJoint(); j; j = j->GetNext())
            joints.push_back(j);
        world.ProcessGroup(bodies.data(), static_cast<int>(bodies.size()), joints.data(),
                           static_cast<int>(joints.size()), kStep);
    }
    double TopHeight() const { return bodies.back()->pos[1]; }
    double LargestGap()
    {
        double gap = 0.0;
        for (PHYSICS::cPhysJointHinge* h : hinges)
        {
            tVect3 a1, a2;
            h->GetAnchors(a1, a2);
            gap = std::max(gap, static_cast<double>(VectLen(a1 - a2)));
        }
        return gap;
    }
};
tEngineExact* tEngineExact::s_current = nullptr;

// The hinge chain stepped by the iterative Update.
struct tEngineIterativeChain : tEngineExact
{
    tEngineIterativeChain() : tEngineExact(false) {}
    // Hides the base version rather than overriding it, so it takes effect only when called
    // through this type, as ChainGap does. LargestGap is inherited and reads the same hinges.
    void Step() { world.Update(kStep); }
};

// The ODE twin of tEngineExact: same masses, positions, ERP, CFM and contacts, stepped by
// dWorldStep. The stack's contact joints live in a joint group that is emptied and filled again on
// each step.
struct tOdeExact
{
    dWorldID world;
    dJointGroupID contacts;
    std::vector<dBodyID> bodies;
    std::vector<dJointID> hinges;
    bool stack;

    explicit tOdeExact(bool stack_) : stack(stack_)
    {
        world = dWorldCreate();
        contacts = dJointGroupCreate(0);
        dWorldSetGravity(world, 0, -9.81, 0);
        dWorldSetERP(world, 0.2);
        dWorldSetCFM(world, 0.001);
        dWorldSetAutoDisableFlag(world, 0);
        if (stack)
        {
            for (int i = 0; i < kStackBoxes; i++)
            {
                dBodyID box = dBodyCreate(world);
                dMass m;
                dMassSetBoxTotal(&m, 1.0, kBoxSide, kBoxSide, kBoxSide);
                dBodySetMass(box, &m);
                dBodySetPosition(box, 0.01 * i, kBoxSide * (i + 0.5), 0.0);
                bodies.push_back(box);
            }
            return;
        }
        dBodyID prev = nullptr;
        for (int i = 0; i < kChainLinks; i++)
        {
            dBodyID link = dBodyCreate(world);
            dMass m;
            dMassSetBoxTotal(&m, kMass, kSide, kSide, kSide);
            dBodySetMass(link, &m);
            dBodySetPosition(link, kSide * (i + 0.5), 0.0, 0.0);
            dJointID hinge = dJointCreateHinge(world, nullptr);
            dJointAttach(hinge, link, prev);
            dJointSetHingeAnchor(hinge, kSide * i, 0.0, 0.0);
            dJointSetHingeAxis(hinge, 0, 0, 1);
            hinges.push_back(hinge);
            bodies.push_back(link);
            prev = link;
        }
    }
    ~tOdeExact()
    {
        dJointGroupDestroy(contacts);
        dWorldDestroy(world);
    }
    void Step()
    {
        if (stack)
        {
            // Contact joints last one step. Without this, the old ones would pile up in the group
            // and go on acting on the boxes.
            dJointGroupEmpty(contacts);
            tStackContact found[4 * kStackBoxes];
            const int n = StackContacts([this](int i) { return static_cast<float>(dBodyGetPosition(bodies[i])[1]); },
                                        [this](int i, float& x, float& z) {
                                            const dReal* p = dBodyGetPosition(bodies[i]);
                                            x = static_cast<float>(p[0]);
                                            z = static_cast<float>(p[2]);
                                        },
                                        found);
            for (int k = 0; k < n; k++)
            {
                dContact c;
                memset(&c, 0, sizeof(c));
                // ODE reads soft_erp and soft_cfm only when these flags are set. The memset before
                // it clears the other fields, so only the y part of the normal needs a value
                // below.
                c.surface.mode = dContactSoftERP | dContactSoftCFM;
                c.surface.mu = dInfinity;
                c.surface.soft_erp = 0.4;
                c.surface.soft_cfm = 0.003;
                c.geom.pos[0] = found[k].pos[0], c.geom.pos[1] = found[k].pos[1], c.geom.pos[2] = found[k].pos[2];
                c.geom.normal[1] = 1.0;
                c.geom.depth = found[k].depth;
                dJointID j = dJointCreateContact(world, contacts, &c);
                // The upper box is attached first because ODE's contact normal points into the
                // first body. Null ties the contact to the static world.
                dJointAttach(j, bodies[found[k].upper], found[k].lower >= 0 ? bodies[found[k].lower] : nullptr);
            }
        }
        dWorldStep(world, kStep);
    }
    double TopHeight() const { return dBodyGetPosition(bodies.back())[1]; }
    double LargestGap()
    {
        double gap = 0.0;
        for (dJointID j : hinges)
        {
            dVector3 a1, a2;
            dJointGetHingeAnchor(j, a1);
            dJointGetHingeAnchor2(j, a2);
            gap = std::max(gap, std::sqrt((a1[0] - a2[0]) * (a1[0] - a2[0]) + (a1[1] - a2[1]) * (a1[1] - a2[1]) +
                                          (a1[2] - a2[2]) * (a1[2] - a2[2])));
        }
        return gap;
    }
};

// Works like RunSteps with a scene chosen by the stack flag and one untimed step before timing, so
// the timed steps are 2 to 101. With EXACT_RUN's 500 iterations the scene is built five times.
template <class tScene>
void ExactSteps(benchmark::State& state, bool stack)
{
    std::unique_ptr<tScene> scene;
    int steps = kRunSteps;
    for (auto _ : state)
    {
        if (steps == kRunSteps)
        {
            state.PauseTiming();
            scene.reset();
            scene = std::make_unique<tScene>(stack);
            scene->Step();
            steps = 0;
            state.ResumeTiming();
        }
        scene->Step();
        steps++;
    }
    // The top box's height at the end of the last run (4.75 when the stack stands).
    if (stack && scene)
        state.counters["top_y"] = scene->TopHeight();
}

void BM_EngineExactChain(benchmark::State& state)
{
    ExactSteps<tEngineExact>(state, false);
}
void BM_OdeWorldStepChain(benchmark::State& state)
{
    ExactSteps<tOdeExact>(state, false);
}
void BM_EngineExactStack(benchmark::State& state)
{
    ExactSteps<tEngineExact>(state, true);
}
void BM_OdeWorldStepStack(benchmark::State& state)
{
    ExactSteps<tOdeExact>(state, true);
}

// The hinge chain's largest anchor gap after 10 s.
template <class tScene, class... Args>
void ChainGap(benchmark::State& state, Args... args)
{
    // Each iteration builds a new chain and runs all 334 steps, so nothing carries over between
    // iterations.
    double gap = 0.0;
    for (auto _ : state)
    {
        tScene scene(args...);
        for (int i = 0; i < kGapSteps; i++)
            scene.Step();
        gap = scene.LargestGap();
    }
    state.counters["gap_mm"] = gap * 1000.0;
}
void BM_EngineIterativeChainGap(benchmark::State& state)
{
    ChainGap<tEngineIterativeChain>(state);
}
void BM_EngineExactChainGap(benchmark::State& state)
{
    ChainGap<tEngineExact>(state, false);
}
void BM_OdeWorldStepChainGap(benchmark::State& state)
{
    ChainGap<tOdeExact>(state, false);
}

// ---- dense factorisation at n = 30 --------------------------------------

constexpr int kDenseN = 30;
// The distance in floats between the starts of two rows in the padded matrix; element (i, j) is at
// i * kDenseSkip + j.
constexpr int kDenseSkip = PHYSICS::PadStride(kDenseN);
using tDenseMatrix = Eigen::Matrix<float, kDenseN, kDenseN>;
using tDenseVector = Eigen::Matrix<float, kDenseN, 1>;

// One linear system in two layouts: a plain Eigen matrix and a copy with padded rows for the
// engine's routines. The fixed seed makes the numbers the same on each run.
struct tDenseSystem
{
    tDenseMatrix A;
    tDenseVector b;
    std::vector<float> padded;
    tDenseSystem() : padded(kDenseN * kDenseSkip, 0.0f)
    {
        std::mt19937 rng(30);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        tDenseMatrix M;
        for (int i = 0; i < kDenseN; i++)
        {
            for (int j = 0; j < kDenseN; j++)
                M(i, j) = u(rng);
            b(i) = u(rng);
        }
        // The product of M's transpose with M has no negative eigenvalues, and adding 15 on the
        // diagonal lifts them all to about 15 or more. The matrix is thus positive definite and
        // the factorisation meets no pivot near zero.
        A = M.transpose() * M + tDenseMatrix::Identity() * (0.5f * kDenseN);
        // The matrix is symmetric, so Eigen's column order and the row order used here describe
        // the same values. The padding stays zero.
        for (int i = 0; i < kDenseN; i++)
            for (int j = 0; j < kDenseN; j++)
                padded[i * kDenseSkip + j] = A(i, j);
    }
};

// Built on the first call, which both benchmarks make before their timed loop.
const tDenseSystem& DenseSystem()
{
    static const tDenseSystem system;
    return system;
}

void BM_FactorSolve30_Tarvik(benchmark::State& state)
{
    const tDenseSystem& sys = DenseSystem();
    alignas(16) float A[kDenseN * kDenseSkip];
    float d[kDenseN], x[kDenseN];
    for (auto _ : state)
    {
        // The factorisation works in place, so the matrix is copied back on each iteration, and x
        // goes in as the right side and comes out as the solution. The copying is part of the
        // measured time.
        memcpy(A, sys.padded.data(), sizeof(A));
        for (int i = 0; i < kDenseN; i++)
            x[i] = sys.b(i);
        PHYSICS::FactorLDLT(A, d, kDenseN, kDenseSkip);
        PHYSICS::SolveLDLT(A, d, x, kDenseN, kDenseSkip);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
}

void BM_FactorSolve30_Eigen(benchmark::State& state)
{
    const tDenseSystem& sys = DenseSystem();
    Eigen::LDLT<tDenseMatrix> ldlt;
    tDenseVector x;
    for (auto _ : state)
    {
        // Eigen copies sys.A into its own storage here, so this side pays for a matrix copy too.
        // Its LDLT also pivots.
        ldlt.compute(sys.A);
        x = ldlt.solve(sys.b);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

// ODE has to be initialised before any other ODE call. A global object does this before main runs
// and shuts ODE down at exit, after the benchmarks have destroyed their scenes.
struct tOdeInit
{
    tOdeInit() { dInitODE2(0); }
    ~tOdeInit() { dCloseODE(); }
} g_odeInit;

// The iteration count is fixed so that the library does not pick its own, which could stop a run
// partway through the fall and average a different stretch of motion.
#define STEP_SIZES Arg(100)->Arg(1000)->Arg(5000)->Iterations(kRunSteps)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EngineStep)->STEP_SIZES;
BENCHMARK(BM_OdeQuickStep10)->STEP_SIZES;
BENCHMARK(BM_OdeQuickStep1x10)->STEP_SIZES;
BENCHMARK(BM_BulletStep)->STEP_SIZES;
// One iteration is already a full 10-s simulation, and the gap does not need repeating to be
// measured.
BENCHMARK(BM_EngineGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeQuickStep10Gap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeQuickStep1x10Gap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletGap)->Iterations(1)->Unit(benchmark::kMillisecond);
// Five full runs of 100 steps, so the last scene is complete when ExactSteps reads the top box's
// height.
#define EXACT_RUN Iterations(5 * kRunSteps)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_EngineExactChain)->EXACT_RUN;
BENCHMARK(BM_OdeWorldStepChain)->EXACT_RUN;
BENCHMARK(BM_EngineExactStack)->EXACT_RUN;
BENCHMARK(BM_OdeWorldStepStack)->EXACT_RUN;
BENCHMARK(BM_EngineIterativeChainGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineExactChainGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeWorldStepChainGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactorSolve30_Tarvik);
BENCHMARK(BM_FactorSolve30_Eigen);

} // namespace

BENCHMARK_MAIN();
