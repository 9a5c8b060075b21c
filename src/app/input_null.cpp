/*
 * Starts and stops the input without devices, zeroing the key states before the base class makes
 * its clock and queue.
 */
#include "app/input_system.h"

#include <cstring>

#include "core/guard.h"

int cInputNULL::Init(HWND window, HINSTANCE instance)
{
    GUARD_BEGIN("cInputNULL::Init");
    InitKeyTables();
    memset(m_nKeyState, 0, sizeof(m_nKeyState));
    return cInputSystem::Init(window, instance);
    GUARD_END;
}

void cInputNULL::Done()
{
    GUARD_BEGIN("cInputNULL::Done");
    cInputSystem::Done();
    GUARD_END;
}
