#pragma once
// cSoundManager: the sound manager the engine talks to, reached through the
// global `sound` (null until the host initialises sound). Only the part that
// other subsystems rely on lives here so far: silencing all sound while
// something else takes the screen (a movie) and bringing it back after.
#include "core/class.h"

class cSoundManager : public cClass
{
public:
    cSoundManager() {}
    ~cSoundManager() override {}

    // Silences every sound: after it returns nothing plays until Resume.
    // A manager without a sound driver does nothing. Nothing here.
    virtual void Suspend();
    // Undoes Suspend: the sources that were playing go on. Nothing here.
    virtual void Resume();
};

// The sound manager in use; null until the host initialises sound.
extern cSoundManager* sound;
