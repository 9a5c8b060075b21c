#pragma once
// FLS_ENUMS: the sound property identifiers, shared by every level that
// takes properties: the manager's global Set/Get (no handle), the objects
// (sources and listeners, through the manager with a handle) and the driver
// (global SetDF/GetDF, listener SetDV3/GetDV3, per sound Set/Get/SetIDV3/
// GetIDV3). A level ignores the ids it does not handle.
enum FLS_ENUMS : int
{
    FLS_3DMODE = 1,          // driver sound: positions relative to the listener (nonzero) or the world
    FLS_GAINCLASS = 2,       // global: which gain class FLS_GAINCLASS_GAIN addresses
    FLS_GAINCLASS_GAIN = 3,  // global: gain of the selected class, percent
    FLS_ID = 4,              // source: user identifier
    FLS_AUTORELEASE = 5,     // source: release once stopped (low bit)
    FLS_LENGTH = 6,          // driver sound: wave length, seconds (get)
    FLS_ENVIRONMENT = 7,     // listener: zone index; driver global: environment; driver sound: room level
    FLS_FREQUENCY = 8,       // driver sound: sample rate (get)
    FLS_GAIN = 9,            // global: master gain, percent (set)
    FLS_LOOP = 10,           // driver sound: looping
    FLS_MINDISTANCE = 11,    // driver sound
    FLS_MAXDISTANCE = 12,    // driver sound
    FLS_EXCLUSION = 13,      // driver sound, hundredths of decibels
    FLS_OBSTRUCTION = 14,    // driver sound, hundredths of decibels
    FLS_OCCLUSION = 15,      // driver sound, hundredths of decibels
    FLS_FRONT = 16,          // listener front vector
    FLS_TOP = 17,            // listener top vector
    FLS_PARAM1 = 18,         // source: environment parameter 1
    FLS_PARAM2 = 19,         // source: environment parameter 2
    FLS_PITCH = 20,          // driver sound: pitch factor
    FLS_PLAYPOSITION = 21,   // driver sound: play position, 0..1 of the wave
    FLS_POSITION = 22,       // listener, source, driver listener and sound
    FLS_PRIORITY = 23,       // driver sound: 0..255
    FLS_24 = 24,             // driver sound (get)
    FLS_PLAYING = 25,        // source: playing flag; driver sound: SoundState (get)
    FLS_VELOCITY = 26,       // listener, source, driver listener and sound
    FLS_GAINDB = 27,         // driver global and sound: gain in decibels (-100..0)
    FLS_MEMORY = 28,         // driver global: memory limit, bytes (set)
    FLS_LISTENERBLOCK = 29,  // global block: the 112-byte reverb listener block
    FLS_ENVSIZE = 30,        // driver global: environment size (set)
    FLS_ZONENAME = 32,       // global block: the first listener's zone name (get)
    FLS_PRECACHED = 33,      // driver sound: flagged as precached
    FLS_PSEUDOSTEREO = 35,   // driver sound: pseudo-stereo value
};
