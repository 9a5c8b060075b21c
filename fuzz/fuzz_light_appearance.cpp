// Light-appearance scripts: the first byte chooses how the rest runs in a
// fresh appearance table, even as a buffer (LoadBuffer, up to the first
// zero byte), odd as a script file read through the file manager
// (LoadScript). Then every style is evaluated as the light engine does each
// frame, and compared with every other. Properties: at most 31 styles, each
// with a name, its steps and colour keys present as counted, its kind 0, 1
// or 2, and a refused script reported as an engine error, never as another
// exception. Scripts end after 100,000 instructions and get the harnesses'
// memory ceiling.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "io/file_manager.h"
#include "world/light_appearance.h"

namespace {

int Quiet(lua_State*)
{
    return 0;
}

void CheckStyles(cLightAppearance& a)
{
    const int n = a.GetCount();
    if (n < 0 || n > LIGHT_APPEARANCE_SLOTS - 1)
        FuzzFail("style count out of range");
    for (int i = 0; i < n; ++i)
    {
        const tLightStyle& s = a.GetRecord(i);
        if (!s.name)
            FuzzFail("a style without a name");
        if (s.numSteps > 0 && !s.steps)
            FuzzFail("steps counted but missing");
        if (s.numColours > 0 && !s.colours)
            FuzzFail("colour keys counted but missing");
        const int kind = a.GetStyle(i);
        if (kind < 0 || kind > 2)
            FuzzFail("a style kind other than 0, 1 or 2");
        static const float times[] = {0.0f, 0.37f, 5.0f, 1.0e6f, -1.0f, 3.4e38f};
        for (float t : times)
        {
            float start = 0.0f;
            tColor colour(1, 1, 1, 1);
            int on = 7;
            a.UpdateParams(i, t, start, colour, on);
            if (on != 7 && on != 0 && on != 1)
                FuzzFail("a state other than on or off");
        }
        for (int j = 0; j < n; ++j)
            a.GetStyle(i, j);
    }
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    seeds.push_back(std::string(1, '\0') + g_szLightAppearanceBuiltIn);
    seeds.push_back(std::string(1, '\1') + g_szLightAppearanceBuiltIn);
    seeds.push_back(std::string(1, '\0') +
                    "CreateAppearance(\"pulse\")\n"
                    "AppearanceColor(4, 1, 0, 0, 0, 1, 0, 0, 0, 1)\n"
                    "AppearanceType(APPEARANCE_REPEAT)\n"
                    "CreateAppearance(\"once\")\n"
                    "AppearanceSwitch(10, \"1110001\")\n"
                    "AppearanceType(APPEARANCE_NORMAL)\n");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fileManager)
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    }
    if (size < 1)
        return 0;
    cLightAppearance* a = snew<cLightAppearance>();
    lua_State* L = a->GetLua();
    if (!L)
        FuzzFail("no Lua state");
    // The core's error reporter would print every error to standard error.
    lua_pushcfunction(L, Quiet);
    LuaLayer::SetGlobal(L, "_ERRORMESSAGE");
    LimitLuaState(L);
    try
    {
        if (data[0] & 1)
        {
            FuzzWriteFile(FuzzTempDir() + "/styles.lua", data + 1, size - 1);
            char name[] = "Styles.lua";
            const int r = a->LoadScript(name);
            if (r != 0 && r != 1)
                FuzzFail("a script result other than 1 or 0");
        }
        else
        {
            std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
            text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
            a->LoadBuffer(&text[0]);
        }
    }
    catch (const cBackTraceException&)
    {
        // A refused buffer is an engine error on the light engine's channel.
    }
    catch (...)
    {
        FuzzFail("an exception other than an engine error escaped");
    }
    CheckStyles(*a);
    sdelete(a);
    FuzzEndInput();
    return 0;
}
