// The map file end to end: a generated map read, written back under the
// compiler switch, read again and checked; then the reading rules case by case.
#include <cstring>

#include "core/debug_system.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "math/constants.h"
#include "world/bsp_file_records.h"
#include "world/path_finder_blob.h"
#include "world_test_support.h"

namespace
{
// Generates small maps, edits their bytes chunk by chunk, loads them into worlds and checks the
// result through fields, log text, console text and saved files. ExpectSameWorld compares two
// loaded worlds, while ExpectedReport builds the text a check must print. The static inCompiler
// flag is shared by all worlds and must be set before a save that is to write. This mask asks for
// all the chunk groups used here; tests of single groups pass their own flags or clear a bit from
// it.
const int kAll = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS | BSP_LOAD_ENTITIES | BSP_LOAD_PATH;

// The records two worlds must share after a round trip.
void ExpectSameWorld(const cBspTree& a, const cBspTree& b)
{
    // Counts are asserted before the loops because b is indexed with a's counts. A failed ASSERT
    // leaves only this function, so the calling test goes on with its own checks.
    ASSERT_EQ(a.m_nPlanes, b.m_nPlanes);
    EXPECT_EQ(memcmp(a.m_pPlanes, b.m_pPlanes, sizeof(_tPlane) * size_t(a.m_nPlanes)), 0);
    ASSERT_EQ(a.m_nNodes, b.m_nNodes);
    for (int i = 0; i < a.m_nNodes; ++i)
    {
        EXPECT_EQ(a.m_pNodes[i].plane, b.m_pNodes[i].plane);
        EXPECT_EQ(a.m_pNodes[i].child[0], b.m_pNodes[i].child[0]);
        EXPECT_EQ(a.m_pNodes[i].child[1], b.m_pNodes[i].child[1]);
    }
    ASSERT_EQ(a.m_nLeafs, b.m_nLeafs);
    for (int i = 0; i < a.m_nLeafs; ++i)
    {
        const tBspLeaf &x = a.m_pLeafs[i], &y = b.m_pLeafs[i];
        EXPECT_EQ(x.firstSurf, y.firstSurf);
        EXPECT_EQ(x.numSurfs, y.numSurfs);
        EXPECT_EQ(x.zone, y.zone);
        EXPECT_EQ(x.contents, y.contents);
        // The model lists are walked with x's count, so a differing count has to stop the
        // comparison before y's list is read past its end.
        ASSERT_EQ(x.numModels, y.numModels);
        for (int k = 0; k < x.numModels; ++k)
            EXPECT_EQ(x.modelList[k], y.modelList[k]);
    }
    ASSERT_EQ(a.m_nSurfs, b.m_nSurfs);
    for (int i = 0; i < a.m_nSurfs; ++i)
    {
        const tSurfaceBsp &x = a.m_pSurfs[i], &y = b.m_pSurfs[i];
        ASSERT_EQ(x.numVerts, y.numVerts);
        ASSERT_EQ(x.numIndices, y.numIndices);
        EXPECT_EQ(x.flags, y.flags);
        // A surface can be without vertices in memory; then its counts and flags are all there is
        // to compare.
        if (x.verts)
        {
            EXPECT_EQ(memcmp(x.verts, y.verts, sizeof(tVXBsp) * size_t(x.numVerts)), 0);
        }
        // Only the first lightmap and the shader are compared here. OldRecordsReadAsTheirNewForms
        // adds the comparison of the whole lightmap record.
        EXPECT_EQ(a.m_pSurfInfo[i].lightmap.first, b.m_pSurfInfo[i].lightmap.first);
        EXPECT_EQ(a.m_pSurfInfo[i].shader, b.m_pSurfInfo[i].shader);
    }
    EXPECT_EQ(a.m_nTriangles, b.m_nTriangles);
    ASSERT_EQ(a.m_nBeziers, b.m_nBeziers);
    // Rows lie between neighbouring rings, so a patch holds one ring more than it has rows: ring
    // size 9 with 2 rows gives 9 * 3 = 27 points.
    for (int i = 0; i < a.m_nBeziers; ++i)
        EXPECT_EQ(memcmp(a.m_pBeziers[i].points, b.m_pBeziers[i].points,
                         sizeof(tVect3) * size_t(a.m_pBeziers[i].ringSize * (a.m_pBeziers[i].rowCount + 1))),
                  0);
    ASSERT_EQ(a.m_nLightmapPages, b.m_nLightmapPages);
    // Pages are compared as raw bytes, four per pixel, with the width and height of a used for
    // both worlds.
    for (int p = 0; p < a.m_nLightmapPages; ++p)
        EXPECT_EQ(memcmp(a.m_pLightmapPixels[p], b.m_pLightmapPixels[p], size_t(a.m_nLightmapWidth * a.m_nLightmapHeight) * 4), 0);
    ASSERT_EQ(a.m_nEnvSounds, b.m_nEnvSounds);
    for (int i = 0; i < a.m_nEnvSounds; ++i)
        EXPECT_STREQ(a.m_pEnvSounds[i].name, b.m_pEnvSounds[i].name);
    // Models are compared by count alone. Worlds read from old placements also come through here,
    // and those have no flags word, so comparing flags would fail for them.
    EXPECT_EQ(a.m_nBrushModels, b.m_nBrushModels);
    EXPECT_EQ(a.m_nStaticModels, b.m_nStaticModels);
    EXPECT_EQ(a.m_nZonePortals, b.m_nZonePortals);
    EXPECT_EQ(memcmp(a.m_info, b.m_info, BSP_INFO_SIZE), 0);
}

// The check report of a generated map in which the chunks of `present` were found.
std::string ExpectedReport(const std::string& name, const std::vector<uint32_t>& present)
{
    // These values are the ones the map generator stores in INFO and must change together with it.
    // The name comes first because the report prints the path exactly as it was passed to Check.
    std::string r = "========= bsp check report ===========\n" + name +
                    "\nbuilder version 7.35\ncomputer = worldgen\nmerge = 1\ntjunc = 1\nflood = 1\nfull vis = 1\n"
                    "light samples = 4\nonlyents = 0\nonlyshaders = 0\nbsp time = 1h 2m 5s\nvis time = 0h 1m 1s\n"
                    "light time = 2h 2m 2s\npath time = 0h 0m 5s\neax time = 0h 0m 0s\n";
    // Missing chunks are listed by ascending id, whatever their order in the file. Ids of
    // CHUNK_COUNT or above in `present` have no effect.
    for (uint32_t id = 0; id < CHUNK_COUNT; ++id)
        if (std::find(present.begin(), present.end(), id) == present.end())
            r += std::string(BspChunkName(id)) + " not found !!\n";
    return r + "======================================\n";
}
}   // namespace

// Runs edited bytes -> first -> saved.bsp -> second -> again.bsp. The two worlds are compared
// record by record and the two saves byte by byte; the later checks and point queries then use the
// second world.
TEST_F(cWorldTest, GeneratedMapRoundTripsThroughSaveAndChecks)
{
    std::string bytes = Generate("two.bsp");
    // A zero-sized INFO (no version check), an unknown chunk, and a fog chunk
    // longer than its reader reads: none of them disturbs what follows.
    std::string fog = bytes.substr(FindChunk(bytes, CHUNK_FOG) + 8, BSP_FILE_FOG) + std::string(8, '\x55');
    // The empty INFO goes in front of the real one, which stays in the map and still supplies the
    // version. The old fog chunk is taken out so that the colour checked below can come only from
    // the longer one. The unknown chunk has an odd size, 5 bytes, so a reader that skips the wrong
    // amount misreads the next header.
    bytes = Chunk(CHUNK_INFO, "") + Chunk(60, "abcde") + WithoutChunk(bytes, CHUNK_FOG) + Chunk(CHUNK_FOG, fog);
    const std::string path = Write("edited.bsp", bytes);

    // Read as a map compiler does: the sky stays as stored.
    cBspTree::inCompiler = 1;
    cBspTree first;
    ASSERT_EQ(first.Load(path.c_str(), kAll, 0), 1) << LogText();
    EXPECT_NE(LogText().find("skipping unknown chunk: id 60; size 5\n"), std::string::npos);
    EXPECT_EQ(first.m_fog.colour, 0x00406080u);
    EXPECT_EQ(first.GetVersion(), BSP_VERSION_7_35);
    EXPECT_EQ(first.m_nZones, 2);
    EXPECT_EQ(first.m_pZonePortals[0].flags & ZONE_PORTAL_OPEN, uint32_t(ZONE_PORTAL_OPEN));
    EXPECT_EQ(first.m_pLeafs[0].entLink[0], -1);
    EXPECT_EQ(first.m_pShaders[3].handle, -1);
    // The generated world in memory holds the same records.
    {
        cBspTree made;
        // A build with default options gives the same counts as the loaded file because the edits
        // above touch only INFO, fog and an unknown chunk, not the geometry.
        ASSERT_EQ(WorldGenBuild(made, "tworooms", nullptr, tWorldGenOptions()), 1);
        EXPECT_EQ(made.m_nLeafs, first.m_nLeafs);
        EXPECT_EQ(made.m_nPlanes, first.m_nPlanes);
        EXPECT_EQ(made.m_nSurfs, first.m_nSurfs);
    }
    // Sky vertices lie on their face's unit plane after reading.
    for (int f = 0; f < 6; ++f)
    {
        tVect3 q;
        // The sky data is a plain byte block, so the position is copied out instead of read
        // through a cast pointer. Only the first vertex after each face's header is tested.
        memcpy(&q, first.m_pSkyData + f * SKY_FACE_BYTES + SKY_FACE_HEADER, sizeof(q));
        EXPECT_FLOAT_EQ(Dot(axisVect[f], q), 1.0f) << f;
        EXPECT_EQ(int32_t(LoadLE32(first.m_pSkyData + f * SKY_FACE_BYTES + 36)), -1);
    }
    // The patch surfaces lost their stored geometry to the patch, which
    // builds them at full detail.
    const tBezierPath& pipe = first.m_pBeziers[0];
    EXPECT_EQ(pipe.ringSize, 9);
    // A cap has its centre as an extra vertex in front of the ring: 9 ring points at full detail
    // make 10 vertices.
    EXPECT_EQ(first.m_pSurfs[pipe.firstSurf].numVerts, pipe.ringSize + 1);
    EXPECT_NE(pipe.capData[0], nullptr);
    EXPECT_NE(pipe.capData[1], nullptr);

    cBspTree::inCompiler = 1;
    const std::string saved = Path("saved.bsp"), again = Path("again.bsp");
    // Both flags are needed for the comparison of a full map: BSP_SAVE_WORLD alone leaves the
    // entities out, as SavingRules shows.
    first.Save(saved.c_str(), BSP_SAVE_WORLD | BSP_SAVE_ENTITIES);
    cBspTree second;
    ASSERT_EQ(second.Load(saved.c_str(), kAll, 0), 1) << LogText();
    ExpectSameWorld(first, second);
    second.Save(again.c_str(), BSP_SAVE_WORLD | BSP_SAVE_ENTITIES);
    const std::string savedBytes = ReadWholeFile(saved);
    // The reference is the first save and not edited.bsp, whose empty and unknown chunks were put
    // in by hand.
    EXPECT_EQ(savedBytes, ReadWholeFile(again)) << "a second save writes the same bytes";

    // Check: the report of the saved map, byte for byte, and of the edited one.
    s_console.clear();
    second.Check(saved.c_str());
    // The list of present chunks is taken from the saved bytes themselves, so the expected "not
    // found" lines follow what the save really wrote.
    EXPECT_EQ(s_console, ExpectedReport(saved, ChunkIds(savedBytes)));
    s_console.clear();
    second.Check(path.c_str());
    // Position 0 is required: the empty INFO is the file's first chunk, so its warning comes out
    // before the report's heading.
    EXPECT_EQ(s_console.find("warning: zero sized chunk (CHUNK_INFO)!!!\n"), 0u) << s_console;
    // A computer name that fills its field is printed bounded by it.
    std::string full = savedBytes;
    // The 8 skips the chunk header, id and size of four bytes each. Filling the whole field leaves
    // no terminating zero in it, so printing has to stop at the field's size.
    memset(&full[FindChunk(full, CHUNK_INFO) + 8 + BSP_INFO_COMPUTER], 'A', BSP_INFO_COMPUTER_SIZE);
    s_console.clear();
    second.Check(Write("full.bsp", full).c_str());
    // The line break straight after the 32nd letter shows that no byte of the following field was
    // printed.
    EXPECT_NE(s_console.find("computer = " + std::string(32, 'A') + "\nmerge = 1\n"), std::string::npos) << s_console;

    // Points in each room, on the root plane, and in solid space.
    // The rooms follow one another along z.
    const int a = second.GetLeaf(tVect3(100, 100, 100)), b = second.GetLeaf(tVect3(100, 100, 400));
    // A leaf index of 0 or more means open space; -1 stands for solid.
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_EQ(second.GetZone(tVect3(100, 100, 100)), 0);
    EXPECT_EQ(second.GetZone(tVect3(100, 100, 400)), 1);
    const _tPlane& root = second.m_pPlanes[second.m_pNodes[0].plane];
    // The points below differ only in z, so they test the plane's sides only if the root splits
    // along z at 256. Another type would make them meaningless, hence the ASSERT.
    ASSERT_EQ(root.type, 2);
    EXPECT_EQ(root.d, 256.0f);
    // At z = 256 the distance to the plane is 256 - 256 = 0, and the point goes to the same leaf
    // as z = 255.5, not that of 256.5.
    EXPECT_EQ(second.GetLeaf(tVect3(160, 96, 256.0f)), second.GetLeaf(tVect3(160, 96, 255.5f))) << "on the plane: back";
    EXPECT_NE(second.GetLeaf(tVect3(160, 96, 256.0f)), second.GetLeaf(tVect3(160, 96, 256.5f)));
    EXPECT_EQ(second.GetLeaf(tVect3(10, 10, 10)), -1);
    EXPECT_EQ(second.GetZone(tVect3(10, 10, 10)), -1);
    EXPECT_EQ(second.GetLeaf(tVect3(100, 100, 600)), -1) << "the solid wall beyond the second room";
}

TEST_F(cWorldTest, FreshWorldDefaults)
{
    cBspTree world;
    // Constructing a world is enough to make it the one brush models refer to; no load is needed.
    EXPECT_EQ(cBspModel::pBsp, &world);
    EXPECT_EQ(LoadLE16(world.m_info + BSP_INFO_LIGHT_SAMPLES), 0xFFFF);
    EXPECT_EQ(world.m_nTerVisLevel, 3);
    EXPECT_EQ(world.m_nTerSplitLevel, 2);
    EXPECT_EQ(world.m_fog.start, -1.0f);
    EXPECT_EQ(world.m_fog.end, -1.0f);
    EXPECT_EQ(world.m_fog.enabled, 0);
    EXPECT_EQ(world.m_fScale, 1.0f);
    EXPECT_EQ(world.m_nSelectFrame, -1);
    // The fields read through the class name from here on are static: they belong to all worlds,
    // not to this one.
    EXPECT_EQ(cBspTree::user, 7);
    EXPECT_EQ(cBspTree::waterFog.colour, 0x2D7369u);
    EXPECT_EQ(cBspTree::waterFog.start, -50.0f);
    EXPECT_EQ(cBspTree::waterFog.end, 50.0f);
    EXPECT_EQ(world.GetLeaf(tVect3(0, 0, 0)), -1) << "no map: every point is solid";
    // The index tables of the patches are filled although no map has been loaded.
    EXPECT_EQ(cBspTree::bezierCapIndexes[1][2][1], 4);
    EXPECT_EQ(cBspTree::bezierRowIndexes[0][1][1][0], 5);
}

TEST_F(cWorldTest, AccessorsOnALoadedMap)
{
    const std::string path = Path("two.bsp");
    Generate("two.bsp");
    cBspTree world;
    ASSERT_EQ(world.Load(path.c_str(), kAll, 0), 1);
    // Requesting the state in force changes nothing; another state marks the surface.
    const uint32_t flags = world.m_pSurfs[0].flags;
    world.SetSurfLightmap(0, 0);
    EXPECT_EQ(world.m_pSurfs[0].flags, flags);
    // The count is raised in memory only, so that index 1 names a second lightmap for the calls
    // below.
    world.m_pSurfInfo[0].lightmap.count = 2;
    world.SetSurfLightmap(0, 1);
    // The mask picks out the two bits the switch uses: index 1 sets both, and going back to 0
    // clears both, while the other flags are left out of the comparison.
    EXPECT_EQ(world.m_pSurfs[0].flags & 0x300u, 0x300u);
    EXPECT_EQ(world.GetSurfLightmap(0), 1);
    world.SetSurfLightmap(0, 0);
    EXPECT_EQ(world.m_pSurfs[0].flags & 0x300u, 0u);
    // A destroyed brush only gets its invalid bit: no brush blocks a portal after loading.
    world.BrushValidate(0, 0);
    EXPECT_EQ(world.BrushValid(0), 0);
    world.BrushValidate(0, 1);
    EXPECT_EQ(world.BrushValid(0), 1);
    EXPECT_EQ(world.GetNumPvsModels(), world.GetNumStaticModels());
    EXPECT_NE(world.GetStaticModel(2), nullptr);
    // The map has three static models, 0 to 2, so index 3 is the first past the end and gives
    // null.
    EXPECT_EQ(world.GetStaticModel(3), nullptr);
    // The door brush model, found without regard to case.
    char door[] = "~DOOR", none[] = "~gate";
    cBspModel* model = world.GetModel(door);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetModelType(), MODEL_TYPE_BRUSH);
    // The model returned by GetModel belongs to the caller and has to be deleted here. A name that
    // isn't found gives null and leaves nothing to free.
    sdelete(model);
    EXPECT_EQ(world.GetModel(none), nullptr);
    // The parents the generator stored are those SetParents finds.
    const int16_t leafParent = world.m_pLeafs[0].parent;
    // A wrong parent is planted first; otherwise the check would pass even if SetParents wrote
    // nothing.
    world.m_pLeafs[0].parent = 99;
    // The walk starts at the root, node 0, whose own parent is -1.
    world.SetParents(0, -1);
    EXPECT_EQ(world.m_pLeafs[0].parent, leafParent);
    EXPECT_EQ(world.m_pNodes[0].parent, -1);
}

TEST_F(cWorldTest, VersionsAndWrongMajor)
{
    for (int minor : {2, 31, 33, 34, 35})
    {
        tWorldGenOptions options;
        options.minorVersion = minor;
        const std::string path = Path("v.bsp");
        Generate("v.bsp", "onebox", nullptr, options);
        cBspTree world;
        EXPECT_EQ(world.Load(path.c_str(), kAll, 0), 1) << minor;
        // The major version is the high byte: 7.2 reads as 7 * 256 + 2 = 1794 and 7.35 as 1827.
        EXPECT_EQ(world.GetVersion(), 7 * 256 + minor);
    }
    // Chunks read before a wrong INFO are not kept.
    std::string bytes = Generate("w.bsp", "onebox");
    const size_t info = FindChunk(bytes, CHUNK_INFO);
    std::string infoChunk = bytes.substr(info, 8 + BSP_FILE_INFO);
    // Offset 8 is the first field after the chunk header, the major version. The minor one stays
    // 35, which gives the "6.35" in the message.
    Put16(infoChunk, 8, 6);
    bytes = WithoutChunk(bytes, CHUNK_INFO);
    // The planes are looked up only after INFO has been removed, since the removal can shift the
    // offsets of other chunks.
    const size_t planes = FindChunk(bytes, CHUNK_PLANES);
    // The insertion point is the end of the planes chunk: its start, plus 8 for the header, plus
    // the size stored at offset 4. The planes are thus read before the version is refused, and the
    // checks below can see them dropped again.
    bytes.insert(planes + 8 + LoadLE32(&bytes[planes + 4]), infoChunk);
    cBspTree world;
    EXPECT_EQ(world.Load(Write("six.bsp", bytes).c_str(), kAll, 0), 0);
    EXPECT_NE(LogText().find("ERROR: wrong map version!!! this 6.35; latest 7.35\n"), std::string::npos);
    EXPECT_EQ(world.m_nPlanes, 0);
    EXPECT_EQ(world.m_pPlanes, nullptr);
}

TEST_F(cWorldTest, LoadFlagsChooseTheChunks)
{
    // The terrain split level is read whatever the flags.
    const std::string path = Write("two.bsp", Generate("two.bsp") + Chunk(CHUNK_TER_SPLIT_LEVEL, std::string("\3\0\0\0", 4)));
    struct
    {
        int flags;
        bool geometry, models, vis, entities;
    } rows[] = {
        {0, false, false, false, false},
        {BSP_LOAD_GEOMETRY, true, false, false, false},
        {BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, true, true, false, false},
        {BSP_LOAD_GEOMETRY | BSP_LOAD_VIS | BSP_LOAD_ENTITIES, true, false, true, true},
    };
    for (const auto& row : rows)
    {
        // A new world for each row keeps chunks loaded by one set of flags from showing up in the
        // next.
        cBspTree world;
        ASSERT_EQ(world.Load(path.c_str(), row.flags, 0), 1) << row.flags << LogText();
        // INFO, DEBUG and the terrain split level are always read.
        EXPECT_EQ(world.GetVersion(), BSP_VERSION_7_35);
        // A fresh world starts with 2, so the 3 can only come from the chunk appended to the map.
        EXPECT_EQ(world.m_nTerSplitLevel, 3);
        EXPECT_EQ(world.m_debugBoxes.count, 1);
        EXPECT_EQ(world.m_nPlanes > 0, row.geometry) << row.flags;
        EXPECT_EQ(world.m_nSurfs > 0, row.geometry);
        // The stored sky became the six sky faces.
        EXPECT_EQ(world.m_pSkyFaces != nullptr, row.geometry);
        EXPECT_EQ(world.m_nStaticModels > 0, row.models);
        EXPECT_EQ(world.m_nBrushModels > 0, row.models);
        EXPECT_EQ(world.m_pVisRows != nullptr, row.vis);
        EXPECT_EQ(world.m_pEntities != nullptr, row.entities);
        // Leaf order rows follow the leaves read before them.
        EXPECT_EQ(world.m_pLeafOrder != nullptr, row.geometry);
        if (row.geometry)
        {
            // Read only with geometry, because the order rows are null without it. The second
            // order begins with the last leaf.
            EXPECT_EQ(world.m_pLeafOrder2[0], world.m_nLeafs - 1);
            // Without the static models a leaf lists none.
            EXPECT_EQ(world.m_pLeafs[0].numModels, row.models ? 3 : 0);
        }
    }
}

TEST_F(cWorldTest, OldRecordsReadAsTheirNewForms)
{
    const std::string plain = Path("plain.bsp"), old = Path("old.bsp");
    Generate("plain.bsp");
    tWorldGenOptions options;
    options.oldSurfaces = options.oldModels = 1;
    options.vis = 2;
    const std::string oldBytes = Generate("old.bsp", "tworooms", nullptr, options);
    // Makes sure the generator really wrote the old chunks; without them the test would compare
    // two maps in the new form and prove nothing.
    for (uint32_t id : {CHUNK_SURFS_OLD, CHUNK_MODELS_OLD, CHUNK_VIS_OLD})
        EXPECT_NE(FindChunk(oldBytes, id), std::string::npos) << id;
    cBspTree a, b;
    ASSERT_EQ(a.Load(plain.c_str(), kAll, 0), 1);
    ASSERT_EQ(b.Load(old.c_str(), kAll, 0), 1) << LogText();
    ExpectSameWorld(a, b);
    for (int i = 0; i < a.m_nSurfs; ++i)
        EXPECT_EQ(memcmp(&a.m_pSurfInfo[i].lightmap, &b.m_pSurfInfo[i].lightmap, sizeof(tLightmapInfo)), 0) << i;
    ASSERT_EQ(a.m_nStaticModels, b.m_nStaticModels);
    EXPECT_EQ(a.m_pStaticModels[1].flags, uint32_t(MODEL_PLACE_WATER));
    EXPECT_EQ(b.m_pStaticModels[1].flags, 0u) << "old placements have no flags word";
    EXPECT_EQ(a.m_pStaticModels[1].pos, b.m_pStaticModels[1].pos);
    // Each leaf has a row with one bit per leaf, rounded up to whole bytes: 10 leaves would need
    // (10 + 7) / 8 = 2 bytes a row, 20 in all.
    EXPECT_EQ(memcmp(a.m_pVisRows, b.m_pVisRows, size_t(a.m_nLeafs) * size_t((a.m_nLeafs + 7) / 8)), 0);
}

TEST_F(cWorldTest, EaxWithAnotherMagicIsIgnored)
{
    std::string bytes = Generate("two.bsp");
    // Overwrites the first word after the chunk header, the magic. The chunk keeps its size, so
    // the chunks behind it still read normally.
    Put32(bytes, FindChunk(bytes, CHUNK_EAX) + 8, 12345);
    cBspTree world;
    ASSERT_EQ(world.Load(Write("eax.bsp", bytes).c_str(), kAll, 0), 1);
    EXPECT_EQ(world.m_bEaxHeld, 0);
    EXPECT_EQ(world.m_pEaxZones, nullptr);
    cBspTree::inCompiler = 1;
    world.Save(Path("saved.bsp").c_str(), BSP_SAVE_WORLD);
    // Data that was ignored on loading is not held, so the save has no EAX chunk to write.
    EXPECT_EQ(FindChunk(ReadWholeFile(Path("saved.bsp")), CHUNK_EAX), std::string::npos);
}

TEST_F(cWorldTest, SavingRules)
{
    const std::string path = Path("two.bsp");
    Generate("two.bsp");
    cBspTree world;
    ASSERT_EQ(world.Load(path.c_str(), kAll, 0), 1);
    // Outside the compiler nothing is written.
    world.Save(Path("refused.bsp").c_str(), BSP_SAVE_WORLD);
    // The opening line is logged even when the save is then refused.
    EXPECT_NE(LogText().find("saving bsp...\n"), std::string::npos);
    EXPECT_NE(LogText().find("can only save from compiler !\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Path("refused.bsp")), "");
    cBspTree::inCompiler = 1;
    // Flags 0: build information and debug lists only.
    world.Save(Path("info.bsp").c_str(), 0);
    // The whole list is compared, so this also fixes the order: INFO comes before DEBUG.
    EXPECT_EQ(ChunkIds(ReadWholeFile(Path("info.bsp"))), (std::vector<uint32_t>{CHUNK_INFO, CHUNK_DEBUG}));
    // The entities only with their flag.
    world.Save(Path("world.bsp").c_str(), BSP_SAVE_WORLD);
    EXPECT_EQ(FindChunk(ReadWholeFile(Path("world.bsp")), CHUNK_ENTITIES), std::string::npos);
    // An unwritable file: a message box and a log line.
    world.Save(Path("no/such/folder.bsp").c_str(), BSP_SAVE_WORLD);
    EXPECT_NE(LogText().find("could not save bsp file !\n"), std::string::npos);
    // No process address reaches the file: every pointer slot of the leaf records is 0.
    const std::string saved = ReadWholeFile(Path("world.bsp"));
    // The records begin 12 bytes into the chunk: 8 of header and 4 more in front of the first
    // leaf. The four slots tested lie at offsets 24, 28, 32 and 36 of each record.
    const size_t leafs = FindChunk(saved, CHUNK_LEAFS) + 12;
    for (int i = 0; i < world.m_nLeafs; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(LoadLE32(&saved[leafs + size_t(i) * BSP_FILE_LEAF + 24 + size_t(k) * 4]), 0u);
}

TEST_F(cWorldTest, PathDataRoundTripsAsBytes)
{
    const std::string base = Generate("two.bsp");
    // The chunk found decides the type of path finder: PATH with PATHEXTRA gives type 0,
    // NEWPATHGRID type 1. The payloads are plain text because they are kept as bytes and not
    // parsed.
    struct
    {
        std::string chunks;
        int type;
    } rows[] = {
        {Chunk(CHUNK_PATH, "grid-payload") + Chunk(CHUNK_PATHEXTRA, "extra"), 0},
        {Chunk(CHUNK_NEWPATHGRID, "area-payload"), 1},
    };
    for (const auto& row : rows)
    {
        const std::string path = Write("path.bsp", base + row.chunks);
        cBspTree world;
        ASSERT_EQ(world.Load(path.c_str(), kAll, 0), 1);
        ASSERT_NE(world.m_pPathFinder, nullptr);
        EXPECT_EQ(world.m_pPathFinder->GetType(), row.type);
        world.m_pPathFinder->Scale(2.0f);
        world.m_pPathFinder->Scale(2.0f);
        // The log keeps growing over both passes, and two Scale calls add just one line per pass:
        // 1 after the first row, 2 after the second. This relies on the rows standing in the order
        // of their types.
        EXPECT_EQ(CountOf(LogText(), "cannot scale opaque path data"), row.type + 1);
        cBspTree::inCompiler = 1;
        world.Save(Path("saved.bsp").c_str(), BSP_SAVE_WORLD);
        // Cleared again so that the loads that follow, here and in the next pass, run outside the
        // compiler mode.
        cBspTree::inCompiler = 0;
        const std::string saved = ReadWholeFile(Path("saved.bsp"));
        // The search text includes the chunk headers, so id and size must survive as well as the
        // payload. For type 0 the two chunks must also stay next to each other in their order.
        if (row.type == 1)
            EXPECT_NE(saved.find(Chunk(CHUNK_NEWPATHGRID, "area-payload")), std::string::npos);
        else
            EXPECT_NE(saved.find(row.chunks), std::string::npos);
        // Without the path flag the chunks are skipped.
        cBspTree without;
        ASSERT_EQ(without.Load(path.c_str(), kAll & ~BSP_LOAD_PATH, 0), 1);
        EXPECT_EQ(without.m_pPathFinder, nullptr);
    }
}

TEST_F(cWorldTest, LoadsThroughTheFileManager)
{
    Generate("two.bsp");
    InitPakFileManager(".zip", 1);
    // The manager must exist before a directory can be added to it, so this has to follow
    // InitPakFileManager.
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    cBspTree world;
    // The last argument, 1, sends the name through the file manager, where the other tests pass 0
    // and a full path. The capitals show that the name is found without regard to case.
    EXPECT_EQ(world.Load("TWO.BSP", kAll, 1), 1) << LogText();
    EXPECT_GT(world.m_nSurfs, 0);
    EXPECT_EQ(world.Load("missing.bsp", kAll, 1), 0);
    // The checks above are EXPECTs, so a failing one still reaches this line and the global
    // manager isn't left behind for the next test.
    DonePakFileManager();
}
