// The shader manager: its Lua state and the script files that run in it,
// the shader list with reference counts and load batches, reloads, model
// duplicates, queries, shader time and the precache of every shader.
#include "render/shader_manager.h"

#include <string>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "render/precache_block.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"

// Runs shader scripts in one Lua state and keeps the shaders they describe in an indexed,
// reference-counted list. ExecuteScript defines global Lua functions; LoadShader calls the one
// with the shader's name, whose API calls fill a new shader's description, and Compile processes
// it at once or when the outermost EndShadersLoad closes a batch. Callers hold slot indices, so
// removal empties a slot and moves no other shader, and m_names has to change together with the
// list. Loading, reloading and restoring from a precache all call the script function again, so
// the scripts must have run in the current Lua state first.
cShaderManager* shaderManager = nullptr;

namespace {

// Appended to the world shader's name for its model duplicate, so both can stand in m_names:
// "Wall" gives "Wall_duplicate_bsp".
const char kDuplicateSuffix[] = "_duplicate_bsp";

// A script file's name as the loaded-script list keeps it.
std::string NormalisedScriptName(const char* file)
{
    // A null file becomes the empty name. "Shaders\walls.lua" and "shaders/Walls.lua" both become
    // "SHADERS/WALLS.LUA", so one file spelt two ways counts as one script.
    std::string name = file ? file : "";
    for (char& c : name)
    {
        if (c == '\\')
            c = '/';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// Delimiters of the shader-name scan.
inline bool IsNameDelimiter(char c)
{
    // The end of the text is no delimiter: NextToken tests for it separately, so its loops cannot
    // run past the terminator.
    return c == ' ' || c == ',' || c == '\t' || c == '(' || c == ')' || c == '\n';
}

// The next token of text at or after at: its start and end (end == start at the end of the text).
void NextToken(const char* text, size_t& at, size_t& start, size_t& end)
{
    // Unlike a splitting tokenizer this leaves the text unchanged and reports offsets. On return
    // at equals end, so the next call continues behind this token: in "function wall()" the first
    // call gives 0 to 8, the second 9 to 13.
    while (text[at] && IsNameDelimiter(text[at]))
        ++at;
    start = at;
    while (text[at] && !IsNameDelimiter(text[at]))
        ++at;
    end = at;
}

// A tracked block freed on every way out.
struct tTextBlock
{
    char* text = nullptr;
    ~tTextBlock() { quietsfree(text); }
};

}   // namespace

// ---- life ---------------------------------------------------------------------------------

cShaderManager::cShaderManager()
    : m_pShaderNames(nullptr),
      m_pLoadedScripts(nullptr),
      m_fAnimateTime(0.0f),
      m_nFlags(0),
      m_nAppGame(0),
      m_pLua(nullptr),
      m_pShaders(nullptr),
      m_nFirstFree(0),
      m_nShaderCount(0),
      m_nBatchDepth(0),
      m_bLoadTextures(1),
      m_pFunctionManager(nullptr),
      m_bFunctionManagerBorrowed(0)
{
    // The lists have to exist before CreateScriptLua, and the destructor walks them without a null
    // test.
    GUARD_BEGIN("cShaderManager::cShaderManager");
    m_pShaderNames = snew<cList<char*>>(16, 16);
    m_pShaders = snew<cList<cShader*>>(4096, 4096);
    // A function manager already installed in cShader is shared and stays with its owner.
    // Otherwise this manager makes one and installs it, and the borrowed flag stays 0 so that the
    // destructor knows to delete it.
    if (cShader::GetFunctionManager())
    {
        m_pFunctionManager = cShader::GetFunctionManager();
        m_bFunctionManagerBorrowed = 1;
    }
    else
    {
        m_pFunctionManager = snew<cShaderFunctionManager>();
        cShader::SetFunctionManager(m_pFunctionManager);
    }
    m_pLoadedScripts = snew<cList<char*>>(407, 32);
    CreateScriptLua();
    GUARD_END;
}

cShaderManager::~cShaderManager()
{
    // Shaders go first, while the Lua state and the function manager still exist. The strings in
    // the two name lists are owned here and are freed before the lists that hold their pointers.
    GUARD_BEGIN("cShaderManager::~cShaderManager");
    DeleteAll();
    quietsdelete(m_pBatchColorGen);
    quietsdelete(m_pShaders);
    if (m_pLua)
        lua_close(m_pLua);
    m_pLua = nullptr;
    for (int i = 0; i < m_pShaderNames->GetCount(); ++i)
        quietsfree((*m_pShaderNames)[i]);
    quietsdelete(m_pShaderNames);
    if (!m_bFunctionManagerBorrowed)
    {
        // The shared pointer is cleared just when it still names this manager's object; a function
        // manager installed by somebody else in the meantime stays in place.
        if (cShader::GetFunctionManager() == m_pFunctionManager)
            cShader::SetFunctionManager(nullptr);
        quietsdelete(m_pFunctionManager);
    }
    m_pFunctionManager = nullptr;
    for (int i = 0; i < m_pLoadedScripts->GetCount(); ++i)
        quietsfree((*m_pLoadedScripts)[i]);
    quietsdelete(m_pLoadedScripts);
    GUARD_END;
}

// ---- the Lua state ------------------------------------------------------------------------

void cShaderManager::CreateScriptLua()
{
    // Makes the state and registers what scripts may call: the shader description API, LoadHeader,
    // ShaderTrace and, once a renderer exists, its capabilities. On failure m_pLua stays null, and
    // the methods that run scripts or look up functions then return 0.
    GUARD_BEGIN("cShaderManager::CreateScriptLua");
    m_pLua = lua_open(256, "ShaderManager");
    if (!m_pLua)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "cShaderManager: the Lua state cannot be made\n");
        return;
    }
    cShaderInterfaceScript::ExportLoadingFuctions(m_pLua);
    lua_register(m_pLua, "LoadHeader", s_LoadHeader);
    lua_register(m_pLua, "ShaderTrace", s_ShaderTrace);
    if (render)
        render->ExportRenderCapability(m_pLua);
    GUARD_END;
}

void cShaderManager::DeleteScriptLua()
{
    // The loaded-script list is emptied together with the state. The functions those files defined
    // are gone, and a name left in the list would make ExecuteScript skip the file that has to
    // define them again. The shader names gathered from the texts are kept.
    GUARD_BEGIN("cShaderManager::DeleteScriptLua");
    if (m_pLua)
        lua_close(m_pLua);
    m_pLua = nullptr;
    for (int i = 0; i < m_pLoadedScripts->GetCount(); ++i)
        quietsfree((*m_pLoadedScripts)[i]);
    m_pLoadedScripts->Reset();
    GUARD_END;
}

void cShaderManager::ResetScripts()
{
    // Gives an empty script environment; shaders already in the list are untouched. The caller has
    // to execute the script files again before LoadShader or ReloadShader can find their
    // functions.
    GUARD_BEGIN("cShaderManager::ResetScripts");
    DeleteScriptLua();
    CreateScriptLua();
    if (render && m_pLua)
        render->ExportRenderCapability(m_pLua);
    GUARD_END;
}

// ---- scripts ------------------------------------------------------------------------------

int cShaderManager::IsScriptLoaded(const char* file)
{
    // A query with a side effect: a name not seen before is recorded and answered with 0, so the
    // same question asked twice gives 0, then 1. Recording before the file runs also stops headers
    // that load each other from recursing without end.
    GUARD_BEGIN("cShaderManager::IsScriptLoaded");
    const std::string name = NormalisedScriptName(file);
    for (int i = 0; i < m_pLoadedScripts->GetCount(); ++i)
        if (name == (*m_pLoadedScripts)[i])
            return 1;
    char* copy = sstrdup(name.c_str());
    m_pLoadedScripts->Add(&copy);
    return 0;
    GUARD_END;
}

int cShaderManager::ExecuteScript(const char* file)
{
    // Runs a file at most once per Lua state: a name already recorded returns 1 without opening
    // anything. A null file, no file manager or a file that does not open gives 0.
    GUARD_BEGIN("cShaderManager::ExecuteScript");
    if (!file || IsScriptLoaded(file))
        return file ? 1 : 0;
    if (!fileManager)
        return 0;
    cFile* f = fileManager->Open(file, FILE_MODE_DEFAULT);
    if (!f)
        return 0;
    int ran = 0;
    // The file was opened here, so it is closed here on both ways out, also when reading or
    // running the script throws.
    try
    {
        ran = ExecuteScript(file, f);
    }
    catch (...)
    {
        cFileManager::Close(f);
        throw;
    }
    cFileManager::Close(f);
    return ran;
    GUARD_END;
}

int cShaderManager::ExecuteScript(const char* file, cFile* f)
{
    // Runs the whole text of an open file, which stays open for the caller to close. This overload
    // does not consult the loaded-script list, so calling it directly runs the text again. The
    // result tells that the text was given to Lua; script errors go to ENGINE_ERROR.
    GUARD_BEGIN("cShaderManager::ExecuteScript");
    if (!f || !m_pLua)
        return 0;
    // Owns the text until the end of the method, because the name scan below reads it after Lua
    // has run it.
    tTextBlock block;
    int64_t length = 0;
    block.text = cFileManager::ReadText(f, &length);
    const int code = lua_dobuffer(m_pLua, block.text, static_cast<size_t>(length), file ? file : "");
    if (code != 0)
        ENGINE_ERROR(0, "%s in script: '%s'\n", EngLuaGetErrorMessage(code), file ? file : "");
    UpdateShaderNameList(block.text);
    return 1;
    GUARD_END;
}

int cShaderManager::ExecuteBuffer(const char* text)
{
    // Runs text from memory. Nothing is recorded as loaded, so the same buffer can run repeatedly;
    // shader names it defines are gathered as for a file.
    GUARD_BEGIN("cShaderManager::ExecuteBuffer");
    if (!m_pLua || !text)
        return 0;
    const int code = lua_dostring(m_pLua, text);
    if (code != 0)
        ENGINE_ERROR(0, "%s in buffer: '%s'\n", EngLuaGetErrorMessage(code), text);
    UpdateShaderNameList(text);
    return 1;
    GUARD_END;
}

void cShaderManager::UpdateShaderNameList(const char* text)
{
    // Finds candidate shader names by scanning the source text, not by asking Lua. "function
    // wall()" adds "wall", because after the opening bracket the next character is ")"; "function
    // Tint(c)" stops at "c" and is skipped, since a shader function is called without arguments.
    // With m_nAppGame set nothing is gathered.
    GUARD_BEGIN("cShaderManager::UpdateShaderNameList");
    if (m_nAppGame || !text)
        return;
    size_t at = 0, start = 0, end = 0;
    for (;;)
    {
        NextToken(text, at, start, end);
        if (start == end)
            return;
        // The length test comes first so that a longer word such as "functions" does not pass the
        // eight-character comparison.
        if (end - start != 8 || CrtStrncasecmp(text + start, "function", 8) != 0)
            continue;
        NextToken(text, at, start, end);
        if (start == end)
            return;
        // Parameterless: after the delimiter that ended the name, only
        // blanks and "(" up to a ")" or the end of the text.
        size_t p = text[end] ? end + 1 : end;
        while (text[p] == ' ' || text[p] == '(')
            ++p;
        if (text[p] && text[p] != ')')
            continue;
        // The list keeps names exactly as spelt and compares them with case, so running a script
        // again after ResetScripts adds no second copy.
        const std::string name(text + start, end - start);
        int known = 0;
        for (int i = 0; i < m_pShaderNames->GetCount() && !known; ++i)
            known = name == (*m_pShaderNames)[i];
        if (!known)
        {
            char* copy = sstrdup(name.c_str());
            m_pShaderNames->Add(&copy);
        }
    }
    GUARD_END;
}

const char* cShaderManager::GetShaderNameFromList(int i) const
{
    // Null past the end lets a caller walk the list from 0 until it gets null.
    return i >= 0 && i < m_pShaderNames->GetCount() ? (*m_pShaderNames)[i] : nullptr;
}

int cShaderManager::s_LoadHeader(lua_State* L)
{
    // Script function that runs another file in the calling state, once per Lua state, through the
    // same list as ExecuteScript. It returns no value to the script whether or not the file was
    // found, and shader names in a header are not added to the name list.
    GUARD_BEGIN("cShaderManager::LoadHeader");
    const char* given = lua_gettop(L) >= 1 && lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    if (!given)
        return 0;
    // Copied because the pointer belongs to Lua, while the name is still needed after the header
    // has run.
    const std::string file = given;
    if (shaderManager && shaderManager->IsScriptLoaded(file.c_str()))
        return 0;
    if (!fileManager)
        return 0;
    cFile* f = fileManager->Open(file.c_str(), FILE_MODE_DEFAULT);
    if (!f)
        return 0;
    tTextBlock block;
    int64_t length = 0;
    try
    {
        block.text = cFileManager::ReadText(f, &length);
    }
    catch (...)
    {
        cFileManager::Close(f);
        throw;
    }
    // Closed before the text runs, so nested headers do not keep a chain of files open.
    cFileManager::Close(f);
    const int code = lua_dobuffer(L, block.text, static_cast<size_t>(length), file.c_str());
    if (code != 0)
        ENGINE_ERROR(0, "%s in script: '%s'\n", EngLuaGetErrorMessage(code), file.c_str());
    return 0;
    GUARD_END;
}

int cShaderManager::s_ShaderTrace(lua_State* L)
{
    GUARD_BEGIN("cShaderManager::ShaderTrace");
    // A missing argument, or one that is neither string nor number, is logged as "(null)".
    const char* text = lua_gettop(L) >= 1 && lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    cDebugSystem::SendToLog(0, "OUTPUT FROM SHADER: %s\n", text ? text : "(null)");
    return 0;
    GUARD_END;
}

int cShaderManager::PushFunction(const char* name)
{
    // On success the function stays on the Lua stack and the caller has to follow with its
    // arguments and CallPushed. When the global is missing or is not a function the value is
    // popped again, so a result of 0 leaves the stack as it was.
    GUARD_BEGIN("cShaderManager::PushFunction");
    if (!m_pLua || !name)
        return 0;
    lua_getglobal(m_pLua, name);
    if (lua_isfunction(m_pLua, -1))
        return 1;
    lua_pop(m_pLua, 1);
    return 0;
    GUARD_END;
}

int cShaderManager::CallPushed(int n)
{
    // Calls the function below the top n arguments and asks for no results. It must follow a
    // successful PushFunction with n values pushed in between; a Lua error gives 0.
    GUARD_BEGIN("cShaderManager::CallPushed");
    return lua_call(m_pLua, n, 0) == 0 ? 1 : 0;
    GUARD_END;
}

int cShaderManager::CallScriptNumbers(const char* name, int count, const double* values, int n)
{
    GUARD_BEGIN("cShaderManager::CallScriptFunction");
    if (!PushFunction(name))
        return 0;
    // n is the room in values: a count of 6 with n of 4 passes four numbers. A count of 0 or less
    // calls the function without arguments.
    if (count > n)
        count = n;
    int pushed = 0;
    for (; pushed < count; ++pushed)
        lua_pushnumber(m_pLua, values[pushed]);
    return CallPushed(pushed);
    GUARD_END;
}

int cShaderManager::CallScriptFloats(const char* name, const float* const* values, int n)
{
    GUARD_BEGIN("cShaderManager::CallScriptFunction");
    if (!PushFunction(name))
        return 0;
    // The arguments end at the first null pointer or after n of them, whichever comes first:
    // pointers to 1 and 2 followed by null call the function with two numbers.
    int pushed = 0;
    for (; pushed < n && values[pushed]; ++pushed)
        lua_pushnumber(m_pLua, *values[pushed]);
    return CallPushed(pushed);
    GUARD_END;
}

int cShaderManager::CallScriptStrings(const char* name, const char* const* values, int n)
{
    GUARD_BEGIN("cShaderManager::CallScriptFunction");
    if (!PushFunction(name))
        return 0;
    // As with the floats, a null string ends the list, so null cannot be passed in the middle; an
    // empty string can.
    int pushed = 0;
    for (; pushed < n && values[pushed]; ++pushed)
        lua_pushstring(m_pLua, values[pushed]);
    return CallPushed(pushed);
    GUARD_END;
}

// ---- shaders ------------------------------------------------------------------------------

cShader* cShaderManager::Checked(int i, const char* operation) const
{
    // The common gate for indices from outside: range and empty slot are both tested here. The
    // index -1 is the usual "no shader" and gives null silently, while other bad indices are
    // logged with the name of the operation.
    if (i >= 0 && i < m_pShaders->GetCount() && (*m_pShaders)[i])
        return (*m_pShaders)[i];
    if (i != -1)
        cDebugSystem::SendToLog(CH_SHADERMAN, "%s: no shader %d\n", operation, i);
    return nullptr;
}

void cShaderManager::Compile(cShader* shader)
{
    GUARD_BEGIN("cShaderManager::Compile");
    // The texture switch in cShader is shared by all shaders, so this manager's setting is copied
    // into it right before each compilation.
    cShader::m_bLoadTexture = m_bLoadTextures;
    shader->Compile();
    GUARD_END;
}

void cShaderManager::NameShader(int i, const char* name)
{
    GUARD_BEGIN("cShaderManager::NameShader");
    // Slot i must hold a shader. The old entry has to leave m_names before SetName, because
    // afterwards GetName no longer gives the key it was stored under.
    cShader* shader = (*m_pShaders)[i];
    m_names.Remove(shader->GetName(), i);
    shader->SetName(name);
    m_names.Add(shader->GetName(), i);
    GUARD_END;
}

int cShaderManager::LoadShaderScriptInterface(cShader* shader, const char* name)
{
    // Fills the shader's description by calling the script function of that name. The script API
    // writes into one shared load instance, so it is pointed at this description for the call and
    // cleared on every way out. A missing function, or a script that does not reach EndShader,
    // leaves the instance set and gives 0.
    GUARD_BEGIN("cShaderManager::LoadShaderScriptInterface");
    if (!shader)
        return 0;
    cShaderInterfaceScript::SetLoadInstance(shader->GetInterfaceScript(), name);
    try
    {
        if (PushFunction(name))
            CallPushed(0);
    }
    catch (...)
    {
        cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
        throw;
    }
    shader->ProcessInterfaceStates();
    // EndShader clears the load instance; otherwise the description the
    // API still points at belongs to a shader that may be deleted now.
    const int loaded = cShaderInterfaceScript::GetLoadInstance() == nullptr ? 1 : 0;
    cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
    return loaded;
    GUARD_END;
}

int cShaderManager::LoadShader(const char* name)
{
    // Returns the slot of the named shader, or -1. A shader already present just gains a
    // reference, so each successful load needs its own DeleteShader. A new one is named before
    // AddShader, which enters that name into m_names.
    GUARD_BEGIN("cShaderManager::LoadShader");
    const int known = GetShaderIndex(name);
    if (known != -1)
    {
        (*m_pShaders)[known]->AddRef();
        return known;
    }
    // Shaders are made through a replaceable function pointer, so the manager does not fix their
    // concrete class. A null name makes no shader and takes the failure path below.
    cShader* shader = name ? cShader::m_pInstanceFunction() : nullptr;
    try
    {
        if (!shader || !LoadShaderScriptInterface(shader, name))
        {
            if (shader)
                sdelete(shader);
            cDebugSystem::SendToLog(0, "Couldn't load shader '%s'\n", name ? name : "");
            return -1;
        }
        shader->SetName(name);
        // Outside a batch the shader is compiled at once. Inside one it enters the list
        // uncompiled, and EndShadersLoad finds it there by its compiled flag.
        if (m_nBatchDepth == 0)
            Compile(shader);
        else if (m_bLoadTextures)
            shader->GetInterfaceScript()->DropDisabledColorGens();   // the compilation would drop them
    }
    catch (...)
    {
        // The shader is not in the list yet, so nobody else would delete it.
        sdelete(shader);
        throw;
    }
    return AddShader(shader);
    GUARD_END;
}

int cShaderManager::AddShader(cShader* shader)
{
    // Puts the shader into the lowest empty slot, or appends it. Slots below m_nFirstFree are all
    // occupied, which is why the search may start there. With slots 0, 1 and 3 in use and
    // m_nFirstFree at 2 it takes 2 and sets 3; the next call passes over 3 and appends at 4.
    GUARD_BEGIN("cShaderManager::AddShader");
    ++m_nShaderCount;
    int i = m_nFirstFree;
    while (i < m_pShaders->GetCount() && (*m_pShaders)[i])
        ++i;
    if (i < m_pShaders->GetCount())
        (*m_pShaders)[i] = shader;
    else
        i = m_pShaders->Add(&shader);
    m_nFirstFree = i + 1;
    if (shader)
        m_names.Add(shader->GetName(), i);
    return i;
    GUARD_END;
}

void cShaderManager::RemoveShader(int i)
{
    // Deletes whatever the reference count says; DeleteShader is the counted way. The slot stays
    // in the list as null so that other indices keep their meaning. An empty slot or an index out
    // of range is ignored.
    GUARD_BEGIN("cShaderManager::RemoveShader");
    if (i < 0 || i >= m_pShaders->GetCount() || !(*m_pShaders)[i])
        return;
    // The slot and the name entry are cleared before the deletion: the name is read from the
    // shader, and no lookup may find it once it is gone.
    cShader* shader = (*m_pShaders)[i];
    (*m_pShaders)[i] = nullptr;
    m_names.Remove(shader->GetName(), i);
    // Lowering the mark keeps the rule that no empty slot lies below it.
    if (i < m_nFirstFree)
        m_nFirstFree = i;
    --m_nShaderCount;
    sdelete(shader);
    GUARD_END;
}

void cShaderManager::CreateShader(int i)
{
    // Makes an unnamed, empty shader in a chosen slot, for ReloadShader and Restore, which have to
    // bring a shader back under its old index. The list is filled up with empty slots as needed:
    // with three entries, slot 5 adds three. m_nFirstFree needs no change, since AddShader passes
    // over occupied slots.
    GUARD_BEGIN("cShaderManager::CreateShader");
    if (i < 0)
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "cShaderManager::CreateShader: no slot %d\n", i);
        return;
    }
    cShader* none = nullptr;
    while (m_pShaders->GetCount() <= i)
        m_pShaders->Add(&none);
    if (cShader* occupant = (*m_pShaders)[i])
    {
        cDebugSystem::SendToLog(CH_SHADERMAN, "cShaderManager::CreateShader: slot %d held '%s', removed first\n", i,
                                occupant->GetName() ? occupant->GetName() : "");
        RemoveShader(i);
    }
    (*m_pShaders)[i] = cShader::m_pInstanceFunction();
    ++m_nShaderCount;
    GUARD_END;
}

int cShaderManager::GetShaderIndex(const char* name) const
{
    GUARD_BEGIN("cShaderManager::GetShaderIndex");
    const int i = m_names.First(name);
    return i;
    GUARD_END;
}

cShader* cShaderManager::GetShader(int i) const
{
    return Checked(i, "cShaderManager::GetShader");
}

cShader* cShaderManager::GetShader(const char* name) const
{
    // An unknown name is an ordinary answer here and is not logged, unlike an unknown index.
    const int i = GetShaderIndex(name);
    return i == -1 ? nullptr : (*m_pShaders)[i];
}

const char* cShaderManager::GetShaderName(int i) const
{
    const cShader* shader = Checked(i, "cShaderManager::GetShaderName");
    return shader ? shader->GetName() : nullptr;
}

void cShaderManager::DeleteShader(int i)
{
    // Gives back one reference; the shader goes when none is left. Its model duplicate goes with
    // it, whatever the duplicate's own count, because it was made from this shader and is reached
    // through it.
    GUARD_BEGIN("cShaderManager::DeleteShader");
    cShader* shader = Checked(i, "cShaderManager::DeleteShader");
    if (!shader || shader->DecRef() > 0)
        return;
    const int duplicate = shader->GetDuplicateModelShader();
    if (duplicate != -1 && duplicate != i)
        RemoveShader(duplicate);
    RemoveShader(i);
    GUARD_END;
}

void cShaderManager::DeleteShader(const char* name)
{
    GUARD_BEGIN("cShaderManager::DeleteShader");
    const int i = GetShaderIndex(name);
    if (i != -1)
        DeleteShader(i);
    GUARD_END;
}

void cShaderManager::DeleteAll()
{
    // Reference counts are ignored. The slots remain as empty entries, so the list keeps its
    // length and AddShader fills it again from the start.
    GUARD_BEGIN("cShaderManager::DeleteAll");
    for (int i = 0; i < m_pShaders->GetCount(); ++i)
        RemoveShader(i);
    m_names.Clear();
    GUARD_END;
}

void cShaderManager::BeginShadersLoad()
{
    // Batches nest: while the depth is above 0, LoadShader and DuplicateBspShader leave out
    // compilation. The generator for the batch is made by the outermost call.
    GUARD_BEGIN("cShaderManager::BeginShadersLoad");
    if (m_nBatchDepth == 0 && !m_pBatchColorGen)
        m_pBatchColorGen = snew<cShaderInterfaceColorGen>();
    ++m_nBatchDepth;
    GUARD_END;
}

void cShaderManager::EndShadersLoad()
{
    // Just the call that brings the depth to 0 compiles, and it takes every uncompiled shader in
    // the list, not merely those added since the batch began. A call without a matching
    // BeginShadersLoad does nothing.
    GUARD_BEGIN("cShaderManager::EndShadersLoad");
    if (m_nBatchDepth <= 0)
        return;
    if (--m_nBatchDepth > 0)
        return;
    // The generator held for the batch goes even when a compilation fails.
    try
    {
        for (int i = 0; i < m_pShaders->GetCount(); ++i)
        {
            cShader* shader = (*m_pShaders)[i];
            if (shader && !shader->GetCompiled())
                Compile(shader);
        }
    }
    catch (...)
    {
        quietsdelete(m_pBatchColorGen);
        throw;
    }
    quietsdelete(m_pBatchColorGen);
    GUARD_END;
}

void cShaderManager::ReloadShader(int i)
{
    // Builds the shader again from its script function in the same slot, so indices held elsewhere
    // stay valid. The duplicate is rebuilt too, in its own slot. If a batch is already open,
    // compilation waits for the outer EndShadersLoad.
    GUARD_BEGIN("cShaderManager::ReloadShader");
    cShader* old = Checked(i, "cShaderManager::ReloadShader");
    if (!old)
        return;
    // Taken out before RemoveShader deletes the object; the name in particular must be a copy,
    // since GetName points to the old shader's name.
    const int references = old->GetRef();
    const int duplicate = old->GetDuplicateModelShader();
    const std::string name = old->GetName() ? old->GetName() : "";
    RemoveShader(i);
    // The private batch holds back compilation until the script, the duplicate and the references
    // are in place; EndShadersLoad then compiles both shaders.
    BeginShadersLoad();
    try
    {
        CreateShader(i);
        cShader* shader = (*m_pShaders)[i];
        NameShader(i, name.c_str());
        LoadShaderScriptInterface(shader, name.c_str());
        shader->SetDuplicateModelShader(duplicate);
        if (duplicate != -1 && duplicate != i)
        {
            RemoveShader(duplicate);
            CreateShader(duplicate);
            DuplicateBspShader(i, duplicate);
        }
        // The users of the old shader still hold their references, so the new count is raised to
        // match: had five users loaded it, five deletions must still be needed to remove it.
        while (shader->GetRef() < references)
            shader->AddRef();
    }
    catch (...)
    {
        EndShadersLoad();
        throw;
    }
    EndShadersLoad();
    GUARD_END;
}

int cShaderManager::DuplicateBspShader(int i)
{
    // Returns the slot of the shader's model duplicate, making it on first use; later calls give
    // the same slot. If the load fails, the two-index overload has already emptied the new slot
    // and the result is -1.
    GUARD_BEGIN("cShaderManager::DuplicateBspShader");
    cShader* shader = Checked(i, "cShaderManager::DuplicateBspShader");
    if (!shader)
        return -1;
    const int known = shader->GetDuplicateModelShader();
    if (known != -1 && Checked(known, "cShaderManager::DuplicateBspShader"))
        return known;
    const int j = AddShader(cShader::m_pInstanceFunction());
    if (!DuplicateBspShader(i, j))
        return -1;
    (*m_pShaders)[i]->SetDuplicateModelShader(j);
    return j;
    GUARD_END;
}

int cShaderManager::DuplicateBspShader(int i, int j)
{
    // Turns the shader already in slot j into the model version of shader i. The world's script
    // function runs a second time, so the duplicate has its own description and the changes below
    // do not reach the world shader. On failure slot j is emptied.
    GUARD_BEGIN("cShaderManager::DuplicateBspShader");
    cShader* world = Checked(i, "cShaderManager::DuplicateBspShader");
    cShader* shader = Checked(j, "cShaderManager::DuplicateBspShader");
    if (!world || !shader)
        return 0;
    const char* name = world->GetName() ? world->GetName() : "";
    if (!LoadShaderScriptInterface(shader, name))
    {
        RemoveShader(j);
        cDebugSystem::SendToLog(0, "Couldn't load shader '%s'\n", name);
        return 0;
    }
    NameShader(j, (std::string(name) + kDuplicateSuffix).c_str());
    // Lit per vertex and alpha blended: stage 0 of pass 0 gets a vertex-light
    // colour generator, pass 0 a source-alpha blend.
    cShaderInterfaceScript* description = shader->GetInterfaceScript();
    if (description && description->GetNumPasses() > 0)
    {
        // Pass 0 is altered before compilation, because it is the description that gets compiled.
        // New objects are allocated before the old ones are deleted, so a failed allocation leaves
        // the description whole.
        cShaderInterfacePass* pass = description->GetPass(0);
        if (pass->GetNumStages() > 0)
        {
            cShaderInterfaceStage* stage = pass->GetStage(0);
            cShaderInterfaceColorGen* colorGen = snew<cShaderInterfaceColorGen>();
            colorGen->m_nMode = SHADER_VERTEX_LIGHT;
            quietsdelete(stage->m_pColorGen);
            stage->m_pColorGen = colorGen;
        }
        cShaderInterfaceBlend* blend = snew<cShaderInterfaceBlend>();
        blend->m_nMode = SHADER_BLEND;
        blend->m_nSrc = SHADER_SRCALPHA;
        blend->m_nDest = SHADER_INVSRCALPHA;
        quietsdelete(pass->m_pBlend);
        pass->m_pBlend = blend;
    }
    if (m_nBatchDepth == 0)
        Compile(shader);
    // This flag keeps the duplicate out of the precache, where Restore rebuilds it from its world
    // shader.
    shader->SetFlags(SHADER_FLAG_DUPLICATE_BSP);
    return 1;
    GUARD_END;
}

// ---- queries and settings -------------------------------------------------------------------

void cShaderManager::SetDiffuse(int i, int pass, float a, float r, float g, float b)
{
    // Sets the colour in both pass groups, skipping a group that has too few passes and a pass
    // without a colour generator. The generator's values are ordered alpha, red, green, blue.
    GUARD_BEGIN("cShaderManager::SetDiffuse");
    cShader* shader = Checked(i, "cShaderManager::SetDiffuse");
    if (!shader || pass < 0)
        return;
    for (int group = 0; group < 2; ++group)
    {
        if (pass >= shader->GetNumPasses(group))
            continue;
        if (cShaderColorGen* colorGen = shader->GetPass(group, pass)->GetColorGen())
        {
            colorGen->SetDiffuseValue(0, a);
            colorGen->SetDiffuseValue(1, r);
            colorGen->SetDiffuseValue(2, g);
            colorGen->SetDiffuseValue(3, b);
        }
    }
    GUARD_END;
}

void cShaderManager::GetDiffuse(int i, int pass, float& a, float& r, float& g, float& b) const
{
    // Reads group 1, one of the two that SetDiffuse writes. Without a shader, pass or generator
    // the four outputs keep what they held, so the caller should set them beforehand.
    GUARD_BEGIN("cShaderManager::GetDiffuse");
    const cShader* shader = Checked(i, "cShaderManager::GetDiffuse");
    if (!shader || pass < 0 || pass >= shader->GetNumPasses(1))
        return;
    if (const cShaderColorGen* colorGen = shader->GetPass(1, pass)->GetColorGen())
    {
        a = colorGen->GetDiffuseValue(0);
        r = colorGen->GetDiffuseValue(1);
        g = colorGen->GetDiffuseValue(2);
        b = colorGen->GetDiffuseValue(3);
    }
    GUARD_END;
}

void cShaderManager::SetAlpha(int i, float alpha, int pass)
{
    // The material alpha is set in any case. The pass's generators follow unless the shader has a
    // render pipeline; a negative pass therefore sets just the material alpha.
    GUARD_BEGIN("cShaderManager::SetAlpha");
    cShader* shader = Checked(i, "cShaderManager::SetAlpha");
    if (!shader)
        return;
    shader->SetMatColorAlpha(alpha);
    if (shader->GetRenderPipeline() || pass < 0)
        return;
    for (int group = 0; group < 2; ++group)
    {
        if (pass >= shader->GetNumPasses(group))
            continue;
        if (cShaderColorGen* colorGen = shader->GetPass(group, pass)->GetColorGen())
            colorGen->SetDiffuseValue(0, alpha);
    }
    GUARD_END;
}

float cShaderManager::GetAlpha(int i, int pass) const
{
    // Anything that cannot be looked up counts as opaque, 1.0. The value comes from the generator
    // in group 1, not from the material alpha that SetAlpha also sets.
    GUARD_BEGIN("cShaderManager::GetAlpha");
    const cShader* shader = Checked(i, "cShaderManager::GetAlpha");
    if (!shader || pass < 0 || pass >= shader->GetNumPasses(1))
        return 1.0f;
    const cShaderColorGen* colorGen = shader->GetPass(1, pass)->GetColorGen();
    return colorGen ? colorGen->GetDiffuseValue(0) : 1.0f;
    GUARD_END;
}

unsigned cShaderManager::GetBlend(int i) const
{
    const cShader* shader = Checked(i, "cShaderManager::GetBlend");
    return shader ? shader->GetBlend() : 0u;
}

int cShaderManager::CastShadows(int i) const
{
    // An unknown shader casts shadows: only a valid one with the no-shadows flag gives 0.
    const cShader* shader = Checked(i, "cShaderManager::CastShadows");
    return shader && (shader->GetFlags() & SHADER_FLAG_NOSHADOWS) ? 0 : 1;
}

int cShaderManager::UseLightMap(int i) const
{
    const cShader* shader = Checked(i, "cShaderManager::UseLightMap");
    return shader ? shader->GetLightMap() : 0;
}

void cShaderManager::ReverseCulling()
{
    // A toggle on a setting shared by all shaders, so two calls restore the previous state.
    cShader::m_bReverseCulling = cShader::m_bReverseCulling ? 0 : 1;
}

int cShaderManager::GetReverseCulling() const
{
    return cShader::m_bReverseCulling;
}

void cShaderManager::FastReport()
{
    GUARD_BEGIN("cShaderManager::FastReport");
    for (int i = 0; i < m_pShaders->GetCount(); ++i)
        if (const cShader* shader = (*m_pShaders)[i])
            cDebugSystem::SendToLog(0, "Shader Name \"'%s'\". Reference %d\n", shader->GetName() ? shader->GetName() : "",
                                    shader->GetRef());
    cDebugSystem::SendToLog(0, "Shaders count %d\n", m_nShaderCount);
    GUARD_END;
}

// ---- time -----------------------------------------------------------------------------------

void cShaderManager::Animate(float dt)
{
    // Time functions are evaluated at the accumulated time, not at the step: two calls with 0.5
    // after a start at 0 evaluate them at 0.5 and then 1.0.
    GUARD_BEGIN("cShaderManager::Animate");
    m_fAnimateTime += dt;
    m_pFunctionManager->EvaluateTimeFunction(m_fAnimateTime);
    GUARD_END;
}

void cShaderManager::SetAnimateTime(float t)
{
    // Jumps to an absolute time and evaluates at once; later Animate calls go on from there.
    GUARD_BEGIN("cShaderManager::SetAnimateTime");
    m_fAnimateTime = t;
    m_pFunctionManager->EvaluateTimeFunction(m_fAnimateTime);
    GUARD_END;
}

// ---- precache -------------------------------------------------------------------------------

namespace {
// Shaders the precache records: compiled ones that are not model duplicates.
inline bool Recorded(const cShader* shader)
{
    // The size, the writing and the record count all rest on this one test. Shaders must not be
    // added, removed or compiled between GetPrecacheSize and Precache, or the block no longer
    // fits.
    return shader && shader->GetCompiled() && !(shader->GetFlags() & SHADER_FLAG_DUPLICATE_BSP);
}
}   // namespace

int cShaderManager::GetPrecacheSize()
{
    // 4 bytes for the record count, then for each record the name with its terminator, 12 bytes
    // for three integers and the shader's own data. A shader named "wall" takes 5 + 12 = 17 bytes
    // plus its data; with no shaders the size is 4.
    GUARD_BEGIN("cShaderManager::GetPrecacheSize");
    int size = 4;
    for (int i = 0; i < m_pShaders->GetCount(); ++i)
    {
        cShader* shader = (*m_pShaders)[i];
        if (!Recorded(shader))
            continue;
        const char* name = shader->GetName() ? shader->GetName() : "";
        size += static_cast<int>(CrtStrlen(name)) + 1 + 12 + shader->GetPrecacheSize();
    }
    return size;
    GUARD_END;
}

void cShaderManager::Precache(unsigned char* block)
{
    // Writes the layout GetPrecacheSize measures, into a block of at least that size. Restore
    // reads the fields in the same order, so the three methods have to change together.
    GUARD_BEGIN("cShaderManager::Precache");
    cPrecacheWriter out(block + 4);
    int count = 0;
    for (int i = 0; i < m_pShaders->GetCount(); ++i)
    {
        cShader* shader = (*m_pShaders)[i];
        if (!Recorded(shader))
            continue;
        const char* name = shader->GetName() ? shader->GetName() : "";
        const size_t length = CrtStrlen(name) + 1;
        memcpy(out.Here(), name, length);
        out.Skip(length);
        out.Int(i);
        out.Int(shader->GetRef());
        out.Int(shader->GetDuplicateModelShader());
        shader->Precache(out.Here());
        // The length is read from the record just written, the same way Restore later steps over
        // it.
        out.Skip(static_cast<size_t>(cShader::GetPrecacheRecordSize(out.Here())));
        ++count;
    }
    // The count goes into the 4 bytes left free at the front, as it is known only after the walk.
    cPrecacheWriter(block).Int(count);
    GUARD_END;
}

void cShaderManager::Restore(unsigned char* block)
{
    // Rebuilds the recorded shaders under their old slots, removing any shader found there. The
    // block does not hold the descriptions: the script functions run again, so the scripts must be
    // loaded first.
    GUARD_BEGIN("cShaderManager::Restore");
    cPrecacheReader in(block);
    const int count = in.Int();
    for (int record = 0; record < count; ++record)
    {
        const char* name = reinterpret_cast<const char*>(in.Here());
        in.Skip(CrtStrlen(name) + 1);
        const int slot = in.Int();
        const int references = in.Int();
        const int duplicate = in.Int();
        CreateShader(slot);
        cShader* shader = Checked(slot, "cShaderManager::Restore");
        if (!shader)
        {
            // A negative slot makes no shader. Its data is still stepped over, since the next
            // record starts right behind it.
            in.Skip(static_cast<size_t>(cShader::GetPrecacheRecordSize(in.Here())));
            continue;
        }
        NameShader(slot, name);
        LoadShaderScriptInterface(shader, name);
        shader->SetDuplicateModelShader(duplicate);
        // Duplicates have no record of their own, so the slot number stored with the world shader
        // is used to make one here.
        if (duplicate != -1 && duplicate != slot)
        {
            CreateShader(duplicate);
            DuplicateBspShader(slot, duplicate);
        }
        while (shader->GetRef() < references)
            shader->AddRef();
        // The shader is compiled before its stored data is applied, so Restore works on a finished
        // shader.
        Compile(shader);
        unsigned char* own = const_cast<unsigned char*>(in.Here());
        shader->Restore(own);
        in.Skip(static_cast<size_t>(cShader::GetPrecacheRecordSize(own)));
    }
    GUARD_END;
}
