// Effect scripts with every modifier, trail and pool setter family, mutated with
// a fixed seed (argument values, types and counts), run through CreateFX,
// Init, Update and Draw: no crash or overrun, and every block comes back.
#include <iterator>

#include "fx_ps_test_support.h"
#include "fx_script_mutator.h"
#include "worldgen.h"

namespace {

// The name must match both the function in the text and its FXInfo name, because the test creates
// the effect by this name after running the text.
struct tFXModMutScript
{
    const char* name;
    const char* text;
};

// Each group of MOD setters follows its own FXMod, since a setter writes to the modifier added
// last. Keep that order when adding to a script, or its setters will be refused and exercise
// nothing.
const tFXModMutScript kFXModMutScripts[] = {
    {"mm_forces",
     "function mm_forces()\nFXInfo(1, \"mm_forces\", CLASSID_CFXPS)\nPSParticles(40)\nPSDebit(0, 100)\nPSLife(0, 1, 2)\n"
     "PSShader(\"psSprite\")\nFXMod(CLASSID_CMODMAGNETS)\nMODMAGNETSInit(0, 1, 0, 2, 3, 2, 0)\n"
     "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.5, 0.1)\nMODPERTURBATORDebit(4)\n"
     "MODPERTURBATORFmul(1, 2, 1, 2, 1, 2)\nMODPERTURBATORJitter(0.1)\nFXMod(CLASSID_CMODMAGNET)\nMODMAGNETInit(0.5, 2, 1)\n"
     "FXMod(CLASSID_CMODINPUT)\nMODINPUTflags(1, 1, 1, 1, 3)\nMODINPUTrange(0, 2)\nMODINPUTdebit(10, 50)\n"
     "MODINPUTvelmul(1, 2)\nMODINPUTscalemul(1, 2, 3, 4)\nMODINPUTplife(1, 2, 3, 4)\n"
     "MODINPUTbasecolor(1, 0, 0, 1, 0, 1, 0, 0.5)\nMODINPUTcustom(1)\nend\n"},
    {"mm_emit",
     "function mm_emit()\nFXInfo(1, \"mm_emit\", CLASSID_CFXPST)\nPSParticles(30)\nPSDebit(0, 60)\nPSLife(0, 1, 1)\n"
     "PSTTrailInit(0.3, 0.05, 6)\nPSTTrailDraw(0.1, \"psTrail\")\nFXMod(CLASSID_CMODSPEEDER)\nMODSPEEDERspeed(0, 4)\n"
     "MODSPEEDERdebit(5, 40)\nMODSPEEDERfactors(1, 0.5, 2)\nFXMod(CLASSID_CMODLODDEBIT)\nMODLODDEBITInit(2, 30)\n"
     "FXMod(CLASSID_CMODGENERATOR)\nMODGENERATORUseTris(0)\nFXMod(CLASSID_CMODTRAIL)\nMODTRAILInit(0.5, 0.02, 10)\n"
     "MODTRAILDraw(0.2, 1, 1, 1, \"psTrail\")\nend\n"},
    {"mm_trail",
     "function mm_trail()\nFXInfo(1, \"mm_trail\", CLASSID_CFXTRAIL)\nFXTRAILInit(0.5, 0.02, 12)\n"
     "FXTRAILDraw(0.3, 1, 0.5, 0.2, \"psTrail\")\nend\n"},
    {"mm_spark",
     "function mm_spark()\nFXInfo(1, \"mm_spark\", CLASSID_CFXPS)\nPSParticles(30)\nPSDebit(0, 60)\nPSLife(0, 1, 1)\n"
     "PSSpace(1)\nPSShader(\"psSprite\")\nFXMod(CLASSID_CMODCOLIDER)\nFXMod(CLASSID_CMODSPARK)\nMODSPARKSize(0.2, 0.1)\n"
     "MODSPARKColor(0, 1, 0.5, 0.2, 1)\nMODSPARKShader(\"psTrail\")\nMODSPARKMapping(0, 0, 1, 0.5)\nend\n"},
    {"mm_pool",
     "function mm_pool()\nFXInfo(1, \"mm_pool\", CLASSID_CFXPOOL)\nFXLife(0.4, 0.6, 1, 0, 0, 0)\nPOOLGrow(0.5)\n"
     "POOLFade(0.3)\nPOOLSize(1, 3)\nPOOLRotation(1)\nPOOLLighting(2)\nPOOLSplitMode(1)\nPOOLShader(\"psSprite\")\nend\n"},
};


class cFXModMutatedTest : public cFXPSTest
{
protected:
    void TearDown() override
    {
        // The manager holds a pointer to m_room, so it is cleared before the base fixture shuts
        // down. The test for null covers a start that failed.
        if (fxManager)
            fxManager->SetBsp(nullptr);
        cFXPSTest::TearDown();
    }
    cBspTree m_room;   // the pools' floor
};

}   // namespace

TEST_F(cFXModMutatedTest, MutatedModifierAndTrailScriptsRunAndDraw)
{
    StartFX();
    ASSERT_EQ(WorldGenBuild(m_room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&m_room);
    // The fixed seed makes every run produce the same mutants, so a failure can be repeated.
    cByteMutator mutator(97u);
    // Taken after the manager and the room are set up, so that the final comparison covers just
    // the effects made in the loop.
    const int before = cDebugSystem::m_nAllocated;
    int made = 0;
    for (int i = 0; i < 300; ++i)
    {
        const tFXModMutScript& base = kFXModMutScripts[i % std::size(kFXModMutScripts)];
        // The first five passes run the scripts unchanged, which shows that the originals work.
        // After that each script is mutated in turn, for 60 passes per script in all.
        const std::string text = i < static_cast<int>(std::size(kFXModMutScripts)) ? std::string(base.text) : FXMutateScript(mutator, base.text);
        char error[FX_ERROR_BUFFER_SIZE] = "";
        // A mutant that Lua rejects, or that yields no effect, is skipped; neither is a failure.
        if (!FXExecuteBuffer(fxManager->GetLua(), text.c_str(), static_cast<int>(text.size()), error))
            continue;
        cFXBase* fx = fxManager->CreateFX(base.name);
        if (!fx)
            continue;
        ++made;
        fx->m_vPos = tVect3(160.0f, 100.0f, 160.0f);
        fx->Init();
        fx->SendCmd(FXCMD_PLAY);
        for (int f = 0; f < 10; ++f)
        {
            // The effect moves and turns so that trails have something to record and the speeder
            // sees a speed: 0.4 units in 0.05 s is 8 units per second.
            fx->m_vPos.x += 0.4f;
            fx->m_vRot.y += 20.0f;
            // Frame 4 passes no time although the position has changed, which tries any speed
            // calculation with a zero divisor.
            fx->Update(f == 4 ? 0.0f : 0.05f);
            fx->Draw();
            m_pRender->Flush();
        }
        cFXManager::DestroyFX(fx);
        // Drops the recorded draws so that they do not pile up over the 300 passes.
        m_pRender->m_flushes.clear();
    }
    // Guards against an empty pass: if most mutants were rejected, the leak check below would
    // prove little.
    EXPECT_GT(made, 150);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}
