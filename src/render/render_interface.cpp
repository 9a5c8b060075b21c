// The render interface: construction and the tree, the "r_" console
// variables, errors, and the render services' start and end.
#include "render/render_interface.h"

#include "app/console.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "math/scalar.h"
#include "model/model_manager.h"
#include "render/render_pipeline_manager.h"
#include "render/rsd_manager.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "world/light_engine.h"

// Links the renderer's configuration with the console, and starts and ends the render services.
// kVars ties each console variable to a tRenderCfg field, so registering, reading and resetting
// are loops over one table, with m_pSlots[i] standing for kVars[i]. Typed values wait in the
// console until ConsoleApply collects them and passes them to SetConfig. InitRenderInterface
// builds the globals with renderInterface first, and DoneRenderInterface takes them down with
// renderInterface last.
cRenderInterface* renderInterface = nullptr;

namespace {

// One "r_" variable: its configuration field, console default, minimum and
// maximum (null: none).
struct tRenderVar
{
    const char* name;
    // A pointer to member: cfg.*field reaches the value in whichever configuration is passed. A
    // new variable therefore needs a row in kVars, an index in kRegisterOrder and a higher
    // RENDER_CONSOLE_VARS, but no new code in the loops.
    int32_t tRenderCfg::*field;
    const char* defaultText;
    const char* minText;
    const char* maxText;
};

// In the order the interface keeps the variables.
const tRenderVar kVars[RENDER_CONSOLE_VARS] = {
    {"r_api", &tRenderCfg::nApi, "1", "0", "4"},
    {"r_adapter", &tRenderCfg::nAdapter, nullptr, "0", "1"},
    {"r_width", &tRenderCfg::nWidth, "640", "320", nullptr},
    {"r_height", &tRenderCfg::nHeight, "480", "200", nullptr},
    {"r_windowed", &tRenderCfg::bWindowed, "1", "0", "1"},
    {"r_zbufferbpp", &tRenderCfg::nZBufferBpp, "16", "16", "32"},
    {"r_displaybpp", &tRenderCfg::nDisplayBpp, "16", "16", "32"},
    {"r_texturebpp", &tRenderCfg::nTextureBpp, "16", "16", "32"},
    {"r_triplebuffer", &tRenderCfg::bTripleBuffer, "0", "0", "1"},
    {"r_texfilter", &tRenderCfg::nTextureFilter, "2", "0", "4"},
    {"r_gamma", &tRenderCfg::nGamma, "50", "0", "100"},
    {"r_brightness", &tRenderCfg::nBrightness, "50", "-100", "100"},
    {"r_contrast", &tRenderCfg::nContrast, "50", "0", "100"},
    {"r_shadow", &tRenderCfg::nShadowType, "1", "0", "3"},
    {"r_shadowmapres", &tRenderCfg::nShadowMapRes, "64", "32", "256"},
    {"r_antialias", &tRenderCfg::nAntialias, "0", "0", "4"},
    {"r_postprocess", &tRenderCfg::bPostProcess, "0", "0", "1"},
    {"r_texturescale", &tRenderCfg::nTextureScale, "100", "10", "100"},
    {"r_dithering", &tRenderCfg::bDithering, "0", "0", "1"},
    {"r_specular", &tRenderCfg::bSpecular, "1", "0", "1"},
};

// The variables in the order of the configuration's fields, as they are added to the console.
const int kRegisterOrder[RENDER_CONSOLE_VARS] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 17, 10, 11, 12, 13, 14, 15, 16, 18, 19};

// Static storage keeps the record's address valid after InitRenderInterface has handed it to the
// shutdown list.
tTermInfo g_doneRenderInterface = {DoneRenderInterface, "DoneRenderInterface", nullptr};

}   // namespace

// ---- construction --------------------------------------------------------------------------------

cRenderInterface::cRenderInterface()
    : m_hWnd(nullptr), m_params(), m_pDesc(nullptr), m_nDesktopFormat(PF_X8R8G8B8), m_desktopRes{640, 480, 0},
      m_nPostProcessingTexture(-1), m_pConsole(nullptr), m_pSlots(), m_nSnapshotSizes()
{
    GUARD_BEGIN("cRenderInterface::cRenderInterface");
    GetDefaultCfg(m_cfg);
    m_szLastError[0] = 0;
    m_pDesc = snew<cRenderItemDesc>();
    // The desktop format and size from the initialiser list serve as fallbacks: DXGatherInfo
    // receives both by reference and replaces them when Direct3D answers.
    GatherHardwareInfo(m_pDesc);
    TraceDesc(m_pDesc);
    GUARD_END;
}

cRenderInterface::~cRenderInterface()
{
    GUARD_BEGIN("cRenderInterface::~cRenderInterface");
    quietsdelete(m_pDesc);
    GUARD_END;
}

int cRenderInterface::GatherHardwareInfo(cRenderItemDesc* root)
{
    GUARD_BEGIN("cRenderInterface::GatherHardwareInfo");
    if (!root)
        return 0;
    root->Set("Brisel Render");
    DXGatherInfo(root, m_nDesktopFormat, m_desktopRes);
    // The name alone does not count as success: a root without children gives 0.
    return root->GetSize() > 0;
    GUARD_END;
}

void cRenderInterface::TraceDesc(cRenderItemDesc* root)
{
    GUARD_BEGIN("cRenderInterface::TraceDesc");
    if (root)
        root->WriteDesc("");
    GUARD_END;
}

void cRenderInterface::PostError(const char* text)
{
    size_t length = 0;
    // Stops at the terminator or at 255 characters, which leaves one byte for the closing 0: a
    // text of 300 characters keeps its first 255. A null text leaves length at 0.
    if (text)
        while (length < RENDER_LAST_ERROR - 1 && text[length])
            ++length;
    for (size_t i = 0; i < length; ++i)
        m_szLastError[i] = text[i];
    m_szLastError[length] = 0;
}

// CheckCfg falls back on these values when the tree lacks a node. They are independent of the
// default texts in kVars and differ in places: bWindowed is 0 here and "1" there, nShadowMapRes
// 256 here and "64" there.
void cRenderInterface::GetDefaultCfg(tRenderCfg& cfg)
{
    cfg.nApi = 1;
    cfg.nAdapter = 0;
    cfg.nWidth = 640;
    cfg.nHeight = 480;
    cfg.bWindowed = 0;
    cfg.nDisplayBpp = 16;
    cfg.nZBufferBpp = 16;
    cfg.nTextureBpp = 16;
    cfg.bTripleBuffer = 0;
    cfg.nTextureFilter = RENDER_FILTER_BILINEAR;
    cfg.nTextureScale = 100;
    cfg.nGamma = 50;
    cfg.nBrightness = 50;
    cfg.nContrast = 50;
    cfg.nShadowType = 1;
    cfg.nShadowMapRes = 256;
    cfg.nAntialias = RENDER_AALIAS_NONE;
    cfg.bPostProcess = 0;
    cfg.nReserved = 64;
    cfg.bDithering = 0;
    cfg.bSpecular = 1;
}

// ---- console ---------------------------------------------------------------------------------------

void cRenderInterface::RegisterConsole(cConsole* con)
{
    GUARD_BEGIN("cRenderInterface::RegisterConsole");
    if (!con)
        return;
    // Positions 5 and 6 of the order table hold 6 and 5, so r_displaybpp is added before
    // r_zbufferbpp; r_texturescale (17) follows r_texfilter (9).
    for (int i : kRegisterOrder)
        con->AddVar(SLOT_SAVE, kVars[i].name, CVAR_INT, kVars[i].defaultText, nullptr, kVars[i].minText,
                    kVars[i].maxText);
    con->AddMemberFunc("r_apply", this, ConsoleMethod(&cRenderInterface::ConsoleApply), -1);
    con->AddMemberFunc("r_default", this, ConsoleMethod(&cRenderInterface::ConsoleDefault), -1);
    m_pConsole = con;
    // Looked up after the adding, and in kVars order rather than registration order, so that one
    // index serves both arrays.
    for (int i = 0; i < RENDER_CONSOLE_VARS; ++i)
        m_pSlots[i] = con->FindSlot(kVars[i].name);
    GUARD_END;
}

void cRenderInterface::UnregisterConsole()
{
    GUARD_BEGIN("cRenderInterface::UnregisterConsole");
    // m_pConsole doubles as the mark of being registered, so a second call does nothing.
    if (!m_pConsole)
        return;
    for (const tRenderVar& var : kVars)
        m_pConsole->RemoveSlot(var.name);
    m_pConsole->RemoveSlot("r_apply");
    m_pConsole->RemoveSlot("r_default");
    m_pConsole = nullptr;
    // The variables behind these pointers were removed above, so the pointers must not outlive
    // them.
    for (cConsoleSlot*& slot : m_pSlots)
        slot = nullptr;
    GUARD_END;
}

// The variable of slot i as the console holds it now: a line such as
// "delvar r_width" may have removed (and "addvar" replaced) the one that was
// registered, so the slot is looked up again by name; null when there is no
// such variable.
static cConsoleSlot* CurrentVar(cConsole* con, int i)
{
    GUARD_BEGIN("cRenderInterface::CurrentVar");
    cConsoleSlot* slot = con ? con->FindSlot(kVars[i].name) : nullptr;
    // FindSlot goes by name alone, so a slot of another type under that name counts as missing.
    return slot && slot->GetType() == SLOT_VAR ? slot : nullptr;
    GUARD_END;
}

void cRenderInterface::GetConsoleConfig(tRenderCfg& cfg)
{
    GUARD_BEGIN("cRenderInterface::GetConsoleConfig");
    for (int i = 0; i < RENDER_CONSOLE_VARS; ++i)
    {
        m_pSlots[i] = CurrentVar(m_pConsole, i);
        // A missing variable leaves its field as the caller had it. The number is cut, not
        // rounded: 799.9 gives 799.
        if (m_pSlots[i])
            cfg.*kVars[i].field = TruncToInt(m_pSlots[i]->GetNumber());
    }
    GUARD_END;
}

void cRenderInterface::ConsoleApply()
{
    GUARD_BEGIN("cRenderInterface::ConsoleApply");
    // Starting from the current configuration gives a value to fields the console does not supply,
    // such as nReserved or that of a deleted variable. Working on a copy leaves m_cfg untouched
    // until SetConfig takes over.
    tRenderCfg cfg = m_cfg;
    GetConsoleConfig(cfg);
    SetConfig(cfg);
    GUARD_END;
}

void cRenderInterface::ConsoleDefault()
{
    GUARD_BEGIN("cRenderInterface::ConsoleDefault");
    for (int i = 0; i < RENDER_CONSOLE_VARS; ++i)
    {
        m_pSlots[i] = CurrentVar(m_pConsole, i);
        // A variable the user has deleted is skipped, not added again.
        if (m_pSlots[i])
            m_pSlots[i]->ResetToDefault();
    }
    GUARD_END;
}

// ---- the render services ------------------------------------------------------------------------

void InitRenderInterface()
{
    GUARD_BEGIN("InitRenderInterface");
    // renderInterface stands for the whole set: when it exists, the earlier services are deleted
    // first, so their globals are not overwritten while they still point to live objects.
    if (renderInterface)
        DoneRenderInterface();
    renderInterface = snew<cRenderInterface>();
    rsdManager = snew<cRSDManager>();
    renderPipelineManager = snew<cRenderPipelineManager>();
    shaderManager = snew<cShaderManager>();
    textureManager = snew<cTextureManager>();
    lightEngine = snew<cLightEngine>();
    modelManager = snew<cModelManager>();
    // Registered after the services exist, so the shutdown has the complete set to delete.
    cDebugSystem::RegisterShutdownFunction(&g_doneRenderInterface);
    GUARD_END;
}

void DoneRenderInterface()
{
    GUARD_BEGIN("DoneRenderInterface");
    // Close to the reverse of the creation order, except that shaderManager goes before
    // textureManager although it was made first. The pointers are nulled, so a second run finds
    // nothing left to delete.
    quietsdelete(modelManager);
    quietsdelete(lightEngine);
    quietsdelete(shaderManager);
    quietsdelete(textureManager);
    quietsdelete(renderPipelineManager);
    quietsdelete(rsdManager);
    quietsdelete(renderInterface);
    GUARD_END;
}
