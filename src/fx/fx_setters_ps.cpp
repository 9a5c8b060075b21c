// The property functions of particle systems (PS...) and of their trail
// variant (PSTTrail...), in the order of the scripts' reference. Each
// follows the protocol of cFXSetter: text first (text mode only), then the
// current effect of the family's class in create mode.
#include <cstring>

#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_ps.h"
#include "fx/fx_pst.h"
#include "fx/fx_setters.h"
#include "fx/property_table.h"
#include "render/shader_manager.h"

namespace {

// The current particle system of a create-mode call (null otherwise).
cFXPS* FXSetterPS(cFXSetter& s)
{
    // A class added to kFXPSClasses reaches the PS setters below as a cFXPS pointer, so it must
    // derive from cFXPS.
    return s.Effect<cFXPS>(kFXPSClasses);
}

// A shader name as the effect stores it: cut to 31 characters.
void FXSetterShaderName(const cFXSetter& s, int i, char (&name)[FXPS_SHADER_NAME_SIZE])
{
    // PTCopyText is given the full buffer size, which leaves one byte for the terminator: a
    // 40-character name keeps its first 31 characters.
    PTCopyText(name, sizeof(name), s.Text(i));
}

}   // namespace

// Describe comes before the effect lookup, so a text-mode call has its text written by the time
// the lookup gives null and Result() supplies the return value. The other setters keep this order;
// with the lookup first, the early return would skip the text.
int cFXManager::s_PSParticles(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSParticles");
    cFXSetter s(L);
    const int n = s.Int(1);
    s.Describe("PSParticles", "%i", n);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The capacity becomes an allocation at Init: a script may not ask for more than 65535.
    if (n > FXPS_MAX_PARTICLES)
        return s.Refuse();
    // A negative count becomes 0 and is not refused: -5 stores 0 and 65535 is stored unchanged,
    // while 70000 has already left through Refuse() with the previous capacity kept.
    fx->m_nMaxParticles = n > 0 ? n : 0;
    return 0;
    GUARD_END;
}

int cFXManager::s_PSGForce(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSGForce");
    cFXSetter s(L);
    s.Describe("PSGForce", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Vect(1) starts at argument 1 and covers the three numbers that the text lists one by one.
    fx->m_vGForce = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSWindScale(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSWindScale");
    cFXSetter s(L);
    s.Describe("PSWindScale", "%f", s.Float(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // No range is applied here, so zero or a negative factor goes into the field as given.
    fx->m_fWindScale = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSFriction(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSFriction");
    cFXSetter s(L);
    s.Describe("PSFriction", "%i, %f", s.Int(1), s.Float(2));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The type is read twice: as the plain Int(1) for the text and through Bits for the field, so
    // the text keeps the script's own number even where the field does not.
    fx->m_nFrictionType = s.Bits(1, 3);
    fx->m_fFriction = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSColision(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSColision");
    cFXSetter s(L);
    s.Describe("PSColision", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    fx->m_nColisionType = s.Bits(1, 3);
    // Both numbers are stored whatever the type is, and the three fields are replaced together, so
    // a script that changes just the type must repeat the other two.
    fx->m_fColisionK = s.Float(2);
    fx->m_fColisionJitter = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSRotAdd(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSRotAdd");
    cFXSetter s(L);
    // The 2 is the count of numbers per key in the text, a time and one value. FillKeys gets only
    // the track, so this count has to be kept in step with the track's width by hand.
    s.DescribeKeys("PSRotAdd", 2);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kRotAdd);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSSize(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSSize");
    cFXSetter s(L);
    s.DescribeKeys("PSSize", 2);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Filling starts the track again at key 0, so a second PSSize call replaces the earlier keys
    // and does not add to them.
    s.FillKeys(fx->m_kSize);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSColor");
    cFXSetter s(L);
    // Five numbers make a key here: the time, then four colour channels.
    s.DescribeKeys("PSColor", 5);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kColor);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSBaseColor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSBaseColor");
    cFXSetter s(L);
    s.Describe("PSBaseColor", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // This is one constant colour, separate from the m_kColor track, so PSColor and PSBaseColor do
    // not overwrite each other.
    fx->m_BaseColor = tColor(s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    return 0;
    GUARD_END;
}

int cFXManager::s_PSSizeLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSSizeLoop");
    cFXSetter s(L);
    s.Describe("PSSizeLoop", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Writes the flag and leaves the m_kSize track alone, so the call may come before or after
    // PSSize.
    fx->m_bSizeLoop = s.Bits(1, 1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSColorLoop(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSColorLoop");
    cFXSetter s(L);
    s.Describe("PSColorLoop", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // As with the size flag, the keys stay untouched and the order relative to PSColor does not
    // matter.
    fx->m_bColorLoop = s.Bits(1, 1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSColorUse(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSColorUse");
    cFXSetter s(L);
    s.Describe("PSColorUse", "%i, %i, %i, %i, %i, %i", s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5), s.Int(6));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The weighted sum as unsigned arithmetic: huge flags wrap instead of overflowing.
    uint32_t sum = 0;
    // Argument b + 1 has the weight 2^b: the flags 1, 0, 1, 0, 0, 1 give 1 + 4 + 32 = 37. Because
    // the terms are added and not combined with OR, a flag above 1 carries into its neighbours: 2
    // as the first argument counts like 1 as the second.
    for (int b = 0; b < 6; ++b)
        sum += static_cast<uint32_t>(s.Int(b + 1)) << b;
    // The mask keeps the six flag bits and drops what carried or wrapped beyond them; a first
    // argument of -1 with the rest 0 makes the sum 0xFFFFFFFF and stores 63.
    fx->m_nColorUse = static_cast<uint8_t>(sum & 0x3F);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSLighting(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSLighting");
    cFXSetter s(L);
    s.Describe("PSLighting", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Two bits are asked for here, against three for the shape, velocity and draw types; a new
    // lighting mode has to fit that width.
    fx->m_nLighting = s.Bits(1, 2);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSGenerator(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSGenerator");
    cFXSetter s(L);
    s.Describe("PSGenerator", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Only the selector changes; the burst numbers and the debit track have their own setters and
    // keep their values when the generator is switched.
    fx->m_nGenerator = s.Bits(1, 3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSBurst(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSBurst");
    cFXSetter s(L);
    // The span is a whole number of seconds.
    const float span = static_cast<float>(s.Int(3));
    // The span is passed as the converted float because the format has %f in that place; the
    // integer itself would not match it.
    s.Describe("PSBurst", "%i, %i, %f", s.Int(1), s.Int(2), span);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    fx->m_nBurstMin = s.Int(1);
    fx->m_nBurstMax = s.Int(2);
    fx->m_fBurstSpan = span;
    return 0;
    GUARD_END;
}

int cFXManager::s_PSDebit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSDebit");
    cFXSetter s(L);
    // A key is a time and one value, as in PSSize, so the count is 2 again.
    s.DescribeKeys("PSDebit", 2);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kDebit);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSLife(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSLife");
    cFXSetter s(L);
    // Three numbers per key: the time and two values, one more than in the debit track.
    s.DescribeKeys("PSLife", 3);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kLife);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSShapeType(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSShapeType");
    cFXSetter s(L);
    s.Describe("PSShapeType", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Selects the shape without clearing the numbers of the others, so box and sphere settings
    // survive a change of type.
    fx->m_nShapeType = s.Bits(1, 3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSShapeBox(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSShapeBox");
    cFXSetter s(L);
    s.Describe("PSShapeBox", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Stored even when another shape type is selected; PSShapeType may therefore be called before
    // or after this.
    fx->m_vShapeBox = s.Vect(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSShapeSphere(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSShapeSphere");
    cFXSetter s(L);
    s.Describe("PSShapeSphere", "%f, %f", s.Float(1), s.Float(2));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Like the box, the radius and spread are kept independently of the selected shape type.
    fx->m_fSphereRadius = s.Float(1);
    fx->m_fSphereSpread = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSVelType(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSVelType");
    cFXSetter s(L);
    s.Describe("PSVelType", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The selector is separate from the box and cone numbers, so those may be set in any order
    // around it.
    fx->m_nVelType = s.Bits(1, 3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSVelBox(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSVelBox");
    cFXSetter s(L);
    s.Describe("PSVelBox", "%f, %f, %f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5),
               s.Float(6));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The six arguments split into two vectors: 1 to 3 are the velocity box and 4 to 6 its spread.
    // Moving the second start away from 4 would mix the two.
    fx->m_vVelBox = s.Vect(1);
    fx->m_vVelBoxSpread = s.Vect(4);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSVelCone(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSVelCone");
    cFXSetter s(L);
    s.Describe("PSVelCone", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The angle is stored as the script gives it, with no conversion between degrees and radians
    // at this point.
    fx->m_fConeAngle = s.Float(1);
    fx->m_fConeMin = s.Float(2);
    fx->m_fConeMax = s.Float(3);
    fx->m_fConeOffset = s.Float(4);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSVelMul(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSVelMul");
    cFXSetter s(L);
    s.DescribeKeys("PSVelMul", 2);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The track has its own field, so it neither changes nor depends on the velocity type, box or
    // cone set above.
    s.FillKeys(fx->m_kVelMul);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSVelInherit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSVelInherit");
    cFXSetter s(L);
    s.Describe("PSVelInherit", "%f", s.Float(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Stored unclamped, so a factor above 1 or below 0 is kept.
    fx->m_fVelInherit = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSScale(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSScale");
    cFXSetter s(L);
    // With 3 numbers per key this track holds two values at each time, where PSSize holds one.
    s.DescribeKeys("PSScale", 3);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kScale);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSFlip(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSFlip");
    cFXSetter s(L);
    s.Describe("PSFlip", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The field takes three bits of the argument, not a plain yes or no, so 0 and 1 are not the
    // only values it can hold.
    fx->m_nFlip = s.Bits(1, 3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSRotation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSRotation");
    cFXSetter s(L);
    s.Describe("PSRotation", "%i, %f, %f", s.Int(1), s.Float(2), s.Float(3));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // The flag is one bit, while the two limits are stored whether it is set or not.
    fx->m_bRandomRot = s.Bits(1, 1);
    fx->m_fRotMin = s.Float(2);
    fx->m_fRotMax = s.Float(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSType(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSType");
    cFXSetter s(L);
    s.Describe("PSType", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Replaces the draw type alone; shader, animation and rectangle settings stay as they were.
    fx->m_nDrawType = s.Bits(1, 3);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSSpace(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSSpace");
    cFXSetter s(L);
    s.Describe("PSSpace", "%i", s.Int(1));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Two bits wide like the lighting mode, so a new space value must fit in them.
    fx->m_nSpace = s.Bits(1, 2);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSShader(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSShader");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    // The name is cut before anything uses it, so the resource request and the effect see the same
    // string; the text below still gets the uncut argument.
    FXSetterShaderName(s, 1, name);
    s.Describe("PSShader", "\"%s\"", s.Text(1));
    // Placed ahead of the effect lookup so that the shader is also announced by calls that have no
    // current effect and return early.
    s.ShaderResource(name);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Copies the whole array whatever the name's length, so m_szShader must have room for
    // FXPS_SHADER_NAME_SIZE bytes. The name is stored here and no shader index is looked up.
    memcpy(fx->m_szShader, name, sizeof(name));
    return 0;
    GUARD_END;
}

int cFXManager::s_PSAnimation(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSAnimation");
    cFXSetter s(L);
    s.Describe("PSAnimation", "%i, %i", s.Int(1), s.Int(2));
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    // Two separate one-bit flags, from arguments 1 and 2; neither excludes the other here.
    fx->m_bAnimLoop = s.Bits(1, 1);
    fx->m_bAnimByAge = s.Bits(2, 1);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSRect(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSRect");
    cFXSetter s(L);
    // Five numbers per key: the time and the four values of a rectangle.
    s.DescribeKeys("PSRect", 5);
    cFXPS* fx = FXSetterPS(s);
    if (!fx)
        return s.Result();
    s.FillKeys(fx->m_kRect);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSTTrailInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSTTrailInit");
    cFXSetter s(L);
    s.Describe("PSTTrailInit", "%f, %f, %i", s.Float(1), s.Float(2), s.Int(3));
    // Asks for the trail variant's class list instead of using FXSetterPS, since the fields
    // written below are reached through cFXPST.
    cFXPST* fx = s.Effect<cFXPST>(kFXPSTClasses);
    if (!fx)
        return s.Result();
    fx->m_fTrailLife = s.Float(1);
    fx->m_fTrailInterval = s.Float(2);
    // A trail counts its points in a byte.
    const int points = s.Int(3);
    // Out-of-range counts are held at the limits, where PSParticles refuses them. Without the
    // upper limit, 300 would become 44 in a byte; a negative count ends as 0.
    fx->m_nTrailMaxPoints = points < 0 ? 0 : (points > FXPST_MAX_POINTS ? FXPST_MAX_POINTS : points);
    return 0;
    GUARD_END;
}

int cFXManager::s_PSTTrailDraw(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_PSTTrailDraw");
    cFXSetter s(L);
    char name[FXPS_SHADER_NAME_SIZE];
    FXSetterShaderName(s, 2, name);
    s.Describe("PSTTrailDraw", "%f, \"%s\"", s.Float(1), s.Text(2));
    s.ShaderResource(name);
    cFXPST* fx = s.Effect<cFXPST>(kFXPSTClasses);
    if (!fx)
        return s.Result();
    fx->m_fTrailWidth = s.Float(1);
    // The name is turned into an index at once, unlike in PSShader. An empty name, or a call made
    // while there is no shader manager, stores -1.
    fx->m_nTrailShader = shaderManager && name[0] ? shaderManager->GetShaderIndex(name) : -1;
    return 0;
    GUARD_END;
}
