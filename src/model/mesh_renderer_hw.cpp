// cMRHW2_Blended and cMRHW2_BlendedStripped: two-matrix vertex blending on
// the device, chunk by chunk or for a whole two-bone strip.
#include "model/mesh_renderer_hw.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/mesh_blended.h"
#include "model/mesh_skinning.h"
#include "render/render.h"

// Turns skinned meshes into device buffers whose vertices carry one weight, and draws them between
// two bone matrices. The chunk renderer copies the mesh's vertices and indices, gives each vertex
// the weight its chunk needs, duplicates it where chunks disagree, and sets the triangles of
// boneless chunks aside for the processor. The strip renderer needs no duplicates, as one matrix
// pair serves the whole mesh. In both, Create fills the handles that Draw reads, and Draw has the
// bone matrices computed before it asks for any. Release puts the handles back to -1 and serves
// both Create and the destructor.
cModelReplicator cMRHW2_Blended::m_replModel("MRHW2_Blended", cMRHW2_Blended::CreateModel,
                                             &cMeshRenderer::m_replModel);
cModelReplicator cMRHW2_BlendedStripped::m_replModel("MRHW2_BlendedStripped", cMRHW2_BlendedStripped::CreateModel,
                                                     &cMeshRenderer::m_replModel);

namespace {

// Where the blended vertex record of a mesh layout keeps its parts.
struct tBlendedLayout
{
    uint32_t type, size, pos, weight, nor, col, tex;
};

// Only the source type decides the target: RENDER_VERTEX_TMESH gives the prelit record, anything
// else the plain one. Callers have passed GetSkinLayout first, so no unskinned type arrives here.
// The offsets come from the render tables, and col may be VC_NONE.
tBlendedLayout BlendedLayoutOf(const tSkinLayout& mesh)
{
    tBlendedLayout b;
    b.type = mesh.type == RENDER_VERTEX_TMESH ? RENDER_VERTEX_PRELITBMESH : RENDER_VERTEX_BMESH;
    const uint8_t* offsets = g_VertexComponentOffset[b.type];
    b.size = g_RenderVertexTypeSize[b.type];
    b.pos = offsets[VC_POSITION];
    b.weight = offsets[VC_WEIGHT];
    b.nor = offsets[VC_NORMAL];
    b.col = offsets[VC_COLOR];
    b.tex = offsets[VC_UV];
    return b;
}

// Blended vertex at out from the mesh vertex at in, with that weight.
void WriteBlended(unsigned char* out, const tBlendedLayout& b, const unsigned char* in, const tSkinLayout& m,
                  float weight)
{
    // The parts are copied by byte offset with memcpy, so neither record needs to be aligned for
    // floats. The weight comes from the caller because the mesh vertex has none; it lives in the
    // vertex links.
    memcpy(out + b.pos, in + m.pos, 12);
    memcpy(out + b.weight, &weight, 4);
    memcpy(out + b.nor, in + m.nor, 12);
    memcpy(out + b.tex, in + m.tex, 8);
    // VC_NONE is a marker, not an offset, so it must not be added to out.
    if (b.col != VC_NONE)
        memcpy(out + b.col, in + m.col, 4);
}

float WeightOf(const unsigned char* vertex, const tBlendedLayout& b)
{
    float w;
    memcpy(&w, vertex + b.weight, 4);
    return w;
}

// Equal in everything but the weight (the record holds no padding).
bool SameButWeight(const unsigned char* a, const unsigned char* b, const tBlendedLayout& layout)
{
    // Compares the bytes before the weight and those after its 4 bytes. With the weight at offset
    // 12 of a 36-byte record that is 12 bytes from 0 and 20 bytes from 16. The comparison is
    // bitwise, so 0.0 and -0.0 count as different and merely cost another copy.
    return memcmp(a, b, layout.weight) == 0 &&
           memcmp(a + layout.weight + 4, b + layout.weight + 4, layout.size - layout.weight - 4) == 0;
}

// A vertex without a link follows mesh bone 0 alone.
const tVertLink kHwNoLink = {1.0f, 0, MESH_NO_BONE};

void* NewHwBlock(size_t size)
{
    // An empty mesh part gets null rather than a block of size 0, the same state Resize leaves for
    // size 0.
    return size ? cDebugSystem::SafeMalloc(size) : nullptr;
}

// The block cut (or grown) to size bytes; freed and null for 0.
template <class T>
void Resize(T*& block, size_t size)
{
    if (!size)
    {
        quietsfree(block);
        return;
    }
    // The block may move, so the caller's pointer is updated through the reference; other copies
    // of that pointer are stale afterwards.
    block = static_cast<T*>(cDebugSystem::SafeRealloc(size, block));
}

}   // namespace

// ---- cMRHW2_Blended ------------------------------------------------------------------------------------

void* cMRHW2_Blended::CreateModel()
{
    return ModelCreate<cMRHW2_Blended>();
}

// The -1 handle and zero counts are what Release takes for nothing to delete, so an object that
// never saw Create can be destroyed.
cMRHW2_Blended::cMRHW2_Blended()
    : m_pMesh(nullptr),
      m_pVertices(nullptr),
      m_pIndices(nullptr),
      m_nVertexBuffer(-1),
      m_pIndexBuffers(nullptr),
      m_wSoftTriCount(0),
      m_wSoftIndexCount(0),
      m_wSoftVertCount(0),
      m_pSoftVertMap(nullptr),
      m_pSoftIndices(nullptr),
      m_nIndexBufferCount(0),
      m_nBlendedVertCount(0),
      m_bRefused(0)
{
}

cMRHW2_Blended::~cMRHW2_Blended()
{
    GUARD_BEGIN("cMRHW2_Blended::~cMRHW2_Blended");
    Release();
    GUARD_END;
}

void cMRHW2_Blended::Destroy()
{
    GUARD_BEGIN("cMRHW2_Blended::Destroy");
    // Deletes the object itself, which runs Release through the destructor. The caller must not
    // use its pointer afterwards.
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMRHW2_Blended::GetReplicator() const
{
    return m_replModel;
}

// The index handles are deleted before their array is freed, and everything is reset, so a second
// call finds nothing to do. m_bRefused and m_pMesh are left alone: Create relies on the refusal
// outliving the Release that follows it.
void cMRHW2_Blended::Release()
{
    GUARD_BEGIN("cMRHW2_Blended::Release");
    if (render)
    {
        if (m_nVertexBuffer != -1)
            render->DeleteBuffer(m_nVertexBuffer);
        for (int c = 0; c < m_nIndexBufferCount; ++c)
            if (m_pIndexBuffers[c] != -1)
                render->DeleteBuffer(m_pIndexBuffers[c]);
    }
    m_nVertexBuffer = -1;
    m_nIndexBufferCount = 0;
    quietsfree(m_pIndexBuffers);
    quietsfree(m_pIndices);
    quietsfree(m_pVertices);
    quietsfree(m_pSoftIndices);
    quietsfree(m_pSoftVertMap);
    m_wSoftTriCount = m_wSoftIndexCount = m_wSoftVertCount = 0;
    m_nBlendedVertCount = 0;
    GUARD_END;
}

void cMRHW2_Blended::Create(cMesh* mesh)
{
    GUARD_BEGIN("cMRHW2_Blended::Create");
    Release();
    m_bRefused = 0;
    m_pMesh = nullptr;
    if (!mesh || !mesh->IsKindOf(cMeshBlended::m_replModel))
        return;
    m_pMesh = static_cast<cMeshBlended*>(mesh);
    if (m_pMesh->GetPrimGroupCount() && m_pMesh->GetPrimGroupRenderType(0) != RENDER_PRIMITIVE_TRIANGLELIST)
        cDebugSystem::AssertHelper("m_pMesh->GetPrimGroupRenderType(0) == RENDER_PRIMITIVE_TRILIST", __FILE__,
                                   __LINE__);
    tSkinLayout layout;
    if (!GetSkinLayout(m_pMesh, layout))
        ENGINE_ERROR(CH_MESHMAN, "Invalid vertex type!\n");
    // The index check guards the loops below, which use mesh indices directly as positions in
    // softPlace, the links and the vertex block.
    if (!render || !IndicesInRange(m_pMesh))
        return;
    const tBlendedLayout blended = BlendedLayoutOf(layout);

    const uint32_t n = m_pMesh->GetVertCount();
    const uint32_t indCount = m_pMesh->GetIndCount();
    const uint16_t* meshIndices = m_pMesh->GetIndBuffer();
    const unsigned char* meshVertices = static_cast<const unsigned char*>(m_pMesh->GetVertBuffer());
    const tVertLink* links = m_pMesh->GetVertLinkBuffer();
    const tMeshChunk* chunks = m_pMesh->GetChunkBuffer();
    const int chunkCount = chunks ? m_pMesh->GetChunkCount() : 0;

    // Rounds up to a multiple of 256 strictly above n: 300 vertices give 512, and 512 give 768.
    // There is thus room for at least one duplicate before the block has to grow.
    uint32_t capacity = (n & ~255u) + 256;
    // A private copy, because the chunk loop redirects indices to duplicated vertices while the
    // mesh's own array must keep the original numbers.
    m_pIndices = static_cast<uint16_t*>(NewHwBlock(indCount * sizeof(uint16_t)));
    if (indCount)
        memcpy(m_pIndices, meshIndices, indCount * sizeof(uint16_t));
    m_pIndexBuffers = static_cast<int*>(NewHwBlock(size_t(chunkCount) * sizeof(int)));
    m_nIndexBufferCount = chunkCount;
    // Chunks that are skipped or drawn by the processor keep this -1, and Release and Draw pass
    // over it. The loop also keeps Release from deleting unset handles if a later step throws.
    for (int c = 0; c < chunkCount; ++c)
        m_pIndexBuffers[c] = -1;
    m_pSoftIndices = static_cast<uint16_t*>(NewHwBlock(indCount * sizeof(uint16_t)));
    m_pSoftVertMap = static_cast<uint16_t*>(NewHwBlock(n * sizeof(uint16_t)));
    unsigned char* vertices = static_cast<unsigned char*>(NewHwBlock(size_t(capacity) * blended.size));
    m_pVertices = vertices;
    // The weight -1 marks a vertex that no chunk has claimed yet. The chunk loop tests for exactly
    // this value, so it must not occur as a real weight.
    for (uint32_t v = 0; v < n; ++v)
        WriteBlended(vertices + size_t(v) * blended.size, blended, meshVertices + size_t(v) * layout.size, layout,
                     -1.0f);
    uint32_t count = n;

    // Where each mesh vertex sits in the processor-blended part (the first
    // place it was given there), so no linear search is needed.
    uint16_t* softPlace = static_cast<uint16_t*>(NewHwBlock(n * sizeof(uint16_t)));
    // MESH_NO_BONE is borrowed here as the mark for a vertex that has no place yet.
    for (uint32_t v = 0; v < n; ++v)
        softPlace[v] = MESH_NO_BONE;

    try
    {
        for (int c = 0; c < chunkCount && !m_bRefused; ++c)
        {
            const tMeshChunk chunk = chunks[c];
            // Tested before either branch touches the indices, since both go from firstIndex up to
            // firstIndex + indexCount. A chunk that ends exactly at indCount passes.
            if (uint32_t(chunk.firstIndex) + chunk.indexCount > indCount)
            {
                cDebugSystem::SendToLog(CH_MESHMAN, "cMRHW2_Blended::Create: chunk %d (indices %u to %u) lies past "
                                                    "the %u indices of the mesh; not drawn\n",
                                        c, unsigned(chunk.firstIndex), unsigned(chunk.firstIndex + chunk.indexCount),
                                        unsigned(indCount));
                continue;
            }
            if (chunk.bone0 == MESH_NO_BONE && chunk.bone1 == MESH_NO_BONE)
            {
                // Chunks of a loaded mesh never overlap; overlapping ones
                // built in code take no more than the index count.
                if (uint32_t(m_wSoftIndexCount) + chunk.indexCount > indCount)
                    continue;
                for (uint32_t k = 0; k < chunk.indexCount; ++k)
                {
                    const uint16_t v = m_pIndices[chunk.firstIndex + k];
                    // Each mesh vertex enters the map once, and the soft indices count in map
                    // places instead of mesh vertices. With an empty map, the indices 7, 9, 7
                    // become 0, 1, 0 and the map holds 7, 9. SkinVertices later blends just those
                    // vertices.
                    if (softPlace[v] == MESH_NO_BONE)
                    {
                        softPlace[v] = m_wSoftVertCount;
                        m_pSoftVertMap[m_wSoftVertCount++] = v;
                    }
                    m_pSoftIndices[m_wSoftIndexCount + k] = softPlace[v];
                }
                m_wSoftIndexCount = static_cast<uint16_t>(m_wSoftIndexCount + chunk.indexCount);
                continue;
            }
            for (uint32_t k = 0; k < chunk.indexCount && !m_bRefused; ++k)
            {
                const uint16_t v = meshIndices[chunk.firstIndex + k];
                const tVertLink link = links ? links[v] : kHwNoLink;
                // The device applies the weight to the chunk's first bone, whereas the link states
                // it for its own bone0. For a link of 0.75 on bone 3, a chunk on bones 3 and 5
                // takes 0.75, and one on 5 and 3 takes 0.25.
                const float p = link.bone0 == chunk.bone0 ? link.weight : 1.0f - link.weight;
                unsigned char* own = vertices + size_t(v) * blended.size;
                const float w = WeightOf(own, blended);
                uint32_t chosen = v;
                // The first chunk to use a vertex writes its weight into the original record, and
                // later chunks needing the same weight share it. If the first wrote 0.75 and
                // another needs 0.25, that one is sent to a copy behind the n originals.
                if (w == -1.0f)
                    memcpy(own + blended.weight, &p, 4);
                else if (w != p)
                {
                    chosen = count;
                    // The search starts at n because the records below it are the mesh's own
                    // vertices, whose weight may still be unclaimed. If no copy fits, chosen stays
                    // at count, the place of the next new one.
                    for (uint32_t j = n; j < count; ++j)
                    {
                        const unsigned char* other = vertices + size_t(j) * blended.size;
                        // The weight is compared with p and left out of the byte comparison,
                        // because own carries the weight of an earlier chunk.
                        if (WeightOf(other, blended) == p && SameButWeight(other, own, blended))
                        {
                            chosen = j;
                            break;
                        }
                    }
                    if (chosen == count)
                    {
                        if (count == HW_SKIN_VERTICES_MAX)
                        {
                            // 16-bit indices reach no further.
                            m_bRefused = 1;
                            break;
                        }
                        if (count == capacity)
                        {
                            capacity += 256;
                            // Growing may move the block, so the member and own are both set
                            // again. The copy below reads through own, and Release frees through
                            // m_pVertices.
                            vertices = static_cast<unsigned char*>(
                                cDebugSystem::SafeRealloc(size_t(capacity) * blended.size, vertices));
                            m_pVertices = vertices;
                            own = vertices + size_t(v) * blended.size;
                        }
                        unsigned char* copy = vertices + size_t(count) * blended.size;
                        memcpy(copy, own, blended.size);
                        memcpy(copy + blended.weight, &p, 4);
                        ++count;
                    }
                }
                m_pIndices[chunk.firstIndex + k] = static_cast<uint16_t>(chosen);
            }
            // The device buffer is made once all the chunk's indices are final. An empty chunk
            // keeps its -1.
            if (!m_bRefused && chunk.indexCount)
                m_pIndexBuffers[c] = render->CreateBuffer(RENDER_BUFFER_INDEX16, m_pIndices + chunk.firstIndex,
                                                          chunk.indexCount);
        }
    }
    catch (...)
    {
        // softPlace belongs to no member, so Release would not free it. The member arrays are left
        // for the next Release.
        quietsfree(softPlace);
        throw;
    }
    quietsfree(softPlace);
    if (m_bRefused)
    {
        // Also drops the index buffers already made for earlier chunks. The caller learns of the
        // refusal from Refused().
        Release();
        return;
    }

    // Both arrays were allocated for the worst case, in which every index and vertex is blended on
    // the processor. They are cut to what was used, or freed if that is nothing.
    Resize(m_pSoftIndices, size_t(m_wSoftIndexCount) * sizeof(uint16_t));
    Resize(m_pSoftVertMap, size_t(m_wSoftVertCount) * sizeof(uint16_t));
    m_wSoftTriCount = static_cast<uint16_t>(m_wSoftIndexCount / 3);
    // Reported here once, because Draw makes the same test every frame and skips the triangles
    // silently. The chunks with bones are still drawn.
    if (m_wSoftVertCount > SkinVertexCapacity(layout))
        cDebugSystem::SendToLog(CH_MESHMAN, "cMRHW2_Blended::Create: %u vertices of triangles on more than two "
                                            "bones pass the %u of the skinning output; those triangles are not "
                                            "drawn\n",
                                unsigned(m_wSoftVertCount), unsigned(SkinVertexCapacity(layout)));
    // Resize sets only the local pointer, so the member must follow it. A count of 0 leaves null
    // and no vertex buffer.
    Resize(vertices, size_t(count) * blended.size);
    m_pVertices = vertices;
    m_nBlendedVertCount = int(count);
    // Made last, since any chunk may append duplicates up to this point. The index buffers could
    // come earlier because they hold only vertex numbers, which do not change when the block
    // moves.
    if (count)
        m_nVertexBuffer = render->CreateBuffer(static_cast<_tRenderBufferType>(g_RenderVertex2Buffer[blended.type]),
                                               m_pVertices, int(count));
    GUARD_END;
}

void cMRHW2_Blended::Draw(int shader, cBoneStatic* const* bones)
{
    GUARD_BEGIN("cMRHW2_Blended::Draw");
    if (!m_pMesh || !render || m_bRefused)
        return;
    // Must come first: the SkinBoneMatrix calls and the processor blending below use the matrices
    // filled here.
    FillSkinBoneMatrices(m_pMesh, bones);
    const unsigned boneCount = unsigned(m_pMesh->GetBoneCount());
    const tMeshChunk* chunks = m_pMesh->GetChunkBuffer();
    const int chunkCount = chunks && m_pMesh->GetChunkCount() < m_nIndexBufferCount ? m_pMesh->GetChunkCount()
                                                                                     : m_nIndexBufferCount;
    if (m_nVertexBuffer != -1)
        for (int c = 0; c < chunkCount; ++c)
            if (chunks[c].bone0 != MESH_NO_BONE && m_pIndexBuffers[c] != -1)
                render->DrawBuffer(m_nVertexBuffer, m_pIndexBuffers[c], SkinBoneMatrix(chunks[c].bone0, boneCount),
                                   SkinBoneMatrix(chunks[c].bone1, boneCount), shader);

    tSkinLayout layout;
    if (!m_wSoftVertCount || !GetSkinLayout(m_pMesh, layout) || m_wSoftVertCount > SkinVertexCapacity(layout))
        return;
    // Leaves the blended vertices in the shared g_SkinVertexBuffer, which DrawMesh reads next, so
    // the two calls belong together. The bone matrices are already worked into the positions,
    // hence the identity as world matrix.
    SkinVertices(m_pMesh, layout, m_pSoftVertMap, m_wSoftVertCount);
    render->DrawMesh(g_SkinVertexBuffer, m_wSoftVertCount, m_pSoftIndices, m_wSoftIndexCount, m_wSoftTriCount, i4x4,
                     shader, static_cast<_tRenderVertexType>(layout.type), RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

// ---- cMRHW2_BlendedStripped ----------------------------------------------------------------------------

void* cMRHW2_BlendedStripped::CreateModel()
{
    return ModelCreate<cMRHW2_BlendedStripped>();
}

cMRHW2_BlendedStripped::cMRHW2_BlendedStripped()
    : m_pMesh(nullptr), m_nVertexBuffer(-1), m_nIndexBuffer(-1), m_pVertices(nullptr)
{
}

cMRHW2_BlendedStripped::~cMRHW2_BlendedStripped()
{
    GUARD_BEGIN("cMRHW2_BlendedStripped::~cMRHW2_BlendedStripped");
    Release();
    GUARD_END;
}

void cMRHW2_BlendedStripped::Destroy()
{
    GUARD_BEGIN("cMRHW2_BlendedStripped::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMRHW2_BlendedStripped::GetReplicator() const
{
    return m_replModel;
}

// Safe to repeat, as the handles return to -1 and the array is freed through its member. m_pMesh
// stays set, and Draw is held back by the -1 handles.
void cMRHW2_BlendedStripped::Release()
{
    GUARD_BEGIN("cMRHW2_BlendedStripped::Release");
    if (render)
    {
        if (m_nVertexBuffer != -1)
            render->DeleteBuffer(m_nVertexBuffer);
        if (m_nIndexBuffer != -1)
            render->DeleteBuffer(m_nIndexBuffer);
    }
    m_nVertexBuffer = m_nIndexBuffer = -1;
    quietsfree(m_pVertices);
    GUARD_END;
}

void cMRHW2_BlendedStripped::Create(cMesh* mesh)
{
    GUARD_BEGIN("cMRHW2_BlendedStripped::Create");
    Release();
    m_pMesh = nullptr;
    if (!mesh || !mesh->IsKindOf(cMeshBlended::m_replModel))
        return;
    m_pMesh = static_cast<cMeshBlended*>(mesh);
    tSkinLayout layout;
    if (!GetSkinLayout(m_pMesh, layout))
        ENGINE_ERROR(CH_MESHMAN, "Invalid vertex type!\n");
    if (!render || !IndicesInRange(m_pMesh))
        return;
    const tBlendedLayout blended = BlendedLayoutOf(layout);
    const uint32_t n = m_pMesh->GetVertCount();
    const unsigned char* meshVertices = static_cast<const unsigned char*>(m_pMesh->GetVertBuffer());
    const tVertLink* links = m_pMesh->GetVertLinkBuffer();
    // The skeleton bone behind mesh bone 0 is the one all weights are stated for. Draw passes the
    // first chunk's bone0 matrix first, so the weights fit when that is the same bone.
    const int root = m_pMesh->GetBone(0);
    unsigned char* vertices = static_cast<unsigned char*>(NewHwBlock(size_t(n) * blended.size));
    m_pVertices = vertices;
    for (uint32_t v = 0; v < n; ++v)
    {
        const tVertLink link = links ? links[v] : kHwNoLink;
        // A link to the other bone has its weight turned round: 0.25 there becomes 0.75 for the
        // root. A vertex without a link gets 1 and follows the root alone.
        const float w = m_pMesh->GetBone(link.bone0) == root ? link.weight : 1.0f - link.weight;
        WriteBlended(vertices + size_t(v) * blended.size, blended, meshVertices + size_t(v) * layout.size, layout, w);
    }
    if (n)
        m_nVertexBuffer = render->CreateBuffer(static_cast<_tRenderBufferType>(g_RenderVertex2Buffer[blended.type]),
                                               m_pVertices, int(n));
    // The mesh's own index array serves unchanged, because no vertex was duplicated or renumbered.
    const uint16_t indCount = m_pMesh->GetIndCount();
    if (indCount)
        m_nIndexBuffer = render->CreateBuffer(RENDER_BUFFER_INDEX16, m_pMesh->GetIndBuffer(), indCount);
    GUARD_END;
}

void cMRHW2_BlendedStripped::Draw(int shader, cBoneStatic* const* bones)
{
    GUARD_BEGIN("cMRHW2_BlendedStripped::Draw");
    // The handles are -1 after a Create that stopped early or met an empty mesh. The chunk and
    // group counts are tested because element 0 of each is read below.
    if (!m_pMesh || !render || m_nVertexBuffer == -1 || m_nIndexBuffer == -1 || !m_pMesh->GetChunkBuffer() ||
        !m_pMesh->GetChunkCount() || !m_pMesh->GetPrimGroupCount())
        return;
    const int triangles = m_pMesh->GetPrimGroupTriCount(0);
    if (triangles <= 0)
        return;
    FillSkinBoneMatrices(m_pMesh, bones);
    const unsigned boneCount = unsigned(m_pMesh->GetBoneCount());
    const tMeshChunk& first = m_pMesh->GetChunkBuffer()[0];
    // The triangle count and render type are passed along because the group is normally a strip,
    // whose triangles are not a third of its indices.
    render->DrawBuffer(m_nVertexBuffer, m_nIndexBuffer, SkinBoneMatrix(first.bone0, boneCount),
                       SkinBoneMatrix(first.bone1, boneCount), shader, triangles,
                       static_cast<_tRenderPrimitive>(m_pMesh->GetPrimGroupRenderType(0)));
    GUARD_END;
}
