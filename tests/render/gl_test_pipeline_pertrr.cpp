// The "PertRR" pipeline drawn by the Direct3D renderer on the stand-in's
// OpenGL backend (Mesa llvmpipe, headless): a background of a red left half
// and a blue right half, and one PertRR surface over the middle of the
// screen, masked, copied and drawn through its normal map (pass 2 blends
// nothing in). With a flat normal map the surface shows the screen copy
// unchanged; a tilted one pulls the red half into the surface. Both
// pictures are compared with their references and analytic probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_item_corpus.h"
#include "data_item_test_support.h"
#include "gl_render_fixture.h"
#include "golden_image_support.h"
#include "io/mem_file.h"
#include "render/pipeline_pertrr.h"
#include "render/render_dx.h"
#include "render/render_pipeline_param.h"
#include "render/render_screenshot.h"
#include "render/rsd_manager.h"
#include "render/rsd_pertrr.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "render_interface_support.h"

namespace {

const unsigned kPertRRClear = 0xFF000000u;
const unsigned kRed = 0xFFE02020u;
const unsigned kBlue = 0xFF2020E0u;

struct tPertRRScene
{
    int width = 0, height = 0;
    int red = -1, blue = -1, surface = -1;
    cRSDPertRRDX* stream = nullptr;
    m4x4 bone;
    const m4x4* boneTMs[1];
    unsigned mask[2] = {1u, 0u};
};
tPertRRScene g_pertrr;


void DrawPertRRScene(void*)
{
    render->BeginFrame(kPertRRClear);
    render->DisableFog();
    // The background in camera space (flags 0): x < 0 red, x > 0 blue.
    unsigned short indices[6] = {0, 1, 2, 1, 3, 2};
    tVXBsp left[4] = {Bsp(-50, 50, 20, 0, 0), Bsp(0, 50, 20, 1, 0), Bsp(-50, -50, 20, 0, 1), Bsp(0, -50, 20, 1, 1)};
    tVXBsp right[4] = {Bsp(0, 50, 20, 0, 0), Bsp(50, 50, 20, 1, 0), Bsp(0, -50, 20, 0, 1), Bsp(50, -50, 20, 1, 1)};
    render->SetShader(g_pertrr.red, -1);
    render->PushDynamicElements(left, 4, indices, 6, RENDER_VERTEX_BSP, 0);
    render->SetShader(g_pertrr.blue, -1);
    render->PushDynamicElements(right, 4, indices, 6, RENDER_VERTEX_BSP, 0);
    render->Flush();
    // The world's two drawings of its PertRR models: the mask, then the picture.
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 1);
    g_pertrr.stream->Draw(g_pertrr.surface, g_pertrr.boneTMs, nullptr, g_pertrr.mask);
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
    g_pertrr.stream->Draw(g_pertrr.surface, g_pertrr.boneTMs, nullptr, g_pertrr.mask);
    render->EndFrame(1);
}

// One square mesh of half size a in the xy plane, bound to "surface".
cDataItemNode* SquareTree(const cDataItemDefPool& pool, float a)
{
    cDataItemNode* root = static_cast<cDataItemNode*>(cDataItemDefPool::CreateItem("model", cDataItem::NODE));
    cDataItemNode* mesh = static_cast<cDataItemNode*>(pool.CreateItem("mesh"));
    root->Set(mesh, -1);
    cDataItemLiteral* bone = static_cast<cDataItemLiteral*>(pool.CreateItem("bone"));
    bone->Set("surface", -1);
    mesh->Set(bone, -1);
    const float pos[4][3] = {{-a, a, 0}, {a, a, 0}, {-a, -a, 0}, {a, -a, 0}};
    const float nor[3] = {0, 0, -1};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    cDataItemCustom* p = static_cast<cDataItemCustom*>(pool.CreateItem("vertex_pos"));
    cDataItemCustom* n = static_cast<cDataItemCustom*>(pool.CreateItem("vertex_nor"));
    cDataItemCustom* t = static_cast<cDataItemCustom*>(pool.CreateItem("vertex_uv"));
    for (int v = 0; v < 4; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            static_cast<cDataItemFloat*>(p->GetSubItem(k))->Set(pos[v][k], v);
            static_cast<cDataItemFloat*>(n->GetSubItem(k))->Set(nor[k], v);
        }
        for (int k = 0; k < 2; ++k)
            static_cast<cDataItemFloat*>(t->GetSubItem(k))->Set(uv[v][k], v);
    }
    mesh->Set(p, -1);
    mesh->Set(n, -1);
    mesh->Set(t, -1);
    cDataItemCustom* list = static_cast<cDataItemCustom*>(pool.CreateItem("triangle_indexed"));
    const int triangles[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i)
        static_cast<cDataItemInt*>(list->GetSubItem(i % 3))->Set(triangles[i], i / 3);
    mesh->Set(list, -1);
    return root;
}

class cPertRRGlTest : public cRenderDXGlFixture
{
protected:
    void SetUp() override
    {
        cRenderDXGlFixture::SetUp();
        DeclareMeshItems(m_file.GetDefPool());
    }
    void ReleaseScene() override
    {
        if (rsdManager)
            while (rsdManager->GetNumInstances())
                rsdManager->DeleteStreamData(rsdManager->GetInstance(0));
        g_pertrr = tPertRRScene();
    }
    // A "PertRR" shader over the normal map: screen displacement 64 / 640
    // and 64 / 480 per unit of the normal, no wave, pass 2 blending ZERO, ONE.
    int Surface(const char* name, const char* normalMap)
    {
        float f[25] = {1, 1, 0, 0, 64, 0, 0, 64, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, -0.33f, 2, 0.6f, 0.6f, 0, 0};
        std::string body = "BeginShader() BeginPipeline('PertRR') DrawingState(0, SHADER_ZERO) "
                           "DrawingState(1, SHADER_ONE) ";
        for (int i = 0; i < 25; ++i)
            body += "SetParam(" + std::to_string(i) + ", " + std::to_string(f[i]) + ") ";
        body += std::string("BeginStage() Texture('") + normalMap + "') NoMipMap() EndStage() ";
        body += "BeginStage() Texture('* Type: TargetTexture Name: Frame Width: " + std::to_string(g_pertrr.width) +
                " Height: " + std::to_string(g_pertrr.height) + "') NoMipMap() EndStage() ";
        body += "BeginStage() Texture('env.tga') EndStage() EndPipeline() EndShader()";
        EXPECT_EQ(shaderManager->ExecuteBuffer(("function " + std::string(name) + "() " + body + " end\n").c_str()), 1);
        return shaderManager->LoadShader(name);
    }
    // The picture the scene callback draws, alpha set.
    std::vector<unsigned> Shoot() { return Frame(DrawPertRRScene, g_pertrr.width, g_pertrr.height); }

    cTestDataItemFile m_file;
    std::vector<char> m_block;
};

}   // namespace

TEST_F(cPertRRGlTest, FlatNormalMapShowsTheScreenCopyAndATiltedOneDisplacesIt)
{
    // Textures of any size (the frame texture matches the target) and projected texture coordinates.
    sim::tAdapter broken = sim::DefaultAdapter();
    broken.capsFail = true;
    sim::tAdapter adapter = sim::DefaultAdapter();
    adapter.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_POW2);
    sim::SetAdapters({broken, adapter});
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());
    g_pertrr.width = int(render->GetWidth());
    g_pertrr.height = int(render->GetHeight());
    ASSERT_EQ(g_pertrr.width, 320);
    ASSERT_EQ(g_pertrr.height, 240);

    WriteFile("red.tga", Tga32(4, 4, std::vector<unsigned>(16, kRed)));
    WriteFile("blue.tga", Tga32(4, 4, std::vector<unsigned>(16, kBlue)));
    WriteFile("env.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFFFFFFFu)));
    // Texels (n + 1) / 2: the flat normal (0, 0, 1), the tilted one (0.6, 0, 0.8).
    WriteFile("flat.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFF8080FFu)));
    WriteFile("tilted.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFCC80E6u)));
    ASSERT_EQ(shaderManager->ExecuteBuffer(
                  "function Red() BeginShader() BeginStage() Texture('red.tga') EndStage() EndShader() end\n"
                  "function Blue() BeginShader() BeginStage() Texture('blue.tga') EndStage() EndShader() end\n"),
              1);
    g_pertrr.red = shaderManager->LoadShader("Red");
    g_pertrr.blue = shaderManager->LoadShader("Blue");
    const int flat = Surface("Flat", "flat.tga");
    const int tilted = Surface("Tilted", "tilted.tga");
    ASSERT_GE(flat, 0);
    ASSERT_GE(tilted, 0);
    cPertRRDX* pipeline = static_cast<cPertRRDX*>(shaderManager->GetShader(flat)->GetRenderPipeline());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(pipeline->IsUsable(), 1);
    EXPECT_EQ(pipeline->GetScreenTextureSize(), 128);

    // The surface at z 10 covers the middle half of the screen.
    float x = 0, y = 0;
    render->Transform3dTo2dCameraSpace(tVect3(1.0f, 0.0f, 10.0f), x, y);
    const float half = float(g_pertrr.width) / 4.0f / (x - float(g_pertrr.width) / 2.0f);
    cDataItemNode* root = SquareTree(*m_file.GetDefPool(), half);
    m_file.SetRoot(root);
    cRSD* built = rsdManager->InstanceStreamData("RSDPertRRXBOX");
    ASSERT_EQ(static_cast<cRSDGeometry*>(built)->Instance(root), 1);
    const std::string bytes = WrittenBytes([built](FILE* f) { built->Save(f); });
    rsdManager->DeleteStreamData(built);
    m_block.assign(bytes.begin(), bytes.end());
    cMemFile file;
    file.Open(m_block.data(), int64_t(m_block.size()));
    g_pertrr.stream = static_cast<cRSDPertRRDX*>(rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file));
    ASSERT_NE(g_pertrr.stream, nullptr);
    g_pertrr.bone = i4x4;
    g_pertrr.bone.m[3][2] = 10.0f;
    g_pertrr.boneTMs[0] = &g_pertrr.bone;

    const int w = g_pertrr.width, h = g_pertrr.height;
    auto at = [&](const std::vector<unsigned>& image, int px, int py) { return image[size_t(py) * w + size_t(px)]; };
    const int row = h / 2;

    // The background as drawn (16-bit textures round the colours a little).
    g_pertrr.surface = flat;
    const std::vector<unsigned> flatImage = Shoot();
    const unsigned red = at(flatImage, w / 10, row), blue = at(flatImage, w * 9 / 10, row);
    EXPECT_LE(ChannelDifference(red, kRed), 8) << std::hex << red;
    EXPECT_LE(ChannelDifference(blue, kBlue), 8) << std::hex << blue;

    // Flat: every pixel is the background's, away from the halves' seam
    // (which the 128 x 128 screen texture blurs); inside the surface exactly.
    size_t wrong = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            if (std::abs(px - w / 2) > 6)
                wrong += ChannelDifference(at(flatImage, px, py), px < w / 2 ? red : blue) > 2;
    EXPECT_EQ(wrong, 0u) << "the flat surface shows the frame as it was";
    EXPECT_EQ(at(flatImage, w * 525 / 1000 + 4, row), blue);
    EXPECT_EQ(at(flatImage, w * 3 / 10, row), red);
    EXPECT_EQ(at(flatImage, w * 7 / 10, row), blue);
    EXPECT_TRUE(MatchesGolden(TARVIK_RENDER_GOLDEN_DIR, "pertrr_flat.tga", w, h, flatImage));

    // Tilted: the lookup is u' = 0.06 + 0.8 u, v' = 0.8 v. Inside the
    // surface, screen u between 0.5 and 0.55 (blue behind) shows red; the
    // fixed point u = 0.3 stays red, u = 0.7 blue; outside nothing moves.
    g_pertrr.surface = tilted;
    const std::vector<unsigned> tiltedImage = Shoot();
    EXPECT_EQ(at(tiltedImage, w * 525 / 1000, row), red) << std::hex << at(tiltedImage, w * 525 / 1000, row);
    EXPECT_EQ(at(tiltedImage, w * 3 / 10, row), red);
    EXPECT_EQ(at(tiltedImage, w * 7 / 10, row), blue);
    EXPECT_EQ(at(tiltedImage, w / 10, row), red);
    EXPECT_EQ(at(tiltedImage, w * 9 / 10, row), blue);
    EXPECT_EQ(at(tiltedImage, w * 525 / 1000, h / 20), blue) << "above the surface";
    EXPECT_TRUE(MatchesGolden(TARVIK_RENDER_GOLDEN_DIR, "pertrr_tilted.tga", w, h, tiltedImage));
}
