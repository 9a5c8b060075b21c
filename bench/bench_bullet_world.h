#pragma once
// Bullet's discrete dynamics world on its default parts, the base of the
// benchmarks' Bullet scenes (a scene adds its shapes and bodies and takes
// its bodies out of the world before they go).
#include <btBulletDynamicsCommon.h>

struct tBulletWorld
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};
