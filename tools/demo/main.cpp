// The demo host: drives the engine module the way a game does and shows
// what it can do so far.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/tarvik.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"

namespace {

void DoneDemo()
{
    cDebugSystem::SendToLog(CH_APP, "demo: shutdown function ran\n");
}

tTermInfo g_doneDemo = {DoneDemo, "DoneDemo", nullptr};

struct tDemoObject
{
    int m_nValue = 7;
};

void FailDeepInside()
{
    GUARD_BEGIN("cDemo::FailDeepInside");
    ENGINE_ERROR(CH_APP, "demo: a deliberate engine error\n");
    GUARD_END;
}

void RunDemo()
{
    GUARD_BEGIN("cDemo::RunDemo");
    cDebugSystem::SendToLog(CH_APP, "demo: engine started\n");

    tDemoObject* object = snew<tDemoObject>();
    char* text = sstrdup(sprint("object value %d", object->m_nValue));
    cDebugSystem::SendToLog(CH_APP, "demo: %s\n", text);
    quietsfree(text);
    sdelete(object);

    FailDeepInside();
    GUARD_END;
}

}   // namespace

int main(int argc, char** argv)
{
    cDebugSystem::Init();
    OpenDebugChannels();
    InitTarvik();
    InitCOM();
    cDebugSystem::RegisterShutdownFunction(&g_doneDemo);
    cDebugSystem::m_bInited = 1;

    try
    {
        RunDemo();
    }
    catch (cBackTraceException&)
    {
        printf("\n--- the host caught the failure; the message store holds:\n%s\n---\n",
               cDebugSystem::m_strMsg.c_str());
        cDebugSystem::EnableMsgStorage(0);
    }

    cDebugSystem::DumpStatistics();
    cDebugSystem::ShutDown();
    cDebugSystem::m_bDebugFinished = 1;

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)))
        printf("debug.log written to %s/%s\n", cwd, cDebugSystem::m_szLogFile);
    return 0;
}
