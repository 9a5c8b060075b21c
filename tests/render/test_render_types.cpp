/*
 * Pins the render lookup tables and description functions to literal expected values, so that a
 * change on either side shows up as a failed test. Pixel formats are walked row by row through the
 * name, bit count and component width functions. Vertex sizes and component offsets are compared
 * with sizeof and offsetof of the vertex records, and the buffer and vertex tables are checked
 * against each other. The last test fills parameter records, passes them to the trace hooks and
 * searches the resulting log text.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/debug_system.h"
#include "log_fixture.h"
#include "render/render_types.h"

namespace {

// A row has colour widths or LVU widths, not both. Where widths are given they add up to bpp: 8 +
// 3 + 3 + 2 = 16 for PF_A8R3G3B2, 6 + 5 + 5 = 16 for PF_L6V5U5.
TEST(RenderTypes, PixelFormatTable)
{
    struct tCase
    {
        // A plain int, so that rows can also hold numbers without an enumerator: 38 and -3 must
        // both come back as UNKNOWN with zero widths.
        int format;
        const char* name;
        // -1 where there is no bit count to give: the unknown formats and the two DXT rows.
        int bpp;
        int xargb[5];
        // In the order x, l, v, u. The x entry also takes bits that belong to no LVU component: 16
        // for the Q8 and W8 of PF_Q8W8V8U8, 12 for the A2 and W10 of PF_A2W10V10U10.
        int xlvu[4];
    } cases[] = {
        {0, "UNKNOWN", -1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {1, "PF_A8R8G8B8", 32, {0, 8, 8, 8, 8}, {0, 0, 0, 0}},
        {2, "PF_X8R8G8B8", 32, {8, 0, 8, 8, 8}, {0, 0, 0, 0}},
        {3, "PF_R5G6B5", 16, {0, 0, 5, 6, 5}, {0, 0, 0, 0}},
        {6, "PF_A8R3G3B2", 16, {0, 8, 3, 3, 2}, {0, 0, 0, 0}},
        {7, "PF_R3G3B2", 8, {0, 0, 3, 3, 2}, {0, 0, 0, 0}},
        {8, "PF_P8", 8, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {10, "PF_L6V5U5", 16, {0, 0, 0, 0, 0}, {0, 6, 5, 5}},
        {12, "PF_Q8W8V8U8", 32, {0, 0, 0, 0, 0}, {16, 0, 8, 8}},
        {15, "PF_A2W10V10U10", 32, {0, 0, 0, 0, 0}, {12, 0, 10, 10}},
        {16, "PF_DXT1", -1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {20, "PF_DXT5", -1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {24, "PF_D24S8", 32, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {29, "PF_F24S8", 16, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {31, "PF_X8R8G8B8_LIN", 32, {8, 0, 8, 8, 8}, {0, 0, 0, 0}},
        {36, "PF_F24S8_LIN", 32, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {37, "PF_F16_LIN", 16, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {38, "UNKNOWN", -1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {-3, "UNKNOWN", -1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const tCase& c : cases)
    {
        const _tRenderPixelFormat format = static_cast<_tRenderPixelFormat>(c.format);
        EXPECT_STREQ(GetDesc(format), c.name) << c.format;
        EXPECT_EQ(GetBpp(format), c.bpp) << c.format;
        // 99 appears in no row, so an output that GetXARGB leaves unwritten fails the comparison.
        // Formats without colour components must still store zeros.
        int x = 99, a = 99, r = 99, g = 99, b = 99;
        GetXARGB(format, x, a, r, g, b);
        EXPECT_EQ(x, c.xargb[0]) << c.format;
        EXPECT_EQ(a, c.xargb[1]) << c.format;
        EXPECT_EQ(r, c.xargb[2]) << c.format;
        EXPECT_EQ(g, c.xargb[3]) << c.format;
        EXPECT_EQ(b, c.xargb[4]) << c.format;
        int lx = 99, l = 99, v = 99, u = 99;
        GetXLVU(format, lx, l, v, u);
        EXPECT_EQ(lx, c.xlvu[0]) << c.format;
        EXPECT_EQ(l, c.xlvu[1]) << c.format;
        EXPECT_EQ(v, c.xlvu[2]) << c.format;
        EXPECT_EQ(u, c.xlvu[3]) << c.format;
    }
    // Every named format has its name spelled as its enumerator.
    EXPECT_STREQ(GetDesc(PF_D16_LOCKABLE), "PF_D16_LOCKABLE");
    EXPECT_STREQ(GetDesc(PF_A4R4G4B4_LIN), "PF_A4R4G4B4_LIN");
}

// Each GetDesc overload has its own fallback for values it does not know:
// RENDER_VERTEX_UNSUPORTED, None or UNKNOWN. The texts are compared letter by letter, including
// the single P.
TEST(RenderTypes, OtherDescriptions)
{
    EXPECT_STREQ(GetDesc(RENDER_VERTEX_BSP), "RENDER_VERTEX_BSP");
    EXPECT_STREQ(GetDesc(RENDER_VERTEX_PRELITBMESH), "RENDER_VERTEX_PRELITBMESH");
    EXPECT_STREQ(GetDesc(static_cast<_tRenderVertexType>(8)), "RENDER_VERTEX_UNSUPORTED");
    EXPECT_STREQ(GetDesc(RENDER_VERTEX_NONE), "RENDER_VERTEX_UNSUPORTED");
    EXPECT_STREQ(GetDesc(static_cast<_tRenderVertexType>(-1)), "RENDER_VERTEX_UNSUPORTED");
    EXPECT_STREQ(GetDesc(RENDER_AALIAS_NONE), "None");
    EXPECT_STREQ(GetDesc(RENDER_AALIAS_2X), "2x");
    EXPECT_STREQ(GetDesc(RENDER_AALIAS_4X), "4x");
    EXPECT_STREQ(GetDesc(static_cast<_tRenderAALias>(7)), "None");
    EXPECT_STREQ(GetDesc(RENDER_FILTER_NONE), "RENDER_FILTER_NONE");
    EXPECT_STREQ(GetDesc(RENDER_FILTER_ANISOTROPIC), "RENDER_FILTER_ANISOTROPIC");
    EXPECT_STREQ(GetDesc(static_cast<tRenderTFilter>(5)), "UNKNOWN");
}

// Each vertex type: the size is the end of its last component, and the
// component table agrees with the records' member offsets.
TEST(RenderTypes, VertexLayouts)
{
    struct tCase
    {
        int type;
        // sizeof of the record, so padding added by the compiler counts here but not in lastEnd.
        size_t size;
        size_t lastEnd;   // end of the last component of the layout
        int offsets[6];   // position, weight, normal, colour, uv, light-map uv (-1: none)
    } cases[] = {
        {RENDER_VERTEX_BSP, sizeof(tVXBsp), offsetof(tVXBsp, lv) + 4,
         {0, -1, int(offsetof(tVXBsp, normal)), -1, int(offsetof(tVXBsp, u)), int(offsetof(tVXBsp, lu))}},
        {RENDER_VERTEX_COLOR, sizeof(tVXColor), offsetof(tVXColor, v) + 4,
         {0, -1, -1, int(offsetof(tVXColor, color)), int(offsetof(tVXColor, u)), -1}},
        {RENDER_VERTEX_MESH, sizeof(tVXMesh), offsetof(tVXMesh, v) + 4,
         {0, -1, int(offsetof(tVXMesh, normal)), -1, int(offsetof(tVXMesh, u)), -1}},
        {RENDER_VERTEX_TMESH, sizeof(tVXTMesh), offsetof(tVXTMesh, v) + 4,
         {0, -1, int(offsetof(tVXTMesh, normal)), int(offsetof(tVXTMesh, color)), int(offsetof(tVXTMesh, u)), -1}},
        {RENDER_VERTEX_BMESH, sizeof(tVXBMesh), offsetof(tVXBMesh, v) + 4,
         {0, int(offsetof(tVXBMesh, weight)), int(offsetof(tVXBMesh, normal)), -1, int(offsetof(tVXBMesh, u)), -1}},
        {RENDER_VERTEX_BMESH4BONE, sizeof(tVXBMesh4Bone), offsetof(tVXBMesh4Bone, v) + 4,
         {0, int(offsetof(tVXBMesh4Bone, weight)), int(offsetof(tVXBMesh4Bone, normal)), -1,
          int(offsetof(tVXBMesh4Bone, u)), -1}},
        {RENDER_VERTEX_PRELITBSP, sizeof(tVXPrelitBsp), offsetof(tVXPrelitBsp, lv) + 4,
         {0, -1, int(offsetof(tVXPrelitBsp, normal)), int(offsetof(tVXPrelitBsp, color)),
          int(offsetof(tVXPrelitBsp, u)), int(offsetof(tVXPrelitBsp, lu))}},
        {RENDER_VERTEX_PRELITBMESH, sizeof(tVXPrelitBMesh), offsetof(tVXPrelitBMesh, v) + 4,
         {0, int(offsetof(tVXPrelitBMesh, weight)), int(offsetof(tVXPrelitBMesh, normal)),
          int(offsetof(tVXPrelitBMesh, color)), int(offsetof(tVXPrelitBMesh, u)), -1}},
    };
    for (const tCase& c : cases)
    {
        // Together these two checks tie three values: the table entry equals sizeof, and sizeof
        // equals the end of the last component, so a record may have no padding at its tail.
        EXPECT_EQ(c.size, g_RenderVertexTypeSize[c.type]) << c.type;
        EXPECT_EQ(c.lastEnd, c.size) << c.type;
        // The table stores bytes and marks a missing component with 255, because 0 is a real
        // offset, that of the position. The -1 of a case is translated to 255 here.
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(g_VertexComponentOffset[c.type][col], c.offsets[col] < 0 ? 255 : c.offsets[col])
                << c.type << " column " << col;
        // The further columns hold the extra weights and the bones, which only the four-bone
        // vertex has; its row is checked after the loop.
        for (int col = 6; col < VC_COLUMNS; ++col)
        {
            if (c.type != RENDER_VERTEX_BMESH4BONE)
            {
                EXPECT_EQ(g_VertexComponentOffset[c.type][col], 255) << c.type << " column " << col;
            }
        }
    }
    const uint8_t* fourBone = g_VertexComponentOffset[RENDER_VERTEX_BMESH4BONE];
    // weight[0] was already compared as column 1 in the loop, so the extra columns start at
    // weight[1].
    EXPECT_EQ(fourBone[VC_WEIGHT2], offsetof(tVXBMesh4Bone, weight[1]));
    EXPECT_EQ(fourBone[VC_WEIGHT3], offsetof(tVXBMesh4Bone, weight[2]));
    EXPECT_EQ(fourBone[VC_BONES], offsetof(tVXBMesh4Bone, bones));
    for (int col = 9; col < VC_COLUMNS; ++col)
        EXPECT_EQ(fourBone[col], 255);

    // The constructor's argument order and the whole-record assignment.
    tVXBsp a(tVect3(1, 2, 3), tVect3(4, 5, 6), 7, 8, 9, 10);
    // Declared first and assigned on its own line, since writing the two as one declaration would
    // run the copy constructor and not the assignment.
    tVXBsp b;
    b = a;
    // Every argument has a different value, so two swapped members or constructor parameters
    // cannot cancel out.
    EXPECT_EQ(b.pos, tVect3(1, 2, 3));
    EXPECT_EQ(b.normal, tVect3(4, 5, 6));
    EXPECT_EQ(b.u, 7.0f);
    EXPECT_EQ(b.v, 8.0f);
    EXPECT_EQ(b.lu, 9.0f);
    EXPECT_EQ(b.lv, 10.0f);
}

TEST(RenderTypes, BufferAndVertexTables)
{
    // Buffer kinds that carry no vertex type. Kind 0 is left out of the size check below.
    const uint32_t noVertex[] = {0, 6, 7, 10};
    for (uint32_t kind : noVertex)
    {
        EXPECT_EQ(g_RenderBuffer2Vertex[kind], uint32_t(RENDER_VERTEX_NONE)) << kind;
        if (kind)
        {
            EXPECT_EQ(g_RenderBufferSize[kind], 56u) << kind;
        }
    }
    EXPECT_EQ(g_RenderBufferSize[RENDER_BUFFER_INDEX16], 2u);
    // Goes from type to buffer kind and back: the way back must end at the same type, and both
    // tables must agree on the size in bytes.
    for (int type = 0; type < RENDER_VERTEX_COUNT; ++type)
    {
        const uint32_t kind = g_RenderVertex2Buffer[type];
        // An ASSERT, because kind indexes two tables next and a value out of range would read past
        // them.
        ASSERT_LT(kind, uint32_t(RENDER_BUFFER_COUNT));
        EXPECT_EQ(g_RenderBuffer2Vertex[kind], uint32_t(type));
        EXPECT_EQ(g_RenderBufferSize[kind], g_RenderVertexTypeSize[type]);
    }
    // One fixed pair, since the round trip alone would also accept tables in which two types had
    // consistently traded places.
    EXPECT_EQ(g_RenderVertex2Buffer[RENDER_VERTEX_PRELITBMESH], uint32_t(RENDER_BUFFER_PRELITBMESH));
}

// Adds nothing to cLogTest; TEST_F takes the suite name from the fixture class.
class RenderTrace : public cLogTest
{
};

TEST_F(RenderTrace, HooksDumpTheirRecordByName)
{
    // Zeroing the record makes the fields not set below predictable: the height stays 0, hence
    // 800x0 in the expected line.
    tRenderParam params = {};
    params.nWidth = 800;
    params.pfBackBuffer = PF_X8R8G8B8;
    params.pfDepth = PF_D24S8;
    params.nTextureFilter = RENDER_FILTER_TRILINEAR;
    // A value without an enumerator, which must be printed as None like in OtherDescriptions.
    params.nAntialias = static_cast<_tRenderAALias>(9);
    RenderTraceParams(CH_RENDER, params);
    tRenderCfg cfg = {};
    cfg.nShadowMapRes = 256;
    RenderTraceCfg(CH_IRENDER, cfg);
    tRenderCapability caps = {};
    caps.nTextureMemory = 33554432;
    RenderTraceCapability(CH_RENDER, caps);
    const std::string log = LogText();
    // The channel tag is padded to eight characters inside the brackets. Streaming the log prints
    // the whole text when the search fails.
    EXPECT_NE(log.find("[RENDER  ] Render params: api 0 adapter 0 800x0"), std::string::npos) << log;
    EXPECT_NE(log.find("backbuffer PF_X8R8G8B8 depth PF_D24S8"), std::string::npos);
    EXPECT_NE(log.find("filter RENDER_FILTER_TRILINEAR (effective RENDER_FILTER_NONE) antialias None"),
              std::string::npos);
    EXPECT_NE(log.find("[IRENDER ] Render config:"), std::string::npos);
    EXPECT_NE(log.find("shadowmap 256"), std::string::npos);
    EXPECT_NE(log.find("memory 33554432"), std::string::npos);
}

}   // namespace
