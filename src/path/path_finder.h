#pragma once
// cPathFinderInterface: the path data a map carries, as the world reads,
// writes and scales it. Two kinds exist: the area path finder (chunk
// NEWPATHGRID, GetType 1) and the waypoint grid (chunks PATH and
// PATHEXTRA, GetType 0). The world owns the one it keeps and deletes it
// through the virtual destructor.
//
// The path-finding subsystem sets the two factories; while they are unset
// the world keeps the payload bytes as they are (world/path_finder_blob.h).
#include <cstdio>

class cBspTree;
class cFile;

class cPathFinderInterface
{
public:
    virtual ~cPathFinderInterface() {}

    // Reads the chunk payload at the file's position: 1, or 0 on failure.
    virtual int Load(cFile* file) = 0;
    // Reads the grid's extra payload: 1, or 0 on failure.
    virtual int LoadExtra(cFile* file) = 0;
    // Writes the payloads Load and LoadExtra read.
    virtual void Save(FILE* file) = 0;
    virtual void SaveExtra(FILE* file) = 0;
    // 1 for the area path finder, 0 for the grid.
    virtual int GetType() = 0;
    // Scales the path data by the factor.
    virtual void Scale(float factor) = 0;
    // The grid kind's world, given before it loads; the area kind ignores it.
    virtual void SetBSP(cBspTree* world) {}
};

// Makers of the two kinds, set by the path-finding subsystem; null until then.
inline cPathFinderInterface* (*g_pfnMakeAreaPathFinder)() = nullptr;
inline cPathFinderInterface* (*g_pfnMakePathGrid)() = nullptr;
