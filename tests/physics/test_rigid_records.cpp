// Short and broken records: every reader keeps its presets for what the
// stream cannot supply, reads a bone name within 32 bytes and reports the
// failure; a refused write is reported too.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "physics/rigid_body.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

// A body with every field away from its constructor value.
void Fill(cPhysObject& body)
{
    // Values differ from what the short-record cases expect as presets (id, type and idleCount -1,
    // flags all ones), so a field that was read can be told from one that was not.
    body.id = 11;
    body.tag = 3;
    body.flags = PHYS_BODY_NO_GRAVITY;
    body.idleCount = 5;
    cPhysMass mass;
    // Density 2 and radius 0.5 give a mass of 2 * 4.18879 * 0.125, about 1.047, so a loaded mass
    // cannot be confused with the 0 of a cut record.
    mass.SetSphere(2.0f, 0.5f);
    body.SetMass(mass);
    body.SetPosition(tVect3(1, 2, 3));
    body.SetLinearSpeed(tVect3(4, 5, 6));
    // Already of unit length: 4 * 0.25 = 1. It also differs from the constructor's q[0] of 1,
    // which the short-record test relies on.
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    body.SetRotation(q);
}

// Takes the bytes by value, so the caller's record stays whole for the next case. The min keeps a
// size beyond the end from padding the record with zeros.
std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, size_t size)
{
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

TEST(cRigidRecordTest, ShortBodyRecordsKeepThePresets)
{
    cPhysObject full;
    Fill(full);
    cByteStream out;
    full.Save(&out);
    const std::vector<unsigned char> bytes = Bytes(out);

    struct tCase
    {
        size_t size;
        int id, type, idle;
        float invMass, mass, posX;
    };
    // Sizes step through the record in reading order, so each row shows which fields were complete
    // before the cut. The last, 307, is one byte short of the 308-byte body: the values checked
    // here all arrive, yet Load still returns 0.
    const tCase cases[] = {
        {0, -1, -1, -1, 0.0f, 0.0f, 0.0f},             // nothing: every preset
        {2, -1, -1, -1, 0.0f, 0.0f, 0.0f},             // inside the first word
        {14, 11, -1, -1, 0.0f, 0.0f, 0.0f},            // inside the type
        {24, 11, PHYS_BODY_PLAIN, 5, full.invMass, 0.0f, 0.0f},
        {198, 11, PHYS_BODY_PLAIN, 5, full.invMass, 0.0f, 1.0f},   // inside the mass: it reads 0
        {307, 11, PHYS_BODY_PLAIN, 5, full.invMass, full.mass.mass, 1.0f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.size);
        tReadStream in(Cut(bytes, c.size));
        cPhysObject body;
        EXPECT_EQ(body.Load(&in.stream), 0);
        EXPECT_FALSE(in.stream.IsValid());
        EXPECT_EQ(body.id, c.id);
        EXPECT_EQ(body.type, c.type);
        EXPECT_EQ(body.idleCount, c.idle);
        EXPECT_EQ(body.invMass, c.invMass);
        EXPECT_EQ(body.mass.mass, c.mass);
        EXPECT_EQ(body.pos[0], c.posX);
        if (c.size < 12)
        {
            EXPECT_EQ(body.flags, 0xFFFFFFFFu);
        }
        // Compares two truths: q[0] must still be 1 for the cuts at 0, 2, 14 and 24, and must have
        // changed to 0.5 for those at 198 and 307.
        EXPECT_EQ(body.q[0] == 1.0f, c.size < 100);   // the constructor's q until it is read
    }
}

TEST(cRigidRecordTest, ShortBoneNamesAreBoundedAndReported)
{
    cPhysObjectBone named;
    Fill(named);
    named.SetBoneName("BipSpine");
    cByteStream out;
    named.Save(&out);
    const std::vector<unsigned char> record = Bytes(out);
    // The base body takes the first 308 bytes and the name follows with its terminating zero, so
    // "BipSpine" adds 9 and the whole record is 317.
    const std::vector<unsigned char> body(record.begin(), record.begin() + 308);

    auto with = [&](const std::string& tail) {
        std::vector<unsigned char> bytes = body;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct tCase
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
        std::string boneName;
        unsigned pos;   // where the stream stops
    };
    // With forty letters and no zero the reader consumes 32 bytes, keeps 31 characters and leaves
    // 8 unread. The empty name is built as string(1, '\0') because a plain literal would convert
    // to a string of no bytes, which is the "no name at all" case.
    const tCase cases[] = {
        {"whole", record, 1, "BipSpine", 308 + 9},
        {"no zero within 32 bytes", with(std::string(40, 'A')), 0, std::string(31, 'A'), 308 + 32},
        {"name cut short", with("Bip"), 0, "Bip", 308 + 3},
        {"no name at all", body, 0, "", 308},
        {"body cut", Cut(record, 100), 0, "", 100},
        {"empty name", with(std::string(1, '\0')), 1, "", 309},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tReadStream in(c.bytes);
        cPhysObjectBone bone;
        // A name set beforehand shows that a failed load clears or replaces it, even when the body
        // itself is cut and no name is reached.
        bone.SetBoneName("previous");
        EXPECT_EQ(bone.Load(&in.stream), c.result);
        EXPECT_EQ(std::string(bone.GetBoneName()), c.boneName);
        EXPECT_EQ(in.stream.GetPos(), c.pos);
    }
}

TEST(cRigidRecordTest, ShortMassLimitAndJointRecords)
{
    cPhysMass mass;
    mass.SetBox(2.0f, tVect3(1, 1, 1));
    cByteStream massOut;
    mass.Save(&massOut);
    {
        tReadStream in(Cut(Bytes(massOut), 0));
        cPhysMass loaded;   // fresh: centre words all ones
        EXPECT_EQ(loaded.Load(&in.stream), 0);
        // The mass becomes 0 although a fresh description holds -1, while the centre keeps its
        // all-ones words, which are NaN and so need isnan rather than a comparison.
        EXPECT_EQ(loaded.mass, 0.0f);
        EXPECT_TRUE(std::isnan(loaded.center[0]));
        EXPECT_EQ(loaded.IsValid(), 0);
    }
    {
        tReadStream in(Cut(Bytes(massOut), 20));
        cPhysMass loaded;
        EXPECT_EQ(loaded.Load(&in.stream), 0);
        EXPECT_EQ(loaded.mass, 2.0f);
        // Mass takes bytes 0 to 4 and the centre 4 to 16, so 20 bytes end right after the first
        // tensor entry.
        EXPECT_EQ(loaded.I[0], mass.I[0]);   // 16 to 20
        EXPECT_TRUE(std::isnan(loaded.I[1]));
    }

    cTestJoint joint;
    joint.id = 6;
    joint.SetLimitParam(PHYS_PARAM_HI_STOP, 1.0f);
    joint.SetLimitParam(PHYS_PARAM_BOUNCE, 0.5f);
    cByteStream jointOut;
    joint.Save(&jointOut);
    const std::vector<unsigned char> bytes = Bytes(jointOut);
    struct tCase
    {
        size_t size;
        int id;
        float highStop, bounce;
    };
    // The joint's own part is 12 bytes and the limit record 44, so 55 loses only the last byte of
    // the draw style.
    const tCase cases[] = {
        {0, -1, INFINITY, 0.0f},
        {12, 6, INFINITY, 0.0f},
        {12 + 16, 6, 1.0f, 0.0f},     // the limit's first four floats
        {55, 6, 1.0f, 0.5f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.size);
        tReadStream in(Cut(bytes, c.size));
        cTestJoint loaded;
        EXPECT_EQ(loaded.Load(&in.stream), 0);
        EXPECT_EQ(loaded.id, c.id);
        float v = 0.0f;
        loaded.GetLimitParam(PHYS_PARAM_HI_STOP, v);
        EXPECT_EQ(v, c.highStop);
        loaded.GetLimitParam(PHYS_PARAM_BOUNCE, v);
        EXPECT_EQ(v, c.bounce);
        loaded.GetLimitParam(PHYS_PARAM_STOP_ERP, v);
        // Never set on the saved joint, so the stored value and the preset are both 0.2 and the
        // check holds at every cut.
        EXPECT_EQ(v, 0.2f);
    }
}

TEST(cRigidRecordTest, RefusedWritesAreReported)
{
    cPhysObjectBone bone;
    bone.SetBoneName("BipHead");
    struct tCase
    {
        int maxSize;
        std::function<int(cByteStream&)> save;
    };
    cTestJoint joint;
    cPhysMass mass;
    mass.SetZero();
    const tCase cases[] = {
        {100, [&](cByteStream& s) { return bone.cPhysObject::Save(&s); }},
        {308, [&](cByteStream& s) { return bone.Save(&s); }},   // room for the body, not the name
        {40, [&](cByteStream& s) { return joint.Save(&s); }},
        {8, [&](cByteStream& s) { return mass.Save(&s); }},
    };
    for (const tCase& c : cases)
    {
        cByteStream out;
        // The cap must be set before saving; each limit is smaller than the record being written.
        out.SetMaxSize(c.maxSize);
        EXPECT_EQ(c.save(out), 0) << c.maxSize;
    }
}

} // namespace
