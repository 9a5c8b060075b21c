// libFuzzer harness of the older file form of the physics manager's save
// (cPhysManager::Load(FILE*), with every joint's Load(FILE*)), read from an
// open file as a saved game hands it over. No writer of the whole form
// exists: the seeds are framed here around the joints' own file records
// (cJoint::Save(FILE*)). Properties: a refused file is reported, never a
// crash; whatever the manager holds afterwards saves as a stream block that
// loads again into a fresh manager; nothing may leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_physics.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

namespace {

// The bytes as an open file (a temporary one: an empty input cannot be a
// memory file).
FILE* OpenBytes(const std::string& bytes)
{
    FILE* f = tmpfile();
    if (!f)
        FuzzFail("no temporary file");
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        FuzzFail("the temporary file took less than the input");
    rewind(f);
    return f;
}

// Loads bytes into m from a file; 1 when the file loaded.
int LoadInto(cPhysManager& m, const std::string& bytes)
{
    FILE* f = OpenBytes(bytes);
    int result = 0;
    try
    {
        result = m.Load(f);
    }
    catch (const cBackTraceException&)
    {
        result = 0;
    }
    fclose(f);
    return result;
}

// What a joint's file record holds.
std::string JointFileRecord(cJoint& joint)
{
    FILE* f = tmpfile();
    if (!f)
        FuzzFail("no temporary file");
    joint.Save(f);
    std::string out(size_t(ftell(f)), '\0');
    rewind(f);
    if (!out.empty() && fread(&out[0], 1, out.size(), f) != out.size())
        FuzzFail("the joint's record reads short");
    fclose(f);
    return out;
}

void PutDWord(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The file form around objects of those types and joints of those kinds
// (bound to the slots given), with each joint's record.
std::string FileForm(const std::vector<uint32_t>& objects, const std::vector<cJoint*>& joints,
                     const std::vector<uint32_t>& bodySlots)
{
    std::string out = "PhysFile";
    PutDWord(out, uint32_t(objects.size()));
    PutDWord(out, 0);
    PutDWord(out, uint32_t(joints.size()));
    PutDWord(out, 0);
    for (uint32_t t : objects)
        PutDWord(out, t);
    for (cJoint* j : joints)
        PutDWord(out, uint32_t(j->type));
    for (uint32_t b : bodySlots)
        PutDWord(out, b);
    out.append("objects", 8);
    out.append("joints", 7);
    for (cJoint* j : joints)
        out += JointFileRecord(*j);
    out.append("PhysManOut", 11);
    return out;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    PhysFuzzInit();
    std::vector<std::string> seeds;
    seeds.push_back(FileForm({}, {}, {}));
    cPhysicsObject door(1.0f, 0.1f, 0), post(0.0f, 0.1f, 0);
    door.SetPosition(1, 0, 0);
    cJoint hinge(PHYS_JOINT_HINGE);
    hinge.SetBodies(nullptr, &door);
    static_cast<cHinge*>(hinge.constraint)->Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
    static_cast<cHinge*>(hinge.constraint)->SetAngleConstraint(-30, 60);
    cJoint rail(PHYS_JOINT_PRISMATIC);
    rail.SetBodies(&door, nullptr);
    static_cast<cPrismatic*>(rail.constraint)->Init(tVect3(0, 0, 0), tVect3(2, 0, 0));
    cJoint ball(PHYS_JOINT_BALL_AND_SOCKET);
    ball.SetBodies(&door, &post);
    const uint32_t box = 4;   // a box body
    seeds.push_back(FileForm({box, box}, {&hinge}, {0xffff, 1}));
    seeds.push_back(FileForm({box, box, box}, {&rail, &hinge, &ball}, {0, 0xffff, 0xffff, 2, 0, 1}));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysFuzzInit();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        cPhysManager m(8, 8);
        LoadInto(m, bytes);
        cByteStream block;
        if (!m.Save(&block))
            FuzzFail("what a file loaded does not save as a block");
        std::vector<unsigned char> copy(block.GetBuf(), block.GetBuf() + block.GetSize());
        cByteStream in;
        in.SetBuf(copy.data(), int(copy.size()), 0);
        cPhysManager other(8, 8);
        try
        {
            if (!other.Load(&in))
                FuzzFail("what a file loaded saves a block that does not load");
        }
        catch (const cBackTraceException&)
        {
            FuzzFail("what a file loaded saves a block that does not load");
        }
    }
    FuzzEndInput();
    return 0;
}
