// Scaling a loaded world: a generated map with terrain, rain, path data,
// brush models, a Bezier patch, placements with instances and bushes is
// scaled by 2 and back by 0.5; every length follows the factor, texture
// and light-map axes its inverse, and bad factors change nothing.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "world_test_support.h"

#include "io/stream_endian.h"
#include "model/model_static.h"
#include "path/path_finder.h"
#include "world/bsp_model.h"
#include "world/bsp_rain.h"
#include "world/terrain.h"

namespace
{

// Flattens a world's numbers into plain float lists, scales the world, flattens it again and
// compares the two lists entry by entry. ScaleTestLengths and ScaleTestAxes walk the arrays in a
// fixed order, so an index means the same value before and after as long as the counts stay the
// same. ExpectScaled does the comparing for a given factor. The fixture loads a generated map and
// adds instances, bushes and debug records, which it partly owns and must take back before the
// world is deleted. The Bezier error table and the update flags are static members, shared by all
// worlds.
void ScaleTestBox(std::vector<float>& out, const tAABB& b)
{
    for (int i = 0; i < 6; ++i)
        out.push_back(b.v(i));
}
void ScaleTestVec(std::vector<float>& out, const tVect3& v)
{
    out.push_back(v.x);
    out.push_back(v.y);
    out.push_back(v.z);
}

// Every length the world scales, in one list.
std::vector<float> ScaleTestLengths(cBspTree& w)
{
    // The order of the blocks is free, but both calls of a comparison must use the same one, since
    // entries carry no label. A failure names only the entry's index, which has to be counted back
    // through these loops.
    std::vector<float> out;
    for (int i = 0; i < w.m_nBushes; ++i)
        ScaleTestBox(out, w.m_pBushes[i].touchBox);
    out.push_back(w.m_fog.start);
    out.push_back(w.m_fog.end);
    out.push_back(w.m_fLightmapScale);
    ScaleTestVec(out, w.m_vOrigin);
    for (int i = 0; i < w.m_nBezierPlanes; ++i)
        out.push_back(w.m_pBezierPlanes[i].d);
    for (float c : w.m_ctbClasses)
        out.push_back(c);
    for (int i = 0; i < w.m_nLightmapInfos; ++i)
        ScaleTestVec(out, w.m_pLightmapInfos[i].origin);
    for (int i = 0; i < w.m_nPlanes; ++i)
        out.push_back(w.m_pPlanes[i].d);
    for (int i = 0; i < w.m_nNodes; ++i)
        ScaleTestBox(out, w.m_pNodes[i].bound);
    for (int i = 0; i < w.m_nLeafs; ++i)
        ScaleTestBox(out, w.m_pLeafs[i].bound);
    for (int i = 0; i < w.m_nSurfs; ++i)
    {
        ScaleTestBox(out, w.m_pSurfs[i].bound);
        for (int v = 0; v < w.m_pSurfs[i].numVerts; ++v)
            ScaleTestVec(out, w.m_pSurfs[i].verts[v].pos);
    }
    for (int i = 0; i < w.m_nInvBrushes; ++i)
        ScaleTestBox(out, w.m_pInvBrushes[i].bound);
    for (int i = 0; i < w.m_nBrushes; ++i)
        ScaleTestBox(out, w.m_pBrushes[i].bound);
    for (int i = 0; i < w.m_nBrushGroups; ++i)
        ScaleTestBox(out, w.m_pBrushGroups[i].bound);
    for (int i = 0; i < w.m_nStaticModels; ++i)
    {
        ScaleTestBox(out, w.m_pStaticModels[i].bound);
        ScaleTestVec(out, w.m_pStaticModels[i].pos);
        // The instance holds its own position besides the placement's, so both are listed: scaling
        // only one of them would show up here. A placement without an instance adds nothing.
        if (w.m_pStaticModels[i].instance)
            ScaleTestVec(out, w.m_pStaticModels[i].instance->GetPos());
    }
    for (int i = 0; i < w.m_nBrushModels; ++i)
    {
        const tBspBrushModel& m = w.m_pBrushModels[i];
        ScaleTestBox(out, m.bound);
        ScaleTestVec(out, m.pos);
        for (const tVect3& a : m.axes)
            ScaleTestVec(out, a);
        for (int p = 0; p < m.numParts; ++p)
        {
            ScaleTestBox(out, m.parts[p].worldBound);
            ScaleTestVec(out, m.parts[p].centre);
            for (float h : m.parts[p].half)
                out.push_back(h);
            for (int k = 0; k < m.parts[p].numSides; ++k)
            {
                out.push_back(m.parts[p].sides[k].plane.d);
                for (int j = 0; j < m.parts[p].sides[k].numPoints; ++j)
                    ScaleTestVec(out, m.parts[p].sides[k].points[j]);
            }
        }
        for (int k = 0; k < m.numMeshes; ++k)
        {
            // The vertex size depends on the mesh kind, 40 bytes for a non-zero kind and 32
            // otherwise. In both layouts the position is the first 12 bytes, so vertex 3 of a kind
            // 0 mesh is read from byte 96.
            const size_t stride = m.meshes[k].kind ? 40 : 32;
            for (int v = 0; v < m.meshes[k].numVerts; ++v)
            {
                float f[3];
                memcpy(f, static_cast<const uint8_t*>(m.meshes[k].verts) + v * stride, 12);
                out.insert(out.end(), f, f + 3);
            }
        }
    }
    for (int i = 0; i < w.m_nPrtPortals; ++i)
    {
        ScaleTestBox(out, w.m_pPrtPortals[i].bound);
        for (int k = 0; k < w.m_pPrtPortals[i].numPoints; ++k)
            ScaleTestVec(out, w.m_pPrtPortals[i].points[k]);
    }
    for (int i = 0; i < w.m_nDrawZones; ++i)
        ScaleTestBox(out, w.m_pDrawZones[i].bound);
    for (int i = 0; i < w.m_nZones; ++i)
    {
        // The 24 bytes at held16 are read as six floats; copying them out avoids reading the field
        // through a pointer of another type.
        float f[6];
        memcpy(f, w.m_pZones[i].held16, 24);
        out.insert(out.end(), f, f + 6);
    }
    for (int i = 0; i < w.m_nZonePortals; ++i)
    {
        ScaleTestBox(out, w.m_pZonePortals[i].bound);
        for (const tVect3& c : w.m_pZonePortals[i].corners)
            ScaleTestVec(out, c);
    }
    for (int i = 0; i < w.m_nBeziers; ++i)
    {
        const tBezierPath& b = w.m_pBeziers[i];
        ScaleTestBox(out, b.bound);
        ScaleTestVec(out, b.capCentre[0]);
        ScaleTestVec(out, b.capCentre[1]);
        // The points form rings, one more than there are rows: 4 rows of ring size 5 give 5 * 5 =
        // 25 points.
        for (int k = 0; k < b.ringSize * (b.rowCount + 1); ++k)
            ScaleTestVec(out, b.points[k]);
    }
    for (const tBspDebugList* list : {&w.m_debugLines, &w.m_debugTriangles, &w.m_debugBoxes})
    {
        // A triangle record starts with nine floats, a line or box record with six. Each record
        // has four more bytes after them, so the step is 40 or 28 bytes; those last four are no
        // length and are left out.
        const int floats = list == &w.m_debugTriangles ? 9 : 6;
        for (int i = 0; i < list->count; ++i)
            for (int k = 0; k < floats; ++k)
            {
                // Records are raw bytes in little-endian order, so the bits are loaded as an
                // integer first and then copied into a float.
                const uint32_t bits = LoadLE32(list->records + i * (floats * 4 + 4) + k * 4);
                float f;
                memcpy(&f, &bits, 4);
                out.push_back(f);
            }
    }
    // Terrain and rain are optional. A world without them just gives a shorter list, which is why
    // tests that rely on them assert that they exist.
    if (cTerrain* t = w.GetTerrain())
    {
        ScaleTestVec(out, t->origin);
        ScaleTestVec(out, t->scale);
    }
    if (cBspRain* r = w.GetRain())
        for (int i = 0; i < r->GetNumDrops(); ++i)
            ScaleTestVec(out, r->GetDrops()[i].top.pos);
    return out;
}

// Texture and light-map axes: they follow the inverse factor.
std::vector<float> ScaleTestAxes(cBspTree& w)
{
    // A coordinate is the dot product of position and axis, so doubling positions must halve the
    // axes to keep it. The offsets added to that product are not listed, as they must not follow
    // either factor.
    std::vector<float> out;
    for (int i = 0; i < w.m_nTexVecsInfos; ++i)
    {
        ScaleTestVec(out, w.m_pTexVecsInfos[i].s);
        ScaleTestVec(out, w.m_pTexVecsInfos[i].t);
    }
    for (int i = 0; i < w.m_nLightmapInfos; ++i)
    {
        ScaleTestVec(out, w.m_pLightmapInfos[i].s);
        ScaleTestVec(out, w.m_pLightmapInfos[i].t);
    }
    for (int i = 0; i < w.m_nBrushModels; ++i)
        for (int p = 0; p < w.m_pBrushModels[i].numParts; ++p)
            for (int k = 0; k < w.m_pBrushModels[i].parts[p].numSides; ++k)
            {
                ScaleTestVec(out, w.m_pBrushModels[i].parts[p].sides[k].texVecs.s);
                ScaleTestVec(out, w.m_pBrushModels[i].parts[p].sides[k].texVecs.t);
            }
    return out;
}

// The size check comes first because the loop indexes both lists by the length of the first. A
// failed assertion here leaves only this helper; the calling test runs on.
void ExpectScaled(const std::vector<float>& before, const std::vector<float>& after, float factor, const char* what)
{
    ASSERT_EQ(before.size(), after.size()) << what;
    int bad = 0;
    for (size_t i = 0; i < before.size() && bad < 5; ++i)
    {
        const float want = before[i] * factor;
        // The tolerance grows with the value: 0.0001 near zero, about 0.1 for a wanted 1000. The
        // comparison is negated so that a NaN, for which it is false, counts as a failure.
        // Reporting ends after five bad entries.
        if (!(std::fabs(after[i] - want) <= 1e-4f * (1.0f + std::fabs(want))))
        {
            ++bad;
            ADD_FAILURE() << what << " entry " << i << ": " << after[i] << " want " << want;
        }
    }
}

// Holds one world per test, together with the model instances its placements point to. The
// instances live in a vector of the fixture, so they must outlast every use of the world.
class cWorldScaleTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        m_world = snew<cBspTree>();
    }
    void TearDown() override
    {
        if (m_world)
        {
            // The instances are elements of m_instances and not separate allocations, so the world
            // must not find them when it is destroyed.
            for (int i = 0; i < m_world->m_nStaticModels; ++i)
                m_world->m_pStaticModels[i].instance = nullptr;
            // The bush array came from new[] in LoadFull and is freed here the same way. Clearing
            // pointer and count leaves the world's destructor nothing to free a second time.
            delete[] m_world->m_pBushes;
            m_world->m_pBushes = nullptr;
            m_world->m_nBushes = 0;
        }
        quietsdelete(m_world);
        m_instances.clear();
        cWorldTest::TearDown();
    }
    // Loads the map with geometry, models, path data and portal file; two
    // placements get instances and the world gets two bushes and static
    // debug records.
    void LoadFull(const char* preset, const tWorldGenOptions& options)
    {
        Generate("scaled.bsp", preset, nullptr, options);
        ASSERT_EQ(m_world->Load(Path("scaled.bsp").c_str(), 0x1AC, 0), 1) << LogText();
        // Sized once, before any address is taken: a later resize could move the elements and
        // leave the placements with dangling pointers.
        m_instances.resize(size_t(m_world->m_nStaticModels));
        for (int i = 0; i < m_world->m_nStaticModels; ++i)
        {
            // Instance and placement start at the same position, as the lists expect both to move
            // by the same factor.
            m_instances[size_t(i)].SetPos(m_world->m_pStaticModels[i].pos);
            m_world->m_pStaticModels[i].instance = &m_instances[size_t(i)];
        }
        m_world->m_nBushes = 2;
        m_world->m_pBushes = new tBspBush[2]();
        m_world->m_pBushes[0].touchBox = tAABB(tVect3(1, 2, 3), 4.0f);
        m_world->m_pBushes[1].touchBox = tAABB(tVect3(-5, 0, 7), 1.5f);
        m_world->AddStaticDebugLine(tVect3(1, 2, 3), tVect3(4, 5, 6), 0xFF00FF00u);
        m_world->AddStaticDebugTri(tVect3(1, 0, 0), tVect3(0, 1, 0), tVect3(0, 0, 1), 0xFFFF0000u);
        m_world->AddStaticDebugAABB(tAABB(tVect3(0, 0, 0), 2.0f), 0xFF0000FFu);
        // A non-zero value is needed, because zero would match under any factor. Scaled by 2,
        // these must read 7.
        for (float& c : m_world->m_ctbClasses)
            c = 3.5f;
    }
    cBspTree* m_world = nullptr;
    std::vector<cModelStatic> m_instances;
};

}  // namespace

TEST_F(cWorldScaleTest, TwiceThenHalfRestoresEveryLength)
{
    tWorldGenOptions options;
    options.terrain = 17;
    options.rainDrops = 2;
    options.areaPath = 1;
    LoadFull("tworooms", options);
    // These checks keep the test from passing on nothing: a missing part would add no entries to
    // the lists and so could never fail.
    ASSERT_NE(m_world->GetTerrain(), nullptr);
    ASSERT_NE(m_world->GetRain(), nullptr);
    ASSERT_NE(m_world->m_pPathFinder, nullptr);
    ASSERT_GT(m_world->m_nBeziers, 0);
    ASSERT_GT(m_world->m_nBrushModels, 0);
    ASSERT_GT(m_world->m_nPrtPortals, 0);
    ASSERT_GT(m_world->m_nStaticModels, 0);
    const std::vector<float> lengths = ScaleTestLengths(*m_world);
    const std::vector<float> axes = ScaleTestAxes(*m_world);
    // The table is static and may already have been changed by another world, so the result is
    // compared with the value read now and not with a constant.
    const float errors0 = cBspTree::bezierErrors[7];
    // Cleared first, so that a 1 found later can only come from the call to Scale.
    cBspTree::updateCtb = cBspTree::updateBezierLodError = 0;

    m_world->Scale(2.0f);
    EXPECT_EQ(m_world->m_fScale, 2.0f);
    ExpectScaled(lengths, ScaleTestLengths(*m_world), 2.0f, "lengths");
    ExpectScaled(axes, ScaleTestAxes(*m_world), 0.5f, "texture axes");
    EXPECT_FLOAT_EQ(cBspTree::bezierErrors[7], errors0 * 4.0f) << "squared lengths by s squared";
    EXPECT_EQ(cBspTree::updateCtb, 1);
    EXPECT_EQ(cBspTree::updateBezierLodError, 1);

    m_world->Scale(0.5f);
    // The scale accumulates over calls: 2 * 0.5 gives 1. Had it kept only the last factor, it
    // would be 0.5 here.
    EXPECT_FLOAT_EQ(m_world->m_fScale, 1.0f);
    ExpectScaled(lengths, ScaleTestLengths(*m_world), 1.0f, "lengths restored");
    ExpectScaled(axes, ScaleTestAxes(*m_world), 1.0f, "axes restored");
}

// Checks the outcome of the inverse axes directly: the same surface point must get the same
// texture coordinates after scaling. With factor 3, x = 30 on an axis of 0.5 gives 15, and
// afterwards 90 * (0.5 / 3) is again 15.
TEST_F(cWorldScaleTest, TextureAndLightMapCoordinatesKeepTheirValues)
{
    LoadFull("tworooms", tWorldGenOptions());
    ASSERT_GT(m_world->m_nBrushSides, 0);
    struct tTexSample
    {
        int side;
        tVect3 p;
        float u, v;
    };
    std::vector<tTexSample> tex;
    for (int i = 0; i < m_world->m_nBrushSides; ++i)
    {
        // Sides without a valid texture entry, without a surface or with an empty surface have no
        // point to sample and are passed over. The assertion below makes sure some are left.
        const int t = m_world->m_pBrushSides[i].texVecs, s = m_world->m_pBrushSides[i].surf;
        if (t < 0 || t >= m_world->m_nTexVecsInfos || s < 0 || !m_world->m_pSurfs[s].numVerts)
            continue;
        const tTexVecsInfo& info = m_world->m_pTexVecsInfos[t];
        const tVect3 p = m_world->m_pSurfs[s].verts[0].pos;
        tex.push_back({i, p, Dot(p, info.s) + info.sOffset, Dot(p, info.t) + info.tOffset});
    }
    ASSERT_FALSE(tex.empty());
    std::vector<float> lm;
    // Light-map coordinates are measured from each placement's origin, so any fixed point serves;
    // it need not lie on a surface.
    const tVect3 probe(13.0f, 4.0f, -9.0f);
    for (int i = 0; i < m_world->m_nLightmapInfos; ++i)
    {
        const tBspLightmapPlacement& p = m_world->m_pLightmapInfos[i];
        lm.push_back(Dot(probe - p.origin, p.s));
        lm.push_back(Dot(probe - p.origin, p.t));
    }
    // One third has no exact float form, so the axes are rounded and the comparisons below need a
    // tolerance.
    m_world->Scale(3.0f);
    for (const tTexSample& t : tex)
    {
        // Axes and vertex are looked up again through the stored side index, since the sample
        // holds only values from before the scaling.
        const tTexVecsInfo& info = m_world->m_pTexVecsInfos[m_world->m_pBrushSides[t.side].texVecs];
        const tVect3 p = m_world->m_pSurfs[m_world->m_pBrushSides[t.side].surf].verts[0].pos;
        EXPECT_NEAR(Dot(p, info.s) + info.sOffset, t.u, 1e-3f * (1.0f + std::fabs(t.u)));
        EXPECT_NEAR(Dot(p, info.t) + info.tOffset, t.v, 1e-3f * (1.0f + std::fabs(t.v)));
    }
    for (int i = 0; i < m_world->m_nLightmapInfos; ++i)
    {
        const tBspLightmapPlacement& p = m_world->m_pLightmapInfos[i];
        // The probe does not belong to the world and is scaled by hand. Each placement stored two
        // values, so entry i finds its s value at 2 * i and its t value right after it.
        EXPECT_NEAR(Dot(probe * 3.0f - p.origin, p.s), lm[size_t(2 * i)], 1e-3f * (1.0f + std::fabs(lm[size_t(2 * i)])));
        EXPECT_NEAR(Dot(probe * 3.0f - p.origin, p.t), lm[size_t(2 * i + 1)],
                    1e-3f * (1.0f + std::fabs(lm[size_t(2 * i + 1)])));
    }
}

// Makes two models from the same brush model, one on either side of the Scale call. Extents are
// compared and not corners, so a shifted box does not matter.
TEST_F(cWorldScaleTest, BrushModelMadeBeforeKeepsItsSizeOneMadeAfterIsScaled)
{
    LoadFull("tworooms", tWorldGenOptions());
    ASSERT_GT(m_world->m_nBrushModels, 0);
    cBspModel* before = snew<cBspModel>(m_world, 0);
    tAABB b0;
    before->GetAABB(b0);
    m_world->Scale(2.0f);
    cBspModel* after = snew<cBspModel>(m_world, 0);
    tAABB b1, b2;
    before->GetAABB(b1);
    after->GetAABB(b2);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(b1.max[k] - b1.min[k], b0.max[k] - b0.min[k]) << "axis " << k;
        EXPECT_NEAR(b2.max[k] - b2.min[k], 2.0f * (b0.max[k] - b0.min[k]), 1e-3f) << "axis " << k;
    }
    // Both models were built on m_world, so they are deleted here, before TearDown deletes the
    // world.
    sdelete(before);
    sdelete(after);
}

// Scale has to cope with null terrain, rain and path finder. The three assertions prove that they
// really are absent, and the list then covers whatever the map does have.
TEST_F(cWorldScaleTest, WorldWithoutTerrainRainOrPathScalesTheRest)
{
    tWorldGenOptions options;
    options.terrain = 0;
    LoadFull("onebox", options);
    ASSERT_EQ(m_world->GetTerrain(), nullptr);
    ASSERT_EQ(m_world->GetRain(), nullptr);
    ASSERT_EQ(m_world->m_pPathFinder, nullptr);
    const std::vector<float> lengths = ScaleTestLengths(*m_world);
    m_world->Scale(1.5f);
    EXPECT_FLOAT_EQ(m_world->m_fScale, 1.5f);
    ExpectScaled(lengths, ScaleTestLengths(*m_world), 1.5f, "lengths");
}

TEST_F(cWorldScaleTest, FactorsThatAreNotFinitePositiveAreRefused)
{
    LoadFull("onebox", tWorldGenOptions());
    const std::vector<float> lengths = ScaleTestLengths(*m_world);
    const std::vector<float> axes = ScaleTestAxes(*m_world);
    // Zero would collapse every length and leave the axes no finite inverse, and a negative factor
    // would swap the minimum and maximum of boxes. NaN needs its own case because a plain test for
    // s <= 0 is false for it. All four run on the same world, so a factor that slipped through
    // would also spoil the rounds after it.
    for (float s : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        // Marks the end of the log before the call, so only messages from this factor are counted
        // and exactly one refusal is expected each time.
        const size_t mark = LogSize();
        m_world->Scale(s);
        EXPECT_EQ(CountOf(LogTextFrom(mark), "refused"), 1) << s;
        EXPECT_EQ(m_world->m_fScale, 1.0f) << s;
        ExpectScaled(lengths, ScaleTestLengths(*m_world), 1.0f, "unchanged lengths");
        ExpectScaled(axes, ScaleTestAxes(*m_world), 1.0f, "unchanged axes");
    }
}
