// The pipeline parameter block: typed values at unaligned byte offsets.
#include "render/render_pipeline_param.h"

#include <cstdint>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"

namespace {
// What a refused reference read hands out: zeroed objects that outlive every caller.
const tVect3 s_zeroVect(0.0f, 0.0f, 0.0f);
const tColor s_zeroColor(0.0f, 0.0f, 0.0f, 0.0f);
const m3x3 s_zeroM3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
const m4x4 s_zeroM4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const tAABB s_zeroBox(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);

// Turns the null that Refer gives for a refused read into a reference to a zero object, so the
// reference getters have something valid to return.
template <class T>
const T& Referred(const void* at, const T& fallback)
{
    return at ? *static_cast<const T*>(at) : fallback;
}
}   // namespace

// Until Init is called there is no block, and Fits refuses every access.
cRenderPipelineParam::cRenderPipelineParam() : m_pMemZone(nullptr), m_nSize(0) {}

cRenderPipelineParam::~cRenderPipelineParam()
{
    GUARD_BEGIN("cRenderPipelineParam::~cRenderPipelineParam");
    if (m_pMemZone)
        cDebugSystem::SafeFree(m_pMemZone);
    m_pMemZone = nullptr;
    GUARD_END;
}

// Discards the old block and its values, and with it every reference a getter returned into it.
// The new bytes are not cleared here, so set a value before reading it.
void cRenderPipelineParam::Init(int size)
{
    GUARD_BEGIN("cRenderPipelineParam::Init");
    if (m_pMemZone)
        cDebugSystem::SafeFree(m_pMemZone);
    // Pointer and size are reset before allocating, so a failed allocation cannot leave the freed
    // address behind.
    m_pMemZone = nullptr;
    m_nSize = 0;
    if (size < 0)
        size = 0;
    // Size 0 still allocates one byte, which gives a non-null block, while m_nSize stays 0 and
    // Fits refuses every typed access.
    m_pMemZone = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size > 0 ? static_cast<size_t>(size) : 1));
    m_nSize = size;
    GUARD_END;
}

// An offset equal to the size is accepted and gives the address just past the block, where nothing
// may be read or written. Larger offsets give null without a log line.
unsigned char* cRenderPipelineParam::GetMemZone(unsigned offset)
{
    return m_pMemZone && offset <= static_cast<unsigned>(m_nSize) ? m_pMemZone + offset : nullptr;
}

int cRenderPipelineParam::Fits(unsigned offset, size_t width, const char* what) const
{
    // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFFC plus 4 would be 0 in 32
    // bits and would pass. In a block of 16 bytes a float fits at offset 12 (12 + 4 = 16) but not
    // at 13.
    if (m_pMemZone && static_cast<uint64_t>(offset) + width <= static_cast<uint64_t>(m_nSize))
        return 1;
    cDebugSystem::SendToLog(CH_RENDER, "Pipeline parameter %s at offset %u (%u bytes) outside the block of %d bytes\n",
                            what, offset, static_cast<unsigned>(width), m_nSize);
    return 0;
}

// Copies raw bytes, so any offset works, aligned or not. A refused write leaves the block
// unchanged. The type is not recorded; what is only appears in the log line.
void cRenderPipelineParam::Write(unsigned offset, const void* value, size_t width, const char* what)
{
    if (Fits(offset, width, what))
        CrtMemcpy(m_pMemZone + offset, value, width);
}

void cRenderPipelineParam::Read(unsigned offset, void* value, size_t width, const char* what) const
{
    if (Fits(offset, width, what))
        CrtMemcpy(value, m_pMemZone + offset, width);
    else
        memset(value, 0, width);
}

const void* cRenderPipelineParam::Refer(unsigned offset, size_t width, const char* what) const
{
    if (!Fits(offset, width, what))
        return nullptr;
    // The caller gets a reference into the block, which needs an aligned address, whereas Read and
    // Write copy bytes. A tVect3 set at offset 6 is stored, yet GetValueTVect3(6) logs and returns
    // zeros.
    if (offset % 4 != 0)
    {
        cDebugSystem::SendToLog(CH_RENDER, "Pipeline parameter %s at offset %u is not 4-byte aligned\n", what, offset);
        return nullptr;
    }
    return m_pMemZone + offset;
}

// ---- setters ---------------------------------------------------------------------------

void cRenderPipelineParam::SetValue(unsigned offset, float value) { Write(offset, &value, sizeof(value), "float"); }
void cRenderPipelineParam::SetValue(unsigned offset, int value) { Write(offset, &value, sizeof(value), "int"); }
void cRenderPipelineParam::SetValue(unsigned offset, tVect3 value) { Write(offset, &value, sizeof(value), "tVect3"); }
void cRenderPipelineParam::SetValue(unsigned offset, tColor value) { Write(offset, &value, sizeof(value), "tColor"); }
void cRenderPipelineParam::SetValue(unsigned offset, m3x3 value) { Write(offset, &value, sizeof(value), "m3x3"); }
void cRenderPipelineParam::SetValue(unsigned offset, m4x4 value) { Write(offset, &value, sizeof(value), "m4x4"); }
void cRenderPipelineParam::SetValue(unsigned offset, const tAABB& value) { Write(offset, &value, sizeof(value), "tAABB"); }
// Stores the address, not the object, which must outlive its use through the block. The slot is as
// wide as a pointer on the platform, 4 or 8 bytes, and the offsets that follow must allow for
// that.
void cRenderPipelineParam::SetValue(unsigned offset, void* value) { Write(offset, &value, sizeof(value), "pointer"); }
void cRenderPipelineParam::SetValue(unsigned offset, tAABB* value) { Write(offset, &value, sizeof(value), "pointer"); }
void cRenderPipelineParam::SetValue(unsigned offset, m3x3* value) { Write(offset, &value, sizeof(value), "pointer"); }
void cRenderPipelineParam::SetValue(unsigned offset, m4x4* value) { Write(offset, &value, sizeof(value), "pointer"); }

// ---- getters ---------------------------------------------------------------------------

float cRenderPipelineParam::GetValueFloat(unsigned offset) const
{
    // Left unset because Read writes all its bytes, with zeros when the access is refused.
    float value;
    Read(offset, &value, sizeof(value), "float");
    return value;
}

int cRenderPipelineParam::GetValueInt(unsigned offset) const
{
    int value;
    Read(offset, &value, sizeof(value), "int");
    return value;
}

// The reference points into the block itself: a later SetValue at this offset shows through it,
// and Init or destruction ends its life. Copy the value to keep it longer.
const tVect3& cRenderPipelineParam::GetValueTVect3(unsigned offset) const
{
    return Referred(Refer(offset, sizeof(tVect3), "tVect3"), s_zeroVect);
}

const tColor& cRenderPipelineParam::GetValueTColor(unsigned offset) const
{
    return Referred(Refer(offset, sizeof(tColor), "tColor"), s_zeroColor);
}

const m3x3& cRenderPipelineParam::GetValueM3x3(unsigned offset) const
{
    return Referred(Refer(offset, sizeof(m3x3), "m3x3"), s_zeroM3x3);
}

const m4x4& cRenderPipelineParam::GetValueM4x4(unsigned offset) const
{
    return Referred(Refer(offset, sizeof(m4x4), "m4x4"), s_zeroM4x4);
}

const tAABB& cRenderPipelineParam::GetValueTAABB(unsigned offset) const
{
    return Referred(Refer(offset, sizeof(tAABB), "tAABB"), s_zeroBox);
}

// Null can mean a stored null or a refused read; only the log tells them apart.
void* cRenderPipelineParam::GetValuePVOID(unsigned offset) const
{
    void* pointer;
    Read(offset, &pointer, sizeof(pointer), "pointer");
    return pointer;
}

// The typed pointer getters hand back what the matching setter stored.
tAABB* cRenderPipelineParam::GetValuePTAABB(unsigned offset) const
{
    return static_cast<tAABB*>(GetValuePVOID(offset));
}

// The cast is not checked. Reading an m4x4 pointer's slot through this getter returns the same
// address under the wrong type.
m3x3* cRenderPipelineParam::GetValuePM3x3(unsigned offset) const
{
    return static_cast<m3x3*>(GetValuePVOID(offset));
}

m4x4* cRenderPipelineParam::GetValuePM4x4(unsigned offset) const
{
    return static_cast<m4x4*>(GetValuePVOID(offset));
}
