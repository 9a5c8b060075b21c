// carriedstack [first seed] [seeds]: random stacks on random carriers in
// the generated "onebox" level. Each seed draws a carrier (a slab of 20 to
// 100 kg, floor friction 0.1 like a sled or 0.7), a column of one to three
// boxes lying on it (1 to 30 kg, friction 0.3 to 0.9, a few centimetres
// off centre) and a drive along a random level direction: a host force
// every step (100 to 1500 N, the facade taking a tenth of what it is
// given), or a speed of 0.5 to 4 m/s the host sets from rest and holds.
// Each scene settles a second, is driven 2 s, and runs with the manager
// putting bodies to sleep and kept awake.
//
// Per box, its travel along the drive beside the carrier's:
//   against  it went more than 2 cm the other way while the carrier went
//            forward (friction pulled it back against its carrier);
//   ahead    it went more than 3 cm farther than the carrier;
//   slip     a single box on a carrier held from rest at v (where the
//            carrier keeps its speed): its slip back beside v^2 / (2 mu g);
//            off by a quarter and a centimetre counts;
//   apart    its travel beside the carrier's, sleeping, differs from the
//            kept-awake run's by more than a fifth and 5 cm.
// A box no longer on the carrier's top at the end (slipped off it) is
// left out: the floor moved it last.
// Prints one line per flagged run and the counts; exit status 0.
//
// carriedstack -t: the figure table instead. Two 10 kg unit boxes on a
// 50 kg box (3 x 1 x 2 m, floor friction 0.7) pushed along +x for 4 s
// (host forces 1000 to 8000) or held at 0.5 and 2 m/s; one box on a sled
// (floor friction 0.1) held at 2 and 4 m/s for 2 s beside Coulomb's slip.
// Travel along x and the carrier's tilt, kept awake and sleeping.
//
// carriedstack -s seed [asleep]: that seed's scene, and its run (kept
// awake unless a third argument is given) every 5 steps of the drive:
// travel along the drive, height and speeds of the carrier, its spin and
// up axis, then each box's travel, height and speed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "physics/phys_bridge.h"
#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_params.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "phys_kept_awake.h"
#include "phys_level_entity.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

using phys_sleep_test::cWakefulManager;

constexpr float kStep = 0.01f;
const tVect3 kSpot(160.0f, 64.0f, 160.0f);   // open floor of the room

using phys_sleep_test::cLevelEntity;

bool trace = false;   // -s: the carrier and the boxes every 5 steps of the drive

// The runtime's classic generator, for seeds of our own.
struct tRand
{
    unsigned s;
    float Unit()
    {
        s = s * 214013u + 2531011u;
        return float((s >> 16) & 0x7FFF) / 32767.0f;
    }
    float In(float a, float b) { return a + (b - a) * Unit(); }
};

struct tScene
{
    tVect3 carrierHalf;
    float carrierKg, floorFriction;
    int n;
    float half[3], kg[3], friction[3], offX[3], offZ[3];
    bool hold;
    float amount;   // force (host units) or speed
    tVect3 dir;
    int steps = 200;   // of the drive
};

tScene Draw(unsigned seed)
{
    tRand r{seed * 2654435761u + 12345u};
    tScene s;
    s.carrierHalf = tVect3(r.In(1.0f, 2.0f), r.In(0.25f, 0.6f), r.In(1.0f, 1.5f));
    s.carrierKg = r.In(20.0f, 100.0f);
    s.floorFriction = r.Unit() < 0.5f ? 0.1f : 0.7f;
    s.n = 1 + int(r.Unit() * 2.999f);
    for (int i = 0; i < s.n; ++i)
    {
        s.half[i] = r.In(0.25f, 0.5f);
        s.kg[i] = r.In(1.0f, 30.0f);
        s.friction[i] = r.In(0.3f, 0.9f);
        s.offX[i] = r.In(-0.05f, 0.05f);
        s.offZ[i] = r.In(-0.05f, 0.05f);
    }
    s.hold = r.Unit() < 0.5f;
    s.amount = s.hold ? r.In(0.5f, 4.0f) : r.In(1000.0f, 15000.0f);
    const float a = r.In(0.0f, 6.2831853f);
    s.dir = tVect3(std::cos(a), 0.0f, std::sin(a));
    return s;
}

struct tRun
{
    float carrier = 0.0f;
    float box[3] = {};
    bool on[3] = {};   // still lying on the carrier's top at the end
    float tilt = 0.0f;   // of the carrier's up axis, degrees
};

cBspTree* Level()
{
    static cBspTree* level = [] {
        cBspTree* t = new cBspTree;
        tWorldGenOptions options;
        options.terrain = 17;
        WorldGenBuild(*t, "onebox", nullptr, options);
        return t;
    }();
    return level;
}

tRun Run(const tScene& s, bool keptAwake)
{
    tRun out;
    PhysWorldInit(0);
    g_bsp = Level();
    std::vector<std::unique_ptr<cLevelEntity>> entities;
    std::vector<cPhysicsObject*> bodies;
    {
        std::unique_ptr<cWakefulManager, void (*)(cWakefulManager*)> m(snew<cWakefulManager>(8),
                                                                     [](cWakefulManager* p) { quietsdelete(p); });
        m->keptAwake = keptAwake;
        const auto add = [&](const tVect3& at, const tVect3& h, float kg, float mu) {
            cPhysicsObject* o = snew<cPhysicsObject>(kg, h.x, h.y, h.z, 0);
            o->SetPosition(at);
            o->TestAllColisions();
            o->SetFrictionCoef(mu);
            entities.push_back(std::make_unique<cLevelEntity>(o));
            m->AddObject(o, h.x, h.y, h.z);
            m->AddObject2ForceActivate(o);
            m->ActivateObjects();
            bodies.push_back(o);
            return o;
        };
        cPhysicsObject* carrier = add(kSpot + tVect3(0, s.carrierHalf.y, 0), s.carrierHalf, s.carrierKg, s.floorFriction);
        float y = 2.0f * s.carrierHalf.y;
        for (int i = 0; i < s.n; ++i)
        {
            add(kSpot + tVect3(s.offX[i], y + s.half[i], s.offZ[i]), tVect3(s.half[i], s.half[i], s.half[i]), s.kg[i],
                s.friction[i]);
            y += 2.0f * s.half[i] - 0.005f;
        }
        for (int i = 0; i < 100; ++i)
            m->Update(kStep);
        std::vector<tVect3> start;
        for (cPhysicsObject* b : bodies)
            start.push_back(b->physObj->position);
        for (int i = 0; i < s.steps; ++i)
        {
            if (s.hold)
            {
                const tVect3 v = s.amount * s.dir;
                carrier->SetLinearSpeed(v.x, carrier->physObj->linearSpeed.y, v.z);
            }
            else
                carrier->AddInstForce(s.amount * s.dir);
            m->Update(kStep);
            if (trace && i % 5 == 0)
            {
                const cPhysObj& c = *carrier->physObj;
                tVect3 up;
                VectMul3x33(c.axisY, c.auxBasis, up);
                std::printf("%3d c %+.3f %+.3f v %+.3f %+.3f w %+.3f %+.3f %+.3f up %+.3f %+.3f", i, Dot(c.position - start[0], s.dir),
                            c.position.y - start[0].y, Dot(c.linearSpeed, s.dir), c.linearSpeed.y, c.angularSpeed.x, c.angularSpeed.y,
                            c.angularSpeed.z, up.x, up.y);
                for (size_t b = 1; b < bodies.size(); ++b)
                    std::printf(" | %+.3f %+.3f %+.3f", Dot(bodies[b]->physObj->position - start[b], s.dir),
                                bodies[b]->physObj->position.y - start[b].y, Dot(bodies[b]->physObj->linearSpeed, s.dir));
                std::printf("\n");
            }
        }
        out.carrier = Dot(carrier->physObj->position - start[0], s.dir);
        {
            const cPhysObj& c = *carrier->physObj;
            tVect3 up;
            VectMul3x33(c.axisY, c.auxBasis, up);
            out.tilt = std::acos(std::fmin(std::fabs(up.y) / std::fmax(VectLen(up), 1e-6f), 1.0f)) * 57.29578f;
        }
        const float topFace = carrier->physObj->position.y + s.carrierHalf.y;
        for (int i = 0; i < s.n; ++i)
        {
            const cPhysObj& b = *bodies[size_t(i) + 1]->physObj;
            out.box[i] = Dot(b.position - start[size_t(i) + 1], s.dir);
            out.on[i] = b.position.y > topFace && std::fabs(Dot(b.position - carrier->physObj->position, s.dir)) <
                                                         std::fmax(s.carrierHalf.x, s.carrierHalf.z) + 0.5f;
        }
        for (auto& e : entities)
            Level()->ClearEntity(e.get());
    }
    entities.clear();
    if (g_pPhysBridge)
    {
        cPhysBridge* b = g_pPhysBridge;
        g_pPhysBridge = nullptr;
        sdelete(b);
    }
    cPhysManager::countManIndex = -1;
    g_bsp = nullptr;
    return out;
}

tScene TableScene(bool hold, float amount, bool sled)
{
    tScene s{};
    s.carrierHalf = tVect3(1.5f, 0.5f, 1.0f);
    s.carrierKg = 50.0f;
    s.floorFriction = sled ? 0.1f : 0.7f;
    s.n = sled ? 1 : 2;
    for (int i = 0; i < s.n; ++i)
    {
        s.half[i] = 0.5f;
        s.kg[i] = 10.0f;
        s.friction[i] = 0.7f;
    }
    s.hold = hold;
    s.amount = amount;
    s.dir = tVect3(1.0f, 0.0f, 0.0f);
    s.steps = sled ? 200 : 400;
    return s;
}

int Table()
{
    std::printf("%-14s %-6s %8s %8s %8s %6s\n", "drive", "run", "carrier", "box 0", "box 1", "tilt");
    const auto row = [](const char* name, const tScene& s) {
        for (const bool awake : {true, false})
        {
            const tRun r = Run(s, awake);
            std::printf("%-14s %-6s %+8.3f", name, awake ? "awake" : "asleep", r.carrier);
            if (s.n == 0)
                std::printf(" %17s", "");
            else if (s.n == 2)
                std::printf(" %+8.3f %+8.3f", r.box[0], r.box[1]);
            else
                std::printf(" %+8.3f", r.box[0]);
            if (s.n == 1)
                std::printf(" slip %.3f Coulomb %.3f", r.carrier - r.box[0],
                            s.amount * s.amount / (2.0f * s.friction[0] * 9.81f));
            std::printf(" %5.1f\n", r.tilt);
        }
    };
    char name[32];
    for (const float push : {1000.0f, 2000.0f, 4000.0f, 8000.0f})
    {
        std::snprintf(name, sizeof name, "push %.0f", push);
        row(name, TableScene(false, push, false));
    }
    {
        tScene s = TableScene(false, 8000.0f, false);
        s.n = 0;
        row("alone 8000", s);
    }
    for (const float v : {0.5f, 2.0f})
    {
        std::snprintf(name, sizeof name, "held %.1f", v);
        row(name, TableScene(true, v, false));
    }
    for (const float v : {2.0f, 4.0f})
    {
        std::snprintf(name, sizeof name, "sled %.0f", v);
        row(name, TableScene(true, v, true));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == 't')
        return Table();
    if (argc > 2 && argv[1][0] == '-' && argv[1][1] == 's')
    {
        const tScene s = Draw(unsigned(std::atoi(argv[2])));
        std::printf("carrier %.2f %.2f %.2f %.0f kg floor %.1f; %s %.2f dir %.2f %.2f\n", s.carrierHalf.x, s.carrierHalf.y,
                    s.carrierHalf.z, s.carrierKg, s.floorFriction, s.hold ? "hold" : "push", s.amount, s.dir.x, s.dir.z);
        for (int i = 0; i < s.n; ++i)
            std::printf("box %d half %.2f %.1f kg mu %.2f\n", i, s.half[i], s.kg[i], s.friction[i]);
        trace = true;
        Run(s, argc > 3 ? false : true);
        return 0;
    }
    const unsigned first = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 1u;
    const unsigned count = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 200u;
    int against = 0, ahead = 0, slipOff = 0, slipRuns = 0, runs = 0, apart = 0;
    double slipErr = 0.0;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        const tScene s = Draw(seed);
        const float mu = s.friction[0];
        tRun keptAwake;
        for (const bool awake : {true, false})
        {
            const tRun r = Run(s, awake);
            ++runs;
            if (awake)
                keptAwake = r;
            else
                for (int i = 0; i < s.n; ++i)
                {
                    const float a = keptAwake.box[i] - keptAwake.carrier, b = r.box[i] - r.carrier;
                    if (r.on[i] && keptAwake.on[i] && std::fabs(a - b) > std::fmax(0.05f, 0.2f * std::fabs(a)))
                    {
                        ++apart;
                        std::printf("seed %u: box %d asleep %+.3f beside its carrier, kept awake %+.3f (%s %.2f)\n", seed,
                                    i, b, a, s.hold ? "hold" : "push", s.amount);
                    }
                }
            for (int i = 0; i < s.n; ++i)
            {
                if (!r.on[i])
                    continue;   // fell off: the floor moved it last
                if (r.carrier > 0.01f && r.box[i] < -0.02f)
                {
                    ++against;
                    std::printf("seed %u %s: box %d went %+.3f against a carrier going %+.3f (%s %.2f)\n", seed,
                                awake ? "awake" : "asleep", i, r.box[i], r.carrier, s.hold ? "hold" : "push", s.amount);
                }
                if (r.box[i] > r.carrier + 0.03f)
                {
                    ++ahead;
                    std::printf("seed %u %s: box %d went %+.3f ahead of a carrier going %+.3f (%s %.2f)\n", seed,
                                awake ? "awake" : "asleep", i, r.box[i], r.carrier, s.hold ? "hold" : "push", s.amount);
                }
            }
            if (s.hold && s.n == 1 && r.on[0] && std::fabs(r.carrier - 2.0f * s.amount) < 0.1f * s.amount)
            {
                const float expect = s.amount * s.amount / (2.0f * mu * 9.81f);
                const float slip = r.carrier - r.box[0];
                ++slipRuns;
                slipErr += std::fabs(slip / expect - 1.0f);
                if (std::fabs(slip - expect) > 0.25f * expect + 0.01f)
                {
                    ++slipOff;
                    std::printf("seed %u %s: slip %.3f, Coulomb %.3f (hold %.2f, mu %.2f, %d boxes)\n", seed,
                                awake ? "awake" : "asleep", slip, expect, s.amount, mu, s.n);
                }
            }
        }
    }
    std::printf("%d runs: %d boxes against the carrier, %d ahead of it; slip off by a quarter in %d of %d held "
                "runs (mean error %.0f%%); %d boxes asleep apart from kept awake\n",
                runs, against, ahead, slipOff, slipRuns, slipRuns ? 100.0 * slipErr / slipRuns : 0.0, apart);
    return 0;
}
