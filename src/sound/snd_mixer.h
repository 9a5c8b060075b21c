#pragma once
// Mixer volume utilities for the host's own use: the mixer devices by name,
// one of them opened, and the volume of a line chosen by its component type
// (MIXERLINE_COMPONENTTYPE_..., platform/mixer.h) in percent. One device is
// open at a time; nothing else in the module calls them.

// Lists the devices' names: 1, or 0 with no device (nothing kept) or when
// one cannot be opened or described.
int MixerInit();
// Opens device (kept open until MixerClose): 1 or 0.
int MixerOpenDevice(int device);
// The line's volume := percent (0..100): 1, or 0 without such a line or control.
int MixerSetVolume(int componentType, float percent);
// The line's volume in percent: 1, or 0 when it cannot be read.
int MixerGetVolume(int componentType, float* percent);
// Closes the open device and forgets the names: 1.
int MixerClose();
// The text of a mixer result ("Unknown Error" for others).
const char* MixerErrorText(unsigned code);
// The devices MixerInit listed and their names (null out of range).
int MixerDeviceCount();
const char* MixerDeviceName(int device);
