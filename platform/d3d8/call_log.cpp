/*
 * Keeps the record of calls into the simulated Direct3D 8 interface. An entry point first calls
 * Enter, which counts the call and may hand back an injected failure, then asks Wants, and only
 * then has Line format the text; the names of states, pools and results come from the lookup
 * tables here. Messages take a separate path, to the callback if there is one and otherwise into
 * the same list of lines. All of it works on the one log that CallLog returns.
 */
#include "platform/d3d8/call_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace d3d8sim {

namespace {

// Expanded from the same macro list as eMethod, so a method's enum value is its index here. A name
// added to that list reaches both.
const char* const kMethodNames[] = {
#define D3D8SIM_NAME(name) #name,
    D3D8SIM_METHODS(D3D8SIM_NAME)
#undef D3D8SIM_NAME
};

// Lines kept at most; later lines are dropped (a forgotten log must not eat memory).
constexpr size_t kMaxLines = 200000;

struct tName
{
    DWORD value;
    const char* name;
};

const tName kRenderStates[] = {
    {7, "ZENABLE"}, {8, "FILLMODE"}, {14, "ZWRITEENABLE"}, {15, "ALPHATESTENABLE"}, {19, "SRCBLEND"},
    {20, "DESTBLEND"}, {22, "CULLMODE"}, {23, "ZFUNC"}, {24, "ALPHAREF"}, {25, "ALPHAFUNC"},
    {26, "DITHERENABLE"}, {27, "ALPHABLENDENABLE"}, {28, "FOGENABLE"}, {29, "SPECULARENABLE"},
    {34, "FOGCOLOR"}, {35, "FOGTABLEMODE"}, {36, "FOGSTART"}, {37, "FOGEND"}, {47, "ZBIAS"},
    {52, "STENCILENABLE"}, {53, "STENCILFAIL"}, {54, "STENCILZFAIL"}, {55, "STENCILPASS"},
    {56, "STENCILFUNC"}, {57, "STENCILREF"}, {58, "STENCILMASK"}, {59, "STENCILWRITEMASK"},
    {60, "TEXTUREFACTOR"}, {136, "CLIPPING"}, {137, "LIGHTING"}, {139, "AMBIENT"}, {140, "FOGVERTEXMODE"},
    {141, "COLORVERTEX"}, {143, "NORMALIZENORMALS"}, {145, "DIFFUSEMATERIALSOURCE"},
    {146, "SPECULARMATERIALSOURCE"}, {147, "AMBIENTMATERIALSOURCE"}, {148, "EMISSIVEMATERIALSOURCE"},
    {151, "VERTEXBLEND"}, {168, "COLORWRITEENABLE"},
};

const tName kStageStates[] = {
    {1, "COLOROP"}, {2, "COLORARG1"}, {3, "COLORARG2"}, {4, "ALPHAOP"}, {5, "ALPHAARG1"}, {6, "ALPHAARG2"},
    {7, "BUMPENVMAT00"}, {8, "BUMPENVMAT01"}, {9, "BUMPENVMAT10"}, {10, "BUMPENVMAT11"},
    {11, "TEXCOORDINDEX"}, {13, "ADDRESSU"}, {14, "ADDRESSV"}, {16, "MAGFILTER"}, {17, "MINFILTER"},
    {18, "MIPFILTER"}, {22, "BUMPENVLSCALE"}, {23, "BUMPENVLOFFSET"}, {24, "TEXTURETRANSFORMFLAGS"},
    {25, "ADDRESSW"}, {26, "COLORARG0"}, {27, "ALPHAARG0"}, {28, "RESULTARG"},
};

const tName kTransforms[] = {
    {2, "VIEW"}, {3, "PROJECTION"}, {16, "TEXTURE0"}, {17, "TEXTURE1"}, {18, "TEXTURE2"}, {19, "TEXTURE3"},
    {20, "TEXTURE4"}, {21, "TEXTURE5"}, {22, "TEXTURE6"}, {23, "TEXTURE7"}, {256, "WORLD"}, {257, "WORLD1"},
};

const tName kPrimitives[] = {
    {1, "POINTLIST"}, {2, "LINELIST"}, {3, "LINESTRIP"}, {4, "TRIANGLELIST"}, {5, "TRIANGLESTRIP"},
    {6, "TRIANGLEFAN"},
};

const tName kPools[] = {{0, "DEFAULT"}, {1, "MANAGED"}, {2, "SYSTEMMEM"}, {3, "SCRATCH"}};

// Linear search; a value outside the table, such as 200, comes back as the text "200". That text
// lives in a per-thread ring of eight buffers, so the pointer must not be kept: the ninth unknown
// value overwrites the first.
template <size_t N>
const char* Lookup(const tName (&table)[N], DWORD value)
{
    for (const tName& n : table)
        if (n.value == value)
            return n.name;
    // Unknown values print as numbers; a small ring keeps a few alive for one line.
    static thread_local char ring[8][16];
    static thread_local int next = 0;
    char* text = ring[next++ & 7];
    snprintf(text, sizeof(ring[0]), "%u", value);
    return text;
}

}   // namespace

const char* MethodName(eMethod method)
{
    return method < M_COUNT ? kMethodNames[method] : "?";
}

eMethod MethodByName(const char* name)
{
    for (int i = 0; i < M_COUNT; i++)
        if (name && strcmp(kMethodNames[i], name) == 0)
            return static_cast<eMethod>(i);
    return M_COUNT;
}

const char* RenderStateName(DWORD state) { return Lookup(kRenderStates, state); }
const char* StageStateName(DWORD type) { return Lookup(kStageStates, type); }
const char* TransformName(DWORD type) { return Lookup(kTransforms, type); }
const char* PrimitiveName(DWORD type) { return Lookup(kPrimitives, type); }
const char* PoolName(DWORD pool) { return Lookup(kPools, pool); }

const char* ResultName(HRESULT result)
{
    static const struct
    {
        HRESULT code;
        const char* name;
    } kResults[] = {
        {D3D_OK, "OK"},
        {D3DERR_DEVICELOST, "DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "DEVICENOTRESET"},
        {D3DERR_NOTAVAILABLE, "NOTAVAILABLE"},
        {D3DERR_INVALIDCALL, "INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, "OUTOFVIDEOMEMORY"},
    };
    for (const auto& r : kResults)
        if (r.code == result)
            return r.name;
    // One buffer per thread: the next unknown code overwrites it, so use the text before asking
    // again.
    static thread_local char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(result));
    return text;
}

void cCallLog::Append(std::string line)
{
    if (m_lines.size() < kMaxLines)
        m_lines.push_back(std::move(line));
}

// Does not ask Wants itself; the caller must. For CreateTexture, the formatted text "64, 64 = x"
// becomes "CreateTexture(64, 64) = x", and a failed call with "64, 64" becomes "CreateTexture(64,
// 64) -> INVALIDCALL".
void cCallLog::Line(eMethod method, HRESULT result, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length it wanted to write, which can exceed the buffer, or a negative
    // number on error. Hence the limit of 511 characters and the empty string below.
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // "arguments = id" names what a creation made, after the parenthesis.
    std::string arguments(text, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(text) - 1));
    std::string made;
    size_t equals = arguments.rfind(" = ");
    if (equals != std::string::npos)
    {
        made = arguments.substr(equals);
        arguments.resize(equals);
    }
    std::string line = MethodName(method);
    line += '(';
    line += arguments;
    line += ')';
    line += made;
    if (result != D3D_OK)
    {
        line += " -> ";
        line += ResultName(result);
    }
    Append(std::move(line));
}

// The callback receives the text as formatted, with its final newline, and the log then keeps no
// copy. Without a callback the newlines are stripped and the line is stored even when logging is
// switched off, since Wants is not asked.
void cCallLog::Message(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_callback)
    {
        m_callback(text);
        return;
    }
    std::string line = "! ";
    line += text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    Append(std::move(line));
}

// Replaces the previous filter as a whole. Unknown names are skipped, so a list holding nothing
// but unknown names lets no method through, unlike an empty list, which lets all through.
void cCallLog::SetFilter(const std::vector<std::string>& methods)
{
    for (bool& f : m_filter)
        f = methods.empty();
    for (const std::string& name : methods)
    {
        eMethod m = MethodByName(name.c_str());
        if (m != M_COUNT)
            m_filter[m] = true;
    }
}

void cCallLog::ResetCounts()
{
    for (uint64_t& c : m_counts)
        c = 0;
}

void cCallLog::AddFault(eMethod method, int k, HRESULT code)
{
    if (method < M_COUNT && k >= 1)
        m_faults.push_back({method, k, code});
}

// Counts down on matching calls: a single fault added with k = 3 goes 3, 2, 1 over two successful
// calls, and the third reaches zero, returns the code and removes the entry, so it fires once.
HRESULT cCallLog::InjectedFault(eMethod method)
{
    for (size_t i = 0; i < m_faults.size(); i++)
    {
        tFault& f = m_faults[i];
        if (f.method == method && --f.remaining == 0)
        {
            HRESULT code = f.code;
            m_faults.erase(m_faults.begin() + static_cast<long>(i));
            return code;
        }
    }
    return D3D_OK;
}

cCallLog& CallLog()
{
    static cCallLog* log = [] {
        cCallLog* l = new cCallLog;   // lives to the end of the process (leak reports use it)
        // The filter array starts out all false; the empty list opens it for every method, so that
        // Enable alone is enough to get lines.
        l->SetFilter({});
        return l;
    }();
    return *log;
}

}   // namespace d3d8sim
