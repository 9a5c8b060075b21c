// The call stack as error handlers see it: levels without the layer's own
// error reporter, and functions named by their globals when the caller
// cannot name them.
#include <cstring>

#include "core/guard.h"
#include "io/lua_internal.h"

namespace {

// 1 when the core's level k runs the layer's error reporter.
int IsReporterLevel(lua_State* L, lua_Debug* core)
{
    if (!lua_getinfo(L, "f", core))
        return 0;
    const int reporter = lua_tocfunction(L, -1) == LuaLayer::ErrorReporter;
    lua_pop(L, 1);
    return reporter;
}

// The name of the global holding the function on top of the stack (popped),
// null when none does.
const char* GlobalNameOf(lua_State* L)
{
    const char* found = nullptr;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        if (!found && lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, -3))
            found = lua_tostring(L, -2);   // the key lives in the globals table
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

}   // namespace

int LuaLayer::GetStack(lua_State* L, int level, tLuaFrameInfo* info)
{
    GUARD_BEGIN("lua_getstack");
    if (!L || !info || level < 0)
        return 0;
    lua_Debug core;
    int seen = 0;
    for (int k = 0; lua_getstack(L, k, &core); ++k)
    {
        if (IsReporterLevel(L, &core))
            continue;
        if (seen++ == level)
        {
            info->level = k;
            return 1;
        }
    }
    return 0;
    GUARD_END;
}

int LuaLayer::GetInfo(lua_State* L, const char* what, tLuaFrameInfo* info)
{
    GUARD_BEGIN("lua_getinfo");
    if (!L || !what || !info || what[0] == '>')
        return 0;
    lua_Debug core;
    if (!lua_getstack(L, info->level, &core))
        return 0;
    char options[8];
    size_t n = 0;
    for (const char* c = what; *c && n + 1 < sizeof(options); ++c)
        if (strchr("nSlu", *c) && !memchr(options, *c, n))
            options[n++] = *c;
    options[n] = 0;
    if (!lua_getinfo(L, options, &core))
        return 0;
    if (strchr(options, 'n'))
    {
        info->name = core.name;
        info->namewhat = core.namewhat;
        if (!info->name && lua_getinfo(L, "f", &core))
        {
            info->name = GlobalNameOf(L);
            info->namewhat = info->name ? "global" : "";
        }
    }
    if (strchr(options, 'S'))
    {
        info->what = core.what;
        info->source = core.source;
        info->linedefined = core.linedefined;
        static_assert(sizeof(info->short_src) == LUA_IDSIZE, "the core's source size");
        memcpy(info->short_src, core.short_src, sizeof(info->short_src));
    }
    if (strchr(options, 'l'))
        info->currentline = core.currentline;
    if (strchr(options, 'u'))
        info->nups = core.nups;
    return 1;
    GUARD_END;
}
