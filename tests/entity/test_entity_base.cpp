// The base entity's registration, keys and key handling, and the class
// registry's factory and key declaration file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"

namespace
{

// A class of the test's own, registered for one test and removed after it.
class cTestDoor : public cObjEntity
{
public:
    static cEntityReplicator m_classcTestDoor;
    static cObjEntity* CreatecTestDoor() { return snew<cTestDoor>(); }
    // An instance finds its class through this override. Without it a door would report itself as
    // "base_entity", since the type and kind queries start from the record.
    cEntityReplicator* GetReplicator() const override { return &m_classcTestDoor; }
};
// The record links to the base class's record, which lets the kind queries climb from "test_door"
// to "base_entity", and to the creation function the factory calls. Its class id is filled in when
// it is registered.
cEntityReplicator cTestDoor::m_classcTestDoor = {"cTestDoor", int(sizeof(cTestDoor)), "test_door", -1, 0,
                                                 &cObjEntity::m_classcObjEntity, &cTestDoor::CreatecTestDoor};

// Registry records that no real module owns: removed by this id.
constexpr unsigned kTestModule = 0x7E57u;

// The class registry is static and outlives a test, so every record a test adds is marked with the
// test module's id and taken out again in TearDown.
class EntityBaseTest : public cLogTest
{
protected:
    void TearDown() override
    {
        cObjManager::RemoveInstanceReplicators(kTestModule);
        cLogTest::TearDown();
    }
    // Registers a record as the test module's.
    static int Register(cEntityReplicator* r)
    {
        const int id = cObjManager::AddReplicator(r);
        // A negative id means the registry did not take the record, which then keeps its module
        // id.
        if (id >= 0)
            r->m_nModuleId = kTestModule;
        return id;
    }
    // Reads three consecutive 4-byte floats from the raw state block. memcpy is used because a
    // byte array promises neither the alignment nor the type of a float.
    static tVect3 StateVector(const cObjEntity& e, int offset)
    {
        tVect3 v;
        memcpy(&v.x, e.GetState().bytes + offset, 4);
        memcpy(&v.y, e.GetState().bytes + offset + 4, 4);
        memcpy(&v.z, e.GetState().bytes + offset + 8, 4);
        return v;
    }
};

TEST_F(EntityBaseTest, FreshEntityAndFlagOperations)
{
    cObjEntity* e = cObjManager::CreateEntity("base_entity");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetRef(), 1);
    // An entity made by the factory alone has no slot in a manager yet, hence the index -1.
    EXPECT_EQ(e->GetObjIdx(), -1);
    EXPECT_EQ(e->IsValid(), 0);
    // The index reads 2047 as long as the entity has no model.
    EXPECT_EQ(e->GetModelIndex(), 2047);
    EXPECT_EQ(e->GetRFlags(), 8);
    EXPECT_EQ(e->LightsGetBits(), 0xFF);
    EXPECT_EQ(e->GetModel(), nullptr);
    EXPECT_EQ(e->GetFlags(), 1);
    EXPECT_STREQ(e->GetClassType(), "cObjEntity");
    EXPECT_STREQ(e->GetEntityType(), "base_entity");

    // Set ors in and answers the new value, Clear takes out, Test needs every bit.
    EXPECT_EQ(e->SetFlags(0x30), 0x31);
    EXPECT_EQ(e->TestFlags(0x11), 1);
    EXPECT_EQ(e->TestFlags(0x41), 0);
    e->ClearFlags(0x10);
    EXPECT_EQ(e->GetFlags(), 0x21);
    EXPECT_EQ(e->SetRFlags(0x10), 0x18);
    e->ClearRFlags(0x8);
    EXPECT_EQ(e->GetRFlags(), 0x10);
    EXPECT_EQ(e->GetState().bytes[4], 0x10) << "render flags live in the state block";
    EXPECT_EQ(e->SetProps(0x1001), 0x1001);
    EXPECT_EQ(e->TestProps(0x1000), 1);
    e->ClearProps(0x1);
    EXPECT_EQ(e->GetProps(), 0x1000);
    // Unlike SetFlags this replaces the whole value: the bits go from 0xFF to 0x03 and are not
    // or-ed in.
    e->LightsSetBits(0x03);
    EXPECT_EQ(e->GetState().bytes[169], 0x03);
    e->Release();
}

TEST_F(EntityBaseTest, KeysPlaceTurnAndWeighTheEntity)
{
    cObjEntity* e = snew<cObjEntity>();
    // The spellings differ in case on purpose: key names are matched without regard to it.
    char position[] = "Position", angle[] = "ANGLE", mass[] = "mass", unknown[] = "speed";
    char p[] = "100 200 300", a[] = "10 20 30", m[] = "2.0", bad[] = "heavy";
    EXPECT_EQ(e->HandleKey(position, p), 1);
    // Positions in the level data are a hundred times the engine's units, so 100 becomes 1.0.
    // Angles are taken over in degrees as they stand.
    EXPECT_FLOAT_EQ(e->GetPos().x, 1.0f);
    EXPECT_FLOAT_EQ(e->GetPos().y, 2.0f);
    EXPECT_FLOAT_EQ(e->GetPos().z, 3.0f);
    // The key must also reach the replicated state block, not only the value the getter returns.
    EXPECT_FLOAT_EQ(StateVector(*e, tEntityStateDescriptor::POSITION).z, 3.0f);
    EXPECT_EQ(e->HandleKey(angle, a), 1);
    EXPECT_FLOAT_EQ(e->GetAngle().y, 20.0f);
    EXPECT_FLOAT_EQ(StateVector(*e, tEntityStateDescriptor::ANGLE).z, 30.0f);
    EXPECT_EQ(e->HandleKey(mass, m), 1);
    // The mass is a static member: one value shared by the class, overwritten by whichever entity
    // handled the key last.
    EXPECT_FLOAT_EQ(cObjEntity::m_mass, 2.0f);
    // A result of 0 means that the key is not known here; a known key with a bad value still
    // answers 1.
    EXPECT_EQ(e->HandleKey(unknown, p), 0);

    // A malformed value is level data: logged, read as 0, the load goes on.
    EXPECT_EQ(e->HandleKey(mass, bad), 1);
    EXPECT_EQ(cObjEntity::m_mass, 0.0f);
    EXPECT_NE(LogText().find("key 'mass' value 'heavy'"), std::string::npos);
    e->Release();
    cObjEntity* next = snew<cObjEntity>();
    EXPECT_EQ(cObjEntity::m_mass, 1.0f) << "the constructor resets the class mass";
    next->Release();
}

TEST_F(EntityBaseTest, ModelNameIsKeptAndReplaced)
{
    // No model manager here: the name is still stored as the entity's.
    cObjEntity* e = snew<cObjEntity>();
    char key[] = "model_name", first[] = "Models/Lamp.skin", same[] = "models/LAMP.SKIN", other[] = "Models/box.skin";
    EXPECT_EQ(e->HandleKey(key, first), 1);
    EXPECT_STREQ(e->GetModelName(), "Models/Lamp.skin");
    EXPECT_EQ(e->GetModel(), nullptr);
    EXPECT_EQ(e->GetModelIndex(), 2047);
    // The pointer is kept, not the text. The comparison below is of addresses, so it shows that
    // the stored string was not even copied anew.
    const char* kept = e->GetModelName();
    e->SetModel(static_cast<const char*>(same));
    EXPECT_EQ(e->GetModelName(), kept) << "the same name ignoring case keeps the stored one";
    e->HandleKey(key, other);   // the previous copy is freed (the sanitizer build checks)
    EXPECT_STREQ(e->GetModelName(), "Models/box.skin");
    // Model and name part ways here: the entity may have no model and still answer its last name.
    e->SetModel("");
    EXPECT_STREQ(e->GetModelName(), "Models/box.skin") << "an empty name removes the model only";
    e->Release();
}

TEST_F(EntityBaseTest, RegistryFactoryAndKinds)
{
    const int base = cObjManager::GetClassIdByName("base_entity");
    ASSERT_GE(base, 0);
    EXPECT_EQ(cObjManager::GetReplicatorByClassId(base), &cObjEntity::m_classcObjEntity);
    EXPECT_EQ(cObjManager::IsEntityTypeValid("Base_Entity"), 0) << "type names are case-sensitive";

    const int door = Register(&cTestDoor::m_classcTestDoor);
    // Ids are handed out by slot, so a class registered after the base class gets a higher one.
    ASSERT_GT(door, base);
    EXPECT_EQ(cTestDoor::m_classcTestDoor.m_nClassId, door);
    cObjEntity* e = cObjManager::CreateEntity(door);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetEntityType(), "test_door");
    // The door matches its own names and, through the parent record, those of its base class.
    EXPECT_EQ(e->IsEntityKindOf("base_entity"), 1);
    EXPECT_EQ(e->IsClassKindOf("cTestDoor"), 1);
    EXPECT_EQ(e->IsEntityKindOf("lamp"), 0);
    e->Release();

    // A class above an emptied lower slot stays reachable; the hole is refilled.
    cEntityReplicator spare = {"cSpare", 8, "spare", -1, 0, nullptr, nullptr};
    cEntityReplicator late = {"cLate", 8, "late", -1, 0, nullptr, nullptr};
    const int spareId = Register(&spare);
    const int lateId = Register(&late);
    // Moves the lower record to a module id of its own, so that the removal below takes it alone
    // and leaves "late" above the hole.
    spare.m_nModuleId = kTestModule + 1;
    const int count = cObjManager::m_nRepCount;
    cObjManager::RemoveInstanceReplicators(kTestModule + 1);
    EXPECT_EQ(cObjManager::m_nRepCount, count - 1);
    EXPECT_EQ(cObjManager::GetReplicatorByClassId(spareId), nullptr);
    // Removing a class does not shift the others; ids already handed out stay valid.
    EXPECT_EQ(cObjManager::GetClassIdByName("late"), lateId);
    EXPECT_EQ(cObjManager::CreateEntity(lateId), nullptr) << "a record without a creation function";
    // The lowest free slot is used first, so the record gets its former id back.
    EXPECT_EQ(Register(&spare), spareId);

    // Unknown names and ids: logged, no entity.
    EXPECT_EQ(cObjManager::CreateEntity("nobody"), nullptr);
    EXPECT_EQ(cObjManager::CreateEntity(300), nullptr);
    const std::string log = LogText();
    EXPECT_NE(log.find("CreateObject: Unknown entity type 'nobody'\n"), std::string::npos);
    EXPECT_NE(log.find("CreateObject: Unknown class id -1\n"), std::string::npos);
    EXPECT_NE(log.find("CreateObject: Unknown class id 300\n"), std::string::npos);
}

TEST_F(EntityBaseTest, KeyDeclarationFileOfTheBaseClass)
{
    const std::string path = m_dir + "/keys.lua";
    ASSERT_EQ(cObjManager::DumpClassesKeys(path.c_str()), 1);
    std::string text = ReadWholeFile(path);
    // The build date changes from run to run, so its line is cut out, from the marker through the
    // line break, before the exact comparison.
    const size_t date = text.find("-- Build date ");
    ASSERT_NE(date, std::string::npos);
    text.erase(date, text.find('\n', date) + 1 - date);
    // The whole text is compared, so any change to a key's order, default, description or number
    // format shows here and has to be made in both places.
    EXPECT_EQ(text,
              "----------------------------------\n"
              "-- File generated automatically\n"
              "----------------------------------\n\n"
              "\n-- keys for 'cObjEntity'\n"
              "id = create_class(\"base_entity\", {1.00, 1.00, 1.00, -1.00, -1.00, -1.00}, {255, 255, 255}, "
              "\"base object for everything\",\n\t1, \"\")\n"
              "\tdeclare_vector_property(id, \"position\", \"object's position\", {0.00, 1.00, 2.00})\n"
              "\tdeclare_vector_property(id, \"angle\", \"object's orientation\", {0.00, 0.00, 0.00})\n"
              "\tdeclare_property(id, \"mass\", \"object's mass [Kg]\", 1.000000)\n"
              "\tdeclare_filename_property(id, \"model_name\", \"file used to describe the model\", \"\")\n");
    EXPECT_EQ(cObjEntity::m_bExported_cObjEntity, 1);
    EXPECT_NE(LogText().find("exporting 'cObjEntity' (BASE CLASS)"), std::string::npos);
    // A folder that does not exist keeps the file from being opened, and the call answers 0.
    EXPECT_EQ(cObjManager::DumpClassesKeys((m_dir + "/no/such/dir/keys.lua").c_str()), 0);
}

}   // namespace

namespace
{

// The Euler matrix of angles in degrees, rows x, y, z (row vectors).
m3x3 Euler(float x, float y, float z)
{
    // Pi / 180, from degrees to radians.
    const float k = 0.017453292f;
    const float sx = sinf(x * k), cx = cosf(x * k), sy = sinf(y * k), cy = cosf(y * k), sz = sinf(z * k), cz = cosf(z * k);
    // With row vectors this turns about z first, then x, then y. The third row is free of the z
    // angle: its middle entry is -sin(x), and its outer two hold the y angle as long as cos(x) is
    // not zero.
    return m3x3(cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy, cz * sx * sy - sz * cy, cz * cx, cz * sx * cy + sz * sy,
                cx * sy, -sx, cx * cy);
}

TEST(EntityPhysicsAngles, OrientationGivesBackTheEulerAngles)
{
    // The x angles stay between -90 and 90, where cos(x) is positive and the three angles are
    // unique. Beyond that another triple could describe the same matrix and the comparison would
    // fail.
    const float rows[][3] = {{0, 0, 0}, {0, 90, 0}, {30, -45, 10}, {-60, 170, -120}, {10, 20, 30}, {0, 0, 90}};
    for (const auto& a : rows)
    {
        const tVect3 back = cObjEntity::AnglesFromOrientation(Euler(a[0], a[1], a[2]));
        EXPECT_NEAR(back.x, a[0], 1e-3f) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(back.y, a[1], 1e-3f) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(back.z, a[2], 1e-3f) << a[0] << " " << a[1] << " " << a[2];
    }
    // The z axis straight along y: no heading to take, (s, c) = (0, 1).
    const tVect3 up = cObjEntity::AnglesFromOrientation(m3x3(1, 0, 0, 0, 0, -1, 0, 1, 0));
    // The third row is (0, 1, 0), so -sin(x) = 1 and x = -90. Both entries that would give the y
    // angle are 0 there, and the result has to be 0 rather than an undefined number.
    EXPECT_NEAR(up.x, -90.0f, 1e-3f);
    EXPECT_NEAR(up.y, 0.0f, 1e-3f);
}

}   // namespace
