// PertRR stream data on the device: the vertex and index buffers, their
// release and re-creation around a device loss, and drawing through the
// shader's pipeline or the fixed-function path.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"
#include "render/render_pipeline.h"
#include "render/render_pipeline_param.h"
#include "render/rsd_pertrr.h"
#include "render/shader.h"
#include "render/shader_manager.h"

namespace {

// The Direct3D renderer when it is the current one.
cRenderDX* Backend()
{
    // The cast gives null both when render is null and when another renderer is current, so each
    // caller tests the result before using it.
    return dynamic_cast<cRenderDX*>(render);
}

// The static_assert ties the two matrix sizes together at compile time, so the copy moves 16
// floats in their stored order, without transposing. m_d3dd is used unchecked here; Draw tests it
// before the first call.
void SendWorld(const m4x4& m)
{
    D3DMATRIX out;
    static_assert(sizeof(out.m) == sizeof(m.m), "4 x 4 floats");
    memcpy(out.m, m.m, sizeof(out.m));
    cRenderDX::m_d3dd->SetTransform(D3DTS_WORLD, &out);
}

}   // namespace

cRSDPertRRDX::~cRSDPertRRDX()
{
    GUARD_BEGIN("cRSDPertRRDX::~cRSDPertRRDX");
    Release();
    if (m_bLoaded)
        LeaveClipScratch();
    GUARD_END;
}

// Makes whichever of the two buffers is missing and leaves an existing one untouched, so a call
// after a partial failure retries only the part that failed. Existing contents are not refreshed:
// for new data ReleaseBuffers has to run first. logRestore only selects the wording of the log
// lines. The result is 1 only when both buffers exist.
int cRSDPertRRDX::CreateBuffers(int logRestore)
{
    GUARD_BEGIN("cRSDPertRRDX::CreateBuffers");
    cRenderDX* dx = Backend();
    const UINT vertexBytes = static_cast<UINT>(RSD_PERTRR_VERTEX_BYTES) * static_cast<UINT>(m_nNumVertices);
    const UINT indexBytes = 2u * static_cast<UINT>(m_nNumIndices);
    if (!m_pVertexBuffer)
    {
        IDirect3DVertexBuffer8* buffer = nullptr;
        BYTE* data = nullptr;
        // A default-pool buffer does not survive a device reset, so m_pVertices has to stay in
        // memory as the source it is filled from again.
        if (dx && dx->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer) == D3D_OK &&
            buffer)
        {
            m_pVertexBuffer = buffer;
            if (buffer->Lock(0, vertexBytes, &data, D3DLOCK_NOSYSLOCK) == D3D_OK && data)
            {
                if (vertexBytes)
                    memcpy(data, m_pVertices, vertexBytes);
                buffer->Unlock();
            }
            else
            {
                // A buffer that could not be filled is given back at once, so a non-null
                // m_pVertexBuffer means one that has been locked and filled. Draw relies on this
                // when it tests only the pointers.
                dx->DeleteVertexBuffer(buffer);
                m_pVertexBuffer = nullptr;
            }
        }
        if (!m_pVertexBuffer)
            cDebugSystem::SendToLog(LOG_ERROR, logRestore
                                                   ? "Error on Re Creating the VertexBuffer in cPertRRDX::Restore\n"
                                                   : "Stream data 'RSDPertRRXBOX': no vertex buffer of %u bytes\n",
                                    vertexBytes);
    }
    if (!m_pIndexBuffer)
    {
        IDirect3DIndexBuffer8* buffer = nullptr;
        BYTE* data = nullptr;
        // In the managed pool Direct3D keeps a system memory copy and brings the indices back
        // itself after a reset, unlike the vertices above.
        if (dx && dx->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer) ==
                      D3D_OK &&
            buffer)
        {
            m_pIndexBuffer = buffer;
            if (buffer->Lock(0, indexBytes, &data, D3DLOCK_NOSYSLOCK) == D3D_OK && data)
            {
                if (indexBytes)
                    memcpy(data, m_pIndices, indexBytes);
                buffer->Unlock();
            }
            else
            {
                dx->DeleteIndexBuffer(buffer);
                m_pIndexBuffer = nullptr;
            }
        }
        if (!m_pIndexBuffer)
            cDebugSystem::SendToLog(LOG_ERROR, logRestore
                                                   ? "Error on Re Creating the IndexBuffer in cPertRRDX::Restore\n"
                                                   : "Stream data 'RSDPertRRXBOX': no index buffer of %u bytes\n",
                                    indexBytes);
    }
    // Re-arms the message in Draw, so a later loss is reported once more.
    if (m_pVertexBuffer && m_pIndexBuffer)
        m_bMissingLogged = 0;
    return m_pVertexBuffer && m_pIndexBuffer;
    GUARD_END;
}

// Each pointer is cleared after its release, so a second call does nothing and CreateBuffers sees
// the buffer as missing. m_pVertices and m_pIndices are left alone, which lets Restore fill new
// buffers from them.
void cRSDPertRRDX::ReleaseBuffers()
{
    GUARD_BEGIN("cRSDPertRRDX::ReleaseBuffers");
    cRenderDX* dx = Backend();
    if (m_pVertexBuffer)
    {
        // Without the Direct3D renderer there is nothing to delete through, so the COM reference
        // is dropped directly.
        if (dx)
            dx->DeleteVertexBuffer(m_pVertexBuffer);
        else
            m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
    if (m_pIndexBuffer)
    {
        if (dx)
            dx->DeleteIndexBuffer(m_pIndexBuffer);
        else
            m_pIndexBuffer->Release();
        m_pIndexBuffer = nullptr;
    }
    GUARD_END;
}

void cRSDPertRRDX::DestroyPlatformData()
{
    GUARD_BEGIN("cRSDPertRRDX::DestroyPlatformData");
    ReleaseBuffers();
    GUARD_END;
}

void cRSDPertRRDX::Restore(unsigned char*)
{
    GUARD_BEGIN("cRSDPertRRDX::Restore");
    // Only a loaded stream has device data to make again.
    if (m_bLoaded && m_pVertices)
        CreateBuffers(1);
    GUARD_END;
}

// A shader with a pipeline gets the bone arrays by pointer and leaves the drawing to Process;
// otherwise the submeshes are drawn here, one world matrix each. The second matrix array is not
// used on either path.
void cRSDPertRRDX::Draw(int shader, const m4x4* const* boneTMs, const m4x4* const*, const unsigned int* boneMask)
{
    GUARD_BEGIN("cRSDPertRRDX::Draw");
    if (!m_pVertexBuffer || !m_pIndexBuffer)
    {
        // Not loaded, or its device data could not be made again.
        if (!m_bMissingLogged)
            cDebugSystem::SendToLog(CH_RENDER, "Stream data 'RSDPertRRXBOX': no device buffers, not drawn\n");
        m_bMissingLogged = 1;
        return;
    }
    cRenderDX* dx = Backend();
    // GetShader is reached only with a number inside the manager's list; a negative or too large
    // one gives null, and the draw is dropped below without a message.
    cShader* s = shaderManager && shader >= 0 && shader < shaderManager->GetNumShaderList()
                     ? shaderManager->GetShader(shader)
                     : nullptr;
    if (!dx || !cRenderDX::m_d3dd || !s || !boneTMs || !boneMask)
        return;
    s->ApplyParam();

    if (cRenderPipeline* pipeline = s->GetRenderPipeline())
    {
        // The values have to be in place before Process runs. Only addresses are handed over, with
        // const cast away to match the void* parameter; the arrays still belong to the caller.
        render->RequestPipelineParamSize(RENDER_PARAM_STREAM_BYTES);
        render->SetPipelineValue(RENDER_PARAM_BONE_MATRICES, const_cast<void*>(static_cast<const void*>(boneTMs)));
        render->SetPipelineValue(RENDER_PARAM_BONE_MASK, const_cast<void*>(static_cast<const void*>(boneMask)));
        pipeline->Process(this, &s->GetState(), s->GetRenderPipelineScriptParam(), s->GetRenderPipelineParam(), i4x4);
        return;
    }

    // The fixed-function path: a deforming shader rewrites the device
    // vertices from the source once per frame.
    if (s->GetVertexDeformation() && m_nFrameStamp != render->GetCurrentFrame() && m_nNumVertices > 0)
    {
        // Stamped before the lock, so a lock that fails is not tried again within the same frame.
        m_nFrameStamp = render->GetCurrentFrame();
        const UINT bytes = static_cast<UINT>(RSD_PERTRR_VERTEX_BYTES) * static_cast<UINT>(m_nNumVertices);
        BYTE* out = nullptr;
        if (m_pVertexBuffer->Lock(0, bytes, &out, D3DLOCK_NOSYSLOCK) == D3D_OK && out)
        {
            // The full copy gives the fields Deform does not write their source values. Deform is
            // then fed from m_pVertices, not from the write-only buffer, so displacements do not
            // add up from frame to frame. Positions go to out itself, which needs pos to be the
            // first field of tVXMesh.
            memcpy(out, m_pVertices, bytes);
            s->Deform(&m_pVertices[0].pos, &m_pVertices[0].normal, &m_pVertices[0].u, out,
                      out + offsetof(tVXMesh, normal), RSD_PERTRR_VERTEX_BYTES, m_nNumVertices);
            m_pVertexBuffer->Unlock();
        }
    }
    IDirect3DDevice8* device = cRenderDX::m_d3dd;
    device->SetStreamSource(0, m_pVertexBuffer, RSD_PERTRR_VERTEX_BYTES);
    device->SetIndices(m_pIndexBuffer, 0);
    cRenderDX::SetVertexShader(g_DXVertexShader[RENDER_VERTEX_MESH]);
    // Each submesh follows a single bone, so the world matrix alone moves it and vertex blending
    // has to be off.
    cRenderDX::SetRenderState(RENDER_DX_RS_VERTEXBLEND, D3DVBF_DISABLE);
    s->SetStates();
    const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(m_nPrimitiveType);
    // Passes form the outer loop, so the pass state is set once for all submeshes, while the world
    // matrices are sent again in each pass.
    for (int p = 0; p < s->GetNumPasses(); ++p)
    {
        s->SetPass(p);
        for (int m = 0; m < m_nNumMeshes; ++m)
        {
            const tRSDPertRRMesh& mesh = m_pMeshes[m];
            // One bit per bone, 32 to a word: bone 37 is bit 5 of word 1 (37 >> 5 = 1, 37 & 31 =
            // 5). The test comes before boneTMs is read, so a bone left out of the mask needs no
            // matrix.
            if (!(boneMask[mesh.bone >> 5] & (1u << (mesh.bone & 31))))
                continue;
            SendWorld(*boneTMs[mesh.bone]);
            dx->DrawIndexedPrimitive(type, 0, mesh.vertexCount, mesh.firstIndex, mesh.primitiveCount);
        }
    }
    // The device holds a reference on the buffers bound to it; unbinding drops that reference, so
    // a later ReleaseBuffers is not held up by it.
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    GUARD_END;
}
