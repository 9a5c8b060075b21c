#pragma once
// cTextureDX: the Direct3D 8 texture. The Direct3D renderer installs its
// factory, so the texture manager makes every texture as one of these and
// Load turns the name, loading source, flags, size and scale into a device
// texture: plain, cube map or luminance environment bump map, with its mip
// chain, compressed to DXT on request, and for render targets a target
// (kind 2) of its own with an optional z-buffer.
//
// Files: TGA (cTexture::LoadTga), JPEG (".jpg", through libjpeg) and DDS
// (".dds", read straight into the device levels). Texture files are outside
// input: a broken TGA or JPEG gives a texture without pixels (logged); a
// broken DDS file is the fatal "invalid format" error the DDS reader has
// always raised.
//
//   cTexture* texture = cTexture::m_pInstanceFunction();   // cTextureDX::InstanceTextureDX
//   texture->SetName("TEXTURES\\WALL.JPG");
//   texture->SetFlags(TEXTURE_MIPMAP | TEXTURE_DXT1);
//   texture->Load();
//   IDirect3DBaseTexture8* device = static_cast<cTextureDX*>(texture)->GetDeviceTexture();
#include <d3d8.h>

#include <cstddef>
#include <cstdint>

#include "render/texture.h"

// The DDS header fields the reader uses; offsets count from the start of
// the file (the 4-byte magic "DDS ", then the 124-byte header).
struct tDDSHeader
{
    uint32_t nHeight;        // file offset 12 (header offset 8)
    uint32_t nWidth;         // 16
    uint32_t nMipMapCount;   // 28
    uint32_t nPixelFlags;    // 80
    uint32_t nFourCC;        // 84
    uint32_t nRGBBitCount;   // 88
    uint32_t nGreenMask;     // 96
    uint32_t nAlphaMask;     // 104
    uint32_t nCaps2;         // 112
};

enum
{
    DDS_MAGIC = 0x20534444,     // "DDS "
    DDS_HEADER_BYTES = 128,     // magic and header; the levels follow
    DDS_CUBE_BITS = 0xFE00,     // cube map and its six face bits
};

// What a DDS file holds, as the reader understands it.
struct tDDSLayout
{
    D3DFORMAT nFormat;        // D3DFMT_UNKNOWN: not a format the reader takes
    uint32_t nLevels;         // at least 1
    int bCube;
    uint32_t nFaces;          // faces stored (cube: the face bits set; plain: 1)
    uint64_t nDataBytes;      // bytes after the header the levels take (device sizes)
};

// Reads the header fields from the 128 bytes at data.
void ReadDDSHeader(const uint8_t* data, tDDSHeader& header);
// Format, levels, faces and data size of a header. The size uses the
// device's level layout: DXT levels in 4 x 4 blocks, cube faces edge x
// edge with the edge the width.
void GetDDSLayout(const tDDSHeader& header, tDDSLayout& layout);
// Bytes of one level of a format (DXT: whole 4 x 4 blocks); 0 for a format
// the DDS reader does not take.
uint64_t GetDDSLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);

// The whole texture file in a new tracked block (cDebugSystem::SafeFree
// frees it); null when the file manager has no such file (it logs that),
// or for an empty or unreadable file or one above 2 GiB (logged on channel 17).
uint8_t* ReadTextureFile(const char* name, size_t& size);

// The JPEG decoder of JPGLoadTexture on a block in memory: width x height
// pixels 0x00RRGGBB in a new tracked block (null when the data cannot be
// decoded: logged on channel 0). A grayscale image gives a cleared block
// of its size ("JPG - grayscale file not suported"). Its cost follows the
// data, not the size the header claims: a picture whose data runs out
// keeps its size with the rows past the data cleared ("JPG - data for %u
// of %d rows" when the header claims more than the data can describe); an
// arithmetic-coded picture is decoded whole up to 1024 x 1024 pixels or
// 4096 pixels for each byte of the file, and as far as that reaches
// beyond. Progressions of more than 100 scans are refused.
unsigned int* DecodeJpeg(const uint8_t* data, size_t size, int& width, int& height);

class cTextureDX : public cTexture
{
public:
    cTextureDX();
    // Deletes the render target's device objects, releases the device
    // texture (unbinding it from the device's stages first).
    ~cTextureDX() override;
    cTextureDX(const cTextureDX&) = delete;
    cTextureDX& operator=(const cTextureDX&) = delete;

    using cTexture::Load;
    // The device texture from the name, loading source, flags, size and scale.
    void Load() override;
    // Nothing for a name containing ".DDS"; otherwise everything is made again.
    void Reload() override;
    // Locks rect of a level (and face) with D3DLOCK_NOSYSLOCK; 1 with the
    // bits and pitch. Locked already: "Texture '%s' allready locked\n" on
    // channel 16 and 0.
    int Lock(tRect<int>& rect, unsigned char*& bits, int& pitch, int level, int face) override;
    // 1 when unlocked; 0 on a device failure (still locked) or when not
    // locked ("Texture '%s' allready unlocked\n" on channel 16).
    int Unlock() override;
    // Level 0 as a 32-bit TGA file; nothing for cube and bump textures.
    void Save(const char* path) override;

    // A new cTextureDX (tracked allocation).
    static cTexture* InstanceTextureDX();

    IDirect3DBaseTexture8* GetDeviceTexture() const { return m_pDeviceTexture; }
    // D3DTTFF_COUNT2 for plain and bump textures, D3DTTFF_COUNT3 for cube maps.
    DWORD GetTransformFlags() const { return m_nTransformFlags; }
    unsigned int GetLoadFlags() const { return m_nLoadFlags; }
    // The pixel format the flags and the device parameters choose for this texture.
    _tRenderPixelFormat ChooseFormat() const;

    // Reads a texture file into 0xAARRGGBB pixels: ".jpg" through
    // JPGLoadTexture, anything else as TGA. Null without pixels.
    static unsigned int* LoadTexture(const char* name, int& width, int& height);
    static unsigned int* JPGLoadTexture(const char* name, int& width, int& height);
    // The byte size of every level (of all six faces of a cube texture).
    static unsigned int GetTextureMemorySize(IDirect3DBaseTexture8* texture, int cube);

protected:
    // Reads the DDS file of the name straight into a device texture; the memory size.
    unsigned int LoadDDS();
    IDirect3DBaseTexture8* CreateTexture(int width, int height, unsigned int flags, _tRenderPixelFormat format);
    void CreateAndLoadPlainTexture(_tRenderPixelFormat format, int& width, int& height);
    void CreateAndLoadCubeTexture(_tRenderPixelFormat format, int& width, int& height);
    void CreateAndLoadLumEnvBumpTexture(_tRenderPixelFormat format, int& width, int& height);
    // Fills every level of a plain texture (face 0x7FFFFFFF) or one cube face.
    void CopyPlaneTextureData(IDirect3DBaseTexture8* texture, int face, int width, int height, unsigned int flags,
                              _tRenderPixelFormat format, const unsigned int* pixels);
    void CopyLumEnvBumpTextureData(int width, int height, unsigned int flags, _tRenderPixelFormat format,
                                   const unsigned int* pixels);
    // Copies every level (of one face; 0x7FFFFFFF: plain) from data, never
    // reading at or past end; the position after what was read, null when
    // the data is short or a lock fails.
    static const uint8_t* LoadTextureFromMemory(IDirect3DBaseTexture8* texture, int face, const uint8_t* data,
                                                const uint8_t* end);
    // Every level of destination (of one face) from the source through
    // D3DXLoadSurfaceFromSurface; 0 ("hw blt failed") on a failure.
    static int ConvertTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* destination, int face);
    // A DXT copy of a texture (same size, levels, usage and pool); 1 when made.
    static int CompressTexture(IDirect3DTexture8* source, IDirect3DBaseTexture8*& out, D3DFORMAT format);
    static int CompressCubeMapTexture(IDirect3DCubeTexture8* source, IDirect3DBaseTexture8*& out, D3DFORMAT format);
    // Releases the target's colour surface and its z-buffer.
    void DeleteTarget(cRenderTarget* target);
    // Unbinds the device texture from every cached stage and releases it.
    void ReleaseDeviceTexture();
    void MakeRenderTarget();

    IDirect3DBaseTexture8* m_pDeviceTexture;   // owned; a cube texture with TEXTURE_CUBE
    IDirect3DSurface8* m_pTargetDepth;         // depth of a target without its own z-buffer; never set here
    unsigned int m_nLoadFlags;
    int m_nLockedFace;
    int m_nLockedLevel;
    DWORD m_nTransformFlags;
};
