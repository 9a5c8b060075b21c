// Screenshots: capture through the backend, resampling, cropping, the TGA
// file and its numbering, and the two refusals.
#include <type_traits>

#include "render/render_screenshot.h"
#include "texture_test_support.h"

namespace {
// The callback is a plain function, so what it saw is kept in statics. SetUp clears them, since
// they would otherwise carry over from the test before.
int s_nCallbacks = 0;
void* s_pContext = nullptr;
void CountingCallback(void* context)
{
    ++s_nCallbacks;
    s_pContext = context;
}

std::vector<unsigned int> Pixels(const cRenderScreenShot& shot)
{
    // Rows lie directly behind one another, so width times height values are the whole picture.
    // The copy stays valid after the shot is changed or moved.
    return std::vector<unsigned int>(shot.GetData(), shot.GetData() + shot.GetWidth() * shot.GetHeight());
}

// A shot holding the given picture.
cRenderScreenShot ShotOf(int w, int h, const std::vector<unsigned int>& pixels)
{
    cRenderScreenShot shot;
    shot.Allocate(w, h);
    // The copy length comes from the vector, so the vector must not hold more than w * h pixels.
    memcpy(shot.GetData(), pixels.data(), pixels.size() * 4);
    return shot;
}
}   // namespace

// ShotOf depends on this: it returns its local shot by value, which needs the move constructor. A
// copy would leave two owners for one block of pixels.
static_assert(!std::is_copy_constructible<cRenderScreenShot>::value && std::is_move_constructible<cRenderScreenShot>::value,
              "a shot owns its pixels");

class cScreenShotTest : public cTextureTest
{
protected:
    void SetUp() override
    {
        cTextureTest::SetUp();
        s_nCallbacks = 0;
        s_pContext = nullptr;
    }
};

// Captured, resampled by each method, cropped, saved and read back: the
// file holds exactly the shot's pixels.
TEST_F(cScreenShotTest, CapturedShotResampledCroppedAndSavedReadsBackTheSame)
{
    m_pRender->SetScreenSize(40, 30);
    cRender::RegisterScreenShotCallBack(CountingCallback);
    EXPECT_EQ(cRender::GetRegistedScreenShotCallBack(), CountingCallback);
    // Only the address matters; it must arrive unchanged in the callback.
    int context = 0;
    for (int method : {SHOT_RESAMPLE_POINT, SHOT_RESAMPLE_BILINEAR, SHOT_RESAMPLE_BOX})
    {
        SCOPED_TRACE(method);
        cRenderScreenShot shot;
        m_pRender->TakeScreenShot(&shot, &context);
        ASSERT_EQ(shot.GetWidth(), 40);
        ASSERT_EQ(shot.GetHeight(), 30);
        // Column 31 of row 2, in rows of 40 pixels.
        EXPECT_EQ(shot.GetData()[31 * 1 + 40 * 2], RecordingShotPixel(31, 2));
        shot.Resample(57, 21, method);
        // The arguments are left, top, right and bottom, with right and bottom excluded: 50 - 3 =
        // 47 and 20 - 4 = 16.
        shot.Crop(3, 4, 50, 20);
        ASSERT_EQ(shot.GetWidth(), 47);
        ASSERT_EQ(shot.GetHeight(), 16);
        // Each method writes a file of its own, so a failed save cannot be hidden by the file of
        // the previous round.
        const std::string name = "shot" + std::to_string(method) + ".tga";
        ASSERT_EQ(shot.Save(name.c_str()), 1);
        int w, h;
        unsigned int* loaded = cTexture::LoadTga(name.c_str(), w, h);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(w, 47);
        EXPECT_EQ(h, 16);
        EXPECT_EQ(std::vector<unsigned int>(loaded, loaded + w * h), Pixels(shot));
        // The loaded pixels belong to the caller and are released here.
        cDebugSystem::SafeFree(loaded);
    }
    EXPECT_EQ(s_nCallbacks, 3);
    EXPECT_EQ(s_pContext, &context);
}

TEST(cScreenShot, ResamplingMethodsOnAKnownPicture)
{
    // 4 x 2: opaque red ramp in row 0, translucent blue in row 1.
    const std::vector<unsigned int> source = {0x80000000, 0x80400000, 0x80800000, 0x80C00000,
                                              0x400000FF, 0x400000FF, 0x400000FF, 0x400000FF};

    cRenderScreenShot same = ShotOf(4, 2, source);
    // Point sampling at the same size keeps every pixel, alpha included, unlike the two averaging
    // methods below.
    same.Resample(4, 2, SHOT_RESAMPLE_POINT);
    EXPECT_EQ(Pixels(same), source);

    // Enlarging samples every source column (ratios are not rounded to whole numbers).
    cRenderScreenShot point = ShotOf(4, 2, source);
    point.Resample(8, 4, SHOT_RESAMPLE_POINT);
    // Each source pixel covers a 2 by 2 block: column 5 of row 3 comes from column 2 of row 1.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(Pixels(point)[i * 8 + j], source[(i / 2) * 4 + j / 2]) << j << ", " << i;

    cRenderScreenShot bilinear = ShotOf(4, 2, source);
    // Column j samples the source at j * 4 / 8. Column 1 falls on 0.5 and mixes 0x00 and 0x40 to
    // 0x20, while column 7 falls on 3.5 and keeps 0xC0. Alpha comes out opaque although the source
    // has 0x80.
    bilinear.Resample(8, 2, SHOT_RESAMPLE_BILINEAR);
    EXPECT_EQ(Pixels(bilinear)[1], 0xFF200000u);   // half way between red 0x00 and 0x40
    EXPECT_EQ(Pixels(bilinear)[7], 0xFFC00000u);   // the last column has no right neighbour

    cRenderScreenShot box = ShotOf(4, 2, source);
    // Red is (0x00 + 0x40 + 0 + 0) / 4 = 0x10, and in the second pixel (0x80 + 0xC0) / 4 = 0x50.
    // Blue is 2 * 255 / 4 = 127.5, cut to 0x7F.
    box.Resample(2, 1, SHOT_RESAMPLE_BOX);
    EXPECT_EQ(Pixels(box)[0], 0xFF10007Fu);   // mean of (0, 0)..(1, 1)
    EXPECT_EQ(Pixels(box)[1], 0xFF50007Fu);

    for (int method : {SHOT_RESAMPLE_BILINEAR, SHOT_RESAMPLE_BOX})
    {
        cRenderScreenShot shot = ShotOf(4, 2, source);
        // Narrower and taller at once, with ratios that are not whole: the alpha must still be
        // opaque in every pixel.
        shot.Resample(3, 5, method);
        for (unsigned int p : Pixels(shot))
            EXPECT_EQ(p >> 24, 0xFFu) << method;
    }
    cRenderScreenShot other = ShotOf(4, 2, source);
    // An unknown method still changes the size, but every pixel is 0.
    other.Resample(3, 3, 7);
    EXPECT_EQ(Pixels(other), std::vector<unsigned int>(9, 0));
}

TEST_F(cScreenShotTest, BadCropsAndResamplesLeaveTheShotAsItWas)
{
    const std::vector<unsigned int> source = Picture(4, 3, [](int x, int y) { return RecordingShotPixel(x, y); });
    cRenderScreenShot shot = ShotOf(4, 3, source);
    // In order: left below zero, right past the width of 4, bottom past the height of 3, no width
    // at all, and right before left.
    const int rects[][4] = {{-1, 0, 2, 2}, {0, 0, 5, 3}, {0, 1, 4, 4}, {2, 0, 2, 3}, {3, 2, 1, 3}};
    for (const auto& r : rects)
        shot.Crop(r[0], r[1], r[2], r[3]);
    shot.Resample(0, 5, SHOT_RESAMPLE_BOX);
    // 70000 * 70000 is 4.9 thousand million pixels, more than a 32-bit count can hold.
    shot.Resample(70000, 70000, SHOT_RESAMPLE_BOX);
    EXPECT_EQ(shot.GetWidth(), 4);
    EXPECT_EQ(Pixels(shot), source);
    EXPECT_EQ(CountOf(LogText(), "cRenderScreenShot::Crop:"), 5);
    EXPECT_EQ(CountOf(LogText(), "cRenderScreenShot::Resample:"), 2);

    cRenderScreenShot moved(std::move(shot));
    EXPECT_EQ(shot.GetData(), nullptr);
    EXPECT_EQ(Pixels(moved), source);
    // A shot emptied by a move can be assigned to again.
    shot = std::move(moved);
    EXPECT_EQ(Pixels(shot), source);

    cRenderScreenShot empty;
    EXPECT_EQ(empty.Save("empty.tga"), 0);
    EXPECT_FALSE(Exists(m_dir + "/empty.tga"));
}

TEST_F(cScreenShotTest, SaveOfATwoByOneShotIs26Bytes)
{
    cRenderScreenShot shot = ShotOf(2, 1, {0x11223344, 0xAABBCCDD});
    ASSERT_EQ(shot.Save("two.tga"), 1);
    const std::string bytes = ReadFile("two.tga");
    ASSERT_EQ(bytes.size(), 26u);
    // The header is 18 bytes and each pixel 4, hence 26. The length is passed explicitly because
    // the text contains zero bytes, which would otherwise end it at once.
    EXPECT_EQ(bytes.substr(0, 18), std::string("\0\0\2\0\0\0\0\x20\0\0\0\0\2\0\1\0\x20\x20", 18));
    // Each pixel is stored low byte first, so 0x11223344 becomes 44 33 22 11.
    EXPECT_EQ(bytes.substr(18), std::string("\x44\x33\x22\x11\xDD\xCC\xBB\xAA", 8));
}

TEST_F(cScreenShotTest, TakeScreenShotIsRefusedWithoutCallbackAndInsideAFrame)
{
    m_pRender->TakeScreenShot();
    cRenderScreenShot direct;
    m_pRender->TakeScreenShot(&direct, nullptr);   // the backend's capture checks the same
    EXPECT_EQ(direct.GetData(), nullptr);
    // One message for each of the two calls above.
    EXPECT_EQ(CountOf(LogText(), "ScreenShot call back was not set\n"), 2);
    cRender::RegisterScreenShotCallBack(CountingCallback);
    m_pRender->BeginFrame();
    m_pRender->TakeScreenShot();
    EXPECT_EQ(CountOf(LogText(), "ScreenShot can not be take inside BeginFrame() EndFrame()\n"), 1);
    // A refused shot neither runs the callback nor uses up a file number: the first accepted one
    // below is still 01.
    EXPECT_EQ(s_nCallbacks, 0);
    EXPECT_FALSE(Exists(m_dir + "/ScreenShoot01.tga"));
    m_pRender->EndFrame();
    m_pRender->TakeScreenShot();
    EXPECT_EQ(s_nCallbacks, 1);
    EXPECT_TRUE(Exists(m_dir + "/ScreenShoot01.tga"));
}

// Each shot takes the next number whose file does not exist yet; numbers
// from 10 on have no leading zero.
TEST_F(cScreenShotTest, ShotsAreNumberedPastExistingFiles)
{
    m_pRender->SetScreenSize(2, 2);
    cRender::RegisterScreenShotCallBack(CountingCallback);
    // The gap at 3 is the point of the setup: the three shots must take 03, then 10 and 11, and
    // leave the other files untouched.
    for (int n = 1; n <= 9; ++n)
        if (n != 3)
            WriteFile("ScreenShoot0" + std::to_string(n) + ".tga", "kept");
    m_pRender->TakeScreenShot();
    m_pRender->TakeScreenShot();
    m_pRender->TakeScreenShot();
    // An 18-byte header and 2 * 2 pixels of 4 bytes.
    EXPECT_EQ(ReadFile("ScreenShoot03.tga").size(), 18u + 16);
    EXPECT_EQ(ReadFile("ScreenShoot10.tga").size(), 18u + 16);
    EXPECT_EQ(ReadFile("ScreenShoot11.tga").size(), 18u + 16);
    EXPECT_EQ(ReadFile("ScreenShoot01.tga"), "kept");
    EXPECT_FALSE(Exists(m_dir + "/ScreenShoot010.tga"));
    int w, h;
    unsigned int* loaded = cTexture::LoadTga("ScreenShoot10.tga", w, h);
    ASSERT_NE(loaded, nullptr);
    // Index 3 is column 1 of row 1 in a picture two pixels wide.
    EXPECT_EQ(loaded[3], RecordingShotPixel(1, 1));
    cDebugSystem::SafeFree(loaded);
}
