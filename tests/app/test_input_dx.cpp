// The DirectInput input system over scripted devices: element streams
// into keys and axes, device set-up, failures and unplugging.
#include "test_input_dx_support.h"

namespace {

// Each device owns a block of KEY_JOY_RANGE codes. Within it, buttons count up from +0, axis
// directions from KEY_JOY_AXIS with two codes per axis (minus, then plus), and hat directions from
// KEY_JOY_HAT. The tests below build their expected codes from these bases.
constexpr int kJoy0 = KEY_JOY_FIRST;                   // first code of game device 0
constexpr int kJoy1 = KEY_JOY_FIRST + KEY_JOY_RANGE;   // ... of game device 1

// A raw axis value whose result lies in [lo, hi] at the given dead zone.
DWORD RawGiving(int lo, int hi, int threshold)
{
    // The scan runs upwards from raw 0, so it finds the lowest match: for -620..-580 that is a
    // position below the centre, near the -620 end.
    for (DWORD raw = 0; raw <= 65535; ++raw)
    {
        int r = cInputDX::AxisValue(raw, threshold);
        if (r >= lo && r <= hi)
            return raw;
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned;
    // 32767 is the centred stick.
    ADD_FAILURE() << "no raw value gives " << lo << ".." << hi;
    return 32767;
}

}   // namespace

using InputDX = cInputDXTest;

// No input object is started here, so the response curve has to be filled by hand before Curve or
// AxisValue is used.
TEST_F(InputDX, ResponseCurveAndAxisValues)
{
    cInputDX::FillResponseCurve();
    EXPECT_EQ(cInputDX::Curve(0), 0);
    EXPECT_EQ(cInputDX::Curve(1000), 1000);
    EXPECT_EQ(cInputDX::Curve(500), 435);
    // The curve is symmetric: a negative position gives the negated result of the positive one.
    EXPECT_EQ(cInputDX::Curve(-500), -435);
    struct
    {
        DWORD raw;
        // Dead zone and result are in thousandths of full travel from the centre at 32767. Raw
        // 33000 is 233 steps out, under 1% of the travel and well inside a zone of 180, so it
        // gives 0. Raw 40000 is 7233 steps out, about 22%, just past the 18% zone, so it gives
        // only 26.
        int result;
    } cases[] = {{32767, 0}, {65535, 1000}, {0, -997}, {40000, 26}, {33000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(cInputDX::AxisValue(c.raw, 180), c.result) << c.raw;
    // Raw data beyond the format and dead zones of everything stay in range.
    EXPECT_EQ(cInputDX::AxisValue(0xFFFFFFFF, 180), 1000);
    // A dead zone of 1000 swallows the whole travel and leaves nothing to scale, so even full
    // deflection gives 0; a larger zone must behave the same.
    EXPECT_EQ(cInputDX::AxisValue(65535, 1000), 0);
    EXPECT_EQ(cInputDX::AxisValue(65535, 5000), 0);
}

// Feeds raw positions and checks both results of an axis: the analog value in m_nAxis[1] and the
// pressed or released direction code. The key pressed near -600 stays down near -450 and is let go
// near -350, so a stick trembling around one point does not make the key chatter.
TEST_F(InputDX, AxisStreamSetsTheAxisAndDirectionKeysWithHysteresis)
{
    tDIFakeGameDevice pad;
    pad.axes = 6;
    pad.sliders = 2;
    DIFakeAttach(pad);
    ASSERT_EQ(Start(), 1);
    Refresh();
    ASSERT_EQ(m_pInput->m_nJoyThreshold, 180);

    Feed(0, {{DIJOFS_X, 40000}});
    EXPECT_EQ(m_pInput->m_nAxis[1][0], 26);

    // Axis n has its minus code at 2 * n and its plus code at 2 * n + 1, so Y, axis 1, has minus
    // at +2. Slider 2 is axis 7, which puts its plus code at +15.
    int minus = kJoy0 + KEY_JOY_AXIS + 2;   // Y axis
    EXPECT_EQ(Feed(0, {{DIJOFS_Y, RawGiving(-620, -580, 180)}}), (tEvents{{minus, KEY_PRESSED}}));
    EXPECT_EQ(Feed(0, {{DIJOFS_Y, RawGiving(-460, -440, 180)}}), tEvents{});
    EXPECT_NE(m_pInput->m_nKeyState[minus], 0);
    EXPECT_EQ(Feed(0, {{DIJOFS_Y, RawGiving(-360, -340, 180)}}), (tEvents{{minus, KEY_RELEASED}}));
    // Only the key is let go; the analog value keeps following the stick. The strict bound holds
    // because RawGiving stops at the low end of its range, close to -360.
    EXPECT_LT(m_pInput->m_nAxis[1][1], -340);

    // Slider 2 is the last axis; full travel presses its plus code.
    EXPECT_EQ(Feed(0, {{DIJOFS_SLIDER1, 65535}}), (tEvents{{kJoy0 + KEY_JOY_AXIS + 15, KEY_PRESSED}}));
    EXPECT_EQ(m_pInput->m_nAxis[1][7], 1000);
    EXPECT_FLOAT_EQ(m_pInput->GetAxeVal(kJoy0 + KEY_JOY_AXIS + 15), 1.0f);
}

// A hat reports its angle in hundredths of a degree, and each 4500 is one code: 0 is hat + 0, 9000
// / 4500 = 2 is hat + 2, and 31500 / 4500 = 7 is hat + 7, the last. Turning the hat releases the
// old direction before it presses the new one.
TEST_F(InputDX, HatAndButtonStreams)
{
    // Devices must be attached before Start, whose Init looks for them; the order of attaching
    // gives the index that Feed takes.
    DIFakeAttach(tDIFakeGameDevice());
    DIFakeAttach(tDIFakeGameDevice());
    ASSERT_EQ(Start(), 1);
    int hat = kJoy0 + KEY_JOY_HAT;
    EXPECT_EQ(Feed(0, {{DIJOFS_POV0, 0}}), (tEvents{{hat, KEY_PRESSED}}));
    EXPECT_STREQ(m_pInput->GetKeyName(hat), "Joy1-Hat1");
    EXPECT_EQ(Feed(0, {{DIJOFS_POV0, 9000}}), (tEvents{{hat, KEY_RELEASED}, {hat + 2, KEY_PRESSED}}));
    EXPECT_STREQ(m_pInput->GetKeyName(hat + 2), "Joy1-Hat3");
    EXPECT_EQ(Feed(0, {{DIJOFS_POV0, 0xFFFFFFFF}}), (tEvents{{hat + 2, KEY_RELEASED}}));
    // No angle is a centred hat: nothing beyond the eight hat codes is touched.
    EXPECT_EQ(Feed(0, {{DIJOFS_POV0, 31500}, {DIJOFS_POV0, 0xFFFF}, {DIJOFS_POV0, 36000}}),
              (tEvents{{hat + 7, KEY_PRESSED}, {hat + 7, KEY_RELEASED}}));
    // The codes of device 1 follow the block of device 0, so a hat index past 7, such as 36000 /
    // 4500 = 8, must not be turned into a code and spill over into them.
    EXPECT_EQ(m_pInput->m_nKeyState[kJoy1 + 1], 0);
    // The other hats are not read.
    EXPECT_EQ(Feed(0, {{DIJOFS_POV0 + 4, 0}}), tEvents{});

    EXPECT_EQ(Feed(1, {{DIJOFS_BUTTON0 + 1, 0x80}}), (tEvents{{kJoy1 + 1, KEY_PRESSED}}));
    EXPECT_EQ(m_pInput->m_nKeyState[kJoy1 + 1], 255);
    EXPECT_EQ(Feed(1, {{DIJOFS_BUTTON0 + 1, 0}}), (tEvents{{kJoy1 + 1, KEY_RELEASED}}));
    EXPECT_EQ(m_pInput->m_nKeyState[kJoy1 + 1], 0);
}

// Keyboard element offsets serve directly as key codes, and offset 300, outside the 256 keys,
// yields no event. The wheel has no held state, so each notch becomes a press of 268 (up) or 269
// (down) that the next refresh releases by itself.
TEST_F(InputDX, KeyboardAndMouseStreams)
{
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_pInput->m_nKeyCaps[IK_GRAVE], KEYCAPS_EXISTS);
    EXPECT_EQ(m_pInput->m_nKeyCaps[IK_MOUSE1 + 6], KEYCAPS_EXISTS);
    EXPECT_EQ(m_pInput->m_nKeyCaps[IK_MOUSE1 + 7], 0u);

    EXPECT_EQ(Feed(DIFAKE_KEYBOARD, {{IK_GRAVE, 0x80}, {IK_GRAVE, 0}, {300, 0x80}}),
              (tEvents{{IK_GRAVE, KEY_PRESSED}, {IK_GRAVE, KEY_RELEASED}}));

    // One wheel notch up: pressed in this refresh, released at the start of the next.
    EXPECT_EQ(Feed(DIFAKE_MOUSE, {{DIMOFS_Z, 120}}), (tEvents{{268, KEY_PRESSED}}));
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][2], 120);
    EXPECT_EQ(Feed(DIFAKE_MOUSE, {}), (tEvents{{268, KEY_RELEASED}}));
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][2], 0);
    // Element data is unsigned, so a notch down arrives as the wrapped value of -120 and has to be
    // read back as signed to pick 269.
    EXPECT_EQ(Feed(DIFAKE_MOUSE, {{DIMOFS_Z, static_cast<DWORD>(-120)}}), (tEvents{{269, KEY_PRESSED}}));

    // The wheel release belongs to the start of the refresh and so comes ahead of the button
    // presses read in it.
    EXPECT_EQ(Feed(DIFAKE_MOUSE, {{DIMOFS_BUTTON0, 0x80}, {DIMOFS_BUTTON0 + 7, 0x80}}),
              (tEvents{{269, KEY_RELEASED}, {IK_MOUSE1, KEY_PRESSED}, {IK_MOUSE1 + 7, KEY_PRESSED}}));
    // Only the direction of the movement is checked, which leaves open how far 5 counts move the
    // axis.
    int x = m_pInput->m_nAxis[0][0];
    Feed(DIFAKE_MOUSE, {{DIMOFS_X, 5}, {DIMOFS_Y, 3}});
    EXPECT_GT(m_pInput->m_nAxis[0][0], x);

    // Giving the devices back lets go of held keys and buttons 1-3.
    Feed(DIFAKE_KEYBOARD, {{30, 0x80}});
    EXPECT_EQ(m_pInput->UnAcquire(), 1);
    EXPECT_EQ(Drain(), (tEvents{{30, KEY_RELEASED}, {IK_MOUSE1, KEY_RELEASED}}));
    EXPECT_NE(LogText().find("[INPUT   ] Input unacquire\n"), std::string::npos);
}

TEST_F(InputDX, AcquireTwiceTouchesTheDevicesOnce)
{
    ASSERT_EQ(Start(), 1);   // Init acquires
    EXPECT_EQ(CountOf(LogText(), "Input acquire\n"), 1);
    // The armed failure works as a probe: if the second Acquire reached the keyboard, it would
    // report 0 and log an error. Getting 1 with no new log line shows that an input already
    // acquired returns early.
    DIFakeFail(DIFAKE_KEYBOARD, DICALL_ACQUIRE, DIERR_GENERIC);
    EXPECT_EQ(m_pInput->Acquire(), 1);
    EXPECT_EQ(CountOf(LogText(), "Input acquire\n"), 1);
    EXPECT_EQ(LogText().find("Failed to acquire"), std::string::npos);
    // After giving them back, a failing device makes Acquire report 0.
    m_pInput->UnAcquire();
    EXPECT_EQ(m_pInput->Acquire(), 0);
    EXPECT_NE(LogText().find("Failed to acquire DI object\n"), std::string::npos);
}

// The press queued before the loss never comes out as an event; that refresh only takes the
// keyboard back. Unlike an unplugged pad, the keyboard object is kept, and the next refresh reads
// it normally.
TEST_F(InputDX, LostKeyboardIsTakenBackAndReadsNothingThatRefresh)
{
    ASSERT_EQ(Start(), 1);
    DIFakePush(DIFAKE_KEYBOARD, 30, 0x80);
    DIFakeLoseInput(DIFAKE_KEYBOARD);
    Refresh();
    EXPECT_EQ(Drain(), tEvents{});
    EXPECT_EQ(CountOf(LogText(), "Input Lost\n"), 1);
    EXPECT_NE(m_pInput->m_pKeyboard, nullptr);
    EXPECT_EQ(Feed(DIFAKE_KEYBOARD, {{30, 0x80}}), (tEvents{{30, KEY_PRESSED}}));
}

TEST_F(InputDX, UnpluggedPadIsDeletedAtTheNextRefresh)
{
    tDIFakeGameDevice pad;
    pad.name = "Second pad";
    DIFakeAttach(tDIFakeGameDevice());
    DIFakeAttach(pad);
    ASSERT_EQ(Start(), 1);
    // Device names and m_nDeviceFlags count from 1 for game devices, while HasGameDevice and
    // m_pGameDevice count from 0, so pad 1 is entry 2 here.
    EXPECT_STREQ(m_pInput->GetDeviceName(2), "Second pad");
    EXPECT_EQ(m_pInput->HasGameDevice(1), 1);
    EXPECT_EQ(m_pInput->m_nDeviceFlags[2], static_cast<uint32_t>(INPUT_DEVICE_PRESENT));
    Feed(1, {{DIJOFS_BUTTON0, 0x80}});
    EXPECT_EQ(m_pInput->m_nKeyState[kJoy1], 255);

    DIFakeUnplug(1);
    // A single refresh does it all: the read fails as lost, the pad cannot be taken back, and its
    // object, name, flags, key caps and held keys go.
    Refresh();
    std::string log = LogText();
    EXPECT_NE(log.find("Input Lost\n"), std::string::npos);
    EXPECT_NE(log.find("Joystick:GetDeviceData: error DIERR_INPUTLOST Access to the input device has been lost. "
                       "It must be reacquired\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INPUT   ] Pad #1 disconnected\n"), std::string::npos);
    EXPECT_EQ(m_pInput->GetDeviceName(2), nullptr);
    EXPECT_EQ(m_pInput->HasGameDevice(1), 0);
    EXPECT_EQ(m_pInput->m_nDeviceFlags[2], 0u);
    EXPECT_EQ(m_pInput->m_nKeyState[kJoy1], 0);   // its held button was let go
    EXPECT_EQ(m_pInput->m_nKeyCaps[kJoy1], 0u);
    // The other pad goes on.
    EXPECT_EQ(Feed(0, {{DIJOFS_BUTTON0, 0x80}}), (tEvents{{kJoy0, KEY_PRESSED}}));
    // Another refresh has passed since, so a count of 1 also shows that the removed pad is not
    // reported again.
    EXPECT_EQ(CountOf(LogText(), "disconnected"), 1);
}

TEST_F(InputDX, AtMostFourGameDevicesAndAFailedOneGivesUpItsSlot)
{
    const char* names[] = {"A", "B", "C", "D", "E", "F"};
    for (const char* name : names)
    {
        tDIFakeGameDevice device;
        device.name = name;
        DIFakeAttach(device);
    }
    // Index 1 is the fake device "B". It fails during set-up and its slot goes to the next one, so
    // C, D and E move up, and F is left out because four are already in use.
    DIFakeFail(1, DICALL_SETDATAFORMAT, DIERR_GENERIC);
    ASSERT_EQ(Start(), 1);
    EXPECT_NE(LogText().find("Cannot set the game device object data format\n"), std::string::npos);
    const char* expected[] = {"A", "C", "D", "E"};
    for (int j = 0; j < 4; ++j)
        EXPECT_STREQ(m_pInput->GetDeviceName(j + 1), expected[j]);
    EXPECT_EQ(m_pInput->GetDeviceName(0), nullptr);
    EXPECT_EQ(m_pInput->GetDeviceName(5), nullptr);
    EXPECT_EQ(m_pInput->HasGameDevice(4), 0);
    EXPECT_EQ(m_pInput->HasGameDevice(-1), 0);
}

TEST_F(InputDX, CapabilitiesComeFromTheDeviceObjects)
{
    tDIFakeGameDevice wheel;
    // The device type sits in the low byte and its subtype in the next one, hence the shift by 8.
    wheel.devType = DI8DEVTYPE_DRIVING | (DI8DEVTYPEDRIVING_COMBINEDPEDALS << 8);
    wheel.axes = 3;
    wheel.sliders = 1;
    wheel.buttons = 40;   // more than the device has codes for
    wheel.povs = 1;
    DIFakeAttach(wheel);
    ASSERT_EQ(Start(), 1);
    const cGameDeviceDX* device = m_pInput->m_pGameDevice[0];
    EXPECT_EQ(device->m_bWheel, 1);
    EXPECT_EQ(device->m_bCombinedPedals, 1);
    EXPECT_EQ(device->m_bGamepad, 0);
    EXPECT_EQ(m_pInput->m_nDeviceFlags[1], static_cast<uint32_t>(INPUT_DEVICE_PRESENT | INPUT_DEVICE_WHEEL));
    const uint32_t* caps = m_pInput->m_nKeyCaps + kJoy0;
    // Codes 32 and up belong to the axes, so the 40 buttons must be cut to 32; otherwise buttons
    // 32 to 39 would overwrite the caps of the first four axes.
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(caps[r], static_cast<uint32_t>(KEYCAPS_EXISTS)) << r;
    uint32_t analog = KEYCAPS_EXISTS | KEYCAPS_ANALOG;
    for (int r = 32; r < 38; ++r)   // X, Y, Z
        EXPECT_EQ(caps[r], analog) << r;
    EXPECT_EQ(caps[38], 0u);   // no X rotation
    // The first slider is axis 6 whatever number of axes the device has, so its codes are 32 + 2 *
    // 6 = 44 and 45.
    EXPECT_EQ(caps[44], analog);
    EXPECT_EQ(caps[45], analog);
    for (int r = 48; r < 56; ++r)
        EXPECT_EQ(caps[r], static_cast<uint32_t>(KEYCAPS_EXISTS)) << r;
    for (int code = kJoy1; code < KEY_CODE_COUNT; ++code)
        EXPECT_EQ(m_pInput->m_nKeyCaps[code], 0u) << code;
}

// A failed poll skips the read but leaves the buffered element in place, so the press appears once
// polling works again. Even DIERR_INPUTLOST from the poll does not start the lost-device handling,
// as the log shows.
TEST_F(InputDX, PolledDeviceSkipsItsReadingWhenThePollFails)
{
    tDIFakeGameDevice pad;
    pad.capsFlags = DIDC_POLLEDDEVICE;
    DIFakeAttach(pad);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_pInput->m_pGameDevice[0]->m_bPolled, 1);
    DIFakePush(0, DIJOFS_BUTTON0, 0x80);
    DIFakeFail(0, DICALL_POLL, DIERR_INPUTLOST);
    Refresh();
    EXPECT_EQ(Drain(), tEvents{});
    EXPECT_EQ(LogText().find("Input Lost"), std::string::npos);
    DIFakeFail(0, DICALL_POLL, DI_OK);
    Refresh();
    EXPECT_EQ(Drain(), (tEvents{{kJoy0, KEY_PRESSED}}));
}

TEST_F(InputDX, InitFailuresAreLoggedAndReturnZero)
{
    struct
    {
        int device;
        eDICall call;
        const char* line;
    } cases[] = {
        {DIFAKE_KEYBOARD, DICALL_CREATEDEVICE, "Cannot create the keyboard object\n"},
        {DIFAKE_KEYBOARD, DICALL_SETDATAFORMAT, "Cannot set the Keyboard object data format\n"},
        {DIFAKE_KEYBOARD, DICALL_SETCOOPERATIVELEVEL, "Cannot set the Keyboard object cooperative level\n"},
        {DIFAKE_KEYBOARD, DICALL_SETBUFFERSIZE, "Cannot set the Keyboard object buffer properties\n"},
        {DIFAKE_MOUSE, DICALL_CREATEDEVICE, "Cannot create the mouse object\n"},
        {DIFAKE_MOUSE, DICALL_SETBUFFERSIZE, "Cannot set the mouse object buffer properties\n"},
    };
    // Each case needs the failure of the previous one gone, since a keyboard that cannot be
    // created would hide every later message. The log keeps growing, so the search starts at the
    // size it had before this Start.
    for (const auto& c : cases)
    {
        DIFakeEnable(1);
        DIFakeFail(c.device, c.call, DIERR_GENERIC);
        size_t before = LogText().size();
        EXPECT_EQ(Start(), 0) << c.line;
        EXPECT_NE(LogText().find(std::string("[INPUT   ] ") + c.line, before), std::string::npos) << c.line;
        // Done must cope with an Init that stopped halfway. The object is freed here because the
        // next Start overwrites m_pInput; the one from the last Start is left to TearDown.
        m_pInput->Done();
        quietsdelete(m_pInput);
    }
    DIFakeEnable(1);
    DIFakeFailCreate(DIERR_GENERIC);
    EXPECT_EQ(Start(), 0);
    EXPECT_NE(LogText().find("Could not create the DirectInput Object\n"), std::string::npos);
}

TEST_F(InputDX, InputInitMakesTheDirectInputSystemForAWindow)
{
    // InputInit stores its object in the global input, not in m_pInput, so TearDown would not free
    // it and InputDone has to.
    InputInit(reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234)), nullptr, 1);
    EXPECT_NE(dynamic_cast<cInputDX*>(input), nullptr);
    InputDone();
    EXPECT_EQ(input, nullptr);
}

TEST(InputDXErrors, ErrorTexts)
{
    EXPECT_STREQ(GetDIErrorString(DI_OK), "DI_OK The operation completed successfully");
    EXPECT_STREQ(GetDIErrorString(DIERR_NOTACQUIRED),
                 "DIERR_NOTACQUIRED The operation cannot be performed unless the device is acquired");
    // Several DirectInput success codes share the value 1, so the text can only list them all.
    EXPECT_STREQ(GetDIErrorString(1), "DI_BUFFEROVERFLOW or DI_NOEFFECT or DI_NOTATTACHED or DI_PROPNOEFFECT");
    EXPECT_STREQ(GetDIErrorString(DIResult(0x800401F0)), "CO_E_NOTINITIALIZED not initialized");
    EXPECT_EQ(strncmp(GetDIErrorString(DIERR_UNPLUGGED), "DIERR_UNPLUGGED ", 16), 0);
    // A code that is not in the table gets a fixed text rather than a null pointer.
    EXPECT_STREQ(GetDIErrorString(DIResult(0x80001234)), "Unknown DI Error ");
}
