#include "sound/sound_manager.h"

cSoundManager* sound = nullptr;

void cSoundManager::Suspend()
{
}

void cSoundManager::Resume()
{
}
