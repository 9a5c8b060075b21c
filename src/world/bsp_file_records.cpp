// Field-by-field layouts of the world records in the map file. Each pair
// states its size as the sum of its fields, checked against the record size.
#include "world/bsp_file_records.h"

#include <algorithm>

#include "io/file.h"

// ---- the reading cursor ----------------------------------------------------------------------------

bool cBspBytesIn::Fail()
{
    // Emptying the window and zeroing the file count makes the failure stick: a later request for
    // even one byte finds nothing left and fails too. A caller can therefore read a whole run of
    // records and check for failure once at the end. The false result lets Refill fail in one
    // statement.
    m_bFailed = true;
    m_pAt = m_pEnd;
    m_nFileLeft = 0;
    return false;
}

// Makes count bytes available in one piece and consumes them at once. On success m_pAt already
// stands past them, so the caller picks them up at m_pAt - count. The count includes bytes still
// unread in the window, not just the new ones.
bool cBspBytesIn::Refill(size_t count)
{
    const size_t held = size_t(m_pEnd - m_pAt);
    // A cursor over plain memory has no file to draw on, so running off its end is a failure. The
    // other two tests guarantee that held + want below reaches at least count.
    if (!m_pFile || count > Left() || count > m_nWindow)
        return Fail();
    // The unread tail moves to the front so the new bytes join it without a gap. Source and target
    // can overlap, hence memmove.
    memmove(m_pWindow, m_pAt, held);
    // Reads as much as fits, not just what was asked for, to save file calls. With a 4096-byte
    // window, 3 bytes held, 100 left in the file and count 4, want is 100; afterwards m_pAt is at
    // 4 and m_pEnd at 103.
    const size_t want = size_t(std::min<uint64_t>(m_nWindow - held, m_nFileLeft));
    if (m_pFile->Read(m_pWindow + held, int64_t(want)) != int64_t(want))
        return Fail();
    // m_nFileLeft counts the bytes beyond the window, so it drops by everything read, including
    // bytes not yet handed out. The file position must stay right behind the last byte in the
    // window.
    m_nFileLeft -= want;
    m_pAt = m_pWindow + count;
    m_pEnd = m_pWindow + held + want;
    return true;
}

// Copies count bytes, first from the window and then from the file. On failure the part that could
// not be read is zeroed, so dest never keeps stale contents and the record readers need no checks
// of their own.
void cBspBytesIn::Bytes(void* dest, size_t count)
{
    if (!count)
        return;
    // Checked before anything is copied, so a request that is too long gives all zeros instead of
    // a half-filled block.
    if (count > Left())
    {
        memset(dest, 0, count);
        Fail();
        return;
    }
    const size_t held = std::min(count, size_t(m_pEnd - m_pAt));
    memcpy(dest, m_pAt, held);
    m_pAt += held;
    if (held == count)
        return;
    // From here on the window is drained, which is why Refill can be asked for rest alone and why
    // a direct read continues at the right byte.
    const size_t rest = count - held;
    // Small blocks through the window, large ones straight from the file.
    if (rest < m_nWindow / 2)
    {
        // Refill has already stepped past the bytes, so they lie just before m_pAt. If it fails,
        // the first held bytes of dest stay as copied and the remainder is cleared.
        if (Refill(rest))
            memcpy(static_cast<uint8_t*>(dest) + held, m_pAt - rest, rest);
        else
            memset(static_cast<uint8_t*>(dest) + held, 0, rest);
        return;
    }
    if (m_pFile->Read(static_cast<uint8_t*>(dest) + held, int64_t(rest)) != int64_t(rest))
    {
        memset(static_cast<uint8_t*>(dest) + held, 0, rest);
        Fail();
        return;
    }
    // The window was bypassed and remains empty, so the file count is the one thing to adjust.
    m_nFileLeft -= rest;
}

// Follows the same path as Bytes without copying: window first, then the file. Skipping more than
// is left fails the cursor instead of stopping at the end.
void cBspBytesIn::Skip(size_t count)
{
    if (count > Left())
    {
        Fail();
        return;
    }
    const size_t held = std::min(count, size_t(m_pEnd - m_pAt));
    m_pAt += held;
    if (held == count)
        return;
    const size_t rest = count - held;
    // The window is used up at this point, so the file stands at the next unread byte and moving
    // on by rest lands exactly behind the skipped range.
    m_pFile->Seek(int64_t(rest), 1);
    m_nFileLeft -= rest;
}

// ---- the records -----------------------------------------------------------------------------------

static_assert(BSP_FILE_PLANE == 12 + 4 + 2 + 2, "plane layout");
// Fields are read in file order: normal at 0, d at 12, type at 16, octant at 18. The size check
// adds up literals and does not look at the calls, so a layout change has to be made in the check,
// the reader and the writer together.
void BspGetPlane(cBspBytesIn& in, _tPlane& r)
{
    r.normal = in.Vec();
    r.d = in.F32();
    r.type = in.U16();
    r.octant = in.U16();
}
void BspPutPlane(cBspBytesOut& out, const _tPlane& r)
{
    out.Vec(r.normal);
    out.F32(r.d);
    out.U16(r.type);
    out.U16(r.octant);
}

// 32 bytes. The plane number is unsigned and can reach 65535, while parent and children are signed
// and stop at 32767; reader and writer must agree on that.
static_assert(BSP_FILE_NODE == 2 + 2 + 2 + 2 + 24, "node layout");
void BspGetNode(cBspBytesIn& in, tBspNode& r)
{
    r.plane = in.U16();
    r.parent = in.I16();
    r.child[0] = in.I16();
    r.child[1] = in.I16();
    r.bound = in.Box();
}
void BspPutNode(cBspBytesOut& out, const tBspNode& r)
{
    out.U16(r.plane);
    out.I16(r.parent);
    out.I16(r.child[0]);
    out.I16(r.child[1]);
    out.Box(r.bound);
}

// 80 bytes: eight 16-bit words, then firstSurf at 16, the four list slots at 24 to 39, and the box
// at 52.
static_assert(BSP_FILE_LEAF == 8 * 2 + 4 + 2 + 2 + 4 * 4 + 4 + 4 + 4 + 24 + 2 + 2, "leaf layout");
void BspGetLeaf(cBspBytesIn& in, tBspLeaf& r)
{
    r.numSurfs = in.U16();
    r.numBrushGroups = in.U16();
    r.numExtra = in.U16();
    r.numBeziers = in.U16();
    r.numModels = in.U16();
    r.numWaterEnts = in.U16();
    r.numInvBrushes = in.U16();
    r.flags = in.U16();
    r.firstSurf = in.I32();
    r.firstBrushGroup = in.U16();
    r.parent = in.I16();
    // Four pointers of 4 bytes each occupy this space in the file. Their stored values mean
    // nothing in this process, so they are stepped over and the members cleared. The matching
    // counts above do come from the file, so a nonzero count can sit beside a null list until the
    // list is attached.
    in.Skip(16);
    r.extraList = r.bezierList = r.modelList = r.invBrushList = nullptr;
    r.drawFrame = in.I32();
    r.entLink[0] = in.I32();
    r.entLink[1] = in.I32();
    r.bound = in.Box();
    r.contents = in.U16();
    r.zone = in.U16();
}
void BspPutLeaf(cBspBytesOut& out, const tBspLeaf& r)
{
    out.U16(r.numSurfs);
    out.U16(r.numBrushGroups);
    out.U16(r.numExtra);
    out.U16(r.numBeziers);
    out.U16(r.numModels);
    out.U16(r.numWaterEnts);
    out.U16(r.numInvBrushes);
    out.U16(r.flags);
    out.I32(r.firstSurf);
    out.U16(r.firstBrushGroup);
    out.I16(r.parent);
    // One slot for each pointer the reader skips; dropping one would shift every later field of
    // the record.
    for (int i = 0; i < 4; ++i)
        out.Slot();
    out.I32(r.drawFrame);
    out.I32(r.entLink[0]);
    out.I32(r.entLink[1]);
    out.Box(r.bound);
    out.U16(r.contents);
    out.U16(r.zone);
}

// 64 bytes, with the two pointer slots at 44 to 51 between decalHead and drawFrame.
static_assert(BSP_FILE_SURF == 4 + 4 + 24 + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4, "surface layout");
void BspGetSurf(cBspBytesIn& in, tSurfaceBsp& r)
{
    r.plane = in.I32();
    r.flags = in.U32();
    r.bound = in.Box();
    r.drawPos = in.I32();
    r.numVerts = in.I32();
    r.numIndices = in.U16();
    r.decalHead = in.I16();
    // Covers the vertex and index pointers, 4 bytes each in the file whatever the pointer size of
    // the running program.
    in.Skip(8);
    r.verts = nullptr;
    r.indices = nullptr;
    r.drawFrame = in.I32();
    r.shader = in.I32();
    r.lightmapTexture = in.I32();
}
void BspPutSurf(cBspBytesOut& out, const tSurfaceBsp& r)
{
    out.I32(r.plane);
    out.U32(r.flags);
    out.Box(r.bound);
    out.I32(r.drawPos);
    out.I32(r.numVerts);
    out.U16(r.numIndices);
    out.I16(r.decalHead);
    out.Slot();
    out.Slot();
    out.I32(r.drawFrame);
    out.I32(r.shader);
    out.I32(r.lightmapTexture);
}

// Converts the older surface record, which held in one piece what is now divided between
// tSurfaceBsp and tBspSurfInfo. There is no writer for this form.
void BspGetSurfOld(cBspBytesIn& in, tSurfaceBsp& r, tBspSurfInfo& info)
{
    // The whole record is taken first and then decoded through a second cursor over memory. The
    // outer cursor thus advances by exactly BSP_FILE_SURF_OLD, even though decoding stops after
    // the byte at +60. If the read fails, the buffer is zeroed and decoding runs on zeros.
    uint8_t bytes[BSP_FILE_SURF_OLD];
    in.Bytes(bytes, sizeof(bytes));
    cBspBytesIn rec(bytes, sizeof(bytes));
    // The old record does not supply every member, so both structures start from their defaults
    // and not from whatever the caller left in them.
    r = tSurfaceBsp{};
    info = tBspSurfInfo{};
    r.plane = int32_t(rec.U32());
    rec.Skip(4);
    r.bound = rec.Box();
    // The shader number goes to the information record; r.shader is set to -1 below. The cast
    // restores the sign, so a stored 0xFFFF becomes -1.
    info.shader = int16_t(rec.U16());   // +32
    rec.Skip(2);
    // The vertex count has 16 bits here but 32 in the current record, so the two layouts cannot
    // share a reader.
    r.numVerts = rec.U16();             // +36
    r.numIndices = rec.U16();           // +38
    rec.Skip(8);
    r.flags = rec.U16();                // +48
    info.lightmap.count = rec.U16();    // +50
    info.lightmap.first = int32_t(rec.U32());   // +52
    info.lightmap.current = rec.U8();   // +56
    rec.Skip(3);
    info.lightmap.requested = rec.U8(); // +60
    // Nothing decoded above feeds these four, and they need -1, not a zero, which would read as a
    // real position or index.
    r.drawPos = -1;
    r.decalHead = -1;
    r.shader = -1;
    r.lightmapTexture = -1;
}

// 16 bytes. The leading 4 are the slot of the runtime pointer, which is cleared on reading.
static_assert(BSP_FILE_SURF_INFO == 4 + 2 + 2 + 4 + 2 + 1 + 1, "surface information layout");
void BspGetSurfInfo(cBspBytesIn& in, tBspSurfInfo& r)
{
    in.Skip(4);
    r.runtime = nullptr;
    r.shader = in.I16();
    r.word6 = in.U16();
    r.lightmap.first = in.I32();
    r.lightmap.count = in.U16();
    r.lightmap.current = in.U8();
    r.lightmap.requested = in.U8();
}
void BspPutSurfInfo(cBspBytesOut& out, const tBspSurfInfo& r)
{
    out.Slot();
    out.I16(r.shader);
    out.U16(r.word6);
    out.I32(r.lightmap.first);
    out.U16(r.lightmap.count);
    out.U8(r.lightmap.current);
    out.U8(r.lightmap.requested);
}

// 64 bytes. The words array accounts for 16 of them, so it must keep four entries; the loops
// follow the array's length, not this sum.
static_assert(BSP_FILE_LIGHTMAP_PLACEMENT == 4 + 4 + 4 + 16 + 36, "light-map placement layout");
void BspGetLightmapPlacement(cBspBytesIn& in, tBspLightmapPlacement& r)
{
    r.page = in.I32();
    r.u = in.F32();
    r.v = in.F32();
    for (uint32_t& w : r.words)
        w = in.U32();
    r.origin = in.Vec();
    r.s = in.Vec();
    r.t = in.Vec();
}
void BspPutLightmapPlacement(cBspBytesOut& out, const tBspLightmapPlacement& r)
{
    out.I32(r.page);
    out.F32(r.u);
    out.F32(r.v);
    for (uint32_t w : r.words)
        out.U32(w);
    out.Vec(r.origin);
    out.Vec(r.s);
    out.Vec(r.t);
}

// 40 bytes; firstSide and numSides describe a run of sides by start and length.
static_assert(BSP_FILE_BRUSH == 4 + 4 + 4 + 4 + 24, "brush layout");
void BspGetBrush(cBspBytesIn& in, tBspBrush& r)
{
    r.firstSide = in.I32();
    r.numSides = in.I32();
    r.flags = in.U32();
    r.selectFrame = in.I32();
    r.bound = in.Box();
}
void BspPutBrush(cBspBytesOut& out, const tBspBrush& r)
{
    out.I32(r.firstSide);
    out.I32(r.numSides);
    out.U32(r.flags);
    out.I32(r.selectFrame);
    out.Box(r.bound);
}

// Three 32-bit numbers and no pointer, so reading and writing are exact mirrors.
static_assert(BSP_FILE_BRUSH_SIDE == 12, "brush side layout");
void BspGetBrushSide(cBspBytesIn& in, tBspBrushSide& r)
{
    r.plane = in.I32();
    r.surf = in.I32();
    r.texVecs = in.I32();
}
void BspPutBrushSide(cBspBytesOut& out, const tBspBrushSide& r)
{
    out.I32(r.plane);
    out.I32(r.surf);
    out.I32(r.texVecs);
}

// 36 bytes. The brush run is stored in 16 bits each way, so neither firstBrush nor numBrushes can
// exceed 65535 in the file.
static_assert(BSP_FILE_BRUSH_GROUP == 2 + 2 + 4 + 4 + 24, "brush group layout");
void BspGetBrushGroup(cBspBytesIn& in, tBspBrushGroup& r)
{
    r.firstBrush = in.U16();
    r.numBrushes = in.U16();
    r.word4 = in.I32();
    r.frame = in.I32();
    r.bound = in.Box();
}
void BspPutBrushGroup(cBspBytesOut& out, const tBspBrushGroup& r)
{
    out.U16(r.firstBrush);
    out.U16(r.numBrushes);
    out.I32(r.word4);
    out.I32(r.frame);
    out.Box(r.bound);
}

// 40 bytes. The planes slot lies at 8, between numPlanes and selectFrame; the count survives
// reading while the pointer starts out null.
static_assert(BSP_FILE_INV_BRUSH == 4 + 4 + 4 + 4 + 24, "invisible brush layout");
void BspGetInvBrush(cBspBytesIn& in, tBspInvBrush& r)
{
    r.contents = in.U32();
    r.numPlanes = in.I32();
    in.Skip(4);
    r.planes = nullptr;
    r.selectFrame = in.I32();
    r.bound = in.Box();
}
void BspPutInvBrush(cBspBytesOut& out, const tBspInvBrush& r)
{
    out.U32(r.contents);
    out.I32(r.numPlanes);
    out.Slot();
    out.I32(r.selectFrame);
    out.Box(r.bound);
}

// 52 bytes. The list slot is at 8, held16 fills 16 to 39, group is at 40, and held42 takes the
// last 10 bytes from 42.
static_assert(BSP_FILE_ZONE == 2 + 2 + 2 + 2 + 4 + 4 + 24 + 2 + 10, "zone layout");
void BspGetZone(cBspBytesIn& in, tBspZone& r)
{
    r.numLeafs = in.U16();
    r.firstLeaf = in.U16();
    r.numList = in.U16();
    r.word6 = in.U16();
    in.Skip(4);
    r.list = nullptr;
    r.frame = in.I32();
    // Carried as raw bytes and written back unchanged. The length comes from the array, so
    // resizing held16 or held42 would move the fields behind it in the file.
    in.Bytes(r.held16, sizeof(r.held16));
    r.group = in.U16();
    in.Bytes(r.held42, sizeof(r.held42));
}
void BspPutZone(cBspBytesOut& out, const tBspZone& r)
{
    out.U16(r.numLeafs);
    out.U16(r.firstLeaf);
    out.U16(r.numList);
    out.U16(r.word6);
    out.Slot();
    out.I32(r.frame);
    out.Bytes(r.held16, sizeof(r.held16));
    out.U16(r.group);
    out.Bytes(r.held42, sizeof(r.held42));
}

// 8 bytes: a signed leaf number and 6 raw bytes that pass through unchanged.
static_assert(BSP_FILE_ZONE_LINK == 2 + 6, "zoner leaf table layout");
void BspGetZoneLink(cBspBytesIn& in, tBspZoneLink& r)
{
    r.leaf = in.I16();
    in.Bytes(r.held, sizeof(r.held));
}
void BspPutZoneLink(cBspBytesOut& out, const tBspZoneLink& r)
{
    out.I16(r.leaf);
    out.Bytes(r.held, sizeof(r.held));
}

// 92 bytes. The 48 are four corners of 12 bytes, starting at 20, with the box behind them at 68.
static_assert(BSP_FILE_ZONER_GROUP == 4 + 4 + 2 + 2 + 4 + 4 + 48 + 24, "zone portal layout");
void BspGetZonerGroup(cBspBytesIn& in, tBspZonerGroup& r)
{
    r.plane = in.I32();
    r.word4 = in.I32();
    r.numLeafs = in.U16();
    r.firstEntry = in.U16();
    r.flags = in.U32();
    r.frame = in.I32();
    for (tVect3& c : r.corners)
        c = in.Vec();
    r.bound = in.Box();
}
void BspPutZonerGroup(cBspBytesOut& out, const tBspZonerGroup& r)
{
    out.I32(r.plane);
    out.I32(r.word4);
    out.U16(r.numLeafs);
    out.U16(r.firstEntry);
    out.U32(r.flags);
    out.I32(r.frame);
    for (const tVect3& c : r.corners)
        out.Vec(c);
    out.Box(r.bound);
}

// 32 bytes, the box starting at 8.
static_assert(BSP_FILE_DRAW_ZONE == 4 + 4 + 24, "draw zone layout");
void BspGetDrawZone(cBspBytesIn& in, tBspDrawZone& r)
{
    r.word0 = in.I32();
    r.frame = in.I32();
    r.bound = in.Box();
}
void BspPutDrawZone(cBspBytesOut& out, const tBspDrawZone& r)
{
    out.I32(r.word0);
    out.I32(r.frame);
    out.Box(r.bound);
}

// Two unsigned 16-bit leaf numbers; their order is kept in both directions.
static_assert(BSP_FILE_PORTAL == 4, "portal layout");
void BspGetPortal(cBspBytesIn& in, tBspPortal& r)
{
    r.leaf[0] = in.U16();
    r.leaf[1] = in.U16();
}
void BspPutPortal(cBspBytesOut& out, const tBspPortal& r)
{
    out.U16(r.leaf[0]);
    out.U16(r.leaf[1]);
}

static_assert(BSP_FILE_MODEL == 1 + 1 + 2 + 36 + 4 + 4 + 4 + 24 + 4, "placement layout");
// The old placement is the current one without its last field, which is what lets one reader serve
// both sizes.
static_assert(BSP_FILE_MODEL_OLD == BSP_FILE_MODEL - 4, "old placement layout");
// withFlags must match the record size in the file: 80 bytes with flags, 76 without. A wrong
// choice leaves the cursor 4 bytes off for each record, and every placement after the first is
// misread.
void BspGetModel(cBspBytesIn& in, tBspModel& r, int withFlags)
{
    r.name = in.U8();
    r.cullClass = in.U8();
    r.vegIndex = in.I16();
    r.pos = in.Vec();
    r.rot = in.Vec();
    r.scale = in.Vec();
    in.Skip(4);
    r.instance = nullptr;
    r.drawFrame = in.I32();
    r.selectFrame = in.I32();
    r.bound = in.Box();
    // Without flags nothing is consumed here, so the cursor stops at 76 and the member still gets
    // a defined value.
    r.flags = withFlags ? in.U32() : 0;
}
// Writes the 80-byte form regardless of which one was read; an old placement goes out with flags
// of 0.
void BspPutModel(cBspBytesOut& out, const tBspModel& r)
{
    out.U8(r.name);
    out.U8(r.cullClass);
    out.I16(r.vegIndex);
    out.Vec(r.pos);
    out.Vec(r.rot);
    out.Vec(r.scale);
    out.Slot();
    out.I32(r.drawFrame);
    out.I32(r.selectFrame);
    out.Box(r.bound);
    out.U32(r.flags);
}

static_assert(BSP_FILE_MODEL_NAME == BSP_MODEL_NAME_SIZE + 4 + 4 + 4 + 4 + 4, "model name layout");
void BspGetModelName(cBspBytesIn& in, tBspModelName& r)
{
    in.Bytes(r.name, sizeof(r.name));
    // A name that fills the field in the file may lack its terminator. Forcing one costs the last
    // character of such a name but keeps string functions inside the array.
    r.name[sizeof(r.name) - 1] = 0;
    r.treeType = in.I32();
    r.f240 = in.F32();
    in.Bytes(r.held244, sizeof(r.held244));
    r.cullSize = in.F32();
    r.flags = in.U32();
}
// The full array is written, including any bytes behind the terminator, so the record keeps its
// fixed size.
void BspPutModelName(cBspBytesOut& out, const tBspModelName& r)
{
    out.Bytes(r.name, sizeof(r.name));
    out.I32(r.treeType);
    out.F32(r.f240);
    out.Bytes(r.held244, sizeof(r.held244));
    out.F32(r.cullSize);
    out.U32(r.flags);
}

static_assert(BSP_FILE_SHADER == BSP_SHADER_NAME_SIZE + 4, "shader reference layout");
// Keeps the stored handle as it is; BspGetUnloadedShader is the variant that discards it.
void BspGetShader(cBspBytesIn& in, tBspShader& r)
{
    in.Bytes(r.name, sizeof(r.name));
    r.name[sizeof(r.name) - 1] = 0;
    r.handle = in.I32();
}
// The handle is still read, since its 4 bytes belong to the record, and is then replaced by -1 so
// that a number from the file is not mistaken for a loaded shader.
void BspGetUnloadedShader(cBspBytesIn& in, tBspShader& r)
{
    BspGetShader(in, r);
    r.handle = -1;
}
void BspPutShader(cBspBytesOut& out, const tBspShader& r)
{
    out.Bytes(r.name, sizeof(r.name));
    out.I32(r.handle);
}

// 16 bytes; enabled takes a full 32-bit word.
static_assert(BSP_FILE_FOG == 16, "fog layout");
void BspGetFog(cBspBytesIn& in, tFog& r)
{
    r.colour = in.U32();
    r.start = in.F32();
    r.end = in.F32();
    r.enabled = in.I32();
}
void BspPutFog(cBspBytesOut& out, const tFog& r)
{
    out.U32(r.colour);
    out.F32(r.start);
    out.F32(r.end);
    out.I32(r.enabled);
}

// 16 bytes: 6 raw, numList at 6, the list slot at 8, and 4 raw bytes from 12.
static_assert(BSP_FILE_FOG_GROUP == 6 + 2 + 4 + 4, "fog group layout");
void BspGetFogGroup(cBspBytesIn& in, tBspFogGroup& r)
{
    in.Bytes(r.held0, sizeof(r.held0));
    r.numList = in.U16();
    in.Skip(4);
    r.list = nullptr;
    in.Bytes(r.held12, sizeof(r.held12));
}
void BspPutFogGroup(cBspBytesOut& out, const tBspFogGroup& r)
{
    out.Bytes(r.held0, sizeof(r.held0));
    out.U16(r.numList);
    out.Slot();
    out.Bytes(r.held12, sizeof(r.held12));
}

// 32 bytes. This layout is also embedded in the brush model polygon, so a change here changes that
// record as well.
static_assert(BSP_FILE_TEXVECS == 12 + 12 + 4 + 4, "texture vectors layout");
void BspGetTexVecs(cBspBytesIn& in, tTexVecsInfo& r)
{
    r.s = in.Vec();
    r.t = in.Vec();
    r.sOffset = in.F32();
    r.tOffset = in.F32();
}
void BspPutTexVecs(cBspBytesOut& out, const tTexVecsInfo& r)
{
    out.Vec(r.s);
    out.Vec(r.t);
    out.F32(r.sOffset);
    out.F32(r.tOffset);
}

static_assert(BSP_FILE_BRUSH_MODEL == BSP_BRUSH_MODEL_NAME_SIZE + 4 + 4 + 4 + 4 + 4 + 12 + 36 + 24 + 36,
              "brush model layout");
// The parts and meshes slots each follow their own count, so they are skipped one at a time and
// not as one block of 8. Both arrays start null with their counts already set.
void BspGetBrushModel(cBspBytesIn& in, tBspBrushModel& r)
{
    in.Bytes(r.name, sizeof(r.name));
    r.flags = in.U32();
    r.numParts = in.I32();
    in.Skip(4);
    r.parts = nullptr;
    r.numMeshes = in.I32();
    in.Skip(4);
    r.meshes = nullptr;
    r.pos = in.Vec();
    // Nine floats, row by row, make up the 36 bytes. The writer walks the matrix in the same
    // order; swapping the loops on one side would transpose the rotation.
    for (auto& row : r.rot.m)
        for (float& f : row)
            f = in.F32();
    r.bound = in.Box();
    for (tVect3& a : r.axes)
        a = in.Vec();
}
void BspPutBrushModel(cBspBytesOut& out, const tBspBrushModel& r)
{
    out.Bytes(r.name, sizeof(r.name));
    out.U32(r.flags);
    out.I32(r.numParts);
    out.Slot();
    out.I32(r.numMeshes);
    out.Slot();
    out.Vec(r.pos);
    for (const auto& row : r.rot.m)
        for (float f : row)
            out.F32(f);
    out.Box(r.bound);
    for (const tVect3& a : r.axes)
        out.Vec(a);
}

// 96 bytes: the sides slot at 4, centre at 12, three axes from 24, three half sizes from 60, and
// the box at 72.
static_assert(BSP_FILE_MODEL_PART == 4 + 4 + 4 + 12 + 36 + 12 + 24, "brush model part layout");
void BspGetModelPart(cBspBytesIn& in, tBspModelPart& r)
{
    r.numSides = in.I32();
    in.Skip(4);
    r.sides = nullptr;
    r.flags = in.U32();
    r.centre = in.Vec();
    for (tVect3& a : r.axes)
        a = in.Vec();
    for (float& h : r.half)
        h = in.F32();
    r.worldBound = in.Box();
}
void BspPutModelPart(cBspBytesOut& out, const tBspModelPart& r)
{
    out.I32(r.numSides);
    out.Slot();
    out.U32(r.flags);
    out.Vec(r.centre);
    for (const tVect3& a : r.axes)
        out.Vec(a);
    for (float h : r.half)
        out.F32(h);
    out.Box(r.worldBound);
}

static_assert(BSP_FILE_MODEL_SIDE == BSP_FILE_PLANE + 4 + 4 + 4 + 4 + BSP_FILE_TEXVECS + 12 + 4 + 4 + 4,
              "brush model polygon layout");
// Plane and texture vectors go through their own readers, so the 92 bytes here are made of 20 + 16
// + 32 + 24. The writer nests the same way.
void BspGetModelSide(cBspBytesIn& in, tModelSide& r)
{
    BspGetPlane(in, r.plane);
    r.shader = in.I32();
    r.numPoints = in.I32();
    in.Skip(8);
    r.points = nullptr;
    r.normals = nullptr;
    BspGetTexVecs(in, r.texVecs);
    r.worldNormal = in.Vec();
    r.worldDist = in.F32();
    r.word84 = in.I32();
    r.decalHead = in.I32();
}
void BspPutModelSide(cBspBytesOut& out, const tModelSide& r)
{
    BspPutPlane(out, r.plane);
    out.I32(r.shader);
    out.I32(r.numPoints);
    out.Slot();
    out.Slot();
    BspPutTexVecs(out, r.texVecs);
    out.Vec(r.worldNormal);
    out.F32(r.worldDist);
    out.I32(r.word84);
    out.I32(r.decalHead);
}

// 16 bytes. Vertex and index counts are 16-bit, and the two pointer slots fill the second half.
static_assert(BSP_FILE_MODEL_MESH == 2 + 2 + 2 + 2 + 4 + 4, "brush model mesh layout");
void BspGetModelMesh(cBspBytesIn& in, tBspModelMesh& r)
{
    r.shader = in.I16();
    r.kind = in.U16();
    r.numVerts = in.U16();
    r.numIndices = in.U16();
    in.Skip(8);
    r.verts = nullptr;
    r.indices = nullptr;
}
void BspPutModelMesh(cBspBytesOut& out, const tBspModelMesh& r)
{
    out.I16(r.shader);
    out.U16(r.kind);
    out.U16(r.numVerts);
    out.U16(r.numIndices);
    out.Slot();
    out.Slot();
}

static_assert(BSP_FILE_BEZIER == 2 + 2 + 4 + 4 + 4 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 24 + 4 + 4 + 24 + 4 + 4,
              "Bezier patch layout");
// Besides filling r, reports through hasCap which of the two ends had cap data when the file was
// written. The caller needs this because capData itself comes back null.
void BspGetBezier(cBspBytesIn& in, tBezierPath& r, int hasCap[2])
{
    r.surfCount = in.U16();
    r.ringSize = in.U16();
    r.firstSurf = in.I32();
    r.flags = in.U32();
    r.enableBits = in.I32();
    r.unused[0] = in.I32();
    r.unused[1] = in.I32();
    r.selectFrame = in.I32();
    for (int j = 0; j < 2; ++j)
    {
        r.capSurf[j] = in.I32();
        // The stored word is useful just as a yes or no: any nonzero value gives 1, and 0 gives 0.
        hasCap[j] = in.U32() != 0;
        r.capData[j] = nullptr;
    }
    r.rowCount = in.I32();
    in.Skip(4);
    r.rows = nullptr;
    r.capCentre[0] = in.Vec();
    r.capCentre[1] = in.Vec();
    // The points and levels pointers, lying between the cap centres and the box.
    in.Skip(8);
    r.points = nullptr;
    r.levels = nullptr;
    r.bound = in.Box();
    r.minDist2 = in.F32();
    r.maxDist2 = in.F32();
}
void BspPutBezier(cBspBytesOut& out, const tBezierPath& r)
{
    out.U16(r.surfCount);
    out.U16(r.ringSize);
    out.I32(r.firstSurf);
    out.U32(r.flags);
    out.I32(r.enableBits);
    out.I32(r.unused[0]);
    out.I32(r.unused[1]);
    out.I32(r.selectFrame);
    for (int j = 0; j < 2; ++j)
    {
        out.I32(r.capSurf[j]);
        // A marker takes the place of the pointer, and it is what BspGetBezier turns back into
        // hasCap. It depends on capData at the time of writing, so a patch written before its cap
        // data is attached loses the mark.
        out.U32(r.capData[j] ? 1u : 0u);
    }
    out.I32(r.rowCount);
    out.Slot();
    out.Vec(r.capCentre[0]);
    out.Vec(r.capCentre[1]);
    out.Slot();
    out.Slot();
    out.Box(r.bound);
    out.F32(r.minDist2);
    out.F32(r.maxDist2);
}

// 12 bytes: three signed normal bytes, one spare byte to keep the 16-bit coordinates on even
// offsets, then four coordinates.
static_assert(BSP_FILE_BEZIER_ATTR == 3 + 1 + 2 + 2 + 2 + 2, "patch vertex attribute layout");
void BspGetBezierAttr(cBspBytesIn& in, tBezierAttr& r)
{
    // The cursor delivers unsigned bytes, and the cast brings back the sign: 0x81 becomes -127.
    // The writer casts the other way, so the stored bits are unchanged.
    for (int8_t& n : r.normal)
        n = int8_t(in.U8());
    r.unused = in.U8();
    r.u = in.U16();
    r.v = in.U16();
    r.lu = in.U16();
    r.lv = in.U16();
}
void BspPutBezierAttr(cBspBytesOut& out, const tBezierAttr& r)
{
    for (int8_t n : r.normal)
        out.U8(uint8_t(n));
    out.U8(r.unused);
    out.U16(r.u);
    out.U16(r.v);
    out.U16(r.lu);
    out.U16(r.lv);
}
