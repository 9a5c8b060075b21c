// cPhysVehicle::Draw: the vehicle's physics state with the renderer's debug
// primitives, chosen by the debug draw mask (0x01 gravity, 0x02 contacts,
// 0x04 springs, wheels, boxes and differentials, with 0x10 the wheel frames
// and 0x20 the engine chart).
#include "core/guard.h"
#include "math/shapes.h"
#include "physics/phys_vehicle.h"
#include "render/render.h"
#include "world/ray_hit_info.h"

namespace {

// Turns the vehicle's present state into debug lines, darts, boxes and spheres. The winch cable
// comes first and needs no mask bit; contacts and the gravity dart follow on their own bits. Bit
// 0x04 is then a gate: without it Draw returns, so the wheel frames and the engine chart need it
// besides their own bits. Red shows a state that is on (a skidding wheel, an active hull, a locked
// differential) and green one that is off.
constexpr unsigned kVehRed = 0xFFFF0000u, kVehGreen = 0xFF00FF00u;

unsigned VehRedGreen(bool red) { return red ? kVehRed : kVehGreen; }

// The engine chart inside the square (10, 10)-(110, 110).
void VehDrawEngineChart(const cPhysGearbox& g)
{
    // maxRpm divides the horizontal scale below, so a limit of 0 or less draws no chart.
    if (g.maxRpm <= 0.0f)
        return;
    for (int k = 0; k <= 100; k += 5)
    {
        render->DrawLine2D(tVect2(10.0f + k, 10.0f), tVect2(10.0f + k, 110.0f), 0xFF777777u);
        render->DrawLine2D(tVect2(10.0f, 10.0f + k), tVect2(110.0f, 10.0f + k), 0xFF777777u);
    }
    render->DrawLine2D(tVect2(10.0f, 110.0f), tVect2(110.0f, 110.0f), 0xFFFFFFFFu);
    render->DrawLine2D(tVect2(10.0f, 10.0f), tVect2(10.0f, 110.0f), 0xFFFFFFFFu);
    const struct
    {
        float rpm;
        unsigned colour;
    } marks[] = {{g.shiftUpRpm, 0xFFFF0000u}, {g.minRpm, 0xFF0000FFu}, {g.maxRpm, 0xFF0000FFu}, {g.rpm, 0xFF00FFFFu}};
    // The current engine speed is last in the table, so its line lies over the others where they
    // meet. With shiftUpRpm 5000 and maxRpm 7000 the red line stands at x = 10 + 71.4 = 81.4.
    for (const auto& m : marks)
    {
        const float x = 10.0f + 100.0f * m.rpm / g.maxRpm;
        render->DrawLine2D(tVect2(x, 10.0f), tVect2(x, 110.0f), m.colour);
    }
    const float step = g.maxRpm * 0.1f;
    // Heights are taken from y = 110, the chart's zero line: a torque of 300 at 4000 rpm stands 50
    // high as torque and 100 as power. Negative values, which the default curve gives near 0 rpm,
    // are held on the zero line.
    auto plot = [&](float rpm, bool power) {
        const float t = g.GetTorque(rpm);
        float y = power ? t * rpm * 8.333334e-05f : t * 0.16666667f;
        if (y < 0.0f)
            y = 0.0f;
        return tVect2(10.0f + 100.0f * rpm / g.maxRpm, 110.0f - y);
    };
    // Ten straight pieces join the samples, so the torque cut-off shows as a slope: with maxRpm
    // 7000 and keepTorque off, the curve falls from its 5600 rpm sample to zero at 6300.
    for (int k = 0; k < 10; ++k)
    {
        const float r0 = step * float(k), r1 = step * float(k + 1);
        render->DrawLine2D(plot(r0, false), plot(r1, false), 0xFFFFFFFFu);
        render->DrawLine2D(plot(r0, true), plot(r1, true), 0xFF00FF00u);
    }
}

} // namespace

void cPhysVehicle::Draw()
{
    GUARD_BEGIN("cPhysVehicle::Draw");
    if (!render)
        return;
    const cPhysObj& h = *physObj;
    if ((control & VEH_WHINCH_HOOKED) && whinch)
        render->DrawLine3D(whinch->whinchPos, whinch->hookedPos, 0xFF000000u);
    if (drawMask & 0x02)
    {
        for (unsigned i = 0; wheels && i < nWheels; ++i)
            render->DrawDart(wheels[i]->hit->point, wheels[i]->hit->normal, 0xFF00FFFFu, 1.0f);
        for (int c = 0; c < h.nContacts && c < PHYS_MAX_CONTACTS; ++c)
            if (h.contacts[c].otherIndex == -1)
                render->DrawDart(h.contacts[c].planePoint, h.contacts[c].normal, 0xFFFF00FFu, 1.0f);
    }
    if (drawMask & 0x01)
        render->DrawDart(h.position, tVect3(0, -1, 0), 0xFFFFFFFFu, 3.0f);
    if (!(drawMask & 0x04))
        return;
    cPhysicsObject::Draw();
    for (unsigned i = 0; wheels && i < nWheels; ++i)
    {
        const cPhysWheel& w = *wheels[i];
        const cPhysSuspension& s = *suspensions[i];
        const tVect3& p = w.physObj->position;
        const bool skid = (w.flags & WHEEL_SKIDDING) != 0;
        render->DrawLine3D(s.mountPos, p, VehRedGreen(skid));
        render->DrawLine3D(s.mountPos, s.mountPos - s.springVector * (s.bumpLength - w.radius), 0xFFFFFFFFu);
        // Wheels 0 and 1 join the first axle's centre, later wheels the second's.
        if (axleCentres)
            render->DrawLine3D(p, axleCentres[i <= 1 ? 0 : 1], VehRedGreen(skid));
        if (drawMask & 0x10)
        {
            const m4x4 tm = GetWheelTM(i);
            const unsigned colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
            for (int r = 0; r < 3; ++r)
                render->DrawDart(p, tm.Row(r), colours[r], 0.4f);
            render->DrawDart(p, w.physObj->angularSpeed, 0xFFDDDDDDu, 0.4f);
        }
    }
    if ((drawMask & 0x20) && gearbox)
        VehDrawEngineChart(*gearbox);
    for (int k = 0; k < nCollBoxes; ++k)
        render->DrawBox(collBoxes[k], VehRedGreen((h.flags & PHYS_STATE_ACTIVE) != 0));
    if (axleCentres && differentials[0])
    {
        _tSphere sp;
        sp.radius = 0.1f;
        // Only differential 0 was tested above; a missing 1 or 2 still gets its sphere, in green.
        const struct
        {
            tVect3 at;
            const cPhysDifferential* d;
        } marks[] = {{axleCentres[0], differentials[1]},
                     {axleCentres[1], differentials[2]},
                     {h.position - HullAxis(1) * 0.3f, differentials[0]}};
        for (const auto& m : marks)
        {
            sp.centre = m.at;
            render->DrawSphere(sp, VehRedGreen(m.d && m.d->locked));
        }
    }
    GUARD_END;
}
