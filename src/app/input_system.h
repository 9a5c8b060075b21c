#pragma once
// cInputSystem: the device-independent input layer. It turns key levels
// into events, queues them (buffered mode), makes double clicks and key
// repeats, integrates mouse movement into a clipped cursor and holds the
// key names and the settings bound to the "input_" console variables. A
// device layer on top reads the devices in Refresh and feeds PutKey,
// PressKey, the axes and the mouse movement (then calls Update).
//
// Key codes outside 0..493 are ignored by every operation that takes one:
// nothing is written outside the key arrays.
#include "app/clock.h"
#include "app/input.h"
#include "app/input_queue.h"

// m_nKeyFlags bits.
enum
{
    KEYFLAG_PRESSED = 0x1,       // set by every press, read by nothing
    KEYFLAG_DOUBLECLICK = 0x2,   // a quick second press becomes KEY_DOUBLECLICK
    KEYFLAG_REPEAT = 0x4,        // a held key repeats while it is the last event
};

class cInputSystem : public cInput
{
public:
    // Unbuffered, no clock yet, the built-in key names, the settings'
    // defaults, clip rectangle 0, 0, 1024, 768.
    cInputSystem();
    // A copy with its own clock and its own event ring.
    cInputSystem(const cInputSystem& other);
    cInputSystem& operator=(const cInputSystem& other);
    // Empties the queue and deletes the clock.
    ~cInputSystem() override;

    // Makes the clock, sets the built-in key names, binds the settings to
    // their console variables (when a console exists: a value the console
    // holds already wins), applies the swaps and makes room for 63 events. 1.
    int Init(HWND window, HINSTANCE instance) override;
    // Removes the eight "input_" variables.
    void Done() override;
    // Refresh; 0 when it fails, else the queue is emptied and 1.
    int Acquire() override;
    // Sets the mode, empties the queue and zeroes every key state (no
    // release events). 1.
    int SetMode(int mode) override;
    int GetMode() const override { return m_nMode; }
    // Advances the input time, clears the mouse movement and queues a
    // repeat of the last key when it is due. 1.
    int Refresh() override;
    float GetTime() const override { return m_fTime; }
    // Game-device axis directions: 0..1 on their side, else 0; hat
    // directions -1.0; mouse directions: the movement count on their side;
    // anything else (and mouse directions moving the other way): analog
    // keys state / 255, others 1.0 while down, else 0.0. 0.0 for a code
    // outside 0..493.
    float GetAxeVal(int code) const override;
    int GetShifted() override;
    int GetKey(int& key, int& type) override;
    // Sets the key state (press, release), turns a quick second press into a
    // double click and queues the event in buffered mode (lost when 63 wait).
    // Mouse buttons 1 and 2 trade places while the buttons are swapped.
    // 1; 0 for a code outside 0..493.
    int PutKey(int code, int type) override;
    void PressKey(int code, int level) override;
    int KeyHit() override { return m_keyQueue.GetCount(); }
    void EmptyBuffer() override { m_keyQueue.Clear(); }
    // "Invalid key" outside 0..493; "Joy1-".."Joy4-" and the input's name
    // for game devices, in a static buffer the next such call overwrites.
    const char* GetKeyName(int code) const override;
    // The key's (shifted) character for 0..256, else 0.
    char Scan2ASCII(int code, int shifted) const override;
    void ClipMouse(int minX, int minY, int maxX, int maxY) override;
    CALIBRATION_RETURN ReadCalibration(int, int) override { return CALIBRATION_NONE; }
    void PollDevices() override {}
    void SetKeyDoubleClick(int code, int enable) override { SetKeyFlag(code, KEYFLAG_DOUBLECLICK, enable); }
    void SetKeyRepeat(int code, int enable) override { SetKeyFlag(code, KEYFLAG_REPEAT, enable); }
    void SwapButtons(int swap) override { m_bSwapButtons = swap; }
    void SwapYAxe(int swap) override { m_bSwapYAxis = swap; }
    void SetCustomKeyNames(const tKeyInfo* table) override { m_pKeyInfo = table; }

protected:
    // m_pKeyInfo = the built-in table.
    virtual void InitKeyTables();

public:
    virtual int AreButtonsSwapped() { return m_bSwapButtons; }
    virtual int IsYAxisSwapped() { return m_bSwapYAxis; }

    // Cursor integration, called by the device layer after it added the
    // mouse movement of this refresh to m_nAxisDelta[0]: speed and
    // acceleration applied (fractions carried over), cursor moved and clipped.
    void Update();
    // Called after every change of a key state; nothing here.
    void Invalidate(int code) { (void)code; }

    const tKeyInfo* m_pKeyInfo;                // current key-name table
    cStaticQueue<tKeyEvent> m_keyQueue;        // the event queue
    uint32_t m_nKeyFlags[KEY_CODE_COUNT];      // KEYFLAG_* bits
    int32_t m_nAxisSign[16];                   // -1 for the minus axis directions, +1 for the plus ones
    cClock* m_pClock;                          // the input clock, made by Init
    float m_fTime;                             // clock time of the last refresh, seconds
    float m_fElapsed;                          // input time: refresh steps, each at most 0.1 s
    float m_fFrameTime;                        // step of the last refresh
    int32_t m_nMode;                           // 0 unbuffered
    int32_t m_bShift;                          // a shift key is down
    int32_t m_bSwapButtons;                    // "input_mouse_swapbuttons"
    int32_t m_bSwapYAxis;                      // "input_mouse_swapyaxis"
    float m_fMouseSpeed;                       // "input_mouse_speed"
    float m_fMouseAcc;                         // "input_mouse_acc"
    float m_fJoyThreshold;                     // "input_joy_tresh"
    float m_fDoubleClick;                      // "input_mouse_doubleclick"
    float m_fKeyWait;                          // "input_kb_wait"
    float m_fKeyRepeat;                        // "input_kb_repeat"
    int32_t m_nLastKey;                        // code of the last queued event
    int32_t m_nLastType;                       // type of the last queued event
    float m_fLastTime;                         // clock time of the last queued event
    int32_t m_nClipMinX, m_nClipMaxX, m_nClipMinY, m_nClipMaxY;
    float m_fRemX, m_fRemY;                    // cursor fractions carried to the next refresh

protected:
    // Sets (bit 0 of enable) or clears flag of a key code 0..493.
    void SetKeyFlag(int code, uint32_t flag, int enable);
    // Binding of the settings to the console variables (Init, Done).
    void BindConsoleVars();
    void UnbindConsoleVars();
};

// "input_use" (saved, 0 or 1, default 1): registers it with the console and
// returns its value; 1 without a console.
int RegisterInputUse();
// Removes "input_use" from the console (when one exists).
void RemoveInputUse();

// cInputNULL: the input system without devices; keys change only through
// PutKey and PressKey from outside (the host, tests, a replay).
class cInputNULL : public cInputSystem
{
public:
    // Built-in key names, every key state 0, then cInputSystem::Init.
    int Init(HWND window, HINSTANCE instance) override;
    void Done() override;
    // 1 without refreshing.
    int Acquire() override { return 1; }
    int UnAcquire() override { return 1; }
    // Effects are accepted and not played.
    int LoadFFScript(const char*) override { return 1; }
    int FFPlay(int, const char*) override { return 1; }
    int FFStop(int) override { return 1; }
};
