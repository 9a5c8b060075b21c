#pragma once
// A world standing on a stand-in ground instead of a terrain: what the
// shadow tests project onto.
#include <algorithm>
#include <cmath>
#include <vector>

#include "world/bsp_tree.h"

// A flat ground at y = 0 made of unit cells (two triangles each) over
// -16..16, answered whole for every cell the query box reaches; records
// what it was asked.
class cGroundWorld : public cBspTree
{
public:
    void TerrainTrisInBound(const tAABB& box, tTerBuffer& buf, int clip) override
    {
        m_lastBox = box;
        m_lastClip = clip;
        m_nPlanes = 0;
        Fill(box, buf);
    }
    void TerrainTrisInVolume(const tAABB& box, const _tPlane* planes, int numPlanes, tTerBuffer& buf,
                             int clip) override
    {
        m_lastBox = box;
        m_lastClip = clip;
        m_nPlanes = numPlanes;
        for (int i = 0; i < numPlanes && i < 8; ++i)
            m_planes[i] = planes[i];
        Fill(box, buf);
    }
    void Fill(const tAABB& box, tTerBuffer& buf)
    {
        buf.vertexCount = buf.indexCount = 0;
        if (m_fixed.size())
        {
            for (size_t i = 0; i < m_fixed.size(); ++i)
                buf.verts[i] = m_fixed[i];
            for (size_t i = 0; i < m_fixed.size(); ++i)
                buf.indices[i] = uint16_t(i);
            buf.vertexCount = buf.indexCount = int(m_fixed.size());
            return;
        }
        if (box.min.y > 0.0f || box.max.y < 0.0f)
            return;
        const int x0 = std::max(-16, int(std::floor(box.min.x))), x1 = std::min(16, int(std::ceil(box.max.x)));
        const int z0 = std::max(-16, int(std::floor(box.min.z))), z1 = std::min(16, int(std::ceil(box.max.z)));
        for (int x = x0; x < x1; ++x)
            for (int z = z0; z < z1; ++z)
            {
                if (buf.vertexCount + 4 > buf.vertexCapacity || buf.indexCount + 6 > buf.indexCapacity)
                    return;
                const int b = buf.vertexCount;
                buf.verts[b] = tVect3(float(x), 0, float(z));
                buf.verts[b + 1] = tVect3(float(x), 0, float(z + 1));
                buf.verts[b + 2] = tVect3(float(x + 1), 0, float(z + 1));
                buf.verts[b + 3] = tVect3(float(x + 1), 0, float(z));
                for (int k : {0, 1, 2, 0, 2, 3})
                    buf.indices[buf.indexCount++] = uint16_t(b + k);
                buf.vertexCount += 4;
            }
    }
    std::vector<tVect3> m_fixed;   // when set: these triangles, whatever the box
    tAABB m_lastBox;
    int m_lastClip = -1;
    _tPlane m_planes[8];
    int m_nPlanes = 0;
};
