// Tables and descriptions of the render vocabulary.
#include "render/render_types.h"

#include "core/debug_system.h"
#include "core/guard.h"

// Holds the constant lookup tables for vertex layouts, buffer kinds and pixel formats, and the
// functions that turn those values into sizes, channel widths and names. Format queries all go
// through FormatInfo, which maps bad values to row 0, so GetBpp, GetXARGB and GetXLVU need no
// range checks of their own. The trace functions format whole records for the log and rely on the
// GetDesc overloads for readable names. The tables are indexed directly by enum value, so their
// order must follow the enums in the header.
const uint32_t g_RenderVertexTypeSize[RENDER_VERTEX_COUNT] = {40, 24, 32, 36, 36, 48, 44, 40};
const uint32_t g_RenderBufferSize[RENDER_BUFFER_COUNT] = {2, 40, 24, 32, 36, 36, 56, 56, 48, 44, 56, 40};
// Together with the next table this forms a two-way mapping: buffer kind 8 gives vertex type 5,
// and vertex type 5 gives buffer kind 8. Entries of 9 lie past the end of the vertex tables, so
// test for RENDER_VERTEX_NONE before using the result as an index.
const uint32_t g_RenderBuffer2Vertex[RENDER_BUFFER_COUNT] = {9, 0, 1, 2, 3, 4, 9, 9, 5, 6, 9, 7};
const uint32_t g_RenderVertex2Buffer[RENDER_VERTEX_COUNT] = {1, 2, 3, 4, 5, 8, 9, 11};
const uint32_t g_RenderGLPrimitive[5] = {1, 1, 4, 5, 6};

// Fills columns 6 to 11, which only the four-bone layout uses in part.
#define VC_ROW_TAIL 255, 255, 255, 255, 255, 255
// These offsets are typed by hand and the header's static checks don't cover them, so a change to
// a vertex struct must be repeated here. Offsets share a byte with the 255 marker and must stay
// below it. In the BMESH4BONE row the three weights sit at 12, 16 and 20 and the bone bytes at 24,
// which puts the normal at 28.
const uint8_t g_VertexComponentOffset[RENDER_VERTEX_COUNT][VC_COLUMNS] = {
    {0, 255, 12, 255, 24, 32, VC_ROW_TAIL},                      // BSP
    {0, 255, 255, 12, 16, 255, VC_ROW_TAIL},                     // COLOR
    {0, 255, 12, 255, 24, 255, VC_ROW_TAIL},                     // MESH
    {0, 255, 12, 24, 28, 255, VC_ROW_TAIL},                      // TMESH
    {0, 12, 16, 255, 28, 255, VC_ROW_TAIL},                      // BMESH
    {0, 12, 28, 255, 40, 255, 16, 20, 24, 255, 255, 255},        // BMESH4BONE: weights 2, 3, bone bytes
    {0, 255, 12, 24, 28, 36, VC_ROW_TAIL},                       // PRELITBSP
    {0, 12, 16, 28, 32, 255, VC_ROW_TAIL},                       // PRELITBMESH
};
#undef VC_ROW_TAIL

namespace {

// Colour and bump widths are kept apart because both families have a padding count of their own.
struct tPixelFormatInfo
{
    const char* name;
    // -1 means no per-pixel size is given, so test the sign before computing a pitch or a memory
    // size.
    int bpp;
    // For the colour formats these add up to bpp: PF_R5G6B5 has 5 + 6 + 5 = 16, PF_X8R8G8B8 has 8
    // + 8 + 8 + 8 = 32.
    int x, a, r, g, b;   // colour channels
    // lx gathers the bits that are neither luminance, V nor U. For PF_A2W10V10U10 that is 2 + 10 =
    // 12, leaving 10 each for V and U.
    int lx, l, v, u;     // bump channels
};

// Rows stand in enum order, one per format. A format added to the enum without a row here would
// shift later names or leave a zeroed last row with a null name.
const tPixelFormatInfo s_formats[PF_COUNT] = {
    {"UNKNOWN", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_A8R8G8B8", 32, 0, 8, 8, 8, 8, 0, 0, 0, 0},
    {"PF_X8R8G8B8", 32, 8, 0, 8, 8, 8, 0, 0, 0, 0},
    {"PF_R5G6B5", 16, 0, 0, 5, 6, 5, 0, 0, 0, 0},
    {"PF_A1R5G5B5", 16, 0, 1, 5, 5, 5, 0, 0, 0, 0},
    {"PF_A4R4G4B4", 16, 0, 4, 4, 4, 4, 0, 0, 0, 0},
    {"PF_A8R3G3B2", 16, 0, 8, 3, 3, 2, 0, 0, 0, 0},
    {"PF_R3G3B2", 8, 0, 0, 3, 3, 2, 0, 0, 0, 0},
    {"PF_P8", 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_V8U8", 16, 0, 0, 0, 0, 0, 0, 0, 8, 8},
    {"PF_L6V5U5", 16, 0, 0, 0, 0, 0, 0, 6, 5, 5},
    {"PF_X8L8V8U8", 32, 0, 0, 0, 0, 0, 8, 8, 8, 8},
    {"PF_Q8W8V8U8", 32, 0, 0, 0, 0, 0, 16, 0, 8, 8},
    {"PF_V16U16", 32, 0, 0, 0, 0, 0, 0, 0, 16, 16},
    {"PF_W11V11U10", 32, 0, 0, 0, 0, 0, 11, 0, 11, 10},
    {"PF_A2W10V10U10", 32, 0, 0, 0, 0, 0, 12, 0, 10, 10},
    {"PF_DXT1", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT2", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT3", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT4", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT5", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D16_LOCKABLE", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D32", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D15S1", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D24S8", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D16", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D24X8", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D24X4S4", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_F16", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_F24S8", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_A8R8G8B8_LIN", 32, 0, 8, 8, 8, 8, 0, 0, 0, 0},
    {"PF_X8R8G8B8_LIN", 32, 8, 0, 8, 8, 8, 0, 0, 0, 0},
    {"PF_A4R4G4B4_LIN", 16, 0, 4, 4, 4, 4, 0, 0, 0, 0},
    {"PF_R5G6B5_LIN", 16, 0, 0, 5, 6, 5, 0, 0, 0, 0},
    {"PF_D16_LIN", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_D24S8_LIN", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_F24S8_LIN", 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_F16_LIN", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

const char* const s_vertexNames[RENDER_VERTEX_COUNT] = {
    "RENDER_VERTEX_BSP",        "RENDER_VERTEX_COLOR",       "RENDER_VERTEX_MESH",
    "RENDER_VERTEX_TMESH",      "RENDER_VERTEX_BMESH",       "RENDER_VERTEX_BMESH4BONE",
    "RENDER_VERTEX_PRELITBSP",  "RENDER_VERTEX_PRELITBMESH",
};

// Sized by its initialisers rather than by the enum, so a new filter needs both a name here and a
// new upper bound in GetDesc.
const char* const s_filterNames[] = {
    "RENDER_FILTER_NONE", "RENDER_FILTER_POINT", "RENDER_FILTER_BILINEAR", "RENDER_FILTER_TRILINEAR",
    "RENDER_FILTER_ANISOTROPIC",
};

// The table row of a format; row 0 (unknown) for values outside 1-37.
const tPixelFormatInfo& FormatInfo(_tRenderPixelFormat format)
{
    int index = static_cast<int>(format);
    // Value 37 still selects its own row; 38 and negative values fall back to row 0, so the
    // returned reference is valid for any input.
    return s_formats[index > 0 && index < PF_COUNT ? index : 0];
}

}   // namespace

int GetBpp(_tRenderPixelFormat format)
{
    return FormatInfo(format).bpp;
}

const char* GetDesc(_tRenderPixelFormat format)
{
    // The pointer refers to a string literal, so callers may keep it and must not free it.
    return FormatInfo(format).name;
}

const char* GetDesc(_tRenderVertexType type)
{
    int index = static_cast<int>(type);
    // RENDER_VERTEX_COUNT (8) and RENDER_VERTEX_NONE (9) both take the fallback name.
    return index >= 0 && index < RENDER_VERTEX_COUNT ? s_vertexNames[index] : "RENDER_VERTEX_UNSUPORTED";
}

const char* GetDesc(_tRenderAALias aalias)
{
    switch (aalias)
    {
    case RENDER_AALIAS_2X: return "2x";
    case RENDER_AALIAS_4X: return "4x";
    default: return "None";
    }
}

const char* GetDesc(tRenderTFilter filter)
{
    int index = static_cast<int>(filter);
    return index >= RENDER_FILTER_NONE && index <= RENDER_FILTER_ANISOTROPIC ? s_filterNames[index] : "UNKNOWN";
}

void GetXARGB(_tRenderPixelFormat format, int& x, int& a, int& r, int& g, int& b)
{
    const tPixelFormatInfo& info = FormatInfo(format);
    // Every output is written even for unknown formats, so callers needn't initialise them.
    x = info.x;
    a = info.a;
    r = info.r;
    g = info.g;
    b = info.b;
}

void GetXLVU(_tRenderPixelFormat format, int& x, int& l, int& v, int& u)
{
    const tPixelFormatInfo& info = FormatInfo(format);
    // Taken from lx, not x: PF_X8L8V8U8 yields 8, 8, 8, 8 here but only zeros from GetXARGB.
    x = info.lx;
    l = info.l;
    v = info.v;
    u = info.u;
}

// ---- trace hooks ---------------------------------------------------------------------

void RenderTraceCfg(int channel, const tRenderCfg& cfg)
{
    GUARD_BEGIN("RenderTraceCfg");
    cDebugSystem::SendToLog(channel, "Render config: api %d adapter %d %dx%d windowed %d display %d zbuffer %d texture %d\n",
                            cfg.nApi, cfg.nAdapter, cfg.nWidth, cfg.nHeight, cfg.bWindowed, cfg.nDisplayBpp,
                            cfg.nZBufferBpp, cfg.nTextureBpp);
    // The configuration stores filter and antialias as plain integers, so the casts are needed to
    // pick the right GetDesc overload.
    cDebugSystem::SendToLog(channel, "  triplebuffer %d filter %s scale %d gamma %d brightness %d contrast %d\n",
                            cfg.bTripleBuffer, GetDesc(static_cast<tRenderTFilter>(cfg.nTextureFilter)),
                            cfg.nTextureScale, cfg.nGamma, cfg.nBrightness, cfg.nContrast);
    // With this line every configuration field has been logged except nReserved.
    cDebugSystem::SendToLog(channel, "  shadow %d shadowmap %d antialias %s postprocess %d dithering %d specular %d\n",
                            cfg.nShadowType, cfg.nShadowMapRes, GetDesc(static_cast<_tRenderAALias>(cfg.nAntialias)),
                            cfg.bPostProcess, cfg.bDithering, cfg.bSpecular);
    GUARD_END;
}

// Triple buffering, gamma, brightness, contrast, dithering and specular are not logged here;
// RenderTraceCfg prints the configuration's values for them.
void RenderTraceParams(int channel, const tRenderParam& p)
{
    GUARD_BEGIN("RenderTraceParams");
    cDebugSystem::SendToLog(channel, "Render params: api %d adapter %d %dx%d refresh %d windowed %d\n", p.nApi,
                            p.nAdapter, p.nWidth, p.nHeight, p.nRefreshRate, p.bWindowed);
    // A format of 0 prints as "UNKNOWN", which here means that the adapter offers none.
    cDebugSystem::SendToLog(channel, "  backbuffer %s depth %s\n", GetDesc(p.pfBackBuffer), GetDesc(p.pfDepth));
    // In each pair the format with alpha comes before the one without.
    cDebugSystem::SendToLog(channel, "  texture %s / %s cube %s / %s\n", GetDesc(p.pfTextureAlpha), GetDesc(p.pfTexture),
                            GetDesc(p.pfCubeAlpha), GetDesc(p.pfCube));
    // Each target format is followed by its matching depth format in parentheses.
    cDebugSystem::SendToLog(channel, "  target %s (%s) / %s (%s)\n", GetDesc(p.pfTargetAlpha),
                            GetDesc(p.pfTargetAlphaDepth), GetDesc(p.pfTarget), GetDesc(p.pfTargetDepth));
    cDebugSystem::SendToLog(channel, "  cube target %s (%s) / %s (%s)\n", GetDesc(p.pfCubeTargetAlpha),
                            GetDesc(p.pfCubeTargetAlphaDepth), GetDesc(p.pfCubeTarget), GetDesc(p.pfCubeTargetDepth));
    // Differing filter names show that the configured filter was lowered to suit the device.
    cDebugSystem::SendToLog(channel, "  envbump %s lumenvbump %s filter %s (effective %s) antialias %s\n",
                            GetDesc(p.pfEnvBump), GetDesc(p.pfLumEnvBump), GetDesc(p.nTextureFilter),
                            GetDesc(p.nEffectiveTextureFilter), GetDesc(p.nAntialias));
    GUARD_END;
}

// The bBufferKind flags are the only capabilities left out of this dump.
void RenderTraceCapability(int channel, const tRenderCapability& c)
{
    GUARD_BEGIN("RenderTraceCapability");
    cDebugSystem::SendToLog(channel, "Render caps: tnl %d blend %d gamma %d texture %dx%d aspect %d pow2 %d square %d\n",
                            c.bTnl, c.nMaxVertexBlendMatrixIndex, c.bFullScreenGamma, c.nTextureMaxWidth,
                            c.nTextureMaxHeight, c.nTextureMaxAspectRatio, c.bTexturePowOfTwo, c.bSquareTexture);
    cDebugSystem::SendToLog(channel,
                            "  dynamic %d wbuffer %d anisotropy %d postprocess %d cube %d mipcube %d envbump %d "
                            "lumenvbump %d projective %d compressed %d\n",
                            c.bDynamicTextures, c.bWBuffer, c.nMaxAnisotropy, c.bPostProcessing, c.bCubeMap,
                            c.bMipCubeMap, c.bEnvBumpMap, c.bLumEnvBumpMap, c.bProjectiveTextures,
                            c.bCompressedTextures);
    // The eight flags print without separators, in stage-operation order: 11110000 means
    // operations 0 to 3 are available and 4 to 7 are not.
    cDebugSystem::SendToLog(channel, "  operations %d%d%d%d%d%d%d%d stages %d memory %d\n", c.bStageOperation[0],
                            c.bStageOperation[1], c.bStageOperation[2], c.bStageOperation[3], c.bStageOperation[4],
                            c.bStageOperation[5], c.bStageOperation[6], c.bStageOperation[7], c.nMaxStages,
                            c.nTextureMemory);
    GUARD_END;
}
