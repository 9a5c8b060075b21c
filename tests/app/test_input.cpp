/*
 * Feeds made-up key codes, axis movements and clock times to an input system without a real
 * device, and checks the events, key states, cursor positions and names that come out. Tests put
 * keys in with PutKey or PressKey, move the time on with RefreshAt in milliseconds, and then drain
 * the queue or read the members directly. Events are queued only in buffered mode, so tests that
 * read them call SetMode(1) first, which also clears the key states. Key states change in both
 * modes and even when the queue has no room.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_input_support.h"

namespace {

// Each pair is a key code and its event type, in the order they leave the queue.
typedef std::vector<std::pair<int, int>> tEvents;

TEST_F(cInputTest, StartingPeriodEndsAfterTwoSecondsOfInputTime)
{
    EXPECT_EQ(m_pInput->m_bStarting, 1);
    EXPECT_EQ(m_pInput->IsAvailable(0), 1);
    EXPECT_EQ(m_pInput->IsAvailable(3), 1);
    // Each refresh counts at most 0.1 s however long the frame was.
    for (int i = 1; i <= 19; ++i)
        RefreshAt(i * 1000);
    // Nineteen refreshes add up to 19 * 0.1 = 1.9 seconds, just short of the two, so a device
    // without any flag still counts as available.
    EXPECT_EQ(m_pInput->IsAvailable(0), 1);
    // The limit applies to the starting period only; the frame time keeps the full second.
    EXPECT_NEAR(m_pInput->m_fFrameTime, 1.0f, 1e-4f);
    // Two more refreshes bring the sum to 2.1 seconds, clear of float rounding around exactly 2.0.
    RefreshAt(20000);
    RefreshAt(21000);
    EXPECT_EQ(m_pInput->m_bStarting, 0);
    EXPECT_EQ(m_pInput->IsAvailable(0), 0);
    // After the starting period the answer comes from the device flags.
    m_pInput->m_nDeviceFlags[2] = INPUT_DEVICE_PRESENT;
    EXPECT_EQ(m_pInput->IsAvailable(2), 1);
    EXPECT_EQ(m_pInput->IsAvailable(7), 0);

    // A clock that went backwards counts as a 0.01 s step.
    RefreshAt(20500);
    // The step is replaced but the time is not: GetTime follows the clock back to 20.5.
    EXPECT_FLOAT_EQ(m_pInput->m_fFrameTime, 0.01f);
    EXPECT_FLOAT_EQ(m_pInput->GetTime(), 20.5f);
}

TEST_F(cInputTest, BufferedEventsInOrderWithShift)
{
    m_pInput->SetMode(1);
    m_pInput->PutKey(30, KEY_PRESSED);
    m_pInput->PutKey(30, KEY_RELEASED);
    EXPECT_EQ(m_pInput->KeyHit(), 2);
    EXPECT_EQ(Drain(), (tEvents{{30, KEY_PRESSED}, {30, KEY_RELEASED}}));
    EXPECT_EQ(m_pInput->m_nKeyState[30], 0);
    EXPECT_EQ(m_pInput->GetShifted(), 0);   // empty queue

    m_pInput->PutKey(IK_LSHIFT, KEY_PRESSED);
    m_pInput->PutKey(16, KEY_PRESSED);
    m_pInput->PutKey(IK_LSHIFT, KEY_RELEASED);
    m_pInput->PutKey(16, KEY_RELEASED);
    int shifts[4];
    int key = 0, type = 0;
    for (int& shift : shifts)
    {
        // GetShifted describes the event at the front of the queue, so it has to be read before
        // GetKey takes that event away.
        shift = m_pInput->GetShifted();
        m_pInput->GetKey(key, type);
    }
    // Shift is already up again when this loop runs, so the answers come from what was stored with
    // each event: 1 for the shift press and the press of 16, 0 for the two releases.
    EXPECT_EQ(shifts[0], 1);
    EXPECT_EQ(shifts[1], 1);
    EXPECT_EQ(shifts[2], 0);
    EXPECT_EQ(shifts[3], 0);
    EXPECT_EQ(m_pInput->Scan2ASCII(16, shifts[1]), 'Q');
}

TEST_F(cInputTest, UnbufferedModeKeepsStatesOnly)
{
    // Moves the time off zero, so the key time of 0.5 below cannot be a leftover initial value.
    RefreshAt(500);
    m_pInput->PutKey(30, KEY_PRESSED);
    EXPECT_EQ(m_pInput->KeyHit(), 0);
    EXPECT_EQ(m_pInput->m_nKeyState[30], 1);
    EXPECT_FLOAT_EQ(m_pInput->m_fKeyTime[30], 0.5f);
    EXPECT_EQ(m_pInput->m_nKeyFlags[30] & KEYFLAG_PRESSED, KEYFLAG_PRESSED);

    // Switching modes drops the states without release events.
    m_pInput->SetMode(1);
    EXPECT_EQ(m_pInput->m_nKeyState[30], 0);
    EXPECT_EQ(m_pInput->KeyHit(), 0);
    EXPECT_EQ(m_pInput->GetMode(), 1);
}

TEST_F(cInputTest, DoubleClickTimedFromTheLastQueuedEvent)
{
    // The limit is 250 ms, not included, and runs from the release. With a gap of 240 the second
    // press comes 290 ms after the first one and is still a double click.
    struct tCase
    {
        int enabled;
        int gapMs;   // release to second press
        int secondType;
    } cases[] = {
        {1, 100, KEY_DOUBLECLICK},
        {1, 240, KEY_DOUBLECLICK},
        {1, 250, KEY_PRESSED},
        {1, 600, KEY_PRESSED},
        {0, 100, KEY_PRESSED},
    };
    int t = 0;
    m_pInput->SetMode(1);
    for (const tCase& c : cases)
    {
        m_pInput->SetKeyDoubleClick(256, c.enabled);
        // The longest case ends 650 ms after its start, so at least 350 ms pass before the next
        // case and its first press is a plain one.
        t += 1000;
        RefreshAt(t);
        m_pInput->PutKey(256, KEY_PRESSED);
        RefreshAt(t + 50);
        m_pInput->PutKey(256, KEY_RELEASED);
        RefreshAt(t + 50 + c.gapMs);
        m_pInput->PutKey(256, KEY_PRESSED);
        m_pInput->PutKey(256, KEY_RELEASED);
        // The double click takes the place of the second press event; it is not added to it.
        EXPECT_EQ(Drain(), (tEvents{{256, KEY_PRESSED}, {256, KEY_RELEASED}, {256, c.secondType}, {256, KEY_RELEASED}}))
            << c.enabled << " " << c.gapMs;
        EXPECT_EQ(m_pInput->m_nKeyState[256], 0);
    }

    // Another key queued in between breaks the pair.
    m_pInput->SetKeyDoubleClick(256, 1);
    RefreshAt(t + 2000);
    // The clock stands still for all three presses, so only the key in between can prevent the
    // double click.
    m_pInput->PutKey(256, KEY_PRESSED);
    m_pInput->PutKey(30, KEY_PRESSED);
    m_pInput->PutKey(256, KEY_PRESSED);
    EXPECT_EQ(Drain(), (tEvents{{256, KEY_PRESSED}, {30, KEY_PRESSED}, {256, KEY_PRESSED}}));
}

TEST_F(cInputTest, RepeatAfterTheWaitThenAtTheRepeatRate)
{
    m_pInput->SetMode(1);
    m_pInput->SetKeyRepeat(30, 1);
    m_pInput->PutKey(30, KEY_PRESSED);   // at input time 0
    std::vector<int> repeatsAt;
    // Refreshing in small steps matters because repeats are made during a refresh. A repeat can
    // come up to one step late, so the gaps below are given as a range of 30 to 40 ms.
    for (int ms = 10; ms <= 400; ms += 10)
    {
        RefreshAt(ms);
        int key = 0, type = 0;
        // Emptying the queue after each refresh ties every repeat to the time of its step and
        // keeps the queue from filling up.
        while (m_pInput->GetKey(key, type))
        {
            EXPECT_EQ(key, 30);
            if (type == KEY_REPEATED)
                repeatsAt.push_back(ms);
        }
    }
    // With the first repeat at 250 and gaps of at most 40, the fourth comes by 250 + 3 * 40 = 370,
    // inside the 400 ms.
    ASSERT_GE(repeatsAt.size(), 4u);
    EXPECT_EQ(repeatsAt[0], 250);
    for (size_t i = 1; i < repeatsAt.size(); ++i)
    {
        EXPECT_GE(repeatsAt[i] - repeatsAt[i - 1], 30);
        EXPECT_LE(repeatsAt[i] - repeatsAt[i - 1], 40);
    }

    // A release ends the repeat.
    m_pInput->PutKey(30, KEY_RELEASED);
    for (int ms = 410; ms <= 1000; ms += 10)
        RefreshAt(ms);
    EXPECT_EQ(Drain(), (tEvents{{30, KEY_RELEASED}}));

    // A key without the repeat flag, or a double click, never repeats.
    m_pInput->SetKeyDoubleClick(30, 1);
    // Key 31 stays down until 2000, far beyond the 250 ms wait, yet queues nothing more.
    m_pInput->PutKey(31, KEY_PRESSED);
    RefreshAt(2000);
    m_pInput->PutKey(30, KEY_PRESSED);
    RefreshAt(2010);
    m_pInput->PutKey(30, KEY_RELEASED);
    // Key 30 still has its repeat flag, so the event type alone is what holds the repeat back
    // during the next second.
    m_pInput->PutKey(30, KEY_PRESSED);
    for (int ms = 2020; ms <= 3000; ms += 10)
        RefreshAt(ms);
    EXPECT_EQ(Drain(), (tEvents{{31, KEY_PRESSED}, {30, KEY_PRESSED}, {30, KEY_RELEASED}, {30, KEY_DOUBLECLICK}}));
}

TEST_F(cInputTest, RepeatedMouseButtonStaysTheSameWhileSwapped)
{
    m_pInput->SetMode(1);
    m_pInput->SwapButtons(1);
    // The flag goes on the button as it appears after the swap, because pressing IK_MOUSE1 is
    // queued as IK_MOUSE2. A repeat that went through the swap a second time would come out as
    // IK_MOUSE1.
    m_pInput->SetKeyRepeat(IK_MOUSE2, 1);
    m_pInput->PutKey(IK_MOUSE1, KEY_PRESSED);
    for (int ms = 10; ms <= 400; ms += 10)
        RefreshAt(ms);
    tEvents events = Drain();
    ASSERT_GE(events.size(), 3u);
    for (const auto& event : events)
        EXPECT_EQ(event.first, IK_MOUSE2);
}

TEST_F(cInputTest, FullQueueDropsEventsAndStopsTheRepeat)
{
    m_pInput->SetMode(1);
    m_pInput->SetKeyRepeat(30, 1);
    // Presses without a release between them are queued one by one, and 63 of them fill the queue.
    for (int i = 0; i < 63; ++i)
        m_pInput->PutKey(30, KEY_PRESSED);
    EXPECT_EQ(m_pInput->KeyHit(), 63);
    EXPECT_EQ(m_pInput->m_nLastType, KEY_PRESSED);
    // PutKey still returns 1 for a dropped event; 0 is what codes out of range get.
    EXPECT_EQ(m_pInput->PutKey(31, KEY_PRESSED), 1);
    EXPECT_EQ(m_pInput->KeyHit(), 63);
    // The last type is set to a release so that the next refresh finds nothing to repeat.
    EXPECT_EQ(m_pInput->m_nLastType, KEY_RELEASED);
    EXPECT_EQ(m_pInput->m_nKeyState[31], 1);   // the state still changes
    // One second is well past the repeat wait, so a repeat still pending would be tried here.
    RefreshAt(1000);
    EXPECT_EQ(m_pInput->KeyHit(), 63);
    EXPECT_EQ(LogText().find("Queue full"), std::string::npos);   // dropped silently
}

TEST_F(cInputTest, StaticQueueRing)
{
    cStaticQueue<tKeyEvent> queue;
    EXPECT_EQ(queue.m_nMaxSize, 16);
    // One slot always stays free so that a full ring differs from an empty one: four slots hold
    // three elements.
    queue.Init(4);
    tKeyEvent out{};
    EXPECT_EQ(queue.Get(out), 0);
    // Wrap around twice: three elements fit in four slots.
    for (int round = 0; round < 3; ++round)
    {
        // The round is part of the key, so an element left over from an earlier round would show
        // up as a wrong value.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(queue.Put(tKeyEvent{round * 10 + i, 1, 0}), 1);
        EXPECT_EQ(queue.GetCount(), 3);
        // A refused element must leave the others as they are, which the reads below confirm. Each
        // refusal logs one line, hence three in total.
        EXPECT_EQ(queue.Put(tKeyEvent{99, 1, 0}), 0);
        EXPECT_EQ(queue.Front()->key, round * 10);
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_EQ(queue.Get(out), 1);
            EXPECT_EQ(out.key, round * 10 + i);
        }
        EXPECT_EQ(queue.GetCount(), 0);
        queue.Put(tKeyEvent{0, 0, 0});   // moves the head on by one each round
        queue.Get(out);
    }
    EXPECT_EQ(CountOf(LogText(), "Queue full. Values will be lost\n"), 3);

    cStaticQueue<tKeyEvent> copy(queue);
    // The original gets an element after the copy was made; a shared ring would let it reach the
    // copy.
    queue.Put(tKeyEvent{5, 1, 0});
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_NE(copy.m_pData, queue.m_pData);

    queue.Init(0);   // a ring too small to hold anything refuses without writing
    EXPECT_EQ(queue.Put(tKeyEvent{1, 1, 0}), 0);
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST_F(cInputTest, SwappedButtons)
{
    m_pInput->SwapButtons(1);
    EXPECT_EQ(m_pInput->AreButtonsSwapped(), 1);
    m_pInput->PutKey(256, KEY_PRESSED);
    EXPECT_EQ(m_pInput->m_nKeyState[257], 1);
    EXPECT_EQ(m_pInput->m_nKeyState[256], 0);
    // Button 257 is already down from the first press, so this one shows that the swap works in
    // both directions.
    m_pInput->PutKey(257, KEY_PRESSED);
    EXPECT_EQ(m_pInput->m_nKeyState[256], 1);
}

TEST_F(cInputTest, PressKeyFeedsLevels)
{
    m_pInput->SetMode(1);
    const int button = KEY_JOY_FIRST + 3;
    // Levels run from 0 to 255. Going from zero to a level queues a press and going back to zero
    // queues a release; a change between two levels only updates the state.
    m_pInput->PressKey(button, 255);
    EXPECT_EQ(m_pInput->m_nKeyState[button], 255);
    m_pInput->PressKey(button, 128);   // still down: no event
    EXPECT_EQ(m_pInput->m_nKeyState[button], 128);
    m_pInput->PressKey(button, 0);
    EXPECT_EQ(m_pInput->m_nKeyState[button], 0);
    m_pInput->PressKey(button, 0);   // still up: no event
    EXPECT_EQ(Drain(), (tEvents{{button, KEY_PRESSED}, {button, KEY_RELEASED}}));
}

TEST_F(cInputTest, KeyNamesAndCharacters)
{
    // Game device codes start at 270 and take 56 each: 32 buttons, 16 axis directions and 8 hat
    // directions. So 326 = 270 + 56 is the first button of Joy2, and 493 = 270 + 4 * 56 - 1 is the
    // last code. A valid code without a name gives "<>".
    struct
    {
        int code;
        const char* name;
    } names[] = {
        {1, "escape"},     {41, "grave"},          {56, "l-alt"},    {58, "caps lock"},
        {84, "<>"},        {0, "<>"},              {201, "PgUp"},    {237, "mediaselect"},
        {256, "Mouse 1"},  {269, "Wheel Dn"},      {270, "Joy1-B1"}, {301, "Joy1-B32"},
        {326, "Joy2-B1"},  {359, "Joy2-AxeX+"},    {373, "Joy2-S2+"}, {374, "Joy2-Hat1"},
        {493, "Joy4-Hat8"}, {494, "Invalid key"},  {-1, "Invalid key"},
    };
    for (const auto& n : names)
        EXPECT_STREQ(m_pInput->GetKeyName(n.code), n.name) << n.code;

    // A result of 0 means the key has no character. Codes 71 and 82 give their digit only when
    // shifted.
    struct
    {
        int code, shifted;
        char c;
    } chars[] = {
        {16, 0, 'q'}, {16, 1, 'Q'}, {71, 0, 0},     {71, 1, '7'},   {82, 1, '0'},  {257, 0, 0},
        {3, 1, '@'},  {11, 0, '0'}, {11, 1, ')'},   {40, 1, '"'},   {43, 0, '\\'}, {57, 1, ' '},
        {41, 0, '`'}, {41, 1, '~'}, {181, 0, '/'},  {28, 0, 0},     {256, 1, 0},   {-5, 0, 0},
        {50, 0, 'm'}, {44, 1, 'Z'}, {147, 0, '_'},  {13, 1, '+'},
    };
    for (const auto& c : chars)
        EXPECT_EQ(m_pInput->Scan2ASCII(c.code, c.shifted), c.c) << c.code << " " << c.shifted;

    // A custom table replaces names and characters until InitKeyTables runs again.
    static tKeyInfo custom[KEY_INFO_COUNT];
    for (int i = 0; i < KEY_INFO_COUNT; ++i)
        custom[i] = tKeyInfo{'x', 'X', "a rather long custom name for this input"};
    m_pInput->SetCustomKeyNames(custom);
    EXPECT_STREQ(m_pInput->GetKeyName(16), "a rather long custom name for this input");
    // The table supplies only the part after the device prefix, and the long name must come
    // through uncut.
    EXPECT_STREQ(m_pInput->GetKeyName(493), "Joy4-a rather long custom name for this input");
    EXPECT_EQ(m_pInput->Scan2ASCII(1, 0), 'x');
}

TEST_F(cInputTest, AxisValues)
{
    // Index 0 of the first dimension is the mouse, so game device 0 sits at 1. An axis has two
    // codes, negative side first: -500 of 1000 gives 0.5 on code 302 and nothing on 303.
    m_pInput->m_nAxis[1][0] = -500;   // game device 0, X axis
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(302), 0.5f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(303), 0.0f);
    m_pInput->m_nAxis[2][7] = 1000;   // game device 1, slider 2
    // The offset follows from 32 buttons plus two codes per axis: axis 7 starts at 32 + 14 = 46,
    // and its positive side is 47.
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(326 + 47), 1.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(326 + 46), 0.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(326 + 48), -1.0f);   // hat directions

    // Buttons: on/off, or a level for analog inputs.
    m_pInput->m_nKeyState[326] = 255;
    // Without the analog flag a state of 255 just means on, so it gives 1.0.
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(326), 1.0f);
    m_pInput->m_nKeyCaps[326] = KEYCAPS_EXISTS | KEYCAPS_ANALOG;
    // An analog level is divided by 255: 51 / 255 = 0.2.
    m_pInput->m_nKeyState[326] = 51;
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(326), 0.2f);

    // Mouse directions: a movement count on their side; the key state otherwise.
    m_pInput->m_nAxisDelta[0][0] = -7;
    m_pInput->m_nAxisDelta[0][2] = 2;
    // Mouse values are raw counts, not limited to 1. Code 265 is the negative X side, so -7 is
    // reported as 7.
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(265), 7.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(264), 0.0f);
    m_pInput->m_nKeyState[264] = 1;
    // X moved the other way, so this side falls back to its key state.
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(264), 1.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(268), 2.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(266), 0.0f);   // no movement counts as its side

    m_pInput->PutKey(30, KEY_PRESSED);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(30), 1.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(494), 0.0f);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(-1), 0.0f);
}

TEST_F(cInputTest, CursorIntegrationAndClipping)
{
    // With speed and acceleration both at 1 the movement passes through unchanged, so 100 + 3 =
    // 103 and 100 - 4 = 96.
    m_pInput->m_fMouseSpeed = 1.0f;
    m_pInput->m_fMouseAcc = 1.0f;
    m_pInput->m_nAxis[0][0] = 100;
    m_pInput->m_nAxis[0][1] = 100;
    m_pInput->m_nAxisDelta[0][0] = 3;
    m_pInput->m_nAxisDelta[0][1] = -4;
    m_pInput->m_nAxisDelta[0][2] = 120;
    m_pInput->Update();
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 103);
    EXPECT_EQ(m_pInput->m_nAxis[0][1], 96);
    EXPECT_EQ(m_pInput->m_nAxis[0][2], 120);

    // The right and bottom edges are not included: 638 + 5 = 643 is cut to 639, and the upward
    // move stops at 0.
    m_pInput->ClipMouse(0, 0, 640, 480);
    m_pInput->m_nAxis[0][0] = 638;
    m_pInput->m_nAxisDelta[0][0] = 5;
    m_pInput->m_nAxisDelta[0][1] = -500;
    m_pInput->Update();
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 639);
    EXPECT_EQ(m_pInput->m_nAxis[0][1], 0);

    // A refresh clears the movement the device layer adds to.
    RefreshAt(10);
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][0], 0);
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][2], 0);

    // Fractions carry over.
    m_pInput->m_fMouseSpeed = 0.5f;
    m_pInput->m_nAxis[0][0] = 10;
    m_pInput->m_nAxisDelta[0][0] = 1;
    m_pInput->Update();
    // Half a pixel moves nothing and is reported as 0, but it is kept. The next half completes a
    // whole pixel and the cursor goes to 11.
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 10);
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][0], 0);
    m_pInput->m_nAxisDelta[0][0] = 1;
    m_pInput->Update();
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 11);

    // Acceleration bends the movement; a swapped y axis reports the other way.
    m_pInput->m_fMouseSpeed = 1.0f;
    m_pInput->m_fMouseAcc = 2.0f;
    // Clears the kept fractions so that the sums below start from whole numbers.
    m_pInput->m_fRemX = m_pInput->m_fRemY = 0.0f;
    m_pInput->m_nAxis[0][1] = 100;
    m_pInput->SwapYAxe(1);
    m_pInput->m_nAxisDelta[0][0] = -3;
    m_pInput->m_nAxisDelta[0][1] = 4;
    m_pInput->Update();
    // The acceleration is an exponent that leaves the sign alone: -3 becomes -9, and 11 - 9 = 2.
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 2);
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][0], -9);
    // The cursor moves by 4 * 4 = 16 as usual; swapping the y axis turns round only the reported
    // movement.
    EXPECT_EQ(m_pInput->m_nAxis[0][1], 116);
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][1], -16);

    // Device garbage is cut, never undefined.
    m_pInput->m_nAxisDelta[0][0] = 2000000000;
    m_pInput->Update();
    EXPECT_EQ(m_pInput->m_nAxis[0][0], 639);
}

// Codes outside 0..493 must never reach the key arrays: the arrays sit
// side by side, so a stray write would land in a neighbour.
TEST_F(cInputTest, KeyCodesOutsideTheRangeAreIgnored)
{
    // The mode is set before the bytes are saved, since setting it changes the object.
    m_pInput->SetMode(1);
    std::vector<unsigned char> before(sizeof(cInputNULL));
    memcpy(before.data(), static_cast<void*>(m_pInput), before.size());
    // The list takes the values right next to both ends of the range and the two extremes of int.
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int.
    const int bad[] = {-1, -494, 494, 495, 1000, 100000, -2147483647 - 1, 2147483647};
    for (int code : bad)
    {
        EXPECT_EQ(m_pInput->PutKey(code, KEY_PRESSED), 0);
        m_pInput->PressKey(code, 255);
        m_pInput->PressKey(code, 0);
        m_pInput->SetKeyRepeat(code, 1);
        m_pInput->SetKeyDoubleClick(code, 1);
        EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(code), 0.0f);
        EXPECT_STREQ(m_pInput->GetKeyName(code), "Invalid key");
        EXPECT_EQ(m_pInput->Scan2ASCII(code, 1), 0);
    }
    // Comparing all bytes of the object catches a stray write into any member. It does not cover
    // memory the object merely points to, so the queue is checked separately.
    EXPECT_EQ(memcmp(before.data(), static_cast<void*>(m_pInput), before.size()), 0);
    EXPECT_EQ(m_pInput->KeyHit(), 0);
}

TEST_F(cInputTest, CopiesOwnTheirClockAndQueue)
{
    m_pInput->SetMode(1);
    m_pInput->PutKey(30, KEY_PRESSED);
    cInputNULL* copy = snew<cInputNULL>(*m_pInput);
    EXPECT_NE(copy->m_pClock, m_pInput->m_pClock);
    EXPECT_EQ(copy->KeyHit(), 1);
    EXPECT_EQ(copy->m_nKeyState[30], 1);
    // Emptying the original must not reach the queue of the copy.
    m_pInput->EmptyBuffer();
    EXPECT_EQ(copy->KeyHit(), 1);
    *copy = *m_pInput;
    // Assignment takes over the queue contents, here an empty queue.
    EXPECT_EQ(copy->KeyHit(), 0);
    // With a shared clock, deleting the copy below would affect the original too.
    EXPECT_NE(copy->m_pClock, m_pInput->m_pClock);
    sdelete(copy);
}

TEST_F(cInputTest, NullDeviceOperations)
{
    m_pInput->PutKey(30, KEY_PRESSED);
    m_pInput->SetMode(1);
    m_pInput->PutKey(30, KEY_PRESSED);
    EXPECT_EQ(m_pInput->Acquire(), 1);
    // The null device has its own Acquire, which leaves the waiting event alone.
    EXPECT_EQ(m_pInput->KeyHit(), 1);   // no refresh, nothing emptied
    EXPECT_EQ(m_pInput->UnAcquire(), 1);
    EXPECT_EQ(m_pInput->LoadFFScript("x"), 1);
    EXPECT_EQ(m_pInput->FFPlay(1, "x"), 1);
    EXPECT_EQ(m_pInput->FFStop(1), 1);
    // Force settings are refused with 0, unlike the other force feedback calls, which report 1.
    EXPECT_EQ(m_pInput->SetForceParams(1, tForceParams{}), 0);
    EXPECT_EQ(m_pInput->ReadCalibration(1, 0), CALIBRATION_NONE);
    EXPECT_EQ(m_pInput->GetDeviceName(1), nullptr);

    // The device-independent layer's own Acquire refreshes and empties the queue.
    EXPECT_EQ(m_pInput->cInputSystem::Acquire(), 1);
    EXPECT_EQ(m_pInput->KeyHit(), 0);

    // Init starts from released keys.
    m_pInput->PutKey(30, KEY_PRESSED);
    m_pInput->Init(nullptr, nullptr);
    EXPECT_EQ(m_pInput->m_nKeyState[30], 0);
}

}   // namespace
