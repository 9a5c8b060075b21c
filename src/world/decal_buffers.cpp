// The decal buffers of static models.
#include <cstring>

#include "render/render.h"
#include "render/render_resources.h"
#include "world/decal.h"

// Copies the buffer's whole CPU vertex array, used or not, into its device buffer. Without a
// renderer or a device buffer it does nothing, and the CPU copy still holds the triangles.
void cDecalManager::UploadBuffer(tDecalBuffer& b)
{
    if (!render || b.vertexBuffer == -1)
        return;
    cRenderBuffer* buffer = render->GetBuffer(b.vertexBuffer);
    if (!buffer)
        return;
    const int bytes = int(sizeof(tVXMesh)) * 3 * m_nBufferTris;
    void* out = nullptr;
    if (buffer->Lock(out, 0, bytes) && out)
    {
        memcpy(out, b.verts, size_t(bytes));
        buffer->Unlock();
    }
}

int cDecalManager::FindFreeBuffer(void* owner, int shader)
{
    GUARD_BEGIN("cDecalManager::FindFreeBuffer");
    if (m_nBuffers <= 0)
        return -1;
    // A buffer counts as free while it holds no vertices, so one handed out but not yet added to
    // can be handed out again.
    int found = -1;
    for (int i = 0; i < m_nBuffers && found < 0; ++i)
        if (m_pBuffers[i].numVerts == 0)
            found = i;
    if (found < 0)
    {
        // The strict comparison keeps the lowest index on a tie: last uses 4, 2, 2 give buffer 1.
        found = 0;
        for (int i = 1; i < m_nBuffers; ++i)
            if (m_pBuffers[i].lastUse < m_pBuffers[found].lastUse)
                found = i;
    }
    tDecalBuffer& b = m_pBuffers[found];
    const int n = 3 * m_nBufferTris;
    if (render && b.vertexBuffer == -1)
        b.vertexBuffer = render->CreateBuffer(RENDER_BUFFER_MESH, b.verts, n);
    if (render && b.indexBuffer == -1)
        b.indexBuffer = render->CreateBuffer(RENDER_BUFFER_INDEX16, b.indices, n);
    b.owner = owner;
    b.shader = shader;
    b.numVerts = 0;
    // Drawing covers the whole buffer, so the previous owner's triangles have to be wiped. Zeroed
    // vertices coincide and form triangles without area.
    memset(static_cast<void*>(b.verts), 0, sizeof(tVXMesh) * size_t(n));
    UploadBuffer(b);
    return found;
    GUARD_END;
}

int cDecalManager::AddDecalInBuffer(int buffer, int shader, int count, tVXMesh* vertices)
{
    GUARD_BEGIN("cDecalManager::AddDecalInBuffer");
    if (buffer < 0 || buffer >= m_nBuffers || count != 3 || !vertices)
        return -1;
    tDecalBuffer& b = m_pBuffers[buffer];
    b.shader = shader;
    b.lastUse = m_fTime;
    // With 32 triangles the array holds 96 vertices. At 96, the last 93 move to the front and the
    // new triangle goes in at 93, so the triangles stay in order of age.
    if (b.numVerts + 3 > 3 * m_nBufferTris)
    {
        // Full: the oldest triangle goes.
        memmove(static_cast<void*>(b.verts), b.verts + 3, sizeof(tVXMesh) * size_t(b.numVerts - 3));
        b.numVerts -= 3;
    }
    memcpy(static_cast<void*>(b.verts + b.numVerts), vertices, sizeof(tVXMesh) * 3);
    b.numVerts += 3;
    UploadBuffer(b);
    return buffer;
    GUARD_END;
}

void* cDecalManager::GetBufferOwner(int buffer)
{
    return buffer >= 0 && buffer < m_nBuffers ? m_pBuffers[buffer].owner : nullptr;
}

void cDecalManager::DrawDBuffer(int buffer, const m4x4& transform)
{
    GUARD_BEGIN("cDecalManager::DrawDBuffer");
    if (buffer < 0 || buffer >= m_nBuffers || m_pBuffers[buffer].numVerts == 0 || !render)
        return;
    const tDecalBuffer& b = m_pBuffers[buffer];
    // The triangle count comes from the index buffer, not from numVerts; a missing index buffer
    // gives 0 triangles.
    cRenderBuffer* indices = render->GetBuffer(b.indexBuffer);
    const int n = indices ? indices->GetSize() : 0;
    render->DrawBuffer(b.vertexBuffer, b.indexBuffer, transform, b.shader, n / 3, RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}
