// Shader programs at creation: the token builder's encoding, the
// pipeline's programs accepted, and a table of programs the device refuses.
#include <cmath>
#include <limits>

#include "render/pipeline_pertrr_programs.h"
#include "test_d3d8_support.h"

namespace {

using namespace sm1;

// The builder writes Direct3D's encoding.
static_assert(mul(r0, v0.x(), c(0)).tokens[0] == 5u);
// In a destination token bit 31 is set, bits 16 to 19 are the write mask and the low bits the
// register number, so all of r0 gives 0x800F0000.
static_assert(mul(r0, v0.x(), c(0)).tokens[1] == 0x800F0000u);
// A source token keeps the register type from bit 28 up (1 for v) and two swizzle bits per
// component from bit 16. The .x swizzle is 0 four times.
static_assert(mul(r0, v0.x(), c(0)).tokens[2] == 0x90000000u);
// Without a swizzle the field is 0xE4, binary 11 10 01 00, which reads x, y, z, w from the low
// pair up.
static_assert(mul(r0, v0.x(), c(0)).tokens[3] == 0xA0E40000u);
// Unary plus marks an instruction as co-issued by setting bit 30 over the opcode, here 4.
static_assert((+mad(r0.a(), v0.a(), c(0).a().comp(), c(0).a())).tokens[0] == 0x40000004u);
static_assert(mad(r0.a(), v0.a(), c(0).a().comp(), c(0).a()).tokens[1] == 0x80080000u);
// Token 3 is the second source: modifier 6 (the complement) sits in bits 24 to 27, and swizzle
// 0xFF is w four times.
static_assert(mad(r0.a(), v0.a(), c(0).a().comp(), c(0).a()).tokens[3] == 0xA6FF0000u);
static_assert(mov(oFog, r1.w()).tokens[1] == 0xC0010001u);
static_assert(mov(oT(2).xy(), c(6).zw()).tokens[1] == 0xE0030002u);
// A short swizzle repeats its last component: 0xFE is binary 11 11 11 10, read from the low pair
// up.
static_assert(mov(oT(2).xy(), c(6).zw()).tokens[2] == 0xA0FE0006u);   // z w w w
// Saturation is bit 20, just above the full mask F, which makes 0x1F.
static_assert(mov(r0.sat(), -t0.bx2()).tokens[1] == 0x801F0000u);
// Negation is folded into the modifier field: bx2 alone is 4, negated it is 5.
static_assert(mov(r0.sat(), -t0.bx2()).tokens[2] == 0xB5E40000u);
// The opcode and the destination come before the four floats, so token 5 is the last value, 0.5.
static_assert(def(c(1), 1.0f, 0, 0, 0.5f).tokens[5] == 0x3F000000u);
// One version token, two for tex, three for mov and one end token make 7.
static_assert(Program(kPs11, tex(t0), mov(r0, t0)).size() == 7);
static_assert(Program(kPs11, tex(t0), mov(r0, t0))[0] == 0xFFFF0101u);
static_assert(Program(kPs11, tex(t0), mov(r0, t0))[6] == 0x0000FFFFu);
inline constexpr DWORD kWords[2] = {0x12345678u, 0x0000FFFFu};
// The length of a comment, 2 words here, stands above the opcode 0xFFFE. A reader has to skip by
// that length, because the second word has the value of the end token.
static_assert(comment(kWords).tokens[0] == 0x0002FFFEu);

class cShaderTest : public cD3D8Test
{
protected:
    // The base goes first: it selects the recording backend and installs the message callback
    // before the device is made.
    void SetUp() override
    {
        cD3D8Test::SetUp();
        MakeDevice();
    }
};

TEST_F(cShaderTest, PipelineProgramsAreAccepted)
{
    DWORD handles[5] = {};
    EXPECT_EQ(m_device->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass1Vertex.data(), &handles[0], 0),
              D3D_OK)
        << Messages();
    EXPECT_EQ(m_device->CreateVertexShader(pertrr::kDeclarationClipped, pertrr::kPass1ClippedVertex.data(),
                                           &handles[1], 0),
              D3D_OK)
        << Messages();
    EXPECT_EQ(m_device->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass2Vertex.data(), &handles[2], 0),
              D3D_OK)
        << Messages();
    EXPECT_EQ(m_device->CreatePixelShader(pertrr::kPass1Pixel.data(), &handles[3]), D3D_OK) << Messages();
    EXPECT_EQ(m_device->CreatePixelShader(pertrr::kPass2Pixel.data(), &handles[4]), D3D_OK) << Messages();
    // Vertex shader handles are odd, while pixel shader handles count 1, 2 on their own.
    EXPECT_EQ(handles[0] & 1, 1u);
    EXPECT_EQ(handles[3], 1u);
    EXPECT_EQ(handles[4], 2u);
    // Handles are table indices: the clipped program's declaration says 36 bytes.
    m_device->SetVertexShader(handles[1]);
    m_device->BeginScene();
    // One triangle of three vertices at the full 36 bytes each; their content does not matter
    // here.
    uint8_t vertices[3 * 36] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 32), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 36), D3D_OK);
    m_device->EndScene();
    // The list was cleared before the device was made, so a size of 1 also shows that the five
    // creations and the accepted draw logged nothing.
    EXPECT_TRUE(s_messages.size() == 1 && Logged("stride 32 below the vertex size 36")) << Messages();
}

// Each program is an array whose type carries its length. Copying it to a vector lets programs of
// different lengths share one table and lets a test patch single tokens.
template <size_t N>
std::vector<DWORD> Tokens(const std::array<DWORD, N>& program)
{
    return {program.begin(), program.end()};
}

struct tRefused
{
    const char* why;   // a part of the logged reason
    // Picks CreatePixelShader; otherwise the tokens go to CreateVertexShader with the mesh
    // declaration.
    bool pixel;
    std::vector<DWORD> tokens;
};

TEST_F(cShaderTest, ProgramsOutsideTheSupportedSetAreRefusedWithTheReason)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // Opcode 0 is nop, so only the version token has to be filled in afterwards.
    std::vector<DWORD> noEnd(20000, 0u);   // nops without an end token
    noEnd[0] = kVs11;
    std::vector<DWORD> relative = Tokens(Program(kVs11, mov(oPos, c(4))));
    // Token 3 is the source, after the version, the opcode and the destination; bit 13 asks for
    // relative addressing.
    relative[3] |= 1u << 13;   // c[a0.x + 4]
    std::vector<DWORD> shifted = Tokens(Program(kPs11, mov(r0, v0)));
    // Token 2 is the destination, whose result shift starts at bit 24.
    shifted[2] |= 1u << 24;    // _x2 on the result
    // Token positions in the reasons count the version as 0. Vertex programs use register type 3
    // for a0 and pixel programs use it for t0, which is why reading t0 in a vertex program is
    // reported as a0.
    const tRefused cases[] = {
        {"opcode 12 at token 1", false, {kVs11, 12u, r0.Destination(), v0.Source(), c(0).Source(), kEnd}},
        {"opcode 66", false, Tokens(Program(kVs11, mov(oPos, v0), tex(t0)))},
        {"r12 cannot be read", false, Tokens(Program(kVs11, mov(oPos, r(12))))},
        {"c96 cannot be read", false, Tokens(Program(kVs11, mov(oPos, c(96))))},
        {"a0 cannot be read", false, Tokens(Program(kVs11, mov(oPos, t0)))},
        {"v3 is not in the declaration", false, Tokens(Program(kVs11, mov(oPos, v3)))},
        {"r1 is read before it is written", false, Tokens(Program(kVs11, mov(oPos, r1)))},
        {"oT8 cannot be written", false, Tokens(Program(kVs11, mov(oPos, v0), mov(oT(8), v1)))},
        {"oPos is never written", false, Tokens(Program(kVs11, mov(oD0, v0)))},
        {"source modifier 4", false, Tokens(Program(kVs11, mov(oPos, v0.bx2())))},
        {"saturation in a vertex program", false, Tokens(Program(kVs11, mov(oPos.sat(), v0)))},
        {"not understood", false, relative},
        {"runs past the end token", false, {kVs11, OP_MOV, oPos.Destination(), kEnd}},
        {"without an end", false, noEnd},
        {"opcode 6 at token 1", true, Tokens(Program(kPs11, rcp(r0, v0)))},
        {"c8 cannot be read", true, Tokens(Program(kPs11, mov(r0, c(8))))},
        {"r2 cannot be written", true, Tokens(Program(kPs11, mov(r(2), v0), mov(r0, v0)))},
        {"t0 is read before a texture instruction", true, Tokens(Program(kPs11, mov(r0, t0)))},
        {"write masks are .rgba, .rgb and .a", true, Tokens(Program(kPs11, mov(r0.xy(), v0)))},
        {"texture instructions come before arithmetic", true, Tokens(Program(kPs11, mov(r0, v0), tex(t0)))},
        {"must be followed by texm3x2tex", true,
         Tokens(Program(kPs11, tex(t0), texm3x2pad(t1, t0.bx2()), mov(r0, t0)))},
        {"no texm3x2pad", true, Tokens(Program(kPs11, tex(t0), texm3x2tex(t1, t0.bx2()), mov(r0, t1)))},
        {"an earlier t register", true,
         Tokens(Program(kPs11, tex(t1), texm3x2pad(t0, t1), texm3x2tex(t2, t1), mov(r0, t2)))},
        {"t0 has a texture instruction already", true, Tokens(Program(kPs11, tex(t0), tex(t0), mov(r0, t0)))},
        {"writes .rgb and .a", true, Tokens(Program(kPs11, mov(r0.rgb(), v0), +mov(r0.rgb(), c(0))))},
        {"cannot be co-issued", true, Tokens(Program(kPs11, +mov(r0, v0)))},
        {"r0 is never written", true, Tokens(Program(kPs11, mov(r1, v0)))},
        {"result shifts", true, shifted},
        {"not a finite value", true, Tokens(Program(kPs11, def(c(0), infinity, 0, 0, 0), mov(r0, c(0))))},
    };
    for (const tRefused& c : cases)
    {
        // Cleared for each row, so the count below covers this program alone.
        s_messages.clear();
        // A marker value: a refused creation must leave the caller's handle as it was.
        DWORD handle = 0xDEAD;
        HRESULT hr = c.pixel ? m_device->CreatePixelShader(c.tokens.data(), &handle)
                             : m_device->CreateVertexShader(pertrr::kDeclarationMesh, c.tokens.data(), &handle, 0);
        EXPECT_EQ(hr, D3DERR_INVALIDCALL) << c.why;
        EXPECT_EQ(handle, 0xDEADu) << c.why;
        // Exactly one message is wanted, so a program refused for a different reason, or reported
        // twice, fails its row.
        EXPECT_TRUE(s_messages.size() == 1 && Logged(c.why)) << c.why << ": " << Messages();
    }
}

}   // namespace
