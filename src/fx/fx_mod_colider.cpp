// The collision modifier: particle steps against the collider bones' boxes.
#include "fx/fx_mod_colider.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_ps.h"
#include "fx/fx_ray_box.h"
#include "math/box.h"
#include "math/shapes.h"
#include "model/bone_fx.h"

// 1 when the step from o to p stays out of the box's bounding sphere
// (centre c, radius r): it cannot cross the box, which need not be built.
static bool ColiderFarFromStep(const tVect3& o, const tVect3& p, const tVect3& c, float r)
{
    const tVect3 d = p - o;
    const float len2 = Dot(d, d);
    if (len2 == 0.0f)
        return true;   // a step without length crosses nothing
    float t = Dot(c - o, d) / len2;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const tVect3 q = o + d * t - c;
    const float reach = r * 1.001f + 0.01f;   // slack for the faces' bound tolerance
    return Dot(q, q) > reach * reach;
}

cModColider::cModColider() : cModBase(CLASSID_CMODCOLIDER, MODCALL_COLISION)
{
}

int cModColider::Do()
{
    GUARD_BEGIN("cModColider::Do");
    cBoneFx* bone = GetBone();
    if (!m_pFX || !bone)
        return -1;
    tVect3* p = m_pFX->GetPPos(m_nIndex);
    tVect3* o = m_pFX->GetPOldPos(m_nIndex);
    tVect3* v = m_pFX->GetPVel(m_nIndex);
    const float* kp = m_pFX->GetColisionK();
    const float* jp = m_pFX->GetColisionJitter();
    if (!p || !o || !v)
        return -1;
    const float k = kp ? *kp : 0.0f;
    const float jitter = jp ? *jp : 0.0f;
    const int n = bone->GetColiderCount();
    for (int i = 0; i < n; ++i)
    {
        cBoneStatic* b = GetColiderBone(i);
        if (!b)
            continue;
        b->GetTM();
        const tVect3 c = b->GetPos();
        const tVect3 s = b->GetScale();
        if (ColiderFarFromStep(*o, *p, c, 0.5f * VectLen(s)))
            continue;
        const tVect3 a = b->GetRotAngles();
        _tBox box;
        MakeBox(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f, box);
        TransformBox(box, FXEffectMatrix(a, c));
        _tRay ray;
        MakeRay(*o, *p, ray);
        tVect3 hit, normal;
        // The box test does not look at the side of the origin its face is
        // on, and the collider keeps that: a particle leaving the box, or
        // starting inside it, meets the face behind it and is turned round.
        if (!RayInBoxEx(ray, box, hit, normal) || VectLen(hit - *o) > VectLen(*p - *o))
            continue;
        VectNor(normal);
        const float d = Dot(normal, *v);
        *v = *v - normal * ((k + 1.0f) * d);
        *p = *o;
        tVect3 u = Unit(*v);
        if (jitter != 0.0f)
        {
            u.x += FXRandom(-jitter, jitter);
            u.y += FXRandom(-jitter, jitter);
            u.z += FXRandom(-jitter, jitter);
            VectNor(u);
        }
        *v = u * VectLen(*v);
    }
    return 0;
    GUARD_END;
}
