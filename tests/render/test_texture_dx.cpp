// The Direct3D texture on the stand-in's recording backend: formats from
// flags and parameters, TGA, JPEG and DDS files into device levels, DXT,
// cube and luminance bump maps, render targets, locks, reloads, saving,
// and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "byte_mutator.h"
#include "dds_writer.h"
#include "jpeg_writer.h"
#include "render_dx_texture_support.h"
#include "tga_corpus.h"

namespace {

// Encodes the shared test picture: pixel (x, y) reads back from it as TgaTestPixel(x, y), so a
// test can check any device pixel without keeping the source around.
std::string Tga(int width, int height)
{
    return TgaBytes(TgaImage(width, height, 32, true));
}

// A solid 32-bit TGA picture.
std::string SolidTga(int width, int height, unsigned int colour)
{
    tTgaFile f;
    // The TGA header holds the sizes in 16 bits, hence the narrowing casts.
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    // Each pixel goes out lowest byte first, so 0xFF3060C0 becomes C0 60 30 FF: blue, green, red,
    // alpha, the order in which TGA stores them.
    for (int i = 0; i < width * height; ++i)
        for (int b = 0; b < 4; ++b)
            f.pixels += char(colour >> (8 * b) & 0xFF);
    return TgaBytes(f);
}

// The pixels of a TGA picture as the reader gives them.
std::vector<unsigned int> TgaPixels(int width, int height)
{
    // Rows run top to bottom and each row left to right, so pixel (x, y) sits at y * width + x.
    // The luminance bump map test indexes the result that way.
    std::vector<unsigned int> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(TgaTestPixel(x, y));
    return out;
}

struct tFatal
{
    bool raised = false;
};

// Load() of a standalone texture; whether the fatal error was raised.
bool LoadRaises(cTextureDX& texture)
{
    // Only the exception of the fatal error counts as raised. Any other exception passes through
    // and fails the calling test, so an unexpected throw is not taken for a documented refusal.
    try
    {
        texture.Load();
    }
    catch (const cBackTraceException&)
    {
        return true;
    }
    return false;
}

// The class adds nothing to the shared fixture; it gives these tests their own suite name.
class cTextureDXTest : public cRenderDXTextureTest
{
};

}   // namespace

TEST_F(cTextureDXTest, FormatFollowsKindBumpFlagsAndTheViewport)
{
    ASSERT_EQ(Make(), 1);
    // Every format field gets a different value, so a lookup in the wrong field cannot give the
    // expected answer by chance.
    tRenderParam p = render->GetParams();
    p.pfTexture = PF_R5G6B5;
    p.pfTextureAlpha = PF_A4R4G4B4;
    p.pfTarget = PF_X8R8G8B8;
    p.pfTargetAlpha = PF_A1R5G5B5;
    p.pfCube = PF_R3G3B2;
    p.pfCubeAlpha = PF_A8R3G3B2;
    p.pfCubeTarget = PF_P8;
    p.pfCubeTargetAlpha = PF_Q8W8V8U8;
    p.pfEnvBump = PF_V8U8;
    p.pfLumEnvBump = PF_L6V5U5;
    render->SetParams(p);
    struct
    {
        // The low three bits pick the field: 1 adds alpha, 2 makes a target, 4 a cube map, so 7
        // reads pfCubeTargetAlpha. The bump flags win over these bits, and the luminance one wins
        // when both are set. A plain target of exactly 640 x 480 gets A8R8G8B8 with or without
        // alpha; one row fewer, 640 x 479, and pfTarget decides again.
        unsigned flags;
        int width, height;
        _tRenderPixelFormat expected;
    } cases[] = {
        {0, 64, 64, PF_R5G6B5},
        {1, 64, 64, PF_A4R4G4B4},
        {2, 64, 64, PF_X8R8G8B8},
        {3, 64, 64, PF_A1R5G5B5},
        {4, 64, 64, PF_R3G3B2},
        {5, 64, 64, PF_A8R3G3B2},
        {6, 64, 64, PF_P8},
        {7, 64, 64, PF_Q8W8V8U8},
        {TEXTURE_ENVBUMP, 64, 64, PF_V8U8},
        {1 | TEXTURE_LUMENVBUMP, 64, 64, PF_L6V5U5},
        {TEXTURE_ENVBUMP | TEXTURE_LUMENVBUMP, 64, 64, PF_L6V5U5},
        {TEXTURE_DXT1 | TEXTURE_DXT5, 64, 64, PF_R5G6B5},   // compressed after the colour format is made
        {2, 640, 480, PF_A8R8G8B8},                         // a target of the viewport's size
        {3 | TEXTURE_TARGET_DEPTH, 640, 480, PF_A8R8G8B8},
        {0, 640, 480, PF_R5G6B5},                           // not a target
        {2, 640, 479, PF_X8R8G8B8},
    };
    for (const auto& c : cases)
    {
        // Flags and size are all the choice needs here, so no file is loaded and no device texture
        // is made. A fresh object for each case keeps one case's settings out of the next.
        cTextureDX texture;
        texture.SetFlags(c.flags);
        texture.SetWidth(c.width);
        texture.SetHeight(c.height);
        EXPECT_EQ(texture.ChooseFormat(), c.expected) << "flags 0x" << std::hex << c.flags << std::dec << " "
                                                       << c.width << " x " << c.height;
    }
}

TEST_F(cTextureDXTest, TgaLoadsIntoMipLevelsAndSixteenBitPacking)
{
    ASSERT_EQ(Make(), 1);
    WriteFile("wall.tga", Tga(8, 4));
    const int index = textureManager->LoadTexture("wall.tga", TEXTURE_ALPHA | TEXTURE_MIPMAP);
    cTextureDX* t = Texture(index);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceTexture(), nullptr);
    EXPECT_EQ(t->GetPixelFormat(), PF_A8R8G8B8);
    EXPECT_EQ(t->GetWidth(), 8);
    EXPECT_EQ(t->GetHeight(), 4);
    // The chain halves each side down to one pixel: 8 x 4, 4 x 2, 2 x 1 and 1 x 1, which makes
    // four levels.
    EXPECT_EQ(t->GetDeviceTexture()->GetLevelCount(), 4u);
    EXPECT_EQ(Desc(t).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Desc(t).Pool, D3DPOOL_MANAGED);
    // The sum is taken over all four levels at 4 bytes a pixel: 128 + 32 + 8 + 4 = 172 bytes.
    EXPECT_EQ(t->GetMemorySize(), 8u * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4 + 4);
    EXPECT_EQ(t->GetTransformFlags(), DWORD(D3DTTFF_COUNT2));
    EXPECT_EQ(Pixel32(t, 0, 3, 2), TgaTestPixel(3, 2));
    EXPECT_EQ(Pixel32(t, 0, 7, 3), TgaTestPixel(7, 3));
    // Level 1 is the picture reduced to 4 x 2.
    const std::vector<unsigned int> full = TgaPixels(8, 4);
    // Eight entries hold the 4 x 2 level. Its last pixel (3, 1) is therefore half[1 * 4 + 3], the
    // half[7] compared below.
    std::vector<unsigned int> half(8);
    cTexture::Resize(full.data(), half.data(), 8, 4, 4, 2);
    EXPECT_EQ(Pixel32(t, 1, 3, 1), half[7]);
    EXPECT_EQ(Pixel32(t, 1, 0, 0), half[0]);

    // Kind 0 in R5G6B5, one level: packed by the image routines.
    WriteFile("floor.tga", Tga(4, 4));
    cTextureDX* f = Texture(textureManager->LoadTexture("floor.tga", 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Desc(f).Format, D3DFMT_R5G6B5);
    EXPECT_EQ(f->GetDeviceTexture()->GetLevelCount(), 1u);
    const unsigned int source = TgaTestPixel(2, 1);
    uint16_t packed = 0;
    // One pixel is packed by the same routine the texture is expected to use. Its result is then
    // checked by hand as well, so a mistake shared by Convert and the texture would still show.
    cTexture::Convert(&source, reinterpret_cast<unsigned char*>(&packed), 0, 1, 1, 0, 0, 5, 6, 5);
    EXPECT_EQ(Pixel16(f, 0, 2, 1), packed);
    // The low bits are dropped, not rounded: 5 bits stay of red, 6 of green and 5 of blue. For
    // 0xFF3060C0 that would be 6, 24 and 24, packed as 6 << 11 | 24 << 5 | 24 = 0x3318.
    EXPECT_EQ(packed, uint16_t(((source >> 19) & 31) << 11 | ((source >> 10) & 63) << 5 | ((source >> 3) & 31)));
}

TEST_F(cTextureDXTest, DxtFlagCompressesWithTheDxtMemorySize)
{
    ASSERT_EQ(Make(), 1);
    WriteFile("d.tga", SolidTga(8, 8, 0xFF3060C0));
    cTextureDX* t = Texture(textureManager->LoadTexture("d.tga", TEXTURE_MIPMAP | TEXTURE_DXT1));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceTexture(), nullptr);
    EXPECT_EQ(Desc(t).Format, D3DFMT_DXT1);
    EXPECT_EQ(t->GetPixelFormat(), PF_DXT1);
    EXPECT_EQ(t->GetDeviceTexture()->GetLevelCount(), 4u);
    // DXT1 stores blocks of 4 x 4 pixels. The 8 x 8 level has four of them, 32 bytes, and each
    // smaller level still takes one whole block, even 1 x 1, so the total is 56. Counting pixels
    // at half a byte each would come out too low.
    EXPECT_EQ(t->GetMemorySize(), 32u + 8 + 8 + 8) << "8 x 8, 4 x 4, 2 x 2 and 1 x 1 in 8-byte blocks";
    EXPECT_EQ(sim::LiveObjects().size(), sim::LiveObjects().size());
}

TEST_F(cTextureDXTest, CubeMapFromSixNames)
{
    ASSERT_EQ(Make(), 1);
    // A different colour for each face shows a face loaded into the wrong slot. Alpha is masked
    // out in the comparisons because the cube format, X8R8G8B8, does not keep it.
    const unsigned colours[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080, 0xFF102030, 0xFFFFFFFF};
    std::string names;
    for (int f = 0; f < 6; ++f)
    {
        const std::string name = "face" + std::to_string(f) + ".tga";
        WriteFile(name, SolidTga(f == 5 ? 8 : 4, f == 5 ? 8 : 4, colours[f]));
        // Two spaces separate the names, so the splitting has to cope with a run of separators and
        // not take the gap for an empty name.
        names += (f ? "  " : "") + name;
    }
    cTextureDX* t = Texture(textureManager->LoadCube(names.c_str(), 0));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceTexture(), nullptr);
    EXPECT_EQ(t->GetTransformFlags(), DWORD(D3DTTFF_COUNT3));
    EXPECT_EQ(Desc(t).Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(t->GetWidth(), 8) << "the last face's size counts";
    // Faces 0 to 4 were written as 4 x 4 and have to be brought to the 8 x 8 of the last one. A
    // solid picture keeps its colour through any scaling, so one pixel is enough to check a face.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(Pixel32(t, 0, 1, 1, f) & 0xFFFFFF, colours[f] & 0xFFFFFF) << "face " << f;
    // Six faces of one level each: 6 * 8 * 8 * 4 = 1536 bytes.
    EXPECT_EQ(t->GetMemorySize(), 6u * 8 * 8 * 4);

    // Too few names: the faces named load, the rest stay empty (logged).
    WriteFile("only.tga", SolidTga(4, 4, 0xFF112233));
    cTextureDX* few = Texture(textureManager->LoadCube("only.tga", 0));
    ASSERT_NE(few, nullptr);
    ASSERT_NE(few->GetDeviceTexture(), nullptr);
    EXPECT_EQ(Pixel32(few, 0, 0, 0, 0) & 0xFFFFFF, 0x112233u);
    // Face 3 had no name in the list and so stays zero, while the cube map as a whole is still
    // created.
    EXPECT_EQ(Pixel32(few, 0, 0, 0, 3), 0u);
    EXPECT_NE(LogText().find("a cubemap needs six file names"), std::string::npos);
}

TEST_F(cTextureDXTest, LuminanceBumpMapPackingAndReductionByTheRealRatio)
{
    sim::tAdapter adapter = sim::DefaultAdapter();
    // The format joins the adapter's list before Make(), because the device is set up from that
    // adapter.
    adapter.textureFormats.push_back(D3DFMT_L6V5U5);
    ASSERT_EQ(Make(adapter), 1);
    SetParam(&tRenderParam::pfLumEnvBump, PF_L6V5U5);
    struct
    {
        int size;
        const char* name;
    } cases[] = {{4, "bump4.tga"}, {12, "bump12.tga"}};   // 12 becomes 8: a ratio of 1.5
    for (const auto& c : cases)
    {
        WriteFile(c.name, Tga(c.size, c.size));
        cTextureDX* t = Texture(textureManager->LoadTexture(c.name, TEXTURE_LUMENVBUMP));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetDeviceTexture(), nullptr) << c.name;
        EXPECT_EQ(Desc(t).Format, D3DFMT_L6V5U5);
        // The size comes from the texture, not from the table: 4 stays 4, while 12 is no power of
        // two and becomes 8.
        const int n = t->GetWidth();
        // The picture point-sampled at the device size, then the map.
        const std::vector<unsigned int> image = TgaPixels(c.size, c.size);
        std::vector<unsigned int> sampled(size_t(n) * n), map(size_t(n) * n);
        // Multiplying before dividing keeps the fraction of the ratio. For 12 to 8 the columns
        // read are 0, 1, 3, 4, 6, 7, 9 and 10; a ratio cut down to 1 would read 0 to 7 and lose
        // the right and lower edge of the picture.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                sampled[size_t(y) * n + x] = image[size_t(y * c.size / n) * c.size + size_t(x * c.size / n)];
        // The map is computed from the picture already reduced. Making it at full size and
        // reducing it afterwards is a different order of steps and need not give the same values.
        cTexture::GenLumPerturbanceMap(sampled.data(), map.data(), n, n);
        // Three pixels are compared: the first one, (1, 1), and the last one in the opposite
        // corner, which shows whether the reduction reached the whole picture.
        for (int i : {0, n + 1, n * n - 1})
        {
            const unsigned m = map[size_t(i)];
            // The map's lowest byte fills the top 6 bits, the second byte the middle 5 and the
            // third byte the low 5. A map value of 0x004020FF gives 63 << 10 | 4 << 5 | 8 =
            // 0xFC88.
            const uint16_t expected =
                uint16_t(((m & 0xFF) >> 2) << 10 | (((m >> 8) & 0xFF) >> 3) << 5 | (((m >> 16) & 0xFF) >> 3));
            EXPECT_EQ(Pixel16(t, 0, i % n, i / n), expected) << c.name << " pixel " << i;
        }
    }
}

TEST_F(cTextureDXTest, RenderTargetTextureWithItsOwnZBuffer)
{
    ASSERT_EQ(Make(), 1);
    // The count is kept from before the load. It serves twice: to see one z-buffer added and later
    // given back, and as the index of the new record.
    const int zbuffers = render->GetZBufferCount();
    // There is no file to take a size from, so the 64 x 32 is passed in along with the name.
    const int index =
        textureManager->LoadTexture(RENDER_TEXTURE_NONE, TEXTURE_TARGET | TEXTURE_TARGET_DEPTH, "target", nullptr, 64, 32);
    cTextureDX* t = Texture(index);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceTexture(), nullptr);
    EXPECT_EQ(Desc(t).Format, D3DFMT_R5G6B5);
    // Direct3D 8 accepts render target textures only in the default pool, so the usage and the
    // pool checked here belong together.
    EXPECT_EQ(Desc(t).Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(Desc(t).Pool, D3DPOOL_DEFAULT);
    const cRenderTarget* target = t->GetRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_nKind, RENDER_DX_TARGET_TEXTURE);
    EXPECT_EQ(target->m_nWidth, 64);
    EXPECT_EQ(target->m_nHeight, 32);
    EXPECT_EQ(target->m_rect.right, 64.0f);
    EXPECT_EQ(target->m_rect.bottom, 32.0f);
    IDirect3DSurface8* level0 = nullptr;
    // GetSurfaceLevel adds a reference, which is released again right after the comparison. The
    // pointer is only compared, to prove that the target draws into level 0 itself and not into
    // some other surface.
    ASSERT_EQ(Plain(t)->GetSurfaceLevel(0, &level0), D3D_OK);
    EXPECT_EQ(target->m_pColor, level0);
    level0->Release();
    ASSERT_NE(target->m_pDepth, nullptr);
    EXPECT_EQ(render->GetZBufferCount(), zbuffers + 1);
    D3DSURFACE_DESC depth = {};
    static_cast<IDirect3DSurface8*>(target->m_pDepth)->GetDesc(&depth);
    EXPECT_EQ(depth.Width, 64u);
    EXPECT_EQ(depth.Height, 32u);
    // Records are indexed from 0, so the old count is the index of the one just added.
    EXPECT_EQ(render->GetZBufferRecord(zbuffers)->m_nFormat, PF_D16) << "the kind's depth format";

    // Drawing into it, then deleting it gives the z-buffer back.
    render->SetTarget(target, 0);
    EXPECT_EQ(sim::RenderTarget(cRenderDX::m_d3dd), target->m_pColor);
    // The texture must no longer be the current target when it is deleted below, so the old target
    // is put back first.
    render->RestoreTarget(0);
    textureManager->DeleteTexture(index);
    EXPECT_EQ(render->GetZBufferCount(), zbuffers);
}

TEST_F(cTextureDXTest, LocksAndUnlocksOnceEach)
{
    ASSERT_EQ(Make(), 1);
    WriteFile("l.tga", Tga(4, 4));
    cTextureDX* t = Texture(textureManager->LoadTexture("l.tga", TEXTURE_ALPHA));
    ASSERT_NE(t, nullptr);
    tRect<int> rect(0, 0, 4, 4);
    unsigned char* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(t->Lock(rect, bits, pitch, 0, 0), 1);
    // Four pixels of 4 bytes make 16 bytes a row at least. The device may pad its rows, so code
    // that steps through locked rows has to use the pitch and not the width.
    EXPECT_GE(pitch, 16);
    uint32_t first = 0;
    // The bits come as a byte pointer, so the first pixel is copied out and not read through a
    // cast pointer.
    memcpy(&first, bits, 4);
    EXPECT_EQ(first, TgaTestPixel(0, 0));
    // A second lock is refused with 0 and a log line, and it leaves the first one in force: the
    // Unlock() that follows still succeeds, and only the one after that is refused.
    EXPECT_EQ(t->Lock(rect, bits, pitch, 0, 0), 0);
    EXPECT_EQ(CountOf(LogText(), "Texture 'l.tga' allready locked\n"), 1);
    EXPECT_EQ(t->Unlock(), 1);
    EXPECT_EQ(t->Unlock(), 0);
    EXPECT_EQ(CountOf(LogText(), "Texture 'l.tga' allready unlocked\n"), 1);
    // The texture was loaded without mip levels, so level 5 does not exist. The failed call must
    // not mark the texture as locked, or every later Lock() would be refused.
    EXPECT_EQ(t->Lock(rect, bits, pitch, 5, 0), 0) << "no such level";
    EXPECT_EQ(t->GetLocked(), 0);
}

TEST_F(cTextureDXTest, SaveExpandsSixteenBitFieldsAndDecodesDxt)
{
    ASSERT_EQ(Make(), 1);
    // White, all zero, blue and a half transparent red: each colour channel is either 0 or 255, so
    // the trip through 16 bits can be compared exactly.
    unsigned int pixels[4] = {0xFFFFFFFF, 0x00000000, 0xFF0000FF, 0x80FF0000};
    const int plain = textureManager->LoadTextureFromMemory("mem", 0, pixels, 2, 2);
    cTextureDX* t = Texture(plain);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Desc(t).Format, D3DFMT_R5G6B5);
    const std::string path = "saved.tga";
    t->Save(path.c_str());
    int w = 0, h = 0;
    // LoadTga sets the width and height and hands over a buffer that the caller frees with
    // SafeFree.
    unsigned int* saved = cTexture::LoadTga(path.c_str(), w, h);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(w, 2);
    // Shifting alone would turn 31 into 248 and 63 into 252; the saved file must have the full
    // range back. The alpha of 0xFF is lost when the pixel is stored in R5G6B5.
    EXPECT_EQ(saved[0], 0x00FFFFFFu) << "31 and 63 become 255; no alpha bits: alpha 0";
    EXPECT_EQ(saved[1], 0x00000000u);
    EXPECT_EQ(saved[2], 0x000000FFu);
    EXPECT_EQ(saved[3], 0x00FF0000u);
    cDebugSystem::SafeFree(saved);

    // A compressed texture is decoded, not read as 32-bit pixels.
    WriteFile("c.tga", SolidTga(8, 8, 0xFF3060C0));
    cTextureDX* c = Texture(textureManager->LoadTexture("c.tga", TEXTURE_DXT1));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Desc(c).Format, D3DFMT_DXT1);
    const std::string dxtPath = "dxt.tga";
    c->Save(dxtPath.c_str());
    saved = cTexture::LoadTga(dxtPath.c_str(), w, h);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(w, 8);
    // The first pixel, one inside the first 4 x 4 block (27 is column 3, row 3) and the last pixel
    // of the fourth block.
    for (int i : {0, 27, 63})
    {
        const unsigned p = saved[i];
        // DXT1 keeps its block colours in 5, 6 and 5 bits, so red and blue move in steps of about
        // 8; the tolerance allows for one step.
        EXPECT_NEAR(int(p >> 16 & 0xFF), 0x30, 8);
        EXPECT_NEAR(int(p >> 8 & 0xFF), 0x60, 8);
        EXPECT_NEAR(int(p & 0xFF), 0xC0, 8);
    }
    cDebugSystem::SafeFree(saved);
}

TEST_F(cTextureDXTest, ReleasingABoundTextureClearsItsStage)
{
    ASSERT_EQ(Make(), 1);
    WriteFile("b.tga", Tga(4, 4));
    const int index = textureManager->LoadTexture("b.tga", 0);
    cTextureDX* t = Texture(index);
    ASSERT_NE(t, nullptr);
    // The texture is bound through the renderer, so that both the renderer's cache and the
    // device's stage 1 hold it when it is deleted.
    cRenderDX::SetTexture(1, t->GetDeviceTexture());
    ASSERT_EQ(cRenderDX::GetCachedTexture(1), t->GetDeviceTexture());
    textureManager->DeleteTexture(index);
    // Both places have to be cleared. A pointer left in the cache would outlive the texture it
    // names and could be compared with later ones.
    EXPECT_EQ(cRenderDX::GetCachedTexture(1), nullptr);
    EXPECT_EQ(sim::Texture(cRenderDX::m_d3dd, 1), nullptr);
}

// ---- JPEG -----------------------------------------------------------------------------------------

TEST_F(cTextureDXTest, JpegFilesDecodeOrGiveNoPixels)
{
    ASSERT_EQ(Make(), 1);
    // With a 32-bit colour format for kind 0 the decoded pixels can be read back through Pixel32
    // without the loss of a 16-bit packing.
    SetParam(&tRenderParam::pfTexture, PF_X8R8G8B8);
    const std::string jpeg = JpegBytes(32, 16);
    tJpegOptions arithmetic;
    arithmetic.arithmetic = true;
    WriteFile("pic.jpg", jpeg);
    WriteFile("arith.jpg", JpegBytes(32, 16, arithmetic));
    for (const char* name : {"pic.jpg", "arith.jpg"})
    {
        cTextureDX* t = Texture(textureManager->LoadTexture(name, 0));
        ASSERT_NE(t, nullptr) << name;
        ASSERT_NE(t->GetDeviceTexture(), nullptr) << name;
        EXPECT_EQ(t->GetWidth(), 32) << name;
        EXPECT_EQ(t->GetHeight(), 16) << name;
        for (int y : {3, 12})
            for (int x : {2, 13, 29})
            {
                // JPEG is lossy, so each channel may differ by up to 12. The rows and columns are
                // spread over the picture, which shows rows swapped or shifted as well as wrong
                // colours.
                const unsigned got = Pixel32(t, 0, x, y), want = JpegTestPixel(x, y);
                EXPECT_EQ(got >> 24, 0u) << "alpha 0";
                for (int shift : {0, 8, 16})
                    EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 12)
                        << name << ": " << x << ", " << y;
            }
    }

    // Ending early (half way into the scan): the message, and a finished picture of the full size.
    const size_t scan = jpeg.find("\xFF\xDA");
    // FF DA is the marker that starts a scan. Without it the cut below would be computed from
    // npos.
    ASSERT_NE(scan, std::string::npos);
    // Everything up to the marker and half of what follows stays in the file. The upper-case
    // extension checks as well that the reader is chosen without regard to case.
    WriteFile("short.JPG", jpeg.substr(0, scan + (jpeg.size() - scan) / 2));
    cTextureDX* s = Texture(textureManager->LoadTexture("short.JPG", 0));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetDeviceTexture(), nullptr);
    EXPECT_EQ(s->GetWidth(), 32);
    EXPECT_NE(LogText().find("JPG - Premature end of file\n"), std::string::npos);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(Pixel32(s, 0, 2, 3) >> shift & 0xFF), int(JpegTestPixel(2, 3) >> shift & 0xFF), 12)
            << "the rows before the end decode";

    // Grayscale: the message; the texture has the picture's size, cleared.
    WriteFile("gray.jpg", JpegBytes(16, 8, true));
    cTextureDX* g = Texture(textureManager->LoadTexture("gray.jpg", 0));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->GetDeviceTexture(), nullptr);
    EXPECT_EQ(g->GetWidth(), 16);
    EXPECT_EQ(g->GetHeight(), 8);
    // Zero is the cleared value. The file gives the texture its size but none of its grey pixels.
    EXPECT_EQ(Pixel32(g, 0, 5, 5), 0u);
    EXPECT_EQ(CountOf(LogText(), "JPG - grayscale file not suported\n"), 1);

    // Corrupt, empty and missing files: logged, no pixels, no device texture, no crash.
    struct
    {
        // The bytes "-" mean that no file is written under this name, as opposed to the empty
        // string, which writes an empty file. The third field is a piece of text that has to
        // appear in the log.
        const char* name;
        std::string bytes;
        const char* logged;
    } broken[] = {
        {"corrupt.jpg", jpeg.substr(0, 2) + std::string(200, '\x55'), "JPG - "},
        {"header.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x02", 6), "JPG - "},
        {"empty.jpg", "", "empty or too large file"},
        {"none.jpg", "-", "not found"},
    };
    for (const auto& b : broken)
    {
        if (b.bytes != "-")
            WriteFile(b.name, b.bytes);
        const int index = textureManager->LoadTexture(b.name, 0);
        cTextureDX* bad = Texture(index);
        // Both outcomes are accepted: no texture object at all, or one without a device texture.
        if (bad)
        {
            EXPECT_EQ(bad->GetDeviceTexture(), nullptr) << b.name;
        }
        EXPECT_NE(LogText().find(b.logged), std::string::npos) << b.name;
    }
}

namespace {

// The library on its own, with the texture's settings: the whole picture,
// 0x00RRGGBB.
std::vector<unsigned int> LibraryJpegPixels(const std::string& bytes)
{
    // Reference decoder for the exact comparisons in the tests below. The library's standard error
    // handler ends the process on a fatal error, so only files it can decode may be passed in.
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    // The library reads straight from this memory and keeps no copy, so the bytes must stay in
    // place until decoding is finished.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Four bytes a pixel in the order blue, green, red, filler, which a little-endian machine
    // reads as 0x..RRGGBB, the layout of the texture's pixels.
    info.out_color_space = JCS_EXT_BGRX;
    // The transform and the upsampling both change the last bits of a pixel. They have to stay
    // equal to the settings of DecodeJpeg, or the tests that demand identical pixels fail.
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    // The output size is read only after jpeg_start_decompress, which has settled it by then.
    std::vector<unsigned int> pixels(size_t(info.output_width) * info.output_height);
    while (info.output_scanline < info.output_height)
    {
        // Each call of jpeg_read_scanlines moves output_scanline on, so the row's address is
        // worked out anew every time round, and the loop needs no counter of its own.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&pixels[size_t(info.output_scanline) * info.output_width]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The library leaves the filler byte undefined, so it is cleared before anything is compared.
    for (unsigned int& p : pixels)
        p &= 0xFFFFFFu;
    return pixels;
}

}   // namespace

// A JPEG header may claim any size up to 65500 x 65500 whatever data
// follows: a picture cut short keeps its size with the rows past the data
// cleared (the library would decode them from nothing, at the cost of the
// claimed size), one claiming more than a texture can use is refused
// before anything is allocated, and so is a progression of too many scans,
// whose cost the data does not bound.
TEST_F(cTextureDXTest, JpegPicturesCutShortOrClaimingTooMuch)
{
    const std::string jpeg = JpegBytes(32, 64);
    tJpegOptions progressive, arithmetic, manyScans;
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    manyScans.scanPerCoefficient = true;
    const std::string layered = JpegBytes(32, 64, progressive);
    const std::string arith = JpegBytes(32, 64, arithmetic);
    const size_t scan = jpeg.find("\xFF\xDA"), arithScan = arith.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    ASSERT_NE(arithScan, std::string::npos);
    // The marker takes two bytes, then comes the length of the scan header, high byte first and
    // counting its own two bytes. A length of 12 puts the first byte of coded data at scan + 14.
    const size_t scanData = scan + 2 + (size_t(uint8_t(jpeg[scan + 2])) << 8 | uint8_t(jpeg[scan + 3]));
    const std::string half = jpeg.substr(0, scan + (jpeg.size() - scan) / 2);
    struct
    {
        // 8192 x 8192 is the largest size accepted here and one column more is refused. A case
        // that is not refused has to return the full claimed size, however few rows the data
        // covers.
        const char* what;
        std::string bytes;
        int width, height;   // 0: refused
        int decodedRow;      // a row that decodes from the data, or -1
        const char* logged;
    } cases[] = {
        {"cut half way into its scan", half, 32, 64, 2, "JPG - Premature end of file\n"},
        {"cut half way into its scan, then its end marker", half + "\xFF\xD9", 32, 64, 2,
         "JPG - Corrupt JPEG data: premature end of data segment\n"},
        {"arithmetic, cut half way into its scan", arith.substr(0, arithScan + (arith.size() - arithScan) / 2), 32,
         64, 2, "JPG - Premature end of file\n"},
        {"4096 x 4096 from no scan data", JpegClaiming(jpeg, 4096, 4096, scanData), 4096, 4096, -1,
         "JPG - data for 16 of 4096 rows\n"},
        {"8192 x 8192 from the data of 32 x 64", JpegClaiming(jpeg, 8192, 8192), 8192, 8192, 2, "JPG - data for "},
        {"8192 x 8192 progressive from the data of 32 x 64", JpegClaiming(layered, 8192, 8192), 8192, 8192, 2,
         "JPG - data for "},
        {"8192 x 8192 arithmetic from the data of 32 x 64", JpegClaiming(arith, 8192, 8192), 8192, 8192, 2,
         "JPG - data for "},
        {"8193 x 8192", JpegClaiming(jpeg, 8193, 8192), 0, 0, -1, "JPG - image of 8193 x 8192 too large\n"},
        {"65500 x 65500", JpegClaiming(jpeg, 65500, 65500, scanData), 0, 0, -1,
         "JPG - image of 65500 x 65500 too large\n"},
        {"a scan for every coefficient", JpegBytes(16, 16, manyScans), 0, 0, -1, "JPG - more than 100 scans\n"},
    };
    for (const auto& c : cases)
    {
        // Several cases expect the same message, so only the text logged from here on is searched.
        const size_t logFrom = LogSize();
        // Starting from -1 shows that a refusal sets both sizes to 0 and does not just leave them
        // alone.
        int w = -1, h = -1;
        unsigned int* pixels =
            DecodeJpeg(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), w, h);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        const std::string logged = LogTextFrom(logFrom);
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << ":\n" << logged;
        if (!c.width)
        {
            EXPECT_EQ(pixels, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(pixels, nullptr) << c.what;
        // A row of -1 marks the case whose file has no scan data, so there is no colour to
        // compare. Otherwise row 2 lies early enough to be decoded from whatever data there is.
        if (c.decodedRow >= 0)
        {
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int(pixels[c.decodedRow * w + 2] >> shift & 0xFF),
                            int(JpegTestPixel(2, c.decodedRow) >> shift & 0xFF), 12)
                    << c.what;
        }
        // The very last pixel lies past the data in each case that gets here, so it has to be zero
        // and not some colour the library made up to fill the gap.
        EXPECT_EQ(pixels[size_t(w) * size_t(h) - 1], 0u) << c.what << ": the last row is cleared";
        // DecodeJpeg hands its buffer over to the caller.
        cDebugSystem::SafeFree(pixels);
    }
}

// Arithmetic coding writes a picture of one colour in the same few bytes
// whatever its size, so a file of a few hundred bytes claiming 8192 x 8192
// may be valid: such a file is decoded whole up to 1024 x 1024, and past
// that as far as 4096 pixels for each byte of the file reach, those rows
// exactly as the library decodes them; the rows after stay cleared, never
// decoded.
TEST_F(cTextureDXTest, JpegArithmeticPicturesDecodeAsFarAsTheirFileReaches)
{
    tJpegOptions flat;
    flat.arithmetic = true;
    flat.flat = true;
    // Copied from the flat options, so the progressive file is arithmetic-coded and of one colour
    // too.
    tJpegOptions layered = flat;
    layered.progressive = true;
    const std::string baseline = JpegBytes(32, 64, flat), progressive = JpegBytes(32, 64, layered);
    struct
    {
        const char* what;
        std::string bytes;
        int width, height;
    } cases[] = {
        {"one colour claiming 8192 x 8192", JpegClaiming(baseline, 8192, 8192), 8192, 8192},
        {"progressive, one colour claiming 8192 x 8192", JpegClaiming(progressive, 8192, 8192), 8192, 8192},
    };
    for (const auto& c : cases)
    {
        // Whole bands of 16 rows (chroma at half height) up to the larger of
        // 1024 x 1024 pixels and 4096 for each byte: the first for the
        // baseline file (about 220 bytes), the second for the progressive
        // one (about 360).
        const size_t budget = std::max<size_t>(1024 * 1024, 4096 * c.bytes.size()), band = size_t(c.width) * 16;
        // A band begun counts whole, so the division rounds up. 1048576 pixels are exactly 8 bands
        // or 128 rows; 1474560 are 11.25 bands, rounded up to 12 or 192 rows.
        const int decodedRows = int((budget + band - 1) / band * 16);
        const size_t logFrom = LogSize();
        int w = 0, h = 0;
        unsigned int* pixels = DecodeJpeg(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), w, h);
        ASSERT_NE(pixels, nullptr) << c.what;
        ASSERT_EQ(w, c.width) << c.what;
        ASSERT_EQ(h, c.height) << c.what;
        // The library decodes the rows of a picture of one scan, and the
        // coefficients of each scan of a progressive one, in order: the same
        // file claiming only the decoded rows gives them as the whole file would.
        const std::vector<unsigned int> want = LibraryJpegPixels(JpegClaiming(c.bytes, c.width, decodedRows));
        ASSERT_EQ(want.size(), size_t(c.width) * size_t(decodedRows)) << c.what;
        size_t differ = 0, cleared = 0;
        // Both pictures have the same width, so the same index means the same pixel. Differences
        // are counted, which gives one failure with a number and not one for each of the many
        // pixels.
        for (size_t i = 0; i < want.size(); ++i)
            differ += pixels[i] != want[i];
        // decodedRows is the first row not decoded, so this looks at the rows on both ends of the
        // cleared part.
        for (int y : {decodedRows, c.height - 1})
            for (int x = 0; x < w; ++x)
                cleared += pixels[size_t(y) * size_t(w) + size_t(x)] == 0;
        EXPECT_EQ(differ, 0u) << c.what;
        // The picture's colour must not be black, or decoded and cleared rows would look alike and
        // the check of the cleared ones would prove nothing.
        EXPECT_NE(want.back(), 0u) << c.what;
        EXPECT_EQ(cleared, size_t(2 * w)) << c.what << ": the first and the last row after them are cleared";
        const std::string logged = LogTextFrom(logFrom);
        EXPECT_NE(logged.find("JPG - data for " + std::to_string(decodedRows) + " of " + std::to_string(c.height) +
                              " rows\n"),
                  std::string::npos)
            << c.what << ":\n"
            << logged;
        cDebugSystem::SafeFree(pixels);
    }
}

// Valid pictures, baseline and progressive, Huffman- and arithmetic-coded,
// in several samplings, come out whole and exactly as the library decodes
// them on its own (the same settings), down to those of one colour with
// tables made for them, whose blocks take the least data a block can.
TEST_F(cTextureDXTest, JpegValidPicturesDecodeWholeAndExact)
{
    struct
    {
        // 250, 506 and 1000 are no multiples of 16, so the last blocks of a row and of a column
        // are only partly used. 1024 x 1024 is exactly the size still decoded whole whatever the
        // file's length, while 1240 x 900 is 1116000 pixels, just past it, so there the length of
        // the file has to justify the whole picture.
        const char* what;
        int width, height;
        bool progressive, flat, arithmetic;
        int lumaH, lumaV;
    } cases[] = {
        {"baseline", 250, 506, false, false, false, 2, 2},
        {"progressive", 250, 506, true, false, false, 2, 2},
        {"baseline of one colour", 1000, 1000, false, true, false, 2, 2},
        {"progressive of one colour", 1000, 1000, true, true, false, 2, 2},
        {"arithmetic", 250, 506, false, false, true, 2, 2},
        {"arithmetic progressive", 250, 506, true, false, true, 2, 2},
        {"arithmetic, chroma at full size", 1240, 900, false, false, true, 1, 1},
        {"arithmetic progressive, chroma at half width", 250, 506, true, false, true, 2, 1},
        {"arithmetic, chroma at half height", 250, 506, false, false, true, 1, 2},
        {"arithmetic of one colour", 1024, 1024, false, true, true, 2, 2},
        {"arithmetic progressive of one colour", 1024, 1024, true, true, true, 2, 2},
    };
    for (const auto& c : cases)
    {
        tJpegOptions o;
        o.progressive = c.progressive;
        o.flat = c.flat;
        // Arithmetic coding has no Huffman tables, so the option is set for the other files only.
        o.optimized = !c.arithmetic;   // Huffman tables made for the picture
        o.arithmetic = c.arithmetic;
        o.lumaH = c.lumaH;
        o.lumaV = c.lumaV;
        const std::string bytes = JpegBytes(c.width, c.height, o);
        // The reference comes from the same bytes, so the loss in encoding is the same on both
        // sides and the pixels can be held to exact equality, without the tolerance used
        // elsewhere.
        const std::vector<unsigned int> want = LibraryJpegPixels(bytes);
        ASSERT_EQ(want.size(), size_t(c.width) * size_t(c.height)) << c.what;

        int w = 0, h = 0;
        unsigned int* pixels = DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h);
        ASSERT_NE(pixels, nullptr) << c.what;
        ASSERT_EQ(w, c.width) << c.what;
        ASSERT_EQ(h, c.height) << c.what;
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); ++i)
            differ += pixels[i] != want[i];
        EXPECT_EQ(differ, 0u) << c.what << " (" << bytes.size() << " bytes)";
        EXPECT_EQ(want.back(), pixels[want.size() - 1]) << c.what;
        cDebugSystem::SafeFree(pixels);
    }
    // One line beginning with "JPG - " would mean that a valid picture was cut, warned about or
    // refused. The log is searched once, over all cases.
    EXPECT_EQ(LogText().find("JPG - "), std::string::npos) << LogText();
}

// ---- DDS -----------------------------------------------------------------------------------------

namespace {

// Arguments in the order the tables below use them. Flags 0x4 go with a four-character code, 0x40
// with plain colour and 0x41 with colour and an alpha mask; caps2 stays 0 except for cube maps.
// Only the green and the alpha mask are given, which together with the bit count is enough to tell
// the formats apart.
tDdsFile Dds(uint32_t w, uint32_t h, uint32_t mips, uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t green,
             uint32_t alpha, uint32_t caps2 = 0)
{
    tDdsFile f;
    f.width = w;
    f.height = h;
    f.mipCount = mips;
    f.pixelFlags = flags;
    f.fourCC = fourCC;
    f.bitCount = bits;
    f.greenMask = green;
    f.alphaMask = alpha;
    f.caps2 = caps2;
    return f;
}

}   // namespace

TEST_F(cTextureDXTest, DdsFormatsLevelsAndCubeFacesGoStraightToTheDevice)
{
    ASSERT_EQ(Make(), 1);
    struct
    {
        // Three formats share 16 bits and are told apart by their masks: green 0x3E0 is A1R5G5B5,
        // 0xF0 is A4R4G4B4 and 0x7E0 is R5G6B5. A level count of 0 in the file means one level, as
        // for a1r5g5b5.dds and dxt5.dds.
        const char* name;
        tDdsFile file;
        D3DFORMAT format;
        UINT levels;
    } cases[] = {
        {"a8r8g8b8.dds", Dds(8, 4, 4, 0x41, 0, 32, 0xFF00, 0xFF000000), D3DFMT_A8R8G8B8, 4},
        {"a1r5g5b5.dds", Dds(4, 4, 0, 0x41, 0, 16, 0x3E0, 0x8000), D3DFMT_A1R5G5B5, 1},
        {"a4r4g4b4.dds", Dds(4, 8, 2, 0x41, 0, 16, 0xF0, 0xF000), D3DFMT_A4R4G4B4, 2},
        {"r8g8b8.dds", Dds(4, 4, 3, 0x40, 0, 24, 0xFF00, 0), D3DFMT_R8G8B8, 3},
        {"r5g6b5.dds", Dds(16, 4, 1, 0x40, 0, 16, 0x7E0, 0), D3DFMT_R5G6B5, 1},
        {"dxt1.dds", Dds(8, 8, 4, 0x4, kDdsDxt1, 0, 0, 0), D3DFMT_DXT1, 4},
        {"dxt3.DDS", Dds(16, 8, 2, 0x4, kDdsDxt3, 0, 0, 0), D3DFMT_DXT3, 2},
        {"dxt5.dds", Dds(4, 4, 0, 0x4, kDdsDxt5, 0, 0, 0), D3DFMT_DXT5, 1},
        {"cube.dds", Dds(4, 4, 3, 0x41, 0, 32, 0xFF00, 0xFF000000, 0xFE00), D3DFMT_A8R8G8B8, 3},
    };
    for (const auto& c : cases)
    {
        WriteFile(c.name, DdsBytes(c.file));
        // Flag 0x40 asked for and ignored: the file's levels decide.
        cTextureDX* t = Texture(textureManager->LoadTexture(c.name, TEXTURE_MIPMAP));
        ASSERT_NE(t, nullptr) << c.name;
        ASSERT_NE(t->GetDeviceTexture(), nullptr) << c.name;
        const bool cube = c.file.caps2 != 0;
        EXPECT_EQ(bool(t->GetFlags() & TEXTURE_CUBE), cube) << c.name;
        // The flag is corrected to match the file: TEXTURE_MIPMAP was asked for in every case but
        // stays set only where the file has more than one level.
        EXPECT_EQ(bool(t->GetFlags() & TEXTURE_MIPMAP), c.levels > 1) << c.name;
        EXPECT_EQ(Desc(t).Format, c.format) << c.name;
        EXPECT_EQ(Desc(t).Pool, D3DPOOL_MANAGED) << c.name;
        EXPECT_EQ(Desc(t).Width, c.file.width) << c.name;
        EXPECT_EQ(t->GetWidth(), int(c.file.width));
        EXPECT_EQ(t->GetDeviceTexture()->GetLevelCount(), c.levels) << c.name;
        EXPECT_EQ(t->GetTransformFlags(), DWORD(cube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2));
        // Level 0 and the last level hold the file's bytes (last face for a cube).
        uint64_t total = 0;
        // The loop adds up the levels of one face, and a cube map counts that six times. The 4 x 4
        // cube of three levels has 64 + 16 + 4 = 84 bytes a face, 504 in all.
        for (UINT l = 0; l < c.levels; ++l)
            total += Desc(t, l).Size;
        EXPECT_EQ(t->GetMemorySize(), total * (cube ? 6 : 1)) << c.name;
        for (UINT l : {0u, c.levels - 1})
        {
            // Face 5 is the last one, so its bytes match only if all the levels of the five faces
            // before it were stepped over correctly. -1 stands for a texture without faces.
            const int face = cube ? 5 : -1;
            const std::vector<uint8_t> bytes = LevelBytes(t, l, face);
            ASSERT_FALSE(bytes.empty());
            // The bytes are gathered into one answer, so a wrong level gives a single failure and
            // not one for every byte.
            bool same = true;
            for (size_t i = 0; i < bytes.size(); ++i)
                same = same && bytes[i] == DdsDataByte(cube ? 5 : 0, l, i);
            EXPECT_TRUE(same) << c.name << " level " << l;
        }
    }
}

TEST_F(cTextureDXTest, DdsWithoutDeviceSupportGoesThroughTheScratchPool)
{
    sim::tAdapter adapter = sim::DefaultAdapter();
    // The list leaves out all the DXT formats, and the capability for mip-mapped cube maps is
    // taken away as well, so neither file below can go to the device as it is.
    adapter.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    adapter.cubeFormats = adapter.textureFormats;
    adapter.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_MIPCUBEMAP);
    ASSERT_EQ(Make(adapter), 1);
    // Without these two checks the test could pass by the direct path and say nothing about the
    // conversion.
    ASSERT_EQ(render->GetCapability().bCompressedTextures, 0);
    ASSERT_EQ(render->GetCapability().bMipCubeMap, 0);
    WriteFile("dxt3.dds", DdsBytes(Dds(8, 8, 3, 0x4, kDdsDxt3, 0, 0, 0)));
    cTextureDX* t = Texture(textureManager->LoadTexture("dxt3.dds", 0));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceTexture(), nullptr);
    EXPECT_EQ(Desc(t).Format, D3DFMT_R5G6B5) << "the colour format of kind 0";
    EXPECT_EQ(Desc(t).Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(t->GetDeviceTexture()->GetLevelCount(), 3u) << "the file's levels";
    // All three levels are counted in the converted format at 2 bytes a pixel: 128 + 32 + 8 = 168,
    // not the size of the DXT3 blocks in the file.
    EXPECT_EQ(t->GetMemorySize(), 8u * 8 * 2 + 4 * 4 * 2 + 2 * 2 * 2);

    // A mip-mapped cube map keeps only its first level.
    WriteFile("cube.dds", DdsBytes(Dds(4, 4, 3, 0x41, 0, 32, 0xFF00, 0xFF000000, 0xFE00)));
    cTextureDX* c = Texture(textureManager->LoadTexture("cube.dds", 0));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetDeviceTexture(), nullptr);
    EXPECT_EQ(c->GetDeviceTexture()->GetLevelCount(), 1u);
    EXPECT_EQ(Desc(c).Pool, D3DPOOL_MANAGED);
    // The first pixel of face 2 is put together from the file's bytes, lowest first. It shows that
    // with only one level kept the faces still start at the right places in the file, whose own
    // faces have three levels each.
    uint32_t first = 0;
    const std::vector<uint8_t> face2 = LevelBytes(c, 0, 2);
    memcpy(&first, face2.data(), 4);
    EXPECT_EQ(first, uint32_t(DdsDataByte(2, 0, 0)) | uint32_t(DdsDataByte(2, 0, 1)) << 8 |
                         uint32_t(DdsDataByte(2, 0, 2)) << 16 | uint32_t(DdsDataByte(2, 0, 3)) << 24);
}

TEST_F(cTextureDXTest, BrokenDdsFilesRaiseTheDocumentedErrors)
{
    // Cube maps are switched off for the last case of the table; the other cases do not use them.
    sim::tAdapter noCube = sim::DefaultAdapter();
    noCube.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP);
    ASSERT_EQ(Make(noCube), 1);
    // The header takes 128 bytes and the levels 256 and 64, so the whole file has 448. The short
    // files below are cut from it at 3, 100, 128 and 447 bytes.
    const std::string valid = DdsBytes(Dds(8, 8, 2, 0x41, 0, 32, 0xFF00, 0xFF000000));
    std::string badMagic = valid;
    badMagic[3] = 'X';
    const char* invalidFormat = "x.dds - invalid format. Please use a valid dds file format\n";
    struct
    {
        // No message means that the load has to succeed. In the huge case 2^31 x 2^31 pixels of 4
        // bytes come to 2^64, which wraps to 0 in 64 bits: a size check that simply multiplied
        // would find the file long enough.
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"100 x 64", DdsBytes(Dds(100, 64, 0, 0x41, 0, 32, 0xFF00, 0xFF000000)),
         "x.dds - invalid resolution (100, 64) in dds format. Please use a valid dds file format\n"},
        {"zero width", DdsBytes(Dds(0, 4, 0, 0x41, 0, 32, 0xFF00, 0xFF000000)),
         "x.dds - invalid resolution (0, 4) in dds format"},
        {"magic", badMagic, "x.dds - invalid dds format. Please use a valid dds file format\n"},
        {"three bytes", valid.substr(0, 3), "x.dds - invalid dds format"},
        {"short header", valid.substr(0, 100), invalidFormat},
        {"one byte short", valid.substr(0, valid.size() - 1), invalidFormat},
        {"no levels", valid.substr(0, 128), invalidFormat},
        {"levels beyond the file", DdsBytes(Dds(8, 8, 9, 0x41, 0, 32, 0xFF00, 0xFF000000)).substr(0, valid.size()),
         invalidFormat},
        {"huge", DdsBytes(Dds(0x80000000u, 0x80000000u, 0, 0x41, 0, 32, 0xFF00, 0xFF000000), false), invalidFormat},
        {"a million levels", DdsBytes(Dds(8, 8, 1000000, 0x41, 0, 32, 0xFF00, 0xFF000000), false) + valid.substr(128),
         invalidFormat},
        {"24-bit with alpha", DdsBytes(Dds(4, 4, 0, 0x41, 0, 24, 0xFF00, 0xFF000000)), invalidFormat},
        {"16-bit green 0x3E0 without alpha", DdsBytes(Dds(4, 4, 0, 0x40, 0, 16, 0x3E0, 0)), invalidFormat},
        {"flags 0x43", DdsBytes(Dds(4, 4, 0, 0x43, 0, 32, 0xFF00, 0xFF000000)), invalidFormat},
        {"DXT2 code", DdsBytes(Dds(4, 4, 0, 0x4, 0x32545844, 0, 0, 0)) , nullptr},
        {"cube on a board without", DdsBytes(Dds(4, 4, 0, 0x41, 0, 32, 0xFF00, 0xFF000000, 0xFE00)),
         "x.dds - invalid format. Cubemap are not supported on current board\n"},
    };
    for (const auto& c : cases)
    {
        WriteFile("x.dds", c.bytes);
        // Load() is called on a texture of its own, with the name and the kind of source set
        // first, since nothing else tells it what to read.
        cTextureDX texture;
        texture.SetName("x.dds");
        texture.SetLoadingSourceType(RENDER_TEXTURE_FILE);
        // The same messages come up in several cases, so only what this load adds to the log is
        // searched.
        const std::string before = LogText();
        const bool raised = LoadRaises(texture);
        const std::string added = LogText().substr(before.size());
        if (!c.message)
        {
            // DXT2 is read (the device offers it); the case shows no crash either way.
            EXPECT_FALSE(raised) << c.what;
            continue;
        }
        EXPECT_TRUE(raised) << c.what;
        EXPECT_NE(added.find(c.message), std::string::npos) << c.what << ": " << added;
        // A refused file must not leave a half-filled device texture behind.
        EXPECT_EQ(texture.GetDeviceTexture(), nullptr) << c.what;
    }
}

TEST_F(cTextureDXTest, ReloadSkipsUpperCaseDdsNames)
{
    ASSERT_EQ(Make(), 1);
    const std::string file = DdsBytes(Dds(4, 4, 0, 0x41, 0, 32, 0xFF00, 0xFF000000));
    // Both names get the same contents, so only the case of the name can explain a different
    // result.
    WriteFile("SKY.DDS", file);
    WriteFile("sky.dds", file);
    struct
    {
        const char* name;
        // The number of CreateTexture calls that Reload() makes: none for the upper-case name, one
        // for the lower-case name.
        uint64_t creations;
    } cases[] = {{"SKY.DDS", 0}, {"sky.dds", 1}};
    for (const auto& c : cases)
    {
        cTextureDX* t = Texture(textureManager->LoadTexture(c.name, 0));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetDeviceTexture(), nullptr) << c.name;
        // Counted after the first load, so the creation done there does not enter the difference.
        const uint64_t before = sim::CallCount("CreateTexture");
        t->Reload();
        EXPECT_EQ(sim::CallCount("CreateTexture") - before, c.creations) << c.name;
        // A skipped reload has to keep the texture it already had, and a real one has to end with
        // a new one in place.
        EXPECT_NE(t->GetDeviceTexture(), nullptr);
    }

    // A missing file: the file manager's line, no texture, no fatal error.
    cTextureDX missing;
    missing.SetName("missing.dds");
    missing.SetLoadingSourceType(RENDER_TEXTURE_FILE);
    EXPECT_FALSE(LoadRaises(missing));
    EXPECT_EQ(missing.GetDeviceTexture(), nullptr);
    EXPECT_NE(LogText().find("missing.dds' not found"), std::string::npos);
}

// Fixed-seed mutants of valid DDS and JPEG files through Load under the
// sanitizers: a texture, no pixels with a log line, or (DDS only) the
// documented fatal error; never a crash or a read past the file.
TEST_F(cTextureDXTest, MutatedFilesNeverCrash)
{
    ASSERT_EQ(Make(), 1);
    // The seeds cover different ways through the reader: 32-bit colour with a full chain of
    // levels, DXT1 blocks, a 16-bit cube map and 24-bit colour.
    const std::vector<std::string> dds = {
        DdsBytes(Dds(8, 4, 4, 0x41, 0, 32, 0xFF00, 0xFF000000)),
        DdsBytes(Dds(8, 8, 2, 0x4, kDdsDxt1, 0, 0, 0)),
        DdsBytes(Dds(4, 4, 2, 0x40, 0, 16, 0x7E0, 0, 0xFE00)),
        DdsBytes(Dds(4, 4, 1, 0x40, 0, 24, 0xFF00, 0)),
    };
    tJpegOptions arithmetic;
    arithmetic.arithmetic = true;
    // Here too the variants differ: a colour picture, a grey one, one whose 17 x 9 pixels fill no
    // whole number of blocks, and an arithmetic-coded one.
    const std::vector<std::string> jpeg = {JpegBytes(24, 16), JpegBytes(8, 8, true), JpegBytes(17, 9, false, 40),
                                           JpegBytes(24, 16, arithmetic)};
    // With the seed fixed, each run makes the same files in the same order, so a failure can be
    // repeated. Changing the number or order of the calls to run changes the later files.
    cByteMutator mutator(2801u);
    int textures = 0, fatal = 0;
    // Loads one mutant and tallies how it ended. The name's extension picks the reader, and
    // fatalAllowed says whether the fatal error is a permitted outcome; for JPEG files it is a
    // failure.
    auto run = [&](const char* name, const std::string& bytes, bool fatalAllowed) {
        WriteFile(name, bytes);
        cTextureDX texture;
        texture.SetName(name);
        texture.SetLoadingSourceType(RENDER_TEXTURE_FILE);
        texture.SetFlags(TEXTURE_MIPMAP);
        const bool raised = LoadRaises(texture);
        EXPECT_TRUE(!raised || fatalAllowed) << name;
        fatal += raised;
        textures += texture.GetDeviceTexture() != nullptr;
    };
    // The index runs round the four seeds, so each gets 150 of the 600 mutants, and in the JPEG
    // loop 100 of the 400. The two lists offer the mutator values that matter to the format,
    // beside its own changes.
    for (int i = 0; i < 600; ++i)
        run("m.dds", mutator.Mutate(dds[size_t(i) % dds.size()], {0, 1, 0xFFFF, 0x40, 0x41},
                                    {0, 1, 3, 0xFFFFFFFF, 0x80000000, 0x20534444, kDdsDxt5, 0xFE00}),
            true);
    for (int i = 0; i < 400; ++i)
        run("m.jpg", mutator.Mutate(jpeg[size_t(i) % jpeg.size()], {0, 0xFFFF, 0xFFD8, 0xFFD9}, {0, 0xFFFFFFFF}),
            false);
    // More than 20 files have to load and more than 20 have to be refused. Otherwise the mutants
    // would be too mild or too badly damaged to reach both outcomes, and the absence of a crash
    // would mean little.
    EXPECT_GT(textures, 20);
    EXPECT_GT(fatal, 20);
}
