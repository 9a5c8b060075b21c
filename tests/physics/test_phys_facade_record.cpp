// The saved record of a physics object: layout, what loading restores, and
// broken records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "phys_facade_test_support.h"
#include "phys_step_by_hand.h"

using namespace phys_facade_test;

namespace {

// Each test turns a physics object into its 868-byte record or back, then compares bytes or
// fields. Dress gives an object distinctive values, Saved writes it through a memory stream into a
// byte string, and LoadBytes feeds such a string, whole, cut or altered, into an object. The
// movement speeds are static in cPhysicsObject yet travel in the record, so saving reads and
// loading overwrites state that the objects share. Tests that depend on those speeds therefore set
// them first.
class cRecord : public cFacadeTest
{
protected:
    static std::string Saved(cPhysicsObject& o)
    {
        cByteStream s;
        EXPECT_EQ(o.Save(&s), 1);
        // The size is passed explicitly because a record contains zero bytes, at which a plain C
        // string would end.
        return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    }
    // Loads bytes into o through a stream reading them.
    static int LoadBytes(cPhysicsObject& o, const std::string& bytes)
    {
        cByteStream s;
        // The stream reads from this copy, so it has to live until Load returns; the caller's
        // record stays as it was and can be loaded again.
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        s.SetBuf(copy.data(), static_cast<int>(copy.size()), 0);
        return o.Load(&s);
    }
};

// A sphere with every saved field set apart from its defaults.
void Dress(cPhysicsObject& o)
{
    cPhysObj& b = *o.physObj;
    b.objIndex = 7;
    o.SetPosition(1, 2, 3);
    o.SetOrientation(0.3f, 0, 0);
    // Row 2, column 1 is element 2 * 3 + 1 = 7 of the matrix, so this value is found at 60 + 7 * 4
    // = 88 in the record.
    b.auxBasis.m[2][1] = 0.25f;
    b.linearSpeed = tVect3(4, 5, 6);
    b.angularSpeed = tVect3(0.1f, 0.2f, 0.3f);
    // This raises the permanent force count above what a fresh sphere starts with. The load test
    // needs the difference to tell a restored count from a constructed one.
    o.AddPermForce(tVect3(0, 30, 0), tVect3(0, 0, 1));
    b.AddInstForce(tVect3(2, 0, 0));
    b.torque = tVect3(7, 8, 9);
    b.axisX = tVect3(0, 1, 0);
    o.dimensions = tVect3(0.5f, 0, 0);
    b.restitution = 0.4f;
    b.frictionCoef = 0.6f;
    b.normalSpinKeep = 0.7f;
    b.tangentSpinKeep = 0.8f;
    b.airFriction2 = 0.05f;
    b.reservedForceId = 1;
    b.weightForceId = 0;
    b.thirdForceId = 3;
    // Assigned rather than or-ed in, so that the tests can compare the whole flag word with a
    // known value.
    b.flags = 0x123000u;
    o.testFlags = 6;
    o.solveFlags = -7;
    o.ignoreFlags = 2;
    o.SetColLOD(0xABCDu);
    // The sixth value, 0.6, and the last two, 0.4 and 0.3, have no slot in the record: its floats
    // from 736 to 764 go from 2.5 straight to 3.0 and end with 0.35.
    cPhysicsObject::speed = {3.5f, 2.5f, 1.25f, 5.0f, 2.5f, 0.6f, 3.0f, 0.02f, 0.35f, 0.4f, 0.3f};
}

TEST_F(cRecord, EachFieldAtItsOffset)
{
    cPhysicsObject o(2.0f, 0.5f, 0);
    Dress(o);
    const std::string rec = Saved(o);
    ASSERT_EQ(rec.size(), 868u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.data());
    const cPhysObj& b = *o.physObj;
    // Words are decoded as little-endian at fixed byte offsets, so the layout is checked
    // independently of the host's byte order and of how the structures are laid out in memory.
    auto I = [p](int at) { return static_cast<int32_t>(LoadLE32(p + at)); };
    auto F = [p](int at) { return LoadLEFloat(p + at); };
    // The two counts frame the force arrays: four records of 28 bytes from 160 end at 272, where
    // the instantaneous count stands, and sixteen from 276 end at 724, where the torque begins.
    const struct
    {
        int at;
        int32_t want;
    } ints[] = {{0, 7},      {4, 6},       {156, b.nPermForces}, {272, b.nInstForces}, {836, 1}, {840, 0}, {844, 3},
                {848, 0x123000}, {852, 6}, {856, -7},         {860, 2},             {864, 0xABCD}};
    for (const auto& c : ints)
        EXPECT_EQ(I(c.at), c.want) << "offset " << c.at;
    const struct
    {
        int at;
        float want;
    } floats[] = {
        {8, b.invMass},       {12, 1},    {16, 2},    {20, 3},
        {24, b.orientation.m[0][0]}, {28, b.orientation.m[0][1]}, {56, b.orientation.m[2][2]},
        {60 + 7 * 4, 0.25f},  {96, b.inertia.m[0][0]}, {128, b.inertia.m[2][2]},
        {132, 4},  {140, 6},  {144, 0.1f}, {152, 0.3f},
        {724, 7},  {732, 9},
        {736, 3.5f}, {740, 2.5f}, {744, 1.25f}, {748, 5.0f}, {752, 2.5f}, {756, 3.0f}, {760, 0.02f}, {764, 0.35f},
        {768, 0},  {772, 1},  {780, b.axisY.x}, {796, b.axisZ.y}, {800, 1},
        {804, 0.5f}, {816, 0.4f}, {820, 0.6f}, {824, 0.7f}, {828, 0.8f}, {832, 0.05f},
    };
    for (const auto& c : floats)
        EXPECT_EQ(F(c.at), c.want) << "offset " << c.at;
    // Force records of 28 bytes: id, force, application point; all four
    // permanent and sixteen instantaneous ones, counted or not.
    for (int i = 0; i < 4; i++)
    {
        const int at = 160 + 28 * i;
        EXPECT_EQ(I(at), b.permForces[i].id);
        EXPECT_EQ(F(at + 8), b.permForces[i].force.y);
        EXPECT_EQ(F(at + 24), b.permForces[i].applPoint.z);
    }
    EXPECT_EQ(F(276 + 4), 2.0f);
    // The last slot starts at 276 + 28 * 15 = 696, with its force at 700. Unused slots are written
    // too, which keeps the record at one length whatever the counts are.
    EXPECT_EQ(F(276 + 28 * 15 + 4), b.instForces[15].force.x);
}

TEST_F(cRecord, LoadRestoresIntoAFreshObjectOfTheSameType)
{
    cPhysicsObject saved(2.0f, 0.5f, 0);
    Dress(saved);
    saved.physObj->flags &= ~PHYS_STATE_ACTIVE;
    const std::string rec = Saved(saved);
    const tSpeeds savedSpeeds = cPhysicsObject::speed;

    cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
    // Changed after the record was taken and different from the 0.6 in Dress, so finding 0.45
    // after the load proves that this coefficient was left alone.
    cPhysicsObject::speed.crouchRunCoef = 0.45f;
    cPhysicsObject fresh(9.0f, 1.5f, 0);
    fresh.physObj->flags &= ~PHYS_STATE_ACTIVE;
    // Cleared so that the 6 expected after loading can only have come from Load.
    fresh.geometricType = 0;
    const int permCount = fresh.physObj->nPermForces;
    const float inertia = fresh.physObj->inertia.m[0][0];
    // The record carries the saved inertia at offset 96, so without this difference the later
    // check could not tell a kept inertia from a loaded one.
    ASSERT_NE(inertia, saved.physObj->inertia.m[0][0]);
    ASSERT_EQ(LoadBytes(fresh, rec), 1);
    const cPhysObj& a = *saved.physObj;
    const cPhysObj& b = *fresh.physObj;
    EXPECT_EQ(b.objIndex, 7);
    EXPECT_EQ(fresh.objType, 6);
    EXPECT_EQ(b.invMass, a.invMass);
    ExpectVect(b.position, a.position, 0);
    EXPECT_EQ(b.orientation.m[1][2], a.orientation.m[1][2]);
    EXPECT_EQ(b.auxBasis.m[2][1], 0.25f);
    ExpectVect(b.linearSpeed, a.linearSpeed, 0);
    ExpectVect(b.angularSpeed, a.angularSpeed, 0);
    ExpectVect(b.permForces[1].force, a.permForces[1].force, 0);
    ExpectVect(b.instForces[0].force, a.instForces[0].force, 0);
    ExpectVect(b.torque, a.torque, 0);
    ExpectVect(b.axisX, tVect3(0, 1, 0), 0);
    ExpectVect(fresh.dimensions, tVect3(0.5f, 0, 0), 0);
    EXPECT_EQ(b.restitution, 0.4f);
    EXPECT_EQ(b.frictionCoef, 0.6f);
    EXPECT_EQ(b.normalSpinKeep, 0.7f);
    EXPECT_EQ(b.tangentSpinKeep, 0.8f);
    EXPECT_EQ(b.airFriction2, 0.05f);
    EXPECT_EQ(b.thirdForceId, 3);
    EXPECT_EQ(fresh.testFlags, 6);
    EXPECT_EQ(fresh.solveFlags, -7);
    EXPECT_EQ(fresh.ignoreFlags, 2);
    EXPECT_EQ(fresh.colLOD, 0xABCDu);
    // The force counts come back with their records (a permanent force the
    // host added, the forces pending for the next step); the body inertia
    // is the fresh object's.
    EXPECT_NE(a.nPermForces, permCount);
    EXPECT_EQ(b.nPermForces, a.nPermForces);
    EXPECT_EQ(b.nInstForces, a.nInstForces);
    EXPECT_EQ(b.inertia.m[0][0], inertia);
    // Flags restored plus stopped and commands taken; not activated.
    EXPECT_EQ(b.flags, 0x123000u | 0x44000u);
    EXPECT_EQ(fresh.geometricType, 6);
    // Speeds: all but the crouch-run coefficient and the accelerations.
    const tSpeeds& s = cPhysicsObject::speed;
    EXPECT_EQ(s.forwardSpeed, savedSpeeds.forwardSpeed);
    EXPECT_EQ(s.strafeRunCoef, savedSpeeds.strafeRunCoef);
    EXPECT_EQ(s.crouchCoef, savedSpeeds.crouchCoef);
    EXPECT_EQ(s.crouchRunCoef, 0.45f);
    // Both accelerations still hold the defaults assigned before the load, not the 0.4 and 0.3
    // that were current when the record was saved.
    EXPECT_EQ(s.acceleration, 0.2f);
    EXPECT_EQ(s.strafeAcceleration, 0.2f);
    // The active bit wakes the loaded object.
    std::string active = rec;
    // Offset 848 is the flag word. With only 0x40 stored there, the loaded object ends with 0x40
    // plus 0x44000, that is 0x44040.
    StoreLE32(&active[848], 0x40);
    fresh.physObj->flags = 0;
    LoadBytes(fresh, active);
    EXPECT_EQ(fresh.physObj->flags, 0x44040u);
}

TEST_F(cRecord, AManagedObjectKeepsItsSlot)
{
    cPhysicsObject saved;
    saved.physObj->objIndex = 9;
    const std::string rec = Saved(saved);
    cIndexedManager manager(0);
    cPhysicsObject managed, unmanaged;
    managed.SetPhysManager(&manager);
    managed.physObj->objIndex = 2;
    LoadBytes(managed, rec);
    LoadBytes(unmanaged, rec);
    // The record says 9 for both objects. The managed one keeps 2, since its index is its place in
    // the manager, while the unmanaged one takes the 9.
    EXPECT_EQ(managed.physObj->objIndex, 2);
    EXPECT_EQ(unmanaged.physObj->objIndex, 9);
}

TEST_F(cRecord, ShortRecordsRaiseAndChangeNothing)
{
    cPhysicsObject source(2.0f, 0.5f, 0);
    Dress(source);
    const std::string rec = Saved(source);
    cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
    // The cuts cover an empty record, a split first word, a missing second word, a break inside
    // the matrices, the point just before the static speeds, and a single missing byte.
    for (size_t cut : {0u, 1u, 4u, 100u, 736u, 867u})
    {
        SCOPED_TRACE(cut);
        cPhysicsObject target(PhysObjType(6), 0);
        const std::string before = Saved(target);
        EXPECT_THROW(LoadBytes(target, rec.substr(0, cut)), cBackTraceException);
        // Comparing whole saved records shows that even a failure on the last byte leaves no field
        // half loaded. The speed check below covers the static part: 3.0 is the default, the
        // record holds 3.5.
        EXPECT_EQ(Saved(target), before);
        EXPECT_EQ(cPhysicsObject::speed.forwardSpeed, 3.0f);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("[PHYS] ERROR reading object"), std::string::npos);
    EXPECT_NE(log.find("Error in file"), std::string::npos);
    EXPECT_NE(log.find("cPhysicsObject::Load"), std::string::npos);
}

TEST_F(cRecord, FileForms)
{
    cPhysicsObject o;
    o.SetPosition(1, 1, 1);
    const std::string before = Saved(o);
    // A null file counts as a successful load that does nothing, whereas saving to a null file
    // returns 0.
    EXPECT_EQ(o.Load(static_cast<FILE*>(nullptr)), 1);
    EXPECT_EQ(Saved(o), before);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(o.Save(f), 1);
    EXPECT_EQ(ftell(f), 868);
    // C requires a repositioning call between writing and reading the same stream; this one also
    // returns to the record's first byte.
    rewind(f);
    std::string back(868, '\0');
    ASSERT_EQ(fread(&back[0], 1, 868, f), 868u);
    EXPECT_EQ(back, before);
    fclose(f);
    // A write the file refuses reports 0.
    FILE* ro = fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(o.Save(ro), 0);
    fclose(ro);
    EXPECT_EQ(o.Save(static_cast<FILE*>(nullptr)), 0);
}

// Records full of non-finite and huge numbers, every flag bit and wild
// indices load into every kind and step on without fault.
TEST_F(cRecord, WildRecordsLoadAndStep)
{
    // The fixed seed gives the same records on every run, so a failure can be repeated from the
    // traced number: 1003 is type 10, round 3.
    std::mt19937 random(80);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-40f, 0.0f, -1.0f};
    const int32_t wildInts[] = {-1, 4, 100, -100000, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u), 3};
    for (int type : {0, 1, 2, 3, 4, 5, 6, 10})
    {
        for (int round = 0; round < 6; round++)
        {
            SCOPED_TRACE(type * 100 + round);
            std::string rec(868, '\0');
            for (int at = 0; at < 868; at += 4)
            {
                const uint32_t pick = random();
                if (pick % 3 == 0)
                    StoreLEFloat(&rec[at], specials[(pick >> 4) % 8]);
                else if (pick % 3 == 1)
                    StoreLE32(&rec[at], static_cast<uint32_t>(wildInts[(pick >> 4) % 7]));
                else
                    StoreLE32(&rec[at], random());
            }
            // Odd rounds set every flag bit at once, a combination that random words would hardly
            // ever produce.
            if (round % 2)
                StoreLE32(&rec[848], 0xFFFFFFFFu);
            cPhysicsObject o(PhysObjType(type), 0);
            tVect3 pts[] = {{1, 0, 1}, {5, 0, 5}};
            // The object gets a route before the load, so the stepping starts from wild values
            // combined with a walk already under way.
            o.WalkForward2(pts, 2);
            ASSERT_EQ(LoadBytes(o, rec), 1);
            PhysStepByHand(o, 100);
            EXPECT_EQ(Saved(o).size(), 868u);
        }
    }
    // The loads wrote wild numbers into the static speeds, which would outlive this test's
    // objects.
    cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
}

} // namespace
