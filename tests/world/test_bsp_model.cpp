// Brush models: the generated map's door moved and turned, lazy updates,
// flat parts hit from either side, part flags, GetModel by name.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "recording_render.h"
#include "shader_manager_support.h"
#include "world/ray_hit_info.h"
#include "world_test_support.h"

namespace
{
// Leaves out entities and paths, which the door and brush tests below do not use.
const int kModelLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

// Returns zeroed memory from the debug allocator for arrays that a model takes over. MakeFlat
// depends on the zeros for the fields it does not set. No constructor runs, so T must be usable as
// plain zero bytes.
template <class T>
T* Alloc(size_t n)
{
    T* p = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * n));
    memset(static_cast<void*>(p), 0, sizeof(T) * n);
    return p;
}

// A flat square of 20 x 20 in the model's xz plane facing +y: polygon 0,
// and with two polygons its back face as polygon 1. Owned by the model.
void MakeFlat(cBspModel& model, int polygons, uint32_t flags = 0x1)
{
    model.m_nParts = 1;
    model.m_pParts = Alloc<tBspModelPart>(1);
    tBspModelPart& part = model.m_pParts[0];
    part.flags = flags;
    part.numSides = polygons;
    part.sides = Alloc<tModelSide>(size_t(polygons));
    // Sets only the diagonal; together with the zeroed rest this makes the part's axes the
    // identity.
    for (int i = 0; i < 3; ++i)
        part.axes[i][i] = 1.0f;
    // The y half size stays zero, so the part has no thickness of its own.
    part.half[0] = part.half[2] = 10.0f;
    const tVect3 square[4] = {tVect3(-10, 0, -10), tVect3(10, 0, -10), tVect3(10, 0, 10), tVect3(-10, 0, 10)};
    for (int k = 0; k < polygons; ++k)
    {
        tModelSide& s = part.sides[k];
        // Both planes pass through the origin and differ only in the sign of the normal, so a ray
        // can tell front from back by its direction.
        s.plane.normal = tVect3(0, k ? -1.0f : 1.0f, 0);
        s.plane.d = 0.0f;
        s.plane.type = 1;
        s.numPoints = 4;
        s.points = Alloc<tVect3>(4);
        s.normals = Alloc<tVect3>(4);
        for (int c = 0; c < 4; ++c)
        {
            // The back face takes the corners in reverse, so its winding agrees with its flipped
            // normal: its point 0 is square[3], which is (-10, 0, 10).
            s.points[c] = square[k ? 3 - c : c];
            s.normals[c] = s.plane.normal;
        }
    }
    // The arrays were filled by hand and not through SetPos or SetRot, so the model must be told
    // that its world-space data is out of date; the first query then computes it.
    model.m_nDirty = BSP_MODEL_MOVED | BSP_MODEL_TURNED;
}

// Vectors multiply from the left, so a row is the image of an axis: the model offset (0, 0, 20)
// becomes (20, 0, 0).
const m3x3 kQuarterTurn(0, 0, -1, 0, 1, 0, 1, 0, 0);   // z to x, x to -z, about y (up)

// Loads the generated map anew for each test and takes one door from it. The fixture owns the door
// and deletes it in TearDown, while m_world still exists, as members are destroyed later.
class cBspModelTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), kModelLoad, 0), 1) << LogText();
        char name[] = "~DOOR";
        m_door = m_world.GetModel(name);
        ASSERT_NE(m_door, nullptr);
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before the door was fetched.
        if (m_door)
            sdelete(m_door);
        // These switches are static and shared by every model, so a test that stops early must not
        // leave one on for the next test.
        cBspModel::drawWired = cBspModel::drawPlanes = cBspModel::drawOBB = cBspModel::drawAABB = 0;
        cBspModel::drawNormals = 0;
        // Only some tests create the global manager; it is deleted and cleared here so that later
        // tests start without one.
        if (shaderManager)
            sdelete(shaderManager);
        shaderManager = nullptr;
        cWorldTest::TearDown();
    }
    cBspTree m_world;
    cBspModel* m_door = nullptr;
};

// Checks that GetModel makes a deep copy: the arrays differ from the record's and from another
// copy's, while the vertex contents are equal byte for byte.
TEST_F(cBspModelTest, GetModelCopiesTheRecordByNameIgnoringCase)
{
    char unknown[] = "~gate", lower[] = "~door";
    EXPECT_EQ(m_world.GetModel(unknown), nullptr);
    cBspModel* other = m_world.GetModel(lower);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->m_pParts, m_door->m_pParts);
    // Deleting one copy must leave the first door usable, which the checks after this line rely
    // on.
    sdelete(other);
    const tBspBrushModel& r = m_world.m_pBrushModels[0];
    EXPECT_EQ(m_door->GetModelType(), MODEL_TYPE_BRUSH);
    EXPECT_EQ(m_door->GetAlpha(), 1.0f);
    EXPECT_EQ(m_door->m_nParts, 1);
    EXPECT_NE(m_door->m_pParts[0].sides, r.parts[0].sides);
    EXPECT_EQ(m_door->m_pParts[0].sides[0].decalHead, -1);
    EXPECT_EQ(m_door->m_nMeshes, 1);
    EXPECT_NE(m_door->m_pMeshes[0].verts, r.meshes[0].verts);
    EXPECT_EQ(memcmp(m_door->m_pMeshes[0].verts, r.meshes[0].verts, 24 * sizeof(tVXBsp)), 0);
    // 4 thick along x.
    EXPECT_EQ(m_door->m_axes[1].x, 1.0f);
    // Extents are half sizes: 4 units of thickness give 2.
    EXPECT_EQ(m_door->m_extents[1], 2.0f);
    // A new copy starts with its world data out of date. GetAABB brings it up to date as a side
    // effect, which is why the flags read 0 afterwards.
    EXPECT_EQ(m_door->m_nDirty, 3);
    tAABB box;
    m_door->GetAABB(box);
    EXPECT_EQ(m_door->m_nDirty, 0);
    EXPECT_EQ(box.min, r.bound.min);
    EXPECT_EQ(box.max, r.bound.max);
}

// Queries are made right after SetPos and SetRot with no Update call, so the queries themselves
// have to refresh the world planes and bounds.
TEST_F(cBspModelTest, MovedAndTurnedDoorAnswersAtItsNewPlace)
{
    const tVect3 pos = m_door->GetPos() + tVect3(0, 0, 40);
    m_door->SetPos(pos);
    m_door->SetRot(kQuarterTurn);
    // Turned a quarter about y, the 48-unit door runs along x, 4 thick in z.
    const tVect3 inside = pos + tVect3(20, 32, 0);
    // Before the turn the door reached 24 units to either side along z, so an offset of 20 was
    // inside; now it reaches only 2 units that way.
    const tVect3 oldInside = pos + tVect3(0, 32, 20);
    tAABB box;
    m_door->GetAABB(box);
    EXPECT_EQ(m_door->PointInSolid(inside), 1);
    EXPECT_EQ(m_door->PointInSolid(oldInside), 0);
    EXPECT_NEAR(box.max.z - box.min.z, 4.0f, 1e-4f);
    EXPECT_NEAR(box.max.x - box.min.x, 48.0f, 1e-4f);

    tRayHitInfo info = {};
    EXPECT_EQ(m_door->RayHit(pos + tVect3(20, 32, -50), pos + tVect3(20, 32, 50), info, 0), 1);
    // The ray runs towards +z and meets the near face, half the thickness before the door's
    // centre.
    EXPECT_NEAR(info.point.z, pos.z - 2.0f, 1e-4f);
    EXPECT_EQ(info.brush, 0);
    // The entry side in model space faces the ray: -x turned is +z, so +x faces -z.
    EXPECT_NEAR(info.localNormal.x, 1.0f, 1e-6f);
    // The world offset (20, 32, -2) taken back through the turn: model z comes from world x,
    // giving 20, and model x from minus world z, giving 2.
    EXPECT_NEAR(info.localPoint.x, 2.0f, 1e-4f);
    EXPECT_NEAR(info.localPoint.z, 20.0f, 1e-4f);
    // Point2Point answers 1 for a clear line and 0 for a blocked one, the reverse of RayHit's
    // sense.
    EXPECT_EQ(m_door->Point2Point(pos + tVect3(20, 32, -50), pos + tVect3(20, 32, 50), 0), 0);
    EXPECT_EQ(m_door->Point2Point(pos + tVect3(30, 32, -50), pos + tVect3(30, 32, 50), 0), 1);   // beside it
    // The line passes above the door as well as beside it.
    EXPECT_EQ(m_door->Point2Point(pos + tVect3(30, 100, -50), pos + tVect3(30, 100, 50), 0), 1);
    // A start inside the solid is reported as -1, apart from a hit (1) and a miss (0), so a plain
    // non-zero test would mix up the first two.
    EXPECT_EQ(m_door->RayHit(inside, pos + tVect3(20, 32, 50), info, 0), -1);
    EXPECT_EQ(m_door->Point2Point(inside, pos + tVect3(20, 32, 50), 0), 0);

    // Entry and exit.
    tRayHitInfo in = {}, out = {};
    // This overload also fills the exit point: the ray enters at z - 2 and leaves at z + 2, where
    // the side's model normal is -x.
    EXPECT_EQ(m_door->RayHit(pos + tVect3(20, 32, -50), pos + tVect3(20, 32, 50), in, out, 0), 1);
    EXPECT_EQ(out.brush, 0);
    EXPECT_NEAR(out.point.z, pos.z + 2.0f, 1e-4f);
    EXPECT_NEAR(out.localNormal.x, -1.0f, 1e-6f);
}

// Moving without turning takes a cheaper path in Update: the inverse rotation is left alone, and
// bounds and plane distances are only shifted. The exact comparisons would show a full
// recomputation that rounds differently.
TEST_F(cBspModelTest, TranslationKeepsTheInverseRotationAndShiftsPlanesExactly)
{
    m_door->SetRot(kQuarterTurn);
    // Clears the flags from the turn, so that the later SetPos is the only pending change.
    m_door->Update();
    const m3x3 invRot = m_door->m_invRot;
    tAABB before = m_door->m_pParts[0].worldBound;
    float dists[6];
    for (int k = 0; k < 6; ++k)
        dists[k] = m_door->m_pParts[0].sides[k].worldDist;
    // A side whose world normal is +x moves its distance by 8, one facing -y by 3, as the dot
    // product below gives.
    const tVect3 delta(8, -3, 5);
    m_door->SetPos(m_door->GetPos() + delta);
    // Only the moved flag may be set; with the turned flag Update would also redo the rotation.
    EXPECT_EQ(m_door->m_nDirty, BSP_MODEL_MOVED);
    m_door->Update();
    EXPECT_EQ(memcmp(&invRot, &m_door->m_invRot, sizeof(m3x3)), 0);
    const tAABB& after = m_door->m_pParts[0].worldBound;
    EXPECT_EQ(after.max - after.min, before.max - before.min);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m_door->m_pParts[0].sides[k].worldDist,
                  dists[k] + Dot(delta, m_door->m_pParts[0].sides[k].worldNormal));

    // The same position, or a rotation differing only off the diagonal, marks nothing.
    m_door->SetPos(m_door->GetPos());
    m3x3 skew = kQuarterTurn;
    // The diagonal stays 0, 1, 0 and only this entry changes from -1 to 0.5, so SetRot sees no
    // difference and keeps the old matrix, as GetRot shows below.
    skew[0][2] = 0.5f;
    m_door->SetRot(skew);
    EXPECT_EQ(m_door->m_nDirty, 0);
    EXPECT_EQ(m_door->GetRot()[0][2], -1.0f);
    // SetTM takes both.
    m4x4 tm(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
    // The translation sits in row 3, and the identity diagonal 1, 1, 1 differs from the turn's 0,
    // 1, 0.
    m_door->SetTM(tm);
    EXPECT_EQ(m_door->m_nDirty, 3);
    EXPECT_EQ(m_door->GetTM().Row(3), tVect3(1, 2, 3));
    EXPECT_EQ(m_door->GetTM()[0][0], 1.0f);
}

// Draws the same door twice, first with the capability on and then off. With it the mesh goes into
// device buffers and is drawn from them; without it the vertices go through the batch and appear
// in a flush record.
TEST_F(cBspModelTest, DrawTakesDeviceBuffersOrTheBatchByTheCapability)
{
    // Must be set before GetModel runs below, because a copy takes its shader number when it is
    // made: 0x10005 keeps 5. The fixture's own door was copied earlier and does not see it.
    m_world.m_pModelShaders[0].handle = 0x10005;   // meshes keep the low 16 bits
    cRecordingRender* r = snew<cRecordingRender>();
    render = r;
    r->Init(nullptr, tRenderParam());
    for (int tnl = 1; tnl >= 0; --tnl)
    {
        SCOPED_TRACE(tnl);
        r->SetTnl(tnl);
        // The recorder collects across passes, so the lists are emptied to count this pass alone.
        r->m_bufferCreates.clear();
        r->m_drawBuffers.clear();
        r->m_flushes.clear();
        char name[] = "~door";
        // A new copy for each pass, so no buffers are carried over from the pass before.
        cBspModel* door = m_world.GetModel(name);
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->m_pMeshes[0].shader, 5);
        const tVect3 pos = door->GetPos() + tVect3(1, 2, 3);
        door->SetPos(pos);
        door->Draw();
        // Batched geometry is recorded only when flushed, so the flush has to come before the
        // checks in both passes.
        r->Flush();
        if (tnl)
        {
            ASSERT_EQ(r->m_bufferCreates.size(), 2u);
            EXPECT_EQ(r->m_bufferCreates[0].type, RENDER_BUFFER_BSP);
            // Six faces of 4 corners give 24 vertices; two triangles a face give 12 primitives and
            // 36 indices.
            EXPECT_EQ(r->m_bufferCreates[0].count, 24);
            EXPECT_EQ(r->m_bufferCreates[1].type, RENDER_BUFFER_INDEX16);
            EXPECT_EQ(r->m_bufferCreates[1].count, 36);
            ASSERT_EQ(r->m_drawBuffers.size(), 1u);
            EXPECT_EQ(r->m_drawBuffers[0].shader, 5);
            EXPECT_EQ(r->m_drawBuffers[0].primitives, 12);
            // The vertices stay in model space and the new position arrives through the world
            // matrix.
            EXPECT_EQ(r->m_drawBuffers[0].world0.Row(3), pos);
            EXPECT_TRUE(r->m_flushes.empty());
        }
        else
        {
            EXPECT_TRUE(r->m_bufferCreates.empty());
            EXPECT_TRUE(r->m_drawBuffers.empty());
            ASSERT_EQ(r->m_flushes.size(), 1u);
            EXPECT_EQ(r->m_flushes[0].type, RENDER_VERTEX_BSP);
            EXPECT_EQ(r->m_flushes[0].shader, 5);
            EXPECT_EQ(r->m_flushes[0].primitives, 12);
            EXPECT_EQ(r->m_flushes[0].vertexCount, 24);
            EXPECT_EQ(r->m_flushes[0].world.Row(3), pos);
        }
        // The count below shows that deleting the model gives its device buffers back, so the door
        // has to go before the renderer.
        sdelete(door);
        EXPECT_EQ(r->GetBuffersCount(), 0);
    }
    // Cleared before the object is deleted, so the global never points at freed memory.
    render = nullptr;
    sdelete(r);
}

// The lines of the flushed line lists, as pairs of coloured vertices.
std::vector<std::pair<tVXColor, tVXColor>> FlushedLines(const cRecordingRender& r)
{
    std::vector<std::pair<tVXColor, tVXColor>> lines;
    // Filters by vertex type and primitive, so the model's own triangles do not count as debug
    // lines. The indices go in pairs, and the i + 1 bound keeps a leftover index from being read
    // as half a line.
    for (const tFlushRecord& f : r.m_flushes)
        if (f.type == RENDER_VERTEX_COLOR && f.primitive == RENDER_PRIMITIVE_LINELIST)
            for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                lines.emplace_back(f.Vertex<tVXColor>(f.indices[i]), f.Vertex<tVXColor>(f.indices[i + 1]));
    return lines;
}

// Switches on one debug view at a time and recognises its lines by count, colour and place.
TEST_F(cBspModelTest, DebugViewsDrawTheMovedGeometryInTheirColours)
{
    cRecordingRender* r = snew<cRecordingRender>();
    render = r;
    r->Init(nullptr, tRenderParam());
    m_door->SetPos(m_door->GetPos() + tVect3(5, 0, 7));
    m_door->SetRot(kQuarterTurn);
    // Brings the world planes and bounds up to date before part and m_bound are compared with the
    // drawn lines.
    m_door->Update();
    const tBspModelPart& part = m_door->m_pParts[0];
    ASSERT_EQ(m_door->m_nParts, 1);
    ASSERT_EQ(part.numSides, 6);
    // Six sides with four corners each, and an outline has as many lines as corners, so 24.
    const int points = 24, verts = m_door->m_pMeshes[0].numVerts;

    // The order matters: the view number in the table below indexes this array.
    int* const views[] = {&cBspModel::drawWired, &cBspModel::drawPlanes, &cBspModel::drawOBB, &cBspModel::drawAABB,
                          &cBspModel::drawNormals};
    struct
    {
        // View 2 expects three yellow darts of 5 lines, 15 in all, and a green box of 12 edges;
        // view 3 expects two boxes of 12, yellow for the model and green for the part.
        int view;
        int white, yellow, green;
    } const cases[] = {
        {0, points, 0, 0},
        {1, 0, 6 * 5, 0},      // a dart is a shaft and four barbs
        {2, 0, 3 * 5, 12},
        {3, 0, 12, 12},
        {4, 0, verts, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.view);
        *views[c.view] = 1;
        // Drops the lines of the view before, which would otherwise be counted again.
        r->m_flushes.clear();
        m_door->Draw();
        r->Flush();
        *views[c.view] = 0;
        const auto lines = FlushedLines(*r);
        int white = 0, yellow = 0, green = 0;
        tAABB yellowBox, greenBox;
        // Resets the box so that Add can grow it from the first line end.
        yellowBox.Init();
        greenBox.Init();
        for (const auto& l : lines)
        {
            EXPECT_EQ(l.first.color, l.second.color);
            white += l.first.color == 0xFFFFFFFFu;
            if (l.first.color == 0xFFFFFF00u)
                ++yellow, yellowBox.Add(l.first.pos), yellowBox.Add(l.second.pos);
            if (l.first.color == 0xFF00FF00u)
                ++green, greenBox.Add(l.first.pos), greenBox.Add(l.second.pos);
        }
        EXPECT_EQ(white, c.white);
        EXPECT_EQ(yellow, c.yellow);
        EXPECT_EQ(green, c.green);
        if (c.view == 0)
        {
            // Every outline point lies on one of the turned world planes.
            for (const auto& l : lines)
            {
                float nearest = 1e9f;
                // Takes the smallest distance to the six planes, as a line does not tell which
                // side it came from.
                for (int k = 0; k < part.numSides; ++k)
                    nearest = std::min(nearest, std::fabs(Dot(part.sides[k].worldNormal, l.first.pos) -
                                                          part.sides[k].worldDist));
                EXPECT_LT(nearest, 1e-3f);
            }
        }
        if (c.view == 2 || c.view == 3)
        {
            // The part's box and its world bound coincide for the door.
            for (int k = 0; k < 3; ++k)
            {
                // View 2 draws an oriented box, but after a quarter turn its edges are parallel to
                // the axes again, so it can be compared with the axis-aligned world bound.
                EXPECT_NEAR(greenBox.min[k], part.worldBound.min[k], 1e-3f) << k;
                EXPECT_NEAR(greenBox.max[k], part.worldBound.max[k], 1e-3f) << k;
            }
        }
        if (c.view == 3)
        {
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(yellowBox.min[k], m_door->m_bound.min[k]);
                EXPECT_EQ(yellowBox.max[k], m_door->m_bound.max[k]);
            }
        }
        if (c.view == 4)
        {
            // A normal is drawn as a line one unit long from its vertex.
            for (const auto& l : lines)
                EXPECT_NEAR(VectLen(l.second.pos - l.first.pos), 1.0f, 1e-4f);
        }
    }

    // The outline colour follows the part flags.
    struct
    {
        uint32_t flags;
        // With both bits set, 0xa, the colour is that of 0x2, so this bit is tested ahead of 0x8.
        unsigned colour;
    } const colours[] = {{0x2, 0xFF0000FFu}, {0x8, 0xFFFF0000u}, {0xa, 0xFF0000FFu}};
    cBspModel::drawWired = 1;
    for (const auto& c : colours)
    {
        // The flags are changed without marking the model dirty, so Draw has to read them afresh
        // each time.
        m_door->m_pParts[0].flags = c.flags;
        r->m_flushes.clear();
        m_door->Draw();
        r->Flush();
        const auto lines = FlushedLines(*r);
        ASSERT_EQ(int(lines.size()), points) << c.flags;
        EXPECT_EQ(lines[0].first.color, c.colour) << c.flags;
    }
    cBspModel::drawWired = 0;
    render = nullptr;
    sdelete(r);
}

// Builds a model straight from a world brush. The brush's faces are moved so that its centre is
// the model's origin, and adding the position must give the world geometry back exactly.
TEST_F(cBspModelTest, ModelOfOneWorldBrushSitsAtItsCentreWithItsFacesAsFans)
{
    // The first brush of the first group listed in leaf 0.
    tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    crate.flags = 0;
    cBspModel model(&m_world, crate);
    const tVect3 centre = (crate.bound.min + crate.bound.max) * 0.5f;
    EXPECT_EQ(model.GetPos(), centre);
    // A half size of 16, so the crate is 32 units wide.
    EXPECT_EQ(model.m_extents[0], 16.0f);
    ASSERT_EQ(model.m_nParts, 1);
    ASSERT_EQ(model.m_pParts[0].numSides, 6);
    tAABB box;
    model.GetAABB(box);
    EXPECT_EQ(box.min, crate.bound.min);
    EXPECT_EQ(box.max, crate.bound.max);
    EXPECT_EQ(model.PointInSolid(centre), 1);
    // One unit beyond the corner on all three axes, which must already be outside.
    EXPECT_EQ(model.PointInSolid(crate.bound.max + tVect3(1, 1, 1)), 0);
    tRayHitInfo info = {};
    EXPECT_EQ(model.RayHit(centre + tVect3(0, 0, 50), centre - tVect3(0, 0, 50), info, 0), 1);
    EXPECT_NEAR(info.point.z, crate.bound.max.z, 1e-4f);
    EXPECT_NEAR(info.localNormal.z, 1.0f, 1e-6f);
    // One plain-vertex mesh of fans; u and v reproduce the world's texture vectors.
    ASSERT_EQ(model.m_nMeshes, 1);
    const tBspModelMesh& mesh = model.m_pMeshes[0];
    EXPECT_EQ(mesh.kind, 0);
    EXPECT_EQ(mesh.shader, -1);   // no shader manager: nothing to duplicate
    EXPECT_EQ(mesh.numVerts, 24);
    ASSERT_EQ(mesh.numIndices, 36);
    const uint16_t fan[6] = {0, 1, 2, 0, 2, 3};
    // A fan splits the quad 0, 1, 2, 3 into the triangles 0-1-2 and 0-2-3, both starting at corner
    // 0.
    EXPECT_EQ(memcmp(mesh.indices, fan, sizeof(fan)), 0);
    // The cast is valid only for kind 0, checked above; meshes copied from the map's models hold
    // tVXBsp instead.
    const tVXMesh* verts = static_cast<const tVXMesh*>(mesh.verts);
    const tBspBrushSide& side0 = m_world.m_pBrushSides[crate.firstSide];
    const tTexVecsInfo& tv = m_world.m_pTexVecsInfos[side0.texVecs];
    const _tPlane& plane = m_world.m_pPlanes[side0.plane];
    for (int i = 0; i < 4; ++i)
    {
        // Model vertices are relative to the centre, so it is added back before comparing with the
        // surface.
        const tVect3 world = verts[i].pos + centre;
        EXPECT_EQ(world, m_world.m_pSurfs[side0.surf].verts[i].pos);
        // Slides the point along the normal onto the parallel plane through the origin before the
        // texture vectors are applied. On a plane z = 16 the point (5, 3, 16) becomes (5, 3, 0).
        const tVect3 q = world - plane.normal * plane.d;
        EXPECT_NEAR(verts[i].u, Dot(q, tv.s) + tv.sOffset, 1e-5f);
        EXPECT_NEAR(verts[i].v, Dot(q, tv.t) + tv.tOffset, 1e-5f);
    }
}

// The whole mesh gets one shader, a duplicate made from the shader of the brush's first side.
TEST_F(cBspModelTest, ModelOfOneWorldBrushDrawsWithTheModelDuplicateOfItsFirstSurfaceShader)
{
    // The manager has to exist before the model is built; without one the mesh shader is -1, as
    // the test above shows.
    MakeShaderManager(EmptyShaders({"Crate", "Other"}));
    const int other = shaderManager->LoadShader("Other");
    const int crateShader = shaderManager->LoadShader("Crate");
    tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    ASSERT_GE(crate.numSides, 2);
    m_world.m_pSurfs[m_world.m_pBrushSides[crate.firstSide].surf].shader = crateShader;
    // The second side gets a different shader, so a model that took its shader from another side
    // could be told apart.
    m_world.m_pSurfs[m_world.m_pBrushSides[crate.firstSide + 1].surf].shader = other;
    {
        cBspModel model(&m_world, crate);
        // The duplicate is registered under the source name with a suffix, so it can be looked up
        // by name.
        const int dup = shaderManager->GetShaderIndex("Crate_duplicate_bsp");
        ASSERT_GE(dup, 0) << LogText();
        ASSERT_EQ(model.m_nMeshes, 1);
        EXPECT_EQ(model.m_pMeshes[0].shader, dup);   // every side, the second one's shader ignored
        EXPECT_EQ(shaderManager->GetShaderIndex("Other_duplicate_bsp"), -1);
        // The batch the constructor opened is closed and compiled the duplicate.
        EXPECT_EQ(shaderManager->GetBatchDepth(), 0);
        EXPECT_EQ(ShaderCompiled(dup), 1);
        EXPECT_EQ(shaderManager->GetShader(dup)->GetFlags(), unsigned(SHADER_FLAG_DUPLICATE_BSP));
        // A second model of the brush shares the duplicate.
        cBspModel again(&m_world, crate);
        // The second model finds the duplicate by its name and reuses it instead of adding
        // another.
        EXPECT_EQ(again.m_pMeshes[0].shader, dup);
    }
}

// TexVecsFromSurf works backwards from three vertices to the two vectors and offsets that give u
// and v as dot(pos, s) + sOffset and dot(pos, t) + tOffset.
TEST_F(cBspModelTest, TexVecsFromSurfReproducesTheSurfaceCoordinates)
{
    // The first three vertices of every surface of the map (a patch's
    // further ones are curved), then a skewed triangle.
    int checked = 0;
    for (int i = 0; i < m_world.m_nSurfs; ++i)
    {
        const tSurfaceBsp& surf = m_world.m_pSurfs[i];
        // Three points are the fewest that fix the mapping.
        if (!surf.verts || surf.numVerts < 3)
            continue;
        tTexVecsInfo tv;
        TexVecsFromSurf(surf, tv);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(Dot(surf.verts[k].pos, tv.s) + tv.sOffset, surf.verts[k].u, 1e-3f) << i << " " << k;
            EXPECT_NEAR(Dot(surf.verts[k].pos, tv.t) + tv.tOffset, surf.verts[k].v, 1e-3f) << i << " " << k;
        }
        ++checked;
    }
    // Makes sure the map supplied enough surfaces, as the loop skips those without usable
    // vertices.
    EXPECT_GT(checked, 10);
    tVXBsp tri[3] = {tVXBsp(tVect3(1, 2, 3), tVect3(0, 0, 1), 0.5f, 0.25f, 0, 0),
                     tVXBsp(tVect3(5, 3, 4), tVect3(0, 0, 1), 1.5f, -0.5f, 0, 0),
                     tVXBsp(tVect3(2, 7, 1), tVect3(0, 0, 1), -2.0f, 3.0f, 0, 0)};
    tSurfaceBsp skew = {};
    skew.verts = tri;
    skew.numVerts = 3;
    tTexVecsInfo tv;
    TexVecsFromSurf(skew, tv);
    // The edges (4, 1, 1) and (1, 5, -2) give the normal (-7, 9, 19). Three points leave the part
    // of s along this normal open, and the expected solution has none.
    const tVect3 n = Cross(tri[1].pos - tri[0].pos, tri[2].pos - tri[0].pos);
    EXPECT_NEAR(Dot(tv.s, n), 0.0f, 1e-4f);
    for (const tVXBsp& v : tri)
    {
        EXPECT_NEAR(Dot(v.pos, tv.s) + tv.sOffset, v.u, 1e-4f);
        EXPECT_NEAR(Dot(v.pos, tv.t) + tv.tOffset, v.v, 1e-4f);
    }
    // A degenerate triangle gives zero vectors.
    tri[2].pos = tri[1].pos;
    TexVecsFromSurf(skew, tv);
    EXPECT_EQ(tv.s, nullVect);
    EXPECT_EQ(tv.sOffset, 0.0f);
}

// Uses models built by hand, with no map or fixture, to test shapes without thickness.
TEST(cBspModelFlat, ThinBoundSidesEdgesAndPartFlags)
{
    // One polygon: hit from the front only; the bound is widened to 0.4.
    cBspModel one;
    MakeFlat(one, 1);
    tAABB box;
    one.GetAABB(box);
    // The sides lie at y = 0, so the bound is pushed out by 0.2 each way, while x keeps its exact
    // 20 units.
    EXPECT_NEAR(box.max.y - box.min.y, 0.4f, 1e-6f);
    EXPECT_NEAR(box.min.y, -0.2f, 1e-6f);
    EXPECT_EQ(box.max.x - box.min.x, 20.0f);
    tRayHitInfo info = {};
    EXPECT_EQ(one.RayHit(tVect3(1, 5, 1), tVect3(1, -5, 1), info, 0), 1);
    EXPECT_EQ(info.side, 0);
    // The ray runs along the polygon's normal and so meets its back, which does not count as an
    // entry.
    EXPECT_EQ(one.RayHit(tVect3(1, -5, 1), tVect3(1, 5, 1), info, 0), 0);
    // A single plane encloses nothing, so even a point lying on it is not solid.
    EXPECT_EQ(one.PointInSolid(tVect3(0, 0, 0)), 0);

    // Two polygons: from behind the hit reports side 1 (and exits through 0).
    cBspModel two;
    MakeFlat(two, 2);
    tRayHitInfo in = {}, out = {};
    // Coming from below, the ray enters through the side facing -y and leaves through the one
    // facing +y at the same height.
    EXPECT_EQ(two.RayHit(tVect3(1, -5, 1), tVect3(1, 5, 1), in, out, 0), 1);
    EXPECT_EQ(in.side, 1);
    EXPECT_EQ(out.side, 0);
    EXPECT_EQ(two.RayHit(tVect3(1, 5, 1), tVect3(1, -5, 1), in, out, 0), 1);
    EXPECT_EQ(in.side, 0);
    EXPECT_EQ(out.side, 1);

    // Edges and corners count as inside, the first edge included; beyond them a miss.
    struct
    {
        // The border at exactly 10 belongs to the square and 10.01 does not, so the edge test must
        // accept equality.
        float x, z;
        int hit;
    } points[] = {{10, 3, 1}, {3, -10, 1}, {-10, -10, 1}, {10, 10, 1}, {10.01f, 0, 0}, {0, -10.01f, 0}, {0, 0, 1}};
    for (const auto& p : points)
        EXPECT_EQ(two.RayHit(tVect3(p.x, 5, p.z), tVect3(p.x, -5, p.z), info, 0), p.hit) << p.x << "," << p.z;

    // Flag 8: no rays, no line of sight; flag 4: rays only.
    struct
    {
        uint32_t flags;
        // The clear column holds the Point2Point answer. With 0x4 added both columns are 1: the
        // ray hits, yet the line of sight stays open.
        int ray, clear;
    } cases[] = {{0x1, 1, 0}, {0x1 | 0x4, 1, 1}, {0x1 | 0x8, 0, 1}};
    for (const auto& c : cases)
    {
        // A new model for each case, since MakeFlat fills an empty one and hands it the arrays.
        cBspModel m;
        MakeFlat(m, 2, c.flags);
        EXPECT_EQ(m.RayHit(tVect3(1, 5, 1), tVect3(1, -5, 1), info, 0), c.ray) << c.flags;
        EXPECT_EQ(m.Point2Point(tVect3(1, 5, 1), tVect3(1, -5, 1), 0), c.clear) << c.flags;
    }
}
}   // namespace
