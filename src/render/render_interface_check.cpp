// Checking a configuration against the hardware-description tree, and
// repairing what the hardware cannot do.
#include <string>

#include "core/guard.h"
#include "render/render_interface.h"

// Walks the hardware-description tree from API to adapter, window mode and display depth, then
// tests the remaining settings against the nodes below that depth. out begins as a copy of in and
// takes each repair, while the names of the adjusted settings gather in one warning text. A
// missing node on the way down ends the check with the built-in configuration in out; an
// unsupported value replaces just the settings concerned and the check goes on. The two shorter
// forms run the same check on the interface's own tree.
int cRenderInterface::CheckCfg(tRenderCfg& in, cRenderItemDesc* desc, tRenderCfg& out)
{
    GUARD_BEGIN("cRenderInterface::CheckConfig");
    out = in;
    if (in.nApi == 0 || in.nApi == 4)
        return 1;

    // A node that is missing: the reason is posted and the built-in configuration comes back.
    auto missing = [this, &out](const char* message) {
        PostError(message);
        // Overwrites the whole of out, so repairs made before the missing node are lost and their
        // warning text is not posted.
        GetDefaultCfg(out);
        return 0;
    };

    cRenderItemDesc* api = desc ? desc->FindChild(in.nApi, 0) : nullptr;
    if (!api)
    {
        missing("Api not found");
        // out now holds the built-in configuration, so this second look is for API 1: asking for
        // API 2 on a tree that has API 1 gives 1, and a null tree gives 0.
        if (!desc || !desc->FindChild(out.nApi, 0))
            out.nApi = 0;   // not even the built-in API exists: the null renderer
        return 0;
    }
    cRenderItemDesc* adapter = api->FindChild(in.nAdapter, 0);
    if (!adapter)
        return missing("Apapter not found");
    cRenderItemDesc* mode = adapter->FindChild(in.bWindowed, 0);
    if (!mode)
        return missing("Mode not found");

    std::string warning = "Warning on fileds (adjusted):";
    int adjusted = 0;
    if (in.bWindowed)
    {
        // A window shows the desktop's depth, always reported as an adjustment.
        warning += "display ";
        // in changes as well because the lookup below uses in.nDisplayBpp: a request for 16 on a
        // 32-bit desktop searches for 32. The caller's structure keeps that change.
        if (mode->GetSize() > 0)
            in.nDisplayBpp = out.nDisplayBpp = mode->Get(0)->GetInt();
        // A windowed configuration that gets this far therefore returns 0 even when nothing else
        // needs repair; the caller should read that as "use out", not as a failure.
        adjusted = 1;
    }
    cRenderItemDesc* display = mode->FindChild(in.nDisplayBpp, 0);
    if (!display)
        return missing("Display not found");

    // The pointers are tested further down, each in front of its own setting, so the first missing
    // one decides the message.
    cRenderItemDesc* triple = display->FindChild("Triplebuffer", 0);
    cRenderItemDesc* gamma = display->FindChild("Gamma", 0);
    cRenderItemDesc* resolutions = display->FindChild("Resolutions", 0);
    cRenderItemDesc* zbuffer = display->FindChild("ZbufferBpp", 0);
    cRenderItemDesc* textures = display->FindChild("TextureBpp", 0);
    cRenderItemDesc* shadows = display->FindChild("ShadowType", 0);
    cRenderItemDesc* antialias = display->FindChild("AntiAliasing", 0);
    cRenderItemDesc* postprocess = display->FindChild("PostProcessing", 0);

    if (!triple)
        return missing("Triplebuffer not found (RenderDescription is corrupted)");
    if (!triple->FindChild(in.bTripleBuffer, 0))
    {
        warning += "TripleBuffer ";
        out.bTripleBuffer = 0;
        adjusted = 1;
    }

    if (!gamma)
        return missing("Gamma not found (RenderDescription is corrupted)");
    // Three settings share one yes-or-no lookup, with 50 as the neutral value. A gamma of 60 alone
    // makes it 1, and if the tree has no child 1, all three go back to 50.
    const int gammaNeeded = in.nGamma != 50 || in.nBrightness != 50 || in.nContrast != 50;
    if (!gamma->FindChild(gammaNeeded, 0))
    {
        warning += "Gamma ";
        out.nGamma = out.nBrightness = out.nContrast = 50;
        adjusted = 1;
    }

    if (!resolutions)
        return missing("Resolution not found (RenderDescription is corrupted)");
    const tRenderRes size = {in.nWidth, in.nHeight, 0};
    // A window may have whatever size was asked for; the list is searched in full screen only.
    if (!in.bWindowed && !resolutions->FindChild(size, 0))
    {
        // The middle entry of the ascending list.
        warning += "Resolution ";
        if (resolutions->GetSize() > 0)
        {
            // Integer division picks index 2 for 5 entries and also for 4. An empty list leaves
            // the size as asked but is still reported.
            const tRenderRes& middle = resolutions->Get(resolutions->GetSize() / 2)->GetValue().res;
            out.nWidth = middle.nWidth;
            out.nHeight = middle.nHeight;
        }
        adjusted = 1;
    }

    if (!zbuffer)
        return missing("ZBuffer not found (RenderDescription is corrupted)");
    if (!zbuffer->FindChild(in.nZBufferBpp, 0))
    {
        warning += "ZBuffer ";
        out.nZBufferBpp = 16;
        adjusted = 1;
    }

    if (!textures)
        return missing("TextureBpp not found (RenderDescription is corrupted)");
    if (!textures->FindChild(in.nTextureBpp, 0))
    {
        warning += "TextureBpp ";
        out.nTextureBpp = 16;
        adjusted = 1;
    }

    if (!shadows)
        return missing("ShadowType not found (RenderDescription is corrupted)");
    if (!shadows->FindChild(in.nShadowType, 0))
    {
        warning += "ShadowType ";
        out.nShadowType = 1;
        adjusted = 1;
    }
    else if (in.nShadowType == 2 || in.nShadowType == 3)
    {
        // The map size is checked for types 2 and 3 only; with another type an unsupported size
        // stays in out without a warning.
        cRenderItemDesc* shadowMap = shadows->FindChild("ShadowMap", 0);
        if (!shadowMap || !shadowMap->FindChild(in.nShadowMapRes, 0))
        {
            warning += "ShadowMapRes ";
            out.nShadowMapRes = 64;
            adjusted = 1;
        }
    }

    if (!antialias)
        return missing("AntiAlias not found (RenderDescription is corrupted)");
    if (!antialias->FindChild(in.nAntialias, 0))
    {
        warning += "AntiAliasing ";
        out.nAntialias = RENDER_AALIAS_NONE;
        adjusted = 1;
    }

    // Unlike the nodes above, a missing PostProcessing node is not treated as corruption: it means
    // the feature cannot be switched on.
    if (in.bPostProcess == 1 && !postprocess)
    {
        warning += "PostProcessing ";
        out.bPostProcess = 0;
        adjusted = 1;
    }

    if (!adjusted)
        return 1;
    // A window whose gamma was also reset posts "Warning on fileds (adjusted):display Gamma ".
    PostError(warning.c_str());
    return 0;
    GUARD_END;
}

int cRenderInterface::CheckCfg(tRenderCfg& in, tRenderCfg& out)
{
    GUARD_BEGIN("cRenderInterface::CheckCfg");
    return CheckCfg(in, m_pDesc, out);
    GUARD_END;
}

int cRenderInterface::CheckCfg(tRenderCfg& in)
{
    GUARD_BEGIN("cRenderInterface::CheckCfg");
    tRenderCfg repaired;
    // The repairs are dropped, but the posted error stays, and in a window in.nDisplayBpp is still
    // changed.
    return CheckCfg(in, m_pDesc, repaired);
    GUARD_END;
}
