#pragma once
// The map file's byte layouts of the world records, and the two cursors
// that read and write them field by field, little-endian.
//
// A record is never copied as it lies in memory: pointer slots are 32 bits in
// the file and native width in memory. Readers fill the pointers with null
// (the chunk reader sets them afterwards); writers put 0 in every pointer
// slot, except the Bezier cap words, which say whether a cap exists.
//
//   cBspBytesIn in(payload, size);
//   int32_t n = in.I32();
//   if (!in.Holds(n, BSP_FILE_NODE)) ...      // refuse before allocating
//   for (...) BspGetNode(in, nodes[i]);
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/mem_buffer.h"
#include "io/stream_endian.h"
#include "world/bsp_records.h"

class cFile;

// Bytes of each record in the map file.
enum
{
    BSP_FILE_PLANE = 20,
    BSP_FILE_NODE = 32,
    BSP_FILE_LEAF = 80,
    BSP_FILE_SURF = 64,
    BSP_FILE_SURF_OLD = 80,
    BSP_FILE_SURF_INFO = 16,
    BSP_FILE_VERTEX = 40,
    BSP_FILE_MESH_VERTEX = 32,
    BSP_FILE_LIGHTMAP_PLACEMENT = 64,
    BSP_FILE_BRUSH = 40,
    BSP_FILE_BRUSH_SIDE = 12,
    BSP_FILE_BRUSH_GROUP = 36,
    BSP_FILE_INV_BRUSH = 40,
    BSP_FILE_ZONE = 52,
    BSP_FILE_ZONE_LINK = 8,
    BSP_FILE_ZONER_GROUP = 92,
    BSP_FILE_DRAW_ZONE = 32,
    BSP_FILE_PORTAL = 4,
    BSP_FILE_MODEL = 80,
    BSP_FILE_MODEL_OLD = 76,
    BSP_FILE_MODEL_NAME = 256,
    BSP_FILE_SHADER = 40,
    BSP_FILE_FOG = 16,
    BSP_FILE_FOG_GROUP = 16,
    BSP_FILE_FOG_INFO = 40,
    BSP_FILE_TEXVECS = 32,
    BSP_FILE_BRUSH_MODEL = 136,
    BSP_FILE_MODEL_PART = 96,
    BSP_FILE_MODEL_SIDE = 92,
    BSP_FILE_MODEL_MESH = 16,
    BSP_FILE_BEZIER = 116,
    BSP_FILE_BEZIER_ROW = 8,
    BSP_FILE_BEZIER_ATTR = 12,
    BSP_FILE_EAX_ZONE = 136,
    BSP_FILE_EAX_ITEM = 20,
    BSP_FILE_INFO = 112,
    BSP_FILE_DEBUG_LINE = 28,
    BSP_FILE_DEBUG_TRIANGLE = 40,
    BSP_FILE_DEBUG_BOX = 28,
};

// Vertices and indices are plain little-endian arrays of fixed-width fields:
// they are copied in blocks.
static_assert(sizeof(tVXBsp) == BSP_FILE_VERTEX, "world vertices are 40-byte records");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "vertex blocks are copied as they lie");

// Reading cursor over one chunk's payload: bytes in memory, or the next
// bytes of a file read through a window as they are needed (large blocks go
// from the file straight to their destination). A read past the end returns
// zeros and sets the failure flag; callers check counts with Holds first.
class cBspBytesIn
{
public:
    cBspBytesIn(const uint8_t* data, size_t size) : m_pAt(data), m_pEnd(data + size) {}
    // size bytes from the file's position; window holds windowSize bytes
    // (at least the largest record).
    cBspBytesIn(cFile* file, uint64_t size, uint8_t* window, size_t windowSize)
        : m_pAt(window), m_pEnd(window), m_pWindow(window), m_nWindow(windowSize), m_pFile(file), m_nFileLeft(size)
    {
    }

    size_t Left() const { return size_t(m_pEnd - m_pAt) + size_t(m_nFileLeft); }
    bool Failed() const { return m_bFailed; }
    // 1 when count records of size bytes remain (count below 0 never does).
    int Holds(int64_t count, int64_t size) const
    {
        return count >= 0 && size >= 0 && (size == 0 || uint64_t(count) <= Left() / uint64_t(size));
    }

    uint8_t U8() { return Take(1) ? m_pAt[-1] : 0; }
    uint16_t U16() { return Take(2) ? LoadLE16(m_pAt - 2) : 0; }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() { return Take(4) ? LoadLE32(m_pAt - 4) : 0; }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    tVect3 Vec()
    {
        const float x = F32(), y = F32();
        return tVect3(x, y, F32());
    }
    tAABB Box()
    {
        const tVect3 lo = Vec();
        return tAABB(lo, Vec());
    }
    void Bytes(void* dest, size_t count);
    void Skip(size_t count);

private:
    // count bytes (at most the window) buffered and consumed.
    bool Take(size_t count)
    {
        if (size_t(m_pEnd - m_pAt) >= count)
        {
            m_pAt += count;
            return true;
        }
        return Refill(count);
    }
    bool Refill(size_t count);
    bool Fail();

    const uint8_t* m_pAt;
    const uint8_t* m_pEnd;
    uint8_t* m_pWindow = nullptr;
    size_t m_nWindow = 0;
    cFile* m_pFile = nullptr;
    uint64_t m_nFileLeft = 0;
    bool m_bFailed = false;
};

// Writing cursor: appends to a growable buffer.
class cBspBytesOut
{
public:
    explicit cBspBytesOut(cMemBuffer& buffer) : m_buf(buffer) {}

    void U8(uint8_t v) { m_buf.WriteByte(v); }
    void U16(uint16_t v) { m_buf.WriteWord(v); }
    void I16(int16_t v) { m_buf.WriteInt16(v); }
    void U32(uint32_t v) { m_buf.WriteDWord(v); }
    void I32(int32_t v) { m_buf.WriteInt32(v); }
    void F32(float v) { m_buf.WriteFloat(v); }
    void Vec(const tVect3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Box(const tAABB& b)
    {
        Vec(b.min);
        Vec(b.max);
    }
    // A pointer slot of the file: always 0.
    void Slot() { U32(0); }
    void Bytes(const void* data, size_t count)
    {
        if (count)
            m_buf.Add(data, int(count));
    }
    void Zeros(size_t count)
    {
        static const uint8_t zeros[64] = {};
        while (count)
        {
            const size_t n = count < sizeof(zeros) ? count : sizeof(zeros);
            Bytes(zeros, n);
            count -= n;
        }
    }

private:
    cMemBuffer& m_buf;
};

// ---- one reader and one writer per record ------------------------------------------------------
void BspGetPlane(cBspBytesIn& in, _tPlane& r);
void BspPutPlane(cBspBytesOut& out, const _tPlane& r);
void BspGetNode(cBspBytesIn& in, tBspNode& r);
void BspPutNode(cBspBytesOut& out, const tBspNode& r);
void BspGetLeaf(cBspBytesIn& in, tBspLeaf& r);
void BspPutLeaf(cBspBytesOut& out, const tBspLeaf& r);
void BspGetSurf(cBspBytesIn& in, tSurfaceBsp& r);
void BspPutSurf(cBspBytesOut& out, const tSurfaceBsp& r);
// An old surface record makes a surface and its surface information.
void BspGetSurfOld(cBspBytesIn& in, tSurfaceBsp& r, tBspSurfInfo& info);
void BspGetSurfInfo(cBspBytesIn& in, tBspSurfInfo& r);
void BspPutSurfInfo(cBspBytesOut& out, const tBspSurfInfo& r);
void BspGetLightmapPlacement(cBspBytesIn& in, tBspLightmapPlacement& r);
void BspPutLightmapPlacement(cBspBytesOut& out, const tBspLightmapPlacement& r);
void BspGetBrush(cBspBytesIn& in, tBspBrush& r);
void BspPutBrush(cBspBytesOut& out, const tBspBrush& r);
void BspGetBrushSide(cBspBytesIn& in, tBspBrushSide& r);
void BspPutBrushSide(cBspBytesOut& out, const tBspBrushSide& r);
void BspGetBrushGroup(cBspBytesIn& in, tBspBrushGroup& r);
void BspPutBrushGroup(cBspBytesOut& out, const tBspBrushGroup& r);
void BspGetInvBrush(cBspBytesIn& in, tBspInvBrush& r);
void BspPutInvBrush(cBspBytesOut& out, const tBspInvBrush& r);
void BspGetZone(cBspBytesIn& in, tBspZone& r);
void BspPutZone(cBspBytesOut& out, const tBspZone& r);
void BspGetZoneLink(cBspBytesIn& in, tBspZoneLink& r);
void BspPutZoneLink(cBspBytesOut& out, const tBspZoneLink& r);
void BspGetZonerGroup(cBspBytesIn& in, tBspZonerGroup& r);
void BspPutZonerGroup(cBspBytesOut& out, const tBspZonerGroup& r);
void BspGetDrawZone(cBspBytesIn& in, tBspDrawZone& r);
void BspPutDrawZone(cBspBytesOut& out, const tBspDrawZone& r);
void BspGetPortal(cBspBytesIn& in, tBspPortal& r);
void BspPutPortal(cBspBytesOut& out, const tBspPortal& r);
// withFlags 0: the old 76-byte placement without its flags word (read as 0).
void BspGetModel(cBspBytesIn& in, tBspModel& r, int withFlags);
void BspPutModel(cBspBytesOut& out, const tBspModel& r);
void BspGetModelName(cBspBytesIn& in, tBspModelName& r);
void BspPutModelName(cBspBytesOut& out, const tBspModelName& r);
void BspGetShader(cBspBytesIn& in, tBspShader& r);
void BspPutShader(cBspBytesOut& out, const tBspShader& r);
// A shader reference with its handle set to -1 (not loaded).
void BspGetUnloadedShader(cBspBytesIn& in, tBspShader& r);
void BspGetFog(cBspBytesIn& in, tFog& r);
void BspPutFog(cBspBytesOut& out, const tFog& r);
void BspGetFogGroup(cBspBytesIn& in, tBspFogGroup& r);
void BspPutFogGroup(cBspBytesOut& out, const tBspFogGroup& r);
void BspGetTexVecs(cBspBytesIn& in, tTexVecsInfo& r);
void BspPutTexVecs(cBspBytesOut& out, const tTexVecsInfo& r);
void BspGetBrushModel(cBspBytesIn& in, tBspBrushModel& r);
void BspPutBrushModel(cBspBytesOut& out, const tBspBrushModel& r);
void BspGetModelPart(cBspBytesIn& in, tBspModelPart& r);
void BspPutModelPart(cBspBytesOut& out, const tBspModelPart& r);
void BspGetModelSide(cBspBytesIn& in, tModelSide& r);
void BspPutModelSide(cBspBytesOut& out, const tModelSide& r);
void BspGetModelMesh(cBspBytesIn& in, tBspModelMesh& r);
void BspPutModelMesh(cBspBytesOut& out, const tBspModelMesh& r);
// The cap words of the file say only whether a cap exists: *hasCap gets them.
void BspGetBezier(cBspBytesIn& in, tBezierPath& r, int hasCap[2]);
void BspPutBezier(cBspBytesOut& out, const tBezierPath& r);
void BspGetBezierAttr(cBspBytesIn& in, tBezierAttr& r);
void BspPutBezierAttr(cBspBytesOut& out, const tBezierAttr& r);
