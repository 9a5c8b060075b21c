// Material and decal-style scripts: the bytes run as the material script
// (InitMaterials, with a factory for every other input) and then as the
// decal-style script of a decal manager on that table, as a host loads
// them at start-up, each in its own short-lived state. Properties: a
// script that fails leaves usable tables (every material with a name of at
// most 31 characters, every style with a shader that is -1 or a loaded
// shader and a life of -1 or 0 and more), no shader load batch stays open,
// and closing both managers gives back every tracked block they took.
// Scripts end after 100,000 instructions.
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "render/render_null.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "world/decal.h"
#include "world/material.h"
#include "world/script_once.h"

namespace {

class cFuzzDecalMaterial : public cMaterialBase
{
public:
    int GetDecal(int style) override { return style + 1; }
};

cMaterialBase* FuzzDecalFactory() { return snew<cFuzzDecalMaterial>(); }

void FuzzDecalLimit(lua_State* L) { LimitLuaState(L); }

void Setup()
{
    static int done = 0;
    if (done)
        return;
    done = 1;
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    cRenderNULL* r = snew<cRenderNULL>();
    render = r;
    tRenderParam params = {};
    params.bWindowed = 1;
    params.pfTexture = params.pfTextureAlpha = PF_A8R8G8B8;
    r->Init(nullptr, params);
    textureManager = snew<cTextureManager>();
    shaderManager = snew<cShaderManager>();
    shaderManager->ExecuteBuffer("function Blood() BeginShader() EndShader() end\n"
                                 "function Scorch() BeginShader() EndShader() end\n");
    scriptOnceOpened = FuzzDecalLimit;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    return {
        "DefineMaterial(\"stone\") Set(\"ray_hit\", 0)\nDefineMaterial(\"wood\")\n"
        "DefineDecal(\"Blood\", \"Scorch\", 0, 0, 1, 1, 0.2, 0.4, 1, 0) SetDecalLife(5)\n",
        "DefineMaterial() Set(\"name\") DefineDecal() SetDecalLife() DefineDecal(\"Scorch\", nil, \"a\", {}, 1)\n",
        "for i = 1, 40 do DefineMaterial(\"m\" .. i) DefineDecal(\"Blood\") SetDecalLife(-i) end\n",
        "DefineMaterial(\"" + std::string(80, 'x') + "\") Set(\"ray_hit\", \"12abc\")\nDefineDecal(\"Blood\"\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzWriteFile(FuzzTempDir() + "/defs.lua", text.data(), text.size());
    const int before = cDebugSystem::m_nAllocated;
    InitMaterials("defs.lua", (size & 1) ? FuzzDecalFactory : nullptr);
    InitDecalManager(nullptr, materialManager);
    decalManager->LoadDecalStyles("defs.lua");
    if (shaderManager->GetBatchDepth() != 0)
        FuzzFail("a shader load batch stayed open");
    // The name lookup is linear: a script defining tens of thousands of
    // materials has a sample of them looked up.
    const int materials = materialManager->GetCount();
    const int step = materials > 256 ? materials / 256 : 1;
    for (int i = 0; i < materials; ++i)
    {
        const cMaterialBase* m = materialManager->Get(i);
        if (!m || strnlen(m->GetName(), MATERIAL_NAME_SIZE) >= MATERIAL_NAME_SIZE)
            FuzzFail("a material without a name that fits");
        if (i % step == 0 && materialManager->GetMatIndex(m->GetName()) > i)
            FuzzFail("a name found after its first material");
    }
    for (int i = 0; i < decalManager->GetStyles().GetCount(); ++i)
    {
        const tDecalStyle* s = decalManager->GetStyle(i);
        if (!s)
            FuzzFail("an empty style slot");
        for (int shader : {s->nShader, s->nBrushShader})
            if (shader != -1 && (shader < 0 || !shaderManager->GetShader(shader)))
                FuzzFail("a style with a shader that is not loaded");
        if (!(s->fLife == -1.0f || s->fLife >= 0.0f))
            FuzzFail("a style life that is neither -1 nor 0 or more");
    }
    CloseDecalManager();
    CloseMaterials();
    FuzzEndInput();
    if (cDebugSystem::m_nAllocated != before)
        FuzzFail("the managers did not give back every tracked block");
    return 0;
}
