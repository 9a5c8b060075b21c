#pragma once
// The path finder a map carries and the solutions it hands out.
//
// cPathFinderInterface: two kinds exist, the area path finder (chunk
// NEWPATHGRID, GetType 1) and the waypoint grid (chunks PATH and PATHEXTRA,
// GetType 0). The world owns the one it keeps and deletes it through the
// virtual destructor; the host talks to it only through this interface and
// cPathSolInterface. Every operation has a neutral body, so a kind overrides
// only what it supports and a caller may call any operation on any finder.
//
//   cPathSolInterface* sol = finder->CreateSolution(myBlocker);
//   finder->FindSolution(from, to, sol);      // queued
//   ... each frame: finder->Update(); if (sol->Completed()) read the path ...
//   finder->DestroySolution(sol);             // before the finder goes
//
// The path-finding subsystem sets the two factories; while they are unset
// the world keeps the payload bytes as they are (world/path_finder_blob.h).
#include <cstdint>
#include <cstdio>

#include "math/aabb.h"
#include "math/vector.h"

class cBspTree;
class cFile;
struct tArea;

// What the debug drawing shows: the area finder reads it as a level (1 the
// cells, 2 also their moves and jump links, 3 also the deflectors); the
// waypoint grid as a set of bits.
enum eDrawGridType
{
    DRAW_GRID_NONE = 0,
    DRAW_GRID_CELLS = 1,
    DRAW_GRID_MOVES = 2,
    DRAW_GRID_DEFLECTORS = 3,
};

// The area finder's current-area record, also its walk-distance cache:
// callers only hold the pointer SetPosCache returns.
struct tAreaCache
{
    int areaX;              // area column and row
    int areaZ;
    int firstX;             // the area's first cell
    int firstZ;
    int cellX;              // the cached position's cell (SetPosCache)
    int cellZ;
    int layer;              // the current area's layer; -1 empty
    int areaIndex;          // -1 empty
    const tArea* area;      // the area's record
    int ownBlocker;         // the requester's blocker (SetPosCache)
    tVect3 pos;             // the cached, snapped position (SetPosCache)
    float floorMin;         // the area's lowest floor, in cells of height
    float floorSpan;        // its highest floor minus its lowest, in cells
    const uint8_t* mask;    // the area's A x A mask, null for an empty area
};

// A path request and its answer. m_ownBlocker is the requester's own
// blocker in the finder that made it (-1 none): the area finder switches it
// off while it works for this solution.
class cPathSolInterface
{
public:
    cPathSolInterface() = default;
    cPathSolInterface(const cPathSolInterface&) = default;
    cPathSolInterface& operator=(const cPathSolInterface&) = default;
    virtual ~cPathSolInterface() {}

    // Shows the path.
    virtual void Draw() {}
    // The per-frame hook.
    virtual void Update() {}
    // Drops the path and withdraws a pending search.
    virtual void Reset() {}
    // 1 when the solution holds no path.
    virtual int Empty() { return 1; }
    // 1 once the search has ended.
    virtual int Completed() { return 0; }
    // Continues a search (waypoint grid only).
    virtual int ContinueSolution() { return 0; }
    // The path's points from start to goal, in world space; (0, 0, 0)
    // outside the path.
    virtual int GetNodeCount() { return 0; }
    virtual tVect3 GetNode(int index) { return tVect3(0.0f, 0.0f, 0.0f); }
    // How point index is reached: 1 walk, 2 jump link; -1 unknown.
    virtual int GetLinkType(int index) { return -1; }
    virtual int CheckBlockers() { return 0; }
    // The path's length in world units.
    virtual float GetLength() { return 0.0f; }

    int32_t m_ownBlocker = -1;
};

class cPathFinderInterface
{
public:
    cPathFinderInterface() = default;
    cPathFinderInterface(const cPathFinderInterface&) {}
    cPathFinderInterface& operator=(const cPathFinderInterface&) { return *this; }
    virtual ~cPathFinderInterface() {}

    // Advances pending searches; the host calls it once per frame.
    virtual void Update() {}
    // A dynamic obstacle (world box): its index, -1 when not supported.
    virtual int AddBlocker(tAABB& box) { return -1; }
    virtual void RemoveBlocker(int index) {}
    virtual void UpdateBlocker(int index, tAABB& box) {}
    // A soft repulsor round a position: its index, -1 when not supported.
    virtual int AddDeflector(const tVect3& position, float radius, float strength) { return -1; }
    virtual void RemoveDeflector(int index) {}
    virtual void EnableDeflector(int index, int enable) {}
    virtual void UpdateDeflector(int index, const tVect3& position, float radius, float strength) {}
    // Starts a search into the solution: 1 accepted (it may finish later),
    // 0 failed at once (the solution is then completed without a path).
    virtual int FindSolution(const tVect3& from, const tVect3& to, cPathSolInterface* solution) { return 0; }
    // Debug drawing of the data inside the box.
    virtual void Draw(tAABB& box, tVect3 viewpoint, eDrawGridType what) {}
    // Reads the chunk payload at the file's position: 1, or 0 on failure.
    virtual int Load(cFile* file) { return 0; }
    // Writes the payload Load reads.
    virtual void Save(FILE* file) {}
    // Scales the path data by the factor.
    virtual void Scale(float factor) {}
    // The grid kind's world, given before it loads; the area kind ignores it.
    virtual void SetBSP(cBspTree* world) {}
    // The grid's second block: 1, or 0 on failure.
    virtual int SaveExtra(FILE* file) { return 1; }
    virtual int LoadExtra(cFile* file) { return 1; }
    // How far one walks straight from `from` along the horizontal offset;
    // -1 when not supported.
    virtual float WalkDist(const tVect3& from, const tVect3& offset, int ownBlocker) { return -1.0f; }
    // Snaps and keeps a position for WalkDistCache; null when it cannot.
    virtual tAreaCache* SetPosCache(const tVect3& position, int ownBlocker) { return nullptr; }
    virtual float WalkDistCache(const tVect3& offset) { return -1.0f; }
    virtual int LoadPoints(char* name) { return 0; }
    // Forgets the effect of every obstacle.
    virtual void UnBlockAll() {}
    // A new, empty solution owned by the caller until DestroySolution.
    virtual cPathSolInterface* CreateSolution(int ownBlocker) { return nullptr; }
    virtual void DestroySolution(cPathSolInterface*& solution) {}
    // The nearest position on the walkable data.
    virtual tVect3 GetValidPos(const tVect3& position, int ownBlocker) { return tVect3(0.0f, 0.0f, 0.0f); }
    // 1 for the area path finder, 0 for the grid, -1 for neither.
    virtual int GetType() { return -1; }
};

// Makers of the two kinds, set by the path-finding subsystem; null until then.
inline cPathFinderInterface* (*g_pfnMakeAreaPathFinder)() = nullptr;
inline cPathFinderInterface* (*g_pfnMakePathGrid)() = nullptr;
