// The texture manager: sharing and reference counts, flag reloads, light
// maps and their snapshot, validation, the global scale, batches, slots
// made at an index and the texture dump.
#include "io/mem_file.h"
#include "render/precache_block.h"
#include "tga_corpus.h"
#include "texture_test_support.h"

using cTextureManagerTest = cTextureTest;

namespace {
// Writes a w x h test picture as a TGA file under the test's folder.
void SaveTestPicture(const std::string& path, int w, int h)
{
    std::vector<unsigned int> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(TgaTestPixel(x, y));
    // A failed ASSERT in a helper ends only the helper, so the calling test would run on without
    // its picture and fail again later.
    ASSERT_EQ(cTexture::SaveTga(path.c_str(), w, h, pixels.data()), 1);
}
}   // namespace

TEST_F(cTextureManagerTest, SavedFileLoadsSharedByNameAndTheLastDeleteFreesTheSlot)
{
    SaveTestPicture("wall.tga", 4, 3);
    const int index = textureManager->LoadTexture("wall.tga");
    ASSERT_EQ(index, 0);
    // The second load finds the name and returns the same slot. It adds a reference, hence the
    // count of 2, but doesn't read the file again, hence the single load.
    EXPECT_EQ(textureManager->LoadTexture("wall.tga"), index);
    cTestTexture* texture = Texture(index);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRef(), 2);
    EXPECT_EQ(texture->m_nLoads, 1);
    EXPECT_EQ(texture->GetLoadingSourceType(), RENDER_TEXTURE_FILE);
    ASSERT_NE(texture->m_pPixels, nullptr);
    EXPECT_EQ(texture->GetOriginalWidth(), 4);
    EXPECT_EQ(texture->GetOriginalHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texture->Pixel(x, y), TgaTestPixel(x, y));
    EXPECT_EQ(textureManager->GetNumTextures(), 1);
    EXPECT_EQ(textureManager->GetTextureIndex("WALL.TGA"), -1);   // names compare exactly

    const int other = textureManager->LoadTextureFromMemory("memory", texture->m_pPixels, 4, 3);
    EXPECT_EQ(other, 1);
    // The count falls from 2 to 1, so the texture stays in place. Only the next delete brings it
    // to 0 and empties the slot.
    textureManager->DeleteTexture(index);
    EXPECT_EQ(Texture(index), texture);
    textureManager->DeleteTexture(index);
    EXPECT_EQ(Texture(index), nullptr);
    // GetNumTextures counts occupied slots, while GetTextureListSize further down counts the empty
    // ones too. Slot 1 keeps its index when slot 0 is freed.
    EXPECT_EQ(textureManager->GetNumTextures(), 1);
    textureManager->DeleteTexture(index);   // the empty slot: nothing
    textureManager->DeleteTexture(TEXTURE_NO_INDEX);
    EXPECT_EQ(textureManager->GetNumTextures(), 1);
    EXPECT_EQ(textureManager->LoadTexture("wall.tga"), 0);   // slot 0 is taken again
    // The reload filled the gap at 0 instead of appending, so the list hasn't grown.
    EXPECT_EQ(textureManager->GetTextureListSize(), 2);

    textureManager->DeleteTexture(7);
    textureManager->DeleteTexture(-1);
    EXPECT_EQ(textureManager->GetTexture(7), nullptr);
    // One message for each of the three calls with an index outside the list of two: the deletes
    // of 7 and -1 and the lookup of 7. The earlier deletes of the empty slot and of
    // TEXTURE_NO_INDEX add none.
    EXPECT_EQ(CountOf(LogText(), ": no texture "), 3);
    EXPECT_EQ(textureManager->GetNumTextures(), 2);
}

TEST_F(cTextureManagerTest, NewFlagBitsReloadOnceButNeverARenderTarget)
{
    SaveTestPicture("a.tga", 2, 2);
    const int index = textureManager->LoadTexture("a.tga", TEXTURE_MIPMAP);
    cTestTexture* texture = Texture(index);
    // TEXTURE_ALPHA is new to this texture, so it reloads once and ends up with the union of both
    // flag sets.
    textureManager->LoadTexture("a.tga", TEXTURE_MIPMAP | TEXTURE_ALPHA);
    EXPECT_EQ(texture->m_nReloads, 1);
    EXPECT_EQ(texture->GetFlags(), unsigned(TEXTURE_MIPMAP | TEXTURE_ALPHA));
    // This asks for a subset of the flags already held, as does the next load without flags. Both
    // add a reference and leave texture and flags as they are, so the count reaches 4 after four
    // loads.
    textureManager->LoadTexture("a.tga", TEXTURE_ALPHA);
    textureManager->LoadTexture("a.tga");
    EXPECT_EQ(texture->m_nReloads, 1);
    EXPECT_EQ(texture->GetRef(), 4);

    const int target = textureManager->LoadTexture(RENDER_TEXTURE_NONE, TEXTURE_TARGET, "target", nullptr, 64, 64);
    // For a render target the extra flag is dropped: the caller gets the shared texture and one
    // more reference, but the flags stay those of the first load.
    textureManager->LoadTexture(RENDER_TEXTURE_NONE, TEXTURE_TARGET_DEPTH, "target", nullptr, 64, 64);
    EXPECT_EQ(Texture(target)->m_nReloads, 0);
    EXPECT_EQ(Texture(target)->GetFlags(), unsigned(TEXTURE_TARGET));
    EXPECT_EQ(Texture(target)->GetRef(), 2);

    // LoadCube adds TEXTURE_CUBE itself. The whole string is the cube's name, so it doesn't share
    // the entry of a.tga.
    const int cube = textureManager->LoadCube("a.tga b.tga", TEXTURE_ALPHA);
    EXPECT_EQ(Texture(cube)->GetFlags(), unsigned(TEXTURE_CUBE | TEXTURE_ALPHA));
}

// Light maps are numbered by the module; the snapshot keeps only memory
// textures and brings them back in their slots, renumbered from 0.
TEST_F(cTextureManagerTest, LightMapsSurviveSnapshotAndRestoreInTheirSlots)
{
    std::vector<unsigned int> first(4, 0xFF102030), second = Picture(3, 2, [](int x, int y) { return TgaTestPixel(x, y); });
    SaveTestPicture("file.tga", 2, 2);
    // The file texture takes slot 0, which puts the light maps in slots 1 and 2. It also gives the
    // snapshot something to leave out.
    textureManager->LoadTexture("file.tga");
    const int map0 = textureManager->LoadLightMap(first.data(), 2, 2);
    const int map1 = textureManager->LoadLightMap(second.data(), 3, 2);
    EXPECT_STREQ(Texture(map0)->GetName(), "*LightMap0");
    EXPECT_STREQ(Texture(map1)->GetName(), "*LightMap1");
    EXPECT_EQ(Texture(map1)->GetFlags(), 0xB0u);
    EXPECT_EQ(Texture(map1)->GetLoadingSourceType(), RENDER_TEXTURE_MEMORY);
    // 2 x 2 and 3 x 2 pixels at 4 bytes each make 40 bytes.
    EXPECT_EQ(textureManager->GetLightMapSize(), unsigned((4 + 6) * 4));
    // This leaves slot 1 empty. The remaining light map must therefore come back at index 2, not
    // at the front of the list, though its name restarts at 0.
    textureManager->DeleteTexture(map0);
    textureManager->SetScale(0.5f);

    const int size = textureManager->GetPrecacheSize();
    // The 64 extra bytes are a guard zone: Precache must stay within the size that GetPrecacheSize
    // reported just before.
    std::vector<unsigned char> block(static_cast<size_t>(size) + 64, 0xEE);
    textureManager->Precache(block.data());
    for (size_t i = static_cast<size_t>(size); i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xEE) << "written past the size at " << i;
    textureManager->DeleteAll();
    EXPECT_EQ(textureManager->GetNumTextures(), 0);
    EXPECT_EQ(textureManager->GetTextureListSize(), 0);
    // The scale is moved away from the saved 0.5, so the check after Restore can pass only if the
    // snapshot brings it back.
    textureManager->SetScale(1.0f);

    textureManager->Restore(block.data());
    EXPECT_EQ(textureManager->GetNumTextures(), 1);
    EXPECT_FLOAT_EQ(textureManager->GetScale(), 0.5f);
    cTestTexture* restored = Texture(map1);
    ASSERT_NE(restored, nullptr);
    EXPECT_STREQ(restored->GetName(), "*LightMap0");
    EXPECT_EQ(textureManager->GetTextureIndex("*LightMap0"), map1);
    // The restored texture refers to the caller's own array, so that array has to outlive the
    // snapshot and the restored texture.
    EXPECT_EQ(restored->GetMemoryLoadSource(), second.data());
    EXPECT_EQ(restored->GetFlags(), 0xB0u);
    EXPECT_EQ(restored->GetRef(), 1);
    EXPECT_EQ(restored->m_nLoads, 1);
    ASSERT_NE(restored->m_pPixels, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(restored->m_pPixels, restored->m_pPixels + 6), second);
    // The module's counter went on regardless.
    const int map2 = textureManager->LoadLightMap(first.data(), 2, 2);
    // The renaming to *LightMap0 on restore doesn't wind the counter back: two light maps were
    // loaded before, so this one is number 2.
    EXPECT_STREQ(Texture(map2)->GetName(), "*LightMap2");
}

TEST_F(cTextureManagerTest, TextureAtAnOccupiedSlotReplacesTheOccupant)
{
    std::vector<unsigned int> pixels(4, 0xFFFFFFFF);
    const int index = textureManager->LoadTextureFromMemory("old", pixels.data(), 2, 2);
    // With an explicit index the occupant is removed first, even though its name differs, so the
    // number of textures stays at 1.
    EXPECT_EQ(textureManager->LoadTexture(index, RENDER_TEXTURE_MEMORY, 0, "new", pixels.data(), 2, 2), index);
    EXPECT_STREQ(Texture(index)->GetName(), "new");
    EXPECT_EQ(textureManager->GetNumTextures(), 1);
    EXPECT_NE(LogText().find("slot 0 held 'old', removed first"), std::string::npos);
    // The list grows to reach index 5, giving 6 slots of which 1 to 4 are empty. A negative index
    // is refused with -1.
    EXPECT_EQ(textureManager->LoadTexture(5, RENDER_TEXTURE_MEMORY, 0, "far", pixels.data(), 2, 2), 5);
    EXPECT_EQ(textureManager->GetTextureListSize(), 6);
    EXPECT_EQ(textureManager->GetNumTextures(), 2);
    EXPECT_EQ(textureManager->LoadTexture(-2, RENDER_TEXTURE_MEMORY, 0, "bad", pixels.data(), 2, 2), -1);
    // A new texture takes the first empty slot in between.
    EXPECT_EQ(textureManager->LoadTextureFromMemory("next", pixels.data(), 2, 2), 1);
}

TEST_F(cTextureManagerTest, ScaleIsClampedAndReloadsOnlyFileTextures)
{
    SaveTestPicture("s.tga", 8, 8);
    std::vector<unsigned int> pixels(64, 0);
    const int file = textureManager->LoadTexture("s.tga");
    const int memory = textureManager->LoadTextureFromMemory("m", pixels.data(), 8, 8);
    const int target = textureManager->LoadTexture(RENDER_TEXTURE_NONE, TEXTURE_TARGET, "t", nullptr, 8, 8);
    const struct
    {
        float set, stored;
        // Setting the stored value again costs no reload: 0.1 after 0.05 was clamped to 0.1, and
        // the second 0.5. A request of 5.0 counts as one reload although it is stored as 1.0.
        int reloads;   // of the file texture so far
    } steps[] = {{5.0f, 1.0f, 1}, {0.05f, 0.1f, 2}, {0.1f, 0.1f, 2}, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 3}};
    for (const auto& s : steps)
    {
        textureManager->SetScale(s.set);
        EXPECT_FLOAT_EQ(textureManager->GetScale(), s.stored) << s.set;
        EXPECT_EQ(Texture(file)->m_nReloads, s.reloads) << s.set;
        EXPECT_FLOAT_EQ(Texture(file)->GetScale(), s.stored);
    }
    EXPECT_EQ(Texture(file)->m_nDeviceWidth, 4);   // scale 0.5 of 8
    // Memory textures and render targets are left out of the reload, and the memory texture also
    // keeps its own scale of 1.
    EXPECT_EQ(Texture(memory)->m_nReloads, 0);
    EXPECT_EQ(Texture(target)->m_nReloads, 0);
    EXPECT_FLOAT_EQ(Texture(memory)->GetScale(), 1.0f);
    // 0 / 0 is NaN, for which every ordered comparison is false, so range checks alone wouldn't
    // catch it. The previous scale must stay.
    textureManager->SetScale(0.0f / 0.0f);
    EXPECT_FLOAT_EQ(textureManager->GetScale(), 0.5f);
}

TEST_F(cTextureManagerTest, NewTexturesScaleWithTheRenderersTextureMemory)
{
    std::vector<unsigned int> pixels(4, 0);
    const struct
    {
        int memory;
        float managerScale, textureScale;
    } cases[] = {{16 << 20, 1.0f, 0.5f}, {64 << 20, 1.0f, 1.0f}, {32 << 20, 1.0f, 1.0f}, {64 << 20, 0.25f, 0.5f}};
    int n = 0;
    for (const auto& c : cases)
    {
        // Both settings must be in place before the load, because the texture takes its scale when
        // it is made.
        m_pRender->Caps().nTextureMemory = c.memory;
        textureManager->SetScale(c.managerScale);
        // A fresh name for each row; a repeated one would return the existing texture with its old
        // scale.
        const std::string name = "t" + std::to_string(n++);
        const int index = textureManager->LoadTextureFromMemory(name.c_str(), pixels.data(), 2, 2);
        EXPECT_FLOAT_EQ(Texture(index)->GetScale(), c.textureScale) << c.memory;
    }
}

TEST_F(cTextureManagerTest, ValidationNeedsTheFormatsOfTheKindAndAFile)
{
    SaveTestPicture("here.tga", 2, 2);
    // Only the plain, target, target depth and cube formats are filled in. The rows that ask for
    // alpha or bump maps fail for want of a format, even where the file exists.
    tRenderParam& params = m_pRender->Params();
    params.pfTexture = PF_X8R8G8B8;
    params.pfTarget = PF_X8R8G8B8;
    params.pfTargetDepth = PF_D24S8;
    params.pfCube = PF_X8R8G8B8;
    const struct
    {
        const char* name;
        _tRenderTextureLoadingSource source;
        unsigned int flags;
        int valid;
    } cases[] = {
        {"here.tga", RENDER_TEXTURE_FILE, 0, 1},
        {"gone.tga", RENDER_TEXTURE_FILE, 0, 0},
        {"here.tga", RENDER_TEXTURE_FILE, TEXTURE_ALPHA, 0},             // no texture format with alpha
        {"here.tga", RENDER_TEXTURE_FILE, TEXTURE_TARGET_DEPTH, 0},      // a plain kind has no depth format
        {"t", RENDER_TEXTURE_NONE, TEXTURE_TARGET | TEXTURE_TARGET_DEPTH, 1},
        {"t", RENDER_TEXTURE_NONE, TEXTURE_TARGET | TEXTURE_ALPHA, 0},
        {"m", RENDER_TEXTURE_MEMORY, 0, 1},
        {"m", RENDER_TEXTURE_MEMORY, TEXTURE_ENVBUMP, 0},
        {"m", RENDER_TEXTURE_MEMORY, TEXTURE_LUMENVBUMP, 0},
        {"gone.tga here.tga", RENDER_TEXTURE_FILE, TEXTURE_CUBE, 1},     // valid through its second file
        {" \tgone.tga\n  other.tga ", RENDER_TEXTURE_FILE, TEXTURE_CUBE, 0},
        {"a b c d e f here.tga", RENDER_TEXTURE_FILE, TEXTURE_CUBE, 0},  // a seventh name is never looked at
    };
    for (const auto& c : cases)
        EXPECT_EQ(textureManager->CheckValidation(c.source, c.flags, c.name), c.valid)
            << c.name << " flags " << c.flags;
    const std::string log = LogText();
    // Once from the plain file row and once from each of the two cube rows that name it.
    EXPECT_EQ(CountOf(log, "Couldn't load texture 'gone.tga'\n"), 3);
    EXPECT_EQ(CountOf(log, "Couldn't load texture 'other.tga'\n"), 1);
    // A cube looks at six names at most. The sixth is reported missing, and here.tga in seventh
    // place can't make the cube valid.
    EXPECT_EQ(CountOf(log, "Couldn't load texture 'f'\n"), 1);
    EXPECT_EQ(CountOf(log, "Couldn't load texture 'here.tga'\n"), 0);

    // A loaded name is valid whatever the device offers.
    std::vector<unsigned int> pixels(4, 0);
    // The device still has no bump format; being in the manager's list is enough for the check
    // below.
    textureManager->LoadTextureFromMemory("loaded", TEXTURE_ENVBUMP, pixels.data(), 2, 2);
    EXPECT_EQ(textureManager->CheckValidation(RENDER_TEXTURE_MEMORY, TEXTURE_ENVBUMP, "loaded"), 1);
}

TEST_F(cTextureManagerTest, BatchesNestAndPrecachedTexturesHoldNoReference)
{
    const std::string bytes = TgaBytes(TgaImage(2, 2, 32, true));
    // Two begins need two ends. The lookups further down run at depth 2, 1 and 0, and must find
    // the textures at each.
    textureManager->BeginTextureLoad();
    textureManager->BeginTextureLoad();
    cMemFile file;
    file.Open(bytes.data(), static_cast<int64_t>(bytes.size()));
    const int precached = textureManager->PrecacheTexture(&file, "pre.tga");
    // Precaching reads the open file at once but takes no reference, so the count is 0 where a
    // normal load would leave 1.
    EXPECT_EQ(Texture(precached)->m_nFileLoads, 1);
    EXPECT_EQ(Texture(precached)->GetRef(), 0);
    EXPECT_EQ(Texture(precached)->Pixel(1, 1), TgaTestPixel(1, 1));
    EXPECT_EQ(textureManager->PrecacheTexture(&file, "pre.tga"), precached);   // present: left alone
    textureManager->EndTextureLoad();
    EXPECT_EQ(textureManager->GetTextureIndex("pre.tga"), precached);
    // The names collected during the batch must go along with the textures; the next load then
    // gets slot 0 and is found by its new name while the batch is open.
    textureManager->DeleteAll();   // with the batch still open
    std::vector<unsigned int> pixels(4, 0);
    EXPECT_EQ(textureManager->LoadTextureFromMemory("after", pixels.data(), 2, 2), 0);
    EXPECT_EQ(textureManager->GetTextureIndex("after"), 0);
    textureManager->EndTextureLoad();
    textureManager->EndTextureLoad();   // one end too many: nothing

    // The first precache read the file to its end, so it has to be rewound before it can be read
    // again. DeleteAll removed pre.tga, which makes this a real load.
    file.Seek(0, 0);
    const int again = textureManager->PrecacheTexture(&file, "pre.tga");
    textureManager->DeleteTexture(again);   // a precached texture's count goes to -1 and it stays
    EXPECT_EQ(Texture(again)->GetRef(), -1);
    EXPECT_EQ(textureManager->GetTexture("pre.tga"), Texture(again));
}

TEST_F(cTextureManagerTest, StatisticsSumTheTexturesMemory)
{
    SaveTestPicture("f.tga", 4, 4);
    std::vector<unsigned int> pixels(4, 0);
    textureManager->LoadTexture("f.tga", TEXTURE_MIPMAP);
    textureManager->LoadLightMap(pixels.data(), 2, 2);
    // 4 x 4 x 4 = 64 bytes for the file and 2 x 2 x 4 = 16 for the light map. The mip levels
    // aren't counted here.
    EXPECT_EQ(textureManager->GetTexturesMemory(), unsigned(64 + 16));
    EXPECT_EQ(textureManager->GetLightMapSize(), 16u);
    // The light map is left out, and the mip chain adds a third, since 1 + 1/4 + 1/16 + ... tends
    // to 4/3. 64 becomes 85.3, cut to 85.
    EXPECT_EQ(textureManager->GetTexturesSize(), unsigned(64 * 1.3333334f));
    EXPECT_EQ(textureManager->GetTextureBpp(0), 32);
}

// File textures are copied under the prefix; names that would leave it are
// refused, as is a source that is missing.
TEST_F(cTextureManagerTest, DumpCopiesFileTexturesAndKeepsEveryCopyUnderThePrefix)
{
    WriteFile("textures/escape.tga", "not a picture");
    SaveTestPicture("textures/wall.tga", 2, 2);
    // The name differs in case from the file on disk. The dump finds the file all the same but
    // writes the copy under the name as it was loaded.
    textureManager->LoadTexture("TEXTURES/WALL.TGA");
    // Ways out of the prefix: climbing at the start, climbing after a folder, an absolute path, a
    // drive letter, and climbing with backslashes.
    const char* bad[] = {"../escape.tga", "textures/../../escape.tga", "/textures/escape.tga", "C:escape.tga",
                         "textures\\..\\..\\escape.tga"};
    for (const char* name : bad)
        textureManager->LoadTexture(name);
    textureManager->LoadTexture("missing.tga");
    std::vector<unsigned int> pixels(4, 0);
    textureManager->LoadLightMap(pixels.data(), 2, 2);

    // The prefix lies two folders deep, so a name that climbs out would still land inside the
    // test's folder, where the checks at the end can see it.
    const std::string prefix = m_dir + "/dump/inner/";
    textureManager->DumpTexturesFiles(prefix.c_str());
    EXPECT_EQ(ReadFile("dump/inner/TEXTURES/WALL.TGA"), ReadFile("textures/wall.tga"));
    const std::string log = LogText();
    EXPECT_NE(log.find("dump '" + prefix + "TEXTURES/WALL.TGA'\n"), std::string::npos);
    for (const char* name : bad)
        EXPECT_NE(log.find("error while dumping '" + prefix + name + "'\n"), std::string::npos) << name;
    EXPECT_NE(log.find("error while dumping '" + prefix + "missing.tga'\n"), std::string::npos);
    // The five refused names and the missing file. These lines read "dumping '", so the search for
    // "dump '" below doesn't count them.
    EXPECT_EQ(CountOf(log, "error while dumping"), 6);
    EXPECT_EQ(CountOf(log, "dump '"), 2);   // the light map is no file texture
    EXPECT_FALSE(Exists(m_dir + "/dump/escape.tga"));
    EXPECT_FALSE(Exists(m_dir + "/dump/inner/missing.tga"));
    EXPECT_FALSE(Exists(m_dir + "/escape.tga"));
}
