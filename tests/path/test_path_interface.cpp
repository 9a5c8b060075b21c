// The bare interfaces answer every query with their neutral values, and a
// copied solution keeps its own blocker.
#include "path_test_support.h"

namespace {

TEST(cPathInterfaceTest, BareFinderAndSolutionGiveNeutralAnswers)
{
    cPathFinderInterface finder;
    cPathSolInterface sol;
    tAABB box(0, 0, 0, 1, 1, 1);
    const tVect3 p(1, 2, 3);
    // Every query runs while this table is initialised, top to bottom, before the first
    // comparison. Integer answers are cast to float so that all fit one row type; values as small
    // as -1, 0 and 1 convert exactly. Vectors go in as their length, which is 0 only for the null
    // vector.
    struct
    {
        const char* what;
        float value, expected;
    } rows[] = {
        {"AddBlocker", float(finder.AddBlocker(box)), -1.0f},
        {"AddDeflector", float(finder.AddDeflector(p, 1.0f, 1.0f)), -1.0f},
        {"FindSolution", float(finder.FindSolution(p, p, &sol)), 0.0f},
        {"Load", float(finder.Load(nullptr)), 0.0f},
        {"SaveExtra", float(finder.SaveExtra(nullptr)), 1.0f},
        {"LoadExtra", float(finder.LoadExtra(nullptr)), 1.0f},
        {"WalkDist", finder.WalkDist(p, p, -1), -1.0f},
        {"WalkDistCache", finder.WalkDistCache(p), -1.0f},
        {"LoadPoints", float(finder.LoadPoints(nullptr)), 0.0f},
        {"GetType", float(finder.GetType()), -1.0f},
        {"GetValidPos", VectLen(finder.GetValidPos(p, -1)), 0.0f},
        {"Empty", float(sol.Empty()), 1.0f},
        {"Completed", float(sol.Completed()), 0.0f},
        {"ContinueSolution", float(sol.ContinueSolution()), 0.0f},
        {"GetNodeCount", float(sol.GetNodeCount()), 0.0f},
        {"GetNode", VectLen(sol.GetNode(0)), 0.0f},
        {"GetLinkType", float(sol.GetLinkType(0)), -1.0f},
        {"CheckBlockers", float(sol.CheckBlockers()), 0.0f},
        {"GetLength", sol.GetLength(), 0.0f},
    };
    // EXPECT rather than ASSERT, so one wrong answer doesn't hide the rows after it; row.what
    // names the failing query.
    for (const auto& row : rows)
        EXPECT_EQ(row.value, row.expected) << row.what;
    // Pointer answers don't fit the float table and are compared on their own.
    EXPECT_EQ(finder.SetPosCache(p, -1), nullptr);
    EXPECT_EQ(finder.CreateSolution(3), nullptr);
    // A named pointer, so that the check after the call can see whether DestroySolution changed
    // it. It points at a stack object, which must not be deleted.
    cPathSolInterface* none = &sol;
    finder.DestroySolution(none);
    EXPECT_EQ(none, &sol);   // the bare finder owns nothing it could release
}

TEST(cPathInterfaceTest, CopiedSolutionKeepsItsOwnBlocker)
{
    cPathSolInterface a;
    // 7 differs from the default -1, so a copy that fell back to the default would show.
    a.m_ownBlocker = 7;
    cPathSolInterface b(a);
    // Built first and assigned afterwards, to exercise operator= and not the copy constructor
    // again.
    cPathSolInterface c;
    c = a;
    EXPECT_EQ(b.m_ownBlocker, 7);
    EXPECT_EQ(c.m_ownBlocker, 7);
    EXPECT_EQ(cPathSolInterface().m_ownBlocker, -1);
}

}   // namespace
