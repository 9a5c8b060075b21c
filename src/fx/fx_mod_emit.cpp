// The emission modifiers: births on mesh vertices, by camera distance and
// by the effect's speed, and one input mapped onto emission parameters.
#include "fx/fx_mod_emit.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_ps.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "platform/crt.h"
#include "render/render.h"

// Creates particles for a particle-system effect on behalf of generator modifiers, and lets one
// input value steer the effect's emission tracks. The four modifier classes resolve their effect
// through this function and leave it alone when the answer is null. cModLodDebit decides before it
// calls GenerateOneParticle, while cModGenerator and cModSpeeder alter the particle after that
// call. FXModBirths foretells the outcome without calling Do, so its tests and draw counts must
// change together with Do and GetValues. cModInput stands apart from births and rewrites keys and
// base colour.
cFXPS* ModPSEffect(const cModBase* mod)
{
    if (!mod || !mod->m_pFX)
        return nullptr;
    // The static_cast rests on this class id alone, so an effect class may join the test only if
    // it really is a cFXPS.
    const uint32_t id = mod->m_pFX->m_nClassID;
    return (id == CLASSID_CFXPS || id == CLASSID_CFXPST) ? static_cast<cFXPS*>(mod->m_pFX) : nullptr;
}

// Only the listed classes are restricted. A new modifier that needs a cFXPS has to be listed too,
// or the default accepts it on any effect.
int ModFitsEffect(uint32_t modClassID, uint32_t fxClassID)
{
    switch (modClassID)
    {
    case CLASSID_CMODGENERATOR:
    case CLASSID_CMODLODDEBIT:
    case CLASSID_CMODSPEEDER:
    case CLASSID_CMODINPUT:
        return fxClassID == CLASSID_CFXPS || fxClassID == CLASSID_CFXPST;
    default:
        return 1;
    }
}

// Writes values into the first key of a track that holds exactly one key.
template <int W>
static void ModEmitSetSingleKey(cKeyArrayEx<W>& track, const float* values)
{
    // A track with several keys keeps its curve, and an empty one has no key to write. values must
    // hold W floats.
    if (track.GetCount() != 1)
        return;
    float* key = const_cast<float*>(track.GetValue(0));
    for (int c = 0; c < W; ++c)
        key[c] = values[c];
}

int FXModBirths(const cModBase* mod, tFXModBirths& births)
{
    GUARD_BEGIN("FXModBirths");
    births = tFXModBirths();
    births.kind = tFXModBirths::NONE;
    cFXPS* ps = ModPSEffect(mod);
    switch (mod ? mod->m_nClassID : 0u)
    {
    case CLASSID_CMODGENERATOR:
    {
        // Do's and GetValues' tests, in their order.
        cBoneFx* bone = mod->GetBone();
        // Do answers -1 here, so kind stays NONE; that outcome is known, hence 1.
        if (!ps || !bone)
            return 1;
        births.kind = tFXModBirths::ALL;
        const int names = bone->GetGeneratorCount();
        // Without names GetValues returns before its first draw, so picks stays 0 although the
        // births are made.
        if (names <= 0)
            return 1;
        // more has eight slots. With more names the answer is 0 and the fields already set must
        // not be used.
        if (names > 8)
            return 0;
        births.picks = names;
        cBoneSkeleton* skeleton = bone->GetBoneSkel();
        for (int g = 0; g < names; ++g)
        {
            const cMesh* mesh = mod->GetGeneratorMesh(g);
            // GetValues draws a vertex only past these same tests. With three names of which the
            // second has no mesh, picks is 3 and more is 1, 0, 1: a first draw of 7 gives 7 % 3 =
            // 1, and no second draw follows.
            births.more[g] = mesh && skeleton && !static_cast<const cModGenerator*>(mod)->m_bUseTriangles &&
                             mesh->GetVertCount() != 0;
        }
        return 1;
    }
    case CLASSID_CMODLODDEBIT:
    {
        const cModLodDebit* lod = static_cast<const cModLodDebit*>(mod);
        if (!ps)
            return 1;
        const tVect3 camera = render ? render->GetCameraPos() : tVect3(0.0f, 0.0f, 0.0f);
        const float d = VectLen(ps->m_vPos - camera);
        if (d > lod->m_fFar)
            return 1;
        births.kind = tFXModBirths::ALL;
        if (d > lod->m_fNear)
        {
            births.kind = tFXModBirths::CHANCE;
            // The same value as p in cModLodDebit::Do: near 4, far 20 and distance 12 give 1 - 8 /
            // 16 = 0.5. Here near < d <= far, so the divisor is above 0.
            births.chance = 1.0f - (d - lod->m_fNear) / (lod->m_fFar - lod->m_fNear);
        }
        return 1;
    }
    case CLASSID_CMODSPEEDER:
    {
        const cModSpeeder* sp = static_cast<const cModSpeeder*>(mod);
        // The negation of the rejection test in cModSpeeder::Do. That Do draws nothing of its own,
        // so ALL with picks 0 describes it fully.
        if (ps && !(sp->m_fSpeedMin == sp->m_fSpeedMax || sp->m_fSpeedMin < 0.0f || sp->m_fSpeedMax < 0.0f ||
                    sp->m_fRateMax < sp->m_fRateMin || sp->m_fRateMin < 0.0f || sp->m_fRateMax < 0.0f))
            births.kind = tFXModBirths::ALL;
        return 1;
    }
    default:
        return 0;
    }
    GUARD_END;
    return 0;
}

cModGenerator::cModGenerator() : cModBase(CLASSID_CMODGENERATOR, MODCALL_GENERATOR), m_bUseTriangles(0)
{
}

int cModGenerator::Do()
{
    GUARD_BEGIN("cModGenerator::Do");
    cFXPS* ps = ModPSEffect(this);
    if (!ps || !GetBone())
        return -1;
    tVect3* pos = ps->GetPPos(m_nIndex);
    tVect3* vel = ps->GetPVel(m_nIndex);
    // The birth has to come before GetValues, which reads the length of the velocity it replaces.
    // pos and vel were fetched earlier, so the particle storage must not move during this call.
    ps->GenerateOneParticle(m_nIndex, m_fExchange[0]);
    GetValues(*pos, *vel);
    return 0;
    GUARD_END;
}

void cModGenerator::GetValues(tVect3& position, tVect3& velocity)
{
    GUARD_BEGIN("cModGenerator::GetValues");
    cBoneFx* bone = GetBone();
    const int names = bone ? bone->GetGeneratorCount() : 0;
    if (names <= 0)
        return;
    // The name is drawn before its mesh is checked, so a failed placement still uses up one draw;
    // FXModBirths counts on that order.
    const int g = crt_rand() % names;
    cMesh* mesh = GetGeneratorMesh(g);
    cBoneSkeleton* skeleton = bone->GetBoneSkel();
    if (!mesh || !skeleton || m_bUseTriangles)
        return;
    const unsigned int count = mesh->GetVertCount();
    if (count == 0)   // no vertex to draw from
        return;
    const uint16_t v = static_cast<uint16_t>(static_cast<unsigned int>(crt_rand()) % count);
    tMeshBones bones = skeleton->GetBoneArray();
    position = mesh->GetVertPos(bones, v);
    // The vertex normal gives the direction and the length of the old velocity scales it.
    velocity = mesh->GetVertNor(bones, v) * VectLen(velocity);
    GUARD_END;
}

cModLodDebit::cModLodDebit() : cModBase(CLASSID_CMODLODDEBIT, MODCALL_GENERATOR), m_fNear(4.0f), m_fFar(20.0f)
{
}

int cModLodDebit::Do()
{
    GUARD_BEGIN("cModLodDebit::Do");
    cFXPS* ps = ModPSEffect(this);
    if (!ps)
        return -1;
    const tVect3 camera = render ? render->GetCameraPos() : tVect3(0.0f, 0.0f, 0.0f);
    const float d = VectLen(ps->m_vPos - camera);
    if (d > m_fFar)
        return -1;
    if (d > m_fNear)
    {
        const float p = 1.0f - (d - m_fNear) / (m_fFar - m_fNear);
        // The random number is drawn only between near and far; up to near the birth is certain
        // and costs no draw here.
        if (FXRandUnit() > p)   // FXModBirths reads this test
            return -1;
    }
    ps->GenerateOneParticle(m_nIndex, m_fExchange[0]);
    return 0;
    GUARD_END;
}

cModSpeeder::cModSpeeder()
    : cModBase(CLASSID_CMODSPEEDER, MODCALL_GENERATOR), m_fSpeedMin(0.0f), m_fSpeedMax(10.0f), m_fRateMin(0.0f),
      m_fRateMax(10.0f), m_fLifeFactor(0.0f), m_fScaleFactor(0.0f), m_fVelFactor(0.0f), m_fSpeed(0.0f)
{
}

int cModSpeeder::Do()
{
    GUARD_BEGIN("cModSpeeder::Do");
    cFXPS* ps = ModPSEffect(this);
    if (!ps || m_fSpeedMin == m_fSpeedMax || m_fSpeedMin < 0.0f || m_fSpeedMax < 0.0f || m_fRateMax < m_fRateMin ||
        m_fRateMin < 0.0f || m_fRateMax < 0.0f)
        return -1;
    const float dt = ps->GetFrameTime();
    // The effect's own speed over the last frame, taken as 0 when no time passed to avoid dividing
    // by zero.
    m_fSpeed = dt != 0.0f ? VectLen(ps->m_vPos - ps->m_vOldPos) / dt : 0.0f;
    ps->GenerateOneParticle(m_nIndex, m_fExchange[0]);
    // The particle already exists at this point, so a slow effect still gives birth, with the
    // particle and the debit key left unscaled.
    if (m_fSpeed < m_fSpeedMin)
        return 0;
    // Speed mapped to 0..1 and held at 1 above the maximum. With the default range 0 to 10, a
    // speed of 5 gives 0.5, which sets the debit key below to 0 + 10 * 0.5 = 5.
    const float k = m_fSpeed > m_fSpeedMax ? 1.0f : (m_fSpeed - m_fSpeedMin) / (m_fSpeedMax - m_fSpeedMin);
    tParticlePS& rec = ps->GetParticles()[m_nIndex];
    // The factors may be negative, so life and scale are stopped at 0.
    rec.life += k * m_fLifeFactor;
    if (rec.life < 0.0f)
        rec.life = 0.0f;
    rec.scale += k * m_fScaleFactor;
    if (rec.scale < 0.0f)
        rec.scale = 0.0f;
    // Adds length along the particle's own direction: k 0.5 and factor 2 make it 1 unit faster.
    rec.vel = rec.vel + Unit(rec.vel) * (k * m_fVelFactor);
    if (ps->m_kDebit.GetCount() >= 1)
        const_cast<float*>(ps->m_kDebit.GetValue(0))[0] = m_fRateMin + (m_fRateMax - m_fRateMin) * k;
    return 0;
    GUARD_END;
}

// m_fInput starts at 0 and m_fApplied at 1 so that they differ and the first Update applies the
// settings even if the input was never touched.
cModInput::cModInput()
    : cModBase(CLASSID_CMODINPUT, MODCALL_UPDATE), m_nFlags(0), m_fInMin(0.0f), m_fInMax(1.0f), m_fDebit{10.0f, 10.0f},
      m_fVelMul{1.0f, 1.0f}, m_fScaleMin{1.0f, 1.0f}, m_fScaleMax{1.0f, 1.0f}, m_fLifeMin{10.0f, 10.0f},
      m_fLifeMax{10.0f, 10.0f}, m_ColorMin(1.0f, 1.0f, 1.0f, 1.0f), m_ColorMax(1.0f, 1.0f, 1.0f, 1.0f), m_fInput(0.0f),
      m_fApplied(1.0f)
{
}

void cModInput::SetDebit(float rate)
{
    if (cFXPS* ps = ModPSEffect(this))
        ModEmitSetSingleKey(ps->m_kDebit, &rate);
}

void cModInput::SetVelMul(float multiplier)
{
    if (cFXPS* ps = ModPSEffect(this))
        ModEmitSetSingleKey(ps->m_kVelMul, &multiplier);
}

void cModInput::SetScaleMul(float minimum, float maximum)
{
    const float v[2] = {minimum, maximum};
    if (cFXPS* ps = ModPSEffect(this))
        ModEmitSetSingleKey(ps->m_kScale, v);
}

void cModInput::SetPLife(float minimum, float maximum)
{
    const float v[2] = {minimum, maximum};
    if (cFXPS* ps = ModPSEffect(this))
        ModEmitSetSingleKey(ps->m_kLife, v);
}

int cModInput::Update(float)
{
    GUARD_BEGIN("cModInput::Update");
    cFXPS* ps = ModPSEffect(this);
    // Only a change of input triggers work: new flags or ranges wait until the input moves.
    // Without a particle system m_fApplied is not updated, so the change stays pending.
    if (!ps || m_fInput == m_fApplied)
        return 0;
    float t;
    // Testing both ends first keeps the division away from an empty range, since with equal limits
    // one of these branches is taken. Input 0.25 in 0..1 gives t 0.25, and a debit pair of 10 and
    // 30 then yields 15.
    if (m_fInput <= m_fInMin)
        t = 0.0f;
    else if (m_fInput >= m_fInMax)
        t = 1.0f;
    else
    {
        t = (m_fInput - m_fInMin) / (m_fInMax - m_fInMin);
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    auto lerp = [t](float a, float b) { return a + (b - a) * t; };
    if (m_nFlags & MODINPUT_DEBIT)
        SetDebit(lerp(m_fDebit[0], m_fDebit[1]));
    if (m_nFlags & MODINPUT_VELMUL)
        SetVelMul(lerp(m_fVelMul[0], m_fVelMul[1]));
    // Min and Max name the ends of the input here, while the index picks the lower or upper bound
    // of the scale range; both bounds move together. Life works the same way.
    if (m_nFlags & MODINPUT_SCALE)
        SetScaleMul(lerp(m_fScaleMin[0], m_fScaleMax[0]), lerp(m_fScaleMin[1], m_fScaleMax[1]));
    if (m_nFlags & MODINPUT_LIFE)
        SetPLife(lerp(m_fLifeMin[0], m_fLifeMax[0]), lerp(m_fLifeMin[1], m_fLifeMax[1]));
    if (m_nFlags & MODINPUT_RGB)
    {
        ps->m_BaseColor.r = lerp(m_ColorMin.r, m_ColorMax.r);
        ps->m_BaseColor.g = lerp(m_ColorMin.g, m_ColorMax.g);
        ps->m_BaseColor.b = lerp(m_ColorMin.b, m_ColorMax.b);
    }
    if (m_nFlags & MODINPUT_ALPHA)
        ps->m_BaseColor.a = lerp(m_ColorMin.a, m_ColorMax.a);
    m_fApplied = m_fInput;
    return 0;
    GUARD_END;
}
