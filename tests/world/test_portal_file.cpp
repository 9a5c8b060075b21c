// The portal file: writing with the map, reading it back in each version's
// form, and refusing broken or foreign files.
#include <cstring>

#include "world_test_support.h"

namespace
{
// Shared by every map load in this fixture. The tests then use the tree's portals, leaves, planes
// and info block.
const int kPortalLoad = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

class cPortalFileTest : public cWorldTest
{
protected:
    // A generated map of that minor version, loaded; its portal file beside it.
    std::string LoadMap(int minor = 35)
    {
        tWorldGenOptions o;
        o.minorVersion = minor;
        Generate("rooms.bsp", "tworooms", nullptr, o);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a string.
        EXPECT_EQ(m_world.Load(Path("rooms.bsp").c_str(), kPortalLoad, 0), 1) << LogText();
        // The untouched bytes are returned so that tests can compare against them or patch a copy.
        return ReadWholeFile(Path("rooms.prt"));
    }
    cBspTree m_world;
};

TEST_F(cPortalFileTest, GeneratedFileReadsAndSavesBackByteForByte)
{
    const std::string bytes = LoadMap();
    // Without a portal the loops below would pass without checking anything.
    ASSERT_GT(m_world.m_nPortals, 0);
    // The loader is given the map's name and finds the .prt file beside it.
    ASSERT_EQ(m_world.LoadPrtFile(Path("rooms.bsp").c_str(), 0), 1) << LogText();
    EXPECT_NE(LogText().find("prt file: " + Path("rooms.prt") + "\n"), std::string::npos);
    EXPECT_NE(LogText().find("reading leaf hulls\n"), std::string::npos);
    // Each leaf takes 8 bytes for its hull and six plane indices of 2 bytes, 20 in all; two leaves
    // would give 40.
    EXPECT_NE(LogText().find("size = " + std::to_string(m_world.m_nLeafs * 8 + m_world.m_nLeafs * 6 * 2) + "\n"),
              std::string::npos);
    // Bytes 4 to 7 of the file hold the id of the map it belongs to, after the 4-byte tag.
    EXPECT_EQ(LoadLE32(&bytes[4]), LoadLE32(m_world.m_info + BSP_INFO_MAP_ID));
    ASSERT_EQ(m_world.m_nPrtPortals, m_world.m_nPortals);
    for (int i = 0; i < m_world.m_nPrtPortals; ++i)
    {
        const tBspPrtPortal& p = m_world.m_pPrtPortals[i];
        ASSERT_EQ(p.numPoints, 4);
        // The quad lies on the face between the portal's two leaves.
        const tAABB& a = m_world.m_pLeafs[m_world.m_pPortals[i].leaf[0]].bound;
        const tAABB& b = m_world.m_pLeafs[m_world.m_pPortals[i].leaf[1]].bound;
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3; ++axis)
            {
                const float v = p.points[k][axis];
                // The bounds are inclusive because a portal lies where the boxes touch. If one
                // leaf spans 0 to 64 on an axis and the other 64 to 128, only 64 passes both.
                EXPECT_TRUE(v >= a.min[axis] && v <= a.max[axis] && v >= b.min[axis] && v <= b.max[axis]) << i;
            }
    }
    ASSERT_EQ(m_world.m_nLeafHulls, m_world.m_nLeafs);
    for (int i = 0; i < m_world.m_nLeafs; ++i)
    {
        const tBspLeafHull& h = m_world.m_pLeafHulls[i];
        ASSERT_EQ(h.numPlanes, 6);
        const tAABB& box = m_world.m_pLeafs[i].bound;
        const tVect3 centre = (box.min + box.max) * 0.5f;
        for (int k = 0; k < 6; ++k)
        {
            // A hull stores indices into the tree's own planes, not planes of its own.
            const _tPlane& plane = m_world.m_pPlanes[h.planes[k]];
            // For a leaf from 0 to 64 on x, the low side has normal +x and d 0, giving 32 > 0. The
            // high side has normal -x and d -64, giving -32 > -64.
            EXPECT_GT(Dot(plane.normal, centre), plane.d) << "hull planes face into the leaf";
        }
    }

    // Saved under another name, so the comparison reads what was written now and not the generated
    // file.
    m_world.SavePrtFile(Path("copy.bsp").c_str());
    EXPECT_EQ(ReadWholeFile(Path("copy.prt")), bytes);
}

TEST_F(cPortalFileTest, OlderMapsReadOlderForms)
{
    struct tCase
    {
        int minor;
        bool mapId, hulls;
    };
    // One version for each form: polygons alone, then with a map id, then with the id and leaf
    // hulls.
    for (const tCase& c : {tCase{2, false, false}, tCase{31, true, false}, tCase{33, true, true}})
    {
        const std::string bytes = LoadMap(c.minor);
        int64_t points = 0;
        ASSERT_EQ(m_world.LoadPrtFile(Path("rooms.bsp").c_str(), 0), 1) << c.minor << LogText();
        for (int i = 0; i < m_world.m_nPrtPortals; ++i)
            points += m_world.m_pPrtPortals[i].numPoints;
        // A 4-byte tag, the optional 4-byte id, 36 bytes for each portal and 12 for each point.
        // One portal with four points and an id makes 4 + 4 + 36 + 48 = 92.
        const size_t polygons = 4 + (c.mapId ? 4 : 0) + size_t(m_world.m_nPortals) * 36 + size_t(points) * 12;
        // Bytes beyond the polygons can only be the hull section.
        EXPECT_EQ(bytes.size() > polygons, c.hulls) << c.minor;
        if (!c.hulls)
        {
            EXPECT_EQ(bytes.size(), polygons) << c.minor;
        }
        EXPECT_EQ(m_world.m_pLeafHulls != nullptr, c.hulls) << c.minor;
        EXPECT_EQ(m_world.m_nPrtPortals, m_world.m_nPortals);
    }
}

TEST_F(cPortalFileTest, BrokenAndForeignFilesAreRefused)
{
    const std::string good = LoadMap();
    const size_t portals = size_t(m_world.m_nPortals);
    // The fixed portal records all come first, after tag and id, and the points follow them
    // together.
    const size_t points = 8 + portals * 36;   // the first point
    // Relies on every portal having four points, as the generated map does. With one portal the
    // points start at 44 and the hull tag at 92.
    const size_t hullTag = points + portals * 4 * 12;
    // Past the tag and one 8-byte record for each leaf come the 16-bit plane indices.
    const size_t hullIndices = hullTag + 4 + size_t(m_world.m_nLeafs) * 8;
    // Patches a copy, so each case differs from the good file in one place only.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        Put32(b, at, v);
        return b;
    };
    auto with16 = [&](size_t at, uint16_t v) {
        std::string b = good;
        Put16(b, at, v);
        return b;
    };
    struct tCase
    {
        const char* what;
        std::string bytes;
        // The file is read in two sections. A fault in the first leaves nothing loaded, while a
        // fault in the hull section keeps the polygons already read.
        bool polygonsStay;
    };
    // A portal's point count sits 4 bytes into its record, so the second portal's is at 8 + 36 +
    // 4. The short file ends 7 bytes into the first 12-byte point. m_nPlanes is the lowest index
    // that is out of range.
    const tCase cases[] = {
        {"wrong tag", with32(0, 0xABCDEF11u), false},
        {"wrong map id", with32(4, 0x12345678u), false},
        {"short", good.substr(0, points + 7), false},
        {"empty", std::string(), false},
        {"huge point count", with32(8 + 4, 0x7FFFFFFFu), false},
        {"negative point count", with32(8 + 36 + 4, 0xFFFFFFFFu), false},
        {"wrong second tag", with32(hullTag, 0xABCDEF12u), true},
        {"huge hull count", with32(hullTag + 4, 0x40000000u), true},
        {"hull plane out of range", with16(hullIndices, uint16_t(m_world.m_nPlanes)), true},
        {"hulls cut short", good.substr(0, good.size() - 1), true},
    };
    for (const tCase& c : cases)
    {
        Write("rooms.prt", c.bytes);
        SetMessageBoxAnswer(IDOK);
        // Earlier cases log the same line, so only text added from here on may count.
        const size_t mark = LogSize();
        EXPECT_EQ(m_world.LoadPrtFile(Path("rooms.bsp").c_str(), 0), 0) << c.what;
        EXPECT_STREQ(LastMessageBoxText(), "Invalid portal file!") << c.what;
        EXPECT_STREQ(LastMessageBoxCaption(), "Error");
        EXPECT_NE(LogTextFrom(mark).find("invalid portal file !\n"), std::string::npos) << c.what;
        EXPECT_EQ(m_world.m_pPrtPortals != nullptr, c.polygonsStay) << c.what;
        // Hulls are dropped in every case, even when just the last byte is missing.
        EXPECT_EQ(m_world.m_pLeafHulls, nullptr) << c.what;
    }

    // A missing file has its own message, distinct from that of an invalid one.
    remove(Path("rooms.prt").c_str());
    EXPECT_EQ(m_world.LoadPrtFile(Path("rooms.bsp").c_str(), 0), 0);
    EXPECT_STREQ(LastMessageBoxText(), "Could not open portal file!");
    EXPECT_NE(LogText().find("could not open portal file !\n"), std::string::npos);
}

TEST_F(cPortalFileTest, NamesKeepDriveAndDirectoryOfWindowsPaths)
{
    LoadMap();
    // A Windows name: the drive and both separators carry into the portal file's name.
    m_world.LoadPrtFile("C:\\maps/sub\\level.bsp", 0);
    // Only the extension changes, and the mixed separators stay as given. The name is logged even
    // though the file then fails to open.
    EXPECT_NE(LogText().find("prt file: C:\\maps/sub\\level.prt\n"), std::string::npos) << LogText();
    EXPECT_STREQ(LastMessageBoxText(), "Could not open portal file!");

    // Saving where nothing can be created.
    m_world.SavePrtFile(Path("no/such/dir/level.bsp").c_str());
    // A failed save is reported in both places, the message box and the log.
    EXPECT_STREQ(LastMessageBoxText(), "Could not save portal file ! Check read only.");
    EXPECT_NE(LogText().find("could not save portal file !\n"), std::string::npos);
}
}   // namespace
