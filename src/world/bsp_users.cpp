// Query accounting: log-ins, log-outs and the reports.
#include "core/debug_system.h"
#include "core/guard.h"
#include "world/bsp_tree.h"

// Keeps a stack of logged-in users whose top is the current one, and turns the per-user counters
// into log text. LogIn pushes and LogOut pops, so the calls must nest like brackets. The reports
// sum each query kind over the users; the full report prints shares of that sum, while the delta
// report prints its change since the totals it stored last time.
const char* const g_bspUserNames[BSP_USERS] = {"AI", "PHYSICS", "LIGHT", "SOUND", "PATHFIND", "SHOOT", "BSP", "ANONYMOUS"};

// Indexed by query kind, so a new kind needs its name at the same position as in the enum.
const char* const g_bspQueryNames[BSP_QUERY_KINDS] = {
    "Draw()",           "GetLeaf()",          "GetZone()",         "GetContent()",         "EntSeeEnt()",
    "EntSeeEnt(eyes)",  "EntsInBound()",      "AIsInBound()",      "ModelsInBound()",      "BreakableInBound()",
    "LeafsInBound()",   "SurfsInBound()",     "LightSurfsInBound()", "ProjSurfsInBound()", "CollSurfsInBound()",
    "CollDataInBound()", "EntInWater()",      "RayHit(in)",        "RayHit(in,out)",       "Point2Point(flags)",
    "Point2Point(bsp)", "PointInSolid()",     "SetHitCache()",     "HitCache()",           "DirShadow()",
    "PointShadowFake()", "CircleShadow()",    "BoxShadow()"};

namespace
{
// Totals printed by the last delta line.
int32_t s_previousTotals[BSP_QUERY_KINDS] = {};

// Adds as unsigned because the counters may wrap and signed overflow is undefined: 2147483647 plus
// 1 comes out as -2147483648.
int32_t KindTotal(int kind)
{
    uint32_t total = 0;
    for (const tBspUser& u : cBspTree::users)
        total += uint32_t(u.queries[kind]);
    return int32_t(total);
}
}   // namespace

// A refused login changes neither the stack, the current user nor the login count.
void cBspTree::LogIn(int u)
{
    GUARD_BEGIN("cBspTree::LogIn");
    if (u < 0 || u >= BSP_USERS)
    {
        cDebugSystem::SendToLog(CH_BSP, "invalid login attempted by user %d !!!\n", u);
        return;
    }
    if (userStackPtr >= BSP_USER_STACK)
    {
        cDebugSystem::SendToLog(CH_BSP, "login of %s refused: %d logins nested !!!\n", g_bspUserNames[u],
                                userStackPtr);
        return;
    }
    // Kept equal to the stack top; LogOut compares against it.
    user = u;
    userStack[userStackPtr++] = u;
    ++users[u].logins;
    GUARD_END;
}

void cBspTree::LogOut(int u)
{
    GUARD_BEGIN("cBspTree::LogOut");
    // Only the innermost login can end: after AI then LIGHT, logging out AI is refused and LIGHT
    // stays current.
    if (u != user || userStackPtr <= 0)
    {
        const char* who = u >= 0 && u < BSP_USERS ? g_bspUserNames[u] : "?";
        cDebugSystem::SendToLog(CH_BSP, "invalid logout attempted by %s; current login %s !!!\n", who,
                                g_bspUserNames[user]);
        return;
    }
    --userStackPtr;
    // Falls back to the login below: after AI then LIGHT, ending LIGHT gives AI, and ending AI
    // gives ANONYMOUS.
    user = userStackPtr > 0 ? userStack[userStackPtr - 1] : BSP_USER_ANONYMOUS;
    GUARD_END;
}

// Zeroes the login and query counts only; the stack and current user stay. The index is used as
// given, so it must lie in 0..BSP_USERS-1.
void cBspTree::ClearUser(int u)
{
    GUARD_BEGIN("cBspTree::ClearUser");
    users[u] = tBspUser{};
    GUARD_END;
}

void cBspTree::UsersReport()
{
    GUARD_BEGIN("cBspTree::UsersReport");
    cDebugSystem::SendToLog(CH_BSP, "=========== bsp users report ==========\n");
    for (int k = 0; k < BSP_QUERY_KINDS; ++k)
    {
        const int32_t total = KindTotal(k);
        // Skipping unused kinds also keeps the percentage below from dividing by zero. With a
        // total of 200, a user with 50 queries shows 25.00%.
        if (!total)
            continue;
        cDebugSystem::SendToLog(CH_BSP, " *** %s = %d\n", g_bspQueryNames[k], int(total));
        for (int u = 0; u < BSP_USERS; ++u)
            if (users[u].queries[k])
                cDebugSystem::SendToLog(CH_BSP, "\t%s = %.2f%%\n", g_bspUserNames[u],
                                        double(users[u].queries[k]) * 100.0 / double(total));
    }
    cDebugSystem::SendToLog(CH_BSP, " log sessions:\n");
    for (int u = 0; u < BSP_USERS; ++u)
        if (users[u].logins)
            cDebugSystem::SendToLog(CH_BSP, " %s = %d\n", g_bspUserNames[u], int(users[u].logins));
    cDebugSystem::SendToLog(CH_BSP, "==========================================\n");
    GUARD_END;
}

void cBspTree::DeltaUsersReport()
{
    GUARD_BEGIN("cBspTree::DeltaUsersReport");
    // Opens one log line that the loop extends piece by piece; the newline comes only after the
    // last kind.
    cDebugSystem::SendToLog(CH_BSP, "LOG:");
    for (int k = 0; k < BSP_QUERY_KINDS; ++k)
    {
        const int32_t total = KindTotal(k);
        if (!total)
            continue;
        // Unsigned subtraction keeps the difference right across a wrap: from 2147483647 to
        // -2147483648 prints 1. A used kind without new queries prints 0.
        cDebugSystem::SendToLog(-1, "  %s=%d", g_bspQueryNames[k],
                                int(int32_t(uint32_t(total) - uint32_t(s_previousTotals[k]))));
        s_previousTotals[k] = total;
    }
    cDebugSystem::SendToLog(-1, "\n");
    GUARD_END;
}

void cBspTree::UserReport(int)
{
}
