#include "demo_ragdoll.h"

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "physics/collision_complex.h"
#include "physics/particle_link.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "physics/phys_human_soft.h"
#include "physics/phys_manager.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

// A standing pose along +y (shoulder A on +x), feet at the origin.
const tVect3 kRagdollPose[PHYS_SOFT_PARTICLES] = {
    {0, 1.5f, 0},      {0.2f, 1.45f, 0},  {-0.2f, 1.45f, 0}, {0.12f, 0.95f, 0}, {-0.12f, 0.95f, 0},
    {0.25f, 1.15f, 0}, {-0.25f, 1.15f, 0}, {0.12f, 0.5f, 0},  {-0.12f, 0.5f, 0}, {0.25f, 0.85f, 0},
    {-0.25f, 0.85f, 0}, {0.12f, 0.05f, 0}, {-0.12f, 0.05f, 0}, {0, 1.75f, 0},
};

struct tDemoRagdoll
{
    cPhysManager* manager = nullptr;   // holds the body; its bridge the cloth
    cPhysBridge* bridge = nullptr;     // the bridge the cloth was paired with
    cPhysHumanSoft* body = nullptr;
    cBoneStatic* bones[PHYS_SOFT_BONES] = {};
    cPhysCloth* cloth = nullptr;
    int bodyResting = 0;
    int clothResting = 0;
    int drops = 0;
    int pending = 0;   // drops asked for, made one a frame once a frame placed the camera
    int frames = 0;
    tVect3 at;         // where the last drop stands, on the floor
    tVect3 ahead;      // the way the camera looked when it dropped
};
tDemoRagdoll g_ragdoll;

// The floor under p (its height), or p's own height when nothing is below.
float DemoRagdollFloor(const tVect3& p)
{
    tRayHitInfo hit;
    if (g_bsp && g_bsp->RayHit(p, tVect3(0, -1, 0), 500.0f, hit, COLL_RAY_FLAGS) == 1)
        return hit.point.y;
    return p.y;
}

void DemoRagdollRelease()
{
    tDemoRagdoll& r = g_ragdoll;
    // The cloth is the bridge's once paired: it goes with it when the bridge went first.
    if (r.cloth && g_pPhysBridge && g_pPhysBridge == r.bridge && g_pPhysBridge->GetAttachedModel(r.cloth))
        g_pPhysBridge->RemoveModel(static_cast<cPhysBase*>(r.cloth), 1);
    else if (r.cloth && !r.bridge)
        sdelete(r.cloth);
    r.cloth = nullptr;
    if (r.body && r.manager)
        r.manager->RemoveObject(r.body, 0, 0);
    quietsdelete(r.body);
    for (cBoneStatic*& b : r.bones)
        quietsdelete(b);
}

void DemoRagdollAsk()
{
    ++g_ragdoll.pending;
}

void DemoRagdollDrop()
{
    GUARD_BEGIN("cDemo::DemoRagdollDrop");
    tDemoRagdoll& r = g_ragdoll;
    DemoRagdollRelease();
    if (!r.manager)
        r.manager = snew<cPhysManager>(2, 0);
    // Gravity pulls along -y in the particle systems: that is down for them.
    r.bridge = g_pPhysBridge;
    tVect3 at(0, 0, 0), ahead(0, 0, 1);
    if (render)
    {
        ahead = render->GetCameraZAxis();
        ahead.y = 0;
        if (!VectNor(ahead))
            ahead = tVect3(0, 0, 1);
        at = render->GetCameraPos() + 3.0f * ahead;
    }
    const float floor = DemoRagdollFloor(at);

    // The body, standing half a metre above the floor and leaning forward.
    r.body = snew<cPhysHumanSoft>();
    for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
    {
        const tVect3 p = kRagdollPose[i];
        r.body->GetParticle(i)->SetPosition(tVect3(at.x + p.x, floor + 0.5f + p.y, at.z) + 0.1f * p.y * ahead);
    }
    for (int slot = 0; slot < PHYS_SOFT_BONES; slot++)
        r.body->SetBone(slot, r.bones[slot] = snew<cBoneStatic>());
    r.body->MeshUpdate();
    r.body->Create(r.drops);
    r.manager->AddSoftHuman(r.body);

    // The cloth, flat one metre above the floor beside the body.
    r.cloth = static_cast<cPhysCloth*>(PhysCreateModel(PHYS_MODEL_CLOTH));
    r.cloth->Create();
    const tVect3 corner = at + tVect3(1.0f, 0, 0) - 2.0f * ahead;
    cCMComplex* parts = g_bsp && r.bridge ? static_cast<cCMComplex*>(CollCreateModel(CM_TYPE_COMPLEX)) : nullptr;
    if (parts)
        parts->cCollModel::SetBsp(g_bsp);
    for (unsigned i = 0; i < 25; i++)
    {
        cPhysBase* m = r.cloth->GetModel(i);
        m->SetPosition(tVect3(corner.x + 0.25f * float(i / 5), floor + 1.0f, corner.z + 0.25f * float(i % 5)));
        m->m_vPrevPos = m->m_vPos;
        if (!parts)
            continue;
        cCollModel* c = parts->GetModel(unsigned(parts->cCollManager::AddModel(CM_TYPE_PARTICLE)));
        c->SetBsp(g_bsp);
        c->SetFlag(CM_ACTIVE);
        c->SetPhysModel(m);
        m->m_pCollModel = c;
    }
    // The grid was made one metre apart: its links now hold a quarter of that.
    for (unsigned k = 0; k < r.cloth->GetNumLinks(); k++)
    {
        cPhysBaseLink* l = r.cloth->GetLink(k);
        float* p = l->GetParams();
        p[4] = VectLen(l->GetFirst()->GetPosition() - l->GetSecond()->GetPosition());
    }
    r.cloth->m_vPos = corner;
    // Every point its weight, whatever gravity the object physics was given.
    const cPhysBase::tPhysForce weight = {tVect3(0, -9.81f, 0), nullVect};
    r.cloth->ModifyPermForce(0, &weight);
    if (r.bridge)
        r.bridge->AddModel(r.cloth, parts);
    else
        r.bridge = nullptr;
    r.bodyResting = r.clothResting = 0;
    r.at = tVect3(at.x, floor, at.z);
    r.ahead = ahead;
    ++r.drops;
    cDebugSystem::SendToLog(CH_APP, "demo: ragdoll %d and a cloth dropped at (%.2f, %.2f, %.2f), floor at %.2f\n",
                            r.drops, at.x, at.y, at.z, floor);
    GUARD_END;
}

} // namespace

void DemoRagdollInit()
{
    GUARD_BEGIN("cDemo::DemoRagdollInit");
    if (console)
        console->AddStaticFunc("demo_ragdoll", ConsoleStaticFunc(DemoRagdollAsk), -1);
    GUARD_END;
}

void DemoRagdollUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoRagdollUpdate");
    tDemoRagdoll& r = g_ragdoll;
    // The camera is placed when a frame is drawn: the first frame drops nothing.
    if (r.pending && ++r.frames > 1)
    {
        --r.pending;
        DemoRagdollDrop();   // a new drop replaces the last one
    }
    if (!r.manager)
        return;
    r.manager->Update(dt);   // the bridge steps the cloth
    if (r.body)
    {
        r.body->Update(dt);
        r.body->MeshUpdate();
        if (!r.bodyResting && r.body->TestStop())
        {
            r.bodyResting = 1;
            const tVect3 hips = (r.body->GetParticle(3)->GetPosition() + r.body->GetParticle(4)->GetPosition()) * 0.5f;
            cDebugSystem::SendToLog(CH_APP, "demo: the soft human came to rest after %.2f s, hips at (%.2f, %.2f, %.2f)\n",
                                    r.body->GetTime(), hips.x, hips.y, hips.z);
        }
    }
    if (r.cloth && !r.clothResting && r.cloth->TestStop())
    {
        r.clothResting = 1;
        const tVect3 p = r.cloth->GetModel(12)->GetPosition();
        cDebugSystem::SendToLog(CH_APP, "demo: the cloth came to rest, its middle at (%.2f, %.2f, %.2f)\n", p.x, p.y, p.z);
    }
    GUARD_END;
}

void DemoRagdollFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoRagdollFrame");
    tDemoRagdoll& r = g_ragdoll;
    if (r.cloth && frame % 120 == 0)
    {
        const tVect3 p = r.cloth->GetModel(12)->GetPosition();
        cDebugSystem::SendToLog(CH_APP, "demo: cloth middle at (%.2f, %.2f, %.2f), %d hits to go, %.2f s to rest\n", p.x,
                                p.y, p.z, int(r.cloth->m_nCountdown), r.cloth->m_fStopTimer);
    }
    if (r.body && frame % 120 == 0)
    {
        const tVect3 hips = (r.body->GetParticle(3)->GetPosition() + r.body->GetParticle(4)->GetPosition()) * 0.5f;
        const tVect3 head = r.body->GetParticle(13)->GetPosition();
        cDebugSystem::SendToLog(CH_APP, "demo: soft human's hips at (%.2f, %.2f, %.2f), head at %.2f, floor at %.2f\n",
                                hips.x, hips.y, hips.z, head.y, r.at.y);
    }
    if (!render)
        return;
    if (r.cloth)
        for (unsigned k = 0; k < r.cloth->GetNumLinks(); k++)
        {
            cPhysBaseLink* l = r.cloth->GetLink(k);
            render->DrawLine3D(l->GetFirst()->GetPosition(), l->GetSecond()->GetPosition(), 0xFFE0E040u);
        }
    if (r.body)
    {
        for (int k = 0; k < 19; k++)
        {
            const cPhysLink* l = r.body->GetLink(k);
            render->DrawLine3D(l->m_pFirst->GetPosition(), l->m_pSecond->GetPosition(), 0xFF40C0FFu);
        }
        static const int used[10] = {PHYS_SOFT_BONE_ROOT,     PHYS_SOFT_BONE_UPPER_ARM_A, PHYS_SOFT_BONE_UPPER_ARM_B,
                                     PHYS_SOFT_BONE_FOREARM_A, PHYS_SOFT_BONE_FOREARM_B,   PHYS_SOFT_BONE_THIGH_A,
                                     PHYS_SOFT_BONE_THIGH_B,   PHYS_SOFT_BONE_SHIN_A,      PHYS_SOFT_BONE_SHIN_B,
                                     PHYS_SOFT_BONE_HEAD};
        for (int slot : used)
            if (cBoneStatic* b = r.bones[slot])
            {
                const m4x4& tm = b->GetTM();
                render->DrawDart(tm.Row(3), tm.Row(0), 0xFFFF4040u, 0.15f);
            }
    }
    GUARD_END;
}

void DemoRagdollCamera(cRenderCamera& camera)
{
    GUARD_BEGIN("cDemo::DemoRagdollCamera");
    const tDemoRagdoll& r = g_ragdoll;
    if (!r.body)
        return;
    // Behind the drop and above it, looking down at the body and the cloth.
    const tVect3 eye = r.at - 4.5f * r.ahead + tVect3(0, 2.5f, 0);
    const tVect3 dir = Unit(r.at + tVect3(0, 0.4f, 0) - 0.8f * r.ahead - eye);
    const tVect3 side = Unit(Cross(tVect3(0, 1, 0), dir));
    camera.SetProjection(80.0f, 0.75f, 1.0f, 0.5f, 4000.0f);
    camera.SetRotation(dir, Cross(dir, side));
    camera.SetPosition(eye);
    GUARD_END;
}

void DemoRagdollDone()
{
    GUARD_BEGIN("cDemo::DemoRagdollDone");
    DemoRagdollRelease();
    quietsdelete(g_ragdoll.manager);
    g_ragdoll = tDemoRagdoll();
    GUARD_END;
}
