// The vehicle's saved record: its size and round trip, broken records
// refused with the vehicle left as it was, and a saved "PhysMan" block with
// a vehicle under a fixed-seed mutation run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_mutator.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "phys_manager_test_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_manager.h"
#include "physics/phys_vehicle.h"

namespace {

using phys_vehicle_test::BuildTestCar;
using phys_vehicle_test::kVehBump;
using phys_vehicle_test::kVehDamper;
using phys_vehicle_test::kVehMax;
using phys_vehicle_test::kVehRest;
using phys_vehicle_test::kVehSpring;

// Offsets in a 4-wheel, 2-box record.
constexpr size_t kVehRecWheelCount = 868;
// The first wheel part follows the four-byte wheel count: 868 + 4 = 872. Four parts of 1290 bytes
// then end at 6032, which leaves 26 bytes before the box count at 6058.
constexpr size_t kVehRecWheels = 872;
// One wheel's share of the record, 1290 bytes, which is the step from one wheel to the next. It
// begins with the suspension record, so an offset inside that record can be added directly to the
// start of a part.
constexpr size_t kVehRecWheelPart = 353 + 868 + 45 + 24;
constexpr size_t kVehRecBumpColision = 104;   // inside a suspension record
constexpr size_t kVehRecBoxCount = 6058;
constexpr size_t kVehRecBoxes = 6062;
// Holds for exactly 4 wheels and 2 boxes: the boxes start at 6062 and 624 bytes remain for them. A
// change to the saved layout has to be carried into these offsets, or the broken-record cases
// below damage the wrong field.
constexpr size_t kVehRecSize = 6686;

// Uses EXPECT because gtest's ASSERT macros return without a value and don't compile in a function
// that returns a string. A failed save is therefore reported and the test goes on with whatever
// the stream holds.
std::string VehSave(cPhysVehicle& v)
{
    cByteStream s(8192, 0);
    EXPECT_EQ(v.Save(&s), 1);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

// Loads from a private buffer of exactly the record's length, so a cut record ends where its bytes
// end. The copy is declared before the stream and so outlives it.
int VehLoad(cPhysVehicle& v, const std::string& bytes)
{
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cByteStream s(8192, 0);
    s.SetBuf(copy.data(), int(copy.size()), 0);
    return v.Load(&s);
}

// Gives each test a built car whose state is set away from plain defaults, so that a field lost in
// saving or loading shows up as a difference.
class cVehicleRecord : public phys_manager_test::cManagerTest
{
protected:
    void SetUp() override
    {
        phys_manager_test::cManagerTest::SetUp();
        m_car = snew<cPhysVehicle>();
        BuildTestCar(m_car, tVect3(3, 4, 5));
        m_car->SetAxleState(1, 0);
        m_car->SetABS(1);
        m_car->SetHDC(1);
        m_car->HandBrake(1);
        m_car->BreakWheel(1);
        // Set by hand, since no step is run here to press the spring onto its bump stop. The depth
        // 0.125 is exact in binary, so the round trip can compare it with plain equality.
        m_car->suspensions[2]->colisionPending = 1;
        m_car->suspensions[2]->bumpColision.depth = 0.125f;
        m_car->suspensions[2]->bumpColision.nPoints = 1;
    }
    void TearDown() override
    {
        // The car goes before the base fixture is torn down, the reverse of the order in SetUp.
        sdelete(m_car);
        phys_manager_test::cManagerTest::TearDown();
    }
    cPhysVehicle* m_car = nullptr;
};

TEST_F(cVehicleRecord, RoundTrip)
{
    const std::string rec = VehSave(*m_car);
    ASSERT_EQ(rec.size(), kVehRecSize);
    EXPECT_EQ(LoadLE32(rec.data() + kVehRecWheelCount), 4u);
    EXPECT_EQ(LoadLE32(rec.data() + kVehRecBoxCount), 2u);
    // Saving is deterministic.
    EXPECT_EQ(VehSave(*m_car), rec);

    cPhysVehicle back;
    // Set to something other than the expected result, so that finding rear-wheel drive after the
    // load shows that loading put it back.
    back.SetTractionType(VEH_TRACTION_ALL);
    ASSERT_EQ(VehLoad(back, rec), 1);
    // Fatal on a mismatch, because the loop below indexes four wheels and suspensions.
    ASSERT_EQ(back.GetNumWheels(), 4u);
    for (unsigned i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        tVect3 a, b;
        m_car->GetPosSpring(i, a);
        back.GetPosSpring(i, b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(back.tireOffsets[i], m_car->tireOffsets[i]);
        EXPECT_EQ(back.wheels[i]->flags, m_car->wheels[i]->flags);
        EXPECT_EQ(back.suspensions[i]->restLength, kVehRest);
        EXPECT_EQ(back.suspensions[i]->bumpLength, kVehBump);
        EXPECT_EQ(back.suspensions[i]->maxLength, kVehMax);
        // Links between parts must point into the loaded vehicle; a pointer carried over from the
        // saved car would dangle once that car is freed.
        EXPECT_EQ(back.suspensions[i]->wheel, back.wheels[i]);
        EXPECT_EQ(back.wheels[i]->owner, &back);
    }
    EXPECT_EQ(back.suspensions[2]->colisionPending, 1);
    EXPECT_EQ(back.suspensions[2]->bumpColision.depth, 0.125f);
    EXPECT_EQ(back.control, m_car->control);
    EXPECT_EQ(back.assists, m_car->assists);
    ASSERT_EQ(back.nOwnBoxes, 2);
    for (int k = 0; k < 2; ++k)
    {
        // One corner and one plane stand for each box; the byte comparison at the end of the test
        // covers the rest.
        EXPECT_EQ(back.boxOffsets[k], m_car->boxOffsets[k]);
        EXPECT_EQ(back.ownBoxes[k].corners[6], m_car->ownBoxes[k].corners[6]);
        EXPECT_EQ(back.ownBoxes[k].planes[5].octant, m_car->ownBoxes[k].planes[5].octant);
    }
    float len[2];
    int n = 0;
    back.GetBascLen(len, n, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(len[1], 0.8f);
    // What the record does not carry comes from Create.
    EXPECT_EQ(back.GetTractionType(), VEH_TRACTION_REAR);
    EXPECT_EQ(back.GetDiffRatio()[0], 2.3f);
    EXPECT_EQ(back.GetDiffRatio()[1], 2.3f);
    EXPECT_EQ(back.GetDiffRatio()[2], 2.6f);
    // Everything after the object record comes back byte for byte.
    EXPECT_EQ(VehSave(back).substr(kVehRecWheelCount), rec.substr(kVehRecWheelCount));
}

TEST_F(cVehicleRecord, ALoadedCarKeepsItsKindOfGearbox)
{
    // The control byte says whether the gearbox shifts by itself, and the
    // gearbox is made from it: a loaded automatic shifts up past its shift
    // speed as the saved one does, a manual stays in its gear.
    for (const bool automatic : {true, false})
    {
        cPhysVehicle saved;
        BuildTestCar(&saved, tVect3(0, 2, 0), automatic);
        cPhysVehicle back;
        ASSERT_EQ(VehLoad(back, VehSave(saved)), 1) << automatic;
        for (cPhysVehicle* car : {&saved, &back})
        {
            cPhysGearbox& g = *car->gearbox;
            ASSERT_EQ(car->GetCurGear(), 1) << automatic;
            // An automatic holds its shift until the clutch has passed 0.99999. Starting it at 1
            // lets a single Update change gear instead of some 200.
            g.clutch = 1.0f;
            g.rpm = g.shiftUpRpm + 1000.0f;
            g.Update();
        }
        EXPECT_EQ(back.GetGearboxType(), automatic ? GEARBOX_AUTOMATIC : GEARBOX_MANUAL);
        // Pins the gear itself; comparing the two cars alone would also pass if neither had
        // shifted.
        EXPECT_EQ(saved.GetCurGear(), automatic ? 2 : 1);
        EXPECT_EQ(back.GetCurGear(), saved.GetCurGear()) << automatic;
    }
}

TEST_F(cVehicleRecord, BrokenRecordsAreRefused)
{
    const std::string good = VehSave(*m_car);
    // Returns a copy of the good record with one 32-bit little-endian word replaced, so each case
    // has a single thing wrong with it.
    const auto withWord = [&](size_t at, uint32_t v) {
        std::string b = good;
        StoreLE32(&b[at], v);
        return b;
    };
    // Counts are tried outside what is accepted, including values that turn negative as a signed
    // int. The cuts fall in different sections: 872 + 1290 + 50 = 2212, for example, is 50 bytes
    // into the second wheel's suspension record, after a whole first wheel has been read.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wheel count 0", withWord(kVehRecWheelCount, 0)},
        {"wheel count 3", withWord(kVehRecWheelCount, 3)},
        {"wheel count 5", withWord(kVehRecWheelCount, 5)},
        {"wheel count 2^31", withWord(kVehRecWheelCount, 0x80000000u)},
        {"box count -1", withWord(kVehRecBoxCount, 0xFFFFFFFFu)},
        {"box count 2^31", withWord(kVehRecBoxCount, 0x80000000u)},
        {"box count 65", withWord(kVehRecBoxCount, 65)},
        {"cut in the object record", good.substr(0, 500)},
        {"cut before the wheel count", good.substr(0, kVehRecWheelCount + 2)},
        {"cut in a suspension record", good.substr(0, kVehRecWheels + kVehRecWheelPart + 50)},
        {"cut in a bump-stop contact", good.substr(0, kVehRecWheels + kVehRecBumpColision + 100)},
        {"cut in a box", good.substr(0, kVehRecBoxes + 100)},
        {"last byte missing", good.substr(0, kVehRecSize - 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Marks the log's end before the load, so that the refusal line of an earlier case can't
        // satisfy this one.
        const size_t logged = LogSize();
        // Every case loads into the same car. A loader that changed it before finding the fault
        // would fail the byte comparison below, so a record has to be checked in full before
        // anything is replaced.
        EXPECT_EQ(VehLoad(*m_car, c.bytes), 0);
        EXPECT_NE(LogTextFrom(logged).find("vehicle record refused"), std::string::npos);
        // The vehicle is as it was.
        EXPECT_EQ(VehSave(*m_car), good);
    }
}

TEST_F(cVehicleRecord, ManagerBlockWithAVehicleUnderMutation)
{
    cPhysManager src(4, 0);
    // Neither the car nor the box is deleted by this test; once added they are left to the
    // manager.
    cPhysVehicle* car = snew<cPhysVehicle>();
    BuildTestCar(car, tVect3(0, 2, 0));
    ASSERT_EQ(src.AddObject(car, 1), 1);
    ASSERT_EQ(src.AddObject(phys_manager_test::NewBox(), 1), 1);
    cByteStream s(16384, 0);
    ASSERT_EQ(src.Save(&s), 1);
    const std::string good(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    const auto load = [](cPhysManager& m, const std::string& bytes) {
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        cByteStream in(8192, 0);
        in.SetBuf(copy.data(), int(copy.size()), 0);
        return m.Load(&in);
    };
    {
        cPhysManager m(4, 0);
        // The undamaged block must load and yield a vehicle first, otherwise the mutations might
        // not reach the vehicle's loader at all.
        ASSERT_EQ(load(m, good), 1);
        ASSERT_NE(dynamic_cast<cPhysVehicle*>(m.objects[0]), nullptr);
    }
    // With a fixed seed the sequence of mutations repeats from run to run, so the k printed on a
    // failure leads back to the same bytes.
    cByteMutator mutator(86u);
    // One manager serves all 2000 loads, so anything left behind by one of them would be met by
    // the next.
    cPhysManager m(4, 0);
    int loaded = 0;
    for (int k = 0; k < 2000; ++k)
    {
        try
        {
            // The second list holds counts at and around the accepted ones: 4 wheels is valid,
            // while 3, 5, 65, 0x80000000 and 0xFFFFFFFF appear among the refused records above.
            loaded += load(m, mutator.Mutate(good, {0, 1, 0xFFFF}, {0, 3, 4, 5, 64, 65, 0xFFFFFFFFu, 0x80000000u}));
        }
        catch (const cBackTraceException&)
        {}
        // Runs whether the load succeeded, was refused or threw partway, and must empty the
        // manager in each case.
        m.Clean();
        ASSERT_EQ(m.nObjects, 0) << k;
    }
    // Some mutated blocks must still be accepted, or the run would have exercised refusals alone.
    EXPECT_GT(loaded, 0);
}

} // namespace
