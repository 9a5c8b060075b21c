#include "app/tarvik.h"

#include "core/guard.h"
#include "platform/com.h"
#include "platform/seh.h"

namespace {

_se_translator_function g_pPreviousTranslator = nullptr;

void DoneTarvik()
{
    GUARD_BEGIN("Tarvik::DoneTarvik");
    cDebugSystem::SendToLog(LOG_ERROR, "DoneTarvik Ok\n");
    _set_se_translator(g_pPreviousTranslator);
    GUARD_END;
}

void DoneCOM()
{
    CoUninitialize();
}

tTermInfo g_doneTarvik = {DoneTarvik, "DoneTarvik", nullptr};
tTermInfo g_doneCOM = {DoneCOM, "DoneCOM", nullptr};

}   // namespace

void InitTarvik()
{
    GUARD_BEGIN("Tarvik::InitTarvik");
    g_pPreviousTranslator = _set_se_translator(cDebugSystem::SETranslator);
    cDebugSystem::RegisterShutdownFunction(&g_doneTarvik);
    cDebugSystem::SendToLog(LOG_ERROR, "InitTarvik Ok\n");
    GUARD_END;
}

void InitCOM()
{
    GUARD_BEGIN("InitCOM");
    CoInitialize(nullptr);
    cDebugSystem::RegisterShutdownFunction(&g_doneCOM);
    GUARD_END;
}
