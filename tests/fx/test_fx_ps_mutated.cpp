// The demo's particle-system scripts, mutated with a fixed seed, run
// through CreateFX, Init, Update and Draw: whatever the numbers and
// argument lists become, nothing is written outside an effect and every
// tracked block comes back.
#include <cctype>

#include "byte_mutator.h"
#include "demo_fx_scripts.h"
#include "fx_ps_test_support.h"

namespace {

// A script mutant that mostly still parses: one to four edits, each a
// number replaced by an extreme or wrong value, an argument dropped, a
// call's arguments repeated, or (rarely) a byte edit of the mutator.
std::string FXPSMutateScript(cByteMutator& m, std::string text)
{
    static const char* const values[] = {"0",     "-1",     "1e30",       "-1e30", "0/0", "65536",
                                         "255",   "256",    "2147483648", "\"x\"", "nil", "-0.5",
                                         "1e-30", "100000", "3.9"};
    const int edits = 1 + int(m.Random(4));
    for (int e = 0; e < edits; ++e)
    {
        std::vector<size_t> numbers;   // starts of numeric arguments
        for (size_t i = 1; i < text.size(); ++i)
            if ((text[i - 1] == '(' || text[i - 1] == ' ') && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
                numbers.push_back(i);
        const uint32_t kind = m.Random(10);
        if (numbers.empty() || kind == 9)
            return m.Mutate(text, {0, 0xFFFF}, {0, 0xFFFFFFFF});
        const size_t at = numbers[m.Random(uint32_t(numbers.size()))];
        size_t end = at + 1;
        while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == '-'))
            ++end;
        if (kind < 6)
            text.replace(at, end - at, values[m.Random(sizeof(values) / sizeof(values[0]))]);
        else if (kind < 8)
        {
            // Drop the argument with the separator before it.
            const size_t from = text[at - 1] == ' ' && at >= 2 && text[at - 2] == ',' ? at - 2 : at;
            text.erase(from, end - from);
        }
        else
        {
            // Repeat the call's arguments many times (key lists of 70 tuples and more).
            const size_t open = text.rfind('(', at), close = text.find(')', at);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            const std::string args = text.substr(open + 1, close - open - 1);
            std::string many = args;
            for (int k = 0; k < 40; ++k)
                many += ", " + args;
            text.replace(open + 1, close - open - 1, many);
        }
    }
    return text;
}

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
                                       : FXPSMutateScript(mutator, base.text);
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
