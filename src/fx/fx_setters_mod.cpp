// The property functions of the force and emission modifiers (MOD...).
// Each follows the protocol of cFXSetter with the current modifier in
// place of the current effect: a call on a modifier of another class, or
// after an FXMod that attached nothing, answers -1 and changes nothing.
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_setters.h"

// Shows the shape shared by the methods below: Describe writes the text, Mod looks up the current
// modifier by class id, null leaves through s.Result(), and only then are fields stored. The
// template type and the class id must name the same class, because the pointer is used as that
// type.
int cFXManager::s_MODMAGNETInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODMAGNETInit");
    cFXSetter s(L);
    s.Describe("MODMAGNETInit", "%f, %i, %i", s.Float(1), s.Int(2), s.Int(3));
    cModMagnet* m = s.Mod<cModMagnet>(CLASSID_CMODMAGNET);
    if (!m)
        return s.Result();
    m->m_fRadius = s.Float(1);
    m->m_nFalloff = s.Int(2);
    m->m_bScaleByBone = s.Int(3);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODMAGNETSInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODMAGNETSInit");
    cFXSetter s(L);
    s.Describe("MODMAGNETSInit", "%f, %f, %f, %f, %f, %i, %i", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5), s.Int(6), s.Int(7));
    cModMagnetS* m = s.Mod<cModMagnetS>(CLASSID_CMODMAGNETS);
    if (!m)
        return s.Result();
    // The position uses up arguments 1 to 3, so the radius starts at 4. Inserting an argument
    // shifts all the later indexes, both here and in the text.
    m->m_vPos = s.Vect(1);
    m->m_fRadius = s.Float(4);
    m->m_fStrength = s.Float(5);
    m->m_nFalloff = s.Int(6);
    m->m_bWorld = s.Int(7);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODGENERATORUseTris(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODGENERATORUseTris");
    cFXSetter s(L);
    s.Describe("MODGENERATORUseTris", "%i", s.Int(1));
    cModGenerator* m = s.Mod<cModGenerator>(CLASSID_CMODGENERATOR);
    if (!m)
        return s.Result();
    m->m_bUseTriangles = s.Int(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODPERTURBATORInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODPERTURBATORInit");
    cFXSetter s(L);
    s.Describe("MODPERTURBATORInit", "%f, %f", s.Float(1), s.Float(2));
    cModPerturbator* m = s.Mod<cModPerturbator>(CLASSID_CMODPERTURBATOR);
    if (!m)
        return s.Result();
    // MODPERTURBATORInit(10, 2) stores a maximum of 10 and a minimum of 2. The speeder calls below
    // take the minimum first, so the order cannot be carried over between them.
    m->m_fForceMax = s.Float(1);   // the maximum comes first
    m->m_fForceMin = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODPERTURBATORDebit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODPERTURBATORDebit");
    cFXSetter s(L);
    s.Describe("MODPERTURBATORDebit", "%f", s.Float(1));
    cModPerturbator* m = s.Mod<cModPerturbator>(CLASSID_CMODPERTURBATOR);
    if (!m)
        return s.Result();
    m->m_fRate = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODPERTURBATORFmul(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODPERTURBATORFmul");
    cFXSetter s(L);
    s.Describe("MODPERTURBATORFmul", "%f, %f, %f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5), s.Float(6));
    cModPerturbator* m = s.Mod<cModPerturbator>(CLASSID_CMODPERTURBATOR);
    if (!m)
        return s.Result();
    // Argument i + 1 goes to element i, so argument 6 ends in m_fAxisMul[5]. The bound has to
    // match both the array and the six values in the text.
    for (int i = 0; i < 6; ++i)
        m->m_fAxisMul[i] = s.Float(i + 1);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODPERTURBATORJitter(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODPERTURBATORJitter");
    cFXSetter s(L);
    s.Describe("MODPERTURBATORJitter", "%f", s.Float(1));
    cModPerturbator* m = s.Mod<cModPerturbator>(CLASSID_CMODPERTURBATOR);
    if (!m)
        return s.Result();
    m->m_fJitter = s.Float(1);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODLODDEBITInit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODLODDEBITInit");
    cFXSetter s(L);
    s.Describe("MODLODDEBITInit", "%f, %f", s.Float(1), s.Float(2));
    cModLodDebit* m = s.Mod<cModLodDebit>(CLASSID_CMODLODDEBIT);
    if (!m)
        return s.Result();
    // Near comes first and far second; the pair is stored as given, with no comparison or swap.
    m->m_fNear = s.Float(1);
    m->m_fFar = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPEEDERspeed(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPEEDERspeed");
    cFXSetter s(L);
    s.Describe("MODSPEEDERspeed", "%f, %f", s.Float(1), s.Float(2));
    cModSpeeder* m = s.Mod<cModSpeeder>(CLASSID_CMODSPEEDER);
    if (!m)
        return s.Result();
    // The minimum comes first here and in s_MODSPEEDERdebit. Each of the speeder's three calls
    // writes its own fields, so they can be made in any order.
    m->m_fSpeedMin = s.Float(1);
    m->m_fSpeedMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPEEDERdebit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPEEDERdebit");
    cFXSetter s(L);
    s.Describe("MODSPEEDERdebit", "%f, %f", s.Float(1), s.Float(2));
    cModSpeeder* m = s.Mod<cModSpeeder>(CLASSID_CMODSPEEDER);
    if (!m)
        return s.Result();
    m->m_fRateMin = s.Float(1);
    m->m_fRateMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODSPEEDERfactors(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODSPEEDERfactors");
    cFXSetter s(L);
    s.Describe("MODSPEEDERfactors", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
    cModSpeeder* m = s.Mod<cModSpeeder>(CLASSID_CMODSPEEDER);
    if (!m)
        return s.Result();
    m->m_fLifeFactor = s.Float(1);
    m->m_fScaleFactor = s.Float(2);
    m->m_fVelFactor = s.Float(3);
    return 0;
    GUARD_END;
}

// Packs five arguments into the low six bits of m_nFlags: one bit each for the first four and two
// bits for the fifth. The text shows the arguments as floats before any masking, so it can hold
// more than the flags keep.
int cFXManager::s_MODINPUTflags(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTflags");
    cFXSetter s(L);
    s.Describe("MODINPUTflags", "%f, %f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // Clears exactly the six bits written below and keeps the higher ones. Without this the OR
    // steps could switch bits on but never off.
    uint32_t flags = m->m_nFlags & ~0x3fu;
    // Only the lowest bit counts, so 1 and 3 set the flag while 0 and 2 leave it clear.
    flags |= static_cast<uint32_t>(s.Int(1) & 1);
    flags |= static_cast<uint32_t>(s.Int(2) & 1) << 1;
    flags |= static_cast<uint32_t>(s.Int(3) & 1) << 2;
    flags |= static_cast<uint32_t>(s.Int(4) & 1) << 3;
    // Two bits, values 0 to 3, at positions 4 and 5; a 5 is cut to 1. For (1, 0, 1, 1, 2) the
    // parts are 1, 0, 4, 8 and 32, together 0x2d. A wider field here would also need a wider
    // clearing mask above.
    flags |= static_cast<uint32_t>(s.Int(5) & 3) << 4;
    // Stored once at the end, so the field does not pass through a half-built value.
    m->m_nFlags = flags;
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTcustom(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTcustom");
    cFXSetter s(L);
    s.Describe("MODINPUTcustom", "%f", s.Float(1));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    m->m_fInput = s.Float(1);
    // Makes the applied value differ from the input: an input of 0.25 leaves 1.25 here. Setting
    // both to the same number would make the new input look already applied. The order matters,
    // since the sum reads the input just stored.
    m->m_fApplied = m->m_fInput + 1.0f;   // the next update applies it
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTrange(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTrange");
    cFXSetter s(L);
    s.Describe("MODINPUTrange", "%f, %f", s.Float(1), s.Float(2));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // Replaces the input range only. Neither m_fInput nor m_fApplied is touched, so this call does
    // not mark the input as new the way s_MODINPUTcustom does.
    m->m_fInMin = s.Float(1);
    m->m_fInMax = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTdebit(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTdebit");
    cFXSetter s(L);
    s.Describe("MODINPUTdebit", "%f, %f", s.Float(1), s.Float(2));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // The two arguments fill a pair, with argument 1 in element 0 and argument 2 in element 1;
    // s_MODINPUTvelmul fills its pair the same way.
    m->m_fDebit[0] = s.Float(1);
    m->m_fDebit[1] = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTvelmul(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTvelmul");
    cFXSetter s(L);
    s.Describe("MODINPUTvelmul", "%f, %f", s.Float(1), s.Float(2));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    m->m_fVelMul[0] = s.Float(1);
    m->m_fVelMul[1] = s.Float(2);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTscalemul(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTscalemul");
    cFXSetter s(L);
    s.Describe("MODINPUTscalemul", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // The arguments are grouped by field and not interleaved: the first two fill m_fScaleMin and
    // the last two m_fScaleMax. MODINPUTscalemul(1, 2, 3, 4) gives minimums 1 and 2, maximums 3
    // and 4.
    m->m_fScaleMin[0] = s.Float(1);
    m->m_fScaleMin[1] = s.Float(2);
    m->m_fScaleMax[0] = s.Float(3);
    m->m_fScaleMax[1] = s.Float(4);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTplife(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTplife");
    cFXSetter s(L);
    s.Describe("MODINPUTplife", "%f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // Same grouping as the scale call: both minimums first, then both maximums. Swapping arguments
    // 2 and 3 would mix the two pairs without any error.
    m->m_fLifeMin[0] = s.Float(1);
    m->m_fLifeMin[1] = s.Float(2);
    m->m_fLifeMax[0] = s.Float(3);
    m->m_fLifeMax[1] = s.Float(4);
    return 0;
    GUARD_END;
}

int cFXManager::s_MODINPUTbasecolor(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_MODINPUTbasecolor");
    cFXSetter s(L);
    s.Describe("MODINPUTbasecolor", "%f, %f, %f, %f, %f, %f, %f, %f", s.Float(1), s.Float(2), s.Float(3), s.Float(4), s.Float(5), s.Float(6), s.Float(7), s.Float(8));
    cModInput* m = s.Mod<cModInput>(CLASSID_CMODINPUT);
    if (!m)
        return s.Result();
    // Eight floats make two colours, arguments 1 to 4 for the minimum and 5 to 8 for the maximum.
    // All eight are replaced by each call, so one colour cannot be changed alone.
    m->m_ColorMin = tColor(s.Float(1), s.Float(2), s.Float(3), s.Float(4));
    m->m_ColorMax = tColor(s.Float(5), s.Float(6), s.Float(7), s.Float(8));
    return 0;
    GUARD_END;
}
