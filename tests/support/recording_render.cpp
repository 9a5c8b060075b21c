/*
 * Takes the place of a graphics device in tests: nothing is drawn, and what the renderer is asked
 * to do is kept for a test to inspect. Device calls become text lines through Call, while flushes,
 * buffer creations, buffer locks and draws go into structured records that own copies of their
 * data. Init creates the tables that hold buffers, tanks, z-buffers and targets, and Close
 * destroys them. Buffers and tanks point back to the renderer that made them, so a buffer can
 * report its locks and a tank its draws.
 */
#include "recording_render.h"

#include <cstdint>
#include <cstdio>

#include "core/memory.h"
#include "render/render_screenshot.h"

void (*cRecordingRender::s_pOnCall)(const char*) = nullptr;

namespace {
// Bytes per particle in each tank stream. Init sizes the arrays with these figures and Lock
// reports them as the stride, so 10 particles give stream 0 120 bytes and stream 4 160.
const uint32_t kStreamStride[RENDER_PTANK_STREAMS] = {12, 8, 4, 4, 16};

// A fake surface handle: distinct, never dereferenced.
void* Surface(int n)
{
    // Surface(1) gives 0x10010 and Surface(2) 0x10020; the base keeps a handle from looking null.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x10000 + 16 * n));
}
}   // namespace

// ---- buffer and tank --------------------------------------------------------------------

void cRecordingBuffer::Init(_tRenderBufferType type, void* data, int count)
{
    m_nType = type;
    m_pSource = data;
    m_nSize = count;
    // An unknown type gets element size 0, so the buffer holds no bytes and the copy below is
    // skipped.
    m_nElemSize = type >= 0 && type < RENDER_BUFFER_COUNT ? static_cast<int>(g_RenderBufferSize[type]) : 0;
    // Zero-filled first, so a null source leaves zeros. A negative count is taken as 0 here,
    // before the cast to size_t could turn it into a huge size.
    m_data.assign(static_cast<size_t>(m_nSize > 0 ? m_nSize : 0) * static_cast<size_t>(m_nElemSize), 0);
    if (data && !m_data.empty())
        memcpy(m_data.data(), data, m_data.size());
}

int cRecordingBuffer::Lock(void*& out, int start, int length)
{
    // Recorded before the range check, so refused locks show up in m_locks too.
    if (m_pOwner)
        m_pOwner->m_locks.push_back({m_nHandle, start, length});
    // Offsets are in bytes, not elements. In a 64-byte buffer, start 48 with length 16 passes and
    // length 17 is refused. The sign tests come first because the casts would turn negative values
    // into large ones.
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > m_data.size())
    {
        out = nullptr;
        return 0;
    }
    out = m_data.data() + start;
    m_bLocked = 1;
    return 1;
}

void cRecordingBuffer::Unlock()
{
    m_bLocked = 0;
    if (m_pOwner)
        ++m_pOwner->m_nUnlocks;
}

void cRecordingParticleTank::Init(int particles)
{
    m_nParticles = m_nDrawingParticles = particles;
    // Each particle is a quad: 10 particles make 40 vertices and 20 triangles.
    m_nVertices = 4 * particles;
    m_nTriangles = 2 * particles;
    m_vCenter = tVect2(0.0f, 0.0f);
    for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
        m_streams[s].assign(static_cast<size_t>(particles > 0 ? particles : 0) * kStreamStride[s], 0);
}

int cRecordingParticleTank::Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data)
{
    if (stream < 0 || stream >= RENDER_PTANK_STREAMS)
        return 1;
    data.data = m_streams[stream].data();
    data.stride = kStreamStride[stream];
    return 1;
}

void cRecordingParticleTank::Draw(int shader)
{
    // The cast holds only if the owner really is a cRecordingRender; CreateParticleTank passes
    // one.
    static_cast<cRecordingRender*>(m_pOwner)->Call("DrawParticleTank " + std::to_string(shader));
}

// ---- renderer -------------------------------------------------------------------------------

cRecordingRender::cRecordingRender() {}

cRecordingRender::~cRecordingRender()
{
    // Must happen here: once the base destructor runs, this class's overrides and record vectors
    // are gone.
    Close();
}

void cRecordingRender::Call(const std::string& what)
{
    // Stored before the hook runs, so the hook finds its own call at the back of m_calls. A hook
    // that keeps the text must copy it, since the string may be a temporary.
    m_calls.push_back(what);
    if (s_pOnCall)
        s_pOnCall(what.c_str());
}

int cRecordingRender::Init(HWND window, const tRenderParam& params)
{
    CreateTables();
    SetParams(params);
    m_hWnd = window;
    // Starts from defaults, so Init discards anything set earlier with SetTnl or SetCapability;
    // call those afterwards.
    m_caps = tRenderCapability();
    m_caps.nTextureMaxWidth = m_caps.nTextureMaxHeight = 256;
    m_caps.nTextureMaxAspectRatio = 1;
    m_caps.bTexturePowOfTwo = m_caps.bSquareTexture = 1;
    m_caps.bPostProcessing = 1;
    m_caps.bStageOperation[2] = m_caps.bStageOperation[3] = 1;
    m_caps.nMaxStages = 2;
    m_caps.nTextureMemory = 0x2000000;
    return 1;
}

void cRecordingRender::Close()
{
    DestroyTables();
}

void cRecordingRender::Flush()
{
    ++m_nFlushCalls;
    // An empty batch raises the counters but leaves no record, so m_flushes can be shorter than
    // m_nFlushCalls.
    if (m_nDynPrimitiveCount > 0)
    {
        tFlushRecord record;
        record.shader = m_nShader;
        record.subIndex = m_nShaderSubIndex;
        record.type = m_nDynVertexType;
        record.primitive = m_nDynPrimitive;
        record.primitives = m_nDynPrimitiveCount;
        record.flags = m_nDynFlags;
        record.world = m_mWorld0;
        record.vertexCount = m_nDynVertexCount;
        // Vertices are copied by byte length and indices by count. Both copies must precede
        // EmptyBatch, which resets the batch.
        record.vertices.assign(m_pVertexMem, m_pVertexMem + m_nDynVertexBytes);
        record.indices.assign(m_pIndexMem, m_pIndexMem + m_nDynIndexCount);
        m_flushes.push_back(record);
    }
    EmptyBatch();
    ++m_nFlushes;
}

int cRecordingRender::CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth)
{
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    target.m_rect = tRect<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    target.m_nWidth = width;
    target.m_nHeight = height;
    target.m_nKind = 1;
    // The counter is shared with CreateZBuffer, so no two surfaces from one renderer have the same
    // handle.
    target.m_pDepth = withDepth ? Surface(++m_nSurfaces) : nullptr;
    target.m_pColor = nullptr;
    target.m_pSwapChain = nullptr;
    target.m_hWnd = window;
    AddTarget(target);
    return 1;
}

void cRecordingRender::DeleteTarget(cRenderTarget& target)
{
    Call("DeleteTarget");
    RemoveTarget(target);
}

void cRecordingRender::SetTarget(const cRenderTarget& target, int flag)
{
    Call("SetTarget");
    m_target = target;
}

void cRecordingRender::SetViewPort(const tRect<float>& rect, int flag)
{
    // Changes only the current target's rectangle and adds nothing to m_calls.
    m_target.m_rect = rect;
}

void cRecordingRender::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1,
                                  int shader, int primitiveCount, _tRenderPrimitive primitive)
{
    // The record goes in before Call, so an s_pOnCall hook can already read it.
    m_drawBuffers.push_back({vertexBuffer, indexBuffer, 1, world0, world1, shader, primitiveCount, primitive});
    Call("DrawBuffer " + std::to_string(vertexBuffer) + " " + std::to_string(indexBuffer) + " blended shader " +
         std::to_string(shader) + " primitives " + std::to_string(primitiveCount) + " kind " +
         std::to_string(primitive));
}

void cRecordingRender::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader,
                                  int primitiveCount, _tRenderPrimitive primitive)
{
    const m4x4 identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m_drawBuffers.push_back({vertexBuffer, indexBuffer, 0, world, identity, shader, primitiveCount, primitive});
    Call("DrawBuffer " + std::to_string(vertexBuffer) + " " + std::to_string(indexBuffer) + " shader " +
         std::to_string(shader) + " primitives " + std::to_string(primitiveCount) + " kind " +
         std::to_string(primitive));
}

void cRecordingRender::DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                                int primitiveCount, const m4x4& world, int shader, _tRenderVertexType type,
                                _tRenderPrimitive primitive)
{
    tDrawMeshRecord record;
    record.vertexCount = vertexCount;
    record.indexCount = indexCount;
    record.primitives = primitiveCount;
    record.world = world;
    record.shader = shader;
    record.type = type;
    record.primitive = primitive;
    // An unknown vertex type has size 0: the record keeps vertexCount but its vertices stay empty.
    const size_t size = type >= 0 && type < RENDER_VERTEX_COUNT ? g_RenderVertexTypeSize[type] : 0;
    if (vertices && vertexCount > 0)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(vertices);
        record.vertices.assign(bytes, bytes + size * static_cast<size_t>(vertexCount));
    }
    if (indices && indexCount > 0)
        record.indices.assign(indices, indices + indexCount);
    m_drawMeshes.push_back(record);
    Call("DrawMesh " + std::to_string(vertexCount) + " " + std::to_string(indexCount) + " shader " +
         std::to_string(shader) + " primitives " + std::to_string(primitiveCount) + " kind " +
         std::to_string(primitive));
}

void cRecordingRender::Clear(unsigned flags, float z, unsigned colour, unsigned stencil)
{
    char text[96];
    // Clear(3, 1.0f, 0xFF000000, 0) is logged as "Clear 3 1 FF000000 0".
    snprintf(text, sizeof(text), "Clear %u %g %08X %u", flags, z, colour, stencil);
    Call(text);
}

int cRecordingRender::BeginFrame()
{
    Call("BeginFrame");
    m_bFrameBegin = 1;
    return 1;
}

void cRecordingRender::EndFrame()
{
    Call("EndFrame");
    m_bFrameBegin = 0;
}

int cRecordingRender::Flip()
{
    Call("Flip");
    ++m_nCurrentFrame;
    return 1;
}

void cRecordingRender::ApplyGamma()
{
    // The ramp is left in m_ramp for tests to read; no device call is logged.
    BuildGammaRamp(m_ramp);
}

void cRecordingRender::TakeScreenShot(cRenderScreenShot* shot, void* context)
{
    // A refused shot leaves no trace: no log entry, no callback, no allocation.
    if (!ScreenShotAllowed())
        return;
    Call("TakeScreenShot");
    m_ScreenShotDrawCallBack(context);
    shot->Allocate(m_nScreenWidth, m_nScreenHeight);
    unsigned int* pixels = shot->GetData();
    // Filled row by row through one running pointer, with no gap between rows. Null data skips the
    // fill. Pixel (1, 0) becomes 0xFF25005F.
    for (int y = 0; pixels && y < shot->GetHeight(); ++y)
        for (int x = 0; x < shot->GetWidth(); ++x)
            *pixels++ = RecordingShotPixel(x, y);
}

int cRecordingRender::RenderSuspend()
{
    Call("RenderSuspend");
    return 1;
}

void cRecordingRender::RenderRestore()
{
    Call("RenderRestore");
}

void cRecordingRender::CreateZBuffer(int slot, int width, int height, _tRenderPixelFormat format)
{
    StoreZBuffer(slot, Surface(++m_nSurfaces), width, height, format);
}

void cRecordingRender::CreateBuffer(int slot, _tRenderBufferType type, void* data, int count)
{
    cRecordingBuffer* buffer = snew<cRecordingBuffer>();
    buffer->Init(type, data, count);
    // Set before the buffer is stored, so later locks are reported to this renderer under the slot
    // number.
    buffer->m_pOwner = this;
    buffer->m_nHandle = slot;
    StoreBuffer(slot, buffer);
    // Holds its own copy of the bytes, so writes through a later Lock don't alter what was
    // recorded at creation.
    m_bufferCreates.push_back({slot, type, count, buffer->m_data});
}

void cRecordingRender::CreateParticleTank(int slot, int particles)
{
    cRecordingParticleTank* tank = snew<cRecordingParticleTank>(this);
    tank->Init(particles);
    StoreParticleTank(slot, tank);
}

void cRecordingRender::ReleaseZBuffer(void* surface)
{
    char text[64];
    // The text form of %p depends on the C library, so its exact spelling can differ between
    // platforms.
    snprintf(text, sizeof(text), "ReleaseZBuffer %p", surface);
    Call(text);
}

void cRecordingRender::SetView(const m4x4&)
{
    // Only the fact of the call is logged; the matrix is not kept.
    Call("SetView");
}

void cRecordingRender::SetProj(const m4x4&)
{
    Call("SetProj");
}
