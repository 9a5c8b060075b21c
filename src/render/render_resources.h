#pragma once
// The resources cRender hands out as integer handles: render targets,
// z-buffer records, vertex and index buffers, particle tanks. Backends derive
// their own buffers and tanks and fill targets and z-buffer records; the
// renderer keeps them in its tables (render.h).
#include <cstdint>

#include "math/rect.h"
#include "math/vector.h"
#include "platform/win_types.h"
#include "render/render_types.h"

class cFile;

// A surface the renderer draws into: a window's swap chain, a texture or
// the back buffer. Held by value in the renderer's target table, so it stays
// a plain record (copied bitwise when the table grows); the backend alone
// interprets the kind and the surface values.
class cRenderTarget
{
public:
    // The default target: viewport (0, 0, 640, 480), 640 x 480, nothing else.
    cRenderTarget()
        : m_rect(0.0f, 0.0f, 640.0f, 480.0f),
          m_nWidth(640),
          m_nHeight(480),
          m_nKind(0),
          m_pDepth(nullptr),
          m_pColor(nullptr),
          m_pSwapChain(nullptr),
          m_hWnd(nullptr)
    {
    }

    // Viewport width (right - left) and height (bottom - top), pixels.
    float GetWidth() const { return m_rect.right - m_rect.left; }
    float GetHeight() const { return m_rect.bottom - m_rect.top; }
    // Height divided by width of the viewport.
    float GetAspect() const { return GetHeight() / GetWidth(); }
    // Size of the whole surface.
    float GetTargetWidth() const { return static_cast<float>(m_nWidth); }
    float GetTargetHeight() const { return static_cast<float>(m_nHeight); }

    // The same surface with the same viewport: every field equal.
    bool operator==(const cRenderTarget& other) const
    {
        return m_nKind == other.m_nKind && m_nWidth == other.m_nWidth && m_nHeight == other.m_nHeight &&
               m_rect.left == other.m_rect.left && m_rect.top == other.m_rect.top &&
               m_rect.right == other.m_rect.right && m_rect.bottom == other.m_rect.bottom &&
               m_pDepth == other.m_pDepth && m_pColor == other.m_pColor && m_pSwapChain == other.m_pSwapChain &&
               m_hWnd == other.m_hWnd;
    }
    bool operator!=(const cRenderTarget& other) const { return !(*this == other); }

    tRect<float> m_rect;   // viewport, pixels
    int32_t m_nWidth;      // surface size, pixels
    int32_t m_nHeight;
    int32_t m_nKind;       // 1 for every target the backend's CreateTarget makes; 0 for the default
    void* m_pDepth;        // depth surface of its own; null when none
    void* m_pColor;        // colour surface
    void* m_pSwapChain;
    HWND m_hWnd;           // the window the target presents to; null for none
};

// A depth surface shared by every target of the same size and format.
// Held by value in the renderer's z-buffer table.
class cRenderZBuffer
{
public:
    // A free record: no surface, size 0, one reference, no format.
    cRenderZBuffer() : m_pSurface(nullptr), m_nWidth(0), m_nHeight(0), m_nRefCount(1), m_nFormat(PF_UNKNOWN) {}

    void* m_pSurface;   // the backend's surface; null for a free record
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nRefCount;
    _tRenderPixelFormat m_nFormat;
};

// A vertex or index buffer: count elements of one buffer kind. Backends
// derive their device buffers; objects are made with snew and destroyed by
// the renderer with sdelete.
class cRenderBuffer
{
public:
    cRenderBuffer() : m_nSize(0), m_nElemSize(0), m_bLocked(0), m_nType(RENDER_BUFFER_INDEX16), m_pSource(nullptr) {}
    virtual ~cRenderBuffer() {}
    cRenderBuffer(const cRenderBuffer&) = delete;
    cRenderBuffer& operator=(const cRenderBuffer&) = delete;

    // Takes the kind, the caller's data (kept as the source, never freed)
    // and the element count. Base: nothing.
    virtual void Init(_tRenderBufferType type, void* data, int count) {}
    // Hands out memory to write elements into; the two integers are the
    // backend's (start and length). 1 on success. Base: 0.
    virtual int Lock(void*& out, int start, int length) { return 0; }
    virtual void Unlock() {}
    // Element count.
    virtual int GetSize() { return m_nSize; }
    virtual int GetElemSize() { return m_nElemSize; }
    // GetElemSize() * GetSize().
    virtual int GetMemSize() { return GetElemSize() * GetSize(); }
    // Reads the buffer from a file; 1 on success. Base: 0.
    virtual int Load(cFile* file) { return 0; }

    int IsLocked() const { return m_bLocked; }
    _tRenderBufferType GetType() const { return m_nType; }
    void* GetSource() const { return m_pSource; }

protected:
    int32_t m_nSize;        // elements
    int32_t m_nElemSize;    // bytes per element
    int32_t m_bLocked;
    _tRenderBufferType m_nType;
    void* m_pSource;        // the caller's data; not owned
};

// Particles drawn as camera-facing quads (four vertices, two triangles
// each), kept in five parallel streams (_tRenderParticleTankFlag). Backends
// derive their tanks; objects are made with snew and destroyed by the
// renderer with sdelete.
class cRenderParticleTank
{
public:
    cRenderParticleTank() : m_nParticles(0), m_nDrawingParticles(0), m_nVertices(0), m_nTriangles(0), m_vCenter(0.0f, 0.0f) {}
    virtual ~cRenderParticleTank() {}
    cRenderParticleTank(const cRenderParticleTank&) = delete;
    cRenderParticleTank& operator=(const cRenderParticleTank&) = delete;

    // Room for particles particles. Base: nothing.
    virtual void Init(int particles) {}
    // The first particle's element of one stream and the stride; 1 on
    // success. Base: 0.
    virtual int Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data) { return 0; }
    virtual void Unlock() {}
    virtual void SetCenter(tVect2& center) {}
    virtual void SetDrawingParticleCount(int count) {}
    virtual void Draw(int shader) {}
    // Buffer handles the tank draws from; -1 when it has none.
    virtual int GetIndexBuffer() { return -1; }
    virtual int GetVertexBuffer() { return -1; }

    int GetDrawingParticleCount() const { return m_nDrawingParticles; }
    int GetNumTriangles() const { return m_nTriangles; }
    int GetNumParticles() const { return m_nParticles; }
    tVect2& GetCenter() { return m_vCenter; }

protected:
    int32_t m_nParticles;
    int32_t m_nDrawingParticles;
    int32_t m_nVertices;    // four per particle
    int32_t m_nTriangles;   // two per particle
    tVect2 m_vCenter;
};
