// The demo's particle-system scripts, mutated with a fixed seed, run
// through CreateFX, Init, Update and Draw: whatever the numbers and
// argument lists become, nothing is written outside an effect and every
// tracked block comes back.
#include "demo_fx_scripts.h"
#include "fx_ps_test_support.h"
#include "fx_script_mutator.h"

namespace {

class cFXPSMutatedTest : public cFXPSTest
{
};

}   // namespace

TEST_F(cFXPSMutatedTest, MutatedDemoScriptsRunAndDraw)
{
    StartFX();
    ASSERT_EQ(shaderManager->ExecuteBuffer(EmptyShaders({"fxFire", "fxSmoke", "fxSpark", "fxTrail"}).c_str()), 1);
    for (const char* shader : {"fxFire", "fxSmoke", "fxSpark", "fxTrail"})
        shaderManager->LoadShader(shader);
    fxManager->SetWind(tVect3(0.5f, 0, 0));
    cByteMutator mutator(94u);
    const int before = cDebugSystem::m_nAllocated;
    int made = 0, drawn = 0;
    for (int i = 0; i < 400; ++i)
    {
        const tDemoFXScript& base = kDemoFXScripts[i % (sizeof(kDemoFXScripts) / sizeof(kDemoFXScripts[0]))];
        const std::string text = i < 5 ? std::string(base.text)
                                       : FXMutateScript(mutator, base.text);
        char error[FX_ERROR_BUFFER_SIZE] = "";
        if (!FXExecuteBuffer(fxManager->GetLua(), text.c_str(), static_cast<int>(text.size()), error))
            continue;
        cFXBase* fx = fxManager->CreateFX(base.name);
        if (!fx)
            continue;
        ++made;
        fx->m_vPos = tVect3(float(i % 7), 1, 0);
        fx->Init();
        for (int f = 0; f < 12; ++f)
        {
            fx->m_vPos.x += 0.3f;
            fx->m_vRot.y += 15.0f;
            fx->Update(f == 5 ? 0.0f : 0.05f);
            drawn += fx->Draw() == 0;
            m_pRender->Flush();
        }
        cFXManager::DestroyFX(fx);
        m_pRender->m_flushes.clear();
    }
    EXPECT_GT(made, 200);
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}
