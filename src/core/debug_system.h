#pragma once
// cDebugSystem: the engine's log, failure reporting, tracked memory and
// shutdown registry. Static members only; the host starts it before any
// other engine call (SetLogFile, Init, OpenDebugChannels) and reads
// m_strMsg when a failure reaches it.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/seh.h"
#include "platform/win_types.h"

// One registered log channel.
struct tChannelInfo
{
    int id;
    int flags;            // output mask, see LOG_TO_*
    tChannelInfo* next;   // newest record first
    char name[16];
};

// A shutdown function record, owned (statically) by the subsystem that
// registers it; the registry neither copies nor frees it.
struct tTermInfo
{
    void (*function)();
    const char* name;
    tTermInfo* next;
};

// Output mask bits, tested in the order file, stdout, console, debugger, store.
enum
{
    LOG_TO_FILE = 1,
    LOG_TO_STDOUT = 2,
    LOG_TO_DEBUGGER = 4,
    LOG_TO_CONSOLE = 8,
    LOG_TO_STORE = 16,
    LOG_TO_ALL = 31,
};

// Channels used by the engine without registration (they print "UNKNOWN")
// and the unlabelled pseudo-channel.
enum
{
    LOG_RAW = -1,       // all outputs, no label: back-trace pieces and bare line ends
    LOG_ERROR = 0,      // errors and the guard's reports
    LOG_MEMORY = 1,     // memory warnings and statistics
    LOG_SHUTDOWN = 2,   // the shutdown registry
};

// Registered channels (OpenDebugChannels).
enum
{
    CH_APP = 4, CH_INPUT = 5, CH_CPU = 6, CH_RUNTIME = 7, CH_SOUND = 10, CH_DS = 11, CH_EAX = 12,
    CH_NET_RDP = 15, CH_BASETEXTURE = 16, CH_DXTEXTURE = 17, CH_GLTEXTURE = 18, CH_TEXTUREMAN = 19,
    CH_SHADERMAN = 20, CH_RENDER = 21, CH_IRENDER = 22, CH_MESHMAN = 23, CH_LIGHTENGINE = 24,
    CH_FONT = 25, CH_CONSOLE = 26, CH_PHYS = 27, CH_NET = 28, CH_MENU = 29, CH_DATA = 30,
    CH_SCRIPT = 31, CH_PAK = 32, CH_SERVER = 33, CH_CLIENT = 34, CH_AI = 35, CH_FX = 36,
    CH_PATH = 37, CH_LOADSAVE = 38, CH_BSP = 39, CH_MATH = 40, CH_INSCRIPT = 41, CH_COLL = 42,
};

// Registers the engine's channel table, each with every output.
void OpenDebugChannels();

class cDebugSystem
{
public:
    cDebugSystem& operator=(const cDebugSystem&) { return *this; }

    // ---- log -------------------------------------------------------------
    static char m_szLogFile[260];          // "debug.log" unless the host sets another
    static tChannelInfo* m_listChannels;
    static std::string m_strMsg;           // the message store
    static int m_bStoreMsg;
    static int m_waitAfterTrace;           // yield after every write to standard output
    static HWND m_hwndMain;                // owner of the assertion box
    static int (*ConsoleCallBack)(char*);  // console copy of each message (cut to 511 characters); null: none
    static void (*ErrorCallBack)(char*);   // for the host; the engine never calls it
    static const char* m_szPureFunctionMessage;

    // Empties the log file; a file that cannot be opened is ignored.
    static void Init();
    // Later messages go to this file (at most 259 characters kept); it is not emptied.
    static void SetLogFile(const char* name);
    // Registers a channel with every output; a known id keeps its first name
    // and mask; a null name gives an empty label; names are cut to 15 characters.
    static void AddChannel(int id, const char* name);
    // Replaces a channel's mask; an unknown id is reported on channel 0.
    static void OpenChannel(int id, int mask);
    // The channel's mask, 0 for an unknown id.
    static int ChannelOpened(int id);
    static tChannelInfo* FindChannel(int id);
    // Unlinks and frees a channel; an unknown id does nothing.
    static void CloseChannel(int id);
    static void CloseAllChannels();
    // Formats like printf and sends the text to the channel's outputs; no
    // line end is added. Unregistered ids print "UNKNOWN"; -1 prints no label.
    static void SendToLog(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void SendToLogv(int channel, const char* format, va_list args);
    // 0 empties the store and stops it; non-zero starts it (emptied) unless already on.
    static void EnableMsgStorage(int on);
    static void WaitAfterTrace(int on);
    static void SetParentWindow(HWND window);
    static int NullConsoleCallBack(char* text);

    // ---- failures --------------------------------------------------------
    static void* m_pPrevSETrans;   // for the host; the engine never reads or writes it

    // Writes the message on channel 0 and throws cBackTraceException(1).
    [[noreturn]] static void SendToLogRaiseException(int channel, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // "%s in file %s at line %d in function %s:\n" to the file, standard
    // output, the debugger and (while on) the store; never to the console.
    static void SendPrefixToLog(const char* kind, const char* file, int line, const char* function);
    static void OutputPrefixToFile(FILE* stream, const char* kind, const char* file, int line, const char* function);
    static void OutputPrefixToDebug(const char* kind, const char* file, int line, const char* function);
    // Describes a structured exception into dest (at most size - 1
    // characters, always terminated); 1 when the code is known.
    static int GetExceptionDescription(char* dest, int size, EXCEPTION_POINTERS* pointers);
    // The translator InitTarvik installs: throws cStructuredException.
    [[noreturn]] static void SETranslator(unsigned int code, EXCEPTION_POINTERS* pointers);
    // For the host's fault filters: logs a known fault and returns 1, else 0.
    static int HandleUnknownException(const char* function, EXCEPTION_POINTERS* pointers);
    // The Yes/No/Cancel assertion box: Yes returns, No raises an engine
    // error, Cancel breaks into a debugger and returns.
    static void AssertHelper(const char* condition, const char* file, int line);
    static void DumpStack(int, const char*, int) {}

    // The guard's handler: called from the catch-all of every guarded
    // function with the function's name; logs its piece of the back trace
    // and throws the cBackTraceException on. Exceptions that belong to
    // another runtime layer (thread cancellation, Lua's own errors) pass
    // through untouched.
    [[noreturn]] static void GuardHandler(const char* function);

    // ---- tracked memory --------------------------------------------------
    static int m_bInited;          // counting happens only while set
    static int m_bDebugFinished;   // after it, DeleteHelper counts and reports nothing
    static int m_nAllocated;
    static int m_nMaxAllocated;
    static int m_nMallocAllocated;
    static int m_nNewAllocated;
    static int m_nMallocCount;
    static int m_nFreeCount;
    static int m_nNewCount;
    static int m_nDeleteCount;
    static int m_nApiAllocated;
    static int m_nApiCountAlloc;
    static int m_nApiCountFree;

    // A raw block of at least size bytes; an exhausted heap is an engine error.
    static void* SafeMalloc(size_t size);
    // The same, cleared. A large block comes from the system already
    // cleared, so the pages nobody writes are never touched.
    static void* SafeCalloc(size_t size);
    // Resizes block, or takes a new one for a null block; 0 bytes still give a block.
    static void* SafeRealloc(size_t size, void* block);
    // Gives a block back; a null block is reported on channel 1 and ignored.
    static void SafeFree(void* block);
    static void DumpStatistics();
    static void DumpMemoryState(const char* text);
    static void DumpAlloc(int);
    // "Dump [" + the bytes (dots for unprintable ones) padded to 48 + "]".
    // dest must hold count + 8 characters and at least 56.
    static void CreateDump(char* dest, const void* data, int count);
    static void SearchProblems(unsigned char) {}

    // ---- shutdown registry -----------------------------------------------
    static tTermInfo* m_listShutdownFns;
    static int m_nLoadedModules;

    // Links the record at the head; a function already registered is refused.
    static void RegisterShutdownFunction(tTermInfo* record);
    // Runs and unlinks every record, last registered first; never throws.
    static void CallShutdownFunctions();
    static void ShutDown();
    // This module's number, taken on the first call.
    static int GetModuleId();
};

// Announces a block the runtime allocator just took for an object or array;
// returns its heap size. A null block is an engine error (out of memory).
int NewHelper(void* block);
// Announces a block about to be released.
void DeleteHelper(void* block);
