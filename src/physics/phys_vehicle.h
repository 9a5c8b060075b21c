#pragma once
// cPhysVehicle: the vehicle object (type 10). Stand-in until the vehicles
// with their wheels, suspensions, winch and gearbox arrive: its collision
// boxes are its one geometric box, and it makes no world contacts itself.
// The real class replaces this file, keeping the interface.
#include "math/box.h"
#include "physics/physics_object.h"

class cPhysVehicle : public cPhysicsObject
{
public:
    // A vehicle body (type 10), as a saved vehicle is loaded into.
    cPhysVehicle();
    ~cPhysVehicle() override;

    // Rebuilds the list of collision boxes from the present placement: here
    // the manager's geometric box of the vehicle (none outside a manager).
    virtual void UpdateCollModel();
    // Tests the vehicle against the world and records its contacts with its
    // manager: nothing here.
    virtual void TestCollisions() {}

    int nCollBoxes = 0;
    _tBox* collBoxes = nullptr;   // not owned: nCollBoxes boxes
};
