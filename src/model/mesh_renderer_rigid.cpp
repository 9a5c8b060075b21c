// cMRHW_Rigid: static buffers of a rigid mesh drawn with its bone's transform.
#include "model/mesh_renderer_rigid.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "model/mesh.h"
#include "render/render.h"

// Holds a rigid mesh in device buffers and draws its groups with the transform of one bone. Create
// uploads the vertices and cuts the index array into one buffer per group; Draw pairs those
// handles with the mesh's triangle counts and render types. Update copies a changed range from the
// mesh into an existing buffer without making a new one. All three work from the mesh pointer kept
// by Create, so the mesh must remain valid while the renderer is used.
cModelReplicator cMRHW_Rigid::m_replModel("MRHW_Rigid", cMRHW_Rigid::CreateModel, &cMeshRenderer::m_replModel);

void* cMRHW_Rigid::CreateModel()
{
    return ModelCreate<cMRHW_Rigid>();
}

cMRHW_Rigid::cMRHW_Rigid() : m_nVertexBuffer(-1), m_pIndexBuffers(nullptr), m_pMesh(nullptr), m_nIndexBufferCount(0)
{
}

cMRHW_Rigid::~cMRHW_Rigid()
{
    GUARD_BEGIN("cMRHW_Rigid::~cMRHW_Rigid");
    Release();
    GUARD_END;
}

void cMRHW_Rigid::Destroy()
{
    GUARD_BEGIN("cMRHW_Rigid::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMRHW_Rigid::GetReplicator() const
{
    return m_replModel;
}

// The count is reset along with the array, so GetIndexBuffer answers -1 afterwards and a second
// call deletes nothing.
void cMRHW_Rigid::Release()
{
    GUARD_BEGIN("cMRHW_Rigid::Release");
    if (render)
    {
        if (m_nVertexBuffer != -1)
            render->DeleteBuffer(m_nVertexBuffer);
        for (int i = 0; i < m_nIndexBufferCount; ++i)
            if (m_pIndexBuffers[i] != -1)
                render->DeleteBuffer(m_pIndexBuffers[i]);
    }
    m_nVertexBuffer = -1;
    quietsfree(m_pIndexBuffers);
    m_nIndexBufferCount = 0;
    GUARD_END;
}

void cMRHW_Rigid::Create(cMesh* mesh)
{
    GUARD_BEGIN("cMRHW_Rigid::Create");
    Release();
    m_pMesh = mesh;
    if (!mesh || !render || !IndicesInRange(mesh))
        return;
    const uint32_t type = mesh->GetVertType();
    if (type < RENDER_VERTEX_COUNT && mesh->GetVertBuffer())
        m_nVertexBuffer = render->CreateBuffer(static_cast<_tRenderBufferType>(g_RenderVertex2Buffer[type]),
                                               mesh->GetVertBuffer(), int(mesh->GetVertCount()));
    const int groups = mesh->GetPrimGroupCount();
    if (!groups)
        return;
    m_pIndexBuffers = static_cast<int*>(cDebugSystem::SafeMalloc(size_t(groups) * sizeof(int)));
    m_nIndexBufferCount = groups;
    uint32_t offset = 0;
    for (int g = 0; g < groups; ++g)
    {
        const uint16_t count = mesh->GetPrimGroupIndCount(static_cast<uint16_t>(g));
        m_pIndexBuffers[g] =
            count ? render->CreateBuffer(RENDER_BUFFER_INDEX16, mesh->GetIndBuffer() + offset, count) : -1;
        // Groups lie one after another in the index array, so an empty group must not move the
        // offset. Groups of 6, 0 and 9 indices start at 0, 6 and 6, and the middle one gets -1.
        offset += count;
    }
    GUARD_END;
}

void cMRHW_Rigid::Draw(int shader, cBoneStatic* const* bones)
{
    GUARD_BEGIN("cMRHW_Rigid::Draw");
    if (!m_pMesh || !render || m_nVertexBuffer == -1)
        return;
    const int index = m_pMesh->GetBone(0);
    // The mesh's bone 0 is an index into the caller's skeleton array, so bones must reach at least
    // that far.
    cBoneStatic* bone = bones && index != MESH_NO_BONE ? bones[index] : nullptr;
    const m4x4 world = bone ? bone->GetTM() : i4x4;
    for (int g = 0; g < m_nIndexBufferCount; ++g)
    {
        const uint16_t group = static_cast<uint16_t>(g);
        const int triangles = m_pMesh->GetPrimGroupTriCount(group);
        if (m_pIndexBuffers[g] == -1 || triangles <= 0)
            continue;
        render->DrawBuffer(m_nVertexBuffer, m_pIndexBuffers[g], world, shader, triangles,
                           static_cast<_tRenderPrimitive>(m_pMesh->GetPrimGroupRenderType(group)));
    }
    GUARD_END;
}

void cMRHW_Rigid::Update(int first, int last, int indices)
{
    GUARD_BEGIN("cMRHW_Rigid::Update");
    if (!m_pMesh || !render)
        return;
    // Only group 0's indices can be updated. A mesh without groups yields -1 and nothing happens.
    const int handle = indices ? GetIndexBuffer(0) : m_nVertexBuffer;
    cRenderBuffer* buffer = handle != -1 ? render->GetBuffer(handle) : nullptr;
    if (!buffer)
        return;
    const int elementSize = indices ? int(sizeof(uint16_t)) : int(m_pMesh->GetVertSize());
    const unsigned char* source = indices ? reinterpret_cast<const unsigned char*>(m_pMesh->GetIndBuffer())
                                          : static_cast<const unsigned char*>(m_pMesh->GetVertBuffer());
    // Never past what the buffer or the mesh holds.
    int limit = buffer->GetSize();
    // The mesh may hold fewer elements now than at Create, so the smaller count wins. With 100
    // vertices in the buffer and 80 in the mesh, a request for 70 to 120 becomes 70 to 80.
    const int held = indices ? int(m_pMesh->GetPrimGroupIndCount(0)) : int(m_pMesh->GetVertCount());
    if (held < limit)
        limit = held;
    if (first < 0)
        first = 0;
    if (last > limit)
        last = limit;
    // An empty or reversed range leaves before the lock is taken.
    if (first >= last || !source)
        return;
    void* data = nullptr;
    // Lock takes its offset and length in bytes: with 32-byte vertices, the range 5 to 9 locks 128
    // bytes from 160.
    if (!buffer->Lock(data, first * elementSize, (last - first) * elementSize))
        return;
    if (data)
        CrtMemcpy(data, source + size_t(first) * size_t(elementSize), size_t(last - first) * size_t(elementSize));
    // Reached even when Lock gave no pointer, because a successful Lock must be paired with an
    // Unlock.
    buffer->Unlock();
    GUARD_END;
}
