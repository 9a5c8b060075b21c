// The demo's screen-refraction surface (demo_pertrr.h).
#include "demo_pertrr.h"

#include "demo_data_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/guard.h"
#include "io/mem_file.h"
#include "math/matrix.h"
#include "platform/d3d8/sim_config.h"
#include "render/data_item.h"
#include "render/data_item_def_pool.h"
#include "render/render.h"
#include "render/render_interface.h"
#include "render/render_pipeline_param.h"
#include "render/rsd_manager.h"
#include "render/shader_manager.h"
#include "render/texture.h"

namespace {

// Puts one refracting square into the demo's scene. Before the renderer exists the simulated
// card's caps are changed; then the script and ripple texture are written, the shader is loaded
// and the geometry stream is built. That stream makes a round trip: a data-item tree is instanced,
// saved to a temporary file, and the bytes are loaded into a second stream, which is the one
// drawn. The stream pointer and shader index are the state shared by init, frame and done, and
// drawing needs both to be valid.
cRSDGeometry* g_pStream = nullptr;
int g_nShader = -1;
int g_nFrames = 0;
// Init fills this matrix, with the translation (2.5, 1.25, 2) in its last row, so the square
// covers x 1.5 to 3.5 and y 0.25 to 2.25 at z 2. g_boneTMs holds its address, so a change here
// reaches the next draw.
m4x4 g_bone;
const m4x4* g_boneTMs[1] = {&g_bone};
unsigned int g_boneMask[2] = {1u, 0u};

// The shader: a normal map of gentle ripples, the frame texture at the
// target's size and a pale environment map.
std::string ShaderScript(int width, int height)
{
    // The frame texture's size is spliced in as text: a 640 x 480 window gives "Width: 640 Height:
    // 480". Four backslashes in this literal become two in the script, which the script's own
    // string escape reduces to one.
    return "-- The demo's screen-refraction surface, written by the demo.\n"
           "function DemoPertRR()\n"
           "  BeginShader()\n"
           "  BeginPipeline(\"PertRR\")\n"
           "  SetParam(0, 1) SetParam(1, 1) SetParam(2, 0) SetParam(3, 0)\n"
           "  SetParam(4, 8) SetParam(5, 0) SetParam(6, 0) SetParam(7, 8)\n"
           "  SetParam(8, 1) SetParam(9, 1) SetParam(10, 0) SetParam(11, 0)\n"
           "  SetParam(12, 1) SetParam(13, 0) SetParam(14, 0) SetParam(15, 1)\n"
           "  SetParam(16, 0.8) SetParam(17, 0.9) SetParam(18, 1) SetParam(19, -0.33)\n"
           "  SetParam(20, 2) SetParam(21, 0.6) SetParam(22, 0.6) SetParam(23, 0.05) SetParam(24, 0.05)\n"
           "  BeginStage() Texture(\"Textures\\\\demo_ripple.tga\") EndStage()\n"
           "  BeginStage() Texture(\"* Type: TargetTexture Name: DemoFrame Width: " +
           std::to_string(width) + " Height: " + std::to_string(height) +
           "\") NoMipMap() EndStage()\n"
           "  BeginStage() Texture(\"Textures\\\\demo_checker.tga\") EndStage()\n"
           "  EndPipeline()\n"
           "  EndShader()\n"
           "end\n";
}

// Returns 1 when both files were dealt with. Init does not read the result: whether the script can
// be executed decides there.
int WriteMissingData(int width, int height)
{
    // On later runs the directories already exist and mkdir fails with EEXIST, so its result is
    // not looked at.
    mkdir(DemoDataPath("Shaders").c_str(), 0755);
    mkdir(DemoDataPath("Textures").c_str(), 0755);
    int ok = 1;
    // The &= does not short-circuit, so the texture is still attempted after the script has
    // failed.
    ok &= DemoDataWriteText(DemoDataPath("Shaders/demo_pertrr.shd"), ShaderScript(width, height));
    {
        // Normals leaning along x in bands: rgb = (normal + 1) / 2.
        static unsigned int pixels[64 * 64];
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                // Each band is 8 pixels wide. Columns 0 to 7 get 0xA0, a normal x of about +0.25,
                // and columns 8 to 15 get 0x60, about -0.25. Eight bands fit in 64 pixels, so the
                // last differs from the first and the pattern repeats without a double-width band.
                const int lean = ((x / 8) & 1) ? 0x60 : 0xA0;
                pixels[y * 64 + x] = 0xFF000000u | unsigned(lean) << 16 | 0x80u << 8 | 0xF0u;
            }
        // The lambda can use pixels without capturing it because the array is static.
        ok &= DemoDataWriteFile(DemoDataPath("Textures/demo_ripple.tga"),
                                [](const char* temp) { return cTexture::SaveTga(temp, 64, 64, pixels); });
    }
    return ok;
}

// Turns interleaved values into one sub-item per component: with width 3, values[5] is vertex 1's
// z and goes to sub-item 2 at index 1. The array must hold count * width floats, and width must
// match the number of FLOAT entries in the item's definition.
cDataItemCustom* Floats(const cDataItemDefPool& pool, const char* name, const float* values, int count, int width)
{
    cDataItemCustom* item = static_cast<cDataItemCustom*>(pool.CreateItem(name));
    for (int v = 0; v < count; ++v)
        for (int k = 0; k < width; ++k)
            static_cast<cDataItemFloat*>(item->GetSubItem(k))->Set(values[v * width + k], v);
    return item;
}

// A square of 2 x 2 units facing -z, two triangles, bound to "surface".
cDataItemNode* SurfaceTree(const cDataItemDefPool& pool)
{
    // "model" has no definition in the pool, so the root is made by the static call that takes its
    // type; the items below it are created by name from the pool.
    cDataItemNode* root = static_cast<cDataItemNode*>(cDataItemDefPool::CreateItem("model", cDataItem::NODE));
    cDataItemNode* mesh = static_cast<cDataItemNode*>(pool.CreateItem("mesh"));
    root->Set(mesh, -1);
    cDataItemLiteral* bone = static_cast<cDataItemLiteral*>(pool.CreateItem("bone"));
    bone->Set("surface", -1);
    mesh->Set(bone, -1);
    // Corners run top left, top right, bottom left, bottom right. The normals and texture
    // coordinates below use the same order, with v = 0 at the top edge.
    const float pos[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
    const float nor[] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    mesh->Set(Floats(pool, "vertex_pos", pos, 4, 3), -1);
    mesh->Set(Floats(pool, "vertex_nor", nor, 4, 3), -1);
    mesh->Set(Floats(pool, "vertex_uv", uv, 4, 2), -1);
    cDataItemCustom* list = static_cast<cDataItemCustom*>(pool.CreateItem("triangle_indexed"));
    // The triangles share the edge between corners 1 and 2 and turn the same way, so both face the
    // same side.
    const int triangles[] = {0, 1, 2, 2, 1, 3};
    // i % 3 picks the corner's sub-item and i / 3 the triangle: i = 4 stores corner 1 as the
    // second corner of triangle 1.
    for (int i = 0; i < 6; ++i)
        static_cast<cDataItemInt*>(list->GetSubItem(i % 3))->Set(triangles[i], i / 3);
    mesh->Set(list, -1);
    return root;
}

// The stream from the tree, saved and read back as a model file brings it.
cRSDGeometry* BuildStream()
{
    // The definitions must exist before SurfaceTree asks for items by name. Each type list ends
    // with -1, and its length sets how many sub-items Floats and the index loop may address.
    cDataItemDefPool pool;
    pool.AddItemDef("mesh", cDataItem::NODE, -1);
    pool.AddItemDef("bone", cDataItem::LITERAL, -1);
    pool.AddItemDef("vertex_pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool.AddItemDef("vertex_nor", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool.AddItemDef("vertex_uv", cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool.AddItemDef("triangle_indexed", cDataItem::INT, cDataItem::INT, cDataItem::INT, -1);
    cDataItem* root = SurfaceTree(pool);
    cRSDGeometry* built = static_cast<cRSDGeometry*>(rsdManager->InstanceStreamData("RSDPertRRXBOX"));
    // The tree is destroyed on the next line whether or not this worked, so the save below has to
    // manage with what the stream itself holds.
    const int instanced = built && built->Instance(static_cast<cDataItemNode*>(root));
    cDataItemDefPool::DestroyItem(root);
    std::vector<char> block;
    // An empty block is the one sign of failure from here on: no instance, no temporary file,
    // nothing written or a short read all end in a null result.
    if (instanced)
        if (FILE* file = tmpfile())
        {
            built->Save(file);
            const long size = ftell(file);
            rewind(file);
            block.resize(size > 0 ? size_t(size) : 0);
            if (!block.empty() && fread(block.data(), 1, block.size(), file) != block.size())
                block.clear();
            fclose(file);
        }
    // This first stream served to produce the bytes, so it goes on the failing paths too.
    if (built)
        rsdManager->DeleteStreamData(built);
    if (block.empty())
        return nullptr;
    // The memory file reads out of block, which has to stay alive until the load call has
    // returned.
    cMemFile file;
    file.Open(block.data(), int64_t(block.size()));
    return static_cast<cRSDGeometry*>(rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file));
}

}   // namespace

void DemoPertRRPrepare()
{
    GUARD_BEGIN("cDemo::DemoPertRRPrepare");
    // The default card rounds texture sides to powers of two, and a 640 x 480
    // target then fits no frame texture: the refraction would show nothing.
    sim::tAdapter adapter = sim::DefaultAdapter();
    // The adapter is a copy of the default one with this single bit cleared; its other caps stay
    // as they were.
    adapter.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_POW2);
    sim::SetAdapters({adapter});
    GUARD_END;
}

int DemoPertRRInit()
{
    GUARD_BEGIN("cDemo::DemoPertRRInit");
    if (!render || !shaderManager || !rsdManager || !renderInterface)
        return 0;
    const tRenderCfg& cfg = renderInterface->GetConfig();
    WriteMissingData(cfg.nWidth, cfg.nHeight);
    if (!shaderManager->ExecuteScript("Shaders\\demo_pertrr.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: Shaders\\demo_pertrr.shd not found\n");
        return 0;
    }
    shaderManager->BeginShadersLoad();
    g_nShader = shaderManager->LoadShader("DemoPertRR");
    shaderManager->EndShadersLoad();
    // The stream is built even when the shader failed to load. The result needs both, and Done
    // releases whichever of them exists.
    g_pStream = BuildStream();
    // Over the right quad of the test scene, a little in front of it.
    g_bone = m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5f, 1.25f, 2.0f, 1);
    const int ready = g_nShader >= 0 && g_pStream;
    cDebugSystem::SendToLog(CH_APP, "demo: PertRR surface %s (shader %d, post-processing %s)\n",
                            ready ? "ready" : "missing", g_nShader, cfg.bPostProcess ? "on" : "off");
    return ready;
    GUARD_END;
}

void DemoPertRRFrame(int)
{
    GUARD_BEGIN("cDemo::DemoPertRRFrame");
    if (!render || !g_pStream || g_nShader < 0 || !renderInterface)
        return;
    // Earlier drawing is sent off before the masking value changes below.
    render->Flush();
    // As the world draws its PertRR models: the mask first, then the picture.
    if (renderInterface->GetConfig().bPostProcess)
    {
        render->SetPipelineValue(int(RENDER_PARAM_MASKING), 1);
        g_pStream->Draw(g_nShader, g_boneTMs, nullptr, g_boneMask);
        // Back to 0 before the second draw, which would otherwise be another mask pass and leave
        // the request set for whatever is drawn next.
        render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
    }
    g_pStream->Draw(g_nShader, g_boneTMs, nullptr, g_boneMask);
    // Counts frames that reached the draw, so the message appears once, on the fourth.
    if (++g_nFrames == 4)
        cDebugSystem::SendToLog(CH_APP, "demo: PertRR surface drawn in 4 frames\n");
    GUARD_END;
}

void DemoPertRRDone()
{
    GUARD_BEGIN("cDemo::DemoPertRRDone");
    if (g_pStream && rsdManager)
        rsdManager->DeleteStreamData(g_pStream);
    // Cleared so that a later frame draws nothing and a second Done has nothing to release.
    g_pStream = nullptr;
    if (shaderManager && g_nShader >= 0)
        shaderManager->DeleteShader(g_nShader);
    g_nShader = -1;
    g_nFrames = 0;
    GUARD_END;
}
