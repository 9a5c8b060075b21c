#pragma once
// cTexture: the device-independent base of every texture. It keeps what
// the texture manager and the backends share (name, reference count, flags,
// requested and device sizes, pixel format, scale, loading source) and owns
// the image routines every backend uses: the TGA reader and writer, the
// resampler, the pixel packer, the luminance bump-map generator, the area
// average and the texture size rules.
//
// Pixels are one 32-bit value per pixel, 0xAARRGGBB, rows from the top row
// down, `width` pixels a row unless a pitch is given.
//
// Textures are made only through the factory pointer m_pInstanceFunction
// (a backend's renderer stores its own there) and are owned and addressed
// by index by the texture manager (texture_manager.h):
//
//   cTexture* texture = cTexture::m_pInstanceFunction();
//   texture->SetName("TEXTURES/WALL.TGA");
//   texture->Load();                           // the backend makes the device texture
//
//   int w, h;
//   unsigned* pixels = cTexture::LoadTga("Textures\\Wall.tga", w, h);
//   ...
//   cDebugSystem::SafeFree(pixels);
#include <cstdint>
#include <cstdio>

#include "math/rect.h"
#include "render/render_types.h"

// The largest pixel block made for an image (the tracked allocator counts in
// ints): larger sizes in a file are refused before anything is allocated.
constexpr uint64_t TEXTURE_MAX_PIXEL_BYTES = 0x7FFFFFFF;

class cFile;
class cRenderTarget;

// Texture flags, one 32-bit mask shared with the shader scripts' special
// texture names and the backends. The low three bits are the texture kind,
// which picks the pixel format from the device parameters.
enum
{
    TEXTURE_ALPHA = 0x1,            // keeps an alpha channel
    TEXTURE_TARGET = 0x2,           // render target: a flag change never reloads it
    TEXTURE_CUBE = 0x4,             // cube map of six faces
    TEXTURE_TARGET_DEPTH = 0x8,     // render target with its own depth buffer
    TEXTURE_LIGHTMAP = 0x10,        // light map, or the stage slot the world's light map fills
    TEXTURE_NORESIZE = 0x20,        // the scale is not applied
    TEXTURE_MIPMAP = 0x40,          // full mip-map chain
    TEXTURE_LIGHTMAP_MARK = 0x80,   // carried by light maps; nothing interprets it
    TEXTURE_FRONTBUFFER = 0x100,    // front-buffer format; nothing here interprets it
    TEXTURE_ENVBUMP = 0x200,        // environment bump map
    TEXTURE_LUMENVBUMP = 0x400,     // luminance environment bump map
    TEXTURE_DXT1 = 0x800,
    TEXTURE_DXT3 = 0x1000,
    TEXTURE_DXT5 = 0x2000,
    TEXTURE_KIND_MASK = 0x7,
};

// Where Load() takes the pixels from.
enum _tRenderTextureLoadingSource : int32_t
{
    RENDER_TEXTURE_FILE = 0,     // the file the name names
    RENDER_TEXTURE_MEMORY = 1,   // the caller's 0xAARRGGBB pixels (memory load source)
    RENDER_TEXTURE_NONE = 2,     // render targets and empty textures
};

// The 18-byte TGA file header, little-endian, read and written field by
// field (ReadTgaHeader, WriteTgaHeader).
struct tTargaHeader
{
    uint8_t idLength;         // bytes of image ID after the header
    uint8_t colorMapType;
    uint8_t imageType;        // 2: uncompressed true colour, the only type read
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    uint8_t colorMapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t depth;            // bits per pixel; read as a signed byte
    uint8_t descriptor;       // bit 5 (0x20): rows stored top row first
};

enum
{
    TGA_HEADER_SIZE = 18,
    TGA_TYPE_TRUECOLOR = 2,
    TGA_DESC_TOP_DOWN = 0x20,
};

// Reads and writes the header at bytes[0..17].
void ReadTgaHeader(const uint8_t* bytes, tTargaHeader& header);
void WriteTgaHeader(const tTargaHeader& header, uint8_t* bytes);

class cTexture
{
public:
    // Reference count 1, scale 1, no name, source RENDER_TEXTURE_NONE, everything else 0.
    cTexture();
    // Frees the name and deletes the render target.
    virtual ~cTexture();
    cTexture(const cTexture&) = delete;
    cTexture& operator=(const cTexture&) = delete;

    // ---- virtual operations (slots in this order; the base's do nothing) --------
    // Makes the texture from an already open file of that name.
    virtual void Load(cFile* file, const char* name);
    // Makes the device texture from the name, loading source, memory source,
    // flags, width, height and scale.
    virtual void Load();
    // Makes the device texture again after the flags or the scale changed.
    virtual void Reload();
    // Locks rect of a mip level (of a cube face) and gives the address of
    // its first byte and the row pitch in bytes; 1 on success. Base: 0.
    virtual int Lock(tRect<int>& rect, unsigned char*& bits, int& pitch, int level, int face);
    // 1 on success. Base: 0.
    virtual int Unlock();
    // Writes the texture to the file at path.
    virtual void Save(const char* path);

    // ---- the factory ----------------------------------------------------------------
    // Makes a new texture; points to InstanceTexture until a backend stores its own.
    static cTexture* (*m_pInstanceFunction)();
    // A plain cTexture (tracked allocation).
    static cTexture* InstanceTexture();

    // ---- image routines -------------------------------------------------------------
    // Opens the texture file through the file manager (ordinary reading);
    // null when no archive holds it ("file '%s' not found"). Give it back
    // with cFileManager::Close.
    static cFile* OpenTextureFile(const char* name);
    // Reads the named TGA file into a new block of width x height pixels
    // (cDebugSystem::SafeFree frees it). Only uncompressed true colour
    // (image type 2) of 24 bits or more is read; the image ID is skipped.
    // Null when the file cannot be opened, and null with a channel-16 line
    // for a truncated header, another image type, an empty image, one too
    // large to allocate or a file shorter than its pixels. A depth below 24
    // is a fatal error ("%s - invalid format use 24bit or 32bit targa
    // instead of %dbit\n"). The file is always closed again.
    static unsigned int* LoadTga(const char* name, int& width, int& height);
    // The same from an open file at its current position (memory files,
    // precaching); name is used in the messages. The file stays open.
    static unsigned int* LoadTga(cFile* file, const char* name, int& width, int& height);
    // Writes width x height pixels as an uncompressed 32-bit top-down TGA
    // file (PakFopen). 1 on success; 0 with a channel-16 line when the file
    // cannot be created or the size does not fit the header (1 to 65535).
    static int SaveTga(const char* path, int width, int height, const unsigned int* pixels);
    // The same layout into an open stream (screenshots share it); 1 when every byte was written.
    static int WriteTga(FILE* stream, int width, int height, const unsigned int* pixels);

    // Resamples src (sw x sh) into dst (dw x dh) in 16.16 fixed point, each
    // axis magnifying (bilinear) or shrinking (box average) on its own.
    // Writes nothing when a size is 0 or below, or when both sizes are equal
    // (callers copy in that case).
    static void Resize(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh);
    // Per-channel average of the pixels left <= x < right, top <= y < bottom
    // (row y starts y * pitch pixels into the block), packed 0xAARRGGBB; 0
    // for an empty rectangle. The height is not used.
    static unsigned int GetRectColor(const tRect<int>& rect, const unsigned int* pixels, int pitch, int height);
    // Packs width x height pixels into a device format with x, a, r, g, b
    // bits (0 to 8 each, as GetXARGB gives them; padding bits zero), each
    // pixel (x + a + r + g + b) / 8 bytes, 3 written as 4, little-endian; after
    // each row the destination skips padding bytes. Nothing for a height
    // below 1 or counts outside 0 to 8.
    static void Convert(const unsigned int* src, unsigned char* dst, int padding, int width, int height, int x,
                        int a, int r, int g, int b);
    // Luminance bump map: the red channel is a height field, alpha the
    // luminance. Per pixel, with neighbours wrapping around: bits 16-23 =
    // R(x, y) - R(x + 1, y), bits 8-15 = R(x, y + 1) - R(x, y) (both mod
    // 256), bits 0-7 = A(x, y), bits 24-31 = 0.
    static void GenLumPerturbanceMap(const unsigned int* src, unsigned int* dst, int width, int height);
    // The device texture size for a requested size and the flags: the scale
    // (unless TEXTURE_NORESIZE; below 1 raised to at least 2), the
    // renderer's maximum size, cube maps square powers of two, the maximum
    // aspect ratio, powers of two (TEXTURE_MIPMAP or the device's rule) and
    // square textures.
    void GetTextureSize(int width, int height, int& outWidth, int& outHeight, unsigned int flags);
    // The largest power of two not above value, 2 to 65536.
    static int GetPowOf2(int value);

    // Original width x height x bytes per pixel of the pixel format, times
    // 4/3 (truncated) with TEXTURE_MIPMAP.
    unsigned int GetMemoryOriginalSize();

    // ---- accessors ------------------------------------------------------------------
    // The new reference count.
    int AddRef() { return ++m_nRefCount; }
    int DecRef() { return --m_nRefCount; }
    int GetRef() const { return m_nRefCount; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetScale() const { return m_fScale; }
    void SetFlags(unsigned int flags) { m_nFlags = flags; }
    unsigned int GetFlags() const { return m_nFlags; }
    // Stores a copy (tracked allocation) and frees the previous name; null clears it.
    void SetName(const char* name);
    const char* GetName() const { return m_szName; }
    void SetPixelFormat(_tRenderPixelFormat format) { m_nPixelFormat = format; }
    _tRenderPixelFormat GetPixelFormat() const { return m_nPixelFormat; }
    // Bits per pixel of the pixel format.
    int GetBpp() const { return ::GetBpp(m_nPixelFormat); }
    void SetLoadingSourceType(_tRenderTextureLoadingSource source) { m_nLoadingSource = source; }
    _tRenderTextureLoadingSource GetLoadingSourceType() const { return m_nLoadingSource; }
    // The caller's pixels; they must stay valid while the texture may be reloaded or restored.
    void SetMemoryLoadSource(unsigned int* pixels) { m_pMemoryLoadSource = pixels; }
    unsigned int* GetMemoryLoadSource() const { return m_pMemoryLoadSource; }
    int GetOriginalWidth() const { return m_nOriginalWidth; }
    int GetOriginalHeight() const { return m_nOriginalHeight; }
    void SetWidth(int width) { m_nWidth = width; }
    void SetHeight(int height) { m_nHeight = height; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetLocked() const { return m_bLocked; }
    unsigned int GetMemorySize() const { return m_nMemorySize; }
    cRenderTarget* GetRenderTarget() const { return m_pRenderTarget; }

protected:
    int m_nRefCount;
    float m_fScale;
    unsigned int m_nFlags;
    char* m_szName;
    _tRenderPixelFormat m_nPixelFormat;
    _tRenderTextureLoadingSource m_nLoadingSource;
    unsigned int* m_pMemoryLoadSource;   // not owned
    int m_nOriginalWidth;
    int m_nOriginalHeight;
    int m_nWidth;
    int m_nHeight;
    int m_bLocked;
    unsigned int m_nMemorySize;
    cRenderTarget* m_pRenderTarget;      // owned (snew)
};
