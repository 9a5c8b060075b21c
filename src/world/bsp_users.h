#pragma once
// Query accounting of the world: every query is counted against the
// subsystem logged in at the moment (cBspTree::LogIn / LogOut), so the host
// can see who asks the world how much (cBspTree::UsersReport).
#include <cstdint>

// The users, in the order of their report names.
enum
{
    BSP_USER_AI = 0,
    BSP_USER_PHYSICS,
    BSP_USER_LIGHT,
    BSP_USER_SOUND,
    BSP_USER_PATHFIND,
    BSP_USER_SHOOT,
    BSP_USER_BSP,
    BSP_USER_ANONYMOUS,
    BSP_USERS
};

// The query kinds, in the order of their report names.
enum
{
    BSP_QUERY_DRAW = 0,
    BSP_QUERY_GET_LEAF,
    BSP_QUERY_GET_ZONE,
    BSP_QUERY_GET_CONTENT,
    BSP_QUERY_ENT_SEE_ENT,
    BSP_QUERY_ENT_SEE_ENT_EYES,
    BSP_QUERY_ENTS_IN_BOUND,
    BSP_QUERY_AIS_IN_BOUND,
    BSP_QUERY_MODELS_IN_BOUND,
    BSP_QUERY_BREAKABLE_IN_BOUND,
    BSP_QUERY_LEAFS_IN_BOUND,
    BSP_QUERY_SURFS_IN_BOUND,
    BSP_QUERY_LIGHT_SURFS_IN_BOUND,
    BSP_QUERY_PROJ_SURFS_IN_BOUND,
    BSP_QUERY_COLL_SURFS_IN_BOUND,   // nothing counts it
    BSP_QUERY_COLL_DATA_IN_BOUND,
    BSP_QUERY_ENT_IN_WATER,
    BSP_QUERY_RAY_HIT,
    BSP_QUERY_RAY_HIT_IN_OUT,
    BSP_QUERY_POINT2POINT_FLAGS,
    BSP_QUERY_POINT2POINT_BSP,
    BSP_QUERY_POINT_IN_SOLID,
    BSP_QUERY_SET_HIT_CACHE,
    BSP_QUERY_HIT_CACHE,
    BSP_QUERY_DIR_SHADOW,
    BSP_QUERY_POINT_SHADOW_FAKE,
    BSP_QUERY_CIRCLE_SHADOW,
    BSP_QUERY_BOX_SHADOW,
    BSP_QUERY_KINDS
};

// Depth of the log-in stack.
enum
{
    BSP_USER_STACK = 1024
};

// One user's totals: log-ins and one counter per query kind (32-bit, wrapping).
struct tBspUser
{
    int32_t logins;
    int32_t queries[BSP_QUERY_KINDS];
};

// Report names, indexed by user id and by query kind.
extern const char* const g_bspUserNames[BSP_USERS];
extern const char* const g_bspQueryNames[BSP_QUERY_KINDS];
