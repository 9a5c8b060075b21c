// The collision modifier: particle steps against the collider bones' boxes.
#include "fx/fx_mod_colider.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_ps.h"
#include "fx/fx_ray_box.h"
#include "math/box.h"
#include "math/shapes.h"
#include "model/bone_fx.h"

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
        const tVect3 a = b->GetRotAngles();
        _tBox box;
        MakeBox(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f, box);
        TransformBox(box, FXEffectMatrix(a, c));
        _tRay ray;
        MakeRay(*o, *p, ray);
        tVect3 hit, normal;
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
