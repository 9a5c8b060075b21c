// The entity's ray tests against its model (by bone on a skinned model, by
// brush and side on a brush model) and reads of entity cells that still
// wait for the relink pass.
#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_system.h"
#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "log_fixture.h"
#include "math/constants.h"
#include "model/model.h"
#include "model/model_mesh.h"
#include "world/bsp_model.h"
#include "world/ray_hit_info.h"

namespace
{

// A skinned model whose bone test records the ray it was asked and hits
// (itself as the bone) when told to: point start + 7 dir, local (1, 2, 3).
class cBoneProbe : public cModelMesh
{
public:
    cBoneStatic* RayHitBone(const tVect3& start, const tVect3& dir, tVect3& point, tVect3* localHit) override
    {
        ++m_nCalls;
        m_vStart = start;
        m_vDir = dir;
        if (!m_bHit)
            return nullptr;
        point = start + dir * 7.0f;
        if (localHit)
            *localHit = tVect3(1, 2, 3);
        return this;
    }
    int m_bHit = 0;
    int m_nCalls = 0;
    tVect3 m_vStart, m_vDir;
};

template <class T>
T* AllocZero(size_t n)
{
    T* p = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * n));
    memset(static_cast<void*>(p), 0, sizeof(T) * n);
    return p;
}

// A brush model of one solid box, half extents (2, 5, 3) in model space,
// turned a quarter about z (model x to world y, model y to world -x) and
// placed at (100, 0, 0): in the world it spans x 95..105, y -2..2, z -3..3.
// Sides in order: +x, -x, +y, -y, +z, -z; a ray along +x enters by side 2
// (model +y) and leaves by side 3.
void MakeBox(cBspModel& model)
{
    model.m_nParts = 1;
    model.m_pParts = AllocZero<tBspModelPart>(1);
    tBspModelPart& part = model.m_pParts[0];
    const float half[3] = {2.0f, 5.0f, 3.0f};
    part.numSides = 6;
    part.sides = AllocZero<tModelSide>(6);
    for (int i = 0; i < 3; ++i)
    {
        part.axes[i][i] = 1.0f;
        part.half[i] = half[i];
        for (int sign = 0; sign < 2; ++sign)
        {
            tModelSide& s = part.sides[2 * i + sign];
            s.plane.normal[i] = sign ? -1.0f : 1.0f;
            s.plane.d = half[i];
            s.plane.type = uint16_t(i);
        }
    }
    model.SetRot(m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    model.SetPos(tVect3(100, 0, 0));
}

void ExpectNear(const tVect3& a, const tVect3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

tRayHitInfo Garbage()
{
    tRayHitInfo info;
    memset(static_cast<void*>(&info), 0x5A, sizeof(info));
    info.entity = nullptr;
    return info;
}

// The models outlive the entity that holds them (members go in reverse order).
class cEntityRayTest : public cLogTest
{
protected:
    cBoneProbe m_mesh;
    cBspModel m_box;
    cObjEntity m_entity;
};

}   // namespace

TEST_F(cEntityRayTest, SkinnedModelAnswersByBoneAlongTheUnitDirection)
{
    cBoneProbe& mesh = m_mesh;
    m_entity.SetModel(&mesh);
    struct Case
    {
        tVect3 from, to;
        int bone;          // the bone test hits
        tVect3 dir;        // the direction it is asked
    } cases[] = {
        {tVect3(0, 0, 0), tVect3(0, 0, 10), 1, tVect3(0, 0, 1)},
        {tVect3(1, 2, 3), tVect3(4, 6, 3), 1, tVect3(0.6f, 0.8f, 0)},
        {tVect3(1, 2, 3), tVect3(1, 2, 3), 1, tVect3(0, 0, 0)},   // a zero direction stays zero
        {tVect3(0, 0, 0), tVect3(-3, 0, 0), 0, tVect3(-1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        mesh.m_bHit = c.bone;
        tRayHitInfo in = Garbage(), out = Garbage();
        float thickness = -1.0f;
        int part = -1;
        EXPECT_EQ(m_entity.RayHit(c.from, c.to, in, out, thickness, part), c.bone);
        ExpectNear(mesh.m_vStart, c.from, "start");
        ExpectNear(mesh.m_vDir, c.dir, "unit direction");
        EXPECT_EQ(part, 0);
        EXPECT_EQ(thickness, c.bone ? 0.2f : 0.0f);
        EXPECT_EQ(in.type, c.bone ? RAYHIT_ENTITY : RAYHIT_NONE);
        EXPECT_EQ(out.type, RAYHIT_NONE);
        EXPECT_EQ(in.brush, 0);
        EXPECT_EQ(in.side, 0);
        EXPECT_EQ(out.brush, 0);
        EXPECT_EQ(out.side, 0);
        if (c.bone)
        {
            ExpectNear(in.point, c.from + c.dir * 7.0f, "bone hit point");
            ExpectNear(in.localPoint, tVect3(1, 2, 3), "bone-local point");
        }
    }

    // The directional form passes the direction as given.
    mesh.m_bHit = 1;
    tVect3 local, point, normal;
    float thickness = -1.0f;
    int part = -1, brush = 5, side = 5;
    EXPECT_EQ(m_entity.RayHit(tVect3(1, 1, 1), tVect3(0, 2, 0), local, point, thickness, part, normal, brush, side),
              1);
    ExpectNear(mesh.m_vDir, tVect3(0, 2, 0), "direction as given");
    ExpectNear(point, tVect3(1, 15, 1), "hit point");
    ExpectNear(local, tVect3(1, 2, 3), "local point");
    EXPECT_EQ(thickness, 0.2f);
    EXPECT_EQ(normal, xAxis);
    EXPECT_EQ(brush, -1);
    EXPECT_EQ(side, -1);
    mesh.m_bHit = 0;
    EXPECT_EQ(m_entity.RayHit(tVect3(1, 1, 1), tVect3(0, 2, 0), local, point, thickness, part, normal, brush, side),
              0);
    EXPECT_EQ(thickness, 0.0f);
}

TEST_F(cEntityRayTest, BrushModelAnswersByBrushAndSide)
{
    MakeBox(m_box);
    m_entity.SetModel(&m_box);
    struct Case
    {
        const char* name;
        tVect3 from, to;
        int result;
        tVect3 entry, exit;
        float thickness;
    } cases[] = {
        {"through", tVect3(50, 0, 0), tVect3(150, 0, 0), 1, tVect3(95, 0, 0), tVect3(105, 0, 0), 10.0f},
        {"ends inside", tVect3(50, 1, 0), tVect3(100, 1, 0), 1, tVect3(95, 1, 0), tVect3(100, 1, 0), 5.0f},
        {"beside", tVect3(50, 4, 0), tVect3(150, 4, 0), 0, {}, {}, 0.0f},
        {"short of it", tVect3(50, 0, 0), tVect3(90, 0, 0), 0, {}, {}, 0.0f},
        {"starts inside", tVect3(100, 0, 0), tVect3(150, 0, 0), 0, {}, {}, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tRayHitInfo in = Garbage(), out = Garbage();
        float thickness = -1.0f;
        int part = -1;
        EXPECT_EQ(m_entity.RayHit(c.from, c.to, in, out, thickness, part), c.result);
        EXPECT_EQ(part, 0);
        EXPECT_NEAR(thickness, c.thickness, 1e-4f);
        if (!c.result)
            continue;
        EXPECT_EQ(in.type, RAYHIT_ENTITY);
        EXPECT_EQ(out.type, RAYHIT_ENTITY);
        ExpectNear(in.point, c.entry, "entry");
        ExpectNear(out.point, c.exit, "exit");
        EXPECT_EQ(in.brush, 0);
        EXPECT_EQ(in.side, 2);
        ExpectNear(in.localPoint, tVect3(c.entry.y, 5, c.entry.z), "entry in model space");
    }

    // Along a direction: the 9999-unit segment, the hit in both spaces.
    struct DirCase
    {
        const char* name;
        tVect3 from, dir;
        int result;
        tVect3 point, local;
    } dirCases[] = {
        {"toward", tVect3(50, 0, 1), tVect3(1, 0, 0), 1, tVect3(95, 0, 1), tVect3(0, 5, 1)},
        {"from far away", tVect3(-9000, 0, 0), tVect3(1, 0, 0), 1, tVect3(95, 0, 0), tVect3(0, 5, 0)},
        {"away", tVect3(50, 0, 0), tVect3(-1, 0, 0), 0, {}, {}},
        {"too far", tVect3(-9950, 0, 0), tVect3(1, 0, 0), 0, {}, {}},
    };
    for (const DirCase& c : dirCases)
    {
        SCOPED_TRACE(c.name);
        tVect3 local(7, 7, 7), point(7, 7, 7), normal(7, 7, 7);
        float thickness = -1.0f;
        int part = -1, brush = 9, side = 9;
        EXPECT_EQ(m_entity.RayHit(c.from, c.dir, local, point, thickness, part, normal, brush, side), c.result);
        EXPECT_EQ(thickness, 0.0f);
        EXPECT_EQ(part, 0);
        if (!c.result)
        {
            EXPECT_EQ(normal, xAxis);
            EXPECT_EQ(brush, -1);
            EXPECT_EQ(side, -1);
            continue;
        }
        ExpectNear(point, c.point, "world point");
        ExpectNear(local, c.local, "model-space point");
        ExpectNear(normal, tVect3(0, 1, 0), "side normal");
        EXPECT_EQ(brush, 0);
        EXPECT_EQ(side, 2);
    }
}

TEST_F(cEntityRayTest, NoModelOrAnotherModelTypeNeverHits)
{
    cModel plain;
    cObjEntity* entities[2] = {&m_entity, nullptr};
    cObjEntity withPlain;
    withPlain.SetModel(&plain);
    entities[1] = &withPlain;
    for (cObjEntity* e : entities)
    {
        tRayHitInfo in = Garbage(), out = Garbage();
        float thickness = -1.0f;
        int part = -1;
        EXPECT_EQ(e->RayHit(tVect3(0, 0, 0), tVect3(1, 0, 0), in, out, thickness, part), 0);
        EXPECT_EQ(thickness, 0.0f);
        EXPECT_EQ(part, 0);
        tVect3 local, point, normal(5, 5, 5);
        int brush = 3, side = 3;
        thickness = -1.0f;
        EXPECT_EQ(e->RayHit(tVect3(0, 0, 0), tVect3(1, 0, 0), local, point, thickness, part, normal, brush, side), 0);
        EXPECT_EQ(thickness, 0.0f);
        EXPECT_EQ(normal, xAxis);
        EXPECT_EQ(brush, -1);
        EXPECT_EQ(side, -1);
    }
    withPlain.SetModel(nullptr);
}

TEST_F(cEntityRayTest, ReadingACellBeforeTheRelinkPassRaisesTheAssertion)
{
    cObjEntity* target = snew<cObjEntity>();
    cSafePtr<cObjEntity> cell;
    cell.SetReference(3);
    // Every read raises; the log names the caller error.
    EXPECT_THROW((void)cell.Get(), cBackTraceException);
    EXPECT_THROW((void)cell->GetRef(), cBackTraceException);
    EXPECT_THROW((void)static_cast<cObjEntity*>(cell), cBackTraceException);
    EXPECT_NE(LogText().find("entity pointer read before the relink pass"), std::string::npos) << LogText();

    // What the load and relink passes do with a pending cell does not read it.
    cSafePtr<cObjEntity> copy(cell);
    EXPECT_EQ(copy.GetReference(), 3u);
    copy = cell;
    EXPECT_EQ(copy.IsPending(), 1);
    cell.Resolve(target);
    EXPECT_EQ(cell.Get(), target);
    EXPECT_EQ(target->GetRef(), 2);
    copy.Release();
    EXPECT_EQ(copy.Get(), nullptr) << "released: empty, no longer pending";
    cell.Release();
    target->InternalRelease();
}
