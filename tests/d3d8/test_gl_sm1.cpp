// The translation of each instruction, modifier, mask, swizzle and
// co-issue, drawn over a 4 x 4 target and checked against the computed
// colour; projected coordinates; the [-M, M] clamp; the program cache.
#include <cmath>
#include <limits>

#include "render/pipeline_pertrr_programs.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/gl/gl_backend.h"
#include "test_gl_support.h"

namespace {

using namespace sm1;

// Builds token lists for small 1.1 vertex and pixel programs, runs them on the device and compares
// the picture read back with colours worked out by hand. The fixture points the device at its own
// small target and loads constants that the expected values rely on. Most tests then pass a token
// list to Draw, which creates, uses and deletes the shaders, and hand its picture to ExpectAll. A
// vertex program shows its result through the diffuse colour and fixed-function stage 0, a pixel
// program through r0. The cache test does its own drawing, because its shader handles must outlive
// several draws.
template <size_t N>
std::vector<DWORD> Tokens(const std::array<DWORD, N>& program)
{
    return {program.begin(), program.end()};
}

// v0 clip position, v1 a colour, v2 texture coordinates.
struct tVertex
{
    float position[4], colour[4], coordinate[4];
};
// Register order and types have to match the layout of tVertex, three groups of four floats in
// stream 0, since the draws pass sizeof(tVertex) as the stride.
constexpr DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(1, D3DVSDT_FLOAT4),
                                  D3DVSD_REG(2, D3DVSDT_FLOAT4), D3DVSD_END()};

// The last row serves rcp and rsq: 1 / 8 is 0.125, and w = -16 gives 1 / sqrt(16) = 0.25 only if
// the sign is dropped first.
const float kVertexConstants[4][4] = {{0.2f, 0.4f, 0.6f, 0.8f},
                                      {0.5f, 0.25f, 0.125f, 1.0f},
                                      {0.1f, 0.1f, 0.1f, 0.1f},
                                      {4.0f, 8.0f, 16.0f, -16.0f}};
// The first two rows equal the vertex constants, but c2 is 0.75 here and 0.1 there, so expected
// values can't be copied from one table to the other.
const float kPixelConstants[3][4] = {{0.2f, 0.4f, 0.6f, 0.8f}, {0.5f, 0.25f, 0.125f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}};
const float kColour[4] = {0.5f, 0.25f, 1.0f, 0.75f};   // v1 of every vertex: the pixel programs' v0

// Takes red, green, blue, alpha and returns A8R8G8B8, each channel clamped to 0..1 and rounded.
// For example (0.2, 0.4, 0.6, 0.8) becomes 51, 102, 153, 204, packed as 0xCC336699. A NaN comes
// out as 0, because fmax returns its other argument.
uint32_t Pack(const float c[4])
{
    auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255)); };
    return q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
}

// One row of a table test. The tokens are a vertex program or a pixel program, depending on the
// table, and expected is in red, green, blue, alpha order.
struct tCase
{
    const char* name;
    std::vector<DWORD> tokens;
    float expected[4];
};

// Owns the render target and the references to the device's original surfaces. Constants and stage
// states set in SetUp stay on the device between draws, so a test that changes them changes every
// later Draw in that test.
class cSm1Test : public cGlTest
{
protected:
    void SetUp() override
    {
        cGlTest::SetUp();
        // Both getters add a reference, which TearDown releases after it has put the surfaces
        // back.
        ASSERT_EQ(m_device->GetRenderTarget(&m_back), D3D_OK);
        ASSERT_EQ(m_device->GetDepthStencilSurface(&m_depth), D3D_OK);
        // Direct3D 8 requires the default pool for a render target. The format keeps an alpha
        // channel because the comparisons include alpha.
        ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_target),
                  D3D_OK);
        IDirect3DSurface8* surface = nullptr;
        m_target->GetSurfaceLevel(0, &surface);
        ASSERT_EQ(m_device->SetRenderTarget(surface, nullptr), D3D_OK);
        surface->Release();
        // Fills vertex c0 to c3 and pixel c0 to c2. The def cases use c4 and c5, outside these
        // ranges, so they don't disturb the shared values.
        m_device->SetVertexShaderConstant(0, kVertexConstants, 4);
        m_device->SetPixelShaderConstant(0, kPixelConstants, 3);
        // Fixed-function stage 0 shows the diffuse colour.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // This carries the result of a vertex case: the program moves r0 to oD0 and the stage
        // writes that colour to the target unchanged.
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Feeds the pixel cases: v1 arrives as the pixel program's v0, and all four coordinate
        // components go to oT0, since the projected test needs w.
        m_passThrough = Tokens(Program(kVs11, mov(oPos, v0), mov(oD0, v1), mov(oT0, v2)));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the device and each
        // pointer may still be null here.
        if (m_device)
        {
            m_device->SetRenderTarget(m_back, m_depth);
            m_device->SetVertexShader(D3DFVF_XYZ);
            m_device->SetPixelShader(0);
        }
        if (m_back)
            m_back->Release();
        if (m_depth)
            m_depth->Release();
        if (m_target)
            m_target->Release();
        cGlTest::TearDown();
    }

    // Draws the whole 4 x 4 target through the programs (pixel: empty for
    // the fixed-function stages) and returns the picture.
    tImage Draw(const std::vector<DWORD>& vertex, const std::vector<DWORD>& pixel, const float coordinate[4])
    {
        DWORD vs = 0, ps = 0;
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
        // void and this one returns the picture.
        EXPECT_EQ(m_device->CreateVertexShader(kDeclaration, vertex.data(), &vs, 0), D3D_OK)
            << (s_messages.empty() ? "" : s_messages.back());
        if (!pixel.empty())
        {
            EXPECT_EQ(m_device->CreatePixelShader(pixel.data(), &ps), D3D_OK)
                << (s_messages.empty() ? "" : s_messages.back());
        }
        tVertex quad[4];
        // Clip space corners in strip order: top left, top right, bottom left, bottom right. With
        // w = 1 they span the whole target.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; i++)
        {
            const float p[4] = {corners[i][0], corners[i][1], 0.5f, 1.0f};
            memcpy(quad[i].position, p, sizeof(p));
            // Colour and coordinates are the same at all four corners, so interpolation leaves
            // them constant and one expected colour fits every pixel.
            memcpy(quad[i].colour, kColour, sizeof(kColour));
            memcpy(quad[i].coordinate, coordinate, 16);
        }
        // The cases of a table share the target. Without the clear, a draw that did nothing would
        // leave the previous case's picture to be compared.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        Begin();
        m_device->SetVertexShader(vs);
        m_device->SetPixelShader(ps);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tVertex)), D3D_OK);
        End();
        // Both shaders are deselected before their handles are deleted, so the device isn't left
        // with a deleted shader current.
        m_device->SetVertexShader(D3DFVF_XYZ);
        m_device->SetPixelShader(0);
        m_device->DeleteVertexShader(vs);
        // Zero means that no pixel program was given, so there is nothing to delete.
        if (ps)
            m_device->DeletePixelShader(ps);
        return Capture();
    }
    // Every pixel within 2 of the expected colour, alpha included.
    static void ExpectAll(const tImage& image, const float expected[4], const char* name)
    {
        // Channels are compared one by one as integers. A difference of the packed values would
        // let an error in one channel carry into the next.
        const uint32_t want = Pack(expected);
        for (uint32_t i = 0; i < image.pixels.size(); i++)
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(static_cast<int>((image.pixels[i] >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2)
                {
                    ADD_FAILURE() << name << ": pixel " << i << " is " << std::hex << image.pixels[i] << ", expected "
                                  << want;
                    // Stops at the first bad channel, so a wrong picture gives one message and not
                    // up to 64.
                    return;
                }
    }
    size_t ProgramCount()
    {
        // The cast is unchecked: the device under test has to run on the GL backend.
        return static_cast<d3d8sim::gl::cGlBackend*>(d3d8sim::DeviceOf(m_device)->Backend())->ProgramCount();
    }

    IDirect3DSurface8* m_back = nullptr;
    IDirect3DSurface8* m_depth = nullptr;
    IDirect3DTexture8* m_target = nullptr;
    std::vector<DWORD> m_passThrough;
};

// With w = 1 a projective divide changes nothing.
const float kNoCoordinate[4] = {0, 0, 0, 1};

// Wraps the instructions of a case between the position move that places the quad and the move
// that shows r0. The case has to write all four components of r0. Variadic, because the
// instruction calls are separated by commas.
#define VERTEX(...) Tokens(Program(kVs11, mov(oPos, v0), __VA_ARGS__, mov(oD0, r0)))

// Vertex programs: c0 = (.2 .4 .6 .8), c1 = (.5 .25 .125 1), c2 = .1, c3 = (4 8 16 -16).
TEST_F(cSm1Test, VertexInstructionsModifiersMasksAndSwizzles)
{
    // Expected values stay within 0 to 1, the range a diffuse output can carry. For dp3, 0.2 x 0.5
    // + 0.4 x 0.25 + 0.6 x 0.125 = 0.275, replicated to all components. The write mask case fills
    // r0 from c1 first, so y and w show that the masked move left them alone.
    const tCase cases[] = {
        {"mov", VERTEX(mov(r0, c(0))), {0.2f, 0.4f, 0.6f, 0.8f}},
        {"add", VERTEX(add(r0, c(0), c(2))), {0.3f, 0.5f, 0.7f, 0.9f}},
        {"sub", VERTEX(sub(r0, c(0), c(2))), {0.1f, 0.3f, 0.5f, 0.7f}},
        {"mul", VERTEX(mul(r0, c(0), c(1))), {0.1f, 0.1f, 0.075f, 0.8f}},
        {"mad", VERTEX(mad(r0, c(0), c(1), c(2))), {0.2f, 0.2f, 0.175f, 0.9f}},
        {"rcp of a selected component", VERTEX(rcp(r0, c(3).y())), {0.125f, 0.125f, 0.125f, 0.125f}},
        {"rsq of |w| by default", VERTEX(rsq(r0, c(3))), {0.25f, 0.25f, 0.25f, 0.25f}},
        {"dp3", VERTEX(dp3(r0, c(0), c(1))), {0.275f, 0.275f, 0.275f, 0.275f}},
        {"dp4", VERTEX(dp4(r0, c(0), c(2))), {0.2f, 0.2f, 0.2f, 0.2f}},
        {"min", VERTEX(min(r0, c(0), c(1))), {0.2f, 0.25f, 0.125f, 0.8f}},
        {"max", VERTEX(max(r0, c(0), c(1))), {0.5f, 0.4f, 0.6f, 1.0f}},
        {"negated source", VERTEX(add(r0, c(1), -c(2))), {0.4f, 0.15f, 0.025f, 0.9f}},
        {"write mask", VERTEX(mov(r0, c(1)), mov(r0.sel("xz"), c(0))), {0.2f, 0.25f, 0.6f, 1.0f}},
        {"swizzle", VERTEX(mov(r0, c(0).sel("wzyx"))), {0.8f, 0.6f, 0.4f, 0.2f}},
        {"replicated component", VERTEX(mov(r0, c(0).y())), {0.4f, 0.4f, 0.4f, 0.4f}},
        {"def", VERTEX(def(c(4), 0.3f, 0.6f, 0.9f, 0.45f), mov(r0, c(4))), {0.3f, 0.6f, 0.9f, 0.45f}},
    };
    for (const tCase& c : cases)
        ExpectAll(Draw(c.tokens, {}, kNoCoordinate), c.expected, c.name);
}

// A 1.1 pixel program returns its colour in r0, so each case has to end with its result there.
#define PIXEL(...) Tokens(Program(kPs11, __VA_ARGS__))

// Pixel programs: v0 = (.5 .25 1 .75), t0 = 0x80C04020, c0 = (.2 .4 .6 .8),
// c1 = (.5 .25 .125 1), c2 = .75; M = 1.
TEST_F(cSm1Test, PixelInstructionsModifiersMasksAndCoIssue)
{
    // All four texels are equal, so neither the coordinate nor the filter can affect what tex
    // reads.
    std::vector<uint32_t> texels(4, 0x80C04020u);
    m_device->SetTexture(0, MakeTexture(D3DFMT_A8R8G8B8, 2, 2, {texels}));
    const float texel[4] = {0xC0 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f, 0x80 / 255.0f};
    // Some rows depend on a clamp or on order. In mad, alpha is 0.75 x 0.8 + 1 = 1.6, held to 1.
    // Negated _bx2 gives -2 x (0.2 - 0.5) = 0.6 for red, while blue is -0.2 and shows as 0. In the
    // co-issued pair alpha takes the old blue, 0.6, and not the 0.125 written beside it. In the
    // saturated case red is 0.2 - 0.5, raised to 0 before 0.75 is added; unsaturated it would end
    // at 0.45.
    const tCase cases[] = {
        {"tex", PIXEL(tex(t0), mov(r0, t0)), {texel[0], texel[1], texel[2], texel[3]}},
        {"mul", PIXEL(mul(r0, v0, c(0))), {0.1f, 0.1f, 0.6f, 0.6f}},
        {"mad (alpha held at M = 1)", PIXEL(mad(r0, v0, c(0), c(1))), {0.6f, 0.35f, 0.725f, 1.0f}},
        {"add", PIXEL(tex(t0), add(r0, t0, c(0))), {texel[0] + 0.2f, texel[1] + 0.4f, texel[2] + 0.6f, 1.0f}},
        {"sub", PIXEL(sub(r0, c(1), c(0))), {0.3f, 0.0f, 0.0f, 0.2f}},
        {"lrp", PIXEL(lrp(r0, c(2), c(0), c(1))), {0.275f, 0.3625f, 0.48125f, 0.85f}},
        {"dp3", PIXEL(dp3(r0, c(0), c(1))), {0.275f, 0.275f, 0.275f, 0.275f}},
        {"_bx2", PIXEL(mov(r0, c(2).bx2())), {0.5f, 0.5f, 0.5f, 0.5f}},
        {"bias", PIXEL(mov(r0, c(2).bias())), {0.25f, 0.25f, 0.25f, 0.25f}},
        {"1-x", PIXEL(mov(r0, c(0).comp())), {0.8f, 0.6f, 0.4f, 0.2f}},
        {"x2", PIXEL(mov(r0, c(0).x2())), {0.4f, 0.8f, 1.0f, 1.0f}},
        {"negated _bx2", PIXEL(mov(r0, -c(0).bx2())), {0.6f, 0.2f, 0.0f, 0.0f}},
        {"negated source", PIXEL(add(r0, -c(0), c(1))), {0.3f, 0.0f, 0.0f, 0.2f}},
        {"mask .rgb", PIXEL(mov(r0, c(0)), mov(r0.rgb(), c(1))), {0.5f, 0.25f, 0.125f, 0.8f}},
        {"mask .a", PIXEL(mov(r0, c(0)), mov(r0.a(), c(1))), {0.2f, 0.4f, 0.6f, 1.0f}},
        {"replicated alpha", PIXEL(mov(r0, c(0).a())), {0.8f, 0.8f, 0.8f, 0.8f}},
        {"co-issue", PIXEL(mul(r0.rgb(), c(0), c(1)), +sub(r0.a(), c(0), c(2))), {0.1f, 0.1f, 0.075f, 0.05f}},
        {"co-issued pair reads before it writes", PIXEL(mov(r0, c(0)), mov(r0.rgb(), c(1)), +mov(r0.a(), r0.sel("b"))),
         {0.5f, 0.25f, 0.125f, 0.6f}},
        {"saturated intermediate", PIXEL(add(r1.sat(), c(0), -c(1)), add(r0, r1, c(2))), {0.75f, 0.9f, 1.0f, 0.75f}},
        {"def", PIXEL(def(c(5), 0.1f, 0.2f, 0.3f, 0.4f), mov(r0, c(5))), {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const tCase& c : cases)
        ExpectAll(Draw(m_passThrough, c.tokens, kNoCoordinate), c.expected, c.name);
}

// PROJECTED divides by oT0.w, for a pixel program and for the stages;
// otherwise w is 1. The texture: red left half, green right half,
// clamped; coordinates (1, 2, 0, 4) are (0.25, 0.5) projected.
TEST_F(cSm1Test, ProjectedStagesDivideByW)
{
    // Projected u = 0.25 is the centre of the red texel. Unprojected u = 1 clamps to the green
    // one, whereas wrapping would put it on the border between both colours.
    m_device->SetTexture(0, MakeTexture(D3DFMT_A8R8G8B8, 2, 1, {{0xFFFF0000u, 0xFF00FF00u}}));
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    // SetUp chose the diffuse colour for stage 0. Without this switch the passes with no pixel
    // program would show kColour and never the texture.
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    const float coordinate[4] = {1, 2, 0, 4};
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    const std::vector<DWORD> sample = PIXEL(tex(t0), mov(r0, t0));
    for (bool pixel : {false, true})
    {
        m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        ExpectAll(Draw(m_passThrough, pixel ? sample : std::vector<DWORD>(), coordinate), red,
                  pixel ? "pixel program, projected" : "stages, projected");
        m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        ExpectAll(Draw(m_passThrough, pixel ? sample : std::vector<DWORD>(), coordinate), green,
                  pixel ? "pixel program" : "stages");
    }
}

// A pixel program under fixed-function vertex processing reads the
// vertex colour; a vertex program's oFog fogs the fixed-function stages.
TEST_F(cSm1Test, ProgramsMixWithFixedFunction)
{
    DWORD ps = 0;
    // The token vector is a temporary that dies at the end of this statement, so the pointer is
    // good for this call alone.
    ASSERT_EQ(m_device->CreatePixelShader(PIXEL(mul(r0, v0, c(0))).data(), &ps), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    Begin();
    m_device->SetPixelShader(ps);
    ScreenQuad(0, 0, 4, 4, 0x80FF8040);
    End();
    // The quad's colour is ARGB, so v0 is (1, 0x80 / 255, 0x40 / 255, 0x80 / 255), multiplied by
    // c0 component by component.
    const float modulated[4] = {0.2f, 0.4f * 0x80 / 255.0f, 0.6f * 0x40 / 255.0f, 0.8f * 0x80 / 255.0f};
    ExpectAll(Capture(), modulated, "fixed vertex, pixel program");
    m_device->SetPixelShader(0);
    m_device->DeletePixelShader(ps);

    // Factor 0.2 towards a dark blue fog.
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000080);
    // The factor is the share of the drawn colour: blue is 0.2 x 1 + 0.8 x 128 / 255, about 0.60.
    // The program writes no oD0, and these values count the diffuse colour as opaque white.
    const float fogged[4] = {0.2f, 0.2f, 0.2f + 0.8f * 0x80 / 255.0f, 1.0f};
    ExpectAll(Draw(Tokens(Program(kVs11, mov(oPos, v0), mov(oFog, c(0).x()))), {}, kNoCoordinate), fogged,
              "vertex program fog");
}

// Intermediate results hold to [-M, M]: 0.75 + 0.75 - 0.75 is 0.25 with
// M = 1 and 0.75 with M = 8.
class cSm1RangeTest : public cSm1Test
{
protected:
    // Changes one limit in a copy of the default adapter, so the inherited fixture runs otherwise
    // as before.
    void Configure() override
    {
        sim::tAdapter adapter = sim::DefaultAdapter();
        adapter.caps.MaxPixelShaderValue = 8.0f;
        sim::SetAdapters({adapter});
    }
};

// The first sum, 1.5, is what the limit acts on: held to 1 it leaves 0.25, kept it leaves 0.75.
// Both results lie inside 0 to 1, so the clamp at the target can't hide the difference.
const std::vector<DWORD> kRangeProgram = Tokens(Program(kPs11, add(r1, c(2), c(2)), add(r0, r1, -c(2))));

TEST_F(cSm1Test, IntermediatesHoldToOne)
{
    const float expected[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    ExpectAll(Draw(m_passThrough, kRangeProgram, kNoCoordinate), expected, "M = 1");
}

TEST_F(cSm1RangeTest, IntermediatesHoldToTheDeviceMaximum)
{
    const float expected[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    ExpectAll(Draw(m_passThrough, kRangeProgram, kNoCoordinate), expected, "M = 8");
}

// One GL program per (vertex program, pixel program, projected stages,
// fog); deleting a program drops the GL programs made with it.
TEST_F(cSm1Test, CacheMakesOneProgramPerKey)
{
    DWORD vs = 0, ps = 0, other = 0;
    ASSERT_EQ(m_device->CreateVertexShader(kDeclaration, m_passThrough.data(), &vs, 0), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(PIXEL(tex(t0), mov(r0, t0)).data(), &ps), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(PIXEL(mov(r0, v0)).data(), &other), D3D_OK);
    // All three vertices sit at the origin, so the triangle covers no pixels. Only the programs
    // that the draw calls create matter here.
    tVertex quad[3] = {};
    for (int i = 0; i < 3; i++)
        quad[i].position[3] = 1;
    // Returns the total after the draw, so a key seen before shows as an unchanged count.
    auto draw = [&](DWORD pixel) {
        m_device->SetVertexShader(vs);
        m_device->SetPixelShader(pixel);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(tVertex)), D3D_OK);
        return ProgramCount();
    };
    Begin();
    // The counts are absolute, so nothing may create a GL program in this test before this draw.
    EXPECT_EQ(draw(ps), 1u);
    EXPECT_EQ(draw(ps), 1u);
    EXPECT_EQ(draw(other), 2u);
    EXPECT_EQ(draw(0), 3u);   // the vertex program alone
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    EXPECT_EQ(draw(ps), 4u);
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // With fog off again the key equals that of the first draw, whose program is still cached.
    EXPECT_EQ(draw(ps), 4u);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    EXPECT_EQ(draw(ps), 5u);
    // This pixel program samples no texture, yet the projected flag still gives it a second GL
    // program.
    EXPECT_EQ(draw(other), 6u);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    EXPECT_EQ(draw(other), 6u);
    End();
    m_device->SetPixelShader(0);
    EXPECT_EQ(m_device->DeletePixelShader(other), D3D_OK);
    // Of the six programs, two were made with this shader, one plain and one projected, which
    // leaves four.
    EXPECT_EQ(ProgramCount(), 4u);
    m_device->SetVertexShader(D3DFVF_XYZ);
    EXPECT_EQ(m_device->DeleteVertexShader(vs), D3D_OK);
    // The remaining four, including the one without a pixel program, were all made with this
    // vertex shader. The last pixel shader is therefore deleted with no GL programs left.
    EXPECT_EQ(ProgramCount(), 0u);
    EXPECT_EQ(m_device->DeletePixelShader(ps), D3D_OK);
}

}   // namespace
