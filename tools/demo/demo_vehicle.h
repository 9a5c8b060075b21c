#pragma once
// The drivable vehicle of "-physics" in the generated level: 4 wheels, two
// hull boxes and an automatic gearbox, in a manager of its own with two
// crates and a picker.
//
// Keys: up or W accelerates, down or S brakes, left/right or A/D steer,
// space is the hand brake, R resets to the last valid position, H hooks the
// winch to the point 10 units ahead (again: unhooks); E picks up the crate
// nearest the point 3 units in front of the camera, the left mouse button
// throws it. The vehicle is drawn from the start (draw mask 4, with the
// wheels as tyres of lines). Console: demo_vehicle_draw MASK sets the vehicle's
// debug draw mask, decimal or 0x hexadecimal (1 gravity, 2 contacts, 4
// springs, wheels, boxes and differential spheres, 16 wheel frames, 32 the
// engine chart; 0 hides the vehicle); demo_vehicle_hold
// BITS holds keys as if pressed (1 accelerate, 2 brake, 4 left, 8 right,
// 16 hand brake).
void DemoVehicleInit();
void DemoVehicleUpdate(float dt);
void DemoVehicleFrame(int frame);
// Logs where the vehicle got to and deletes the scene.
void DemoVehicleDone();

// The effects' view of the vehicle (demo_fx_mods.cpp): null without -physics.
class cPhysVehicle;
cPhysVehicle* DemoVehicleCar();
