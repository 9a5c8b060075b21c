// The demo's model scene (demo_model.h).
#include "demo_model.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "model/bone_static.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "model/model_part.h"
#include "model/model_static.h"
#include "sample_walker.h"

namespace {

const char* const kWalker = "/models/walker/walker.skin,walk.pak";
const int kStatics = 4;
cModel* g_pWalker = nullptr;
cModelStatic* g_statics[kStatics] = {};

}   // namespace

int DemoModelInit()
{
    GUARD_BEGIN("cDemo::DemoModelInit");
    if (!modelManager || !BuildSampleWalker(TARVIK_DEMO_DATA))
        return 0;
    g_pWalker = modelManager->GetModel(kWalker, 0);
    if (!g_pWalker)
        return 0;
    for (int p = 0; p < g_pWalker->GetPartCount(); ++p)
        g_pWalker->GetPart(p)->SetAnim("walk");
    modelManager->SetStaticModelCount(kStatics);
    modelManager->SetVisibleStaticModelCount(2000);
    for (int i = 0; i < kStatics; ++i)
        if ((g_statics[i] = modelManager->GetModelStatic("/models/walker/walker.skin", 0, nullptr)))
        {
            g_statics[i]->SetPos(tVect3(i % 2 ? 3.0f : -3.0f, -1.0f, i < 2 ? 2.0f : -2.0f));
            g_statics[i]->SetRot(tVect3(0, 90.0f * float(i), 0));
        }
    cBoneStatic::m_bDrawSkeleton = 1;
    cDebugSystem::SendToLog(CH_APP, "demo: walker loaded with %d bones and %d parts, %d static models\n",
                            g_pWalker->GetTagCount(), g_pWalker->GetPartCount(), int(modelManager->GetStaticModelsInUse()));
    return 1;
    GUARD_END;
}

void DemoModelFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoModelFrame");
    if (!g_pWalker)
        return;
    g_pWalker->SetPos(tVect3(0, -1.0f, 0));
    g_pWalker->SetRot(tVect3(0, float(frame) * 0.5f, 0));
    g_pWalker->Update(1.0f / 60.0f);
    g_pWalker->Draw();
    for (cModelStatic* model : g_statics)
        if (model)
            model->Draw(0);
    modelManager->FlushMeshes();
    GUARD_END;
}

void DemoModelDone()
{
    GUARD_BEGIN("cDemo::DemoModelDone");
    cBoneStatic::m_bDrawSkeleton = 0;
    if (!modelManager)
        return;
    for (cModelStatic*& model : g_statics)
        if (model)
            modelManager->RemoveModel(model, 0);
    modelManager->RemoveModel(g_pWalker, 1);
    GUARD_END;
}
