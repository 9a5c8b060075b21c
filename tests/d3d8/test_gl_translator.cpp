// The snapshot translator without drawing: texture-matrix resolutions and
// the stage cascade as GL combiner set-ups.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d8/gl/gl_backend.h"

namespace {

using namespace d3d8sim;
using namespace d3d8sim::gl;

// Each element has a value of its own, so the expected arrays below show which element went where:
// 9 and 10, for instance, come from row 2.
D3DMATRIX Numbered()
{
    D3DMATRIX m;
    for (int i = 0; i < 16; i++)
        m.m[i / 4][i % 4] = static_cast<float>(i + 1);   // row r, column c holds 4r + c + 1
    return m;
}

TEST(GlTranslator, TextureMatrixResolutions)
{
    const D3DMATRIX m = Numbered();
    // Each group of four in expected is one column of the GL matrix, the share of one input
    // component. Direct3D puts the constant 1 of a vertex (u, v) third, GL fourth, so row 2 (9,
    // 10, 11) moves to the last group. In the last case u = v = 1 thus gives s = 15, t = 18 and q
    // = 21.
    struct
    {
        const char* what;
        DWORD flags, coordIndex;
        float expected[16];
    } cases[] = {
        {"disabled: identity", D3DTTFF_DISABLE, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"COUNT2, vertex (u, v): translation from row 2",
         D3DTTFF_COUNT2,
         1,
         {1, 2, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0, 9, 10, 0, 1}},
        {"COUNT2, generated (x, y, z, 1)",
         D3DTTFF_COUNT2,
         D3DTSS_TCI_CAMERASPACEPOSITION,
         {1, 2, 0, 0, 5, 6, 0, 0, 9, 10, 0, 0, 13, 14, 0, 1}},
        {"COUNT3 for a cube map: column 3 is (0, 0, 0, 1)",
         D3DTTFF_COUNT3,
         D3DTSS_TCI_CAMERASPACENORMAL,
         {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1}},
        {"COUNT3 | PROJECTED: columns 0, 1, 2 to GL's 0, 1, 3",
         D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
         D3DTSS_TCI_CAMERASPACEPOSITION,
         {1, 2, 0, 3, 5, 6, 0, 7, 9, 10, 0, 11, 13, 14, 0, 15}},
        {"COUNT3 | PROJECTED on a vertex set",
         D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
         0,
         {1, 2, 0, 3, 5, 6, 0, 7, 0, 0, 0, 0, 9, 10, 0, 11}},
    };
    for (const auto& c : cases)
    {
        float out[16];
        ResolveTextureMatrix(m, c.flags, c.coordIndex, false, out);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(out[i], c.expected[i]) << c.what << ", element " << i;
    }
}

class cStageTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Zeroing comes first and leaves no texture bound. Then each stage is switched off, stage
        // 0 too, so a test turns on what it needs with Stage.
        memset(&m_state, 0, sizeof(m_state));
        for (int i = 0; i < kMaxStages; i++)
        {
            DWORD* ss = m_state.stageStates[i];
            ss[D3DTSS_COLOROP] = ss[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
            ss[D3DTSS_COLORARG1] = ss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            ss[D3DTSS_COLORARG2] = ss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            ss[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
        }
    }
    // Leaves the coordinate index alone, which keeps its value from SetUp unless the test writes
    // it.
    void Stage(int i, DWORD colourOp, DWORD a1, DWORD a2, DWORD alphaOp, DWORD b1 = D3DTA_TEXTURE,
               DWORD b2 = D3DTA_CURRENT)
    {
        DWORD* ss = m_state.stageStates[i];
        ss[D3DTSS_COLOROP] = colourOp, ss[D3DTSS_COLORARG1] = a1, ss[D3DTSS_COLORARG2] = a2;
        ss[D3DTSS_ALPHAOP] = alphaOp, ss[D3DTSS_ALPHAARG1] = b1, ss[D3DTSS_ALPHAARG2] = b2;
    }
    // As the device counts them: up to the first DISABLE.
    void Resolve(DWORD fvf, tStageSetup out[kMaxStages])
    {
        int count = 0;
        // Only the colour operation ends the count: in the test below it is 3, although stage 3
        // has an alpha operation and stage 4 is set up completely.
        while (count < kMaxStages && m_state.stageStates[count][D3DTSS_COLOROP] != D3DTOP_DISABLE)
            count++;
        ResolveStages(m_state, DecodeFvf(fvf), count, 8, out);
    }
    tDeviceState m_state;
};

TEST_F(cStageTable, CascadeOperationsArgumentsAndCoordinates)
{
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE);
    // 0x10 asks for the complement and 0x20 for alpha replicated to the colour channels; GL
    // expresses both through the operands checked below.
    Stage(2, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR | 0x10, D3DTA_CURRENT | 0x20, D3DTOP_MODULATE);
    Stage(3, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE);
    Stage(4, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD);   // after DISABLE: never used
    m_state.stageStates[1][D3DTSS_TEXCOORDINDEX] = 1;
    // The low bits name set 1 while the high bits choose generation, which wins: coordSet must be
    // -1.
    m_state.stageStates[2][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1;
    tStageSetup s[kMaxStages];
    Resolve(0x212, s);   // two texture sets

    struct
    {
        const char* what;
        bool actual, expected;
    } flags[] = {
        {"stage 0 on", s[0].enabled, true},   {"stage 2 on", s[2].enabled, true},
        {"stage 3 ends the cascade", s[3].enabled, false}, {"stage 4 after the end", s[4].enabled, false},
        {"no texture: the white stand-in", s[0].dummy, true},
    };
    for (const auto& f : flags)
        EXPECT_EQ(f.actual, f.expected) << f.what;

    // GL_INTERPOLATE computes source0 * source2 + source1 * (1 - source2), so for
    // BLENDTEXTUREALPHA the two arguments keep their places and the blend factor becomes source 2,
    // read with the alpha operand.
    struct
    {
        const char* what;
        GLenum actual, expected;
    } values[] = {
        {"SELECTARG1 replaces", s[0].combineRgb, GL_REPLACE},
        {"with the texture", s[0].sourceRgb[0], GL_TEXTURE},
        {"SELECTARG2 alpha", s[0].combineAlpha, GL_REPLACE},
        {"reads the diffuse colour", s[0].sourceAlpha[0], GL_PRIMARY_COLOR},
        {"MODULATE2X modulates", s[1].combineRgb, GL_MODULATE},
        {"current is the previous unit", s[1].sourceRgb[1], GL_PREVIOUS},
        {"alpha DISABLE keeps the current alpha", s[1].combineAlpha, GL_REPLACE},
        {"from the previous unit", s[1].sourceAlpha[0], GL_PREVIOUS},
        {"BLENDTEXTUREALPHA interpolates", s[2].combineRgb, GL_INTERPOLATE},
        {"by the texture's alpha", s[2].sourceRgb[2], GL_TEXTURE},
        {"its alpha operand", s[2].operandRgb[2], GL_SRC_ALPHA},
        {"TFACTOR is the constant", s[2].sourceRgb[0], GL_CONSTANT},
        {"complement", s[2].operandRgb[0], GL_ONE_MINUS_SRC_COLOR},
        {"alpha replicate", s[2].operandRgb[1], GL_SRC_ALPHA},
        {"reflection vector", s[2].generation, GL_REFLECTION_MAP},
        {"a 2D texture target", s[1].textureTarget, GL_TEXTURE_2D},
    };
    for (const auto& v : values)
        EXPECT_EQ(v.actual, v.expected) << v.what;
    // MODULATE2X is a plain modulate whose result GL doubles: 0.5 * 0.5 * 2 = 0.5. SELECTARG1 must
    // leave the scale at 1.
    EXPECT_EQ(s[1].scaleRgb, 2.0f);
    EXPECT_EQ(s[0].scaleRgb, 1.0f);
    EXPECT_EQ(s[1].coordSet, 1);
    EXPECT_EQ(s[2].coordSet, -1);   // generated

    // The same stage 1 reading set 1 of a vertex with one set: (0, 0, 0, 1).
    Resolve(0x112, s);
    EXPECT_EQ(s[1].coordSet, -1);
    EXPECT_EQ(s[0].coordSet, 0);
    // XYZRHW: the stages behave the same; the layout says pretransformed.
    EXPECT_TRUE(DecodeFvf(0x104).pretransformed);
    // Position with rhw takes 16 bytes, the one texture set 8.
    EXPECT_EQ(DecodeFvf(0x104).size, 24u);
    // Position (12 bytes) and four blend values (16) put the normal at 28; the normal (12) and one
    // texture set (8) bring the size to 48.
    EXPECT_EQ(DecodeFvf(0x111C).normal, 28);
    EXPECT_EQ(DecodeFvf(0x111C).size, 48u);
    // Position (12), one weight (4) and the normal (12) come before the colour.
    EXPECT_EQ(DecodeFvf(0x156).diffuse, 28);
}

}   // namespace
