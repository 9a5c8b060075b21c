#pragma once
// The stand-in's resources: surfaces, textures, cube textures, vertex and
// index buffers, swap chains and shader objects. Every resource keeps its
// contents in CPU memory (each level of each face, each buffer), tracks what
// a lock changed and hands that to the backend at unlock; pool and lost
// flags follow Direct3D's rules (DEFAULT-pool objects are lost with the
// device, MANAGED ones survive).
#include <cstdint>
#include <string>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/formats.h"
#include "platform/d3d8/object.h"
#include "platform/d3d8/sm1_program.h"

namespace d3d8sim {

// D3DPOOL_SYSTEMMEM: image surfaces live there.
constexpr D3DPOOL kPoolSystemMem = 2;

struct tDirtyRect
{
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // x1, y1 exclusive
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    void Add(uint32_t ax0, uint32_t ay0, uint32_t ax1, uint32_t ay1);
    void Clear() { x0 = y0 = x1 = y1 = 0; }
};

class cResource : public cObject
{
public:
    cResource(cDevice* device, const char* kind, cObject* container, D3DPOOL pool, DWORD usage);
    ~cResource() override;

    D3DPOOL Pool() const { return m_pool; }
    DWORD Usage() const { return m_usage; }
    bool IsLost() const { return m_bLost; }
    void SetLost() { m_bLost = true; }
    // Bytes of device memory this resource takes (DEFAULT pool only).
    uint32_t VideoBytes() const { return m_nVideoBytes; }
    void SetVideoBytes(uint32_t bytes);

    // The backend's own record of this resource (GL names stay there).
    void* m_pBackendData = nullptr;

protected:
    // Checks a call on the resource: its device still exists and it is not
    // lost. Logs and returns D3DERR_INVALIDCALL otherwise.
    HRESULT CheckUsable(const char* method) const;

private:
    D3DPOOL m_pool;
    DWORD m_usage;
    bool m_bLost = false;
    uint32_t m_nVideoBytes = 0;
};

class cSurface : public IDirect3DSurface8, public cResource
{
public:
    cSurface(cDevice* device, cObject* container, const tFormatInfo& format, uint32_t width, uint32_t height,
             D3DPOOL pool, DWORD usage, D3DMULTISAMPLE_TYPE multiSample, uint32_t level = 0, uint32_t face = 0);

    D3D8SIM_COUNTED
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    // The checks and work of a lock and an unlock, without counting a call.
    HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT Unlock();
    void FillDesc(D3DSURFACE_DESC* desc) const;

    std::string Describe() const override;

    const tFormatInfo& Format() const { return *m_pFormat; }
    uint32_t Width() const { return m_nWidth; }
    uint32_t Height() const { return m_nHeight; }
    uint32_t Pitch() const { return m_nPitch; }
    uint32_t Level() const { return m_nLevel; }
    uint32_t Face() const { return m_nFace; }
    D3DMULTISAMPLE_TYPE MultiSample() const { return m_multiSample; }
    bool IsLocked() const { return m_bLocked; }
    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }
    uint32_t Bytes() const { return static_cast<uint32_t>(m_data.size()); }
    // The area changed since the backend last took it.
    tDirtyRect& Dirty() { return m_dirty; }
    void MarkAllDirty() { m_dirty.Add(0, 0, m_nWidth, m_nHeight); }

private:
    const tFormatInfo* m_pFormat;
    uint32_t m_nWidth, m_nHeight, m_nPitch, m_nLevel, m_nFace;
    D3DMULTISAMPLE_TYPE m_multiSample;
    std::vector<uint8_t> m_data;
    bool m_bLocked = false;
    bool m_bLockWrites = false;
    tDirtyRect m_dirty;
};

// Levels (and faces) of a texture or cube texture.
class cBaseTexture : public cResource
{
public:
    cBaseTexture(cDevice* device, const char* kind, bool cube, const tFormatInfo& format, uint32_t width,
                 uint32_t height, uint32_t levels, DWORD usage, D3DPOOL pool);
    ~cBaseTexture() override;

    bool IsCube() const { return m_bCube; }
    uint32_t Levels() const { return m_nLevels; }
    uint32_t Faces() const { return m_bCube ? 6 : 1; }
    const tFormatInfo& Format() const { return *m_pFormat; }
    uint32_t Width() const { return m_nWidth; }
    uint32_t Height() const { return m_nHeight; }
    cSurface* Surface(uint32_t face, uint32_t level) const { return m_surfaces[face * m_nLevels + level]; }
    uint32_t TotalBytes() const;
    void Orphan() override;
    std::string Describe() const override;

    virtual IDirect3DBaseTexture8* Interface() = 0;

protected:
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* desc, const char* method);
    HRESULT SurfaceOf(uint32_t face, UINT level, IDirect3DSurface8** surface, const char* method);
    HRESULT LockLevel(uint32_t face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(uint32_t face, UINT level);

private:
    bool m_bCube;
    const tFormatInfo* m_pFormat;
    uint32_t m_nWidth, m_nHeight, m_nLevels;
    std::vector<cSurface*> m_surfaces;
};

class cTexture : public IDirect3DTexture8, public cBaseTexture
{
public:
    cTexture(cDevice* device, const tFormatInfo& format, uint32_t width, uint32_t height, uint32_t levels,
             DWORD usage, D3DPOOL pool)
        : cBaseTexture(device, "tex", false, format, width, height, levels, usage, pool)
    {
    }
    D3D8SIM_COUNTED
    DWORD GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    IDirect3DBaseTexture8* Interface() override { return this; }
};

class cCubeTexture : public IDirect3DCubeTexture8, public cBaseTexture
{
public:
    cCubeTexture(cDevice* device, const tFormatInfo& format, uint32_t edge, uint32_t levels, DWORD usage,
                 D3DPOOL pool)
        : cBaseTexture(device, "cube", true, format, edge, edge, levels, usage, pool)
    {
    }
    D3D8SIM_COUNTED
    DWORD GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    IDirect3DBaseTexture8* Interface() override { return this; }
};

// The texture behind an interface pointer (null for null).
cBaseTexture* TextureOf(IDirect3DBaseTexture8* texture);

class cBuffer : public cResource
{
public:
    cBuffer(cDevice* device, const char* kind, uint32_t length, DWORD usage, D3DPOOL pool);
    std::string Describe() const override;

    uint32_t Length() const { return static_cast<uint32_t>(m_data.size()); }
    const uint8_t* Data() const { return m_data.data(); }
    // The byte range [lo, hi) changed since the backend last took it.
    uint32_t m_nDirtyLo = 0, m_nDirtyHi = 0;

protected:
    HRESULT LockBuffer(UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT UnlockBuffer();

private:
    std::vector<uint8_t> m_data;
    int m_nLocks = 0;
};

class cVertexBuffer : public IDirect3DVertexBuffer8, public cBuffer
{
public:
    cVertexBuffer(cDevice* device, uint32_t length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : cBuffer(device, "vb", length, usage, pool), m_fvf(fvf)
    {
    }
    D3D8SIM_COUNTED
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return LockBuffer(offset, size, data, flags); }
    HRESULT Unlock() override { return UnlockBuffer(); }
    DWORD Fvf() const { return m_fvf; }

private:
    DWORD m_fvf;
};

class cIndexBuffer : public IDirect3DIndexBuffer8, public cBuffer
{
public:
    cIndexBuffer(cDevice* device, uint32_t length, DWORD usage, D3DPOOL pool)
        : cBuffer(device, "ib", length, usage, pool)
    {
    }
    D3D8SIM_COUNTED
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return LockBuffer(offset, size, data, flags); }
    HRESULT Unlock() override { return UnlockBuffer(); }
    const uint16_t* Indices() const { return reinterpret_cast<const uint16_t*>(Data()); }
    uint32_t Count() const { return Length() / 2; }
};

cVertexBuffer* VertexBufferOf(IDirect3DVertexBuffer8* buffer);
cIndexBuffer* IndexBufferOf(IDirect3DIndexBuffer8* buffer);
cSurface* SurfaceOf(IDirect3DSurface8* surface);

class cSwapChain : public IDirect3DSwapChain8, public cResource
{
public:
    cSwapChain(cDevice* device, const D3DPRESENT_PARAMETERS& parameters, const tFormatInfo& format);
    ~cSwapChain() override;
    D3D8SIM_COUNTED
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
    void Orphan() override;

    cSurface* BackBuffer() const { return m_pBackBuffer; }
    HWND Window() const { return m_parameters.hDeviceWindow; }

private:
    D3DPRESENT_PARAMETERS m_parameters;
    cSurface* m_pBackBuffer;
};

// A vertex or pixel shader: its tokens, kept as given. Handles address the
// device's shader tables, never memory.
class cShader : public cObject
{
public:
    cShader(cDevice* device, bool pixel, std::vector<DWORD> declaration, std::vector<DWORD> function,
            tSm1Program program)
        : cObject(device, pixel ? "ps" : "vs", nullptr),
          m_bPixel(pixel),
          m_declaration(std::move(declaration)),
          m_function(std::move(function)),
          m_program(std::move(program))
    {
    }
    bool IsPixel() const { return m_bPixel; }
    const std::vector<DWORD>& Declaration() const { return m_declaration; }
    const std::vector<DWORD>& Function() const { return m_function; }
    // The decoded function (empty code for a vertex shader without one).
    const tSm1Program& Program() const { return m_program; }
    // The vertex size the declaration reads from stream 0.
    uint32_t StreamStride() const;

    void* m_pBackendData = nullptr;

private:
    bool m_bPixel;
    std::vector<DWORD> m_declaration;
    std::vector<DWORD> m_function;
    tSm1Program m_program;
};

}   // namespace d3d8sim
