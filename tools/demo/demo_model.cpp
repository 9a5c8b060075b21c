// The demo's model scene (demo_model.h).
#include "demo_model.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "model/bone_sound.h"
#include "model/bone_static.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "model/model_part.h"
#include "model/model_static.h"
#include "demo_body.h"
#include "demo_data_file.h"
#include "sample_human.h"

namespace {

const char* const kCharacter = "/models/human/human.skin,human.pak";
const int kStatics = 4;
cModel* g_pCharacter = nullptr;
int g_bControlled = 0;   // the character's body takes commands (demo_body.h)
cModelStatic* g_statics[kStatics] = {};
// The character's step bones (sample_human.h) and the steps they started.
const char* const kStepBones[2] = {"LStep", "RStep"};
int g_stepWasPlaying[2] = {};
int g_nSteps = 0;

// Counts the steps the step bones started since the last frame.
void CountSteps()
{
    for (int i = 0; i < 2; ++i)
    {
        const cBoneSound* bone = dynamic_cast<const cBoneSound*>(g_pCharacter->GetTag(kStepBones[i]));
        const int playing = bone && bone->IsPlaying() ? 1 : 0;
        if (playing && !g_stepWasPlaying[i])
            ++g_nSteps;
        g_stepWasPlaying[i] = playing;
    }
}

}   // namespace

cModel* DemoModelCharacter()
{
    return g_pCharacter;
}

int DemoModelInit()
{
    GUARD_BEGIN("cDemo::DemoModelInit");
    if (!modelManager ||
        !DemoDataWriteFiles(TARVIK_DEMO_DATA,
                            {"Models/Human/human.model", "Models/Human/human.skin", "Models/Human/human.pak"},
                            [](const char* temp) { return BuildSampleHuman(temp); }))
        return 0;
    g_pCharacter = modelManager->GetModel(kCharacter, 0);
    if (!g_pCharacter)
        return 0;
    g_bControlled = DemoBodyInit(g_pCharacter, tVect3(0, -1.0f, 0));
    if (!g_bControlled)
    {
        // Without its body parts the character still shows its walk.
        g_pCharacter->SetPos(tVect3(0, -1.0f, 0));
        for (int p = 0; p < g_pCharacter->GetPartCount(); ++p)
            g_pCharacter->GetPart(p)->SetAnim("walk");
    }
    // A loaded level's placements hold the manager's static models, and a new
    // count would free them under the world: the demo's own statics come
    // only when the level has none.
    if (!modelManager->GetStaticModelsInUse())
    {
        modelManager->SetStaticModelCount(kStatics);
        modelManager->SetVisibleStaticModelCount(2000);
        for (int i = 0; i < kStatics; ++i)
            if ((g_statics[i] = modelManager->GetModelStatic("/models/human/human.skin", 0, nullptr)))
            {
                g_statics[i]->SetPos(tVect3(i % 2 ? 3.0f : -3.0f, -1.0f, i < 2 ? 2.0f : -2.0f));
                g_statics[i]->SetRot(tVect3(0, 90.0f * float(i), 0));
            }
    }
    cBoneStatic::m_bDrawSkeleton = 1;
    cDebugSystem::SendToLog(CH_APP, "demo: character loaded with %d bones and %d parts, %d static models\n",
                            g_pCharacter->GetTagCount(), g_pCharacter->GetPartCount(), int(modelManager->GetStaticModelsInUse()));
    return 1;
    GUARD_END;
}

void DemoModelUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoModelUpdate");
    if (g_bControlled)
        DemoBodyUpdate(dt);
    else if (g_pCharacter)
        g_pCharacter->Update(dt);
    if (g_pCharacter)
        CountSteps();
    GUARD_END;
}

void DemoModelFrame(int)
{
    GUARD_BEGIN("cDemo::DemoModelFrame");
    if (!g_pCharacter)
        return;
    g_pCharacter->Draw();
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
    if (g_pCharacter)
        cDebugSystem::SendToLog(CH_APP, "demo: the character's step bones started %d step sounds\n", g_nSteps);
    g_nSteps = 0;
    DemoBodyDone();
    if (!modelManager)
        return;
    for (cModelStatic*& model : g_statics)
        if (model)
            modelManager->RemoveModel(model, 0);
    modelManager->RemoveModel(g_pCharacter, 1);
    g_bControlled = 0;
    GUARD_END;
}
