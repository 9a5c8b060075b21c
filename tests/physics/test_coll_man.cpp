// The geometry manager and the geometries' own rules: defaults, masks,
// ids, the factory, records and blocks (round trips byte for byte, broken
// blocks refused), the wrapper and the compound, and the tester's pairs,
// flips, ground and filters.
#include <cstring>
#include <string>

#include "byte_mutator.h"
#include "coll_test_support.h"
#include "core/memory.h"
#include "io/byte_stream.h"

namespace coll_man_test {

using namespace coll_test;

std::vector<unsigned char> Bytes(cByteStream& s) { return std::vector<unsigned char>(s.GetBuf(), s.GetBuf() + s.GetSize()); }

// A stream reading the given bytes.
struct tReader
{
    std::vector<unsigned char> data;
    cByteStream stream;
    explicit tReader(const std::vector<unsigned char>& bytes) : data(bytes)
    {
        if (data.empty())
            data.push_back(0);
        stream.SetBuf(data.data(), int(bytes.size()), 0);
    }
};

using cCollManTest = cCollSceneTest;

TEST_F(cCollManTest, DefaultsMasksFlagsAndIds)
{
    cCollBox g;
    const tAABB& stored = g.cCollGeom::GetBound();
    EXPECT_GT(stored.min.x, stored.max.x);
    uint32_t bits;
    memcpy(&bits, &stored.min.x, 4);
    EXPECT_EQ(bits, 0x4B18967Fu);
    EXPECT_EQ(g.GetCollCategory(), 0u);
    EXPECT_EQ(g.GetCollWith(), 1u);
    EXPECT_EQ(g.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(g.GetId(), -1);
    EXPECT_EQ(g.GetPhysModel(), nullptr);
    EXPECT_EQ(g.GetParent(), nullptr);
    EXPECT_EQ(g.GetType(), COLL_GEOM_BOX);
    // A default box is the point at its position, of no volume.
    tPlacement at(tVect3(1, 2, 3));
    Place(g, at);
    EXPECT_TRUE(Near(g.GetBound().min, tVect3(1, 2, 3)));
    EXPECT_TRUE(Near(g.GetBound().max, tVect3(1, 2, 3)));
    EXPECT_EQ(g.GetVolume(), 0.0f);
    // Without the ownership bit the geometry follows the caller's vector.
    at.pos[0] = 5;
    EXPECT_EQ(g.Position().x, 5.0f);

    cCollSphere a, b;
    a.SetCollCategory(2), a.SetCollWith(0);
    b.SetCollCategory(0), b.SetCollWith(2);
    EXPECT_EQ(a.MayCollide(&b), 1);
    EXPECT_EQ(b.MayCollide(&a), 1);
    b.SetCollWith(4);
    EXPECT_EQ(a.MayCollide(&b), 0);
    a.SetFlag(2);
    EXPECT_EQ(a.IsFlagSet(6), 2u);

    // Volumes and scaling.
    cCollCylinder c;
    c.SetRadius(1), c.SetLength(2), c.SetAxis(1);
    EXPECT_FLOAT_EQ(c.GetVolume(), 4.1887903f + 3.1415927f * 2);
    c.Scale(2);
    EXPECT_FLOAT_EQ(c.GetRadius(), 2);
    EXPECT_FLOAT_EQ(c.GetLength(), 4);
    tVect3 axis;
    c.GetAxis(axis);
    EXPECT_TRUE(Near(axis, tVect3(0, 1, 0)));
    a.SetRadius(1);
    EXPECT_FLOAT_EQ(a.GetVolume(), 4.1887903f);
    // An axis id outside 0..2 is the engine's error.
    c.SetAxis(3);
    const size_t logAt = LogSize();
    EXPECT_ANY_THROW(c.GetAxis(axis));
    EXPECT_NE(LogTextFrom(logAt).find("Invalid cylinder axis id ()"), std::string::npos);
    c.SetAxis(1);

    // Ids: AddGeom(null), re-adding moves to the head with a new id, Clean keeps the next id.
    EXPECT_EQ(m_man.AddGeom(nullptr), -1);
    cCollGeom* g0 = m_man.CreateCollBox();
    cCollGeom* g1 = m_man.CreateCollSphere();
    EXPECT_EQ(g0->GetId(), 0);
    EXPECT_EQ(g1->GetId(), 1);
    EXPECT_EQ(m_man.AddGeom(g0), 1);
    EXPECT_EQ(m_man.GetNumGeoms(), 2);
    EXPECT_EQ(m_man.GetFirstGeom(), g0);
    EXPECT_EQ(g0->GetId(), 2);
    EXPECT_EQ(m_man.FindGeomId(1), g1);
    EXPECT_EQ(m_man.FindGeomId(0), nullptr);
    // A geometry moves between managers.
    cCollMan other;
    other.AddGeom(g1);
    EXPECT_EQ(m_man.GetNumGeoms(), 1);
    EXPECT_EQ(g1->GetParent(), &other);
    m_man.Clean();
    EXPECT_EQ(m_man.GetNumGeoms(), 0);
    EXPECT_EQ(m_man.CreateCollCylinder()->GetId(), 3);
    // Only boxes, spheres and capsules are made.
    for (int type : {0, 1, 5, 6, -1})
        EXPECT_EQ(m_man.CreateCollGeom(type, 1), nullptr) << type;
    cCollGeom* loose = m_man.CreateCollGeom(COLL_GEOM_SPHERE, 0);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetParent(), nullptr);
    sdelete(loose);
    // A geometry deleted by its owner leaves the list.
    cCollGeom* gone = m_man.CreateCollBox();
    EXPECT_EQ(m_man.GetNumGeoms(), 2);
    sdelete(gone);
    EXPECT_EQ(m_man.GetNumGeoms(), 1);
}

// A manager with one of each kind, bodies named by id.
void Fill(cCollMan& man, PHYSICS::cPhysWorld& world)
{
    PHYSICS::cPhysObject* body = world.CreatePhysBody(2, 1);
    auto* box = static_cast<cCollBox*>(man.CreateCollBox());
    box->SetDims(tVect3(1, 2, 3));
    box->SetPhysModel(body);
    box->SetCollCategory(0x10);
    box->SetCollWith(0xF0000001u);
    box->SetFlag(0x100);
    auto* sphere = static_cast<cCollSphere*>(man.CreateCollSphere());
    sphere->SetRadius(0.75f);   // no body: saved as -1
    auto* cyl = static_cast<cCollCylinder*>(man.CreateCollCylinder());
    cyl->SetRadius(0.25f), cyl->SetLength(1.5f), cyl->SetAxis(2);
    cyl->SetPhysModel(body);
}

TEST_F(cCollManTest, BlocksRoundTripAndKeepIdsAndBodies)
{
    Fill(m_man, m_world);
    cByteStream first;
    ASSERT_EQ(m_man.Save(&first), 4 + (4 + 64) + (4 + 56) + (4 + 64));
    const std::vector<unsigned char> block = Bytes(first);
    // The sphere has no body: its record names body -1 (list order: capsule, sphere, box).
    const size_t sphereEntry = 4 + 4 + 64;
    int32_t bodyId;
    memcpy(&bodyId, &block[sphereEntry + 4 + 44], 4);
    EXPECT_EQ(bodyId, -1);

    std::vector<unsigned char> current = block;
    for (int round = 0; round < 2; round++)
    {
        cCollMan loaded;
        tReader in(current);
        ASSERT_EQ(loaded.Load(&in.stream), int(current.size())) << LogText();
        // Reversed order, ids as saved, bodies as ids for the owner.
        EXPECT_EQ(loaded.GetFirstGeom()->GetType(), round == 0 ? COLL_GEOM_BOX : COLL_GEOM_CYLINDER);
        for (cCollGeom* g = loaded.GetFirstGeom(); g; g = g->GetNext())
        {
            EXPECT_EQ(g->GetPhysModel(), nullptr);
            EXPECT_EQ(g->GetLoadedBodyId(), g->GetType() == COLL_GEOM_SPHERE ? -1 : m_world.GetFirstBody()->GetId());
        }
        // New ids continue past the loaded ones.
        EXPECT_EQ(loaded.CreateCollBox()->GetId(), 3);
        sdelete(loaded.GetFirstGeom());
        cByteStream again;
        ASSERT_EQ(loaded.Save(&again), int(current.size()));
        current = Bytes(again);
    }
    EXPECT_EQ(current, block) << "two loads give the first block back byte for byte";

    // The compound's block is its members'; its own record is not written.
    cCollComplex compound;
    EXPECT_GT(compound.GetBound().min.x, compound.GetBound().max.x) << "no members: the empty bound";
    tReader in(block);
    ASSERT_EQ(compound.Load(&in.stream), int(block.size()));
    EXPECT_EQ(compound.GetNumGeoms(), 3);
    cByteStream out;
    ASSERT_EQ(compound.Save(&out), int(block.size()));
    cCollMan check;
    tReader back(Bytes(out));
    ASSERT_EQ(check.Load(&back.stream), int(block.size()));
    EXPECT_EQ(check.GetFirstGeom()->GetType(), COLL_GEOM_CYLINDER);
    // An empty block.
    const std::vector<unsigned char> empty = {0, 0, 0, 0};
    tReader none(empty);
    cCollMan nothing;
    EXPECT_EQ(nothing.Load(&none.stream), 4);
    EXPECT_EQ(nothing.GetNumGeoms(), 0);
}

TEST_F(cCollManTest, BrokenBlocksAreRefusedWithNothingLeft)
{
    Fill(m_man, m_world);
    cByteStream saved;
    m_man.Save(&saved);
    const std::vector<unsigned char> block = Bytes(saved);
    auto withInt = [&](size_t at, int32_t v) {
        std::vector<unsigned char> b = block;
        memcpy(&b[at], &v, 4);
        return b;
    };
    // In list order: the capsule, the sphere, the box.
    const size_t second = 4 + 4 + 64, third = second + 4 + 56;
    struct tCase
    {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"negative count", withInt(0, -1)},
        {"count past the bytes", withInt(0, 4)},
        {"huge count", withInt(0, 0x7FFFFFFF)},
        {"type 0", withInt(second, 0)},
        {"type 1 (plane)", withInt(second, 1)},
        {"type 5 (wrapper)", withInt(second, 5)},
        {"type 77", withInt(third, 77)},
        {"record of another type", withInt(second + 4 + 28, 2)},
        {"capsule axis 7", withInt(4 + 4 + 60, 7)},
    };
    std::vector<tCase> all(std::begin(cases), std::end(cases));
    for (size_t cut = 0; cut < block.size(); cut++)
        all.push_back({"cut short", std::vector<unsigned char>(block.begin(), block.begin() + long(cut))});
    for (const tCase& c : all)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bytes.size()));
        const size_t logAt = LogSize();
        cCollMan man;
        tReader in(c.bytes);
        EXPECT_EQ(man.Load(&in.stream), 0);
        EXPECT_EQ(man.GetNumGeoms(), 0);
        EXPECT_NE(LogTextFrom(logAt).find("Collision"), std::string::npos);
    }

    // Mutants of the saved block: a result and a manager that agree, never a crash.
    cByteMutator mutator(141u);
    const std::string valid(block.begin(), block.end());
    for (int n = 0; n < 3000; n++)
    {
        const std::string m = mutator.Mutate(valid, {0, 1, 5, 0xFFFF}, {0, 1, 5, 0x7FFFFFFF, 0xFFFFFFFFu});
        const std::vector<unsigned char> b(m.begin(), m.end());
        cCollMan man;
        tReader in(b);
        const int r = man.Load(&in.stream);
        if (r == 0)
            ASSERT_EQ(man.GetNumGeoms(), 0) << n;
        else
            ASSERT_LE(size_t(r), b.size()) << n;
        man.Clean();
        man.CreateCollBox();
    }
}

TEST_F(cCollManTest, WrapperAndCompound)
{
    // The wrapper places its geometry at world = R local + p; repeated bounds agree.
    cCollBox inner;   // outlives its wrapper
    cCollTxGeom wrapper;
    inner.SetDims(tVect3(1, 1, 1));
    tPlacement local(tVect3(1, 0, 0)), outer(tVect3(0, 5, 0), tVect3(0, 0, 1), 1.5707963f);
    Place(inner, local);
    Place(wrapper, outer);
    wrapper.SetGeometry(&inner);
    EXPECT_TRUE(inner.IsFlagSet(COLL_GEOM_OWNS_PLACEMENT));
    EXPECT_NE(inner.GetPos(), local.pos);
    const tAABB first = wrapper.GetBound();
    EXPECT_TRUE(Near(first.min, tVect3(-0.5f, 5.5f, -0.5f), 1e-5f));
    EXPECT_TRUE(Near(first.max, tVect3(0.5f, 6.5f, 0.5f), 1e-5f));
    for (int i = 0; i < 3; i++)
    {
        const tAABB again = wrapper.GetBound();
        EXPECT_TRUE(Near(again.min, first.min, 0) && Near(again.max, first.max, 0)) << i;
    }
    wrapper.SetGeometry(&inner);   // again: the storage is reused (the sanitizer build finds a leak)
    EXPECT_TRUE(Near(wrapper.GetBound().min, first.min, 1e-6f));
    EXPECT_EQ(wrapper.GetColliderFn(COLL_GEOM_PLANE), nullptr);
    {
        cCollTxGeom brief;
        cCollSphere ball;
        tPlacement bp;
        Place(ball, bp);
        brief.SetGeometry(&ball);
        brief.~cCollTxGeom();
        new (&brief) cCollTxGeom();
        EXPECT_EQ(ball.GetPos(), nullptr) << "the wrapper's end leaves the geometry unplaced";
        EXPECT_EQ(ball.GetRot(), nullptr);
    }

    // The compound's bound is the union of its members'.
    cCollComplex compound;
    auto* a = static_cast<cCollSphere*>(compound.CreateCollSphere());
    auto* b = static_cast<cCollSphere*>(compound.CreateCollSphere());
    tPlacement pa(tVect3(0, 0, 0)), pb(tVect3(3, 1, 0));
    Place(*a, pa);
    Place(*b, pb);
    a->SetRadius(1), b->SetRadius(0.5f);
    EXPECT_TRUE(Near(compound.GetBound().min, tVect3(-1, -1, -1)));
    EXPECT_TRUE(Near(compound.GetBound().max, tVect3(3.5f, 1.5f, 1)));
    EXPECT_EQ(compound.GetType(), COLL_GEOM_COMPLEX);
    // Members move into the world's manager and back.
    m_man.AddGeom(a);
    EXPECT_EQ(compound.GetNumGeoms(), 1);
    compound.AddGeom(a);
    EXPECT_EQ(m_man.GetNumGeoms(), 0);
    EXPECT_EQ(compound.GetNumGeoms(), 2);
}

TEST_F(cCollManTest, TesterPairsFlipsGroundAndFilters)
{
    // Sphere and box in both list orders, capsules against each: every
    // normal points towards body 1, the body of the earlier geometry.
    struct tShape
    {
        unsigned type;
        tVect3 pos;
    };
    const tShape kinds[][2] = {
        {{COLL_GEOM_SPHERE, tVect3(0, 0.9f, 0)}, {COLL_GEOM_BOX, tVect3(0, 0, 0)}},
        {{COLL_GEOM_BOX, tVect3(0, 0.9f, 0)}, {COLL_GEOM_SPHERE, tVect3(0, 0, 0)}},
        {{COLL_GEOM_CYLINDER, tVect3(0, 0.9f, 0)}, {COLL_GEOM_BOX, tVect3(0, 0, 0)}},
        {{COLL_GEOM_BOX, tVect3(0, 0.9f, 0)}, {COLL_GEOM_CYLINDER, tVect3(0, 0, 0)}},
        {{COLL_GEOM_CYLINDER, tVect3(0, 0.9f, 0)}, {COLL_GEOM_SPHERE, tVect3(0, 0, 0)}},
        {{COLL_GEOM_SPHERE, tVect3(0, 0.9f, 0)}, {COLL_GEOM_CYLINDER, tVect3(0, 0, 0)}},
        {{COLL_GEOM_CYLINDER, tVect3(0, 0.9f, 0)}, {COLL_GEOM_CYLINDER, tVect3(0, 0, 0)}},
        {{COLL_GEOM_BOX, tVect3(0, 0.9f, 0)}, {COLL_GEOM_BOX, tVect3(0, 0, 0)}},
    };
    for (const auto& pair : kinds)
    {
        SCOPED_TRACE(std::to_string(pair[0].type) + " over " + std::to_string(pair[1].type));
        m_man.Clean();
        m_world.Clear();
        PHYSICS::cPhysObject* bodies[2];
        // Made second first, so the first of the pair heads the list.
        for (int k = 1; k >= 0; k--)
        {
            bodies[k] = physics_test::AddBox(m_world, 1, tVect3(1, 1, 1), pair[k].pos);
            cCollGeom* g = m_man.CreateCollGeom(int(pair[k].type), 1);
            if (pair[k].type == COLL_GEOM_BOX)
                static_cast<cCollBox*>(g)->SetDims(tVect3(1, 1, 1));
            else if (pair[k].type == COLL_GEOM_SPHERE)
                static_cast<cCollSphere*>(g)->SetRadius(0.5f);
            else
            {
                auto* c = static_cast<cCollCylinder*>(g);
                c->SetRadius(0.5f), c->SetLength(0.4f), c->SetAxis(0);
            }
            Bind(*g, bodies[k], 0);
        }
        m_world.TestCollisions();
        const std::vector<tPhysContactGeomParam> contacts = Contacts();
        ASSERT_GE(contacts.size(), 1u);
        for (const tPhysContactGeomParam& c : contacts)
        {
            EXPECT_EQ(c.body1, bodies[0]);
            EXPECT_EQ(c.body2, bodies[1]);
            EXPECT_GT(c.normal[1], 0.99f) << "towards body 1, above";
        }
    }

    // A unit box on the ground: 3 contacts of normal +y without body 2;
    // with its body disabled: none; joined bodies and touching bounds: no pair.
    m_man.Clean();
    m_world.Clear();
    PHYSICS::cPhysObject* low = AddBoxBody(tVect3(1, 1, 1), tVect3(0, 0.45f, 0), COLL_WITH_GROUND);
    m_world.TestCollisions();
    std::vector<tPhysContactGeomParam> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 3u);
    for (const tPhysContactGeomParam& c : contacts)
    {
        EXPECT_EQ(c.body1, low);
        EXPECT_EQ(c.body2, nullptr);
        EXPECT_FLOAT_EQ(c.normal[1], 1.0f);
    }
    low->SetFlag(PHYSICS::PHYS_BODY_DISABLED);
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 0);
    low->RemoveFlag(PHYSICS::PHYS_BODY_DISABLED);
    PHYSICS::cPhysObject* high = AddBoxBody(tVect3(1, 1, 1), tVect3(0, 1.45f, 0), 0);
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 3) << "bounds touching at y 0.95 .. 0.95: no pair test";
    high->SetPosition(tVect3(0, 1.3f, 0));
    high->pos[1] = 1.3f;
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 3 + 3);
    // A sleeping body still meets an awake one, but not the ground.
    low->SetFlag(PHYSICS::PHYS_BODY_DISABLED);
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 3) << "the pair only";
    low->RemoveFlag(PHYSICS::PHYS_BODY_DISABLED);
    physics_test::AddBall(m_world, low, high, tVect3(0, 1, 0));
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 3) << "joined bodies";

    // A wrapper and a compound in the list make no contacts of their own.
    m_man.Clean();
    m_world.Clear();
    PHYSICS::cPhysObject* body = physics_test::AddBox(m_world, 1, tVect3(1, 1, 1), tVect3(0, 0.2f, 0));
    auto* wrapper = static_cast<cCollTxGeom*>(m_man.CreateCollTransform());
    cCollSphere inner;
    inner.SetRadius(1);
    wrapper->SetGeometry(&inner);
    auto* compound = snew<cCollComplex>();
    m_man.AddGeom(compound);
    static_cast<cCollSphere*>(compound->CreateCollSphere())->SetRadius(1);
    for (cCollGeom* g : {static_cast<cCollGeom*>(wrapper), static_cast<cCollGeom*>(compound)})
        Bind(*g, body, COLL_WITH_GROUND | COLL_WITH_LEVEL);
    m_world.TestCollisions();
    EXPECT_EQ(m_world.numContacts, 0);
    m_man.Clean();   // the wrapper goes before its geometry
}

TEST_F(cCollManTest, APoolThatFillsStopsEveryOneAndNoCallback)
{
    int heard = 0;
    auto hear = [](void* data, void*) { ++*static_cast<int*>(data); };
    for (int i = 0; i < 4; i++)
    {
        AddBoxBody(tVect3(1, 1, 1), tVect3(0, 0.4f + 0.9f * float(i), 0), COLL_WITH_GROUND | COLL_WITH_LEVEL);
        m_man.GetFirstGeom()->SetCollisionCall(hear, &heard);
    }
    std::vector<PHYSICS::cPhysJointContact*> pool;
    for (int i = 0; i < 5; i++)
        pool.push_back(snew<PHYSICS::cPhysJointContact>());
    int count = 0;
    cCollMan::Test(pool.data(), count, 5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(heard, 0) << "no level: no level contacts, no calls";
    for (auto* c : pool)
        sdelete(c);
}
} // namespace coll_man_test
