/*
 * Holds the memory behind surfaces, textures, buffers and swap chains and moves it to and from the
 * backend. A lock checks the request, hands out a pointer into the object's own bytes and notes
 * the range that may be written; the matching unlock passes the object to the backend if that
 * range is not empty. Textures and swap chains own their surfaces and lend them their reference
 * count. The public methods wrap this work in the call log: Enter comes first and can refuse the
 * call, and the result is logged last.
 */
#include "platform/d3d8/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/call_log.h"
#include "platform/d3d8/device.h"

namespace d3d8sim {

namespace {

std::string Size(uint32_t w, uint32_t h)
{
    char text[32];
    snprintf(text, sizeof(text), "%u x %u", w, h);
    return text;
}

std::string RectText(const RECT* rect)
{
    if (!rect)
        return "NULL";
    char text[64];
    snprintf(text, sizeof(text), "{%d, %d, %d, %d}", rect->left, rect->top, rect->right, rect->bottom);
    return text;
}

}   // namespace

// Grows the rectangle to the bounding box of the old and new areas, with x1 and y1 exclusive.
// Adding {8, 8, 12, 12} to {0, 0, 4, 4} gives {0, 0, 12, 12}, so pixels between the two count as
// dirty as well. An area without width or height changes nothing.
void tDirtyRect::Add(uint32_t ax0, uint32_t ay0, uint32_t ax1, uint32_t ay1)
{
    if (ax1 <= ax0 || ay1 <= ay0)
        return;
    // The corners of an empty rectangle must not enter the minimum and maximum below, or they
    // would stretch the result.
    if (Empty())
    {
        x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
        return;
    }
    x0 = std::min(x0, ax0);
    y0 = std::min(y0, ay0);
    x1 = std::max(x1, ax1);
    y1 = std::max(y1, ay1);
}

// ---- cResource ------------------------------------------------------------------

cResource::cResource(cDevice* device, const char* kind, cObject* container, D3DPOOL pool, DWORD usage)
    : cObject(device, kind, container), m_pool(pool), m_usage(usage)
{
    // A default-pool resource made while the device is lost starts out lost, so CheckUsable
    // refuses it from the beginning.
    if (device && device->IsLost() && pool == D3DPOOL_DEFAULT)
        m_bLost = true;
}

cResource::~cResource()
{
    // After Orphan there is no device left to give the bytes back to. The derived part of the
    // object is already destroyed at this point, so the backend may use the pointer only as a
    // cResource.
    if (Device())
    {
        Device()->AddVideoBytes(-static_cast<int64_t>(m_nVideoBytes));
        if (Device()->Backend())
            Device()->Backend()->DestroyResource(this);
    }
}

void cResource::SetVideoBytes(uint32_t bytes)
{
    // Reports the difference from the previous size, in 64 bits so that shrinking gives a negative
    // number: going from 1000 to 400 adds -600. The destructor gives back whatever was stored
    // last.
    if (Device())
        Device()->AddVideoBytes(static_cast<int64_t>(bytes) - m_nVideoBytes);
    m_nVideoBytes = bytes;
}

// Tells an orphaned object from a lost one. The first can only be reported through the call log,
// because Error is a method of the device that is gone.
HRESULT cResource::CheckUsable(const char* method) const
{
    if (!Device())
    {
        CallLog().Message("D3D8: %s: %s belongs to a device that no longer exists\n", method, Id());
        return D3DERR_INVALIDCALL;
    }
    if (m_bLost)
    {
        Device()->Error(M_COUNT, "%s: %s used after the device was lost", method, Id());
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// ---- cSurface ------------------------------------------------------------------

cSurface::cSurface(cDevice* device, cObject* container, const tFormatInfo& format, uint32_t width, uint32_t height,
                   D3DPOOL pool, DWORD usage, D3DMULTISAMPLE_TYPE multiSample, uint32_t level, uint32_t face)
    : cResource(device, "surf", container, pool, usage),
      m_pFormat(&format),
      m_nWidth(width),
      m_nHeight(height),
      m_nPitch(RowPitch(format, width)),
      m_nLevel(level),
      m_nFace(face),
      m_multiSample(multiSample),
      m_data(LevelBytes(format, width, height))
{
}

std::string cSurface::Describe() const
{
    return std::string(Id()) + " (surface " + Size(m_nWidth, m_nHeight) + ", " + m_pFormat->name + ", " +
           PoolName(Pool()) + ")";
}

void cSurface::FillDesc(D3DSURFACE_DESC* desc) const
{
    desc->Format = m_pFormat->format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = Usage();
    desc->Pool = Pool();
    desc->Size = Bytes();
    desc->MultiSampleType = m_multiSample;
    desc->Width = m_nWidth;
    desc->Height = m_nHeight;
}

// A result other than D3D_OK from Enter skips the work but not the log line, which shows the final
// result. The other logged methods follow the same pattern.
HRESULT cSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    HRESULT hr = CallLog().Enter(M_GetDesc);
    if (hr == D3D_OK && !desc)
        hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK)
        FillDesc(desc);
    if (CallLog().Wants(M_GetDesc))
        CallLog().Line(M_GetDesc, hr, "%s", Id());
    return hr;
}

// Does the locking for both the surface's own LockRect and the textures' LockLevel. It writes no
// call line itself, so a lock through a texture is logged once, by the texture. One lock at a time
// is allowed, and a refused lock leaves the state unchanged.
HRESULT cSurface::Lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    HRESULT hr = CheckUsable("LockRect");
    if (hr != D3D_OK)
        return hr;
    cDevice* device = Device();
    if (IsDepth(*m_pFormat) && m_pFormat->format != D3DFMT_D16_LOCKABLE)
    {
        device->Error(M_LockRect, "%s: depth format %s cannot be locked", Id(), m_pFormat->name);
        return D3DERR_INVALIDCALL;
    }
    if (m_multiSample != D3DMULTISAMPLE_NONE)
    {
        device->Error(M_LockRect, "%s: a multisampled surface cannot be locked", Id());
        return D3DERR_INVALIDCALL;
    }
    if (m_bLocked)
    {
        device->Error(M_LockRect, "%s is already locked", Id());
        return D3DERR_INVALIDCALL;
    }
    uint32_t x0 = 0, y0 = 0, x1 = m_nWidth, y1 = m_nHeight;
    if (rect)
    {
        // Empty and reversed rectangles are refused too. The signed tests come first, so left and
        // top are known not to be negative and right and bottom lie above them before the casts to
        // unsigned.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<uint32_t>(rect->right) > m_nWidth || static_cast<uint32_t>(rect->bottom) > m_nHeight)
        {
            device->Error(M_LockRect, "%s: rectangle %s outside the %s surface", Id(), RectText(rect).c_str(),
                          Size(m_nWidth, m_nHeight).c_str());
            return D3DERR_INVALIDCALL;
        }
        x0 = static_cast<uint32_t>(rect->left);
        y0 = static_cast<uint32_t>(rect->top);
        x1 = static_cast<uint32_t>(rect->right);
        y1 = static_cast<uint32_t>(rect->bottom);
        // DXT data is stored in blocks of 4 x 4 pixels, so edges must fall on multiples of 4,
        // except where the rectangle ends at the surface's own edge. On a surface 10 wide, a right
        // edge of 8 or 10 passes and 9 is refused.
        if (IsDxt(*m_pFormat) &&
            (x0 % 4 || y0 % 4 || (x1 % 4 && x1 != m_nWidth) || (y1 % 4 && y1 != m_nHeight)))
        {
            device->Error(M_LockRect, "%s: rectangle %s is not made of whole DXT blocks", Id(), RectText(rect).c_str());
            return D3DERR_INVALIDCALL;
        }
    }
    // Must run before the caller gets the pointer, and does so whatever the flags or rectangle,
    // since even a partial write leaves the other pixels to be kept.
    if (device->Backend())
        device->Backend()->ReadBack(this);
    // For DXT formats the pitch covers a row of blocks and bytes is the size of one block. With a
    // pitch of 128 and x0 = 8, y0 = 4, a format of 8 bytes per block gives 1 * 128 + 2 * 8 = 144,
    // while an uncompressed format of 4 bytes per pixel gives 4 * 128 + 8 * 4 = 544.
    size_t offset = IsDxt(*m_pFormat) ? (y0 / 4) * m_nPitch + (x0 / 4) * m_pFormat->bytes
                                      : static_cast<size_t>(y0) * m_nPitch + static_cast<size_t>(x0) * m_pFormat->bytes;
    locked->Pitch = static_cast<INT>(m_nPitch);
    locked->pBits = m_data.data() + offset;
    m_bLocked = true;
    // Either flag makes this a lock whose changes are not uploaded. The area is recorded now
    // because Unlock is not told the rectangle; the whole locked area counts as written, whatever
    // the caller really touches.
    m_bLockWrites = !(flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE));
    if (m_bLockWrites)
        m_dirty.Add(x0, y0, x1, y1);
    return D3D_OK;
}

HRESULT cSurface::Unlock()
{
    if (!m_bLocked)
    {
        if (Device())
            Device()->Error(M_UnlockRect, "%s is not locked", Id());
        return D3DERR_INVALIDCALL;
    }
    // Cleared before the device is looked at, so a surface orphaned while locked can still be
    // unlocked.
    m_bLocked = false;
    if (m_bLockWrites && Device() && Device()->Backend() && !m_dirty.Empty())
    {
        Device()->Backend()->UploadSurface(this);
        // Cleared only after the upload, so the dirty area is still in place while the backend
        // works on the surface. Without a backend the area stays and keeps growing with later
        // locks.
        m_dirty.Clear();
    }
    return D3D_OK;
}

HRESULT cSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    HRESULT hr = CallLog().Enter(M_LockRect);
    if (hr == D3D_OK)
        hr = Lock(locked, rect, flags);
    if (CallLog().Wants(M_LockRect))
        CallLog().Line(M_LockRect, hr, "%s, %s, 0x%X", Id(), RectText(rect).c_str(), flags);
    return hr;
}

HRESULT cSurface::UnlockRect()
{
    HRESULT hr = CallLog().Enter(M_UnlockRect);
    if (hr == D3D_OK)
        hr = Unlock();
    if (CallLog().Wants(M_UnlockRect))
        CallLog().Line(M_UnlockRect, hr, "%s", Id());
    return hr;
}

// The cast is unchecked: the pointer must come from a cSurface. Null stays null.
cSurface* SurfaceOf(IDirect3DSurface8* surface)
{
    return static_cast<cSurface*>(surface);
}

// ---- textures -------------------------------------------------------------------

cBaseTexture::cBaseTexture(cDevice* device, const char* kind, bool cube, const tFormatInfo& format,
                           uint32_t width, uint32_t height, uint32_t levels, DWORD usage, D3DPOOL pool)
    : cResource(device, kind, nullptr, pool, usage),
      m_bCube(cube),
      m_pFormat(&format),
      m_nWidth(width),
      m_nHeight(height),
      m_nLevels(levels)
{
    // Stores all levels of face 0, then those of face 1 and so on; lookups by face and level
    // depend on this order. Each side halves per level but stops at 1, so level 7 of a 256 x 64
    // texture is 2 x 1. Passing this as the container makes the surfaces share the texture's
    // count.
    for (uint32_t face = 0; face < Faces(); face++)
        for (uint32_t level = 0; level < levels; level++)
            m_surfaces.push_back(new cSurface(device, this, format, std::max(1u, width >> level),
                                              std::max(1u, height >> level), pool, usage, D3DMULTISAMPLE_NONE,
                                              level, face));
    // The texture reports the memory of all its surfaces at once. The surfaces do not report their
    // own, so nothing is counted twice.
    if (pool == D3DPOOL_DEFAULT)
        SetVideoBytes(TotalBytes());
}

cBaseTexture::~cBaseTexture()
{
    // Deleted directly, because releasing a surface would only lower the count of this texture.
    for (cSurface* surface : m_surfaces)
        delete surface;
}

uint32_t cBaseTexture::TotalBytes() const
{
    uint32_t total = 0;
    for (const cSurface* surface : m_surfaces)
        total += surface->Bytes();
    return total;
}

void cBaseTexture::Orphan()
{
    cResource::Orphan();
    // Every surface keeps its own device pointer, so the texture has to pass the news on.
    // Otherwise a surface still held by the caller would point to a device that has ended.
    for (cSurface* surface : m_surfaces)
        surface->Orphan();
}

std::string cBaseTexture::Describe() const
{
    char text[32];
    snprintf(text, sizeof(text), ", %u level%s", m_nLevels, m_nLevels == 1 ? "" : "s");
    return std::string(Id()) + " (" + (m_bCube ? "cube texture " : "texture ") + Size(m_nWidth, m_nHeight) + text +
           ", " + m_pFormat->name + ", " + PoolName(Pool()) + ")";
}

HRESULT cBaseTexture::LevelDesc(UINT level, D3DSURFACE_DESC* desc, const char* method)
{
    if (!desc || level >= m_nLevels)
    {
        CallLog().Message("D3D8: %s: %s has no level %u\n", method, Id(), level);
        return D3DERR_INVALIDCALL;
    }
    Surface(0, level)->FillDesc(desc);
    return D3D_OK;
}

HRESULT cBaseTexture::SurfaceOf(uint32_t face, UINT level, IDirect3DSurface8** surface, const char* method)
{
    if (!surface || level >= m_nLevels || face >= Faces())
    {
        CallLog().Message("D3D8: %s: %s has no level %u (face %u)\n", method, Id(), level, face);
        return D3DERR_INVALIDCALL;
    }
    *surface = Surface(face, level);
    // The reference is taken on the texture, where the caller's later Release of the surface ends
    // up as well. A surface that is still held thus keeps the whole texture alive.
    AddRefObject();
    return D3D_OK;
}

HRESULT cBaseTexture::LockLevel(uint32_t face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= m_nLevels || face >= Faces())
    {
        CallLog().Message("D3D8: LockRect: %s has no level %u (face %u)\n", Id(), level, face);
        return D3DERR_INVALIDCALL;
    }
    return Surface(face, level)->Lock(locked, rect, flags);
}

HRESULT cBaseTexture::UnlockLevel(uint32_t face, UINT level)
{
    if (level >= m_nLevels || face >= Faces())
    {
        CallLog().Message("D3D8: UnlockRect: %s has no level %u (face %u)\n", Id(), level, face);
        return D3DERR_INVALIDCALL;
    }
    return Surface(face, level)->Unlock();
}

// Declares hr and returns it, so it has to be the last statement of a method and can stand there
// only once. The expression is evaluated only if Enter returned D3D_OK. The format must be a
// string literal, as it is joined to the "%s, " for the id, and at least one argument must follow
// it.
#define D3D8SIM_TEXTURE_CALL(method, expression, format, ...)           \
    HRESULT hr = CallLog().Enter(method);                               \
    if (hr == D3D_OK)                                                   \
        hr = (expression);                                              \
    if (CallLog().Wants(method))                                        \
        CallLog().Line(method, hr, "%s, " format, Id(), __VA_ARGS__);   \
    return hr

HRESULT cTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    D3D8SIM_TEXTURE_CALL(M_GetLevelDesc, LevelDesc(level, desc, "GetLevelDesc"), "%u", level);
}

HRESULT cTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface)
{
    D3D8SIM_TEXTURE_CALL(M_GetSurfaceLevel, SurfaceOf(0, level, surface, "GetSurfaceLevel"), "%u", level);
}

HRESULT cTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    D3D8SIM_TEXTURE_CALL(M_LockRect, LockLevel(0, level, locked, rect, flags), "%u, %s, 0x%X", level,
                         RectText(rect).c_str(), flags);
}

HRESULT cTexture::UnlockRect(UINT level)
{
    D3D8SIM_TEXTURE_CALL(M_UnlockRect, UnlockLevel(0, level), "%u", level);
}

HRESULT cCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    D3D8SIM_TEXTURE_CALL(M_GetLevelDesc, LevelDesc(level, desc, "GetLevelDesc"), "%u", level);
}

HRESULT cCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface)
{
    D3D8SIM_TEXTURE_CALL(M_GetCubeMapSurface, SurfaceOf(face, level, surface, "GetCubeMapSurface"), "%u, %u", face,
                         level);
}

HRESULT cCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags)
{
    D3D8SIM_TEXTURE_CALL(M_LockRect, LockLevel(face, level, locked, rect, flags), "%u, %u, %s, 0x%X", face, level,
                         RectText(rect).c_str(), flags);
}

HRESULT cCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    D3D8SIM_TEXTURE_CALL(M_UnlockRect, UnlockLevel(face, level), "%u, %u", face, level);
}

cBaseTexture* TextureOf(IDirect3DBaseTexture8* texture)
{
    // Checked at run time: an object of another class gives null instead of a wrong pointer.
    return texture ? dynamic_cast<cBaseTexture*>(texture) : nullptr;
}

// ---- buffers --------------------------------------------------------------------

cBuffer::cBuffer(cDevice* device, const char* kind, uint32_t length, DWORD usage, D3DPOOL pool)
    : cResource(device, kind, nullptr, pool, usage), m_data(length)
{
    if (pool == D3DPOOL_DEFAULT)
        SetVideoBytes(length);
}

std::string cBuffer::Describe() const
{
    char text[64];
    snprintf(text, sizeof(text), " (%u bytes, %s)", Length(), PoolName(Pool()));
    return std::string(Id()) + text;
}

// Unlike a surface, a buffer can be locked again while locked. m_nLocks counts the open locks, and
// the dirty range gathers the writes of all of them until the last unlock.
HRESULT cBuffer::LockBuffer(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    HRESULT hr = CallLog().Enter(M_Lock);
    if (hr == D3D_OK && !data)
        hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK)
        hr = CheckUsable("Lock");
    if (hr == D3D_OK)
    {
        // Size 0 means the rest of the buffer: with 100 bytes and offset 40, end is 100. The sum
        // is made in 64 bits because offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits and
        // pass the test. An offset past the end cannot be subtracted from the length, so it adds 0
        // here and is refused by the next test.
        uint64_t end = static_cast<uint64_t>(offset) + (size ? size : (offset <= Length() ? Length() - offset : 0));
        if (offset > Length() || end > Length())
        {
            Device()->Error(M_Lock, "%s: bytes %u to %llu outside its %u bytes", Id(), offset,
                            static_cast<unsigned long long>(end), Length());
            hr = D3DERR_INVALIDCALL;
        }
        else
        {
            *data = m_data.data() + offset;
            m_nLocks++;
            // An offset equal to the length with size 0 is accepted but covers no bytes, so it
            // must not touch the dirty range.
            if (!(flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) && end > offset)
            {
                // High not above low means no range yet, and the new one is taken as it is.
                // Otherwise the two are merged: 0 to 16 and 64 to 80 become 0 to 80, including the
                // gap.
                if (m_nDirtyHi <= m_nDirtyLo)
                    m_nDirtyLo = offset, m_nDirtyHi = static_cast<uint32_t>(end);
                else
                {
                    m_nDirtyLo = std::min(m_nDirtyLo, offset);
                    m_nDirtyHi = std::max(m_nDirtyHi, static_cast<uint32_t>(end));
                }
            }
        }
    }
    if (CallLog().Wants(M_Lock))
        CallLog().Line(M_Lock, hr, "%s, %u, %u, 0x%X", Id(), offset, size, flags);
    return hr;
}

HRESULT cBuffer::UnlockBuffer()
{
    HRESULT hr = CallLog().Enter(M_Unlock);
    if (hr == D3D_OK && m_nLocks == 0)
    {
        CallLog().Message("D3D8: Unlock: %s is not locked\n", Id());
        hr = D3DERR_INVALIDCALL;
    }
    // The decrement is part of the condition and runs on each valid unlock; the order of the tests
    // keeps it from running at zero. Only the last unlock goes on to upload, so two nested locks
    // cause one upload. The range is then reset even when there is no backend.
    if (hr == D3D_OK && --m_nLocks == 0 && m_nDirtyHi > m_nDirtyLo)
    {
        if (Device() && Device()->Backend())
            Device()->Backend()->UploadBuffer(this);
        m_nDirtyLo = m_nDirtyHi = 0;
    }
    if (CallLog().Wants(M_Unlock))
        CallLog().Line(M_Unlock, hr, "%s", Id());
    return hr;
}

cVertexBuffer* VertexBufferOf(IDirect3DVertexBuffer8* buffer)
{
    return static_cast<cVertexBuffer*>(buffer);
}

cIndexBuffer* IndexBufferOf(IDirect3DIndexBuffer8* buffer)
{
    return static_cast<cIndexBuffer*>(buffer);
}

// ---- swap chains ----------------------------------------------------------------

cSwapChain::cSwapChain(cDevice* device, const D3DPRESENT_PARAMETERS& parameters, const tFormatInfo& format)
    : cResource(device, "chain", nullptr, D3DPOOL_DEFAULT, 0), m_parameters(parameters)
{
    // The back buffer has the chain as its container, so references to it are counted on the
    // chain, and the chain alone reports its memory.
    m_pBackBuffer = new cSurface(device, this, format, parameters.BackBufferWidth, parameters.BackBufferHeight,
                                 D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE);
    SetVideoBytes(m_pBackBuffer->Bytes());
}

cSwapChain::~cSwapChain()
{
    // The chain owns its back buffer, whose own count never decides its life.
    delete m_pBackBuffer;
}

void cSwapChain::Orphan()
{
    cResource::Orphan();
    m_pBackBuffer->Orphan();
}

HRESULT cSwapChain::Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion)
{
    HRESULT hr = CallLog().Enter(M_Present);
    if (hr == D3D_OK && (source || dest || dirtyRegion))
    {
        CallLog().Message("D3D8: Present: %s: only whole back buffers are presented\n", Id());
        hr = D3DERR_INVALIDCALL;
    }
    // With no device CheckUsable always returns an error, which keeps the next step from using a
    // null device. With a device, the lost state is not tested here and the call goes on to
    // PresentSurface.
    if (hr == D3D_OK && !Device())
        hr = CheckUsable("Present");
    if (hr == D3D_OK)
        hr = Device()->PresentSurface(m_pBackBuffer, window ? window : Window(), false);
    if (CallLog().Wants(M_Present))
        CallLog().Line(M_Present, hr, "%s", Id());
    return hr;
}

HRESULT cSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface)
{
    HRESULT hr = CallLog().Enter(M_GetBackBuffer);
    if (hr == D3D_OK && (!surface || index != 0 || type != D3DBACKBUFFER_TYPE_MONO))
    {
        CallLog().Message("D3D8: GetBackBuffer: %s has only back buffer 0 (mono)\n", Id());
        hr = D3DERR_INVALIDCALL;
    }
    if (hr == D3D_OK)
    {
        *surface = m_pBackBuffer;
        // As with texture levels, the reference is held on the container, here the chain, so
        // releasing the back buffer lowers the chain's count.
        AddRefObject();
    }
    if (CallLog().Wants(M_GetBackBuffer))
        CallLog().Line(M_GetBackBuffer, hr, "%s, %u, %u", Id(), index, type);
    return hr;
}

// ---- shaders --------------------------------------------------------------------

uint32_t cShader::StreamStride() const
{
    static const uint32_t kTypeBytes[] = {4, 8, 12, 16, 4, 4, 4, 8};   // FLOAT1..4, D3DCOLOR, UBYTE4, SHORT2, SHORT4
    uint32_t stride = 0;
    // Only tokens whose top three bits are 010 describe vertex data; bits 16 to 18 select the
    // type, and the mask keeps the index within the eight entries. The tokens 0x40020000,
    // 0x40040003 and 0x40010007 add 12, 4 and 8 bytes, a stride of 24. A declaration without such
    // tokens gives 0.
    for (DWORD token : m_declaration)
        if ((token & 0xE0000000u) == 0x40000000u)
            stride += kTypeBytes[(token >> 16) & 7];
    return stride;
}

}   // namespace d3d8sim
