// The area path solution, and the finder's making and releasing of it.
#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"

cAreaPathSol::cAreaPathSol(cAreaPathFinder* finder, int ownBlocker) : m_pFinder(finder)
{
    m_ownBlocker = ownBlocker;
}

cAreaPathSol::~cAreaPathSol()
{
    // Reset withdraws the search and frees the path while the finder can still be reached;
    // ForgetSolution then takes the object off the finder's list.
    GUARD_BEGIN("cAreaPathSol::~cAreaPathSol");
    Reset();
    if (m_pFinder)
        m_pFinder->ForgetSolution(this);
    GUARD_END;
}

void cAreaPathSol::FreePath()
{
    if (m_pPoints)
        cDebugSystem::SafeFree(m_pPoints);
    if (m_pLinkTypes)
        cDebugSystem::SafeFree(m_pLinkTypes);
    // With null pointers and a count of 0, a second call frees nothing and GetNode and GetLinkType
    // refuse every index.
    m_pPoints = nullptr;
    m_pLinkTypes = nullptr;
    m_nCount = 0;
}

void cAreaPathSol::Reset()
{
    GUARD_BEGIN("cAreaPathSol::Reset");
    // The search is withdrawn before the path is freed, so the finder has no pending work on a
    // solution being emptied.
    if (m_pFinder)
        m_pFinder->AbortSearch(this);
    FreePath();
    m_nReached = 0;
    m_nState = AREA_SOL_NONE;
    GUARD_END;
}

tVect3 cAreaPathSol::GetNode(int index)
{
    if (index < 0 || index >= m_nCount)
        return tVect3(0.0f, 0.0f, 0.0f);
    return m_pPoints[index];
}

int cAreaPathSol::GetLinkType(int index)
{
    if (index < 0 || index >= m_nCount)
        return -1;
    return m_pLinkTypes[index];
}

float cAreaPathSol::GetLength()
{
    if (m_nState != AREA_SOL_DONE)
        return 0.0f;
    // A path of one point or none has length 0; (0, 0, 0), (3, 0, 4), (3, 2, 4) gives 5 + 2 = 7.
    float length = 0.0f;
    for (int i = 1; i < m_nCount; ++i)
    {
        const tVect3 d = m_pPoints[i] - m_pPoints[i - 1];
        length += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return length;
}

int cAreaPathSol::GoalReached()
{
    return m_nState == AREA_SOL_DONE && m_nReached ? 1 : 0;
}

cPathSolInterface* cAreaPathFinder::CreateSolution(int ownBlocker)
{
    GUARD_BEGIN("cAreaPathFinder::CreateSolution");
    cAreaPathSol* sol = snew<cAreaPathSol>(this, ownBlocker);
    // The list only tracks the solution; the caller holds it until DestroySolution.
    m_solutions.Add(&sol);
    return sol;
    GUARD_END;
}

void cAreaPathFinder::DestroySolution(cPathSolInterface*& solution)
{
    GUARD_BEGIN("cAreaPathFinder::DestroySolution");
    if (!solution)
    {
        DeleteHelper(nullptr);   // logs the release of nothing
        return;
    }
    cPathSolInterface* old = solution;
    // The caller's pointer is cleared before the delete. The list needs no care here, as the
    // destructor calls ForgetSolution.
    solution = nullptr;
    sdelete(old);
    GUARD_END;
}

void cAreaPathFinder::ForgetSolution(cAreaPathSol* solution)
{
    AbortSearch(solution);
    for (int i = 0; i < m_solutions.GetCount(); ++i)
        if (m_solutions[i] == solution)
        {
            // CreateSolution adds a solution once, so the loop can end at the first match.
            m_solutions.RemoveFast(i);
            return;
        }
}
