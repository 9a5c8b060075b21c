/*
 * Gives the input interface its neutral base: cleared state and virtual operations that do nothing
 * and return zero values. A derived class overrides the operations it supports and fills the state
 * arrays, which callers read directly. IsAvailable is the one method here that reads that state,
 * so its answer depends on m_bStarting and on the device flags set elsewhere.
 */
#include "app/input.h"

#include <cstring>

cInput* input = nullptr;

cInput::cInput() : m_nReserved(0), m_bStarting(1)
{
    memset(m_nAxis, 0, sizeof(m_nAxis));
    memset(m_nAxisDelta, 0, sizeof(m_nAxisDelta));
    memset(m_nDeviceFlags, 0, sizeof(m_nDeviceFlags));
    memset(m_nKeyState, 0, sizeof(m_nKeyState));
    memset(m_nKeyCaps, 0, sizeof(m_nKeyCaps));
    // A time before 0 keeps a key that was never used apart from one pressed at time 0.
    for (float& time : m_fKeyTime)
        time = -1.0f;
}

int cInput::IsAvailable(int device) const
{
    // This comes before the range check, so even an invalid device number gives 1 during start-up.
    if (m_bStarting)
        return 1;
    if (device < 0 || device >= INPUT_DEVICES)
        return 0;
    return (m_nDeviceFlags[device] & INPUT_DEVICE_PRESENT) ? 1 : 0;
}

int cInput::Init(HWND, HINSTANCE) { return 0; }
void cInput::Done() {}
int cInput::Acquire() { return 0; }
int cInput::UnAcquire() { return 0; }
int cInput::SetMode(int) { return 0; }
int cInput::GetMode() const { return 0; }
int cInput::Refresh() { return 0; }
float cInput::GetTime() const { return 0.0f; }
void cInput::RefreshDevices() {}
float cInput::GetAxeVal(int) const { return 0.0f; }
int cInput::GetShifted() { return 0; }
int cInput::GetKey(int&, int&) { return 0; }
int cInput::PutKey(int, int) { return 0; }
void cInput::PressKey(int, int) {}
int cInput::KeyHit() { return 0; }
void cInput::EmptyBuffer() {}
const char* cInput::GetKeyName(int) const { return nullptr; }
char cInput::Scan2ASCII(int, int) const { return 0; }
void cInput::ClipMouse(int, int, int, int) {}
int cInput::LoadFFScript(const char*) { return 0; }
void cInput::UnLoadFFScripts() {}
int cInput::FFPlay(int, const char*) { return 0; }
int cInput::FFStop(int) { return 0; }
int cInput::SetForceParams(int, const tForceParams&) { return 0; }
CALIBRATION_RETURN cInput::ReadCalibration(int, int) { return CALIBRATION_NONE; }
void cInput::PollDevices() {}
void cInput::SetKeyDoubleClick(int, int) {}
void cInput::SetKeyRepeat(int, int) {}
void cInput::SwapButtons(int) {}
void cInput::SwapYAxe(int) {}
void cInput::SetCustomKeyNames(const tKeyInfo*) {}
const char* cInput::GetDeviceName(int) { return nullptr; }
