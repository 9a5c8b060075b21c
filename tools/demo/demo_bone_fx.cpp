// The demo's torch with an effect bone (demo_bone_fx.h).
#include "demo_bone_fx.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "render/render.h"
#include "skeleton_builder.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

struct tDemoTorch
{
    // Stays 1 once a build has been attempted, even if no flame came of it, so the build isn't
    // repeated each frame.
    int tried = 0;
    cBoneSkeleton* definition = nullptr;
    cBoneSkeleton* instance = nullptr;
    cModel* model = nullptr;
    cBoneFx* flame = nullptr;
};
tDemoTorch g_demoTorch;

void DemoTorchBuild()
{
    tDemoTorch& t = g_demoTorch;
    t.tried = 1;
    const float c = WorldGenCellSize();
    t.definition = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* pole = AddSkeletonBone(t.definition, "Pole", nullptr, tVect3(0, 0, 0));
    cBoneFx* flame = AddSkeletonBone<cBoneFx>(t.definition, "Flame", pole, tVect3(0, 40.0f, 0));
    // Both parameters go on the definition's bone before Rebuild and Clone, because the instance
    // is made from that skeleton.
    flame->SetParam("fxname", "demo_fire");
    flame->SetParam("fxcolider", "Pole");
    t.definition->Rebuild();
    t.model = snew<cModel>();
    // Placed in map cells: a cell size of 64 would put it at (128, 96, 128).
    t.model->SetPos(tVect3(2.0f * c, 1.5f * c, 2.0f * c));
    t.instance = t.definition->Clone(t.model);
    // Looked up again by name in the instance, since the local flame is the definition's bone. The
    // unchecked cast relies on "Flame" having been added as a cBoneFx above.
    t.flame = static_cast<cBoneFx*>(t.instance->GetBone("Flame"));
    cDebugSystem::SendToLog(CH_APP, "demo: torch %s\n",
                            t.flame && t.flame->GetFx() ? "burns on its effect bone" : "has no effect");
}

}   // namespace

void DemoBoneFxFrame(int frame)
{
    GUARD_BEGIN("DemoBoneFxFrame");
    if (!fxManager || !render || !g_bsp)
        return;
    if (!g_demoTorch.tried)
        DemoTorchBuild();
    cBoneFx* flame = g_demoTorch.flame;
    if (!flame)
        return;
    flame->Update(1.0f / 60.0f);
    flame->Draw();
    // With steps of 1/60 second this logs once per simulated second.
    if (frame % 60 == 0 && flame->GetFx())
        cDebugSystem::SendToLog(CH_APP, "demo: torch effect status %d at frame %d\n", flame->GetFx()->m_nStatus,
                                frame);
    GUARD_END;
}

void DemoBoneFxDone()
{
    GUARD_BEGIN("DemoBoneFxDone");
    tDemoTorch& t = g_demoTorch;
    // Instances before the definition whose names they share.
    if (t.instance)
        t.instance->Destroy();
    if (t.definition)
        t.definition->Destroy();
    if (t.model)
        sdelete(t.model);
    // Clears the pointers and tried together, so a later DemoBoneFxFrame would build a new torch.
    t = tDemoTorch();
    GUARD_END;
}
