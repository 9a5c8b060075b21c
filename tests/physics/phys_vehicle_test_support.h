#pragma once
// A 4-wheel vehicle built as a host builds it: wheels 0 and 1 in front
// (+z), even wheels on the -x side; hull boxes of half size (0.9, 0.3, 1.0)
// one behind the other; springs mounted at the hull's centre height.
#include "core/memory.h"
#include "math/box.h"
#include "physics/phys_vehicle.h"

namespace phys_vehicle_test {

constexpr float kVehMass = 10.0f;
constexpr float kVehSpring = 100.0f, kVehDamper = 600.0f;
constexpr float kVehRest = 0.5f, kVehBump = 0.15f, kVehMax = 0.7f;

// Wheel i's side (-1 even, +1 odd) and end (+1 front, -1 rear).
inline float VehSide(unsigned i) { return (i & 1) ? 1.0f : -1.0f; }
inline float VehEnd(unsigned i) { return i < 2 ? 1.0f : -1.0f; }

// Builds the vehicle at the origin, then places it at where.
inline void BuildTestCar(cPhysVehicle* car, const tVect3& where, bool automatic = true)
{
    car->SetMass(kVehMass);
    car->SetDimensions(1.8f, 0.6f, 4.0f);
    if (automatic)
        car->SetGearboxType(GEARBOX_AUTOMATIC);
    car->SetNumWheels(4);
    car->Create();
    for (unsigned i = 0; i < 4; ++i)
    {
        car->SetPosTire(i, tVect3(0.8f * VehSide(i), -0.4f, 1.4f * VehEnd(i)));
        car->SetPosSpring(i, tVect3(0.8f * VehSide(i), 0.0f, 1.4f * VehEnd(i)));
    }
    car->SetSuspInitLength(kVehRest, kVehBump, kVehMax);
    car->SetSuspConst(kVehSpring, kVehDamper);
    const float heights[2] = {0.4f, 0.4f};
    const float lengths[2] = {0.8f, 0.8f};
    car->SetBascHeight(heights);
    car->SetBascLen(lengths);
    // Swinging axles with the wheels upright (the camber angle is 90 degrees
    // plus the offset).
    car->SetAxleParams(0, 0.0f, -90.0f);
    car->SetAxleParams(1, 0.0f, -90.0f);
    _tBox boxes[2];
    for (int k = 0; k < 2; ++k)
    {
        MakeBox(0.9f, 0.3f, 1.0f, boxes[k]);
        boxes[k].centre = tVect3(0, 0, k ? -1.0f : 1.0f);
        TransformBox(boxes[k]);
    }
    car->SetCollBoxes(boxes, 2);
    car->SetPosition(where);
}

} // namespace phys_vehicle_test
