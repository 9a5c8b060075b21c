// The physics manager's saved block: its exact form, the round trip into a
// fresh manager, broken blocks of every kind, a fixed-seed mutation run,
// the older file form, the saved form of a single object and the sizes a
// loaded shape takes back.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "phys_manager_test_support.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"

namespace {

using namespace phys_manager_test;
using Bytes = std::string;

// Crafts blocks byte by byte: little-endian ints and floats, tags with
// their zero, raw bytes.
struct cBlock
{
    Bytes b;
    cBlock& Int(uint32_t v)
    {
        char c[4];
        StoreLE32(c, v);
        b.append(c, 4);
        return *this;
    }
    cBlock& Float(float v)
    {
        char c[4];
        StoreLEFloat(c, v);
        b.append(c, 4);
        return *this;
    }
    cBlock& Tag(const char* t)
    {
        b.append(t, strlen(t) + 1);
        return *this;
    }
    cBlock& Raw(const Bytes& r)
    {
        b += r;
        return *this;
    }
};

Bytes SaveBlock(cPhysManager& m)
{
    cByteStream s(8192, 0);
    EXPECT_EQ(m.Save(&s), 1);
    return Bytes(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

// Loads bytes into m through a stream over a copy of them.
int LoadBlock(cPhysManager& m, const Bytes& bytes)
{
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cByteStream s(8192, 0);
    s.SetBuf(copy.data(), int(copy.size()), 0);
    return m.Load(&s);
}

uint32_t IntAt(const Bytes& b, size_t at)
{
    return LoadLE32(b.data() + at);
}

// Byte offsets of the framing of a block with o object slots, j joint slots
// of which jb hold joints.
size_t TypesAt() { return 8 + 16 + 21; }
size_t BodiesAt(int o, int j) { return TypesAt() + 4 * size_t(o + j) + 18; }
size_t RecordsAt(int o, int j, int jb) { return BodiesAt(o, j) + 8 * size_t(jb) + 24; }

class cManagerSave : public cManagerTest
{};

// Objects in slots 0 and 2 (slot 1 emptied), a door hinged to the world on
// slot 2, a hinge between slots 0 and 2 and a bounded prismatic on slot 0
// whose second body is the world.
void BuildScene(cPhysManager& m)
{
    cPhysicsObject* o[3];
    for (int i = 0; i < 3; ++i)
    {
        o[i] = NewBox(10.0f + i, 0.5f);
        o[i]->physObj->position = tVect3(float(i) * 2.0f, 1.0f + float(i), 0.5f);
        ASSERT_EQ(m.AddObject(o[i], 1), 1);
    }
    m.RemoveObject(o[1], 1, 1);
    cJoint* hinge = snew<cJoint>(PHYS_JOINT_HINGE);
    hinge->SetBodies(o[0], o[2]);
    static_cast<cHinge*>(hinge->constraint)->Init(tVect3(0, 1, 0), tVect3(1, 0, 0));
    cJoint* door = snew<cJoint>(PHYS_JOINT_HINGE);
    door->SetBodies(nullptr, o[2]);
    static_cast<cHinge*>(door->constraint)->Init(tVect3(0, 1, 0), tVect3(4, 3, 0.5f));
    cJoint* rail = snew<cJoint>(PHYS_JOINT_PRISMATIC);
    rail->SetBodies(o[0], nullptr);
    static_cast<cPrismatic*>(rail->constraint)->Init(tVect3(-1, 1, 0.5f), tVect3(3, 1, 0.5f));
    for (cJoint* j : {hinge, door, rail})
        ASSERT_EQ(m.AddJoint(j), 1);
}

TEST_F(cManagerSave, EmptyManagerSavesTheFramingOnly)
{
    cPhysManager m(4, 2);
    const Bytes b = SaveBlock(m);
    cBlock want;
    want.Tag("PhysMan").Int(0).Int(0).Int(0).Int(0).Tag("PhysMan Counters out").Tag("PhysMan types out");
    want.Tag("PhysMan jnt indices out").Tag("PhysMan objects out").Tag("PhysMan joints out").Raw("PhysMan out");
    EXPECT_EQ(b.size(), 137u);
    EXPECT_EQ(b, want.b);
    cPhysManager fresh(4, 2);
    EXPECT_EQ(LoadBlock(fresh, b), 1);
    EXPECT_EQ(fresh.nObjects, 0);
}

TEST_F(cManagerSave, RoundTripKeepsSlotsBodiesAndBytes)
{
    cPhysManager m(4, 4);
    BuildScene(m);
    const Bytes first = SaveBlock(m);
    // Three object slots (slot 1 empty), three joints, their body slots.
    EXPECT_EQ(IntAt(first, 8), 2u);
    EXPECT_EQ(IntAt(first, 12), 3u);
    EXPECT_EQ(IntAt(first, TypesAt() + 4), 0xffffu);
    const size_t bodies = BodiesAt(3, 3);
    const uint32_t want[6] = {0, 2, 0xffff, 2, 0, 0xffff};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(IntAt(first, bodies + 4 * k), want[k]) << k;

    cPhysManager fresh(4, 4);
    ASSERT_EQ(LoadBlock(fresh, first), 1);
    ASSERT_NE(fresh.objects[0], nullptr);
    EXPECT_EQ(fresh.objects[1], nullptr);
    ASSERT_NE(fresh.objects[2], nullptr);
    EXPECT_EQ(fresh.objects[0]->physObj->objIndex, 0);
    EXPECT_EQ(fresh.objects[2]->physObj->objIndex, 2);
    EXPECT_FLOAT_EQ(fresh.objects[2]->physObj->position.y, 3.0f);
    ASSERT_EQ(fresh.nJoints, 3);
    EXPECT_EQ(fresh.joints[0]->constraint->body1, fresh.objects[0]);
    EXPECT_EQ(fresh.joints[0]->constraint->body2, fresh.objects[2]);
    EXPECT_NE(static_cast<cHinge*>(fresh.joints[1]->constraint)->ownsBody1, 0);
    EXPECT_EQ(fresh.joints[2]->constraint->body1, fresh.objects[0]);
    EXPECT_EQ(fresh.joints[2]->constraint->body2, nullptr);
    EXPECT_EQ(SaveBlock(fresh), first);
}

TEST_F(cManagerSave, JointSlotHolesAndOtherMoversKeepTheirPlace)
{
    cPhysManager m(4, 4);
    cPhysicsObject* a = NewBox();
    ASSERT_EQ(m.AddObject(a, 1), 1);
    cJoint* j[2];
    for (cJoint*& k : j)
    {
        k = snew<cJoint>(PHYS_JOINT_SPRING);
        k->SetBodies(a, nullptr);
        ASSERT_EQ(m.AddJoint(k), 1);
    }
    m.RemoveJoint(j[0], 1);
    const Bytes first = SaveBlock(m);
    cPhysManager fresh(4, 4);
    ASSERT_EQ(LoadBlock(fresh, first), 1);
    EXPECT_EQ(fresh.joints[0], nullptr);
    ASSERT_NE(fresh.joints[1], nullptr);
    EXPECT_EQ(fresh.joints[1]->index, 1);
    EXPECT_EQ(SaveBlock(fresh), first);
}

// Every way the block can be broken raises the load error, places nothing
// and leaves a manager that still works.
TEST_F(cManagerSave, BrokenBlocksAreRefusedWithNothingPlaced)
{
    cPhysManager src(4, 4);
    BuildScene(src);
    const Bytes good = SaveBlock(src);
    const size_t types = TypesAt(), bodies = BodiesAt(3, 3), records = RecordsAt(3, 3, 3);
    auto with = [&](size_t at, uint32_t v) {
        Bytes b = good;
        StoreLE32(&b[at], v);
        return b;
    };
    auto cut = [&](size_t n) { return good.substr(0, n); };
    Bytes longTag = good;
    longTag.insert(7, "X");
    Bytes wrongTag = good;
    wrongTag[types - 2] = 'X';
    Bytes badEnd = good;
    badEnd.back() = 'x';
    // A soft human's slot (not rebuilt here) named as a joint's body.
    Bytes soft = with(types + 4, 9);
    soft.insert(records + 868, Bytes(868, '\0'));
    StoreLE32(&soft[bodies], 1);
    struct tCase
    {
        const char* name;
        Bytes block;
        const char* message;
    } cases[] = {
        {"first tag", "PhysMaN" + good.substr(7), "start loading physManager"},
        {"over-long first tag", longTag, "start loading physManager"},
        {"wrong counters tag", wrongTag, "counters out"},
        {"cut in the counters", cut(16), "counters out"},
        {"object slots above the manager's", with(12, 5), "counters out of range"},
        {"huge joint slot count", with(20, 0xfffffff0u), "counters out of range"},
        {"more objects than slots", with(8, 4), "counters out of range"},
        {"cut in the types", cut(types + 6), "types out"},
        {"unknown object type", with(types, 7), "unknown type"},
        {"unknown joint type", with(types + 12, 9), "unknown type"},
        {"cut in the body slots", cut(bodies + 10), "jnt indices out"},
        {"body slot of an empty slot", with(bodies, 1), "out of range or empty"},
        {"body slot above maxObjects", with(bodies + 4, 4), "out of range or empty"},
        {"cut inside a record", cut(records + 100), "objects out"},
        {"record slot at maxObjects", with(records, 4), "out of range or taken"},
        {"record slot named twice", with(records + 868, 0), "out of range or taken"},
        {"record of another type", with(records + 4, 5), "of type 5 in a slot of type 4"},
        {"soft human as a body", soft, "out of range or empty"},
        {"cut inside a joint record", cut(records + 2 * 868 + 20 + 10), "Couldn't load structure"},
        {"cut before the end", cut(good.size() - 3), "End loading PhysManager"},
        {"wrong end", badEnd, "End loading PhysManager"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysManager m(4, 4);
        const size_t log = LogSize();
        EXPECT_THROW(LoadBlock(m, c.block), cBackTraceException);
        const std::string text = LogTextFrom(log);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("Error"), std::string::npos);
        EXPECT_EQ(m.nObjects, 0);
        EXPECT_EQ(m.nJoints, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.objects[i], nullptr);
        m.Clean();
        EXPECT_EQ(LoadBlock(m, good), 1);
    }
}

// A soft human's record is read past; the objects after it still load.
TEST_F(cManagerSave, SoftHumanRecordsAreSkipped)
{
    cPhysManager src(4, 0);
    cPhysicsObject* o = NewBox();
    ASSERT_EQ(src.AddObject(o, 1), 1);
    const Bytes one = SaveBlock(src);
    // Slot 0 becomes a soft human's, the box moves to slot 1.
    cBlock b;
    b.Tag("PhysMan").Int(1).Int(2).Int(0).Int(0).Tag("PhysMan Counters out").Int(9).Int(4);
    b.Tag("PhysMan types out").Tag("PhysMan jnt indices out").Raw(Bytes(868, '\x01'));
    Bytes rec = one.substr(RecordsAt(1, 0, 0), 868);
    StoreLE32(&rec[0], 1);
    b.Raw(rec).Tag("PhysMan objects out").Tag("PhysMan joints out").Raw("PhysMan out");
    cPhysManager m(4, 0);
    ASSERT_EQ(LoadBlock(m, b.b), 1);
    EXPECT_EQ(m.objects[0], nullptr);
    ASSERT_NE(m.objects[1], nullptr);
    EXPECT_EQ(m.nObjects, 1);
}

TEST_F(cManagerSave, ObjectsDoNotFitIntoAFullManager)
{
    cPhysManager src(4, 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(src.AddObject(NewBox(), 1), 1);
    const Bytes block = SaveBlock(src);
    cPhysManager m(4, 0);
    cPhysicsObject* keep[3];
    for (cPhysicsObject*& k : keep)
    {
        k = NewBox();
        ASSERT_EQ(m.AddObject(k, 1), 1);
    }
    m.RemoveObject(keep[0], 1, 1);
    // Slot 1 is taken; then with slot 1 free, one slot is not enough room.
    EXPECT_THROW(LoadBlock(m, block), cBackTraceException);
    m.RemoveObject(keep[1], 1, 1);
    EXPECT_EQ(LoadBlock(m, block), 1);
    EXPECT_EQ(m.nObjects, 3);
}

// Mutants of a saved block either load or raise; nothing runs out of
// bounds or leaks (the sanitizer build checks), and the manager empties.
TEST_F(cManagerSave, MutatedBlocksLoadOrRaise)
{
    cPhysManager src(4, 4);
    BuildScene(src);
    const Bytes good = SaveBlock(src);
    for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37))
    {
        cPhysManager m(4, 4);
        EXPECT_THROW(LoadBlock(m, good.substr(0, n)), cBackTraceException) << n;
        EXPECT_EQ(m.nObjects, 0) << n;
    }
    std::mt19937 rng(83);
    const uint32_t interesting[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 0xffff, 0xffffffffu, 0x80000000u};
    cPhysManager m(4, 4);
    int loaded = 0;
    for (int k = 0; k < 3000; ++k)
    {
        Bytes b = good;
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = rng() % b.size();
            switch (rng() % 4)
            {
            case 0: b[at] = char(rng()); break;
            case 1: b.resize(at); break;
            case 2:
                if (at + 4 <= b.size())
                    StoreLE32(&b[at & ~size_t(3)], interesting[rng() % 12]);
                break;
            default: b.insert(at, 1 + rng() % 8, char(rng())); break;
            }
            if (b.empty())
                break;
        }
        try
        {
            loaded += LoadBlock(m, b);
        }
        catch (const cBackTraceException&)
        {}
        m.Clean();
        ASSERT_EQ(m.nObjects, 0) << k;
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(cManagerSave, FileFormWritesTheStreamBlock)
{
    cPhysManager m(4, 4);
    BuildScene(m);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(m.Save(f), 1);
    EXPECT_EQ(m.Save(static_cast<FILE*>(nullptr)), 0);
    const Bytes want = SaveBlock(m);
    Bytes got(size_t(ftell(f)), '\0');
    rewind(f);
    ASSERT_EQ(fread(&got[0], 1, got.size(), f), got.size());
    fclose(f);
    EXPECT_EQ(got, want);
}

// The older file form: boxes with empty records, joints by body slots; a
// framing error answers 0 with its box.
TEST_F(cManagerSave, OlderFileFormAndItsFramingErrors)
{
    auto older = [](uint32_t n, std::vector<uint32_t> types, const char* objTag, const char* jntTag,
                    const char* end) {
        cBlock b;
        b.Raw("HEADER!!").Int(n).Int(0).Int(1).Int(0);
        for (uint32_t t : types)
            b.Int(t);
        // A spring (its file form holds nothing) on slot 0.
        b.Int(PHYS_JOINT_SPRING).Int(0).Int(0xffff).Tag(objTag).Tag(jntTag).Tag(end);
        return b.b;
    };
    auto run = [](cPhysManager& m, const Bytes& bytes) {
        FILE* f = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        const int r = m.Load(f);
        fclose(f);
        return r;
    };
    struct tCase
    {
        const char* name;
        Bytes block;
        const char* box;   // null: loads
    } cases[] = {
        {"header cut short", Bytes("HEADER!!\x02", 9), "Error loading header"},
        {"too many objects", older(9, {4, 4, 4, 4, 4, 4, 4, 4, 4}, "objects", "joints", "PhysManOut"),
         "Error loading header"},
        {"soft human", older(2, {4, 9}, "objects", "joints", "PhysManOut"), "Error loading header"},
        {"vehicle (the form has no record for one)", older(2, {4, 10}, "objects", "joints", "PhysManOut"),
         "Error loading header"},
        {"wrong objects tag", older(2, {4, 4}, "object", "joints", "PhysManOut"), "Error loading header"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysManager m(4, 2);
        const size_t log = LogSize();
        EXPECT_EQ(run(m, c.block), 0);
        EXPECT_NE(LogTextFrom(log).find(std::string("MessageBox [Error] ") + c.box), std::string::npos);
        EXPECT_EQ(m.nObjects, 0);
    }
    cPhysManager ok(4, 2);
    const int r = run(ok, older(2, {4, 4}, "objects", "joints", "PhysManOut"));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ok.nObjects, 2);
    EXPECT_EQ(ok.nJoints, 1);
    EXPECT_EQ(ok.joints[0]->constraint->body1, ok.objects[0]);

    // A hinge whose record is cut short raises; the joint it was being read
    // into goes with it, the boxes read before it stay.
    cBlock cut;
    cut.Raw("HEADER!!").Int(2).Int(0).Int(1).Int(0).Int(4).Int(4).Int(PHYS_JOINT_HINGE).Int(0xffff).Int(1);
    cut.Tag("objects").Tag("joints").Int(0);
    // (The sanitizer build's leak check sees the refused joint freed.)
    cPhysManager broken(4, 2);
    FILE* f = tmpfile();
    fwrite(cut.b.data(), 1, cut.b.size(), f);
    rewind(f);
    EXPECT_THROW(broken.Load(f), cBackTraceException);
    fclose(f);
    EXPECT_EQ(broken.nObjects, 2);
    EXPECT_EQ(broken.nJoints, 0);
}

TEST_F(cManagerSave, LoadedShapesKeepTheirSizes)
{
    // The body of a loaded object is made at a default size (a 2 m box, a
    // 1 m ball) before its record is read; its stillness reads its size,
    // and a host sizes its entity by GetBBox. Both forms of load give it the
    // size it was saved with.
    const struct
    {
        const char* what;
        float x, y, z;   // as the shape's constructor takes them
    } shapes[] = {{"box", 0.6f, 0.2f, 0.3f}, {"ball", 0.25f, 0, 0}, {"cylinder", 0.3f, 0.45f, 0}};
    for (const auto& c : shapes)
    {
        SCOPED_TRACE(c.what);
        const auto make = [&c]() -> cPhysicsObject* {
            if (c.y == 0.0f)
                return snew<cPhysicsObject>(5.0f, c.x, 0);
            if (c.z == 0.0f)
                return snew<cPhysicsObject>(5.0f, c.x, c.y, 0);
            return snew<cPhysicsObject>(5.0f, c.x, c.y, c.z, 0);
        };
        cPhysManager m(4, 0);
        cPhysicsObject* o = make();
        o->physObj->position = tVect3(1, 2, 3);
        ASSERT_EQ(m.AddObject(o, c.x, c.y, c.z), 1);
        const tVect3 dims = o->physObj->dimensions, box = o->GetBBox();
        const float extent = o->physObj->Extent();
        ASSERT_NE(box, nullVect);
        cByteStream one(8192, 0);
        ASSERT_EQ(cPhysManager::Save(one, o), 1);
        const Bytes block = SaveBlock(m);

        cPhysManager fresh(4, 0);
        ASSERT_EQ(LoadBlock(fresh, block), 1);
        cPhysicsObject* single = nullptr;
        one.Rewind();
        ASSERT_EQ(cPhysManager::Load(one, single), 1);
        for (cPhysicsObject* loaded : {fresh.objects[0], single})
        {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->physObj->dimensions, dims);
            EXPECT_EQ(loaded->GetBBox(), box);
            EXPECT_FLOAT_EQ(loaded->physObj->Extent(), extent);
        }
        sdelete(single);
    }
}

TEST_F(cManagerSave, SingleObjectRecord)
{
    cPhysicsObject* player = NewPlayer();
    player->physObj->position = tVect3(1, 2, 3);
    cByteStream s(8192, 0);
    EXPECT_EQ(cPhysManager::Save(s, nullptr), 0);
    ASSERT_EQ(cPhysManager::Save(s, player), 1);
    const Bytes rec(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    ASSERT_EQ(rec.size(), 8u + 868u);
    EXPECT_EQ(IntAt(rec, 0), 2u);   // a mover, made a player by its flag
    EXPECT_EQ(IntAt(rec, 4), 1u);
    sdelete(player);

    cPhysicsObject* o = nullptr;
    s.Rewind();
    ASSERT_EQ(cPhysManager::Load(s, o), 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(int(o->objType), 2);
    EXPECT_NE(o->physObj->flags & PHYS_STATE_PLAYER, 0u);
    EXPECT_FLOAT_EQ(o->physObj->position.z, 3.0f);
    sdelete(o);

    for (uint32_t type : {8u, 9u, 11u, 0xffffu})
    {
        SCOPED_TRACE(type);
        Bytes bad = rec;
        StoreLE32(&bad[0], type);
        std::vector<unsigned char> copy(bad.begin(), bad.end());
        cByteStream b(8192, 0);
        b.SetBuf(copy.data(), int(copy.size()), 0);
        o = player;   // overwritten, never read
        EXPECT_EQ(cPhysManager::Load(b, o), 0);
        EXPECT_EQ(o, nullptr);
    }
    Bytes otherType = rec;
    StoreLE32(&otherType[8 + 4], 4);   // the record says box, the form says mover
    std::vector<unsigned char> copy(otherType.begin(), otherType.end());
    cByteStream b2(8192, 0);
    b2.SetBuf(copy.data(), int(copy.size()), 0);
    EXPECT_EQ(cPhysManager::Load(b2, o), 0);
    EXPECT_EQ(o, nullptr);
    std::vector<unsigned char> shortRec(rec.begin(), rec.begin() + 100);
    cByteStream b(8192, 0);
    b.SetBuf(shortRec.data(), int(shortRec.size()), 0);
    EXPECT_EQ(cPhysManager::Load(b, o), 0);
    EXPECT_EQ(o, nullptr);
    EXPECT_NE(LogText().find("saved physics object cut short"), std::string::npos);
}

} // namespace
