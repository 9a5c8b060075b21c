/*
 * Creates and tears down the global input object, using the device layer from the factory or
 * cInputNULL, and registers InputDone for shutdown. A factory has to be set before InputInit to be
 * used.
 */
#include "app/input_system.h"

#include "core/guard.h"
#include "core/memory.h"

namespace {
tInputDeviceFactory g_deviceFactory = nullptr;

tTermInfo s_inputDoneRecord = {InputDone, "InputDone", nullptr};
}   // namespace

void SetInputDeviceFactory(tInputDeviceFactory factory)
{
    g_deviceFactory = factory;
}

void InputInit(HWND window, HINSTANCE instance, int mode)
{
    GUARD_BEGIN("InputInit");
    if (input)   // a second start-up replaces the first object instead of leaking it
    {
        input->Done();
        quietsdelete(input);
    }
    int use = RegisterInputUse();
    cInput* made = nullptr;
    if (use && window && g_deviceFactory)
        made = g_deviceFactory();
    // Covers input switched off, no window, no factory and a factory that returned null.
    if (!made)
        made = snew<cInputNULL>();
    input = made;
    if (!input->Init(window, instance))
        ENGINE_ERROR(CH_INPUT, "Input could not initialize\n");
    input->SetMode(mode);
    cDebugSystem::RegisterShutdownFunction(&s_inputDoneRecord);
    GUARD_END;
}

void InputDone()
{
    GUARD_BEGIN("InputDone");
    if (input)
    {
        input->Done();
        quietsdelete(input);
    }
    RemoveInputUse();
    GUARD_END;
}
