// The light payload of generated maps, written field by field.
#include "worldgen_lights.h"

#include "io/stream_endian.h"
#include "math/vector.h"

namespace
{

class cPayload
{
public:
    void F32(float v)
    {
        uint8_t b[4];
        StoreLEFloat(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        StoreLE32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void Vect(const tVect3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // Type word, base record and links of one light.
    void Light(uint32_t type, const tVect3& pos, const float rgb[3], float range, uint32_t switchMode, uint32_t style,
               const std::vector<int>& links)
    {
        U32(type);
        Vect(pos);
        F32(rgb[0]);
        F32(rgb[1]);
        F32(rgb[2]);
        F32(1.0f);
        F32(range);
        U32(switchMode);
        U32(1);   // on
        U32(style);
        U32(0);   // reserved
        U32(uint32_t(links.size()));
        for (int s : links)
        {
            U32(uint32_t(s));
            U32(0);   // bit 0 of the surface's light-map state
        }
    }
    std::vector<uint8_t> m_bytes;
};

}   // namespace

std::vector<uint8_t> WorldGenLightPayload(const std::vector<tWorldGenLightRoom>& rooms, const tAABB& world)
{
    cPayload p;
    p.F32(0.35f);
    p.F32(0.35f);
    p.F32(0.4f);
    p.F32(1.0f);
    p.U32(uint32_t(2 + rooms.size()));
    // The sun first: the light objects are lit by, shining down from above.
    const tVect3 top((world.min.x + world.max.x) * 0.5f, world.max.y, (world.min.z + world.max.z) * 0.5f);
    const float sun[3] = {1.0f, 0.95f, 0.8f};
    p.Light(3, top, sun, 0.0f, 0, 0, {});
    p.Vect(Unit(tVect3(0.2f, -1.0f, 0.3f)));
    static const float kRoomColours[4][3] = {{1.0f, 0.6f, 0.3f}, {0.4f, 0.7f, 1.0f}, {0.6f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.8f}};
    for (size_t r = 0; r < rooms.size(); ++r)
    {
        const tAABB& b = rooms[r].box;
        const tVect3 centre = (b.min + b.max) * 0.5f;
        p.Light(0, centre, kRoomColours[r % 4], VectLen(b.max - b.min) * 0.6f, 1,
                r == 0 ? WORLDGEN_STYLE_THROB : WORLDGEN_STYLE_ON, rooms[r].surfaces);
    }
    // A fixed spot light under the first room's ceiling, aimed down.
    const tAABB& first = rooms.empty() ? world : rooms[0].box;
    const float spot[3] = {0.9f, 0.9f, 1.0f};
    p.Light(1, tVect3((first.min.x + first.max.x) * 0.5f, first.max.y - 4.0f, (first.min.z + first.max.z) * 0.5f), spot,
            (first.max.y - first.min.y) * 2.0f, 0, 0, {});
    p.F32(25.0f);
    p.F32(20.0f);
    p.Vect(tVect3(0.0f, -1.0f, 0.0f));
    return p.m_bytes;
}
