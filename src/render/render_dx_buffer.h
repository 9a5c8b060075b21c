#pragma once
// The Direct3D objects behind the renderer's buffer and particle-tank
// handles.
//
// cRenderBufferDX: a write-only device vertex or index buffer filled once
// from the caller's data. The caller's pointer is kept as the source: a
// deforming DrawBuffer copies the undeformed vertices from it, and the
// normals overlay reads it, so the data must live as long as the buffer.
// A buffer whose device buffer could not be made or filled stays empty
// (no device buffer); draws skip it with a log line.
//
// cRenderParticleTankDX: camera-facing quads built from five streams the
// user writes after a Lock. The quads are rebuilt on the next Draw after
// any lock or when the camera's forward axis turned; a camera that only
// moves reuses them. The quads go into a device vertex buffer when the
// renderer gave one, else they are drawn from the tank's own memory.
//
//   int tank = render->CreateParticleTank(100);
//   tRenderParticleTankLockData d;
//   render->LockParticleTank(tank, RENDER_PTANK_POSITION, d);   // write d.data, stride d.stride
//   ...
//   render->GetParticleTank(tank)->SetDrawingParticleCount(100);
//   render->DrawParticleTank(tank, shader);
#include <d3d8.h>

#include "math/vector.h"
#include "render/render_resources.h"

class cRender;
class cRenderDX;

enum
{
    // Indices are 16-bit: four vertices per particle reach 65535 at this count.
    RENDER_DX_MAX_TANK_PARTICLES = 16384,
    RENDER_DX_COS_TABLE = 2048,
};

class cRenderBufferDX : public cRenderBuffer
{
public:
    // Everything 0; the owner makes the device buffers.
    explicit cRenderBufferDX(cRenderDX* owner);
    // Releases the device buffer (the source is the caller's).
    ~cRenderBufferDX() override;

    // Creates the device buffer of count elements of the kind and copies
    // the data into it; the data stays the source. A failed creation or
    // lock is logged on channel 21 and leaves the buffer without device
    // memory.
    void Init(_tRenderBufferType type, void* data, int count) override;
    // The device buffer's Lock (bytes offset and size, D3DLOCK_NOSYSLOCK);
    // 1 when it succeeded, 0 otherwise (also without a device buffer).
    int Lock(void*& out, int offset, int size) override;
    void Unlock() override;

    DWORD GetVertexShader() const { return m_nFVF; }
    IDirect3DVertexBuffer8* GetVertexBuffer() const { return m_pVertexBuffer; }
    IDirect3DIndexBuffer8* GetIndexBuffer() const { return m_pIndexBuffer; }
    // 1 when the device buffer exists and was filled.
    int IsReady() const { return m_pVertexBuffer || m_pIndexBuffer ? 1 : 0; }
    // A fresh buffer reports frame -1, so its first deforming draw deforms it.
    int GetLastDeformFrame() const { return m_nLastDeformFrame; }
    void SetLastDeformFrame(int frame) { m_nLastDeformFrame = frame; }
    float GetLastDeformParam() const { return m_fLastDeformParam; }
    void SetLastDeformParam(float param) { m_fLastDeformParam = param; }

private:
    void Release();

    cRenderDX* m_pOwner;
    IDirect3DVertexBuffer8* m_pVertexBuffer;   // one of the two, by kind
    IDirect3DIndexBuffer8* m_pIndexBuffer;
    DWORD m_nFVF;
    int m_nLastDeformFrame;
    float m_fLastDeformParam;
};

class cRenderParticleTankDX : public cRenderParticleTank
{
public:
    // No arrays, no buffers, dirty; the first tank fills the cosine table.
    explicit cRenderParticleTankDX(cRender* owner);
    // Frees the streams and arrays and gives both buffers back to the owner.
    ~cRenderParticleTankDX() override;

    // Room for particles particles (at most RENDER_DX_MAX_TANK_PARTICLES;
    // the renderer refuses more before calling this): zeroed streams,
    // indices 4j, 4j+1, 4j+2, 4j+1, 4j+3, 4j+2, and the two buffers.
    void Init(int particles) override;
    // The stream's array and stride; the tank rebuilds at the next Draw. 1
    // (0 for an unknown stream).
    int Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data) override;
    void Unlock() override {}
    void SetCenter(tVect2& center) override { m_vCenter = center; }
    // Clamped to 0 .. the particle count.
    void SetDrawingParticleCount(int count) override;
    // Rebuilds when dirty or when the camera's forward axis moved (squared
    // distance above 0.01), then draws the first drawing-count particles.
    void Draw(int shader) override;
    int GetIndexBuffer() override { return m_nIndexBuffer; }
    int GetVertexBuffer() override { return m_nVertexBuffer; }

    // Writes the quads of every particle from the current camera's axes.
    void UpdateGeometry();
    // Writes count quads into out (24-byte colour vertices) from the axes;
    // what UpdateGeometry does once it has its destination.
    void BuildQuads(void* out, const tVect3& right, const tVect3& up) const;

    int IsDirty() const { return m_bDirty; }
    const unsigned short* GetIndices() const { return m_pIndices; }
    const void* GetVertices() const { return m_pVertices; }
    // The module-wide table: entry i = cos(i * 2 pi / 2048).
    static const float* CosTable() { return m_fCosTable; }

private:
    cRender* m_pOwner;
    tVect3* m_pPositions;
    float* m_pSizes;
    uint32_t* m_pColors;
    float* m_pRotations;
    float* m_pUVRects;
    unsigned char* m_pVertices;
    unsigned short* m_pIndices;
    int m_nVertexBuffer;
    int m_nIndexBuffer;
    tVect3 m_vBuildDir;
    int m_bDirty;

    static float m_fCosTable[RENDER_DX_COS_TABLE];
    static int m_bCosTable;
};
