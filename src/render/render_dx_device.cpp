// The thin wrappers of the Direct3D renderer over device calls: creation
// failures logged, triangles and device objects counted.
#include "core/guard.h"
#include "render/render_dx.h"

namespace {

// The device call's result, or D3DERR_INVALIDCALL without a device.
HRESULT NoDevice(const char* operation)
{
    // Logged on each call, so a draw loop without a device writes one line per pass. The caller
    // gets an ordinary failure code and needs no separate test for a missing device.
    cDebugSystem::SendToLog(CH_RENDER, "%s: no device\n", operation);
    return D3DERR_INVALIDCALL;
}

}   // namespace

// A missing device takes the same path as a refused creation: the result becomes
// D3DERR_INVALIDCALL and the request is logged with its parameters. Textures are not counted here,
// unlike shaders and buffers.
HRESULT cRenderDX::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture8** texture)
{
    GUARD_BEGIN("cRenderDX::CreateTexture");
    const HRESULT hr =
        m_d3dd ? m_d3dd->CreateTexture(width, height, levels, usage, format, pool, texture) : D3DERR_INVALIDCALL;
    if (hr != D3D_OK)
        cDebugSystem::SendToLog(LOG_ERROR,
                                "CreateTexture Failed ! Width %d Height %d Levels: %d Usage: %d Format: %d Pool: %d\n",
                                int(width), int(height), int(levels), int(usage), int(format), int(pool));
    return hr;
    GUARD_END;
}

// Follows CreateTexture, with one edge length in place of width and height because the faces of a
// cube map are square.
HRESULT cRenderDX::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture8** texture)
{
    GUARD_BEGIN("cRenderDX::CreateCubeTexture");
    const HRESULT hr =
        m_d3dd ? m_d3dd->CreateCubeTexture(edge, levels, usage, format, pool, texture) : D3DERR_INVALIDCALL;
    if (hr != D3D_OK)
        cDebugSystem::SendToLog(LOG_ERROR, "CreateCubeTexture EdgeLength %d Levels %d Usage %d Format %d Pool %d\n",
                                int(edge), int(levels), int(usage), int(format), int(pool));
    return hr;
    GUARD_END;
}

// Draws from the stream and index buffer bound at the time, so the caller must have called
// SetStreamSource and SetIndices first.
HRESULT cRenderDX::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                        UINT primitiveCount)
{
    GUARD_BEGIN("cRenderDX::DrawIndexedPrimitive");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DrawIndexedPrimitive");
    // Added per call, before the result is known, so multi-pass draws count once per pass. A mesh
    // of 100 triangles with 3 passes adds 300 here, while DrawBufferWith adds 100 to
    // m_nTnlTrianglesCount.
    m_nTnlRenderedTrianglesCount += static_cast<int>(primitiveCount);
    return m_d3dd->DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount);
    GUARD_END;
}

// Draws from the caller's memory, so its triangles go to the system counter and not to the Tnl
// one. Indices must be 16-bit, as the format is fixed in the call. Direct3D clears stream 0 and
// the index binding afterwards, so a later buffer draw has to bind its own.
HRESULT cRenderDX::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                          UINT primitiveCount, const void* indices, const void* vertices, UINT stride)
{
    GUARD_BEGIN("cRenderDX::DrawIndexedPrimitiveUP");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DrawIndexedPrimitiveUP");
    m_nSystemRenderedTrianglesCount += static_cast<int>(primitiveCount);
    return m_d3dd->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, D3DFMT_INDEX16,
                                          vertices, stride);
    GUARD_END;
}

// The unindexed draw from the bound stream; it shares its triangle counter with
// DrawIndexedPrimitive.
HRESULT cRenderDX::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    GUARD_BEGIN("cRenderDX::DrawPrimitive");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DrawPrimitive");
    m_nTnlRenderedTrianglesCount += static_cast<int>(primitiveCount);
    return m_d3dd->DrawPrimitive(type, startVertex, primitiveCount);
    GUARD_END;
}

// Vertices are read in order from the caller's memory, so the array must hold enough of them for
// primitiveCount primitives of this type, each stride bytes apart.
HRESULT cRenderDX::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    GUARD_BEGIN("cRenderDX::DrawPrimitiveUP");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DrawPrimitiveUP");
    m_nSystemRenderedTrianglesCount += static_cast<int>(primitiveCount);
    return m_d3dd->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
    GUARD_END;
}

HRESULT cRenderDX::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    GUARD_BEGIN("cRenderDX::CreatePixelShader");
    if (!m_d3dd)
        return NoDevice("cRenderDX::CreatePixelShader");
    const HRESULT hr = m_d3dd->CreatePixelShader(function, handle);
    // Counted on success alone, so that a failed creation, which has no handle to delete, does not
    // leave the count too high.
    if (hr == D3D_OK)
        ++m_nPixelShaderCount;
    return hr;
    GUARD_END;
}

HRESULT cRenderDX::DeletePixelShader(DWORD handle)
{
    GUARD_BEGIN("cRenderDX::DeletePixelShader");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DeletePixelShader");
    const HRESULT hr = m_d3dd->DeletePixelShader(handle);
    // The count drops only when the device accepted the handle; a refused delete leaves it as it
    // was.
    if (hr == D3D_OK)
        --m_nPixelShaderCount;
    return hr;
    GUARD_END;
}

// Keeps its own count, separate from pixel shaders, by the same rule: up on a successful creation,
// down on a successful delete.
HRESULT cRenderDX::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage)
{
    GUARD_BEGIN("cRenderDX::CreateVertexShader");
    if (!m_d3dd)
        return NoDevice("cRenderDX::CreateVertexShader");
    const HRESULT hr = m_d3dd->CreateVertexShader(declaration, function, handle, usage);
    if (hr == D3D_OK)
        ++m_nVertexShaderCount;
    return hr;
    GUARD_END;
}

HRESULT cRenderDX::DeleteVertexShader(DWORD handle)
{
    GUARD_BEGIN("cRenderDX::DeleteVertexShader");
    if (!m_d3dd)
        return NoDevice("cRenderDX::DeleteVertexShader");
    const HRESULT hr = m_d3dd->DeleteVertexShader(handle);
    if (hr == D3D_OK)
        --m_nVertexShaderCount;
    return hr;
    GUARD_END;
}

// A buffer made here should be given back through DeleteVertexBuffer. Calling Release on it
// directly would leave m_nVertexBufferCount one too high.
HRESULT cRenderDX::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer8** buffer)
{
    GUARD_BEGIN("cRenderDX::CreateVertexBuffer");
    if (!m_d3dd)
        return NoDevice("cRenderDX::CreateVertexBuffer");
    const HRESULT hr = m_d3dd->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    if (hr == D3D_OK)
        ++m_nVertexBufferCount;
    return hr;
    GUARD_END;
}

HRESULT cRenderDX::DeleteVertexBuffer(IDirect3DVertexBuffer8* buffer)
{
    GUARD_BEGIN("cRenderDX::DeleteVertexBuffer");
    // Null is accepted and changes nothing. No device check is needed, since Release is called on
    // the buffer itself. The pointer comes by value, so the caller must clear its own copy.
    if (buffer)
    {
        buffer->Release();
        --m_nVertexBufferCount;
    }
    return D3D_OK;
    GUARD_END;
}

// The index counterpart of CreateVertexBuffer, with an index format in place of the vertex format
// code and a counter of its own.
HRESULT cRenderDX::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer8** buffer)
{
    GUARD_BEGIN("cRenderDX::CreateIndexBuffer");
    if (!m_d3dd)
        return NoDevice("cRenderDX::CreateIndexBuffer");
    const HRESULT hr = m_d3dd->CreateIndexBuffer(length, usage, format, pool, buffer);
    if (hr == D3D_OK)
        ++m_nIndexBufferCount;
    return hr;
    GUARD_END;
}

HRESULT cRenderDX::DeleteIndexBuffer(IDirect3DIndexBuffer8* buffer)
{
    GUARD_BEGIN("cRenderDX::DeleteIndexBuffer");
    if (buffer)
    {
        buffer->Release();
        // One is taken off per call, whatever reference count Release reports, so each created
        // buffer must come through here exactly once.
        --m_nIndexBufferCount;
    }
    return D3D_OK;
    GUARD_END;
}
