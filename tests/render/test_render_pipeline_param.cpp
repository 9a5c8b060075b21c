/*
 * Writes typed values into one raw block of bytes by offset and reads them back, once at unaligned
 * offsets and once at and past the edges of the block. Scalars and pointers are returned by value
 * at any offset, while vectors, colours, matrices and boxes are returned as references into the
 * block and so need alignment. A refused access changes nothing, reads as zero and is logged. Init
 * must come before the first access, and a later Init discards the contents.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/debug_system.h"
#include "log_fixture.h"
#include "math/constants.h"
#include "render/render_pipeline_param.h"

namespace {

class PipelineParam : public cLogTest
{
};

TEST_F(PipelineParam, ValuesRoundTripAtUnalignedOffsets)
{
    cRenderPipelineParam block;
    block.Init(256);
    EXPECT_EQ(block.GetSize(), 256);
    const m3x3 rotation(1, 2, 3, 4, 5, 6, 7, 8, 9);
    m4x4 matrix = i4x4;
    matrix.SetRow(3, tVect3(7, 8, 9));
    const tAABB box(-1, -2, -3, 4, 5, 6);
    tAABB target;
    // The offsets are chosen so that none is a multiple of four and no value overlaps the next:
    // the vector at 11 takes 12 bytes and ends at 23, and the matrix at 81 takes 64 and ends at
    // 145.
    block.SetValue(1u, 1.5f);
    block.SetValue(6u, -42);
    block.SetValue(11u, tVect3(1, 2, 3));
    block.SetValue(25u, tColor(0.1f, 0.2f, 0.3f, 0.4f));
    block.SetValue(43u, rotation);
    block.SetValue(81u, matrix);
    block.SetValue(147u, box);
    block.SetValue(173u, static_cast<void*>(&block));
    block.SetValue(183u, &target);
    // The setter takes a pointer to a non-const matrix; the block stores just the address.
    block.SetValue(193u, const_cast<m3x3*>(&rotation));
    block.SetValue(203u, &matrix);
    EXPECT_EQ(block.GetValueFloat(1), 1.5f);
    EXPECT_EQ(block.GetValueInt(6), -42);
    EXPECT_EQ(block.GetValuePVOID(173), &block);
    EXPECT_EQ(block.GetValuePTAABB(183), &target);
    EXPECT_EQ(block.GetValuePM3x3(193), &rotation);
    EXPECT_EQ(block.GetValuePM4x4(203), &matrix);
    // References need a 4-byte aligned offset: unaligned ones get the zeroed object.
    EXPECT_EQ(block.GetValueTVect3(11), tVect3(0, 0, 0));
    EXPECT_EQ(block.GetValueM4x4(81).m[3][0], 0.0f);
    EXPECT_NE(LogText().find("at offset 11 is not 4-byte aligned"), std::string::npos);
    // Through the memory itself every value is there.
    tVect3 v;
    // memcpy works at any address, whereas reading through a tVect3 pointer at offset 11 would be
    // undefined behaviour.
    memcpy(&v, block.GetMemZone(11), sizeof(v));
    EXPECT_EQ(v, tVect3(1, 2, 3));
    m4x4 m;
    memcpy(&m, block.GetMemZone(81), sizeof(m));
    EXPECT_EQ(m.m[3][1], 8.0f);

    // At aligned offsets the references read the zone.
    block.SetValue(12u, tVect3(1, 2, 3));
    block.SetValue(28u, tColor(0.1f, 0.2f, 0.3f, 0.4f));
    block.SetValue(44u, rotation);
    block.SetValue(80u, matrix);
    block.SetValue(144u, box);
    EXPECT_EQ(block.GetValueTVect3(12), tVect3(1, 2, 3));
    EXPECT_EQ(block.GetValueTColor(28).a, 0.4f);
    EXPECT_EQ(block.GetValueM3x3(44).m[2][1], 8.0f);
    EXPECT_EQ(block.GetValueTAABB(144).max.z, 6.0f);
    const m4x4& seen = block.GetValueM4x4(80);
    EXPECT_EQ(seen.m[3][2], 9.0f);
    matrix.SetRow(3, tVect3(10, 11, 12));
    // Changing matrix alone does not reach the block, which holds a copy; only this call brings
    // the new row to the reference.
    block.SetValue(80u, matrix);
    EXPECT_EQ(seen.m[3][2], 12.0f);   // the reference sees the later value
}

TEST_F(PipelineParam, AccessOutsideTheBlockIsRefused)
{
    cRenderPipelineParam block;
    EXPECT_EQ(block.GetSize(), 0);
    block.SetValue(0u, 1);   // no zone yet
    EXPECT_EQ(block.GetValueInt(0), 0);
    block.Init(64);
    block.SetValue(0u, i4x4);
    // The last place where an int fits: 60 + 4 = 64. One byte further gives 65 and is refused.
    block.SetValue(60u, 7);
    EXPECT_EQ(block.GetValueInt(60), 7);
    block.SetValue(61u, 9);   // one byte past the end: nothing changes
    EXPECT_EQ(block.GetValueInt(60), 7);
    block.SetValue(1u, i4x4);
    // In 32 bits this offset plus 4 would wrap round to 3 and seem to be inside the block.
    block.SetValue(0xFFFFFFFFu, 1.0f);   // no wrap-around
    block.SetValue(57u, static_cast<void*>(&block));
    // Still the identity from offset 0, so the refused matrix at offset 1 wrote nothing, not even
    // the part that would have fitted.
    EXPECT_EQ(block.GetValueM4x4(0).m[0][0], 1.0f);
    EXPECT_EQ(block.GetValueFloat(62), 0.0f);
    EXPECT_EQ(block.GetValuePVOID(60), nullptr);
    EXPECT_EQ(block.GetValueTVect3(56), tVect3(0, 0, 0));
    EXPECT_EQ(block.GetValueM4x4(4).m[0][0], 0.0f);
    // The address just past the end can still be asked for, as the end of a range; one byte beyond
    // gives null.
    EXPECT_EQ(block.GetMemZone(64), block.GetMemZone(0) + 64);
    EXPECT_EQ(block.GetMemZone(65), nullptr);
    const std::string log = LogText();
    EXPECT_NE(log.find("[RENDER  ] Pipeline parameter int at offset 61 (4 bytes) outside the block of 64 bytes\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Pipeline parameter float at offset 4294967295"), std::string::npos);
    // Two accesses before Init, four writes and four reads after it; the null from GetMemZone adds
    // no such line.
    EXPECT_EQ(CountOf(log, "outside the block"), 10);   // one line for each refused access

    // Init discards: a smaller block refuses what the larger one held.
    block.Init(8);
    EXPECT_EQ(block.GetSize(), 8);
    block.SetValue(RENDER_PARAM_BONE_MATRICES, static_cast<m4x4*>(nullptr));
    EXPECT_EQ(block.GetValueInt(60), 0);
    block.Init(RENDER_PARAM_STREAM_BYTES);
    block.SetValue(RENDER_PARAM_BONE_MASK, static_cast<void*>(&block));
    block.SetValue(RENDER_PARAM_MASKING, 1);
    // Read after the second write, so it also shows that the two named offsets do not overlap.
    EXPECT_EQ(block.GetValuePVOID(RENDER_PARAM_BONE_MASK), &block);
    EXPECT_EQ(block.GetValueInt(RENDER_PARAM_MASKING), 1);
}

}   // namespace
