#pragma once
// cRenderPipelineParam: the typed block of bytes a render pipeline reads
// its values from. A shader that uses a pipeline owns one; the renderer owns
// one more, shared by every draw, into which a mesh's stream data writes its
// per-draw values (RENDER_PARAM_* below).
//
// Values live at byte offsets the pipeline chooses; the block holds no type
// information and aligns nothing. Every access checks offset + width <=
// GetSize(): a write outside changes nothing, a by-value read outside gives
// zero and a reference read outside gives a zeroed static object; each of
// them logs one line on channel 21. References into the block (the
// GetValueTVect3 family) need a 4-byte aligned offset; another offset also
// gives the zeroed object. By-value getters and all setters take any offset.
// Pointers are stored whole (8 bytes); the block never owns what they point to.
#include "math/aabb.h"
#include "math/color.h"
#include "math/matrix.h"
#include "math/vector.h"

// The renderer's shared block: what stream data hands to the pipelines.
constexpr unsigned RENDER_PARAM_BONE_MATRICES = 0;   // const m4x4*: the bones' world matrices
constexpr unsigned RENDER_PARAM_MASKING = 8;         // int: the masking request the world code writes
constexpr unsigned RENDER_PARAM_BONE_MASK = 16;      // pointer: the bone mask
constexpr unsigned RENDER_PARAM_STREAM_BYTES = 24;   // bytes stream data asks the shared block for

class cRenderPipelineParam
{
public:
    // No zone (size 0) until Init.
    cRenderPipelineParam();
    // Frees the zone.
    virtual ~cRenderPipelineParam();
    cRenderPipelineParam(const cRenderPipelineParam&) = delete;
    cRenderPipelineParam& operator=(const cRenderPipelineParam&) = delete;

    // Frees the zone and allocates size bytes (contents undefined): nothing
    // is kept. A negative size gives an empty zone.
    void Init(int size);
    int GetSize() const { return m_nSize; }
    // Address of the byte at offset; null when offset is beyond the zone.
    unsigned char* GetMemZone(unsigned offset);

    void SetValue(unsigned offset, float value);
    void SetValue(unsigned offset, int value);
    void SetValue(unsigned offset, tVect3 value);
    void SetValue(unsigned offset, tColor value);
    void SetValue(unsigned offset, m3x3 value);
    void SetValue(unsigned offset, m4x4 value);
    void SetValue(unsigned offset, const tAABB& value);
    void SetValue(unsigned offset, void* value);
    void SetValue(unsigned offset, tAABB* value);
    void SetValue(unsigned offset, m3x3* value);
    void SetValue(unsigned offset, m4x4* value);

    float GetValueFloat(unsigned offset) const;
    int GetValueInt(unsigned offset) const;
    // References into the zone: they see later SetValue calls at the offset
    // and stay valid until the next Init.
    const tVect3& GetValueTVect3(unsigned offset) const;
    const tColor& GetValueTColor(unsigned offset) const;
    const m3x3& GetValueM3x3(unsigned offset) const;
    const m4x4& GetValueM4x4(unsigned offset) const;
    const tAABB& GetValueTAABB(unsigned offset) const;
    void* GetValuePVOID(unsigned offset) const;
    tAABB* GetValuePTAABB(unsigned offset) const;
    m3x3* GetValuePM3x3(unsigned offset) const;
    m4x4* GetValuePM4x4(unsigned offset) const;

private:
    // 1 when width bytes at offset lie inside the zone; else logs the refused access.
    int Fits(unsigned offset, size_t width, const char* what) const;
    void Write(unsigned offset, const void* value, size_t width, const char* what);
    void Read(unsigned offset, void* value, size_t width, const char* what) const;
    // The zone at offset for a reference of width bytes, or null (logged).
    const void* Refer(unsigned offset, size_t width, const char* what) const;

    unsigned char* m_pMemZone;   // tracked block, null until Init
    int m_nSize;
};
