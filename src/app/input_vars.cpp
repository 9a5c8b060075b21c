// The input settings as console variables ("input_"), saved in the
// configuration file.
#include "app/console.h"
#include "app/input_system.h"
#include "core/guard.h"

namespace {

struct tInputVar
{
    const char* name;
    int type;
    const char* minText;
    const char* maxText;
};

// In registration order; BindConsoleVars pairs them with the fields.
const tInputVar s_inputVars[] = {
    {"input_mouse_swapbuttons", CVAR_INT, "0", "1"},
    {"input_mouse_swapyaxis", CVAR_INT, "0", "1"},
    {"input_mouse_speed", CVAR_FLOAT, "0.5", "4"},
    {"input_mouse_acc", CVAR_FLOAT, "0.5", "2"},
    {"input_joy_tresh", CVAR_FLOAT, "0", "0.8"},
    {"input_mouse_doubleclick", CVAR_FLOAT, "0.1", "0.8"},
    {"input_kb_wait", CVAR_FLOAT, "0", "1"},
    {"input_kb_repeat", CVAR_FLOAT, "0", "1"},
};

const char* const s_szInputUse = "input_use";

}   // namespace

void cInputSystem::BindConsoleVars()
{
    GUARD_BEGIN("cInputSystem::BindConsoleVars");
    if (!console)
        return;   // without a console the settings keep their values
    void* fields[] = {&m_bSwapButtons, &m_bSwapYAxis,   &m_fMouseSpeed, &m_fMouseAcc,
                      &m_fJoyThreshold, &m_fDoubleClick, &m_fKeyWait,    &m_fKeyRepeat};
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(s_inputVars) / sizeof(s_inputVars[0]),
                  "one field per variable");
    for (size_t i = 0; i < sizeof(s_inputVars) / sizeof(s_inputVars[0]); ++i)
    {
        const tInputVar& var = s_inputVars[i];
        // A value the console holds already (replayed from the configuration
        // file) goes into the field first, so linking keeps it.
        cConsoleSlot* slot = console->FindSlot(var.name);
        if (slot && slot->GetType() == SLOT_VAR)
        {
            float value = slot->GetNumber();
            if (var.type == CVAR_INT)
            {
                // The variable may have been made with another type: keep
                // the conversion defined (the bounds then clamp it).
                if (!(value > -2147483648.0f))
                    value = -2147483648.0f;
                else if (!(value < 2147483648.0f))
                    value = 2147483520.0f;
                *static_cast<int32_t*>(fields[i]) = static_cast<int32_t>(value);
            }
            else
                *static_cast<float*>(fields[i]) = value;
        }
        console->AddVar(SLOT_SAVE, var.name, var.type, nullptr, fields[i], var.minText, var.maxText);
    }
    GUARD_END;
}

void cInputSystem::UnbindConsoleVars()
{
    GUARD_BEGIN("cInputSystem::UnbindConsoleVars");
    if (!console)
        return;
    for (const tInputVar& var : s_inputVars)
        console->RemoveSlot(var.name);
    GUARD_END;
}

int RegisterInputUse()
{
    GUARD_BEGIN("RegisterInputUse");
    if (!console)
        return 1;
    cConsoleVar* var = console->AddVar(SLOT_SAVE, s_szInputUse, CVAR_INT, "1", nullptr, "0", "1");
    return var && var->GetNumber() == 0.0f ? 0 : 1;
    GUARD_END;
}

void RemoveInputUse()
{
    GUARD_BEGIN("RemoveInputUse");
    if (console)
        console->RemoveSlot(s_szInputUse);
    GUARD_END;
}
