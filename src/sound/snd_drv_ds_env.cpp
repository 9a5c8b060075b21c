// Reverb presets of the DirectSound driver: named EAX 3.0 listener blocks
// counted by references, applying one to the listener, and the one-second
// morph from the block the listener had to the new preset's.
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/crt.h"
#include "sound/snd_drv_ds.h"

// Keeps named EAX 3.0 listener blocks in the slots of m_presets and brings the chosen one to the
// device. Looking a preset up by name hands out its slot number as a handle and adds a reference,
// which DeleteEnvironment takes back. ApplyEnvironment records the choice in m_nEnvironment and
// either sends the block at once or only marks the start of a morph; MorphStep must then be called
// as m_fClock advances, and each call blends into m_listenerBlock and sends it. Set3 and Get3
// exchange whole blocks with the device directly, and Set3 also rewrites the current preset.
cSndDrvDS::cPreset::cPreset() : m_szName(nullptr), m_nRefs(0)
{
    memset(&m_block, 0, sizeof(m_block));
}

cSndDrvDS::cPreset::~cPreset()
{
    FreeBlock(m_szName);
}

int cSndDrvDS::LoadEnvironment(const char* name)
{
    GUARD_BEGIN("cSndDrvDS::LoadEnvironment");
    if (!name)
        return -1;
    for (int i = 0; i < m_presets.GetSize(); ++i)
    {
        cPreset* p = m_presets[i];
        if (p && p->m_szName && _stricmp(p->m_szName, name) == 0)
        {
            // Every successful lookup has to be paid back with one DeleteEnvironment, or the
            // preset is never freed.
            ++p->m_nRefs;
            return i;
        }
    }
    return -1;
    GUARD_END;
}

// Null marks a free slot, so the number of a deleted preset is handed out again. The one reference
// set here belongs to the caller, and m_nDefiningPreset tells the script function Set which block
// to fill.
int cSndDrvDS::NewPreset(const char* name)
{
    GUARD_BEGIN("cSndDrvDS::NewPreset");
    for (int i = 0; i < m_presets.GetSize(); ++i)
        if (!m_presets[i])
        {
            cPreset* p = snew<cPreset>();
            p->m_szName = sstrdup(name);
            p->m_nRefs = 1;
            // Fields a definition leaves alone hold the EAX 3.0 defaults.
            p->m_block = DefaultListenerBlock();
            m_presets[i] = p;
            m_nDefiningPreset = i;
            return i;
        }
    return -1;
    GUARD_END;
}

int cSndDrvDS::LoadEnvironment(const char* name, void* block)
{
    GUARD_BEGIN("cSndDrvDS::LoadEnvironment");
    if (!name || !block)
        return -1;
    int h = LoadEnvironment(name);
    if (h < 0)
    {
        h = NewPreset(name);
        if (h < 0)
        {
            cDebugSystem::SendToLog(CH_DS, "TOO MANY ENV TYPES\n");
            return -1;
        }
    }
    // A preset that already existed is overwritten in place, so all holders of its handle get the
    // new values. The block must hold a full EAXLISTENERPROPERTIES; its ranges are not checked
    // here but when a morph uses it.
    memcpy(&m_presets[h]->m_block, block, sizeof(EAXLISTENERPROPERTIES));
    return h;
    GUARD_END;
}

void cSndDrvDS::DeleteEnvironment(int environment)
{
    GUARD_BEGIN("cSndDrvDS::DeleteEnvironment");
    // A handle of -1 becomes 65535 here and is turned away by the size test below.
    const int slot = int(static_cast<uint16_t>(environment));
    if (slot >= m_presets.GetSize() || !m_presets[slot])
        return;
    if (--m_presets[slot]->m_nRefs > 0)
        return;
    sdelete(m_presets[slot]);
    m_presets[slot] = nullptr;
    // With -1, PresetAt gives null and a script's Set has nothing to write to.
    if (m_nDefiningPreset == slot)
        m_nDefiningPreset = -1;
    GUARD_END;
}

cSndDrvDS::cPreset* cSndDrvDS::PresetAt(int environment)
{
    // The sign has to be tested on the full handle: -65536 cut to 16 bits is 0 and would otherwise
    // address the first preset.
    const int slot = int(static_cast<uint16_t>(environment));
    return environment >= 0 && slot < m_presets.GetSize() ? m_presets[slot] : nullptr;
}

void cSndDrvDS::SendListenerBlock(const EAXLISTENERPROPERTIES& block)
{
    if (!m_pEaxProperties)
        return;
    // The cast only meets the non-const parameter of Set; the block is input. A failure is logged
    // and not passed on, so callers carry on as if it had been sent.
    const HRESULT hr = m_pEaxProperties->Set(DSPROPSETID_EAX30_ListenerProperties,
                                             DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0,
                                             const_cast<EAXLISTENERPROPERTIES*>(&block), sizeof(block));
    if (FAILED(hr))
        cDebugSystem::SendToLog(CH_DS, "Error: %s setting eax properties\n", GetErrorString(hr));
}

void cSndDrvDS::ApplyEnvironment(int environment)
{
    GUARD_BEGIN("cSndDrvDS::ApplyEnvironment");
    cPreset* p = PresetAt(environment);
    if (p && m_bEaxInUse)
    {
        if (m_bEnvMorphing)
        {
            // The morph starts from the last blended block, so a change in the middle of a morph
            // goes on from there without a jump. Nothing is sent until MorphStep runs.
            m_morphStart = m_listenerBlock;
            m_fMorphStart = m_fClock;
            m_bMorphing = 1;
        }
        else
            SendListenerBlock(p->m_block);
    }
    // Recorded even when the handle is bad or EAX is not in use; later users go through PresetAt,
    // which answers null for an empty slot.
    m_nEnvironment = environment;
    GUARD_END;
}

void cSndDrvDS::MorphStep()
{
    GUARD_BEGIN("cSndDrvDS::MorphStep");
    // The morph lasts one second, so the elapsed time is the blend ratio itself: started at 12.0
    // with the clock at 12.25, t is 0.25.
    float t = m_fClock - m_fMorphStart;
    if (t >= 1.0f)
    {
        t = 1.0f;
        m_bMorphing = 0;
    }
    // Blending from the fixed m_morphStart, not from the previous result, keeps the steps
    // independent of the call rate. If either end is out of range, m_listenerBlock keeps its value
    // and is sent again.
    if (cPreset* target = PresetAt(m_nEnvironment))
        MorphReverbBlocks(m_morphStart, target->m_block, t, m_listenerBlock, 1);
    SendListenerBlock(m_listenerBlock);
    GUARD_END;
}

// Integer fields are compared as floats, which is exact for numbers of this size. The pan vectors
// have no row here; MorphReverbBlocks shortens them instead.
int cSndDrvDS::CheckReverbBlock(const EAXLISTENERPROPERTIES& b)
{
    const struct
    {
        float value, lo, hi;
    } ranges[] = {
        {float(b.ulEnvironment), 0.0f, 26.0f},
        {b.flEnvironmentSize, 1.0f, 100.0f},
        {b.flEnvironmentDiffusion, 0.0f, 1.0f},
        {float(b.lRoom), -10000.0f, 0.0f},
        {float(b.lRoomHF), -10000.0f, 0.0f},
        {float(b.lRoomLF), -10000.0f, 0.0f},
        {b.flDecayTime, 0.1f, 20.0f},
        {b.flDecayHFRatio, 0.1f, 2.0f},
        {b.flDecayLFRatio, 0.1f, 2.0f},
        {float(b.lReflections), -10000.0f, 1000.0f},
        {b.flReflectionsDelay, 0.0f, 0.3f},
        {float(b.lReverb), -10000.0f, 2000.0f},
        {b.flReverbDelay, 0.0f, 0.1f},
        {b.flEchoTime, 0.075f, 0.25f},
        {b.flEchoDepth, 0.0f, 1.0f},
        {b.flModulationTime, 0.04f, 4.0f},
        {b.flModulationDepth, 0.0f, 1.0f},
        {b.flAirAbsorptionHF, -100.0f, 0.0f},
        {b.flHFReference, 1000.0f, 20000.0f},
        {b.flLFReference, 20.0f, 1000.0f},
        {b.flRoomRolloffFactor, 0.0f, 10.0f},
        {float(b.ulFlags), 0.0f, 255.0f},
    };
    for (const auto& r : ranges)
        if (!(r.value >= r.lo && r.value <= r.hi))   // not a number fails too
            return 0;
    return 1;
}

void cSndDrvDS::LimitPanVector(tVect3& v)
{
    const float length = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). Shorter ones stay as they are,
    // so a zero vector is never divided.
    if (length > 1.0f)
        v = tVect3(v.x / length, v.y / length, v.z / length);
}

int cSndDrvDS::MorphReverbBlocks(const EAXLISTENERPROPERTIES& s, const EAXLISTENERPROPERTIES& f, float r,
                                 EAXLISTENERPROPERTIES& out, int check)
{
    GUARD_BEGIN("cSndDrvDS::MorphReverbBlocks");
    if (check && (!CheckReverbBlock(s) || !CheckReverbBlock(f)))
        return 0;
    if (r >= 1.0f)
    {
        out = f;
        return 1;
    }
    // Written as a negation so that a ratio that is not a number gives the start block.
    if (!(r > 0.0f))
    {
        out = s;
        return 1;
    }
    const float q = 1.0f - r;
    EAXLISTENERPROPERTIES o = s;
    // Blends by ratio: halfway between 1 and 4 is 2, not 2.5. Both values must be above 0, which
    // the range check ensures. Equal ends are returned untouched, free of rounding.
    auto geometric = [&](float a, float b) { return a == b ? a : expf(q * logf(a) + r * logf(b)); };
    // Delays may be 0, which has no logarithm, hence the small offset. It stays in the result:
    // halfway between 0 and 0.01 gives about 0.001.
    auto delay = [&](float a, float b) { return a == b ? a : expf(q * logf(a + 0.0001f) + r * logf(b + 0.0001f)); };
    auto linear = [&](float a, float b) { return a == b ? a : q * a + r * b; };
    // The cast drops the fraction toward zero: halfway from -1000 to -501 is -750.5 and gives
    // -750.
    auto level = [&](int32_t a, int32_t b) { return a == b ? a : int32_t(q * float(a) + r * float(b)); };
    // A blend is neither end's environment, so the number is fixed, not interpolated.
    // CheckReverbBlock accepts 26, so a blended block can start the next morph.
    o.ulEnvironment = 26;
    o.flEnvironmentSize = geometric(s.flEnvironmentSize, f.flEnvironmentSize);
    o.flDecayTime = geometric(s.flDecayTime, f.flDecayTime);
    o.flDecayHFRatio = geometric(s.flDecayHFRatio, f.flDecayHFRatio);
    o.flDecayLFRatio = geometric(s.flDecayLFRatio, f.flDecayLFRatio);
    o.flEchoTime = geometric(s.flEchoTime, f.flEchoTime);
    o.flModulationTime = geometric(s.flModulationTime, f.flModulationTime);
    o.flHFReference = geometric(s.flHFReference, f.flHFReference);
    o.flLFReference = geometric(s.flLFReference, f.flLFReference);
    o.flReflectionsDelay = delay(s.flReflectionsDelay, f.flReflectionsDelay);
    o.flReverbDelay = delay(s.flReverbDelay, f.flReverbDelay);
    o.flEnvironmentDiffusion = linear(s.flEnvironmentDiffusion, f.flEnvironmentDiffusion);
    o.flEchoDepth = linear(s.flEchoDepth, f.flEchoDepth);
    o.flModulationDepth = linear(s.flModulationDepth, f.flModulationDepth);
    o.flAirAbsorptionHF = linear(s.flAirAbsorptionHF, f.flAirAbsorptionHF);
    o.flRoomRolloffFactor = linear(s.flRoomRolloffFactor, f.flRoomRolloffFactor);
    o.lRoom = level(s.lRoom, f.lRoom);
    o.lRoomHF = level(s.lRoomHF, f.lRoomHF);
    o.lRoomLF = level(s.lRoomLF, f.lRoomLF);
    o.lReflections = level(s.lReflections, f.lReflections);
    o.lReverb = level(s.lReverb, f.lReverb);
    auto pan = [&](const EAXVECTOR& a, const EAXVECTOR& b) {
        tVect3 la(a.x, a.y, a.z), lb(b.x, b.y, b.z);
        LimitPanVector(la);
        LimitPanVector(lb);
        EAXVECTOR v;
        v.x = a.x == b.x ? la.x : q * la.x + r * lb.x;
        v.y = a.y == b.y ? la.y : q * la.y + r * lb.y;
        v.z = a.z == b.z ? la.z : q * la.z + r * lb.z;
        return v;
    };
    o.vReflectionsPan = pan(s.vReflectionsPan, f.vReflectionsPan);
    o.vReverbPan = pan(s.vReverbPan, f.vReverbPan);
    // A flag survives only when both ends have it.
    o.ulFlags = s.ulFlags & f.ulFlags;
    // The offset left in by the delay blend can lift a value near the limit just above it, and the
    // range check would then refuse the block.
    if (o.flReflectionsDelay > 0.3f)
        o.flReflectionsDelay = 0.3f;
    if (o.flReverbDelay > 0.1f)
        o.flReverbDelay = 0.1f;
    // Built in a local first, so out may be the same object as either end.
    out = o;
    return 1;
    GUARD_END;
}

int cSndDrvDS::Set3(FLS_ENUMS id, void* block, int size)
{
    GUARD_BEGIN("cSndDrvDS::Set3");
    if (id != FLS_LISTENERBLOCK)
        return 0;
    cPreset* p = PresetAt(m_nEnvironment);
    if (!m_bEaxInUse || size != int(sizeof(EAXLISTENERPROPERTIES)) || !block || !p || !m_pEaxProperties)
        return 1;
    // The result of this call is not looked at; the read that follows decides. It stores what the
    // device really holds in the preset, and the caller's block receives the same values.
    m_pEaxProperties->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0,
                          block, ULONG(size));
    ULONG got = 0;
    if (FAILED(m_pEaxProperties->Get(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS,
                                     nullptr, 0, &p->m_block, sizeof(p->m_block), &got)) ||
        got != sizeof(p->m_block))
        return 0;
    memcpy(block, &p->m_block, sizeof(p->m_block));
    return 1;
    GUARD_END;
}

int cSndDrvDS::Get3(FLS_ENUMS id, void* block, int size)
{
    GUARD_BEGIN("cSndDrvDS::Get3");
    if (id != FLS_LISTENERBLOCK || !m_bEaxInUse || size != int(sizeof(EAXLISTENERPROPERTIES)) || !block ||
        !m_pEaxProperties)
        return 0;
    ULONG got = 0;
    const HRESULT hr = m_pEaxProperties->Get(DSPROPSETID_EAX30_ListenerProperties,
                                             DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0, block, ULONG(size), &got);
    // A reply of another size counts as a failure, though block may already have been written to.
    return SUCCEEDED(hr) && got == sizeof(EAXLISTENERPROPERTIES) ? 1 : 0;
    GUARD_END;
}
