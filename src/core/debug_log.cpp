// The log: numbered channels and their five outputs.
#include "core/debug_system.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/crt_calls.h"
#include "platform/crt.h"
#include "platform/debug_output.h"

// Routes each message by the mask of its channel, looked up in a linked list that AddChannel fills
// and CloseChannel empties. SendToLog wraps its arguments for SendToLogv, which writes the full
// text to the file and stdout, then a shortened copy to the console callback, the debugger and the
// message store. All state is static and shared by the whole program. SetLogFile should precede
// Init, which empties whichever file is named at that moment.
char cDebugSystem::m_szLogFile[260] = "debug.log";
tChannelInfo* cDebugSystem::m_listChannels = nullptr;
std::string cDebugSystem::m_strMsg;
int cDebugSystem::m_bStoreMsg = 0;
int cDebugSystem::m_waitAfterTrace = 0;
HWND cDebugSystem::m_hwndMain = nullptr;
int (*cDebugSystem::ConsoleCallBack)(char*) = cDebugSystem::NullConsoleCallBack;
void (*cDebugSystem::ErrorCallBack)(char*) = nullptr;
const char* cDebugSystem::m_szPureFunctionMessage = "PURE virtual function call : %s\n";

namespace {

// Text given to the console, the debugger and the store is cut to this.
const int kShortMessage = 512;

struct tChannelDef
{
    int id;
    const char* name;
};

// AddChannel inserts at the head, so after OpenDebugChannels the list runs in reverse, from COLL
// to APP.
const tChannelDef kChannels[] = {
    {CH_APP, "APP"}, {CH_INPUT, "INPUT"}, {CH_CPU, "CPU"}, {CH_RUNTIME, "RUNTIME"},
    {CH_SOUND, "SOUND"}, {CH_DS, "DS"}, {CH_EAX, "EAX"}, {CH_NET_RDP, "NET_RDP"},
    {CH_BASETEXTURE, "BASETEXTURE"}, {CH_DXTEXTURE, "DXTEXTURE"}, {CH_GLTEXTURE, "GLTEXTURE"},
    {CH_TEXTUREMAN, "TEXTUREMAN"}, {CH_SHADERMAN, "SHADERMAN"}, {CH_RENDER, "RENDER"},
    {CH_IRENDER, "IRENDER"}, {CH_MESHMAN, "MESHMAN"}, {CH_LIGHTENGINE, "LIGHTENGINE"},
    {CH_FONT, "FONT"}, {CH_CONSOLE, "CONSOLE"}, {CH_PHYS, "PHYS"}, {CH_NET, "NET"},
    {CH_MENU, "MENU"}, {CH_DATA, "DATA_"}, {CH_SCRIPT, "SCRIPT"}, {CH_PAK, "PAK"},
    {CH_SERVER, "SERVER"}, {CH_CLIENT, "CLIENT"}, {CH_AI, "AI"}, {CH_FX, "FX"},
    {CH_PATH, "PATH"}, {CH_LOADSAVE, "LOADSAVE"}, {CH_BSP, "BSP"}, {CH_MATH, "MATH"},
    {CH_INSCRIPT, "INSCRIPT"}, {CH_COLL, "COLL"},
};

// The label is padded to 8 characters, so APP prints as "[APP     ] "; longer names such as
// BASETEXTURE are not cut and shift the text. This consumes args, so the caller passes a copy.
void WriteStdout(const char* label, const char* format, va_list args)
{
    if (label)
        printf("[%-8s] ", label);
    vprintf(format, args);
    fflush(stdout);
    // A zero sleep adds no fixed delay; it just offers the processor to other threads.
    if (cDebugSystem::m_waitAfterTrace)
        Sleep(0);
}

}   // namespace

// Calling this again is harmless, because AddChannel ignores ids already in the list.
void OpenDebugChannels()
{
    for (const tChannelDef& def : kChannels)
        cDebugSystem::AddChannel(def.id, def.name);
}

void cDebugSystem::Init()
{
    // Opening for writing truncates the file; later messages are appended to it.
    if (FILE* f = fopen(m_szLogFile, "wt"))
        fclose(f);
}

void cDebugSystem::SetLogFile(const char* name)
{
    snprintf(m_szLogFile, sizeof(m_szLogFile), "%s", name ? name : "");
}

// For an id already present, the existing name and mask stay as they are. The list owns the new
// entry until CloseChannel frees it.
void cDebugSystem::AddChannel(int id, const char* name)
{
    if (FindChannel(id))
        return;
    tChannelInfo* info = static_cast<tChannelInfo*>(SafeMalloc(sizeof(tChannelInfo)));
    info->id = id;
    info->flags = LOG_TO_ALL;
    snprintf(info->name, sizeof(info->name), "%s", name ? name : "");
    info->next = m_listChannels;
    m_listChannels = info;
}

// The mask replaces the old one rather than adding to it. A mask of 0 silences the channel but
// keeps it registered.
void cDebugSystem::OpenChannel(int id, int mask)
{
    tChannelInfo* info = FindChannel(id);
    if (!info)
    {
        SendToLog(LOG_ERROR, "OpenChannel called with unknown channel id %d", id);
        return;
    }
    info->flags = mask;
}

// Returns the output mask itself, not a plain yes or no. Zero can mean either a silenced channel
// or an unknown one, though SendToLogv treats the two in opposite ways.
int cDebugSystem::ChannelOpened(int id)
{
    tChannelInfo* info = FindChannel(id);
    return info ? info->flags : 0;
}

tChannelInfo* cDebugSystem::FindChannel(int id)
{
    for (tChannelInfo* info = m_listChannels; info; info = info->next)
        if (info->id == id)
            return info;
    return nullptr;
}

void cDebugSystem::CloseChannel(int id)
{
    // Walking the links instead of the entries lets the head be removed like any other: for the
    // first entry, link points at m_listChannels itself. Messages sent to the id afterwards are
    // labelled UNKNOWN and go to all outputs.
    for (tChannelInfo** link = &m_listChannels; *link; link = &(*link)->next)
    {
        if ((*link)->id == id)
        {
            tChannelInfo* info = *link;
            *link = info->next;
            SafeFree(info);
            return;
        }
    }
}

void cDebugSystem::CloseAllChannels()
{
    // The head is the first match for its own id, so each pass removes one entry and the loop
    // ends.
    while (m_listChannels)
        CloseChannel(m_listChannels->id);
}

void cDebugSystem::SendToLog(int channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendToLogv(channel, format, args);
    va_end(args);
}

void cDebugSystem::SendToLogv(int channel, const char* format, va_list args)
{
    // These defaults serve LOG_RAW, which has no label. An unregistered channel keeps the full
    // mask too, so its messages are not lost.
    int mask = LOG_TO_ALL;
    const char* label = nullptr;
    if (channel != LOG_RAW)
    {
        tChannelInfo* info = FindChannel(channel);
        label = info ? info->name : "UNKNOWN";
        if (info)
            mask = info->flags;
    }
    if (!format)
        format = "";

    if (mask & LOG_TO_FILE)
    {
        // Opening and closing the file for each message hands the text to the system at once, so
        // it survives a later crash of the process.
        if (FILE* f = fopen(m_szLogFile, "at"))
        {
            if (label)
                fprintf(f, "[%-8s] ", label);
            // Formatting uses up a va_list, and the same arguments may be formatted three times
            // here, so each pass works on its own copy.
            va_list copy;
            va_copy(copy, args);
            vfprintf(f, format, copy);
            va_end(copy);
            fclose(f);
        }
    }
    if (mask & LOG_TO_STDOUT)
    {
        va_list copy;
        va_copy(copy, args);
        WriteStdout(label, format, copy);
        va_end(copy);
    }

    if (!(mask & (LOG_TO_CONSOLE | LOG_TO_DEBUGGER | LOG_TO_STORE)))
        return;
    // One formatting pass serves the remaining outputs, cut to 511 characters and a terminator.
    // The console callback receives it without the label.
    char shortText[kShortMessage];
    va_list copy;
    va_copy(copy, args);
    CrtVsnprintf(shortText, sizeof(shortText), format, copy);
    va_end(copy);

    if ((mask & LOG_TO_CONSOLE) && ConsoleCallBack)   // a host may clear it instead of installing the null one
        ConsoleCallBack(shortText);
    // Stays empty for raw messages, so adding it to the store below changes nothing.
    char labelText[32] = "";
    if (label)
        snprintf(labelText, sizeof(labelText), "[%-8s] ", label);
    if (mask & LOG_TO_DEBUGGER)
    {
        if (label)
            OutputDebugStringA(labelText);
        OutputDebugStringA(shortText);
    }
    if ((mask & LOG_TO_STORE) && m_bStoreMsg)
    {
        m_strMsg += labelText;
        m_strMsg += shortText;
    }
}

// Switching on while already on keeps the collected text, so GuardHandler can call this at every
// level and the trace builds up. Switching off discards the text, so m_strMsg must be read first.
void cDebugSystem::EnableMsgStorage(int on)
{
    if (!on)
    {
        m_strMsg.clear();
        m_bStoreMsg = 0;
    }
    else if (!m_bStoreMsg)
    {
        m_strMsg.clear();
        m_bStoreMsg = 1;
    }
}

void cDebugSystem::WaitAfterTrace(int on)
{
    m_waitAfterTrace = on;
}

// The window becomes the owner of the assertion box.
void cDebugSystem::SetParentWindow(HWND window)
{
    m_hwndMain = window;
}

// The default callback, which lets SendToLogv run before a console is installed.
int cDebugSystem::NullConsoleCallBack(char*)
{
    return 1;
}
