// The shared parts of the network contracts: the server list, the answer
// block and the network log.
#include "net/lan_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/guard.h"
#include "platform/win_sync.h"

namespace
{
std::string g_logPath = "NET.log";
const int kLogThreshold = 10;
// The value 10 is 8 + 2, so LogMsg takes its file branch (bit 2) and its channel branch (bit 8)
// and skips the console branch, which tests bit 1.
const int kLogMask = 10;   // file and debug channel
}   // namespace

void ClearServerInfo(tServerInfo& info)
{
    GUARD_BEGIN("ClearServerInfo");
    if (info.pData)
    {
        cDebugSystem::SafeFree(info.pData);
        info.pData = nullptr;
    }
    GUARD_END;
}

// On an empty queue *length keeps its old value, so callers test the returned pointer, not the
// length.
unsigned char* NetTakeFirst(std::list<tNetRx>& queue, int* length)
{
    if (queue.empty())
        return nullptr;
    tNetRx rx = queue.front();
    queue.pop_front();
    if (length)
        *length = rx.length;
    return rx.data;
}

void NetFreeQueue(std::list<tNetRx>& queue)
{
    // tNetRx has no destructor, so clearing the list alone would lose the blocks.
    for (tNetRx& rx : queue)
        cDebugSystem::SafeFree(rx.data);
    queue.clear();
}

void cLanDataChannel::SetSegList(cSegmentList* list)
{
    // Links both directions. Passing null clears only the channel's side; the former list keeps
    // its pointer until its owner resets it, as cNetClient::DropChannel does.
    m_pSegList = list;
    if (list)
        list->SetChannel(this);
}

cLanDriver::cLanDriver() : m_nIgnoreRemotes(0), m_pServerInfo(nullptr), m_nServerInfoSize(0), m_pRequestHook(nullptr) {}

cLanDriver::~cLanDriver()
{
    GUARD_BEGIN("cLanDriver::~cLanDriver");
    if (m_pServerInfo)
        cDebugSystem::SafeFree(m_pServerInfo);
    // A virtual call from a destructor runs this class's own version, so an override in a derived
    // driver is not reached.
    ClearServerInfoList();
    GUARD_END;
}

int cLanDriver::SetServerInfo(const void* data, int len)
{
    GUARD_BEGIN("cLanDriver::SetServerInfo");
    // Checked before the old block is freed, so a rejected call leaves the previous answer in
    // place.
    if (len < 0 || len > 65532 || (len && !data))
        return 0;
    if (m_pServerInfo)
        cDebugSystem::SafeFree(m_pServerInfo);
    m_pServerInfo = nullptr;
    m_nServerInfoSize = 0;
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(len) + 3));
    block[0] = 11;
    // The length goes low byte first: len 300 (0x012C) gives the bytes 11, 0x2C, 0x01 and a total
    // size of 303.
    block[1] = static_cast<unsigned char>(len & 0xFF);
    block[2] = static_cast<unsigned char>(len >> 8);
    if (len)
        memcpy(block + 3, data, static_cast<size_t>(len));
    m_pServerInfo = block;
    m_nServerInfoSize = len + 3;
    return 1;
    GUARD_END;
}

int cLanDriver::GetServerInfo(tServerInfo* out)
{
    GUARD_BEGIN("cLanDriver::GetServerInfo");
    if (m_serverList.empty() || !out)
        return 0;
    *out = m_serverList.front();
    m_serverList.pop_front();
    return 1;
    GUARD_END;
}

void cLanDriver::AddServerInfo(const tServerInfo* info)
{
    GUARD_BEGIN("cLanDriver::AddServerInfo");
    if (!info)
        return;
    for (const tServerInfo& listed : m_serverList)
        if (listed.nAddr == info->nAddr)
            return;
    // Copies the pData pointer, not the payload, so the list now owns that block and
    // ClearServerInfoList frees it.
    m_serverList.push_back(*info);
    GUARD_END;
}

void cLanDriver::ClearServerInfoList()
{
    GUARD_BEGIN("cLanDriver::ClearServerInfoList");
    for (tServerInfo& listed : m_serverList)
        ClearServerInfo(listed);
    m_serverList.clear();
    GUARD_END;
}

void SetNetLogPath(const char* path)
{
    g_logPath = path ? path : "";
}

const char* NetLogPath()
{
    // The pointer belongs to g_logPath and may dangle after the next SetNetLogPath.
    return g_logPath.c_str();
}

void LogMsg(int level, const char* format, ...)
{
    GUARD_BEGIN("LogMsg");
    if (level && level > kLogThreshold)
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    unsigned thread = GetCurrentThreadId();
    if (kLogMask & 1)
        printf("[%u] %s", thread, message);
    if ((kLogMask & 2) && !g_logPath.empty())
    {
        // Opened and closed for each message; if the open fails, only the file copy is lost and
        // the channel still gets the message.
        if (FILE* file = fopen(g_logPath.c_str(), "at"))
        {
            fprintf(file, "[%u] %s", thread, message);
            fclose(file);
        }
    }
    if (kLogMask & 8)
        cDebugSystem::SendToLog(CH_NET_RDP, "%s", message);
    GUARD_END;
}
