// Named states: opening, closing, the registry of open states and their
// memory through the tracked allocator.
// unity build: alone, it includes Lua's own headers, whose lua_* macros the
// engine's Lua layer header declares as functions.
#include <cstdio>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"
#include "io/lua_internal.h"

namespace {

struct tLuaNamedState
{
    lua_State* L;
    char name[ENGLUA_NAME_SIZE];
};

// Open states in opening order (a close moves the last one into the gap);
// exists while at least one listed state is open.
cList<tLuaNamedState>* g_pLuaStates = nullptr;

// Anything larger is refused outright, as the 32-bit core did.
constexpr size_t kMaxBlock = 0xFFFFFFFDu;

unsigned long long Address(const void* pointer)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
}

// A failed allocation, reported with the figures of the request.
void LogFailedAlloc(const tLuaStateInfo* info, const void* block, size_t size)
{
    cDebugSystem::SendToLog(LOG_ERROR, "L = 0x%016llx\n", Address(info ? info->L : nullptr));
    cDebugSystem::SendToLog(LOG_ERROR, "block = 0x%016llx\n", Address(block));
    cDebugSystem::SendToLog(LOG_ERROR, "size = %zu\n", size);
}

// An error with no protected call around it (the engine touched the state
// outside a script run and the core failed): an engine error, since the
// core's own answer would be to end the process.
int Panic(lua_State* L)
{
    GUARD_BEGIN("lua_panic");
    LuaLayer::RethrowPending(LuaLayer::InfoOf(L));
    const char* text = lua_tostring(L, -1);
    ENGINE_ERROR(LOG_ERROR, "LUA: '%s'\n", text ? text : "(no message)");
    GUARD_END;
}

struct tOpening
{
    tLuaStateInfo* info;
    int stackSize;
};

// The protected part of opening: stack room, the core's "_ERRORMESSAGE",
// the error reporter kept in the registry for every protected call.
int OpenState(lua_State* L)
{
    const tOpening* opening = static_cast<const tOpening*>(lua_touserdata(L, 1));
    if (opening->stackSize > 0)
        lua_checkstack(L, opening->stackSize);
    lua_pushcfunction(L, LuaLayer::DefaultErrorMessage);
    lua_setfield(L, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
    lua_pushcfunction(L, LuaLayer::ErrorReporter);
    opening->info->handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

}   // namespace

void* LuaLayer::Alloc(void* info, void* block, size_t, size_t size)
{
    if (size == 0)
    {
        if (block)
            cDebugSystem::SafeFree(block);
        return nullptr;
    }
    if (size >= kMaxBlock)
    {
        LogFailedAlloc(static_cast<tLuaStateInfo*>(info), block, size);
        return nullptr;
    }
    try
    {
        return cDebugSystem::SafeRealloc(size, block);
    }
    catch (...)
    {
        // The tracked heap has logged its out-of-memory line; the core gets
        // null (the old block stays valid) and reports a memory error.
        LogFailedAlloc(static_cast<tLuaStateInfo*>(info), nullptr, size);
        return nullptr;
    }
}

lua_State*(lua_open)(int stackSize, const char* name)
{
    GUARD_BEGIN("lua_open");
    tLuaStateInfo* info = snew<tLuaStateInfo>();
    lua_State* L = lua_newstate(LuaLayer::Alloc, info);
    if (!L)
    {
        sdelete(info);
        return nullptr;
    }
    info->L = L;
    lua_atpanic(L, Panic);
    tOpening opening = {info, stackSize};
    if (lua_cpcall(L, OpenState, &opening) != 0)
    {
        lua_close(L);
        sdelete(info);
        return nullptr;
    }

    if (!g_pLuaStates)
        g_pLuaStates = snew<cList<tLuaNamedState>>(16, 16);
    tLuaNamedState record;
    record.L = L;
    snprint(record.name, sizeof(record.name), "%s", name && *name ? name : "unknown");
    g_pLuaStates->Insert(&record);
    return L;
    GUARD_END;
}

void LuaLayer::Close(lua_State* L)
{
    GUARD_BEGIN("lua_close");
    char name[ENGLUA_NAME_SIZE] = "";
    if (g_pLuaStates && L)
    {
        for (int i = 0; i < g_pLuaStates->GetCount(); ++i)
        {
            tLuaNamedState& record = (*g_pLuaStates)[i];
            if (record.L == L)
            {
                CrtMemcpy(name, record.name, sizeof(name));
                record.L = nullptr;
                g_pLuaStates->RemoveFast(i);
                break;
            }
        }
    }
    if (g_pLuaStates && g_pLuaStates->IsEmpty())
    {
        quietsdelete(g_pLuaStates);
    }
    if (!L)
        return;
    cDebugSystem::SendToLog(LOG_ERROR, "*** LUA '%s' USES FOR GC : %dk (nblocks = %d)\n", name, GetGCCount(L),
                            GetByteCount(L));
    tLuaStateInfo* info = InfoOf(L);
    lua_close(L);
    sdelete(info);
    GUARD_END;
}

void lua_dumpstates()
{
    GUARD_BEGIN("lua_dumpstates");
    int bytes = 0;
    int kilobytes = 0;
    if (g_pLuaStates)
    {
        for (int i = 0; i < g_pLuaStates->GetCount(); ++i)
        {
            const tLuaNamedState& record = (*g_pLuaStates)[i];
            if (!record.L)
                continue;
            int stateBytes = LuaLayer::GetByteCount(record.L);
            int stateKilobytes = LuaLayer::GetGCCount(record.L);
            cDebugSystem::SendToLog(LOG_ERROR, "LuaState[%d] '%s' uses %d blocks (GC = %dk)\n", i, record.name,
                                    stateBytes, stateKilobytes);
            bytes += stateBytes;
            kilobytes += stateKilobytes;
        }
    }
    cDebugSystem::SendToLog(LOG_ERROR, "*** LUA uses %d bytes (GC = %dk)\n", bytes, kilobytes);
    GUARD_END;
}

int LuaLayer::GetGCCount(lua_State* L)
{
    return lua_gc(L, LUA_GCCOUNT, 0);
}

int LuaLayer::GetByteCount(lua_State* L)
{
    return (lua_gc(L, LUA_GCCOUNT, 0) << 10) + lua_gc(L, LUA_GCCOUNTB, 0);
}

int LuaLayer::DefaultErrorMessage(lua_State* L)
{
    const char* text = lua_tostring(L, 1);
    fprintf(stderr, "error: %s\n", text ? text : "(no message)");
    return 0;
}
