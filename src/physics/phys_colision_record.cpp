// The saved form of a contact record (phys_colision_record.h).
#include "physics/phys_colision_record.h"

#include <cstring>

#include "io/byte_stream.h"
#include "io/stream_endian.h"

namespace {

// The 15 points take 12 bytes each, so they fill 40 to 219 and the count byte lands at 220. Bytes
// 221 to 223 pad it so that the edge flag starts on a 4-byte boundary; the face flag ends at 232.
enum : unsigned
{
    kColRecPoint = 0,
    kColRecReference = 12,
    kColRecNormal = 24,
    kColRecDepth = 36,
    kColRecPoints = 40,
    kColRecCount = 220,
    kColRecEdge = 224,
    kColRecFace = 228,
};

void ColRecPutVect(uint8_t* p, const tVect3& v)
{
    StoreLEFloat(p, v.x);
    StoreLEFloat(p + 4, v.y);
    StoreLEFloat(p + 8, v.z);
}

tVect3 ColRecGetVect(const uint8_t* p) { return tVect3(LoadLEFloat(p), LoadLEFloat(p + 4), LoadLEFloat(p + 8)); }

} // namespace

void PhysColisionToBytes(const _tColision& c, uint8_t* out)
{
    // Nothing below writes bytes 221 to 223 or 232 to 243, so without this they would carry
    // whatever the caller's buffer held.
    memset(out, 0, PHYS_COLISION_RECORD_SIZE);
    ColRecPutVect(out + kColRecPoint, c.point);
    ColRecPutVect(out + kColRecReference, c.reference);
    ColRecPutVect(out + kColRecNormal, c.normal);
    StoreLEFloat(out + kColRecDepth, c.depth);
    // All slots are stored, whatever nPoints says, which keeps the record size fixed.
    for (int i = 0; i < COLISION_MAX_POINTS; ++i)
        ColRecPutVect(out + kColRecPoints + 12 * i, c.points[i]);
    out[kColRecCount] = static_cast<uint8_t>(c.nPoints);
    StoreLE32(out + kColRecEdge, static_cast<uint32_t>(c.edgeContact));
    StoreLE32(out + kColRecFace, static_cast<uint32_t>(c.faceContact));
}

void PhysColisionFromBytes(const uint8_t* in, _tColision& c)
{
    c.point = ColRecGetVect(in + kColRecPoint);
    c.reference = ColRecGetVect(in + kColRecReference);
    c.normal = ColRecGetVect(in + kColRecNormal);
    c.depth = LoadLEFloat(in + kColRecDepth);
    for (int i = 0; i < COLISION_MAX_POINTS; ++i)
        c.points[i] = ColRecGetVect(in + kColRecPoints + 12 * i);
    // The byte goes back through a signed type, so a count of -1 stored as 0xFF returns as -1, not
    // 255.
    c.nPoints = static_cast<int8_t>(in[kColRecCount]);
    c.edgeContact = static_cast<int32_t>(LoadLE32(in + kColRecEdge));
    c.faceContact = static_cast<int32_t>(LoadLE32(in + kColRecFace));
}

int PhysWriteColision(cByteStream* s, const _tColision& c)
{
    uint8_t b[PHYS_COLISION_RECORD_SIZE];
    PhysColisionToBytes(c, b);
    return s->Write(b, PHYS_COLISION_RECORD_SIZE) ? 1 : 0;
}

int PhysReadColision(cByteStream* s, _tColision& c)
{
    uint8_t b[PHYS_COLISION_RECORD_SIZE];
    // The size is tested before Read, and the bytes go to a local buffer first, so a refusal
    // leaves c as it was.
    if (s->GetReadByteSize() < PHYS_COLISION_RECORD_SIZE || !s->Read(b, PHYS_COLISION_RECORD_SIZE))
        return 0;
    PhysColisionFromBytes(b, c);
    return 1;
}
