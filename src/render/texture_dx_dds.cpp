// DDS files: the header read field by field, the layout checked against
// the file before anything is copied, the levels read straight into the
// device texture, and the scratch-pool path for formats or cube maps the
// device cannot draw.
#include <climits>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "render/render.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"
#include "render/texture_dx.h"
#include "render/texture_dx_levels.h"

namespace {

// The bytes are put together least significant first, so the result does not depend on the
// alignment of p or on the host's byte order. The bytes 44 44 53 20 (hex) give 0x20534444, which
// is DDS_MAGIC.
uint32_t Dword(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr int kDdsPlainFace = TEXTURE_DX_PLAIN_FACE;

// Sides above this cannot be held by any device, and their level sizes
// would overflow 64 bits.
constexpr uint32_t kMaxDDSSide = 1u << 24;

bool IsPow2(uint32_t v)
{
    // Zero needs its own test because 0 & (0 - 1) is 0 as well. 64 & 63 is 0 and passes; 96 & 95
    // is 64 and fails.
    return v && !(v & (v - 1));
}

// Decides two things in this code: whether a level is copied as one run of blocks or row by row,
// and whether a device without compressed textures needs the scratch path.
bool IsDxt(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// A tracked block freed however the call ends.
struct tBlock
{
    uint8_t* p = nullptr;
    ~tBlock() { quietsfree(p); }
};

}   // namespace

uint8_t* ReadTextureFile(const char* name, size_t& size)
{
    GUARD_BEGIN("ReadTextureFile");
    // Cleared before anything can fail, so a null result comes with a size of 0.
    size = 0;
    cFile* file = cTexture::OpenTextureFile(name);
    if (!file)
        return nullptr;
    const int64_t bytes = file->GetSize();
    uint8_t* block = nullptr;
    if (bytes <= 0 || bytes > INT_MAX)
        cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - empty or too large file\n", name);
    else
    {
        block = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(bytes)));
        // A short read counts as a failure, so callers never see a partly filled block.
        if (file->Read(block, bytes) != bytes)
        {
            cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - read error\n", name);
            quietsfree(block);
        }
        else
            size = size_t(bytes);
    }
    // Reached after a good read, a failed read and a refused size alike, so the file is closed on
    // each path once it has been opened.
    cFileManager::Close(file);
    return block;
    GUARD_END;
}

// The caller must have checked that DDS_HEADER_BYTES bytes are there; nothing is checked here.
void ReadDDSHeader(const uint8_t* data, tDDSHeader& header)
{
    GUARD_BEGIN("ReadDDSHeader");
    // Skips the magic, so the offsets below count from the header: h + 8 is file offset 12.
    const uint8_t* h = data + 4;
    header.nHeight = Dword(h + 8);
    header.nWidth = Dword(h + 12);
    header.nMipMapCount = Dword(h + 24);
    header.nPixelFlags = Dword(h + 76);
    header.nFourCC = Dword(h + 80);
    header.nRGBBitCount = Dword(h + 84);
    header.nGreenMask = Dword(h + 92);
    header.nAlphaMask = Dword(h + 100);
    header.nCaps2 = Dword(h + 108);
    GUARD_END;
}

uint64_t GetDDSLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
    // Widened before multiplying: 65536 x 65536 pixels of 4 bytes come to 2^34 bytes, which 32
    // bits cannot hold.
    const uint64_t w = width, h = height;
    switch (format)
    {
    // Partial blocks round up, so a 2 x 2 or 1 x 1 level still takes one whole block of 8 bytes,
    // and 5 x 5 takes 2 x 2 blocks, 32 bytes.
    case D3DFMT_DXT1: return ((w + 3) / 4) * ((h + 3) / 4) * 8u;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return ((w + 3) / 4) * ((h + 3) / 4) * 16u;
    case D3DFMT_A8R8G8B8: return w * h * 4u;
    case D3DFMT_R8G8B8: return w * h * 3u;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return w * h * 2u;
    default: return 0;
    }
}

// Works from the header alone and reports no errors. For an unknown format each level counts as 0
// bytes, so a caller has to test nFormat as well as nDataBytes.
void GetDDSLayout(const tDDSHeader& header, tDDSLayout& layout)
{
    GUARD_BEGIN("GetDDSLayout");
    layout.nFormat = D3DFMT_UNKNOWN;
    const uint32_t fourCC = header.nFourCC;
    // The four-character code is looked at first and wins whatever the pixel flags say.
    if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT2 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT4 ||
        fourCC == D3DFMT_DXT5)
        layout.nFormat = D3DFORMAT(fourCC);
    else if (header.nPixelFlags == 0x41)
    {
        // The pixel flags must match exactly, and the alpha mask then separates the two 16-bit
        // layouts. A combination not listed leaves the format unknown.
        if (header.nRGBBitCount == 32 && header.nAlphaMask == 0xFF000000u)
            layout.nFormat = D3DFMT_A8R8G8B8;
        else if (header.nRGBBitCount == 16 && header.nAlphaMask == 0x8000)
            layout.nFormat = D3DFMT_A1R5G5B5;
        else if (header.nRGBBitCount == 16 && header.nAlphaMask == 0xF000)
            layout.nFormat = D3DFMT_A4R4G4B4;
    }
    else if (header.nPixelFlags == 0x40)
    {
        if (header.nRGBBitCount == 24)
            layout.nFormat = D3DFMT_R8G8B8;
        else if (header.nRGBBitCount == 16 && header.nGreenMask == 0x7E0)
            layout.nFormat = D3DFMT_R5G6B5;
    }
    layout.nLevels = header.nMipMapCount ? header.nMipMapCount : 1;
    // A face bit alone is enough to make the file a cube map.
    layout.bCube = (header.nCaps2 & DDS_CUBE_BITS) ? 1 : 0;
    layout.nFaces = 1;
    if (layout.bCube)
    {
        layout.nFaces = 0;
        for (uint32_t bit = 0x400; bit <= 0x8000; bit <<= 1)
            if (header.nCaps2 & bit)
                ++layout.nFaces;
    }
    // The levels as the device lays them out: a cube face is edge x edge.
    const uint32_t w = header.nWidth, h = layout.bCube ? header.nWidth : header.nHeight;
    uint64_t face = 0;
    // The limits sit in the loop condition, so an oversized side adds nothing, and l stays below
    // 32 because shifting a 32-bit value further is undefined.
    for (uint32_t l = 0; l < layout.nLevels && l < 32 && w <= kMaxDDSSide && h <= kMaxDDSSide; ++l)
    {
        // A side that has shrunk to 0 stays at 1. DXT1 at 8 x 4 with four levels gives 8 x 4, 4 x
        // 2, 2 x 1 and 1 x 1: 16 + 8 + 8 + 8 = 40 bytes.
        const uint32_t lw = (w >> l) ? (w >> l) : 1, lh = (h >> l) ? (h >> l) : 1;
        face += GetDDSLevelBytes(layout.nFormat, lw, lh);
    }
    // More levels than 32 halvings cannot be a device chain; such a file
    // never fits (the count makes the size absurd).
    if (layout.nLevels > 32 || w > kMaxDDSSide || h > kMaxDDSSide)
        face = UINT64_MAX / 8;
    // There are at most six faces, so even the UINT64_MAX / 8 marker does not wrap here and stays
    // larger than a real file.
    layout.nDataBytes = face * layout.nFaces;
    GUARD_END;
}

// ---- the reader ----------------------------------------------------------------------------------------------------

const uint8_t* cTextureDX::LoadTextureFromMemory(IDirect3DBaseTexture8* texture, int face, const uint8_t* data,
                                                 const uint8_t* end)
{
    GUARD_BEGIN("cTextureDX::LoadTextureFromMemory");
    // The count comes from the texture that was created, not from the header, so the copy follows
    // what the device holds.
    const DWORD levels = texture->GetLevelCount();
    for (DWORD l = 0; l < levels; ++l)
    {
        D3DSURFACE_DESC desc;
        if (TextureLevelDesc(texture, face, l, &desc) != D3D_OK)
            return nullptr;
        uint64_t rowBytes = 0;
        switch (desc.Format)
        {
        case D3DFMT_R8G8B8: rowBytes = uint64_t(desc.Width) * 3u; break;
        case D3DFMT_A8R8G8B8: rowBytes = uint64_t(desc.Width) * 4u; break;
        default: rowBytes = uint64_t(desc.Width) * 2u; break;
        }
        const bool dxt = IsDxt(desc.Format);
        // DXT levels have no pixel rows to multiply, so the surface's own size is used; the other
        // formats are stored in the file as tightly packed rows.
        const uint64_t bytes = dxt ? uint64_t(desc.Size) : rowBytes * desc.Height;
        // Compared with the bytes left rather than by advancing data first, so no pointer beyond
        // end is ever formed.
        if (bytes > uint64_t(end - data))
            return nullptr;
        D3DLOCKED_RECT locked;
        if (TextureLockLevel(texture, face, l, &locked, nullptr, D3DLOCK_NOSYSLOCK) != D3D_OK)
            return nullptr;
        uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
        // Rows go one at a time because the device's pitch may be wider than the packed row in the
        // file.
        if (dxt)
            memcpy(bits, data, size_t(bytes));
        else
            for (UINT row = 0; row < desc.Height; ++row)
                memcpy(bits + size_t(row) * size_t(locked.Pitch), data + size_t(row) * size_t(rowBytes), size_t(rowBytes));
        TextureUnlockLevel(texture, face, l);
        data += bytes;
    }
    // Points just past the last level, which is where the next cube face starts.
    return data;
    GUARD_END;
}

// Returns the memory size, or 0 when no texture was made. Size, flags and pixel format may already
// have changed by then, but m_pDeviceTexture is set only at the very end.
unsigned int cTextureDX::LoadDDS()
{
    GUARD_BEGIN("cTextureDX::LoadDDS");
    const char* name = m_szName ? m_szName : "";
    // Owns the file's bytes until the function returns; data and end below point into it.
    tBlock file;
    size_t size = 0;
    file.p = ReadTextureFile(name, size);
    // A missing file (the file manager has logged it) gives no texture.
    if (!file.p)
        return 0;
    // The length test comes first so that the magic is not read from a file shorter than 4 bytes.
    if (size < 4 || Dword(file.p) != DDS_MAGIC)
        ENGINE_ERROR(CH_DXTEXTURE, "%s - invalid dds format. Please use a valid dds file format\n", name);
    if (size < DDS_HEADER_BYTES)
        ENGINE_ERROR(CH_DXTEXTURE, "%s - invalid format. Please use a valid dds file format\n", name);
    tDDSHeader header;
    ReadDDSHeader(file.p, header);
    if (!IsPow2(header.nWidth) || !IsPow2(header.nHeight))
        ENGINE_ERROR(CH_DXTEXTURE,
                     "%s - invalid resolution (%d, %d) in dds format. Please use a valid dds file format\n", name,
                     int(header.nWidth), int(header.nHeight));
    m_nWidth = int(header.nWidth);
    m_nHeight = int(header.nHeight);
    m_nOriginalWidth = m_nWidth;
    m_nOriginalHeight = m_nHeight;
    tDDSLayout layout;
    GetDDSLayout(header, layout);
    // The file's level count overrides the mipmap flag the caller set, in both directions.
    if (layout.nLevels > 1)
        m_nFlags |= TEXTURE_MIPMAP;
    else
        m_nFlags &= ~unsigned(TEXTURE_MIPMAP);
    if (layout.bCube)
        m_nFlags |= TEXTURE_CUBE;
    // An unknown format, and a file shorter than the levels it announces.
    if (layout.nFormat == D3DFMT_UNKNOWN || layout.nDataBytes > uint64_t(size - DDS_HEADER_BYTES))
        ENGINE_ERROR(CH_DXTEXTURE, "%s - invalid format. Please use a valid dds file format\n", name);

    // Without a renderer every capability reads as absent.
    const tRenderCapability caps = render ? render->GetCapability() : tRenderCapability{};
    const bool dxt = IsDxt(layout.nFormat);
    // The scratch pool can hold formats the device cannot draw, so such a texture is filled there
    // first and converted into a managed one below.
    D3DPOOL pool = D3DPOOL_MANAGED;
    if ((layout.bCube && layout.nLevels > 1 && !caps.bMipCubeMap) || (dxt && !caps.bCompressedTextures))
        pool = D3DPOOL_SCRATCH;
    if (layout.bCube && !caps.bCubeMap)
        ENGINE_ERROR(CH_DXTEXTURE, "%s - invalid format. Cubemap are not supported on current board\n", name);
    if (!cRenderDX::m_d3dd)
        return 0;

    m_nPixelFormat = GetRenderFormat(layout.nFormat);
    m_nLoadFlags = m_nFlags;
    IDirect3DBaseTexture8* texture = nullptr;
    const uint8_t* data = file.p + DDS_HEADER_BYTES;
    const uint8_t* end = file.p + size;
    bool filled = true;
    if (layout.bCube)
    {
        IDirect3DCubeTexture8* cube = nullptr;
        CreateDeviceCubeTexture(header.nWidth, layout.nLevels, 0, layout.nFormat, pool, &cube);
        texture = cube;
        // Faces are stored back to back and absent ones take no space, so data moves on only for a
        // face whose bit is set. With bits 0x400 and 0x1000 the first block fills face 0 and the
        // second face 2.
        for (int f = 0; texture && f < 6 && filled; ++f)
            if (header.nCaps2 & (0x400u << f))
                filled = (data = LoadTextureFromMemory(texture, f, data, end)) != nullptr;
        m_nTransformFlags = D3DTTFF_COUNT3;
    }
    else
    {
        IDirect3DTexture8* plain = nullptr;
        CreateDeviceTexture(header.nWidth, header.nHeight, layout.nLevels, 0, layout.nFormat, pool, &plain);
        texture = plain;
        if (texture)
            filled = LoadTextureFromMemory(texture, kDdsPlainFace, data, end) != nullptr;
        m_nTransformFlags = D3DTTFF_COUNT2;
    }
    if (!texture)
        return 0;
    if (!filled)
    {
        // The size was checked above: only a failing lock gets here.
        cDebugSystem::SendToLog(CH_DXTEXTURE, "%s - the levels could not be written\n", name);
        // Some levels may already be written, so the whole texture is dropped rather than kept
        // half filled.
        ReleaseDeviceObject(texture);
        return 0;
    }

    if (pool == D3DPOOL_SCRATCH)
    {
        // A device without mipmapped cube maps gets the top level only.
        const UINT levels = (layout.bCube && !caps.bMipCubeMap) ? 1 : texture->GetLevelCount();
        _tRenderPixelFormat format = m_nPixelFormat;
        if (dxt)
        {
            // The colour format of the texture's kind.
            const unsigned dxtFlags = m_nFlags;
            // ChooseFormat works from the flags, so the target flag is hidden for that one call
            // and put back right after it.
            m_nFlags &= ~unsigned(TEXTURE_TARGET);
            format = ChooseFormat();
            m_nFlags = dxtFlags;
        }
        IDirect3DBaseTexture8* usable = nullptr;
        const D3DFORMAT d3dFormat = GetDXFormat(format);
        int converted = 0;
        if (layout.bCube)
        {
            IDirect3DCubeTexture8* cube = nullptr;
            CreateDeviceCubeTexture(header.nWidth, levels, 0, d3dFormat, D3DPOOL_MANAGED, &cube);
            usable = cube;
            converted = usable ? 1 : 0;
            for (int f = 0; usable && f < 6 && converted; ++f)
                converted = ConvertTexture(texture, usable, f);
        }
        else
        {
            IDirect3DTexture8* plain = nullptr;
            CreateDeviceTexture(header.nWidth, header.nHeight, levels, 0, d3dFormat, D3DPOOL_MANAGED, &plain);
            usable = plain;
            converted = usable ? ConvertTexture(texture, usable, kDdsPlainFace) : 0;
        }
        // The scratch copy is finished with whether or not the conversion worked.
        ReleaseDeviceObject(texture);
        if (!converted)
        {
            ReleaseDeviceObject(usable);
            return 0;
        }
        texture = usable;
        // Changed only once the conversion has succeeded, so it describes the texture that is
        // kept.
        m_nPixelFormat = format;
    }
    m_pDeviceTexture = texture;
    // Measured on the final texture, so a converted one counts with its new format and level
    // count, not with the file's.
    m_nMemorySize = GetTextureMemorySize(m_pDeviceTexture, layout.bCube);
    return m_nMemorySize;
    GUARD_END;
}
