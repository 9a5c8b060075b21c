#pragma once
// Configuration of the DirectSound stand-in and what tests read of it: the
// backend behind new devices, the device the recording backend simulates
// (DirectSound present or not, the EAX class, EAX support, free hardware
// buffers and memory), injected failures, the virtual sound clock, the
// call log and the stand-in's messages.
#include <cstdint>
#include <string>
#include <vector>

#include "dsound.h"
#include "platform/message_sink.h"

namespace dssim {

struct tDeviceConfig
{
    bool directSound = true;        // false: CoCreateInstance fails for both classes
    bool eaxClass = true;           // false: only the standard class exists
    bool eaxSupport = true;         // false: the EAX property sets are refused
    DWORD free3DBuffers = 40;       // free hardware 3D buffers
    DWORD freeMixingBuffers = 40;   // free hardware mixing buffers (3D ones included)
    DWORD freeMemory = 16u << 20;   // free hardware memory, bytes
};

// Everything back to the start: default device, backend from the
// environment, no failures, empty call log, sound clock at 0.
void ResetConfig();
// The device the next DirectSound objects simulate.
void SetDevice(const tDeviceConfig& device);

// "record" (silent, a virtual clock), "none" (no DirectSound: CoCreateInstance
// fails as on a machine without it) or "openal" (OpenAL Soft plays it). The
// setting wins over the environment variable TARVIK_SOUND_BACKEND; "none"
// when neither says.
void SetBackend(const char* name);
std::string BackendName();

// The device the OpenAL backend opens for the next DirectSound objects:
// the default output; a loopback device (stereo float, 44100 Hz) whose time
// moves only in RenderLoopback; or none, as on a machine without a sound
// device (Initialize answers DSERR_NODRIVER, the EAX class is not offered).
enum class eOpenALDevice
{
    Default,
    Loopback,
    Missing,
};
void SetOpenALDevice(eOpenALDevice device);
constexpr DWORD kLoopbackRate = 44100;
// Renders frames of interleaved stereo float from the loopback device of
// the DirectSound object, running its streaming pump as the sound goes
// (notifications are signalled from here). False when the object does not
// play on a loopback device.
bool RenderLoopback(IDirectSound* device, float* samples, DWORD frames);

// The k-th call (k >= 1) of method from now fails with code: CreateSoundBuffer,
// Initialize, SetCooperativeLevel, Lock, Play, SetNotificationPositions; or
// "OpenAL": the OpenAL backend's k-th check of its AL calls finds them
// refused (as AL_INVALID_OPERATION; the code is not used).
void FailCall(const char* method, int k, HRESULT code);

// The recording backend's clock: playing buffers move on by milliseconds
// at their frequency; buffers that do not loop stop at their end;
// notification events are signalled from this call, in cursor order.
void AdvanceSoundTime(DWORD milliseconds);
uint64_t SoundTimeMs();

// One line per device call while a recording device exists (argument
// names symbolic; a failure ends with " -> " and its name).
const std::vector<std::string>& CallLogLines();
void ClearCallLog();
// The name of a result ("DSERR_INVALIDPARAM"; unknown ones in hex).
std::string ResultName(HRESULT result);

// The stand-in's messages (refused arguments), one line each.
void SetMessageCallback(tMessageCallback callback);

// ---- what a buffer holds
// The bytes committed by Unlock (what the backend received).
std::vector<uint8_t> CommittedBytes(IDirectSoundBuffer* buffer);
DWORD Frequency(IDirectSoundBuffer* buffer);
// The id of a buffer ("buf3") or a device ("ds1"); "" for null.
std::string ObjectId(IDirectSoundBuffer* buffer);
// Devices and buffers alive.
int LiveObjects();

}   // namespace dssim
