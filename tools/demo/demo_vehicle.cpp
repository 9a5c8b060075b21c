/*
 * Builds a four-wheel vehicle, two loose crates and a picker joint in a physics manager of their
 * own, drives them from the keyboard or from console-held bits, and draws and logs the result.
 * Init has to come first, since Update and Frame return at once while there is no manager. Each
 * update turns the held keys into calls on the vehicle, moves the carried crate and then steps the
 * manager with the shared physics bridge hidden. Done logs the distance covered, deletes the
 * manager and clears the pointers into it, after which the other calls do nothing again.
 */
#include "demo_vehicle.h"

#include "demo_phys_crates.h"

#include <cmath>
#include <cstdlib>

#include "app/console.h"
#include "app/input.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/box.h"
#include "physics/phys_bridge.h"
#include "physics/phys_constraint.h"
#include "physics/phys_manager.h"
#include "physics/phys_vehicle.h"
#include "render/render.h"

namespace {

// Indices into input->m_nKeyState; they also index g_vehPrev, so they must stay below its size of
// at most 300.
constexpr int kVehKeyW = 17, kVehKeyA = 30, kVehKeyS = 31, kVehKeyD = 32, kVehKeyR = 19, kVehKeyH = 35, kVehKeyE = 18;
constexpr int kVehCrates = 2;

// Bits of g_vehHold that can be added together: 5 accelerates while steering left.
enum : int
{
    VEH_HOLD_GAS = 1,
    VEH_HOLD_BRAKE = 2,
    VEH_HOLD_LEFT = 4,
    VEH_HOLD_RIGHT = 8,
    VEH_HOLD_HAND = 16,
};

// The one pointer DemoVehicleDone deletes; the vehicle, crates and joint were added to this
// manager, and their pointers are merely cleared.
cPhysManager* g_vehMan = nullptr;
cPhysVehicle* g_vehCar = nullptr;
cPhysicsObject* g_vehCrates[kVehCrates] = {};
cJoint* g_vehGrip = nullptr;
int g_vehHold = 0;
// The key states VehPressed saw last, by key code.
int g_vehPrev[KEY_CODE_COUNT > 300 ? 300 : KEY_CODE_COUNT] = {};
tVect3 g_vehStart;
int g_vehDrawn = 0;   // frames the vehicle was drawn in

// Drawn from the start: springs, hull boxes and differentials (and the
// demo's wheels beside them).
constexpr uint32_t kVehDrawDefault = 0x04;
constexpr unsigned kVehTyre = 0xFFFF8000u;

// The mask as C writes it: decimal, 0x hexadecimal or 0 octal.
void VehSetDrawMask(const char* text)
{
    // A null text or one that isn't a number gives 0, which also stops VehDrawWheels. The mask is
    // logged even when there is no vehicle to take it.
    const uint32_t mask = uint32_t(strtoul(text ? text : "0", nullptr, 0));
    if (g_vehCar)
        g_vehCar->drawMask = mask;
    cDebugSystem::SendToLog(CH_APP, "demo: vehicle draw mask 0x%02X\n", mask);
}

// Each wheel as a tyre of lines across the hull (two rims and the tread
// between them), where the vehicle puts it.
void VehDrawWheels(cPhysVehicle& car)
{
    if (!render || !(car.drawMask & 0x04))
        return;
    // Counted once per call, and only with bit 4 set and a renderer present; DemoVehicleDone logs
    // the total.
    ++g_vehDrawn;
    const tVect3 side = car.HullAxis(0) * 0.15f, up = car.HullAxis(1), ahead = car.HullAxis(2);
    constexpr int kSteps = 12;
    for (unsigned i = 0; i < car.GetNumWheels(); ++i)
        if (cPhysWheel* wheel = car.GetWheel(int(i)))
        {
            // Only the position is taken from the wheel's matrix, from its fourth row. The circle
            // itself is laid out along the hull's axes.
            const m4x4 tm = car.GetWheelTM(i);
            const tVect3 centre(tm.m[3][0], tm.m[3][1], tm.m[3][2]);
            const float r = wheel->GetRadius();
            tVect3 prev = centre + up * r;
            for (int k = 1; k <= kSteps; ++k)
            {
                // Twelve steps of 30 degrees starting at the top of the wheel: step 3 lies
                // straight ahead of the centre, and step 12 comes back to the top and closes the
                // rims.
                const float a = 6.2831853f * float(k) / float(kSteps);
                const tVect3 at = centre + (up * std::cos(a) + ahead * std::sin(a)) * r;
                render->DrawLine3D(prev - side, at - side, kVehTyre);
                render->DrawLine3D(prev + side, at + side, kVehTyre);
                render->DrawLine3D(at - side, at + side, kVehTyre);
                prev = at;
            }
        }
}

// Replaces the whole set, and the bits stay held until the next call; 0 lets go of everything.
void VehHold(int bits) { g_vehHold = bits; }

int VehKey(int code) { return input && input->m_nKeyState[code] ? 1 : 0; }

// 1 on the frame the key goes down.
int VehPressed(int code)
{
    // Each call stores the new state, so a key may be asked about only once a frame: a second call
    // would see no edge.
    const int down = VehKey(code);
    const int edge = down && !g_vehPrev[code];
    g_vehPrev[code] = down;
    return edge;
}

void VehBuild()
{
    cPhysVehicle* car = snew<cPhysVehicle>();
    // Mass, size, gearbox type and wheel count are given before Create, the wheel positions after
    // it.
    car->SetMass(10.0f);
    car->SetDimensions(1.8f, 0.6f, 4.0f);
    car->SetGearboxType(GEARBOX_AUTOMATIC);
    car->SetNumWheels(4);
    car->Create();
    for (unsigned i = 0; i < 4; ++i)
    {
        // Odd wheels sit at positive x and the first two at the front: wheel 0 is at (-0.8, 1.4)
        // in x and z, wheel 3 at (0.8, -1.4).
        const float side = (i & 1) ? 0.8f : -0.8f, end = i < 2 ? 1.4f : -1.4f;
        car->SetPosTire(i, tVect3(side, -0.4f, end));
        car->SetPosSpring(i, tVect3(side, 0.0f, end));
    }
    car->SetSuspInitLength(0.5f, 0.15f, 0.7f);
    car->SetSuspConst(100.0f, 600.0f);
    const float heights[2] = {0.4f, 0.4f}, lengths[2] = {0.8f, 0.8f};
    car->SetBascHeight(heights);
    car->SetBascLen(lengths);
    car->SetAxleParams(0, 0.0f, -90.0f);
    car->SetAxleParams(1, 0.0f, -90.0f);
    // Driving aids, steering limit and tyres through the settings layer.
    car->SetABS(1);
    car->SetHDC(1);
    car->SetETC(1);
    car->SetMaxSteerAngle(25.0f);
    car->SetSteeringSpeed(0.01f);
    car->SetTireQuality(0.5f);
    _tBox boxes[2];
    for (int k = 0; k < 2; ++k)
    {
        // Half sizes: two boxes 2 units long, centred at z 1 and -1, together fill the 1.8 by 0.6
        // by 4 hull.
        MakeBox(0.9f, 0.3f, 1.0f, boxes[k]);
        boxes[k].centre = tVect3(0, 0, k ? -1.0f : 1.0f);
        TransformBox(boxes[k]);
    }
    car->SetCollBoxes(boxes, 2);
    // Kept so that DemoVehicleDone can log how far the vehicle got.
    g_vehStart = DemoPhysOrigin() + tVect3(-6.0f, 1.5f, -20.0f);
    car->SetPosition(g_vehStart);
    car->TestAllColisions();
    DemoPhysCarry(car);
    g_vehMan->AddObject(car, 0.9f, 0.3f, 2.0f);
    car->drawMask = kVehDrawDefault;
    g_vehCar = car;
}

// The crate nearest the point 3 units in front of the camera, within 3.
cPhysicsObject* VehCrateAhead()
{
    if (!render)
        return nullptr;
    const tVect3 at = render->GetCameraPos() + render->GetCameraZAxis() * 3.0f;
    cPhysicsObject* best = nullptr;
    // A squared distance, 3 times 3, to match VectLenSquared. Each nearer crate lowers it: one 2
    // units away sets it to 4, and after that only a closer one wins. A crate at exactly 3 isn't
    // taken.
    float bestD = 9.0f;
    for (cPhysicsObject* c : g_vehCrates)
        if (c && VectLenSquared(c->physObj->position - at) < bestD)
        {
            bestD = VectLenSquared(c->physObj->position - at);
            best = c;
        }
    return best;
}

void VehPickOrHold()
{
    // The cast holds because DemoVehicleInit makes this joint as PHYS_JOINT_PICKER; another joint
    // type there would break it.
    auto* picker = g_vehGrip ? static_cast<cPhysPicker*>(g_vehGrip->constraint) : nullptr;
    if (!picker || !render)
        return;
    const tVect3 hold = render->GetCameraPos() + render->GetCameraZAxis() * 3.0f;
    // VehPressed stands first so that the state of E is updated while a crate is carried too;
    // otherwise a press made then could count later.
    if (VehPressed(kVehKeyE) && !picker->picked)
        if (cPhysicsObject* c = VehCrateAhead())
        {
            picker->SetUser(nullptr, c, hold, tVect3(0, 0, 0));
            cDebugSystem::SendToLog(CH_APP, "demo: vehicle scene: a crate picked up\n");
        }
    if (picker->picked)
    {
        // Repeated each frame, so that the carried crate follows the camera.
        picker->SetUser(hold, tVect3(0, 0, 0), tVect3(0, 0, 0));
        if (VehPressed(IK_MOUSE1))
        {
            picker->Throw();
            cDebugSystem::SendToLog(CH_APP, "demo: vehicle scene: the crate thrown\n");
        }
    }
}

} // namespace

void DemoVehicleInit()
{
    GUARD_BEGIN("cDemo::DemoVehicleInit");
    g_vehMan = snew<cPhysManager>(8, 2);
    g_vehDrawn = 0;
    VehBuild();
    for (int k = 0; k < kVehCrates; ++k)
    {
        cPhysicsObject* c = snew<cPhysicsObject>(5.0f, 0.3f, 0.3f, 0.3f, 0);
        c->SetPosition(DemoPhysOrigin() + tVect3(-3.0f + 1.0f * float(k), 0.4f, -16.0f));
        c->TestAllColisions();
        DemoPhysCarry(c);
        g_vehMan->AddObject(c, 0.3f, 0.3f, 0.3f);
        g_vehCrates[k] = c;
    }
    g_vehGrip = snew<cJoint>(PHYS_JOINT_PICKER);
    g_vehMan->AddJoint(g_vehGrip);
    if (console)
    {
        // Registered as a string so that the text reaches VehSetDrawMask unparsed and may be
        // hexadecimal.
        console->AddStaticFunc("demo_vehicle_draw", ConsoleStaticFunc(VehSetDrawMask), CVAR_STRING, -1);
        console->AddStaticFunc("demo_vehicle_hold", ConsoleStaticFunc(VehHold), CVAR_INT, -1);
    }
    cDebugSystem::SendToLog(CH_APP, "demo: vehicle scene: a 4-wheel vehicle with an automatic gearbox, %d crates\n",
                            kVehCrates);
    GUARD_END;
}

void DemoVehicleUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoVehicleUpdate");
    if (!g_vehMan || !g_vehCar)
        return;
    cPhysVehicle& car = *g_vehCar;
    const int gas = (g_vehHold & VEH_HOLD_GAS) || VehKey(IK_UP) || VehKey(kVehKeyW);
    const int brake = (g_vehHold & VEH_HOLD_BRAKE) || VehKey(IK_DOWN) || VehKey(kVehKeyS);
    const int left = (g_vehHold & VEH_HOLD_LEFT) || VehKey(IK_LEFT) || VehKey(kVehKeyA);
    const int right = (g_vehHold & VEH_HOLD_RIGHT) || VehKey(IK_RIGHT) || VehKey(kVehKeyD);
    // Accelerating wins when both are held. With neither held, the accelerator is let go only if
    // it was still on.
    if (gas)
        car.PressAcceleration(1.0f);
    else if (brake)
        car.PressBrake(1.0f);
    else if (car.control & VEH_ACCELERATING)
        car.PressBrake(0.0f);   // lets go of the accelerator
    // Left and right are each 0 or 1, so holding both cancels out and centres the steering, just
    // as holding neither does.
    if (left != right)
        car.SetSteerAngle(left ? -car.GetMaxSteerAngle() : car.GetMaxSteerAngle());
    else
        car.NullSteer();
    car.HandBrake(((g_vehHold & VEH_HOLD_HAND) || VehKey(IK_SPACE)) ? 1 : 0);
    // VehPressed comes first, so Reset is tried only on the frame R goes down.
    if (VehPressed(kVehKeyR) && car.Reset())
        cDebugSystem::SendToLog(CH_APP, "demo: vehicle scene: reset to the last valid position\n");
    if (VehPressed(kVehKeyH))
    {
        if (car.control & VEH_WHINCH_HOOKED)
            car.WhinchUnhook();
        else
            car.WhinchHook(car.physObj->position + car.HullAxis(2) * 10.0f, nullptr);
    }
    VehPickOrHold();
    // The chain scene's manager already stepped the shared rigid-body world.
    struct tVehHideBridge
    {
        // Initialised before the constructor's body runs, so the real bridge is saved before the
        // global is set to null. The destructor puts it back when the scope ends, after the
        // manager's Update.
        cPhysBridge* bridge = g_pPhysBridge;
        tVehHideBridge() { g_pPhysBridge = nullptr; }
        ~tVehHideBridge() { g_pPhysBridge = bridge; }
    } hidden;
    g_vehMan->Update(dt);
    GUARD_END;
}

void DemoVehicleFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoVehicleFrame");
    if (!g_vehMan)
        return;
    // Slots may be empty, so each one is tested.
    for (int i = 0; i < g_vehMan->maxObjects; ++i)
        if (cPhysicsObject* o = g_vehMan->GetObjectA(i))
            o->Draw();
    if (g_vehCar)
        VehDrawWheels(*g_vehCar);
    if (g_vehCar && frame % 60 == 0)
    {
        const tVect3 at = g_vehCar->physObj->position - DemoPhysOrigin();
        cDebugSystem::SendToLog(CH_APP, "demo: vehicle at (%.2f, %.2f, %.2f), gear %d, rpm %.0f, wheels on ground %d%d%d%d\n",
                                at.x, at.y, at.z, g_vehCar->GetCurGear(), g_vehCar->gearbox->rpm,
                                g_vehCar->GetWheelCollStat(0), g_vehCar->GetWheelCollStat(1),
                                g_vehCar->GetWheelCollStat(2), g_vehCar->GetWheelCollStat(3));
    }
    GUARD_END;
}

void DemoVehicleDone()
{
    GUARD_BEGIN("cDemo::DemoVehicleDone");
    if (!g_vehMan)
        return;
    if (g_vehCar)
    {
        // Read before the manager is deleted, since the vehicle goes with it.
        const tVect3 moved = g_vehCar->physObj->position - g_vehStart;
        cDebugSystem::SendToLog(CH_APP, "demo: vehicle scene done: moved (%.2f, %.2f, %.2f), gear %d, drawn in %d frames\n",
                                moved.x, moved.y, moved.z, g_vehCar->GetCurGear(), g_vehDrawn);
    }
    // After the chain scene's manager took the shared bridge with it.
    DemoPhysUncarry(g_vehMan);
    quietsdelete(g_vehMan);
    g_vehCar = nullptr;
    g_vehGrip = nullptr;
    // By reference, so that the array's own entries are cleared.
    for (cPhysicsObject*& c : g_vehCrates)
        c = nullptr;
    GUARD_END;
}

// The pointer is good only until DemoVehicleDone, so callers should ask again instead of keeping
// it.
cPhysVehicle* DemoVehicleCar()
{
    return g_vehCar;
}
