// The particle system's per-particle rules: the birth of one particle (the
// order of the random draws is fixed, so a seeded run repeats) and one
// step of its motion.
#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ps.h"
#include "fx/fx_ray_cells.h"
#include "model/model.h"
#include "platform/crt.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

const float kFXPSTwoPi = 6.2831855f;
const float kFXPSDegToRad = 0.017453292f;
const int kFXPSRayFlags = FXMODEL_RAY_PIECE;

// v times the rotation part of m (a row vector).
tVect3 FXPSRotate(const tVect3& v, const m4x4& m)
{
    return tVect3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                  v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

// The byte of a channel value 0 .. 1 (values outside are held at the ends).
uint32_t FXPSByte(float v)
{
    const float b = v * 255.0f;
    if (!(b > 0.0f))
        return 0;
    if (b >= 255.0f)
        return 255;
    return static_cast<uint32_t>(b);
}

// The byte of a draw of the classic generator.
uint32_t FXPSRandByte(int r)
{
    return static_cast<uint32_t>(static_cast<float>(r) / 32767.0f * 255.0f);
}

float FXPSClamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint32_t FXPSPack(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

}   // namespace

int FXPSHitPasses(const tRayHitInfo& hit)
{
    // The entity rule of the model effects: a hit counts unless it is an
    // entity whose model is not a brush model.
    return !FXHitBounces(FXBOUNCE_PIECE, 1, hit);
}

int cFXPS::BirthFrame(m4x4& frame) const
{
    // The rotation along the path is the same at every fraction when it
    // does not change: d * f keeps the sign of a zero d for every f >= 0.
    tVect3 rot(0.0f, 0.0f, 0.0f);
    if (m_nSpace == FXPS_SPACE_WORLD)
    {
        const tVect3 d = m_vRot - m_vGenRot;
        if (!(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f))
            return 0;
        rot = m_vRot - d * 0.0f;
    }
    frame = FXEffectMatrix(rot, tVect3(0.0f, 0.0f, 0.0f));
    return 1;
}

void cFXPS::BirthMotion(float fraction, tVect3& origin, tVect3& vel, const m4x4* frame) const
{
    const float age = AgeFraction();

    // 1. Where along the emitter's path, and its rotation there.
    tVect3 rot(0.0f, 0.0f, 0.0f);
    origin = tVect3(0.0f, 0.0f, 0.0f);
    if (m_nSpace == FXPS_SPACE_WORLD)
    {
        origin = m_vPos - (m_vPos - m_vGenPos) * fraction;
        if (!frame)
            rot = m_vRot - (m_vRot - m_vGenRot) * fraction;
    }
    const m4x4 m = frame ? *frame : FXEffectMatrix(rot, tVect3(0.0f, 0.0f, 0.0f));

    // 2. The emission shape.
    switch (m_nShapeType)
    {
    case 0:
    {
        const tVect3 h = m_vShapeBox * 0.5f;
        const float x = FXRandom(-h.x, h.x);
        const float y = FXRandom(-h.y, h.y);
        const float z = FXRandom(-h.z, h.z);
        origin += FXPSRotate(tVect3(x, y, z), m);
        break;
    }
    case 1:
    {
        const float r = m_fSphereRadius + FXRandom(0.0f, m_fSphereSpread);
        const float a = kFXPSTwoPi * FXRandUnit();
        const float b = kFXPSTwoPi * FXRandUnit();
        origin += tVect3(std::cos(a) * std::sin(b), std::sin(a), std::cos(a) * std::cos(b)) * r;
        break;
    }
    case 2:
    {
        const float a = kFXPSTwoPi * FXRandUnit();
        origin += FXPSRotate(tVect3(std::cos(a) * m_vShapeBox.x * 0.5f, std::sin(a) * m_vShapeBox.y * 0.5f, 0.0f), m);
        break;
    }
    default:
        break;
    }

    // 3. Velocity by its type; types beyond radial give none.
    vel = tVect3(0.0f, 0.0f, 0.0f);
    switch (m_nVelType)
    {
    case 0:
    {
        const float x = FXRandom(-m_vVelBoxSpread.x, m_vVelBoxSpread.x) + m_vVelBox.x;
        const float y = FXRandom(-m_vVelBoxSpread.y, m_vVelBoxSpread.y) + m_vVelBox.y;
        const float z = FXRandom(-m_vVelBoxSpread.z, m_vVelBoxSpread.z) + m_vVelBox.z;
        vel = FXPSRotate(tVect3(x, y, z), m);
        break;
    }
    case 1:
    {
        const float theta = FXRandom(0.0f, m_fConeAngle * 0.5f) * kFXPSDegToRad;
        const float phi = FXRandUnit() * 360.0f * kFXPSDegToRad;
        const tVect3 d = FXPSRotate(
            tVect3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)), m);
        vel = d * FXRandom(m_fConeMin, m_fConeMax);
        if (m_fConeOffset > 0.0f)
            origin += d * m_fConeOffset;
        break;
    }
    case 2:
    {
        vel = origin - m_vPos;
        if (!VectNor(vel))
            vel = tVect3(0.0f, 0.0f, 0.0f);
        break;
    }
    default:
        break;
    }

    // 4. and 5. The velocity multiplier, then the emitter's own motion.
    float mul = 1.0f;
    m_kVelMul.Get(age, &mul);
    vel *= mul;
    if (m_fVelInherit > 0.0f && m_fFrameTime > 0.0f)
    {
        const tVect3 e = (m_vPos - m_vOldPos) / m_fFrameTime;
        if (e != tVect3(0.0f, 0.0f, 0.0f))
            vel += e * m_fVelInherit;
    }
}

void cFXPS::GenerateOneParticle(int index, float fraction)
{
    GUARD_BEGIN("cFXPS::GenerateOneParticle");
    tParticlePS& p = m_pParticles[index];
    const float age = AgeFraction();
    tVect3 origin, vel;
    BirthMotion(fraction, origin, vel, m_pBatchFrame);

    // 6. to 9. Rotation, flips, scale and life.
    p.rot = m_bRandomRot ? FXRandom(m_fRotMin, m_fRotMax) : 0.0f;
    p.flip = 0;
    for (int bit = 0; bit < 3; ++bit)
        if ((m_nFlip & (1 << bit)) && crt_rand() % 2 == 1)
            p.flip |= static_cast<uint8_t>(1 << bit);
    float range[2] = {1.0f, 1.0f};
    m_kScale.Get(age, range);
    p.scale = FXRandom(range[0], range[1]);
    range[0] = range[1] = 0.0f;
    m_kLife.Get(age, range);
    p.life = FXRandom(range[0], range[1]);

    // 10. A random colour: calls 1, 8, 11 and 14 of sixteen; the calls
    // between, whose values go unused, are passed at once.
    uint32_t ch[4] = {0, 0, 0, 0};   // a, r, g, b
    static constexpr tFXRandJump kSkip6 = tFXRandJump::Draws(6), kSkip2 = tFXRandJump::Draws(2);
    ch[0] = FXPSRandByte(crt_rand());
    crt_srand(kSkip6(crt_rand_state()));
    for (int k = 1; k < 4; ++k)
    {
        ch[k] = FXPSRandByte(crt_rand());
        crt_srand(kSkip2(crt_rand_state()));
    }

    // 11. Colours drawn from the keys at a random position.
    if (m_nColorUse & 0x3C)
    {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        m_kColor.Get(FXRandUnit(), c);
        const float base[3] = {m_BaseColor.r, m_BaseColor.g, m_BaseColor.b};
        if (m_nColorUse & 0x04)
        {
            for (int k = 0; k < 3; ++k)
                ch[k + 1] = FXPSByte(c[k] * base[k]);
        }
        else if (m_nColorUse & 0x10)
        {
            for (int k = 0; k < 3; ++k)
                ch[k + 1] = FXPSByte(FXPSClamp01(FXRandom(-c[k], c[k]) + base[k]));
        }
        if (m_nColorUse & 0x08)
            ch[0] = FXPSByte(c[3] * m_BaseColor.a);
        else if (m_nColorUse & 0x20)
            ch[0] = FXPSByte(FXPSClamp01(FXRandom(-c[3], c[3]) + m_BaseColor.a));
    }

    // 12. The record.
    p.pos = origin;
    p.vel = vel;
    p.size = 1.0f;
    p.time = 0.0f;
    p.color = FXPSPack(ch[0], ch[1], ch[2], ch[3]);
    p.oldPos = origin;
    p.trail = nullptr;
    GUARD_END;
}

void cFXPS::CollideWithWorld(tParticlePS& p, cFXRayCells* cells)
{
    tVect3 dir = p.pos - p.oldPos;
    const float len = VectLen(dir);
    // A step that is not a finite move (values a script made unbounded)
    // is not cast through the world.
    if (!(len <= 1e30f) || !(VectLenSquared(p.oldPos) <= 1e30f))
        return;
    tRayHitInfo hit = {};
    int r = cells ? cells->Known(p.oldPos, p.pos) : 1;
    if (r == 1)
    {
        if (len > 0.0f)
            dir *= 1.0f / len;
        else
            dir = tVect3(0.0f, 0.0f, 0.0f);
        r = fxManager->m_pBsp->RayHit(p.oldPos, dir, len, hit, kFXPSRayFlags);
    }
    if (r == -1)
    {
        p.vel = -p.vel;   // the step started inside solid space
        return;
    }
    if (r == 0 || FXPSHitPasses(hit))
        return;
    const tVect3& n = hit.normal;
    p.vel -= n * ((1.0f + m_fColisionK) * Dot(p.vel, n));
    p.pos = p.oldPos;
    const float speed = VectLen(p.vel);
    tVect3 d = p.vel;
    if (speed > 0.0f)
        d *= 1.0f / speed;
    const float jx = FXRandom(-m_fColisionJitter, m_fColisionJitter);
    const float jy = FXRandom(-m_fColisionJitter, m_fColisionJitter);
    const float jz = FXRandom(-m_fColisionJitter, m_fColisionJitter);
    d += tVect3(jx, jy, jz);
    const float dl = VectLen(d);
    if (dl > 0.0f)
        d *= 1.0f / dl;
    p.vel = d * speed;
}

tVect3 cFXPS::StepAccel(const tVect3& vel, float dt) const
{
    float k = 0.0f;
    switch (m_nFrictionType)
    {
    case 1:
        k = m_fFriction;
        break;
    case 2:
        k = m_fFriction * m_fFriction;
        break;
    case 3:
        k = m_fFriction * m_fFriction * m_fFriction;
        break;
    default:
        break;
    }
    if (k * dt > 1.0f)
        k = 1.0f / dt;   // drag never reverses the motion
    tVect3 a = m_vGForce;
    if (fxManager && fxManager->m_bWind && m_fWindScale != 0.0f)
        a += fxManager->m_vWind * m_fWindScale;
    a -= vel * k;
    return a;
}

int cFXPS::MoveOneParticle(int index, float dt, cFXRayCells* cells)
{
    tParticlePS& p = m_pParticles[index];

    // 1. to 3. Acceleration: gravity, wind, drag, force modifiers.
    tVect3 a = StepAccel(p.vel, dt);
    ModsForce(index, a);

    // 4. The move.
    p.time += dt;
    p.vel += a * dt;
    p.oldPos = p.pos;
    p.pos += p.vel * dt;
    if (p.time >= p.life)
        return 0;   // dead: the rest keeps its last values

    // 7. Collision: a collision modifier replaces the world test.
    if (!ModsColision(index) && m_nColisionType && fxManager && fxManager->m_pBsp)
        CollideWithWorld(p, cells);
    return 1;
}

void cFXPS::UpdateOneParticle(int index, float dt)
{
    GUARD_BEGIN("cFXPS::UpdateOneParticle");
    if (MoveOneParticle(index, dt))
        FinishOneParticle(index, dt);
    GUARD_END;
}

void cFXPS::FinishMovedBirth(int index, float dt)
{
    GUARD_BEGIN("cFXPS::FinishMovedBirth");
    const tParticlePS& p = m_pParticles[index];
    if (!(p.time >= p.life))
        FinishOneParticle(index, dt);
    GUARD_END;
}

void cFXPS::FinishOneParticle(int index, float dt)
{
    tParticlePS& p = m_pParticles[index];
    const float f = p.time / p.life;

    // 8. to 10. Rotation, size and the effect's bound.
    float w = 0.0f;
    m_kRotAdd.Get(f, &w);
    if (p.flip & 4)
        p.rot += w * dt;
    else
        p.rot -= w * dt;
    float size = 0.0f;
    m_kSize.Get(f, &size);
    p.size = size * p.scale;
    const tVect3 s(p.size, p.size, p.size);
    m_Bound.Add(p.pos - s);
    m_Bound.Add(p.pos + s);

    // 11. Colour over life.
    if (m_nColorUse & 0x03)
    {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (!m_kColor.Get(f, c))
            c[0] = c[1] = c[2] = c[3] = 1.0f;
        uint32_t argb = p.color;
        if (m_nColorUse & 0x01)
        {
            const float light = m_nLighting == 1 || m_nLighting == 2 ? m_fLightFactor : 1.0f;
            argb = (argb & 0xFF000000u) | FXPSPack(0, FXPSByte(c[0] * m_BaseColor.r * light),
                                                   FXPSByte(c[1] * m_BaseColor.g * light),
                                                   FXPSByte(c[2] * m_BaseColor.b * light));
        }
        if (m_nColorUse & 0x02)
            argb = (argb & 0x00FFFFFFu) | FXPSByte(c[3] * m_BaseColor.a) << 24;
        p.color = argb;
    }
}
