// The demo character as a ragdoll (demo_ragdoll_char.h).
#include "demo_ragdoll_char.h"

#include <cstdio>

#include "app/console.h"
#include "app/console_slot.h"
#include "app/input.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "demo_model.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/dyna_control.h"
#include "model/dyna_skeleton.h"
#include "model/model_def.h"
#include "model/model_mesh.h"
#include "physics/particle_link.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "world/bsp_tree.h"

namespace {

// Keyboard scan codes: R and T.
const int kRagdollCharKeyOn = 19;
// Compared with the previous frame's state in DemoRagdollCharUpdate, so holding the key acts once.
const int kRagdollCharKeyOff = 20;

// The one instance carries the ragdoll's state from frame to frame. The model itself is not kept
// here: RagdollCharModel looks it up each time, so no pointer to it can go stale.
struct tRagdollChar
{
    cDynaSkeletonComplex* proto = nullptr;   // built from the character, owned
    int ownBridge = 0;                       // this scene made g_pPhysBridge
    int keyOn = 0, keyOff = 0;               // key states of the last frame
    int wanted = -1;                         // console request: 1 on, 0 off
    int worldSteps = -1;                     // the bridge's world steps after the last frame
    float fallen = 0.0f;                     // seconds since the drop
    float floor = 0.0f;                      // height of the character's ground
};
tRagdollChar g_ragdollChar;

// Null when there is no character or it is not a cModelMesh; every caller checks for that before
// touching the skeleton.
cModelMesh* RagdollCharModel()
{
    cModel* m = DemoModelCharacter();
    return m && m->IsKindOf(cModelMesh::m_replModel) ? static_cast<cModelMesh*>(m) : nullptr;
}

// The prototype: one particle per bone at its world position, a rigid link
// and a link control from every bone with a child to its first child.
cDynaSkeletonComplex* RagdollCharBuild(cModelMesh* model)
{
    cBoneSkeleton* skeleton = model->GetBoneSkel();
    // A link needs two bones to join, so a smaller skeleton gives no prototype and RagdollCharOn
    // leaves the character animated.
    if (!skeleton || skeleton->GetBoneCount() < 2)
        return nullptr;
    cDynaSkeletonComplex* s = CreateInstance<cDynaSkeletonComplex>(cDynaSkeletonComplex::m_replModel);
    if (!s->CreatePhysModel(PHYS_MODEL_COMPLEX))
    {
        s->Destroy();
        return nullptr;
    }
    cPhysComplex* c = s->GetComplex();
    const unsigned n = skeleton->GetBoneCount();
    for (unsigned i = 0; i < n; ++i)
    {
        // Particles are added in bone order, so particle i stands for bone i. The links below rely
        // on it when they use the child's index in the model as a particle index.
        c->cPhysMan::AddModel(PHYS_MODEL_MOV | PHYS_MODEL_BASE);
        c->GetModel(i)->SetPosition(skeleton->GetBone(int(i))->GetPos());
    }
    int centre = -1;
    for (unsigned i = 0; i < n && s->GetControlCount() < DYNA_MAX_CONTROLS; ++i)
    {
        cBoneStatic* bone = skeleton->GetBone(int(i));
        cBoneStatic* child = bone->GetChild(0);
        // The control finds both of its bones by name, so a pair with a missing name cannot be
        // driven. A bone without a child has nothing to link to, though its particle still exists
        // and can end its parent's link.
        if (!child || !bone->GetName() || !child->GetName() || !bone->IsKindOf(cBone::m_replModel))
            continue;
        if (centre < 0)
            centre = int(i);   // the first controlled bone stands for the body
        const int link = c->AddLink(PHYS_LINK_RIGID);
        cPhysBaseLink* l = c->GetLink(unsigned(link));
        l->SetModels(c->GetModel(i), c->GetModel(child->GetIndexInModel()));
        // Element 4 is the length the link holds, taken from the pose at build time: bones at (0,
        // 1, 0) and (0, 0.6, 0) give 0.4.
        float params[7] = {0, 0, 0, 0, VectLen(bone->GetPos() - child->GetPos()), 0, 0};
        l->SetParams(params);
        cDynaControl* control = s->CreateControl("DynaLink");
        control->SetParam("name", bone->GetName());
        control->SetParam("bone", bone->GetName());
        control->SetParam("bone2", child->GetName());
        // Parameters are passed as text, so the link's index is printed first. Sixteen characters
        // hold any 32-bit int with its sign and terminator.
        char index[16];
        snprintf(index, sizeof(index), "%d", link);
        control->SetParam("link", index);
        static_cast<cDynaControlLink*>(control)->SetRotType(DYNA_ROT_BS);
    }
    // Falls back to particle 0 when no bone got a control. If bone 0 has no child and bone 1 is
    // the first to pass the tests, the centre is 1.
    c->SetCenterIndex(unsigned(centre < 0 ? 0 : centre));
    return s;
}

// Makes what is missing, in order: the bridge, the prototype, the model's clone of it. Later calls
// find the clone on the model and go straight to activating it. A call during a fall changes
// nothing, so the fall's timer runs on.
void RagdollCharOn()
{
    GUARD_BEGIN("cDemo::RagdollCharOn");
    tRagdollChar& r = g_ragdollChar;
    cModelMesh* model = RagdollCharModel();
    if (!model)
        return;
    if (!g_pPhysBridge)
    {
        g_pPhysBridge = snew<cPhysBridge>();
        g_pPhysBridge->Create();
        // Makes DemoRagdollCharUpdate step the bridge every frame of a fall, and
        // DemoRagdollCharDone delete it.
        r.ownBridge = 1;
    }
    if (!model->GetDynaSkel())
    {
        if (!r.proto)
            r.proto = RagdollCharBuild(model);
        if (!r.proto)
            return;
        // This side simulates the ragdoll: its clone gets collision models and gravity.
        const int side = cBspTree::useServer;
        cBspTree::UseServer(1);
        cDynaSkeleton* dyna = r.proto->Clone(model);
        cBspTree::UseServer(side);
        model->SetDynaSkel(dyna);
        cDebugSystem::SendToLog(CH_APP, "demo: the character's ragdoll has %d controls and %d positions\n",
                                int(dyna->GetControlCount()), dyna->GetPosCount());
    }
    cDynaSkeleton* dyna = model->GetDynaSkel();
    if (dyna->IsPhysicsActivated())
        return;
    // Read before the physics takes over, while the model still stands where its animation put it;
    // the particles are held above this height during the fall.
    r.floor = model->GetPos().y;
    dyna->PhysActivate(1);
    r.fallen = 0.0f;
    const tVect3 p = dyna->GetPhysModelPos();
    cDebugSystem::SendToLog(CH_APP, "demo: the character falls as a ragdoll from (%.2f, %.2f, %.2f)\n", p.x, p.y, p.z);
    GUARD_END;
}

// Ends the physics but leaves the clone on the model, so the next drop reuses it. Does nothing
// when no ragdoll is falling.
void RagdollCharOff()
{
    GUARD_BEGIN("cDemo::RagdollCharOff");
    cModelMesh* model = RagdollCharModel();
    cDynaSkeleton* dyna = model ? model->GetDynaSkel() : nullptr;
    if (!dyna || !dyna->IsPhysicsActivated())
        return;
    const tVect3 p = dyna->GetPhysModelPos();
    dyna->PhysDeactivate(1);
    cDebugSystem::SendToLog(CH_APP, "demo: the character gets up from (%.2f, %.2f, %.2f) and walks again\n", p.x, p.y, p.z);
    GUARD_END;
}

// Only notes the request, which the next DemoRagdollCharUpdate carries out and clears. Of several
// commands given before that, the last one counts.
void RagdollCharCommand(int on)
{
    g_ragdollChar.wanted = on ? 1 : 0;
}

}   // namespace

void DemoRagdollCharInit()
{
    GUARD_BEGIN("cDemo::DemoRagdollCharInit");
    if (console)
        console->AddStaticFunc("demo_ragdoll_char", ConsoleStaticFunc(RagdollCharCommand), CVAR_INT, -1);
    GUARD_END;
}

// Handles requests first, then steps the bridge, then corrects the particles against the ground,
// so the correction works on this frame's positions.
void DemoRagdollCharUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoRagdollCharUpdate");
    tRagdollChar& r = g_ragdollChar;
    const int on = input ? input->m_nKeyState[kRagdollCharKeyOn] : 0;
    const int off = input ? input->m_nKeyState[kRagdollCharKeyOff] : 0;
    if ((on && !r.keyOn) || r.wanted == 1)
        RagdollCharOn();
    // Tested after the drop: with both keys pressed in the same frame the character ends up
    // animated.
    if ((off && !r.keyOff) || r.wanted == 0)
        RagdollCharOff();
    r.keyOn = on;
    r.keyOff = off;
    r.wanted = -1;
    cModelMesh* model = RagdollCharModel();
    cDynaSkeleton* dyna = model ? model->GetDynaSkel() : nullptr;
    if (!dyna || !dyna->IsPhysicsActivated())
    {
        // Forgets the old count, so the next fall is not compared with one left from an earlier
        // fall.
        r.worldSteps = -1;
        return;
    }
    // The bridge steps here unless another scene stepped it since the last frame.
    if (g_pPhysBridge && (r.ownBridge || g_pPhysBridge->GetWorldSteps() == r.worldSteps))
        g_pPhysBridge->Update(dt);
    // Taken after the step above, so the scene's own steps are not mistaken for another's. If 40
    // is stored and the next frame finds 41, someone else stepped a shared bridge and it is left
    // alone; if it still finds 40, it is stepped here.
    r.worldSteps = g_pPhysBridge ? g_pPhysBridge->GetWorldSteps() : -1;
    // The character's scene has no level geometry under it: its ground is the
    // plane it stood on, which stops the particles and holds them by friction.
    if (dyna->IsKindOf(cDynaSkeletonComplex::m_replModel))
        if (cPhysComplex* c = static_cast<cDynaSkeletonComplex*>(dyna)->GetComplex())
            for (unsigned j = 0; cPhysBase* p = c->GetModel(j); ++j)
                if (p->m_vPos.y < r.floor)
                {
                    p->m_vPos.y = r.floor;
                    // Halves the sideways movement and drops the vertical one. With the floor at
                    // 0, a particle going from (0.8, 0.1, 0) to (1, -0.1, 0) is put at (1, 0, 0)
                    // with its previous position at (0.9, 0, 0): a step of 0.2 becomes 0.1.
                    p->m_vPrevPos = p->m_vPos + 0.5f * (p->m_vPrevPos - p->m_vPos);
                    p->m_vPrevPos.y = r.floor;
                }
    // Comparing the times before and after the addition logs once per fall, in the frame that
    // crosses two seconds, such as 1.99 to 2.01.
    const float before = r.fallen;
    r.fallen += dt;
    if (before < 2.0f && r.fallen >= 2.0f)
    {
        const tVect3 p = dyna->GetPhysModelPos();
        cDebugSystem::SendToLog(CH_APP, "demo: the ragdoll's pelvis lies at (%.2f, %.2f, %.2f) after 2 s\n", p.x, p.y, p.z);
    }
    GUARD_END;
}

// Takes the clone off the model before destroying the prototype it came from, and deletes the
// bridge last.
void DemoRagdollCharDone()
{
    GUARD_BEGIN("cDemo::DemoRagdollCharDone");
    tRagdollChar& r = g_ragdollChar;
    if (cModelMesh* model = RagdollCharModel())
    {
        if (model->GetDynaSkel())
            model->GetDynaSkel()->PhysDeactivate(1);
        model->SetDynaSkel(nullptr);
    }
    if (r.proto)
        r.proto->Destroy();
    r.proto = nullptr;
    // A bridge that another scene made stays in place for its owner.
    if (r.ownBridge && g_pPhysBridge)
    {
        sdelete(g_pPhysBridge);
        g_pPhysBridge = nullptr;
    }
    r.ownBridge = 0;
    GUARD_END;
}
