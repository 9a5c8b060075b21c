// The physics object with a manager's geometric object: its sizes follow
// the object's, its box is the bounding box, and Draw shows it green at rest
// and red while active.
#include <algorithm>

#include "math/box.h"
#include "math/shapes.h"
#include "null_render_support.h"
#include "physics/physics_object.h"

namespace {

// A one-slot manager holding the test's geometric object in slot 0 (not
// the manager's to free).
class cShapeManager : public cPhysManager
{
public:
    cShapeManager(int type, void* shape) : cPhysManager(1, 0)
    {
        m_geom = {type, shape, 0, shape};
        geomObjects[0] = &m_geom;
    }
    ~cShapeManager() override { geomObjects[0] = nullptr; }

private:
    tGeometricObject m_geom;
};

class cFacadeDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
    }
    // The colours of the lines drawn since the last call.
    std::vector<unsigned> LineColours()
    {
        std::vector<unsigned> colours;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (unsigned short i : f.indices)
                    colours.push_back(f.vertices[i].color);
        return colours;
    }
    static void Manage(cPhysicsObject& o, cPhysManager& m)
    {
        o.SetPhysManager(&m);
        o.physObj->objIndex = 0;
        o.physObj->flags |= PHYS_STATE_HAS_GEOM_OBJECT;
    }
};

TEST_F(cFacadeDrawTest, BoxFollowsTheObjectAndDrawsByActivity)
{
    _tBox box = {};
    box.axes = i3x3;
    cShapeManager m(4, &box);
    cPhysicsObject o;
    EXPECT_EQ(o.GetBoundingBox(), nullptr);   // no manager
    Manage(o, m);
    EXPECT_EQ(o.GetBoundingBox(), &box);
    o.SetDimensions(1, 2, 3);
    EXPECT_EQ(box.half, tVect3(1, 2, 3));
    o.physObj->flags &= ~PHYS_STATE_ACTIVE;
    o.Draw();
    std::vector<unsigned> colours = LineColours();
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xFF00FF00u), 24);   // twelve green edges
    o.physObj->flags |= PHYS_STATE_ACTIVE;
    o.Draw();
    colours = LineColours();
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xFFFF0000u), 24);
    // A soft human is never drawn; nor is an object without the flag.
    o.objType = PhysObjType(9);
    o.Draw();
    EXPECT_TRUE(LineColours().empty());
    o.objType = PhysObjType(4);
    o.physObj->flags &= ~PHYS_STATE_HAS_GEOM_OBJECT;
    o.Draw();
    EXPECT_TRUE(LineColours().empty());
    EXPECT_EQ(o.GetBoundingBox(), nullptr);
}

TEST_F(cFacadeDrawTest, SphereAndCylinderSizesFollow)
{
    _tSphere sphere = {};
    cShapeManager sm(6, &sphere);
    cPhysicsObject ball(PhysObjType(6), 0);
    Manage(ball, sm);
    ball.SetDimensions(tVect3(0.75f, 0, 0));
    EXPECT_EQ(sphere.radius, 0.75f);
    EXPECT_EQ(ball.GetBoundingBox(), nullptr);   // not a box
    _tCylinder cylinder = {};
    cShapeManager cm(5, &cylinder);
    cPhysicsObject can(PhysObjType(5), 0);
    Manage(can, cm);
    can.SetDimensions(tVect3(0.5f, 1.5f, 0));
    EXPECT_EQ(cylinder.radius, 0.5f);
    EXPECT_EQ(cylinder.halfHeight, 1.5f);
    can.physObj->flags &= ~PHYS_STATE_ACTIVE;
    can.Draw();
    const std::vector<unsigned> colours = LineColours();
    EXPECT_FALSE(colours.empty());
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xFF00FF00u), int(colours.size()));
}

} // namespace
