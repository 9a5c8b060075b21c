#pragma once
// Helpers of the constraint tests: bodies placed by hand, the frame's order
// stepped by hand (forces, ComputeConstraint, Integrate, ApplyConstraint,
// SetState) and the records read back as bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "phys_facade_test_support.h"
#include "physics/phys_constraint.h"

namespace phys_constraint_test {

// A sphere of radius 0.1 at p.
inline cPhysicsObject* NewBall(float mass, const tVect3& p)
{
    cPhysicsObject* b = new cPhysicsObject(mass, 0.1f, 0);
    b->physObj->position = p;
    b->physObj->SetState();
    return b;
}

// The facade fixture; bodies made by Ball are deleted after the test.
class cConstraintTest : public phys_facade_test::cFacadeTest
{
protected:
    void TearDown() override
    {
        for (cPhysicsObject* b : m_bodies)
            delete b;
        phys_facade_test::cFacadeTest::TearDown();
    }
    cPhysicsObject* Ball(float mass, const tVect3& p)
    {
        m_bodies.push_back(NewBall(mass, p));
        return m_bodies.back();
    }

    std::vector<cPhysicsObject*> m_bodies;
};

// One fixed step of the frame for these bodies and constraints.
inline void Step(std::initializer_list<cPhysicsObject*> bodies, std::initializer_list<cConstraint*> joints,
                 float dt = 0.01f)
{
    for (cPhysicsObject* b : bodies)
        b->physObj->ComputeForcesAndTorques();
    for (cConstraint* c : joints)
        c->ComputeConstraint();
    for (cPhysicsObject* b : bodies)
        b->physObj->Integrate(dt);
    for (cConstraint* c : joints)
        c->ApplyConstraint();
    for (cPhysicsObject* b : bodies)
        b->physObj->SetState();
}

// Kinetic plus potential energy of a body (y up).
inline float Energy(cPhysicsObject* b)
{
    const cPhysObj* o = b->physObj;
    return 0.5f * o->mass * VectLenSquared(o->linearSpeed) - o->mass * world.gravity * o->position.y;
}

// What a save on a stream writes.
template <typename T>
std::string StreamBytes(T& saver)
{
    cByteStream s;
    saver.Save(&s);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

// What a save on a file writes.
template <typename T>
std::string FileBytes(T& saver)
{
    FILE* f = tmpfile();
    saver.Save(f);
    std::string out(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    const size_t got = fread(&out[0], 1, out.size(), f);
    out.resize(got);
    fclose(f);
    return out;
}

// The little-endian float at byte at of a record.
inline float RecFloatAt(const std::string& rec, size_t at)
{
    const uint32_t bits = LoadLE32(rec.data() + at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Loads bytes into loader from a stream or a file; loader's answer.
template <typename T>
int LoadFromStream(T& loader, const std::string& bytes)
{
    // A stream over exactly these bytes, as a loaded saved game is read.
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    data.push_back(0);   // a valid buffer for an empty record too
    cByteStream s;
    s.SetBuf(data.data(), static_cast<int>(bytes.size()), 0);
    return loader.Load(&s);
}

template <typename T>
int LoadFromFile(T& loader, const std::string& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    int r = 0;
    try
    {
        r = loader.Load(f);
    }
    catch (...)
    {
        fclose(f);
        throw;
    }
    fclose(f);
    return r;
}

} // namespace phys_constraint_test
