// The texture base: construction, the empty virtual slots, the factory,
// opening texture files and the size rules.
#include "render/texture.h"

#include <climits>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "render/render.h"

// Supplies the defaults of a texture, a factory reached through a function pointer, file opening
// through the file manager, and the size arithmetic. The base loads and saves nothing, and its
// Lock and Unlock return 0. GetTextureSize passes a requested size through the scale and then the
// device's limits, leaving the texture's own size fields alone; GetMemoryOriginalSize works from
// the original size and the pixel format.
cTexture* (*cTexture::m_pInstanceFunction)() = cTexture::InstanceTexture;

cTexture::cTexture()
    : m_nRefCount(1),
      m_fScale(1.0f),
      m_nFlags(0),
      m_szName(nullptr),
      m_nPixelFormat(PF_UNKNOWN),
      m_nLoadingSource(RENDER_TEXTURE_NONE),
      m_pMemoryLoadSource(nullptr),
      m_nOriginalWidth(0),
      m_nOriginalHeight(0),
      m_nWidth(0),
      m_nHeight(0),
      m_bLocked(0),
      m_nMemorySize(0),
      m_pRenderTarget(nullptr)
{
}

cTexture::~cTexture()
{
    GUARD_BEGIN("cTexture::~cTexture");
    quietsfree(m_szName);
    quietsdelete(m_pRenderTarget);
    GUARD_END;
}

void cTexture::Load(cFile*, const char*) {}
void cTexture::Load() {}
void cTexture::Reload() {}

int cTexture::Lock(tRect<int>&, unsigned char*&, int&, int, int)
{
    return 0;
}

int cTexture::Unlock()
{
    return 0;
}

void cTexture::Save(const char*) {}

cTexture* cTexture::InstanceTexture()
{
    GUARD_BEGIN("cTexture::InstanceTexture");
    return snew<cTexture>();
    GUARD_END;
}

void cTexture::SetName(const char* name)
{
    GUARD_BEGIN("cTexture::SetName");
    // Copied before the old name is freed, so the argument may be the texture's own current name.
    char* copy = sstrdup(name);
    quietsfree(m_szName);
    m_szName = copy;
    GUARD_END;
}

cFile* cTexture::OpenTextureFile(const char* name)
{
    GUARD_BEGIN("cTexture::OpenTextureFile");
    if (!fileManager)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "cTexture::OpenTextureFile: no file manager for '%s'\n",
                                name ? name : "(null)");
        return nullptr;
    }
    return fileManager->Open(name, FILE_MODE_DEFAULT);
    GUARD_END;
}

int cTexture::GetPowOf2(int value)
{
    // Gives the largest power of two not above value, held within 2 to 65536: 300 gives 256, while
    // 1, 0 and negative values give 2.
    int power = 2;
    while (power < 65536 && power * 2 <= value)
        power *= 2;
    return power;
}

namespace {
// value * scale truncated toward zero, kept inside the int range (a NaN gives 0).
int Scaled(int value, float scale)
{
    const double scaled = static_cast<double>(value) * static_cast<double>(scale);
    // Written as a negated test so that a NaN fails it too, along with zero and negative products.
    if (!(scaled > 0.0))
        return 0;
    return scaled < static_cast<double>(INT_MAX) ? static_cast<int>(scaled) : INT_MAX;
}
}   // namespace

void cTexture::GetTextureSize(int width, int height, int& outWidth, int& outHeight, unsigned int flags)
{
    GUARD_BEGIN("cTexture::GetTextureSize");
    outWidth = width;
    outHeight = height;
    // The flag skips only the scale; the device limits below still apply.
    if (!(flags & TEXTURE_NORESIZE))
    {
        outWidth = Scaled(outWidth, m_fScale);
        outHeight = Scaled(outHeight, m_fScale);
        // Shrinking could truncate a side to 0, as 1 * 0.5 does, so it stops at 2; at scale 1 a
        // side of 1 is kept.
        if (m_fScale < 1.0f)
        {
            outWidth = outWidth < 2 ? 2 : outWidth;
            outHeight = outHeight < 2 ? 2 : outHeight;
        }
    }
    // Without a renderer there are no device limits to apply.
    if (!render)
        return;
    const tRenderCapability& caps = render->GetCapability();
    outWidth = outWidth > caps.nTextureMaxWidth ? caps.nTextureMaxWidth : outWidth;
    outHeight = outHeight > caps.nTextureMaxHeight ? caps.nTextureMaxHeight : outHeight;
    if (flags & TEXTURE_CUBE)
    {
        // Cube faces are square: 300 x 100 becomes 256 x 64, then 64 x 64.
        outWidth = GetPowOf2(outWidth);
        outHeight = GetPowOf2(outHeight);
        outWidth = outHeight = outWidth < outHeight ? outWidth : outHeight;
        return;
    }
    // A ratio of 0 means no limit. The divisions truncate, so with a limit of 8 a size of 1000 x
    // 100 is cut to 800 x 100 but 890 x 100 passes.
    const int ratio = caps.nTextureMaxAspectRatio;
    if (ratio != 0)
    {
        // A zero side has no aspect ratio to limit.
        if (outHeight > 0 && outWidth / outHeight > ratio)
            outWidth = ratio * outHeight;
        if (outWidth > 0 && outHeight / outWidth > ratio)
            outHeight = ratio * outWidth;
    }
    if ((flags & TEXTURE_MIPMAP) || caps.bTexturePowOfTwo)
    {
        outWidth = GetPowOf2(outWidth);
        outHeight = GetPowOf2(outHeight);
    }
    if (caps.bSquareTexture)
        outWidth = outHeight = outWidth < outHeight ? outWidth : outHeight;
    GUARD_END;
}

unsigned int cTexture::GetMemoryOriginalSize()
{
    GUARD_BEGIN("cTexture::GetMemoryOriginalSize");
    // A format below 8 bits per pixel comes to 0 bytes here and so reports a size of 0.
    const int bytes = GetBpp() / 8;
    if (bytes <= 0 || m_nOriginalWidth <= 0 || m_nOriginalHeight <= 0)
        return 0;
    // Multiplied in 64 bits, since 65536 x 65536 x 4 does not fit in 32.
    const uint64_t size = static_cast<uint64_t>(m_nOriginalWidth) * static_cast<uint64_t>(m_nOriginalHeight) *
                          static_cast<uint64_t>(bytes);
    if (!(m_nFlags & TEXTURE_MIPMAP))
        return size < UINT_MAX ? static_cast<unsigned int>(size) : UINT_MAX;
    // The mip chain's estimate in float arithmetic, kept inside the result's range.
    const float total = static_cast<float>(size) * 1.3333334f;
    // The limit is the largest float below 2^32, so the cast stays in range. A 256 x 256 texture
    // of 4 bytes per pixel goes from 262144 to 349525.
    return total < 4294967040.0f ? static_cast<unsigned int>(total) : UINT_MAX;
    GUARD_END;
}
