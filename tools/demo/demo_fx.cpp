#include "demo_fx.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "io/file_manager.h"

namespace {

const char* const kClasses =
    "DefineClass(CLASSID_CFXBASE, 0, \"cFXBase\", \"Effect without particles\", 1)\n"
    "DefineProp(\"FXAbout\", \"\", \"Description\", PBROWSER_NONE, \"\")\n"
    "DefineProp(\"FXLife\", \"\", \"Run length, loops, auto start\", PBROWSER_GTWO, \"36000, 36000, 1, 1, 1, 0\")\n"
    "DefineClass(CLASSID_CMODBASE, 0, \"cModBase\", \"Modifier\", 0)\n";

const char* const kList = "DefineFX(\"demo_glow\")\nDefineFX(\"demo_puff\")\n";

const char* const kGlow =
    "function demo_glow()\n"
    "  FXInfo(9301, \"demo_glow\", CLASSID_CFXBASE)\n"
    "  FXAbout(\"a steady glow\")\n"
    "  FXLife(2, 3, 1, 1, 1, 0)\n"
    "  FXMod(CLASSID_CMODBASE)\n"
    "end\n";

const char* const kPuff =
    "function demo_puff()\n"
    "  FXInfo(9302, \"demo_puff\", CLASSID_CFXBASE)\n"
    "  FXLife(0.5, 0.5, 0, 1, 1, 0)\n"
    "end\n";

void WriteText(const std::string& path, const char* text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}   // namespace

void DemoFXInit()
{
    GUARD_BEGIN("DemoFXInit");
    if (!fileManager)
        return;
    const std::string home = std::string(TARVIK_DEMO_DATA) + "/effects";
    mkdir(home.c_str(), 0755);
    mkdir((home + "/Fx").c_str(), 0755);
    const std::string scripts = home + "/Fx/Scripts";
    mkdir(scripts.c_str(), 0755);
    WriteText(scripts + "/fxclasses.ini", kClasses);
    WriteText(scripts + "/fx.ini", kList);
    WriteText(scripts + "/demo_glow.fx", kGlow);
    WriteText(scripts + "/demo_puff.fx", kPuff);
    fileManager->AddHomeDirectory(home.c_str(), 0);

    InitFX();
    for (int i = 0; i < cFXManager::nLastErrors; ++i)
        cDebugSystem::SendToLog(CH_APP, "demo: effect script error: %s\n", cFXManager::GetLastError(i));
    cDebugSystem::SendToLog(CH_APP, "demo: %d effect classes, %d effects loaded\n", fxManager->m_nClasses,
                            fxManager->m_nFX);

    cFXBase* glow = fxManager->CreateFX("demo_glow");
    if (!glow)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: effect demo_glow could not be made\n");
        return;
    }
    glow->m_vPos = tVect3(0, 1, 0);
    glow->Init();
    glow->Update(0.1f);
    glow->Draw();
    cDebugSystem::SendToLog(CH_APP, "demo: effect %s (id %u) made with %d modifier(s), run of %.1f s\n",
                            glow->m_szName, glow->m_nID, glow->m_nMods, glow->m_fLife);
    cFXManager::DestroyFX(glow);
    GUARD_END;
}

void DemoFXDone()
{
    GUARD_BEGIN("DemoFXDone");
    CloseFX();
    GUARD_END;
}
