// cMeshBlended: building the chunks of two bones at most from the vertex
// links (a model-tool step).
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/mesh_blended.h"

namespace {

// The bones of a chunk that are set.
int BoneCount(const tMeshChunk& c)
{
    return (c.bone0 != MESH_NO_BONE) + (c.bone1 != MESH_NO_BONE);
}

// Whether a triangle's one-triangle chunk n can join chunk c.
bool Compatible(const tMeshChunk& c, const tMeshChunk& n)
{
    // The union of both bone sets must stay within two bones. Chunk {3} takes a triangle on {7}
    // and becomes {3, 7}; after that it refuses {7, 9} but still takes {3} or {7}. Triangles
    // without bones stay among themselves, so a chunk without bones never gains one.
    const int cb = BoneCount(c), nb = BoneCount(n);
    const uint16_t c0 = c.bone0 != MESH_NO_BONE ? c.bone0 : c.bone1;
    const uint16_t n0 = n.bone0 != MESH_NO_BONE ? n.bone0 : n.bone1;
    switch (nb)
    {
    case 0:
        return cb == 0;
    case 1:
        return cb == 1 || (cb == 2 && (n0 == c.bone0 || n0 == c.bone1));
    default:
        if (cb == 1)
            return c0 == n.bone0 || c0 == n.bone1;
        return cb == 2 && ((c.bone0 == n.bone0 && c.bone1 == n.bone1) || (c.bone0 == n.bone1 && c.bone1 == n.bone0));
    }
}

// A tracked block of count u16 for the duration of a call.
class cU16Block
{
public:
    // A count of 0 allocates nothing and leaves the pointer null, which the destructor tests for.
    explicit cU16Block(size_t count)
        : m_p(count ? static_cast<uint16_t*>(cDebugSystem::SafeMalloc(count * sizeof(uint16_t))) : nullptr) {}
    ~cU16Block()
    {
        if (m_p)
            cDebugSystem::SafeFree(m_p);
    }
    // A copy would free the same block a second time.
    cU16Block(const cU16Block&) = delete;
    cU16Block& operator=(const cU16Block&) = delete;
    uint16_t& operator[](size_t i) { return m_p[i]; }
    uint16_t* Get() { return m_p; }

private:
    uint16_t* m_p;
};

}   // namespace

// Merges the bones alone; the index count is left to the caller. Two bones are kept in ascending
// order, so {5} plus {2} gives {2, 5}. A third bone raises an error, which a chunk passed by
// Compatible cannot cause.
void tMeshChunk::AddChunk(const tMeshChunk& other)
{
    GUARD_BEGIN("tMeshChunk::AddChunk");
    for (int which = 0; which < 2; ++which)
    {
        const uint16_t b = which ? other.bone1 : other.bone0;
        if (b == MESH_NO_BONE)
            continue;
        if (bone0 == MESH_NO_BONE || bone0 == b)
            bone0 = b;
        else if (bone1 != MESH_NO_BONE && bone1 != b)
        {
            if (which == 0)
                ENGINE_ERROR(CH_MESHMAN, "Could not add0 chunk %d %d to %d %d\n", int(other.bone0), int(other.bone1),
                             int(bone0), int(bone1));
            ENGINE_ERROR(CH_MESHMAN, "Could not add1 chunk %d %d to %d %d\n", int(other.bone0), int(other.bone1),
                         int(bone0), int(bone1));
        }
        else
        {
            bone1 = b;
            if (bone1 < bone0)
            {
                bone1 = bone0;
                bone0 = b;
            }
        }
    }
    GUARD_END;
}

// Collects the bones of the three corners in ascending order, whatever their weights. Without
// vertex links, with fewer than three indices left, or when a third bone turns up, the result has
// no bones at all, so such a triangle later shares a chunk with the unbound ones.
tMeshChunk cMeshBlended::CreateMeshChunk(uint16_t firstIndex) const
{
    GUARD_BEGIN("cMeshBlended::CreateMeshChunk");
    const tMeshChunk none = {firstIndex, 3, MESH_NO_BONE, MESH_NO_BONE};
    if (!m_pVertLinks || uint32_t(firstIndex) + 3 > GetIndCount())
        return none;
    tMeshChunk c = none;
    for (int j = 0; j < 3; ++j)
    {
        const tVertLink& link = m_pVertLinks[m_pIndBuffer[firstIndex + j]];
        for (const uint16_t b : {link.bone0, link.bone1})
        {
            if (b == MESH_NO_BONE)
                continue;
            if (c.bone0 == MESH_NO_BONE || c.bone0 == b)
                c.bone0 = b;
            else if (c.bone1 != MESH_NO_BONE && c.bone1 != b)
                return none;   // a third bone
            else
            {
                c.bone1 = b;
                if (b < c.bone0)
                {
                    c.bone1 = c.bone0;
                    c.bone0 = b;
                }
            }
        }
    }
    if (c.bone1 < c.bone0)
    {
        const uint16_t t = c.bone0;
        c.bone0 = c.bone1;
        c.bone1 = t;
    }
    return c;
    GUARD_END;
}

// Works in four steps: assign triangles to chunks, check the links, sort the index buffer by
// chunk, then record the ranges. The index buffer is reordered in place, so triangle numbers of
// group 0 taken before the call no longer hold afterwards.
void cMeshBlended::GenerateMeshChunks()
{
    GUARD_BEGIN("cMeshBlended::GenerateMeshChunks");
    // Group 0 as a triangle list from index 0; other groups are left out.
    const unsigned triCount = m_nPrimGroupCount ? m_pPrimGroups[0].indexCount / 3u : 0u;
    // With shared data the old array is not freed here; the pointer is merely dropped.
    if (!m_bSharesData)
        quietsfree(m_pChunks);
    m_pChunks = nullptr;
    m_wChunkCount = 0;

    tMeshChunk chunks[MESH_CHUNKS_MAX];
    unsigned chunkCount = 0;
    cU16Block triChunk(triCount);

    // 1. Each triangle joins the compatible chunk with the fewest indices
    // (the earlier one on a tie) or starts a new chunk.
    for (unsigned t = 0; t < triCount; ++t)
    {
        const tMeshChunk n = CreateMeshChunk(static_cast<uint16_t>(3 * t));
        // The choice is greedy and depends on triangle order. With compatible chunks of 30 and 12
        // indices the triangle goes to the second, which then has 15.
        int best = -1;
        for (unsigned j = 0; j < chunkCount; ++j)
            if (Compatible(chunks[j], n) && (best < 0 || chunks[j].indexCount < chunks[best].indexCount))
                best = int(j);
        if (best >= 0)
        {
            // This can give a one-bone chunk its second bone, so a chunk's bones are final only
            // when the loop has ended; the link check therefore needs a pass of its own.
            chunks[best].AddChunk(n);
            chunks[best].indexCount = static_cast<uint16_t>(chunks[best].indexCount + 3);
            triChunk[t] = static_cast<uint16_t>(best);
            continue;
        }
        if (chunkCount == MESH_CHUNKS_MAX)
            ENGINE_ERROR(CH_MESHMAN, "Mesh needs more than %d chunks of two bones!\n", int(MESH_CHUNKS_MAX));
        triChunk[t] = static_cast<uint16_t>(chunkCount);
        chunks[chunkCount++] = n;
    }

    // 2. Every vertex of a chunk with bones must be bound to that chunk's bones.
    for (unsigned t = 0; t < triCount; ++t)
    {
        const tMeshChunk& c = chunks[triChunk[t]];
        // This also covers a mesh without vertex links: all its chunks are then without bones, and
        // m_pVertLinks is not read below.
        if (BoneCount(c) == 0)
            continue;
        for (int j = 0; j < 3; ++j)
        {
            const tVertLink& link = m_pVertLinks[m_pIndBuffer[3 * t + j]];
            if (link.weight == 0.0f)
                ENGINE_ERROR(CH_MESHMAN, "Invalid vertex link: Bone0 %d Bone1 %d Weight %f!\n", int(link.bone0),
                             int(link.bone1), double(link.weight));
            if (link.bone0 != c.bone0)
            {
                if (link.bone0 != c.bone1)
                    ENGINE_ERROR(CH_MESHMAN, "Invalid mesh chunk %d!\n", int(triChunk[t]));
            }
            else if (link.bone1 != MESH_NO_BONE && link.bone1 != c.bone1)
                ENGINE_ERROR(CH_MESHMAN, "Invalid mesh chunk %d!\n", int(triChunk[t]));
        }
    }
    m_wChunkCount = static_cast<uint16_t>(chunkCount);

    // 3. The triangles chunk by chunk, each chunk's in their former order
    // (a stable sort by chunk; chunk numbers are below 128, so by counting).
    if (triCount)
    {
        // Counts are stored one place up, so the running sum turns them into first positions. With
        // 2 triangles in chunk 0 and 3 in chunk 1, start becomes 0, 2, 5.
        unsigned start[MESH_CHUNKS_MAX + 1] = {};
        for (unsigned t = 0; t < triCount; ++t)
            ++start[triChunk[t] + 1];
        for (unsigned j = 0; j < chunkCount; ++j)
            start[j + 1] += start[j];
        cU16Block sorted(size_t(triCount) * 3);
        cU16Block sortedChunk(triCount);
        for (unsigned t = 0; t < triCount; ++t)
        {
            // Taking the position and advancing it puts the chunk's next triangle right behind
            // this one, which keeps their former order.
            const unsigned to = start[triChunk[t]]++;
            sortedChunk[to] = triChunk[t];
            for (int j = 0; j < 3; ++j)
                sorted[3 * size_t(to) + j] = m_pIndBuffer[3 * t + j];
        }
        CrtMemcpy(m_pIndBuffer, sorted.Get(), size_t(triCount) * 3 * sizeof(uint16_t));
        // The chunk numbers must follow the triangles into the new order, because the range search
        // below reads them by new position.
        CrtMemcpy(triChunk.Get(), sortedChunk.Get(), size_t(triCount) * sizeof(uint16_t));
    }

    // 4. Each chunk's index range: one run of its triangles.
    unsigned t = 0;
    // t is not reset between chunks, since the sorted runs follow in ascending chunk number. With
    // 2 triangles in chunk 0 and 3 in chunk 1, chunk 1 gets firstIndex 6 and indexCount 15 - 6 =
    // 9, replacing the provisional values from step 1.
    for (unsigned j = 0; j < chunkCount; ++j)
    {
        while (t < triCount && triChunk[t] != j)
            ++t;
        if (t == triCount)
        {
            cDebugSystem::AssertHelper(sprint("%s\nReason: %s", "j != wTriCount", "Empty chunk!"), __FILE__, __LINE__);
            continue;
        }
        chunks[j].firstIndex = static_cast<uint16_t>(3 * t);
        while (t < triCount && triChunk[t] == j)
            ++t;
        chunks[j].indexCount = static_cast<uint16_t>(3 * t - chunks[j].firstIndex);
        for (unsigned later = t; later < triCount; ++later)
            if (triChunk[later] == j)
            {
                cDebugSystem::AssertHelper(sprint("%s\nReason: %s", "i != arrTriChunk[j]", "Triangle sort error!"),
                                           __FILE__, __LINE__);
                break;
            }
    }

    // The table on the stack is copied to a block of exact size; without chunks m_pChunks stays
    // null.
    if (chunkCount)
    {
        m_pChunks = static_cast<tMeshChunk*>(cDebugSystem::SafeMalloc(chunkCount * sizeof(tMeshChunk)));
        CrtMemcpy(m_pChunks, chunks, chunkCount * sizeof(tMeshChunk));
    }
    GUARD_END;
}
