#pragma once
// cRecordingRender: a renderer backend for tests. It draws nothing; its
// Flush records what a device would have drawn (shader, sub-index, vertex
// type, primitive, flags, world matrix, vertices and indices) and then
// empties the batch as every backend must. Buffers, particle tanks, targets
// and z-buffers are simple in-memory objects; the device calls it receives
// are listed in m_calls (and handed to s_pOnCall when set).
#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"

// One flush of a batch that held primitives.
struct tFlushRecord
{
    int shader;
    int subIndex;
    _tRenderVertexType type;
    _tRenderPrimitive primitive;
    int primitives;
    int flags;
    m4x4 world;
    int vertexCount;
    std::vector<unsigned char> vertices;   // vertexCount vertices of the type
    std::vector<unsigned short> indices;

    // Vertex i read as a record of type T.
    template <class T>
    T Vertex(int i) const
    {
        T v;
        memcpy(&v, vertices.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return v;
    }
};

// A CreateBuffer the backend received: the handle it made, the kind, the
// element count and a copy of the data (count elements; zeros for null).
struct tCreateBufferRecord
{
    int handle;
    _tRenderBufferType type;
    int count;
    std::vector<unsigned char> data;
};

// A lock of a buffer: byte offset and byte length as asked.
struct tLockRecord
{
    int handle;
    int offset;
    int length;
};

// A DrawBuffer: both matrices (world1 is the identity for the one-matrix form).
struct tDrawBufferRecord
{
    int vertexBuffer;
    int indexBuffer;
    int blended;   // the two-matrix form
    m4x4 world0;
    m4x4 world1;
    int shader;
    int primitives;
    _tRenderPrimitive primitive;
};

// An indexed DrawMesh with copies of the caller's vertices and indices
// (the caller reuses its buffers after the call).
struct tDrawMeshRecord
{
    int vertexCount;
    int indexCount;
    int primitives;
    m4x4 world;
    int shader;
    _tRenderVertexType type;
    _tRenderPrimitive primitive;
    std::vector<unsigned char> vertices;   // vertexCount vertices of the type
    std::vector<unsigned short> indices;

    template <class T>
    T Vertex(int i) const
    {
        T v;
        memcpy(&v, vertices.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return v;
    }
};

class cRecordingRender;

// A buffer that owns a copy of its elements. A lock hands out the bytes
// from the offset (0 when offset and length do not lie inside the buffer)
// and is recorded by the renderer that made the buffer.
class cRecordingBuffer : public cRenderBuffer
{
public:
    void Init(_tRenderBufferType type, void* data, int count) override;
    int Lock(void*& out, int start, int length) override;
    void Unlock() override;

    std::vector<unsigned char> m_data;
    cRecordingRender* m_pOwner = nullptr;
    int m_nHandle = -1;
};

// A tank whose five streams are arrays; Draw is recorded by the renderer.
class cRecordingParticleTank : public cRenderParticleTank
{
public:
    explicit cRecordingParticleTank(cRender* owner) : m_pOwner(owner) {}
    void Init(int particles) override;
    int Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data) override;
    void SetCenter(tVect2& center) override { m_vCenter = center; }
    void SetDrawingParticleCount(int count) override { m_nDrawingParticles = count; }
    void Draw(int shader) override;

    cRender* m_pOwner;
    std::vector<unsigned char> m_streams[RENDER_PTANK_STREAMS];
};

// The picture the recording backend "captures": pixel (x, y), opaque.
inline unsigned int RecordingShotPixel(int x, int y)
{
    return 0xFF000000u | (static_cast<unsigned int>(x * 37 + y * 11) & 0xFF) << 16 |
           (static_cast<unsigned int>(y * 23) & 0xFF) << 8 | (static_cast<unsigned int>(x * 5 + 90) & 0xFF);
}

class cRecordingRender : public cRender
{
public:
    cRecordingRender();
    ~cRecordingRender() override;

    // Makes the tables and copies the parameters; the capabilities are
    // those of the null renderer. Returns 1.
    int Init(HWND window, const tRenderParam& params) override;
    void Close() override;
    void Flush() override;
    // Like the null renderer: viewport (0, 0, w, h) of at least 1 x 1, kind
    // 1, a depth surface when asked, the window; entered in the table.
    int CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth) override;
    void DeleteTarget(cRenderTarget& target) override;
    void SetTarget(const cRenderTarget& target, int flag) override;
    void SetViewPort(const tRect<float>& rect, int flag) override;
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader,
                    int primitiveCount, _tRenderPrimitive primitive) override;
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader, int primitiveCount,
                    _tRenderPrimitive primitive) override;
    // Recorded in m_drawMeshes with copies of the vertices and indices.
    void DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount, int primitiveCount,
                  const m4x4& world, int shader, _tRenderVertexType type, _tRenderPrimitive primitive) override;
    void Clear(unsigned flags, float z, unsigned colour, unsigned stencil) override;
    int BeginFrame() override;
    void EndFrame() override;
    int Flip() override;
    void ApplyGamma() override;
    // Makes the backend's two checks (ScreenShotAllowed), calls the callback
    // with the context and fills the shot at the screen size with
    // RecordingShotPixel.
    void TakeScreenShot(cRenderScreenShot* shot, void* context) override;
    int RenderSuspend() override;
    void RenderRestore() override;

    using cRender::BeginFrame;
    using cRender::ClipLine2D;
    using cRender::ClipPoly;
    using cRender::CreateBuffer;
    using cRender::CreateParticleTank;
    using cRender::CreateTarget;
    using cRender::CreateZBuffer;
    using cRender::DrawBuffer;
    using cRender::DrawMesh;
    using cRender::EndFrame;
    using cRender::SetTarget;
    using cRender::SetViewPort;
    using cRender::TakeScreenShot;

    // The screen resolution a device would report.
    void SetScreenSize(int width, int height)
    {
        m_nScreenWidth = width;
        m_nScreenHeight = height;
    }
    // The hardware transform-and-lighting capability ("bCapsTnl").
    void SetTnl(int on) { m_caps.bTnl = on; }
    // The device description shader compilation reads (stages, operations).
    void SetCapability(const tRenderCapability& caps) { m_caps = caps; }
    // The batch as it stands.
    int GetBatchVertexCount() const { return m_nDynVertexCount; }
    int GetBatchIndexCount() const { return m_nDynIndexCount; }
    int GetBatchShader() const { return m_nShader; }
    int GetBatchSubIndex() const { return m_nShaderSubIndex; }
    const m4x4& GetBatchWorld() const { return m_mWorld0; }
    int GetBatchFlags() const { return m_nDynFlags; }

    // Records a device call (and tells s_pOnCall).
    void Call(const std::string& what);

    std::vector<tFlushRecord> m_flushes;   // flushes that held primitives
    int m_nFlushCalls = 0;                 // every Flush, empty or not
    std::vector<std::string> m_calls;      // device calls, in order
    tRenderGammaRamp m_ramp = {};          // what the last ApplyGamma built
    static void (*s_pOnCall)(const char* what);
    std::vector<tCreateBufferRecord> m_bufferCreates;   // CreateBuffer, in order
    std::vector<tLockRecord> m_locks;                   // buffer locks, in order
    int m_nUnlocks = 0;
    std::vector<tDrawBufferRecord> m_drawBuffers;       // DrawBuffer, both forms, in order
    std::vector<tDrawMeshRecord> m_drawMeshes;          // indexed DrawMesh, in order

protected:
    void CreateZBuffer(int slot, int width, int height, _tRenderPixelFormat format) override;
    void CreateBuffer(int slot, _tRenderBufferType type, void* data, int count) override;
    void CreateParticleTank(int slot, int particles) override;
    void ReleaseZBuffer(void* surface) override;
    void SetView(const m4x4& view) override;
    void SetProj(const m4x4& proj) override;

private:
    int m_nSurfaces = 0;   // z-buffer and depth surfaces handed out (fake, never dereferenced)
};
