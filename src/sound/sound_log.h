#pragma once
// The sound code's report of a bad handle or index, on the SOUND channel:
// "'condition' : 'message' in 'Core\Src\Sound\SoundManager' at line n".
#include "core/debug_system.h"

inline void SoundLogCheck(const char* condition, const char* message, int line)
{
    cDebugSystem::SendToLog(CH_SOUND, "'%s' : '%s' in '%s' at line %d\n", condition, message,
                            "Core\\Src\\Sound\\SoundManager", line);
}
