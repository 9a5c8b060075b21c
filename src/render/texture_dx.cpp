// The Direct3D texture: format choice, device texture creation, plain,
// cube and luminance bump textures with their mip chains, DXT compression
// and conversion, render targets, locks and saving.
#include "render/texture_dx.h"

#include <d3dx8.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/render.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"
#include "render/texture_dx_levels.h"

namespace {

// Passed as the face argument to the level helpers for a texture that is not a cube map; cube maps
// pass 0 to 5 there instead.
constexpr int kPlainFace = TEXTURE_DX_PLAIN_FACE;

// A tracked pixel block freed however the call ends.
struct tPixels
{
    // The block starts as null and owned. A block that belongs to someone else, such as the memory
    // load source, is stored with owned false, so neither Reset nor the destructor frees it.
    unsigned int* p = nullptr;
    bool owned = true;
    ~tPixels()
    {
        if (owned)
            quietsfree(p);
    }
    // Frees the old block before it takes the new one. A call such as
    // pixels.Reset(Resampled(pixels.p, ...), true) still works, because the argument is computed
    // from the old block before the body runs. Never pass the pointer already owned here: it would
    // be freed and then kept.
    void Reset(unsigned int* pixels, bool own)
    {
        if (owned)
            quietsfree(p);
        p = pixels;
        owned = own;
    }
};

// Returns null for an empty or oversized image, so callers must test the result. The product is
// formed in 64 bits: 16384 x 16384 needs 1073741824 bytes and passes, while 32768 x 16384 needs
// 2147483648, one more than the limit, and is refused.
unsigned int* NewPixels(int width, int height)
{
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    if (width <= 0 || height <= 0 || bytes > TEXTURE_MAX_PIXEL_BYTES)
        return nullptr;
    return static_cast<unsigned int*>(cDebugSystem::SafeMalloc(size_t(bytes)));
}

// pixels (sw x sh) resampled to dw x dh in a new block; a copy when equal.
unsigned int* Resampled(const unsigned int* pixels, int sw, int sh, int dw, int dh)
{
    unsigned int* out = NewPixels(dw, dh);
    if (!out)
        return nullptr;
    // cTexture::Resize writes nothing when both sizes are equal, so without this copy the new
    // block would stay unfilled.
    if (sw == dw && sh == dh)
        memcpy(out, pixels, size_t(dw) * size_t(dh) * 4u);
    else
        cTexture::Resize(pixels, out, sw, sh, dw, dh);
    return out;
}

// Fills every level a texture face has (only level 0 without TEXTURE_MIPMAP)
// from pixels (width x height), each level resampled from the one before it
// to the size the device gave it. write(level, w, h, locked) packs one locked
// level and returns false to stop; a failed query, lock or allocation stops too.
template <class tWrite>
void WriteMipLevels(IDirect3DBaseTexture8* texture, int face, unsigned int flags, const unsigned int* pixels,
                    int width, int height, tWrite write)
{
    tPixels level, next;
    // Level 0 is copied even though its size does not change: the loop below swaps and frees the
    // level blocks, while pixels still belongs to the caller.
    level.Reset(Resampled(pixels, width, height, width, height), true);
    if (!level.p)
        return;
    // TEXTURE_MIPMAP must be set here just as it was when the texture was created. Without it only
    // level 0 is written, whatever the device texture holds.
    const UINT levels = (flags & TEXTURE_MIPMAP) ? texture->GetLevelCount() : 1;
    int w = width, h = height;
    for (UINT l = 0; l < levels; ++l)
    {
        D3DSURFACE_DESC desc;
        if (TextureLevelDesc(texture, face, l, &desc) != D3D_OK)
            break;
        if (l > 0)
        {
            // The size comes from the device rather than from halving, so it stays right once one
            // side has reached 1. An 8 x 4 texture runs 8 x 4, 4 x 2, 2 x 1, 1 x 1.
            const int nw = int(desc.Width), nh = int(desc.Height);
            next.Reset(Resampled(level.p, w, h, nw, nh), true);
            // After the swap, level holds the new size and next keeps the previous block until the
            // following Reset or the end of the call frees it. If the resampling failed, level.p
            // is now null and the loop ends.
            std::swap(level.p, next.p);
            w = nw;
            h = nh;
            if (!level.p)
                break;
        }
        D3DLOCKED_RECT locked;
        if (TextureLockLevel(texture, face, l, &locked, nullptr, D3DLOCK_NOSYSLOCK) != D3D_OK)
            break;
        const bool more = write(level.p, w, h, locked);
        // The level is unlocked before the result of write is looked at, so a writer that stops
        // early does not leave it locked.
        TextureUnlockLevel(texture, face, l);
        if (!more)
            break;
    }
}

// Compares the end of the name without regard to case, so "WALL.JPG" matches ".jpg" from its fifth
// character on. The length test comes first and keeps the pointer from starting before the name.
bool HasExtension(const char* name, const char* extension)
{
    if (!name)
        return false;
    const size_t n = strlen(name), e = strlen(extension);
    return n >= e && strcasecmp(name + n - e, extension) == 0;
}

D3DFORMAT DeviceFormat(_tRenderPixelFormat format)
{
    return GetDXFormat(format);
}

// The depth format of a target kind with its own z-buffer.
_tRenderPixelFormat DepthFormat(const tRenderParam& p, int kind)
{
    // The cases are the low three flag bits: 2 is TEXTURE_TARGET, 1 adds alpha and 4 adds the
    // cube. Kinds without the target bit have no depth format and give PF_UNKNOWN, which
    // MakeRenderTarget takes as no z-buffer.
    switch (kind)
    {
    case 2: return p.pfTargetDepth;
    case 3: return p.pfTargetAlphaDepth;
    case 6: return p.pfCubeTargetDepth;
    case 7: return p.pfCubeTargetAlphaDepth;
    default: return PF_UNKNOWN;
    }
}

// A field of n bits expanded to 0..255.
unsigned Expand(unsigned value, int bits)
{
    // The largest field value maps to exactly 255 and the others round down: with 5 bits, 31 gives
    // 255 and 16 gives 4080 / 31 = 131. With 0 bits top is 0, and the test on bits avoids the
    // division by zero.
    const unsigned top = (1u << bits) - 1u;
    return bits > 0 ? value * 255u / top : 0u;
}

}   // namespace

// Goes through the renderer object when it is a cRenderDX and otherwise falls back to the static
// device pointer. A null render makes the cast give null and takes the fallback too; with no
// device either, the call fails with D3DERR_INVALIDCALL.
HRESULT CreateDeviceTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DTexture8** out)
{
    if (cRenderDX* dx = dynamic_cast<cRenderDX*>(render))
        return dx->CreateTexture(w, h, levels, usage, format, pool, out);
    return cRenderDX::m_d3dd ? cRenderDX::m_d3dd->CreateTexture(w, h, levels, usage, format, pool, out)
                             : HRESULT(D3DERR_INVALIDCALL);
}

HRESULT CreateDeviceCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DCubeTexture8** out)
{
    if (cRenderDX* dx = dynamic_cast<cRenderDX*>(render))
        return dx->CreateCubeTexture(edge, levels, usage, format, pool, out);
    return cRenderDX::m_d3dd ? cRenderDX::m_d3dd->CreateCubeTexture(edge, levels, usage, format, pool, out)
                             : HRESULT(D3DERR_INVALIDCALL);
}

// ---- construction -------------------------------------------------------------------------------------

cTextureDX::cTextureDX()
    : m_pDeviceTexture(nullptr),
      m_pTargetDepth(nullptr),
      m_nLoadFlags(0),
      m_nLockedFace(0),
      m_nLockedLevel(0),
      m_nTransformFlags(D3DTTFF_COUNT2)
{
}

// Gives back the target's surface and z-buffer first, while m_pTargetDepth and the renderer can
// still be consulted. The cRenderTarget struct itself is left to the base destructor, which runs
// afterwards.
cTextureDX::~cTextureDX()
{
    GUARD_BEGIN("cTextureDX::~cTextureDX");
    DeleteTarget(m_pRenderTarget);
    ReleaseDeviceTexture();
    GUARD_END;
}

cTexture* cTextureDX::InstanceTextureDX()
{
    GUARD_BEGIN("cTextureDX::InstanceTextureDX");
    return snew<cTextureDX>();
    GUARD_END;
}

// Unbinds the texture from each stage that has it cached, then releases it. A pointer left in the
// cache would dangle, and a new texture created at the same address would compare equal to it.
void cTextureDX::ReleaseDeviceTexture()
{
    GUARD_BEGIN("cTextureDX::ReleaseDeviceTexture");
    if (!m_pDeviceTexture)
        return;
    // The state cache keeps stage textures as plain pointers.
    for (int stage = 0; stage < RENDER_DX_STAGES; ++stage)
        if (cRenderDX::GetCachedTexture(stage) == m_pDeviceTexture)
            cRenderDX::SetTexture(stage, nullptr);
    ReleaseDeviceObject(m_pDeviceTexture);
    // The lock ends with the device texture. Were the mark kept, Lock would refuse the next
    // texture created for this object.
    m_bLocked = 0;
    GUARD_END;
}

// ---- format and creation ----------------------------------------------------------------------------------

_tRenderPixelFormat cTextureDX::ChooseFormat() const
{
    GUARD_BEGIN("cTextureDX::ChooseFormat");
    if (!render)
        return PF_UNKNOWN;
    const tRenderParam& p = render->GetParams();
    _tRenderPixelFormat format = PF_UNKNOWN;
    switch (m_nFlags & TEXTURE_KIND_MASK)
    {
    case 0: format = p.pfTexture; break;
    case 1: format = p.pfTextureAlpha; break;
    case 2: format = p.pfTarget; break;
    case 3: format = p.pfTargetAlpha; break;
    case 4: format = p.pfCube; break;
    case 5: format = p.pfCubeAlpha; break;
    case 6: format = p.pfCubeTarget; break;
    default: format = p.pfCubeTargetAlpha; break;
    }
    if (m_nFlags & TEXTURE_ENVBUMP)
        format = p.pfEnvBump;
    if (m_nFlags & TEXTURE_LUMENVBUMP)
        format = p.pfLumEnvBump;
    if (m_nFlags & TEXTURE_TARGET)
    {
        // A target of exactly the viewport's size gets PF_A8R8G8B8 whatever the parameters say.
        // The comparison uses the width and height as they stand before Load replaces them with
        // the device size.
        const tRect<float>& view = render->GetViewPort();
        if (m_nWidth == int(view.right - view.left) && m_nHeight == int(view.bottom - view.top))
            format = PF_A8R8G8B8;
    }
    return format;
    GUARD_END;
}

// Returns null on failure, and the caller owns the result. For a cube map only width is used, as
// the edge length, so callers need a square size.
IDirect3DBaseTexture8* cTextureDX::CreateTexture(int width, int height, unsigned int flags, _tRenderPixelFormat format)
{
    GUARD_BEGIN("cTextureDX::CreateTexture");
    if (!cRenderDX::m_d3dd || width <= 0 || height <= 0)
    {
        cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - no device texture of %d x %d\n", m_szName ? m_szName : "",
                                width, height);
        return nullptr;
    }
    // Zero levels asks Direct3D for the whole chain down to 1 x 1; one level makes a texture
    // without mip maps.
    const UINT levels = (flags & TEXTURE_MIPMAP) ? 0 : 1;
    const DWORD usage = (flags & TEXTURE_TARGET) ? DWORD(D3DUSAGE_RENDERTARGET) : DWORD(0);
    // Direct3D accepts render targets only in the default pool, whose contents are lost with the
    // device. Other textures go to the managed pool, where the runtime keeps a system memory copy
    // and restores them itself.
    const D3DPOOL pool = (flags & TEXTURE_TARGET) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (flags & TEXTURE_CUBE)
    {
        IDirect3DCubeTexture8* cube = nullptr;
        if (CreateDeviceCubeTexture(UINT(width), levels, usage, DeviceFormat(format), pool, &cube) != D3D_OK)
            return nullptr;
        return cube;
    }
    IDirect3DTexture8* texture = nullptr;
    if (CreateDeviceTexture(UINT(width), UINT(height), levels, usage, DeviceFormat(format), pool, &texture) != D3D_OK)
        return nullptr;
    return texture;
    GUARD_END;
}

// ---- Load ----------------------------------------------------------------------------------------------------

void cTextureDX::Load()
{
    GUARD_BEGIN("cTextureDX::Load");
    if (!(m_nFlags & TEXTURE_CUBE) && m_nLoadingSource == RENDER_TEXTURE_FILE && HasExtension(m_szName, ".dds"))
    {
        LoadDDS();
        return;
    }
    const _tRenderPixelFormat format = ChooseFormat();
    int width = 0, height = 0;
    if (m_nFlags & TEXTURE_CUBE)
        CreateAndLoadCubeTexture(format, width, height);
    else if (m_nFlags & (TEXTURE_ENVBUMP | TEXTURE_LUMENVBUMP))
        CreateAndLoadLumEnvBumpTexture(format, width, height);
    else
        CreateAndLoadPlainTexture(format, width, height);
    // From here on width and height hold the device size instead of the requested one; the size
    // before scaling and rounding stays in m_nOriginalWidth and m_nOriginalHeight. Both are 0 when
    // a plain or bump texture's file could not be read.
    m_nWidth = width;
    m_nHeight = height;
    m_nPixelFormat = format;
    // SetFlags can change m_nFlags while the device texture still has its old kind. Lock, Unlock
    // and Save therefore go by this copy, on which the choice between cube and plain access
    // depends.
    m_nLoadFlags = m_nFlags;

    D3DFORMAT dxt = D3DFMT_UNKNOWN;
    _tRenderPixelFormat dxtFormat = PF_UNKNOWN;
    // When several DXT flags are set the last test wins, so DXT5 goes before DXT3 and DXT3 before
    // DXT1.
    if (m_nFlags & TEXTURE_DXT1)
        dxt = D3DFMT_DXT1, dxtFormat = PF_DXT1;
    if (m_nFlags & TEXTURE_DXT3)
        dxt = D3DFMT_DXT3, dxtFormat = PF_DXT3;
    if (m_nFlags & TEXTURE_DXT5)
        dxt = D3DFMT_DXT5, dxtFormat = PF_DXT5;
    if (dxt != D3DFMT_UNKNOWN && m_pDeviceTexture)
    {
        IDirect3DBaseTexture8* compressed = nullptr;
        const int made = (m_nFlags & TEXTURE_CUBE)
                             ? CompressCubeMapTexture(static_cast<IDirect3DCubeTexture8*>(m_pDeviceTexture), compressed, dxt)
                             : CompressTexture(static_cast<IDirect3DTexture8*>(m_pDeviceTexture), compressed, dxt);
        // The uncompressed texture is given up only once the compressed one is complete. If
        // compression fails, the texture stays usable in the format chosen above.
        if (made)
        {
            ReleaseDeviceTexture();
            m_pDeviceTexture = compressed;
            m_nPixelFormat = dxtFormat;
        }
    }
    m_nMemorySize = GetTextureMemorySize(m_pDeviceTexture, (m_nFlags & TEXTURE_CUBE) ? 1 : 0);
    if ((m_nFlags & TEXTURE_TARGET) && m_pDeviceTexture)
        MakeRenderTarget();
    GUARD_END;
}

// Wraps level 0 of the device texture in a cRenderTarget, so it must run after m_pDeviceTexture,
// m_nWidth and m_nHeight are final. The colour surface and any z-buffer made here are given back
// by DeleteTarget.
void cTextureDX::MakeRenderTarget()
{
    GUARD_BEGIN("cTextureDX::MakeRenderTarget");
    cRenderTarget* target = snew<cRenderTarget>();
    target->m_nKind = RENDER_DX_TARGET_TEXTURE;
    target->m_nWidth = m_nWidth;
    target->m_nHeight = m_nHeight;
    target->m_rect = tRect<float>(0.0f, 0.0f, float(m_nWidth), float(m_nHeight));
    target->m_hWnd = nullptr;
    target->m_pSwapChain = nullptr;
    IDirect3DSurface8* colour = nullptr;
    // A cube target exposes its +X face.
    if (TextureLevelSurface(m_pDeviceTexture, (m_nFlags & TEXTURE_CUBE) ? int(D3DCUBEMAP_FACE_POSITIVE_X) : kPlainFace, 0,
                     &colour) != D3D_OK)
        colour = nullptr;
    target->m_pColor = colour;
    // The shared depth is the default. It is replaced only when TEXTURE_TARGET_DEPTH is set, the
    // kind has a depth format and the z-buffer could be created.
    target->m_pDepth = m_pTargetDepth;
    m_pRenderTarget = target;
    if ((m_nFlags & TEXTURE_TARGET_DEPTH) && render)
    {
        const _tRenderPixelFormat depth = DepthFormat(render->GetParams(), int(m_nFlags & TEXTURE_KIND_MASK));
        if (depth != PF_UNKNOWN)
        {
            const int index = render->CreateZBuffer(m_nWidth, m_nHeight, depth);
            if (index >= 0)
                target->m_pDepth = render->GetZBuffer(index);
        }
    }
    GUARD_END;
}

// Gives back what the target holds but does not delete the struct; Reload and the base destructor
// do that. Both pointers are cleared, so a second call on the same target finds nothing left to
// give back.
void cTextureDX::DeleteTarget(cRenderTarget* target)
{
    GUARD_BEGIN("cTextureDX::DeleteTarget");
    if (!target)
        return;
    IDirect3DSurface8* colour = static_cast<IDirect3DSurface8*>(target->m_pColor);
    ReleaseDeviceObject(colour);
    target->m_pColor = nullptr;
    // Only a z-buffer made for this target is deleted. One equal to m_pTargetDepth was merely
    // borrowed in MakeRenderTarget and must survive.
    if (target->m_pDepth && target->m_pDepth != m_pTargetDepth && render)
        render->DeleteZBuffer(target->m_pDepth);
    target->m_pDepth = nullptr;
    GUARD_END;
}

void cTextureDX::Reload()
{
    GUARD_BEGIN("cTextureDX::Reload");
    if (m_szName && strstr(m_szName, ".DDS"))
        return;
    // The old texture, the target's resources and the target struct all go before Load, which
    // overwrites both pointers without looking at their old values.
    ReleaseDeviceTexture();
    DeleteTarget(m_pRenderTarget);
    quietsdelete(m_pRenderTarget);
    Load();
    GUARD_END;
}

// ---- plain textures ------------------------------------------------------------------------------------------

void cTextureDX::CreateAndLoadPlainTexture(_tRenderPixelFormat format, int& width, int& height)
{
    GUARD_BEGIN("cTextureDX::CreateAndLoadPlainTexture");
    // Holds either a block read from the file or the caller's memory source. With
    // RENDER_TEXTURE_NONE it stays null, and the device texture is created but left unfilled.
    tPixels pixels;
    int w = 0, h = 0;
    if (m_nLoadingSource == RENDER_TEXTURE_FILE)
    {
        pixels.Reset(LoadTexture(m_szName, w, h), true);
        // The reader has logged why; a texture without pixels gets no device texture.
        if (!pixels.p)
        {
            m_nOriginalWidth = m_nOriginalHeight = 0;
            width = height = 0;
            return;
        }
    }
    else
    {
        w = m_nWidth;
        h = m_nHeight;
        if (m_nLoadingSource == RENDER_TEXTURE_MEMORY)
            pixels.Reset(m_pMemoryLoadSource, false);
    }
    m_nOriginalWidth = w;
    m_nOriginalHeight = h;
    GetTextureSize(w, h, width, height, m_nFlags);
    // Resampling before creation lets level 0 be copied without scaling. When a memory source is
    // resampled, the new block is owned here and the caller's block is left untouched.
    if (pixels.p && (width != w || height != h))
        pixels.Reset(Resampled(pixels.p, w, h, width, height), true);
    m_pDeviceTexture = CreateTexture(width, height, m_nFlags, format);
    if (m_pDeviceTexture && pixels.p)
        CopyPlaneTextureData(m_pDeviceTexture, kPlainFace, width, height, m_nFlags, format, pixels.p);
    m_nTransformFlags = D3DTTFF_COUNT2;
    GUARD_END;
}

// Shared by plain textures and the single faces of a cube map. The pixels must already have the
// size of level 0; the smaller levels are made by WriteMipLevels.
void cTextureDX::CopyPlaneTextureData(IDirect3DBaseTexture8* texture, int face, int width, int height,
                                      unsigned int flags, _tRenderPixelFormat format, const unsigned int* pixels)
{
    GUARD_BEGIN("cTextureDX::CopyPlaneTextureData");
    int x, a, r, g, b;
    GetXARGB(format, x, a, r, g, b);
    const int bpp = ::GetBpp(format);
    WriteMipLevels(texture, face, flags, pixels, width, height,
                   [&](const unsigned int* level, int w, int h, const D3DLOCKED_RECT& locked) {
                       uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
                       // 32-bit formats need no packing, but rows are copied one by one because
                       // the device's pitch may be larger than w * 4 bytes.
                       if (bpp == 32)
                           for (int row = 0; row < h; ++row)
                               memcpy(bits + size_t(row) * size_t(locked.Pitch), level + size_t(row) * size_t(w),
                                      size_t(w) * 4u);
                       else
                           cTexture::Convert(level, bits, locked.Pitch - w * (bpp / 8), w, h, x, a, r, g, b);
                       return true;
                   });
    GUARD_END;
}

// ---- cube maps --------------------------------------------------------------------------------------------------

void cTextureDX::CreateAndLoadCubeTexture(_tRenderPixelFormat format, int& width, int& height)
{
    GUARD_BEGIN("cTextureDX::CreateAndLoadCubeTexture");
    // The flag is cleared in the member itself, so the level count at creation, the filling of the
    // faces and the flags remembered by Load all agree. It stays cleared for later loads as well.
    if (render && !render->GetCapability().bMipCubeMap)
        m_nFlags &= ~unsigned(TEXTURE_MIPMAP);
    if (m_nLoadingSource == RENDER_TEXTURE_MEMORY)
        ENGINE_ERROR(CH_DXTEXTURE, "Cann't create cubemap from memory\n");
    tPixels faces[6];
    int fw[6] = {}, fh[6] = {};
    int w = m_nWidth, h = m_nHeight;
    if (m_nLoadingSource == RENDER_TEXTURE_FILE)
    {
        // Six names separated by white space, +X, -X, +Y, -Y, +Z, -Z.
        const char* p = m_szName ? m_szName : "";
        int count = 0;
        char face[1024];
        while (*p && count < 6)
        {
            while (*p && isspace(static_cast<unsigned char>(*p)))
                ++p;
            const char* start = p;
            while (*p && !isspace(static_cast<unsigned char>(*p)))
                ++p;
            const size_t n = size_t(p - start);
            if (!n)
                break;
            if (n >= sizeof(face))
            {
                cDebugSystem::SendToLog(CH_DXTEXTURE, "cubemap face name too long\n");
                // The name is skipped but still counted, so the names after it keep their own
                // faces. A face whose file cannot be read is counted the same way.
                ++count;
                continue;
            }
            memcpy(face, start, n);
            face[n] = 0;
            faces[count].Reset(LoadTexture(face, fw[count], fh[count]), true);
            if (faces[count].p)
            {
                // The last face that loads decides the requested size. The others may differ, as
                // each face is resampled to the device size from its own fw and fh.
                w = fw[count];
                h = fh[count];
            }
            ++count;
        }
        // Too few names are only logged. The cube map is still created, and the faces without
        // pixels are left unfilled.
        if (count < 6)
            cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - a cubemap needs six file names\n", m_szName ? m_szName : "");
    }
    m_nOriginalWidth = w;
    m_nOriginalHeight = h;
    GetTextureSize(w, h, width, height, m_nFlags);
    m_pDeviceTexture = CreateTexture(width, height, m_nFlags | TEXTURE_CUBE, format);
    if (m_pDeviceTexture)
        for (int f = 0; f < 6; ++f)
            if (faces[f].p)
            {
                tPixels sized;
                // Uses width for both sides because the faces are square and CreateTexture took
                // width as the edge.
                sized.Reset(Resampled(faces[f].p, fw[f], fh[f], width, width), true);
                if (sized.p)
                    CopyPlaneTextureData(m_pDeviceTexture, f, width, width, m_nFlags, format, sized.p);
            }
    // A cube map is looked up with a direction of three components, where plain and bump textures
    // use two coordinates.
    m_nTransformFlags = D3DTTFF_COUNT3;
    GUARD_END;
}

// ---- luminance bump maps ----------------------------------------------------------------------------------------

void cTextureDX::CreateAndLoadLumEnvBumpTexture(_tRenderPixelFormat format, int& width, int& height)
{
    GUARD_BEGIN("cTextureDX::CreateAndLoadLumEnvBumpTexture");
    tPixels pixels;
    int w = m_nWidth, h = m_nHeight;
    if (m_nLoadingSource == RENDER_TEXTURE_FILE)
    {
        pixels.Reset(LoadTexture(m_szName, w, h), true);
        if (!pixels.p)
        {
            m_nOriginalWidth = m_nOriginalHeight = 0;
            width = height = 0;
            return;
        }
    }
    else if (m_nLoadingSource == RENDER_TEXTURE_MEMORY)
        pixels.Reset(m_pMemoryLoadSource, false);
    m_nOriginalWidth = w;
    m_nOriginalHeight = h;
    GetTextureSize(w, h, width, height, m_nFlags);
    if (pixels.p && (width != w || height != h))
    {
        // Point sampling at the real ratio (heights must not be blurred).
        unsigned int* reduced = NewPixels(width, height);
        if (reduced)
            for (int y = 0; y < height; ++y)
            {
                // Multiplying in 64 bits first keeps the real ratio without overflow. From 300
                // rows to 256, row 255 reads 255 * 300 / 256 = 298, and the result stays below h
                // because y stays below height.
                const int sy = int(int64_t(y) * h / height);
                for (int x = 0; x < width; ++x)
                    reduced[size_t(y) * size_t(width) + size_t(x)] =
                        pixels.p[size_t(sy) * size_t(w) + size_t(int64_t(x) * w / width)];
            }
        // If the reduced block could not be made, this stores null: the device texture is still
        // created but nothing is copied into it.
        pixels.Reset(reduced, true);
    }
    m_pDeviceTexture = CreateTexture(width, height, m_nFlags, format);
    if (m_pDeviceTexture && pixels.p)
        CopyLumEnvBumpTextureData(width, height, m_nFlags, format, pixels.p);
    m_nTransformFlags = D3DTTFF_COUNT2;
    GUARD_END;
}

// Packs each level with u in the low bits, then v, then luminance, for formats of 2 or 4 bytes a
// pixel. The differences are computed anew from the resampled heights of each level, so they fit
// that level's own texel spacing.
void cTextureDX::CopyLumEnvBumpTextureData(int width, int height, unsigned int flags, _tRenderPixelFormat format,
                                           const unsigned int* pixels)
{
    GUARD_BEGIN("cTextureDX::CopyLumEnvBumpTextureData");
    int x, l, v, u;
    GetXLVU(format, x, l, v, u);
    const int bytes = (x + l + v + u) / 8;
    tPixels map;
    const auto pack = [&](const unsigned int* level, int w, int h, const D3DLOCKED_RECT& locked) {
        map.Reset(NewPixels(w, h), true);
        if (!map.p)
            return false;
        cTexture::GenLumPerturbanceMap(level, map.p, w, h);
        uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
        for (int row = 0; row < h; ++row)
        {
            uint8_t* out = bits + size_t(row) * size_t(locked.Pitch);
            for (int col = 0; col < w; ++col)
            {
                const unsigned m = map.p[size_t(row) * size_t(w) + size_t(col)];
                // The product binds before the shift, so a missing field is shifted by 0 rather
                // than by 8, and the test on l below then leaves it out. Keeping the top bits
                // preserves the sign of a difference: 0xF8, which is -8, becomes 0x1F in 5 bits,
                // which is -1.
                const unsigned lum = (m & 0xFF) >> (8 - l) * (l > 0);
                const unsigned vv = ((m >> 8) & 0xFF) >> (8 - v) * (v > 0);
                const unsigned uu = ((m >> 16) & 0xFF) >> (8 - u) * (u > 0);
                unsigned value = uu;
                if (v)
                    value |= vv << u;
                // With u and v of 5 bits and l of 6, differences 0xF8 and 0x08 and luminance 0xFF
                // give 0x1F, 1 and 0x3F, packed as 0x1F | 0x20 | 0xFC00 = 0xFC3F.
                if (l)
                    value |= lum << (u + v);
                if (bytes == 2)
                {
                    const uint16_t s = uint16_t(value);
                    memcpy(out + size_t(col) * 2u, &s, 2);
                }
                else if (bytes == 4)
                    memcpy(out + size_t(col) * 4u, &value, 4);
            }
        }
        return true;
    };
    WriteMipLevels(m_pDeviceTexture, kPlainFace, flags, pixels, width, height, pack);
    GUARD_END;
}

// ---- files ---------------------------------------------------------------------------------------------------------

unsigned int* cTextureDX::LoadTexture(const char* name, int& width, int& height)
{
    GUARD_BEGIN("cTextureDX::LoadTexture");
    width = height = 0;
    if (HasExtension(name, ".jpg"))
        return JPGLoadTexture(name, width, height);
    return cTexture::LoadTga(name, width, height);
    GUARD_END;
}

// ---- conversion and compression ----------------------------------------------------------------------------------------

int cTextureDX::ConvertTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* destination, int face)
{
    GUARD_BEGIN("cTextureDX::ConvertTexture");
    const DWORD levels = destination->GetLevelCount();
    for (DWORD l = 0; l < levels; ++l)
    {
        IDirect3DSurface8* dst = nullptr;
        IDirect3DSurface8* src = nullptr;
        HRESULT hr = TextureLevelSurface(destination, face, l, &dst);
        if (hr == D3D_OK)
            hr = TextureLevelSurface(source, face, l, &src);
        if (hr == D3D_OK)
            hr = D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0);
        ReleaseDeviceObject(dst);
        ReleaseDeviceObject(src);
        if (hr != D3D_OK)
        {
            cDebugSystem::SendToLog(0, "hw blt failed\n");
            return 0;
        }
    }
    return 1;
    GUARD_END;
}

// Creates a twin with the same size, level count, usage and pool but the DXT format, and converts
// into it. The source is never released here; out is set only on success and is then owned by the
// caller.
int cTextureDX::CompressTexture(IDirect3DTexture8* source, IDirect3DBaseTexture8*& out, D3DFORMAT format)
{
    GUARD_BEGIN("cTextureDX::CompressTexture");
    out = nullptr;
    D3DSURFACE_DESC desc;
    if (source->GetLevelDesc(0, &desc) != D3D_OK)
        return 0;
    IDirect3DTexture8* texture = nullptr;
    if (CreateDeviceTexture(desc.Width, desc.Height, source->GetLevelCount(), desc.Usage, format, desc.Pool,
                            &texture) != D3D_OK)
        return 0;
    if (!ConvertTexture(source, texture, kPlainFace))
    {
        texture->Release();
        return 0;
    }
    out = texture;
    return 1;
    GUARD_END;
}

int cTextureDX::CompressCubeMapTexture(IDirect3DCubeTexture8* source, IDirect3DBaseTexture8*& out, D3DFORMAT format)
{
    GUARD_BEGIN("cTextureDX::CompressCubeMapTexture");
    out = nullptr;
    D3DSURFACE_DESC desc;
    if (source->GetLevelDesc(0, &desc) != D3D_OK)
        return 0;
    IDirect3DCubeTexture8* texture = nullptr;
    if (CreateDeviceCubeTexture(desc.Width, source->GetLevelCount(), desc.Usage, format, desc.Pool, &texture) != D3D_OK)
        return 0;
    for (int face = 0; face < 6; ++face)
        if (!ConvertTexture(source, texture, face))
        {
            // One failed face discards the whole cube map, so the caller never gets a partly
            // filled one.
            texture->Release();
            return 0;
        }
    out = texture;
    return 1;
    GUARD_END;
}

unsigned int cTextureDX::GetTextureMemorySize(IDirect3DBaseTexture8* texture, int cube)
{
    GUARD_BEGIN("cTextureDX::GetTextureMemorySize");
    if (!texture)
        return 0;
    uint64_t total = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD l = 0; l < levels; ++l)
    {
        D3DSURFACE_DESC desc;
        if (TextureLevelDesc(texture, cube ? int(D3DCUBEMAP_FACE_POSITIVE_X) : kPlainFace, l, &desc) == D3D_OK)
            total += uint64_t(desc.Size) * (cube ? 6u : 1u);
    }
    // The sum is kept in 64 bits and capped, so a huge texture reports the largest value instead
    // of wrapping to a small one.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(total);
    GUARD_END;
}

// ---- locks and saving ---------------------------------------------------------------------------------------------------

int cTextureDX::Lock(tRect<int>& rect, unsigned char*& bits, int& pitch, int level, int face)
{
    GUARD_BEGIN("cTextureDX::Lock");
    if (m_bLocked)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "Texture '%s' allready locked\n", m_szName ? m_szName : "");
        return 0;
    }
    if (!m_pDeviceTexture)
        return 0;
    const int which = (m_nLoadFlags & TEXTURE_CUBE) ? face : kPlainFace;
    if ((m_nLoadFlags & TEXTURE_CUBE) && (face < 0 || face > 5))
        return 0;
    if (level < 0 || DWORD(level) >= m_pDeviceTexture->GetLevelCount())
        return 0;
    RECT r = {rect.left, rect.top, rect.right, rect.bottom};
    D3DLOCKED_RECT locked;
    if (TextureLockLevel(m_pDeviceTexture, which, UINT(level), &locked, &r, D3DLOCK_NOSYSLOCK) != D3D_OK)
        return 0;
    bits = static_cast<unsigned char*>(locked.pBits);
    pitch = locked.Pitch;
    // Unlock takes no arguments, so the face and level are remembered here to unlock the same
    // surface.
    m_nLockedFace = face;
    m_nLockedLevel = level;
    m_bLocked = 1;
    return 1;
    GUARD_END;
}

int cTextureDX::Unlock()
{
    GUARD_BEGIN("cTextureDX::Unlock");
    if (!m_bLocked)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "Texture '%s' allready unlocked\n", m_szName ? m_szName : "");
        return 0;
    }
    const int which = (m_nLoadFlags & TEXTURE_CUBE) ? m_nLockedFace : kPlainFace;
    // When the device refuses, m_bLocked stays set and the texture still counts as locked, so
    // Unlock can be called again.
    if (!m_pDeviceTexture || TextureUnlockLevel(m_pDeviceTexture, which, UINT(m_nLockedLevel)) != D3D_OK)
        return 0;
    m_bLocked = 0;
    return 1;
    GUARD_END;
}

// Writes level 0 as a TGA file by copying it to an image surface, unpacking that to 0xAARRGGBB and
// passing the block to SaveTga. Cube maps and bump maps are skipped without a message.
void cTextureDX::Save(const char* path)
{
    GUARD_BEGIN("cTextureDX::Save");
    if ((m_nLoadFlags & (TEXTURE_CUBE | TEXTURE_ENVBUMP | TEXTURE_LUMENVBUMP)) || !m_pDeviceTexture ||
        !cRenderDX::m_d3dd)
        return;
    IDirect3DTexture8* texture = static_cast<IDirect3DTexture8*>(m_pDeviceTexture);
    D3DSURFACE_DESC desc;
    IDirect3DSurface8* level = nullptr;
    if (texture->GetLevelDesc(0, &desc) != D3D_OK || texture->GetSurfaceLevel(0, &level) != D3D_OK)
        return;
    const bool dxt = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT2 || desc.Format == D3DFMT_DXT3 ||
                     desc.Format == D3DFMT_DXT4 || desc.Format == D3DFMT_DXT5;
    // Compressed blocks are decoded through D3DX into 32-bit pixels.
    const D3DFORMAT imageFormat = dxt ? D3DFMT_A8R8G8B8 : desc.Format;
    IDirect3DSurface8* image = nullptr;
    // The detour through an image surface is needed because a render target in the default pool
    // cannot be locked directly. CopyRects does not convert, so the image has the texture's own
    // format unless it is compressed.
    HRESULT hr = cRenderDX::m_d3dd->CreateImageSurface(desc.Width, desc.Height, imageFormat, &image);
    if (hr == D3D_OK)
        hr = dxt ? D3DXLoadSurfaceFromSurface(image, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_NONE, 0)
                 : cRenderDX::m_d3dd->CopyRects(level, nullptr, 0, image, nullptr);
    ReleaseDeviceObject(level);
    D3DLOCKED_RECT locked;
    if (hr == D3D_OK)
        hr = image->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE);
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - cannot read the texture back\n", m_szName ? m_szName : "");
        ReleaseDeviceObject(image);
        return;
    }
    const int w = int(desc.Width), h = int(desc.Height);
    tPixels pixels;
    pixels.Reset(NewPixels(w, h), true);
    const _tRenderPixelFormat format = GetRenderFormat(imageFormat);
    int x = 0, a = 0, r = 0, g = 0, b = 0;
    GetXARGB(format, x, a, r, g, b);
    const int bpp = imageFormat == D3DFMT_R8G8B8 ? 24 : ::GetBpp(format);
    // A failed allocation skips the loop but not the unlock and release after it.
    for (int row = 0; pixels.p && row < h; ++row)
    {
        const uint8_t* in = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
        unsigned int* out = pixels.p + size_t(row) * size_t(w);
        for (int col = 0; col < w; ++col)
        {
            if (bpp == 16)
            {
                // The pixel is put together from bytes, low byte first, then split from the
                // bottom: blue, green, red and the rest. In 5-6-5, 0xF81F gives blue 31, green 0
                // and red 31, which becomes 0x00FF00FF.
                const unsigned v = unsigned(in[col * 2]) | unsigned(in[col * 2 + 1]) << 8;
                const unsigned bb = v & ((1u << b) - 1u);
                const unsigned gg = (v >> b) & ((1u << g) - 1u);
                const unsigned rr = (v >> (b + g)) & ((1u << r) - 1u);
                const int high = 16 - (b + g + r);
                const unsigned rest = high > 0 ? (v >> (b + g + r)) & ((1u << high) - 1u) : 0u;
                const unsigned alpha = a ? Expand(rest, a) : rest;
                out[col] = alpha << 24 | Expand(rr, r) << 16 | Expand(gg, g) << 8 | Expand(bb, b);
            }
            else if (bpp == 24)
                out[col] = unsigned(in[col * 3]) | unsigned(in[col * 3 + 1]) << 8 | unsigned(in[col * 3 + 2]) << 16;
            else
                memcpy(&out[col], in + size_t(col) * 4u, 4);
        }
    }
    image->UnlockRect();
    ReleaseDeviceObject(image);
    if (pixels.p)
        cTexture::SaveTga(path, w, h, pixels.p);
    GUARD_END;
}
