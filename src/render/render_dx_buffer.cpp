// cRenderBufferDX: a device vertex or index buffer filled once from the
// caller's data, and the renderer's creation of buffers and particle tanks.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/render_dx.h"
#include "render/render_dx_buffer.h"
#include "render/render_dx_tables.h"

// Each buffer wraps one device object, either vertex or index, and reaches the device's create and
// delete calls through its owner, so the owner must outlive it. The renderer constructs it empty,
// Init sizes it, creates the device memory and fills it through Lock and Unlock, and the finished
// object then goes into the renderer's table. When Init fails, the object still exists but holds
// no device memory, and Lock then returns 0.
cRenderBufferDX::cRenderBufferDX(cRenderDX* owner)
    : m_pOwner(owner),
      m_pVertexBuffer(nullptr),
      m_pIndexBuffer(nullptr),
      m_nFVF(0),
      m_nLastDeformFrame(-1),
      m_fLastDeformParam(0.0f)
{
}

cRenderBufferDX::~cRenderBufferDX()
{
    GUARD_BEGIN("cRenderBufferDX::~cRenderBufferDX");
    Release();
    GUARD_END;
}

// Deletion goes through the owner's wrappers, which keep the renderer's buffer counts. Nulling
// both pointers makes a second call do nothing, which Init and the destructor rely on.
void cRenderBufferDX::Release()
{
    if (m_pVertexBuffer)
        m_pOwner->DeleteVertexBuffer(m_pVertexBuffer);
    if (m_pIndexBuffer)
        m_pOwner->DeleteIndexBuffer(m_pIndexBuffer);
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
}

void cRenderBufferDX::Init(_tRenderBufferType type, void* data, int count)
{
    GUARD_BEGIN("cRenderBufferDX::Init");
    Release();
    const bool known = type >= 0 && type < RENDER_BUFFER_COUNT;
    m_nType = type;
    // The kind indexes two tables, so an unknown one gets size 0 and format 0 instead of a read
    // outside them.
    m_nElemSize = known ? static_cast<int32_t>(g_RenderBufferSize[type]) : 0;
    m_nSize = count > 0 ? count : 0;
    m_nFVF = known ? g_DXBufferVertexShader[type] : 0;
    // Only the pointer is kept. Draws that deform the vertices read from this source again, so the
    // caller's memory must last as long as they do.
    m_pSource = data;
    const size_t bytes = size_t(m_nSize) * size_t(m_nElemSize);
    // A count of -5 became size 0 above, so it ends here with 0 bytes. The upper bound is the
    // largest length a UINT can carry to the device.
    if (!known || !bytes || bytes > 0xFFFFFFFFu)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderBufferDX::Init: no buffer of kind %d and %d elements\n", int(type),
                                count);
        return;
    }
    HRESULT hr;
    if (type == RENDER_BUFFER_INDEX16)
        hr = m_pOwner->CreateIndexBuffer(UINT(bytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &m_pIndexBuffer);
    else
        hr = m_pOwner->CreateVertexBuffer(UINT(bytes), D3DUSAGE_WRITEONLY, m_nFVF, D3DPOOL_DEFAULT, &m_pVertexBuffer);
    if (FAILED(hr) || (!m_pIndexBuffer && !m_pVertexBuffer))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderBufferDX::Init: the device gave no buffer of %u bytes\n",
                                unsigned(bytes));
        m_pIndexBuffer = nullptr;
        m_pVertexBuffer = nullptr;
        return;
    }
    void* out = nullptr;
    if (!Lock(out, 0, int(bytes)) || !out)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderBufferDX::Init: the new buffer of %u bytes could not be locked\n",
                                unsigned(bytes));
        Release();
        return;
    }
    // Null data gives a zero-filled buffer, since fresh device memory has no defined contents.
    if (data)
        memcpy(out, data, bytes);
    else
        memset(out, 0, bytes);
    Unlock();
    GUARD_END;
}

int cRenderBufferDX::Lock(void*& out, int offset, int size)
{
    GUARD_BEGIN("cRenderBufferDX::Lock");
    BYTE* bytes = nullptr;
    // This failing start value makes Lock return 0, with out null, when neither buffer exists.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (m_pVertexBuffer)
        hr = m_pVertexBuffer->Lock(UINT(offset), UINT(size), &bytes, D3DLOCK_NOSYSLOCK);
    else if (m_pIndexBuffer)
        hr = m_pIndexBuffer->Lock(UINT(offset), UINT(size), &bytes, D3DLOCK_NOSYSLOCK);
    out = bytes;
    return SUCCEEDED(hr) ? 1 : 0;
    GUARD_END;
    return 0;
}

void cRenderBufferDX::Unlock()
{
    GUARD_BEGIN("cRenderBufferDX::UnLock");
    if (m_pVertexBuffer)
        m_pVertexBuffer->Unlock();
    else if (m_pIndexBuffer)
        m_pIndexBuffer->Unlock();
    GUARD_END;
}

// ---- creation by the renderer ---------------------------------------------------------------------

void cRenderDX::CreateBuffer(int slot, _tRenderBufferType type, void* data, int count)
{
    GUARD_BEGIN("cRenderDX::CreateBuffer");
    cRenderBufferDX* buffer = snew<cRenderBufferDX>(this);
    try
    {
        // A refused size or a device failure returns normally, so the empty buffer is still stored
        // in the slot; only an exception deletes it.
        buffer->Init(type, data, count);
    }
    catch (...)
    {
        sdelete(buffer);
        throw;
    }
    StoreBuffer(slot, buffer);
    GUARD_END;
}

void cRenderDX::CreateParticleTank(int slot, int particles)
{
    GUARD_BEGIN("cRenderDX::CreateParticleTank");
    if (particles < 0 || particles > RENDER_DX_MAX_TANK_PARTICLES)
    {
        // Four vertices a particle must stay within 16-bit indices.
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateParticleTank: %d particles (at most %d)\n", particles,
                                int(RENDER_DX_MAX_TANK_PARTICLES));
        // Returning before the tank is made leaves the slot as it was.
        return;
    }
    cRenderParticleTankDX* tank = snew<cRenderParticleTankDX>(this);
    try
    {
        tank->Init(particles);
    }
    catch (...)
    {
        sdelete(tank);
        throw;
    }
    // Until this call the local pointer is the sole owner, hence the delete before rethrowing
    // above.
    StoreParticleTank(slot, tank);
    GUARD_END;
}
