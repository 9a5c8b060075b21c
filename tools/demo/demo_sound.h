#pragma once
// The demo's sound: the sound manager on the DirectSound driver, played by
// OpenAL Soft's default device unless TARVIK_SOUND_BACKEND names another
// backend (the null driver when there is no device, or with "-nosound",
// which sets "snd_useSound" 0; the log says which output it got), one
// listener that follows the camera, the level handed to the manager for its
// environment zones, and Refresh3d once a frame. The listener's zone changes are logged ("demo_soundWalk 1" walks
// it through the level's rooms instead); "demo_soundDebug 1" draws the
// manager's debug overlay. The sound "Engine" rides on the drivable vehicle
// of "-physics" with its rpm as parameter 1 (silent without the vehicle;
// the rpm range it was given is logged at the end); the character's step
// bones play "Step" (the manager starts before the character loads); "demo_volume" sets the first sound card's master
// mixer line (only when there is a card). The snd_ variables are saved with the
// demo's others in Cfg\console.cfg; "snd_Report" prints the report.
#include "platform/win_types.h"

class cFont;

void DemoSoundInit(HWND window);
// After the frame is drawn: the listener to the camera, then the refresh.
void DemoSoundFrame();
// Between BeginFrame and EndFrame: the overlay when switched on.
void DemoSoundDraw(cFont* font);
// Before the world goes: the zones and the listener (the shutdown list
// deletes the manager after the configuration is saved).
void DemoSoundDone();
