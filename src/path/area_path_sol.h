#pragma once
// cAreaPathSol: a path request to the area path finder and its answer. The
// finder that made it fills it; the host polls Completed and reads the
// points start first. It remembers its finder (cleared when the finder goes),
// so Reset withdraws a pending search from the right queue.
#include "path/area_path_records.h"
#include "path/path_finder.h"

class cAreaPathFinder;

class cAreaPathSol : public cPathSolInterface
{
public:
    cAreaPathSol(cAreaPathFinder* finder, int ownBlocker);
    ~cAreaPathSol() override;
    cAreaPathSol(const cAreaPathSol&) = delete;
    cAreaPathSol& operator=(const cAreaPathSol&) = delete;

    void Draw() override;
    void Update() override {}
    // Withdraws a pending search, frees the path; state 3.
    void Reset() override;
    int Empty() override { return m_nCount == 0 ? 1 : 0; }
    int Completed() override { return m_nState & 1; }
    int GetNodeCount() override { return m_nCount; }
    tVect3 GetNode(int index) override;
    // -1 outside the path.
    int GetLinkType(int index) override;
    int CheckBlockers() override { return 1; }
    // The sum of the straight distances between the points once finished.
    float GetLength() override;
    // 1 when finished and the last point is the goal cell.
    virtual int GoalReached();

    // Frees the points and link types (the finder fills them anew).
    void FreePath();

    cAreaPathSol* m_pNext = nullptr;   // the finder's queue
    tAreaInfo m_start = {};
    tAreaInfo m_goal = {};
    tVect3 m_vFrom;
    tVect3 m_vTo;
    int32_t m_nState = AREA_SOL_NONE;
    int32_t m_nReached = 0;
    tVect3* m_pPoints = nullptr;
    uint8_t* m_pLinkTypes = nullptr;
    int32_t m_nCount = 0;
    cAreaPathFinder* m_pFinder;        // null once the finder is gone
};
