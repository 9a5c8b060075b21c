/*
 * Turns key levels and mouse movement into queued events, axis values and a cursor position.
 * Refresh comes first in a frame: it sets the time that PutKey stamps on events and clears the
 * mouse movement. The device layer then calls PutKey or PressKey and adds its movement, which
 * Update converts into cursor steps. PutKey remembers the last queued event, and both double
 * clicks and the repeats made by a later Refresh depend on it. Readers take events with GetKey or
 * sample current levels with GetAxeVal.
 */
#include "app/input_system.h"

#include <cmath>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"

namespace {
// Queue slots: one stays free, so 63 events wait at most.
constexpr int kQueueSlots = 64;
constexpr float kMaxStep = 0.1f;       // longest refresh step counted as input time
// One refresh adds at most kMaxStep, so passing this takes about twenty refreshes even when each
// is slow.
constexpr float kStartingTime = 2.0f;  // input time every device counts as available
// A cursor step beyond this is device garbage; it is cut so the integer
// conversion stays defined.
constexpr float kMaxCursorStep = 1048576.0f;
}   // namespace

// The queue has its default 16 slots until Init gives it kQueueSlots.
cInputSystem::cInputSystem()
    : m_pKeyInfo(g_keyInfoTable),
      m_pClock(nullptr),
      m_fTime(0.0f),
      m_fElapsed(0.0f),
      m_fFrameTime(0.0f),
      m_nMode(0),
      m_bShift(0),
      m_bSwapButtons(0),
      m_bSwapYAxis(0),
      m_fMouseSpeed(1.0f),
      m_fMouseAcc(1.1f),
      m_fJoyThreshold(0.18f),
      m_fDoubleClick(0.25f),
      m_fKeyWait(0.25f),
      m_fKeyRepeat(0.03f),
      m_nLastKey(0),
      m_nLastType(KEY_RELEASED),
      m_fLastTime(0.0f),
      m_nClipMinX(0),
      m_nClipMaxX(1024),
      m_nClipMinY(0),
      m_nClipMaxY(768),
      m_fRemX(0.0f),
      m_fRemY(0.0f)
{
    memset(m_nKeyFlags, 0, sizeof(m_nKeyFlags));
    // Even entries are minus directions and odd ones plus, the order in which the two codes of a
    // game-device axis follow each other.
    for (int r = 0; r < 16; ++r)
        m_nAxisSign[r] = (r & 1) ? 1 : -1;
}

// Members are copied by hand here and in operator=, so a new one has to be added to both.
cInputSystem::cInputSystem(const cInputSystem& other)
    : cInput(other),
      m_pKeyInfo(other.m_pKeyInfo),
      m_keyQueue(other.m_keyQueue),
      m_pClock(nullptr),
      m_fTime(other.m_fTime),
      m_fElapsed(other.m_fElapsed),
      m_fFrameTime(other.m_fFrameTime),
      m_nMode(other.m_nMode),
      m_bShift(other.m_bShift),
      m_bSwapButtons(other.m_bSwapButtons),
      m_bSwapYAxis(other.m_bSwapYAxis),
      m_fMouseSpeed(other.m_fMouseSpeed),
      m_fMouseAcc(other.m_fMouseAcc),
      m_fJoyThreshold(other.m_fJoyThreshold),
      m_fDoubleClick(other.m_fDoubleClick),
      m_fKeyWait(other.m_fKeyWait),
      m_fKeyRepeat(other.m_fKeyRepeat),
      m_nLastKey(other.m_nLastKey),
      m_nLastType(other.m_nLastType),
      m_fLastTime(other.m_fLastTime),
      m_nClipMinX(other.m_nClipMinX),
      m_nClipMaxX(other.m_nClipMaxX),
      m_nClipMinY(other.m_nClipMinY),
      m_nClipMaxY(other.m_nClipMaxY),
      m_fRemX(other.m_fRemX),
      m_fRemY(other.m_fRemY)
{
    GUARD_BEGIN("cInputSystem::cInputSystem");
    CrtMemcpy(m_nKeyFlags, other.m_nKeyFlags, sizeof(m_nKeyFlags));
    CrtMemcpy(m_nAxisSign, other.m_nAxisSign, sizeof(m_nAxisSign));
    // Each object owns its clock: a shared one would be deleted twice.
    if (other.m_pClock)
        m_pClock = snew<cClock>(*other.m_pClock);
    GUARD_END;
}

cInputSystem& cInputSystem::operator=(const cInputSystem& other)
{
    GUARD_BEGIN("cInputSystem::operator=");
    if (this == &other)
        return *this;
    // Copied before this object changes; the old clock is deleted only once its replacement
    // exists.
    cClock* clock = other.m_pClock ? snew<cClock>(*other.m_pClock) : nullptr;
    cInput::operator=(other);
    m_keyQueue = other.m_keyQueue;
    sdelete(m_pClock);
    m_pClock = clock;
    m_pKeyInfo = other.m_pKeyInfo;
    CrtMemcpy(m_nKeyFlags, other.m_nKeyFlags, sizeof(m_nKeyFlags));
    CrtMemcpy(m_nAxisSign, other.m_nAxisSign, sizeof(m_nAxisSign));
    m_fTime = other.m_fTime;
    m_fElapsed = other.m_fElapsed;
    m_fFrameTime = other.m_fFrameTime;
    m_nMode = other.m_nMode;
    m_bShift = other.m_bShift;
    m_bSwapButtons = other.m_bSwapButtons;
    m_bSwapYAxis = other.m_bSwapYAxis;
    m_fMouseSpeed = other.m_fMouseSpeed;
    m_fMouseAcc = other.m_fMouseAcc;
    m_fJoyThreshold = other.m_fJoyThreshold;
    m_fDoubleClick = other.m_fDoubleClick;
    m_fKeyWait = other.m_fKeyWait;
    m_fKeyRepeat = other.m_fKeyRepeat;
    m_nLastKey = other.m_nLastKey;
    m_nLastType = other.m_nLastType;
    m_fLastTime = other.m_fLastTime;
    m_nClipMinX = other.m_nClipMinX;
    m_nClipMaxX = other.m_nClipMaxX;
    m_nClipMinY = other.m_nClipMinY;
    m_nClipMaxY = other.m_nClipMaxY;
    m_fRemX = other.m_fRemX;
    m_fRemY = other.m_fRemY;
    return *this;
    GUARD_END;
}

// Does not unbind the console variables: Done does, and InputInit and InputDone call it before
// deleting the object.
cInputSystem::~cInputSystem()
{
    GUARD_BEGIN("cInputSystem::~cInputSystem");
    EmptyBuffer();
    quietsdelete(m_pClock);
    GUARD_END;
}

int cInputSystem::Init(HWND, HINSTANCE)
{
    GUARD_BEGIN("cInputSystem::Init");
    sdelete(m_pClock);   // a second Init starts a new clock
    // Cleared first so that a failing allocation leaves no dangling pointer for the destructor.
    m_pClock = nullptr;
    m_pClock = snew<cClock>();
    m_pClock->Reset();
    InitKeyTables();
    BindConsoleVars();
    // Both queries are virtual. Here they return the current members and change nothing, but a
    // derived class can supply its own answer.
    SwapButtons(AreButtonsSwapped());
    SwapYAxe(IsYAxisSwapped());
    m_keyQueue.Init(kQueueSlots);
    return 1;
    GUARD_END;
}

void cInputSystem::Done()
{
    GUARD_BEGIN("cInputSystem::Done");
    UnbindConsoleVars();
    GUARD_END;
}

void cInputSystem::InitKeyTables()
{
    m_pKeyInfo = g_keyInfoTable;
}

// Refresh is virtual, so a device layer reads its devices here. The events this queues are
// dropped, while the key states it sets remain.
int cInputSystem::Acquire()
{
    GUARD_BEGIN("cInputSystem::Acquire");
    if (!Refresh())
        return 0;
    EmptyBuffer();
    return 1;
    GUARD_END;
}

int cInputSystem::SetMode(int mode)
{
    m_nMode = mode;
    EmptyBuffer();
    // A key still held counts as up afterwards, so the next PressKey with a level above 0 sends a
    // new press.
    for (int32_t& state : m_nKeyState)
        state = 0;
    return 1;
}

int cInputSystem::Refresh()
{
    GUARD_BEGIN("cInputSystem::Refresh");
    // Before Init there is no clock: the time stands still.
    float now = m_pClock ? m_pClock->Time() : m_fTime;
    float step = now - m_fTime;
    // A clock that went backwards counts as a step of 0.01 s, so the frame time is not negative.
    m_fFrameTime = step < 0.0f ? 0.01f : step;
    m_fElapsed += m_fFrameTime < kMaxStep ? m_fFrameTime : kMaxStep;
    // Stored before the repeat below, because PutKey stamps the event with m_fTime.
    m_fTime = now;

    m_nAxisDelta[0][0] = 0;
    m_nAxisDelta[0][1] = 0;
    m_nAxisDelta[0][2] = 0;

    if (m_nMode && IsKeyCode(m_nLastKey) && (m_nKeyFlags[m_nLastKey] & KEYFLAG_REPEAT))
    {
        float waited = now - m_fLastTime;
        // With the defaults, a key pressed at 1.00 s repeats at the first refresh from 1.25 s on,
        // then after 0.03 s or more. The wait restarts at each repeat, so a refresh queues at most
        // one.
        if ((m_nLastType == KEY_PRESSED && waited >= m_fKeyWait) ||
            (m_nLastType == KEY_REPEATED && waited >= m_fKeyRepeat))
        {
            // The last key is stored after the button swap; swap it back so
            // PutKey repeats the same button instead of the other one.
            int code = m_nLastKey;
            if (m_bSwapButtons && (code == IK_MOUSE1 || code == IK_MOUSE2))
                code = code == IK_MOUSE1 ? IK_MOUSE2 : IK_MOUSE1;
            PutKey(code, KEY_REPEATED);
        }
    }

    if (m_bStarting && m_fElapsed > kStartingTime)
        m_bStarting = 0;
    return 1;
    GUARD_END;
}

float cInputSystem::GetAxeVal(int code) const
{
    if (!IsKeyCode(code))
        return 0.0f;
    if (code >= KEY_JOY_FIRST)
    {
        // Splits the code into the device number and the offset within that device's range.
        int j = (code - KEY_JOY_FIRST) / KEY_JOY_RANGE;
        int r = (code - KEY_JOY_FIRST) % KEY_JOY_RANGE;
        if (r >= KEY_JOY_HAT)
            return -1.0f;
        if (r >= KEY_JOY_AXIS)
        {
            // Both directions read the same value: at -700 the minus code gives 0.7 and the plus
            // code 0.
            int sign = m_nAxisSign[r - KEY_JOY_AXIS];
            int value = m_nAxis[j + 1][(r - KEY_JOY_AXIS) / 2];
            return sign * value >= 0 ? static_cast<float>(sign * value) * 0.001f : 0.0f;
        }
    }
    else if (code >= KEY_MOUSE_AXIS)
    {
        // Here even codes are the positive direction, unlike game-device axes. The parity test
        // fits the pairing by two only while KEY_MOUSE_AXIS is even. Movement the other way falls
        // through to the key state.
        int sign = (code & 1) ? -1 : 1;
        int value = m_nAxisDelta[0][(code - KEY_MOUSE_AXIS) / 2];
        if (sign * value >= 0)
            return static_cast<float>(sign * value);
    }
    // An analog level of 128 gives about 0.5.
    if (m_nKeyCaps[code] & KEYCAPS_ANALOG)
        return static_cast<float>(m_nKeyState[code]) / 255.0f;
    return m_nKeyState[code] ? 1.0f : 0.0f;
}

// Looks at the oldest event without taking it. Call it before GetKey, which removes the event and
// does not hand out its shift state.
int cInputSystem::GetShifted()
{
    return m_keyQueue.IsEmpty() ? 0 : m_keyQueue.Front()->shift;
}

// Leaves key and type untouched when the queue is empty.
int cInputSystem::GetKey(int& key, int& type)
{
    tKeyEvent event;
    if (!m_keyQueue.Get(event))
        return 0;
    key = event.key;
    type = event.type;
    return 1;
}

// Key states follow presses and releases in both modes, while only buffered mode queues events. A
// repeat changes no state.
int cInputSystem::PutKey(int code, int type)
{
    GUARD_BEGIN("cInputSystem::PutKey");
    if (!IsKeyCode(code))
        return 0;
    // Done before anything is stored, so states, times, flags and the queued event all use the
    // swapped code.
    if (m_bSwapButtons && (code == IK_MOUSE1 || code == IK_MOUSE2))
        code = code == IK_MOUSE1 ? IK_MOUSE2 : IK_MOUSE1;

    if (type == KEY_PRESSED)
    {
        m_fKeyTime[code] = m_fTime;
        m_nKeyFlags[code] |= KEYFLAG_PRESSED;
        m_nKeyState[code] = 1;
        if (code == IK_LSHIFT || code == IK_RSHIFT)
            m_bShift = 1;
        Invalidate(code);
    }
    else if (type == KEY_RELEASED)
    {
        m_fKeyTime[code] = m_fTime;
        m_nKeyState[code] = 0;
        if (code == IK_LSHIFT || code == IK_RSHIFT)
            m_bShift = 0;
        Invalidate(code);
    }

    // The last queued event counts whatever its type: press, release, press
    // within the double-click time is a double click.
    if (code == m_nLastKey && type == KEY_PRESSED && (m_nKeyFlags[code] & KEYFLAG_DOUBLECLICK) &&
        m_fTime - m_fLastTime < m_fDoubleClick)
        type = KEY_DOUBLECLICK;

    // Unbuffered mode records no last event, so its presses start neither a double click nor a
    // repeat.
    if (!m_nMode)
        return 1;
    if (m_keyQueue.IsFull())   // 63 events wait
    {
        m_nLastType = KEY_RELEASED;   // stops any repeat; the event is lost
        return 1;
    }
    m_fLastTime = m_fTime;
    m_nLastKey = code;
    // Stores KEY_DOUBLECLICK when the press was turned into one, and Refresh does not repeat that
    // type. A quick third press still becomes another double click, since only the time since the
    // last event is compared.
    m_nLastType = type;
    m_keyQueue.Put(tKeyEvent{code, type, m_bShift});
    return 1;
    GUARD_END;
}

// Turns a level into events on its way from and to zero: levels 0, 120, 200, 0 send one press at
// 120 and one release at the end.
void cInputSystem::PressKey(int code, int level)
{
    GUARD_BEGIN("cInputSystem::PressKey");
    if (!IsKeyCode(code))
        return;
    int pressed = 0;
    if (m_nKeyState[code] == 0 && level > 0)
    {
        PutKey(code, KEY_PRESSED);
        pressed = 1;
    }
    if (m_nKeyState[code] != 0 && level == 0)
        PutKey(code, KEY_RELEASED);
    else if (!pressed && level != m_nKeyState[code])
        Invalidate(code);
    // Written last because PutKey stores only 1 for a press.
    m_nKeyState[code] = level;
    GUARD_END;
}

const char* cInputSystem::GetKeyName(int code) const
{
    GUARD_BEGIN("cInputSystem::GetKeyName");
    if (!IsKeyCode(code))
        return "Invalid key";
    if (code < KEY_JOY_FIRST)
        return m_pKeyInfo[code].name;
    static char s_szJoyName[64];
    int j = (code - KEY_JOY_FIRST) / KEY_JOY_RANGE;
    int r = (code - KEY_JOY_FIRST) % KEY_JOY_RANGE;
    // Names are looked up by offset in the first device's entries, so every game device shares
    // them. Offset r of the second device reads "Joy2-" and that entry's name.
    const char* name = m_pKeyInfo[KEY_JOY_FIRST + r].name;
    snprint(s_szJoyName, sizeof(s_szJoyName), "Joy%d-%s", j + 1, name ? name : "");
    return s_szJoyName;
    GUARD_END;
}

char cInputSystem::Scan2ASCII(int code, int shifted) const
{
    if (code < 0 || code > KEY_MOUSE_FIRST)
        return 0;
    return shifted ? m_pKeyInfo[code].shifted : m_pKeyInfo[code].normal;
}

// The maxima are exclusive. The cursor moves into a new rectangle at the next Update, not here.
void cInputSystem::ClipMouse(int minX, int minY, int maxX, int maxY)
{
    m_nClipMinX = minX;
    m_nClipMinY = minY;
    m_nClipMaxX = maxX;
    m_nClipMaxY = maxY;
}

void cInputSystem::SetKeyFlag(int code, uint32_t flag, int enable)
{
    if (!IsKeyCode(code))
        return;
    // Only bit 0 counts: an enable of 2 clears the flag.
    if (enable & 1)
        m_nKeyFlags[code] |= flag;
    else
        m_nKeyFlags[code] &= ~flag;
}

namespace {
// One axis of the cursor step: speed and acceleration, plus the fraction
// left from the last refresh; returns the whole pixels and keeps the rest.
int CursorStep(int movement, float speed, float acceleration, float& remainder)
{
    // The sign is taken off first because powf gives a NaN for a negative base with a fractional
    // exponent. A movement of 10 at speed 1.0 and acceleration 1.1 gives about 12.59: 12 is
    // returned and 0.59 waits for the next refresh.
    float sign = movement < 0 ? -1.0f : 1.0f;
    float f = sign * powf(fabsf(static_cast<float>(movement) * speed), acceleration) + remainder;
    if (!(f < kMaxCursorStep && f > -kMaxCursorStep))
        f = f < 0.0f ? -kMaxCursorStep : kMaxCursorStep;   // also catches a NaN
    int whole = static_cast<int>(f);
    remainder = f - static_cast<float>(whole);
    return whole;
}

// Keeps value in minimum to maximum - 1: with 0 and 1024, 1500 becomes 1023. The minimum has to be
// below the maximum, since the upper test comes last and wins.
int Clip(int value, int minimum, int maximum)
{
    if (value < minimum)
        value = minimum;
    if (value >= maximum)
        value = maximum - 1;
    return value;
}
}   // namespace

// Call it once per refresh: it replaces the raw movement by the accelerated step, and a second
// call would accelerate that step again.
void cInputSystem::Update()
{
    GUARD_BEGIN("cInputSystem::Update");
    int ix = CursorStep(m_nAxisDelta[0][0], m_fMouseSpeed, m_fMouseAcc, m_fRemX);
    int iy = CursorStep(m_nAxisDelta[0][1], m_fMouseSpeed, m_fMouseAcc, m_fRemY);
    m_nAxisDelta[0][0] = ix;
    m_nAxisDelta[0][1] = iy;
    m_nAxis[0][0] = Clip(m_nAxis[0][0] + ix, m_nClipMinX, m_nClipMaxX);
    m_nAxis[0][1] = Clip(m_nAxis[0][1] + iy, m_nClipMinY, m_nClipMaxY);
    // The third axis is summed up without acceleration or limits.
    m_nAxis[0][2] += m_nAxisDelta[0][2];
    // Reverses only the movement that GetAxeVal reports; the cursor has already moved by the
    // unreversed step.
    if (m_bSwapYAxis)
        m_nAxisDelta[0][1] = -iy;
    GUARD_END;
}
