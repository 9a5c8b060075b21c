// Effect scripts: the bytes run as an effect script in the effect manager's
// "FxManager" state in define mode (as "fx\scripts\<name>.fx" runs when an
// effect loads), with class tables read from a class file; when the input
// defines the function "Fuzz" it is described into a property table and
// created, and the instance is initialised, updated and drawn for a few
// frames (the particle systems among the seeds) and destroyed.
// The manager is made afresh for every input and closed after it.
// Properties: the stored errors stay within their 8 slots of 127
// characters, the idle mode is back after every run, and closing the
// manager gives back every tracked block. Scripts end after 100,000
// instructions.
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "demo_fx_scripts.h"
#include "demo_fx_models_scripts.h"
#include "demo_fx_throw_scripts.h"
#include "demo_fx_mods_scripts.h"
#include "core/guard.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "fuzz_support.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "fx/fx_script_exec.h"
#include "fx/property_table.h"
#include "io/file_manager.h"

namespace {

const char* const kClasses =
    "DefineClass(CLASSID_CFXBASE, 0, \"cFXBase\", \"Base effect\", 1)\n"
    "DefineProp(\"FXAbout\", \"\", \"About\", PBROWSER_NONE, \"\")\n"
    "DefineProp(\"FXLife\", \"\", \"Life\", PBROWSER_GTWO, \"1.000000, 2.000000, 0, 1, 1, 0\")\n"
    "DefineClass(CLASSID_CMODBASE, 0, \"cModBase\", \"Modifier\", 0)\n"
    "DefineProp(\"FXLife\", \"\", \"x\", PBROWSER_GONE, \"0.5\")\n";

void Setup()
{
    static int done = 0;
    if (done)
        return;
    done = 1;
    const std::string& root = FuzzTempDir();
    mkdir((root + "/Fx").c_str(), 0755);
    const std::string dir = root + "/Fx/Scripts";
    mkdir(dir.c_str(), 0755);
    FuzzWriteFile(dir + "/fxclasses.ini", kClasses, std::string(kClasses).size());
    const std::string other = "function Other() FXInfo(3, \"Other\", CLASSID_CFXBASE) end\n";
    FuzzWriteFile(dir + "/Other.fx", other.data(), other.size());
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(root.c_str(), 0);
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds = {
        "function Fuzz()\nFXInfo(7, \"Fuzz\", CLASSID_CFXBASE)\nFXAbout(\"smoke\")\nFXLife(2, 5, 1, 1, 0, 0)\n"
        "FXMod(CLASSID_CMODBASE)\nFXLoadShader(\"a\")\nend\n",
        "DefineFX(\"Other\")\nDefineFX(\"..\\\\x\")\nfunction Fuzz() FXInfo(1, \"Fuzz\", 999) FXMod(1) end\n",
        "function Fuzz() for i = 1, 12 do FXMod(CLASSID_CMODBASE) end FXInfo(2, \"Fuzz\", CLASSID_CFXBASE) end\n",
        // A particle system with collision, spark and force modifiers.
        "function Fuzz()\nFXInfo(3, \"Fuzz\", CLASSID_CFXPS)\nPSParticles(20)\nPSDebit(0, 50)\nPSLife(0, 1, 2)\n"
        "PSShader(\"a\")\nFXMod(CLASSID_CMODCOLIDER)\nFXMod(CLASSID_CMODSPARK)\nMODSPARKSize(0.2, 0.1)\n"
        "MODSPARKColor(0, 1, 1, 1, 1)\nMODSPARKShader(\"a\")\nMODSPARKMapping(0, 0, 1, 1)\n"
        "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.5, 0.1)\nMODPERTURBATORJitter(0.1)\nend\n",
        // A pool (no world here: its Init refuses) with every pool property.
        "function Fuzz()\nFXInfo(4, \"Fuzz\", CLASSID_CFXPOOL)\nPOOLGrow(0.5)\nPOOLFade(0.2)\nPOOLSize(1, 2)\n"
        "POOLRotation(0)\nPOOLLighting(1)\nPOOLSplitMode(1)\nPOOLShader(\"a\")\nend\n",
    };
    // The demo's particle systems and model particle systems, their functions named Fuzz.
    std::vector<tDemoFXScript> demo(std::begin(kDemoFXScripts), std::end(kDemoFXScripts));
    demo.insert(demo.end(), std::begin(kDemoFXModelScripts), std::end(kDemoFXModelScripts));
    demo.insert(demo.end(), std::begin(kDemoFXThrowScripts), std::end(kDemoFXThrowScripts));
    demo.insert(demo.end(), std::begin(kDemoFXModScripts), std::end(kDemoFXModScripts));
    for (const tDemoFXScript& script : demo)
    {
        std::string text = script.text;
        const std::string from = std::string("function ") + script.name + "()";
        text.replace(text.find(from), from.size(), "function Fuzz()");
        seeds.push_back(text);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    const int before = cDebugSystem::m_nAllocated;
    cFXManager* fx = snew<cFXManager>();
    fxManager = fx;
    fx->m_nMode = FXMODE_PT;
    try
    {
        fx->Init();
        LimitLuaState(fx->GetLua());
        fx->m_nMode = FXMODE_DEFINE;
        const std::string text(reinterpret_cast<const char*>(data), size);
        FXExecuteBuffer(fx->GetLua(), text.c_str(), static_cast<int>(text.size()), nullptr);
        fx->m_nMode = FXMODE_CREATE;
        cPT table;
        fx->LoadFX2PT("Fuzz", table);
        if (fx->m_nMode != FXMODE_CREATE)
            FuzzFail("the mode was not restored");
        cFXBase* effect = fx->CreateFX("Fuzz");
        if (effect)
        {
            effect->Init();
            for (int f = 0; f < 4; ++f)
            {
                effect->m_vPos.x += 1.0f;
                effect->Update(0.1f);
                effect->Draw();
            }
            cFXManager::DestroyFX(effect);
        }
        fx->LoadFX("Other");
    }
    catch (cBackTraceException&)
    {
        // A script that exhausted its memory ceiling raises like any engine error.
    }
    if (cFXManager::nLastErrors < 0 || cFXManager::nLastErrors > FX_MAX_ERRORS)
        FuzzFail("error count out of range");
    for (int i = 0; i < cFXManager::nLastErrors; ++i)
        if (std::string(cFXManager::GetLastError(i)).size() > FX_ERROR_SIZE - 1)
            FuzzFail("an error longer than its slot");
    CloseFX();
    if (cDebugSystem::m_nAllocated != before)
        FuzzFail("tracked memory left after closing the manager");
    FuzzEndInput();
    return 0;
}
