#pragma once
// Direct3D 8 shader programs written as C++: each instruction is a
// constexpr function named as its assembly mnemonic, registers are
// constants with selectors and modifiers, and Program() gives the token
// array CreateVertexShader or CreatePixelShader takes. No assembler runs.
//
//     using namespace sm1;
//     constexpr auto kShader = Program(kVs11,
//         dp4(oPos.x(), v0, c(0)),
//         mul(r0, v0.x(), c(4)),     // a source selection replicates: v0.xxxx
//         mov(oD0.xyz(), -r0));      // a destination selection is a mask
//     device->CreateVertexShader(declaration, kShader.data(), &handle, 0);
//
// Pixel programs read the same: tex(t(0)); mul(r0.rgb(), t(0), c(0));
// co-issued with +mad(r0.a(), v0.a(), c(0).a().comp(), c(0).a()).
#include <array>
#include <cstddef>

#include "d3d8types.h"

namespace sm1 {

// ---- token facts ---------------------------------------------------------------------------

constexpr DWORD kVs10 = 0xFFFE0100u;
constexpr DWORD kVs11 = 0xFFFE0101u;
constexpr DWORD kPs10 = 0xFFFF0100u;
constexpr DWORD kPs11 = 0xFFFF0101u;
constexpr DWORD kPs12 = 0xFFFF0102u;
constexpr DWORD kPs13 = 0xFFFF0103u;
constexpr DWORD kEnd = 0x0000FFFFu;
constexpr DWORD kCommentToken = 0xFFFEu;   // | dwords << 16
constexpr DWORD kCoIssue = 1u << 30;
constexpr DWORD kParameter = 1u << 31;
constexpr DWORD kSaturate = 1u << 20;
constexpr DWORD kIdentitySwizzle = 0xE4u;

enum eOpcode : DWORD
{
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_LRP = 18,
    OP_TEX = 66,
    OP_TEXM3x2PAD = 71,
    OP_TEXM3x2TEX = 72,
    OP_DEF = 81,
};

enum eRegisterType : DWORD
{
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXTURE = 3,   // the address register in vertex programs
    REG_RASTOUT = 4,   // oPos 0, oFog 1
    REG_ATTROUT = 5,   // oD0, oD1
    REG_TEXCRDOUT = 6, // oT0 ..
};

enum eSourceModifier : DWORD
{
    MOD_NONE = 0,
    MOD_NEG = 1,
    MOD_BIAS = 2,      // x - 0.5
    MOD_BIASNEG = 3,
    MOD_SIGN = 4,      // _bx2: 2x - 1
    MOD_SIGNNEG = 5,
    MOD_COMP = 6,      // 1 - x
    MOD_X2 = 7,
    MOD_X2NEG = 8,
};

// ---- registers -------------------------------------------------------------------------------

// A register with its selection and modifiers. As a destination the
// selected components are the write mask; as a source they are the swizzle
// (the last one repeated: .xy reads x y y y).
struct tReg
{
    DWORD type = REG_TEMP;
    DWORD number = 0;
    DWORD mask = 0xF;
    DWORD swizzle = kIdentitySwizzle;
    DWORD modifier = MOD_NONE;
    bool saturate = false;

    // Letters x y z w or r g b a, 1 to 4 of them.
    constexpr tReg sel(const char* letters) const
    {
        tReg r = *this;
        r.mask = 0;
        r.swizzle = 0;
        DWORD last = 0;
        int n = 0;
        for (; letters[n] && n < 4; n++)
        {
            last = Component(letters[n]);
            r.mask |= 1u << last;
            r.swizzle |= last << (2 * n);
        }
        for (int k = n; k < 4; k++)
            r.swizzle |= last << (2 * k);
        return r;
    }
    constexpr tReg x() const { return sel("x"); }
    constexpr tReg y() const { return sel("y"); }
    constexpr tReg z() const { return sel("z"); }
    constexpr tReg w() const { return sel("w"); }
    constexpr tReg xy() const { return sel("xy"); }
    constexpr tReg zw() const { return sel("zw"); }
    constexpr tReg xyz() const { return sel("xyz"); }
    constexpr tReg rgb() const { return sel("rgb"); }
    constexpr tReg a() const { return sel("a"); }

    // Source modifiers; negation combines with bias, _bx2 and x2.
    constexpr tReg bx2() const { return With(MOD_SIGN); }
    constexpr tReg bias() const { return With(MOD_BIAS); }
    constexpr tReg comp() const { return With(MOD_COMP); }
    constexpr tReg x2() const { return With(MOD_X2); }
    constexpr tReg operator-() const
    {
        tReg r = *this;
        switch (modifier)
        {
        case MOD_NONE: r.modifier = MOD_NEG; break;
        case MOD_NEG: r.modifier = MOD_NONE; break;
        case MOD_BIAS: r.modifier = MOD_BIASNEG; break;
        case MOD_SIGN: r.modifier = MOD_SIGNNEG; break;
        case MOD_X2: r.modifier = MOD_X2NEG; break;
        default: throw "this modifier has no negated form";
        }
        return r;
    }
    // Destination: results clamped to [0, 1].
    constexpr tReg sat() const
    {
        tReg r = *this;
        r.saturate = true;
        return r;
    }

    constexpr DWORD Destination() const
    {
        return kParameter | (type & 7u) << 28 | (mask & 0xFu) << 16 | (saturate ? kSaturate : 0u) | (number & 0x7FFu);
    }
    constexpr DWORD Source() const
    {
        return kParameter | (type & 7u) << 28 | (modifier & 0xFu) << 24 | (swizzle & 0xFFu) << 16 | (number & 0x7FFu);
    }

private:
    static constexpr DWORD Component(char letter)
    {
        switch (letter)
        {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        case 'w': case 'a': return 3;
        default: throw "a component is one of x y z w r g b a";
        }
    }
    constexpr tReg With(DWORD m) const
    {
        tReg r = *this;
        r.modifier = m;
        return r;
    }
};

constexpr tReg Register(DWORD type, DWORD number)
{
    tReg r;
    r.type = type;
    r.number = number;
    return r;
}
constexpr tReg r(DWORD n) { return Register(REG_TEMP, n); }
constexpr tReg v(DWORD n) { return Register(REG_INPUT, n); }
constexpr tReg c(DWORD n) { return Register(REG_CONST, n); }
constexpr tReg t(DWORD n) { return Register(REG_TEXTURE, n); }
constexpr tReg oT(DWORD n) { return Register(REG_TEXCRDOUT, n); }
constexpr tReg oD(DWORD n) { return Register(REG_ATTROUT, n); }

inline constexpr tReg r0 = r(0), r1 = r(1), r2 = r(2), r3 = r(3), r4 = r(4);
inline constexpr tReg v0 = v(0), v1 = v(1), v2 = v(2), v3 = v(3);
inline constexpr tReg t0 = t(0), t1 = t(1), t2 = t(2), t3 = t(3);
inline constexpr tReg oPos = Register(REG_RASTOUT, 0);
inline constexpr tReg oFog = Register(REG_RASTOUT, 1).x();
inline constexpr tReg oD0 = oD(0), oD1 = oD(1);
inline constexpr tReg oT0 = oT(0), oT1 = oT(1), oT2 = oT(2), oT3 = oT(3);

// ---- instructions ----------------------------------------------------------------------------

template <size_t N>
struct tInstr
{
    DWORD tokens[N];
    // Unary plus: co-issued with the instruction before (pixel programs).
    constexpr tInstr operator+() const
    {
        tInstr i = *this;
        i.tokens[0] |= kCoIssue;
        return i;
    }
};

constexpr tInstr<3> Op1(DWORD op, tReg d, tReg a) { return {{op, d.Destination(), a.Source()}}; }
constexpr tInstr<4> Op2(DWORD op, tReg d, tReg a, tReg b) { return {{op, d.Destination(), a.Source(), b.Source()}}; }
constexpr tInstr<5> Op3(DWORD op, tReg d, tReg a, tReg b, tReg e)
{
    return {{op, d.Destination(), a.Source(), b.Source(), e.Source()}};
}

constexpr tInstr<1> nop() { return {{OP_NOP}}; }
constexpr tInstr<3> mov(tReg d, tReg a) { return Op1(OP_MOV, d, a); }
constexpr tInstr<4> add(tReg d, tReg a, tReg b) { return Op2(OP_ADD, d, a, b); }
constexpr tInstr<4> sub(tReg d, tReg a, tReg b) { return Op2(OP_SUB, d, a, b); }
constexpr tInstr<5> mad(tReg d, tReg a, tReg b, tReg e) { return Op3(OP_MAD, d, a, b, e); }
constexpr tInstr<4> mul(tReg d, tReg a, tReg b) { return Op2(OP_MUL, d, a, b); }
constexpr tInstr<3> rcp(tReg d, tReg a) { return Op1(OP_RCP, d, a); }
constexpr tInstr<3> rsq(tReg d, tReg a) { return Op1(OP_RSQ, d, a); }
constexpr tInstr<4> dp3(tReg d, tReg a, tReg b) { return Op2(OP_DP3, d, a, b); }
constexpr tInstr<4> dp4(tReg d, tReg a, tReg b) { return Op2(OP_DP4, d, a, b); }
constexpr tInstr<4> min(tReg d, tReg a, tReg b) { return Op2(OP_MIN, d, a, b); }
constexpr tInstr<4> max(tReg d, tReg a, tReg b) { return Op2(OP_MAX, d, a, b); }
// d = a b + (1 - a) e
constexpr tInstr<5> lrp(tReg d, tReg a, tReg b, tReg e) { return Op3(OP_LRP, d, a, b, e); }
// Pixel programs: the texel of stage n at texture coordinate n.
constexpr tInstr<2> tex(tReg d) { return {{OP_TEX, d.Destination()}}; }
// u = texture coordinate n . a (n is the destination's stage); the
// following texm3x2tex gives v and samples its stage at (u, v).
constexpr tInstr<3> texm3x2pad(tReg d, tReg a) { return Op1(OP_TEXM3x2PAD, d, a); }
constexpr tInstr<3> texm3x2tex(tReg d, tReg a) { return Op1(OP_TEXM3x2TEX, d, a); }
// A constant register set by the program itself.
constexpr tInstr<6> def(tReg d, float x, float y, float z, float w)
{
    return {{OP_DEF, d.Destination(), __builtin_bit_cast(DWORD, x), __builtin_bit_cast(DWORD, y),
             __builtin_bit_cast(DWORD, z), __builtin_bit_cast(DWORD, w)}};
}
// A comment block of K words (skipped by the device).
template <size_t K>
constexpr tInstr<K + 1> comment(const DWORD (&words)[K])
{
    tInstr<K + 1> i = {};
    i.tokens[0] = kCommentToken | static_cast<DWORD>(K) << 16;
    for (size_t k = 0; k < K; k++)
        i.tokens[k + 1] = words[k];
    return i;
}

// ---- programs ------------------------------------------------------------------------------

// The version token, the instructions and the end token.
template <size_t... N>
constexpr std::array<DWORD, 2 + (N + ... + 0)> Program(DWORD version, const tInstr<N>&... instructions)
{
    std::array<DWORD, 2 + (N + ... + 0)> out = {};
    size_t k = 0;
    out[k++] = version;
    auto put = [&out, &k](const auto& instruction) {
        for (DWORD token : instruction.tokens)
            out[k++] = token;
    };
    (put(instructions), ...);
    out[k] = kEnd;
    return out;
}

}   // namespace sm1
