// Screenshots: the picture in memory with its resampling and cropping, the
// TGA writer it shares with textures, and the renderer's own screenshot
// that numbers its files.
#include "render/render_screenshot.h"

#include <climits>
#include <cstring>

#include "core/guard.h"
#include "core/strings.h"
#include "io/pak_stdio.h"
#include "render/render.h"
#include "render/texture.h"

namespace {
// The largest pixel block the tracked allocator counts (its totals are ints).
constexpr uint64_t kMaxShotBytes = INT_MAX;

// The next screenshot number to try; names whose file exists are skipped.
int s_nScreenShotNumber = 1;
// TakeScreenShot stops searching when its counter steps past this number. With five digits the
// name is 20 characters long and fits the 32-byte buffers.
constexpr int kLastScreenShotNumber = 99999;

// The caller owns the block and must have checked the size: Allocate and Resample ask SizeFits,
// and Crop takes a part of a picture that already fits.
unsigned int* NewPixels(int width, int height)
{
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    unsigned int* pixels = static_cast<unsigned int*>(cDebugSystem::SafeMalloc(bytes));
    memset(pixels, 0, bytes);
    return pixels;
}

// The signs are tested before the casts, which would turn a negative size into a huge one. The
// product is formed in 64 bits, where even two INT_MAX sides do not overflow. 23170 x 23170
// passes; 32768 x 16384 needs exactly 2^31 bytes and is refused.
bool SizeFits(int width, int height)
{
    return width > 0 && height > 0 &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kMaxShotBytes;
}

// Channel c (0 blue, 1 green, 2 red) of a pixel.
inline unsigned int Channel(unsigned int p, int c)
{
    // The shift binds tighter than the mask: for 0xFF102030, c = 2 gives 0x10 and c = 0 gives
    // 0x30.
    return p >> (8 * c) & 0xFF;
}

// The source pixel under destination (j, i) and the fractions (see ResamplePoint).
struct tSample
{
    // (x0, y0) is the pixel itself and (x1, y1) its right and lower neighbour. The fractions a and
    // b are the weights of x1 and y1 in the bilinear blend.
    int x0, y0, x1, y1;
    float a, b;
};

// Positions are measured from the top left corner. Shrinking 5 columns to 2 gives rx = 2.5, so j =
// 1 lands at 2.5: x0 = 2, x1 = 3, a = 0.5.
inline tSample SampleAt(int j, int i, float rx, float ry, int width, int height)
{
    tSample s;
    const float fx = rx * static_cast<float>(j);
    const float fy = ry * static_cast<float>(i);
    s.x0 = static_cast<int>(fx);
    s.y0 = static_cast<int>(fy);
    // Rounding of the ratio must not step outside the source.
    s.x0 = s.x0 < width - 1 ? s.x0 : width - 1;
    s.y0 = s.y0 < height - 1 ? s.y0 : height - 1;
    // In the last column or row the neighbour is the pixel itself, so blending there repeats the
    // edge and does not read past the picture.
    s.x1 = s.x0 + 1 < width - 1 ? s.x0 + 1 : width - 1;
    s.y1 = s.y0 + 1 < height - 1 ? s.y0 + 1 : height - 1;
    s.a = fx - static_cast<float>(s.x0);
    s.b = fy - static_cast<float>(s.y0);
    return s;
}

// Numbers below 10 are padded to two digits: 7 gives "ScreenShoot07.tga", 12 gives
// "ScreenShoot12.tga" and 100 gives "ScreenShoot100.tga".
void ScreenShotName(char (&name)[32], int n)
{
    if (n < 10)
        snprint(name, sizeof(name), "ScreenShoot0%d.tga", n);
    else
        snprint(name, sizeof(name), "ScreenShoot%d.tga", n);
}

// Tests by opening for reading, so a file that exists but can not be opened counts as absent.
bool FileExists(const char* name)
{
    FILE* stream = PakFopen(name, "rb");
    if (!stream)
        return false;
    PakFclose(stream);
    return true;
}
}   // namespace

cRenderScreenShot::cRenderScreenShot() : m_pData(nullptr), m_nWidth(0), m_nHeight(0) {}

cRenderScreenShot::~cRenderScreenShot()
{
    GUARD_BEGIN("cRenderScreenShot::~cRenderScreenShot");
    Release();
    GUARD_END;
}

cRenderScreenShot::cRenderScreenShot(cRenderScreenShot&& other) noexcept
    : m_pData(other.m_pData), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight)
{
    // The source must forget the pointer, or both destructors would free the same pixels.
    other.m_pData = nullptr;
    other.m_nWidth = other.m_nHeight = 0;
}

cRenderScreenShot& cRenderScreenShot::operator=(cRenderScreenShot&& other) noexcept
{
    // Without this test, moving a shot into itself would free its pixels and then clear its own
    // fields.
    if (this != &other)
    {
        if (m_pData)
            cDebugSystem::SafeFree(m_pData);
        m_pData = other.m_pData;
        m_nWidth = other.m_nWidth;
        m_nHeight = other.m_nHeight;
        other.m_pData = nullptr;
        other.m_nWidth = other.m_nHeight = 0;
    }
    return *this;
}

void cRenderScreenShot::Release()
{
    GUARD_BEGIN("cRenderScreenShot::Release");
    quietsfree(m_pData);
    m_nWidth = m_nHeight = 0;
    GUARD_END;
}

void cRenderScreenShot::Allocate(int width, int height)
{
    GUARD_BEGIN("cRenderScreenShot::Allocate");
    // The old pixels go first, so a refused size leaves an empty shot and the two blocks do not
    // take up memory together.
    Release();
    if (!SizeFits(width, height))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Allocate: no shot of %dx%d pixels\n", width, height);
        return;
    }
    m_pData = NewPixels(width, height);
    m_nWidth = width;
    m_nHeight = height;
    GUARD_END;
}

// Called by Resample, which has checked that the shot has pixels and that both sizes are positive,
// so the divisions are valid. The out block must hold width * height values and is filled row by
// row. Whole pixels are copied, alpha included.
void cRenderScreenShot::ResamplePoint(int width, int height, unsigned int* out)
{
    GUARD_BEGIN("cRenderScreenShot::ResamplePoint");
    const float rx = static_cast<float>(m_nWidth) / static_cast<float>(width);
    const float ry = static_cast<float>(m_nHeight) / static_cast<float>(height);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            const tSample s = SampleAt(j, i, rx, ry, m_nWidth, m_nHeight);
            *out++ = m_pData[static_cast<size_t>(s.y0) * m_nWidth + s.x0];
        }
    GUARD_END;
}

// Blends along x in the upper and the lower row, then blends the two results along y. With a =
// 0.25, a left value of 100 and a right value of 200 give 125.
void cRenderScreenShot::ResampleBilinear(int width, int height, unsigned int* out)
{
    GUARD_BEGIN("cRenderScreenShot::ResampleBilinear");
    const float rx = static_cast<float>(m_nWidth) / static_cast<float>(width);
    const float ry = static_cast<float>(m_nHeight) / static_cast<float>(height);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            const tSample s = SampleAt(j, i, rx, ry, m_nWidth, m_nHeight);
            // The row offset is computed in size_t.
            const unsigned int* row0 = m_pData + static_cast<size_t>(s.y0) * m_nWidth;
            const unsigned int* row1 = m_pData + static_cast<size_t>(s.y1) * m_nWidth;
            unsigned int pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
            {
                const float top = s.a * static_cast<float>(Channel(row0[s.x1], c)) +
                                  (1.0f - s.a) * static_cast<float>(Channel(row0[s.x0], c));
                const float bottom = s.a * static_cast<float>(Channel(row1[s.x1], c)) +
                                     (1.0f - s.a) * static_cast<float>(Channel(row1[s.x0], c));
                const float v = s.b * bottom + (1.0f - s.b) * top;
                // The fraction is cut off, not rounded: 100.5 becomes 100. The limits keep the
                // value in one byte, so it can not spill into the next channel when it is shifted.
                const unsigned int byte = v > 0.0f ? (v < 255.0f ? static_cast<unsigned int>(v) : 255u) : 0u;
                pixel |= byte << (8 * c);
            }
            *out++ = pixel;
        }
    GUARD_END;
}

// Averages the source pixel with its right, lower and diagonal neighbours. The block does not grow
// with the ratio: from 8 columns to 2, destination column 1 averages source columns 4 and 5.
void cRenderScreenShot::ResampleBox(int width, int height, unsigned int* out)
{
    GUARD_BEGIN("cRenderScreenShot::ResampleBox");
    const float rx = static_cast<float>(m_nWidth) / static_cast<float>(width);
    const float ry = static_cast<float>(m_nHeight) / static_cast<float>(height);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            const tSample s = SampleAt(j, i, rx, ry, m_nWidth, m_nHeight);
            unsigned int sum[3] = {0, 0, 0};
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += Channel(m_pData[static_cast<size_t>(y) * m_nWidth + x], c);
            // At the right and bottom edges x1 or y1 equals x0 or y0, so the block shrinks to two
            // pixels or one. The count is at least 1, which keeps the divisions valid.
            const unsigned int count = static_cast<unsigned int>((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1));
            *out++ = 0xFF000000u | (sum[2] / count) << 16 | (sum[1] / count) << 8 | sum[0] / count;
        }
    GUARD_END;
}

void cRenderScreenShot::Resample(int width, int height, int method)
{
    GUARD_BEGIN("cRenderScreenShot::Resample");
    if (!m_pData || !SizeFits(width, height))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Resample: can not resample %dx%d to %dx%d\n",
                                m_nWidth, m_nHeight, width, height);
        return;
    }
    // The new block is filled while the old pixels and the old size are still in place, because
    // the three methods read both.
    unsigned int* pixels = NewPixels(width, height);
    switch (method)
    {
    case SHOT_RESAMPLE_POINT:
        ResamplePoint(width, height, pixels);
        break;
    case SHOT_RESAMPLE_BILINEAR:
        ResampleBilinear(width, height, pixels);
        break;
    case SHOT_RESAMPLE_BOX:
        ResampleBox(width, height, pixels);
        break;
    default:   // the pixels stay zeroed
        break;
    }
    // The old picture is no longer needed from here on. The new size is stored after Release,
    // which sets it to 0 x 0.
    Release();
    m_pData = pixels;
    m_nWidth = width;
    m_nHeight = height;
    GUARD_END;
}

void cRenderScreenShot::Crop(int left, int top, int right, int bottom)
{
    GUARD_BEGIN("cRenderScreenShot::Crop");
    // These tests also guarantee a width and height of at least 1 and no larger than the picture,
    // so no SizeFits check is needed.
    if (!m_pData || left < 0 || top < 0 || right > m_nWidth || bottom > m_nHeight || right <= left || bottom <= top)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Crop: (%d, %d, %d, %d) is not inside %dx%d\n", left,
                                top, right, bottom, m_nWidth, m_nHeight);
        return;
    }
    const int width = right - left;
    const int height = bottom - top;
    unsigned int* pixels = NewPixels(width, height);
    // Rows are copied one at a time because the two pictures differ in row length. Cropping 100 x
    // 80 to (10, 20, 60, 50) gives 50 x 30, and the first row starts at source pixel 20 * 100 + 10
    // = 2010.
    for (int r = 0; r < height; ++r)
        memcpy(pixels + static_cast<size_t>(r) * width, m_pData + static_cast<size_t>(top + r) * m_nWidth + left,
               static_cast<size_t>(width) * 4);
    Release();
    m_pData = pixels;
    m_nWidth = width;
    m_nHeight = height;
    GUARD_END;
}

// The stream stays open; closing it is the caller's task.
int cRenderScreenShot::Save(FILE* stream)
{
    GUARD_BEGIN("cRenderScreenShot::Save");
    if (!m_pData)
        return 0;
    return cTexture::WriteTga(stream, m_nWidth, m_nHeight, m_pData);
    GUARD_END;
}

int cRenderScreenShot::Save(const char* path)
{
    GUARD_BEGIN("cRenderScreenShot::Save");
    // The log lines print the path with %s, which must not receive a null pointer.
    const char* shown = path ? path : "(null)";
    // Tested before the file is opened for writing, so an empty shot does not create or truncate a
    // file.
    if (!m_pData)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Save: no picture for '%s'\n", shown);
        return 0;
    }
    FILE* stream = PakFopen(path, "wb");
    if (!stream)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Save: can not create '%s'\n", shown);
        return 0;
    }
    const int written = Save(stream);
    // The close comes first in the condition, so the stream is closed even when writing failed.
    // Its result counts too, because buffered data may reach the disk only then.
    if (PakFclose(stream) != 0 || !written)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderScreenShot::Save: '%s' could not be written\n", shown);
        return 0;
    }
    return 1;
    GUARD_END;
}

// ---- the renderer's screenshot ------------------------------------------------------------------

void cRender::RegisterScreenShotCallBack(void (*callback)(void*))
{
    // One callback is held at a time. Registering null makes ScreenShotAllowed refuse further
    // shots.
    m_ScreenShotDrawCallBack = callback;
}

void (*cRender::GetRegistedScreenShotCallBack())(void*)
{
    return m_ScreenShotDrawCallBack;
}

// Returns 1 when a callback is registered and no frame is open. Each refusal is logged.
int cRender::ScreenShotAllowed()
{
    GUARD_BEGIN("cRender::ScreenShotAllowed");
    if (!m_ScreenShotDrawCallBack)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "ScreenShot call back was not set\n");
        return 0;
    }
    if (m_bFrameBegin)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "ScreenShot can not be take inside BeginFrame() EndFrame()\n");
        return 0;
    }
    return 1;
    GUARD_END;
}

void cRender::TakeScreenShot()
{
    GUARD_BEGIN("cRender::TakeScreenShot");
    if (!ScreenShotAllowed())
        return;
    // The shot is a local object, so its pixels are freed on every way out of the function.
    cRenderScreenShot shot;
    TakeScreenShot(&shot, nullptr);
    // Every shot gets a name of its own: the first number from the last one
    // on whose file does not exist yet.
    char name[32];
    // The search runs on a copy, and the shared number moves on only after a successful save. If
    // 01 and 02 exist and the search starts at 1, the picture goes to "ScreenShoot03.tga" and the
    // next search starts at 4.
    int n = s_nScreenShotNumber;
    for (ScreenShotName(name, n); FileExists(name); ScreenShotName(name, n))
    {
        if (++n > kLastScreenShotNumber)
        {
            cDebugSystem::SendToLog(LOG_ERROR, "ScreenShot: every name up to %d is taken\n", kLastScreenShotNumber);
            return;
        }
    }
    // An empty shot makes Save return 0, and the number then stays where it was.
    if (shot.Save(name))
        s_nScreenShotNumber = n + 1;
    GUARD_END;
}
