// Box against box and sphere against box over 1,000,000 random pairs, the
// engine's contact tests beside ODE's on the same pairs (ODE computes in
// double and takes each box as centre, rotation matrix and full side
// lengths). The shapes come from pools small enough to stay in cache, so
// the figures compare arithmetic, not memory traffic; each pair of pool
// indices is drawn at random.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <ode/ode.h>

#include "math/constants.h"
#include "math/contact.h"

namespace {

constexpr int kPairs = 1000000;
constexpr int kPool = 4096;

struct tOdeBox
{
    dVector3 centre;
    dMatrix3 rotation;   // columns: the box axes
    dVector3 sides;      // full lengths
};

struct tData
{
    std::vector<_tBox> boxes;
    std::vector<_tSphere> spheres;
    std::vector<_tCylinder> cylinders;
    std::vector<tOdeBox> odeBoxes;
    std::vector<dGeomID> odeBoxGeoms, odeSphereGeoms;
    std::vector<std::pair<int, int>> pairs;
};

m3x3 RandomRotation(std::mt19937& gen)
{
    std::normal_distribution<float> n(0, 1);
    tVect3 axis(n(gen), n(gen), n(gen));
    VectNor(axis);
    m4x4 r;
    RotationAroundAxis(axis, std::uniform_real_distribution<float>(-180, 180)(gen), r);
    m3x3 m;
    for (int i = 0; i < 3; i++)
        m.SetRow(i, r.Row(i));
    return m;
}

// Shapes of 0.2 to 1.2 half extent scattered over a cube of side 4: about a
// quarter of the box pairs touch.
const tData& Data()
{
    static const tData data = [] {
        dInitODE2(0);
        tData d;
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> size(0.2f, 1.2f), place(-2, 2);
        for (int i = 0; i < kPool; i++)
        {
            _tBox box;
            MakeBox(size(gen), size(gen), size(gen), box);
            box.centre = tVect3(place(gen), place(gen), place(gen));
            TransformBoxAbs(box, RandomRotation(gen));
            d.boxes.push_back(box);
            d.spheres.push_back(_tSphere{tVect3(place(gen), place(gen), place(gen)), size(gen)});
            _tCylinder cyl;
            MakeCylinder(size(gen), size(gen), cyl);
            cyl.centre = tVect3(place(gen), place(gen), place(gen));
            d.cylinders.push_back(cyl);

            tOdeBox ode;
            for (int j = 0; j < 3; j++)
            {
                ode.centre[j] = box.centre[j];
                ode.sides[j] = 2.0 * box.half[j];
                for (int k = 0; k < 3; k++)
                    ode.rotation[j * 4 + k] = box.axes[k][j];
                ode.rotation[j * 4 + 3] = 0;
            }
            ode.centre[3] = ode.sides[3] = 0;
            d.odeBoxes.push_back(ode);

            dGeomID geom = dCreateBox(0, ode.sides[0], ode.sides[1], ode.sides[2]);
            dGeomSetPosition(geom, ode.centre[0], ode.centre[1], ode.centre[2]);
            dGeomSetRotation(geom, ode.rotation);
            d.odeBoxGeoms.push_back(geom);
            const _tSphere& s = d.spheres.back();
            dGeomID sphere = dCreateSphere(0, s.radius);
            dGeomSetPosition(sphere, s.centre.x, s.centre.y, s.centre.z);
            d.odeSphereGeoms.push_back(sphere);
        }
        std::uniform_int_distribution<int> pick(0, kPool - 1);
        for (int i = 0; i < kPairs; i++)
        {
            int a = pick(gen), b = pick(gen);
            while (b == a)
                b = pick(gen);
            d.pairs.push_back({a, b});
        }
        return d;
    }();
    return data;
}

// Runs test(first index, second index) over every pair; it returns 1 for a contact.
template <class F>
void RunPairs(benchmark::State& state, F test)
{
    const tData& d = Data();
    long hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const auto& [a, b] : d.pairs)
            hits += test(a, b);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["contact share"] = double(hits) / kPairs;
}

void BM_BoxVsBox(benchmark::State& state)
{
    const tData& d = Data();
    RunPairs(state, [&](int a, int b) {
        _tColision col;
        const int hit = BoxVsBox(d.boxes[a], d.boxes[b], nullVect, nullVect, col, 0);
        benchmark::DoNotOptimize(col.depth);
        return hit;
    });
}
BENCHMARK(BM_BoxVsBox)->Unit(benchmark::kMillisecond);

// ODE's box-box test asked for one contact, as the engine's gives one.
void BM_OdeBoxBox(benchmark::State& state)
{
    const tData& d = Data();
    RunPairs(state, [&](int a, int b) {
        const tOdeBox& p = d.odeBoxes[a];
        const tOdeBox& q = d.odeBoxes[b];
        dContactGeom contact;
        dVector3 normal;
        dReal depth;
        int code;
        const int found = dBoxBox(p.centre, p.rotation, p.sides, q.centre, q.rotation, q.sides, normal, &depth, &code,
                                  1, &contact, sizeof(contact));
        benchmark::DoNotOptimize(depth);
        return found > 0;
    });
}
BENCHMARK(BM_OdeBoxBox)->Unit(benchmark::kMillisecond);

// The same through ODE's general dispatch on geometry objects.
void BM_OdeCollideBoxBox(benchmark::State& state)
{
    const tData& d = Data();
    RunPairs(state, [&](int a, int b) {
        dContactGeom contact;
        const int found = dCollide(d.odeBoxGeoms[a], d.odeBoxGeoms[b], 1, &contact, sizeof(contact));
        benchmark::DoNotOptimize(contact.depth);
        return found > 0;
    });
}
BENCHMARK(BM_OdeCollideBoxBox)->Unit(benchmark::kMillisecond);

// The box's corners and planes current; with update the test recomputes
// them first, as the physics manager asks.
void BM_SphereVsBox(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<_tBox> boxes = d.boxes;
    const int update = static_cast<int>(state.range(0));
    RunPairs(state, [&](int s, int b) {
        _tColision col;
        const int hit = SphereVsBox(d.spheres[s], boxes[b], col, update);
        benchmark::DoNotOptimize(col.depth);
        return hit;
    });
}
BENCHMARK(BM_SphereVsBox)->Arg(0)->Arg(1)->ArgName("update")->Unit(benchmark::kMillisecond);

void BM_OdeCollideSphereBox(benchmark::State& state)
{
    const tData& d = Data();
    RunPairs(state, [&](int s, int b) {
        dContactGeom contact;
        const int found = dCollide(d.odeSphereGeoms[s], d.odeBoxGeoms[b], 1, &contact, sizeof(contact));
        benchmark::DoNotOptimize(contact.depth);
        return found > 0;
    });
}
BENCHMARK(BM_OdeCollideSphereBox)->Unit(benchmark::kMillisecond);

// The engine's cylinder test on the same boxes, for scale (ODE's cylinders
// lie along their own z axis, so there is no like-for-like call).
void BM_CylinderVsBox(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<_tBox> boxes = d.boxes;
    RunPairs(state, [&](int c, int b) {
        _tColision col;
        const int hit = CylinderVsBox(d.cylinders[c], boxes[b], col, 0);
        benchmark::DoNotOptimize(col.depth);
        return hit;
    });
}
BENCHMARK(BM_CylinderVsBox)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
