#pragma once
// The sound code's report of a bad handle, index or name, on the SOUND
// channel: "'condition' : 'message' in 'source' at line n", the source being
// "Core\Src\Sound\SoundManager" for the manager and "Core\Src\Sound\SoundLoad"
// for the script loader.
#include "core/debug_system.h"

inline void SoundLogCheckIn(const char* source, const char* condition, const char* message, int line)
{
    cDebugSystem::SendToLog(CH_SOUND, "'%s' : '%s' in '%s' at line %d\n", condition, message, source, line);
}

inline void SoundLogCheck(const char* condition, const char* message, int line)
{
    SoundLogCheckIn("Core\\Src\\Sound\\SoundManager", condition, message, line);
}
