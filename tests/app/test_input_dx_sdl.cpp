// The DirectInput input system over SDL2: events pushed into SDL's queue
// and a virtual SDL joystick reach the keys and axes.
#include <SDL.h>

#include "test_input_dx_support.h"

namespace {

// Runs the same cInputDX with the fake devices switched off again after the base set-up, so that
// its reads go to SDL. Start, Refresh and Drain work as in the base class, but input is made by
// pushing SDL events or by moving a virtual joystick instead of through Feed.
class cInputSdlTest : public cInputDXTest
{
protected:
    void SetUp() override
    {
        cInputDXTest::SetUp();
        DIFakeEnable(0);   // SDL backs the devices
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // The base class goes first because it deletes m_pInput, which must let go of its devices
        // while the SDL subsystems still run.
        cInputDXTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
    }

    static void Push(SDL_Event event)
    {
        event.common.timestamp = SDL_GetTicks();
        // SDL_PushEvent returns 1 only when the event was queued; 0 means that a filter dropped
        // it.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    static void Key(SDL_Scancode code, bool down)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = code;
        Push(event);
    }
};

}   // namespace

using InputSdl = cInputSdlTest;

TEST_F(InputSdl, KeyboardAndMouseEventsBecomeElements)
{
    ASSERT_EQ(Start(), 1);
    Drain();
    Key(SDL_SCANCODE_GRAVE, true);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_A, false);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Push(wheel);
    SDL_Event button = {};
    button.type = SDL_MOUSEBUTTONDOWN;
    // SDL numbers the right button 3, after the middle one, yet it must come out as IK_MOUSE2.
    button.button.button = SDL_BUTTON_RIGHT;
    Push(button);
    Refresh();
    EXPECT_EQ(Drain(), (tEvents{{IK_GRAVE, KEY_PRESSED},
                                {30, KEY_PRESSED},
                                {30, KEY_RELEASED},
                                {268, KEY_PRESSED},
                                {IK_MOUSE2, KEY_PRESSED}}));
    EXPECT_EQ(m_pInput->m_nAxisDelta[0][2], 120);

    // Nothing is buffered while the devices are given back.
    m_pInput->UnAcquire();
    // UnAcquire queues releases for what is still held, such as the grave key; dropping them
    // leaves only B as a possible event.
    Drain();
    Key(SDL_SCANCODE_B, true);
    m_pInput->Acquire();
    Refresh();
    EXPECT_EQ(Drain(), tEvents{});
}

TEST_F(InputSdl, VirtualJoystickAxesButtonsHatAndUnplugging)
{
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(m_pInput->HasGameDevice(0), 1);
    EXPECT_EQ(m_pInput->m_pGameDevice[0]->m_bGamepad, 1);
    EXPECT_EQ(m_pInput->m_nKeyCaps[KEY_JOY_FIRST + 3], static_cast<uint32_t>(KEYCAPS_EXISTS));
    EXPECT_EQ(m_pInput->m_nKeyCaps[KEY_JOY_FIRST + 4], 0u);
    // SDL finds a joystick by instance only while it is open, so a non-null result also shows that
    // Start opened it.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(joystick, nullptr);
    Drain();

    // SDL's -32768..32767 becomes the raw 0..65535, so 32767 reaches 65535 and gives 1000, while
    // -32768 becomes raw 0.
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHT);
    // The values set above reach the joystick's state only with this update.
    SDL_JoystickUpdate();
    Refresh();
    EXPECT_EQ(m_pInput->m_nAxis[1][0], 1000);
    EXPECT_EQ(m_pInput->m_nAxis[1][1], -997);   // raw 0
    EXPECT_EQ(m_pInput->m_nKeyState[KEY_JOY_FIRST + 2], 255);
    EXPECT_NE(m_pInput->m_nKeyState[KEY_JOY_FIRST + KEY_JOY_HAT + 2], 0);
    EXPECT_NE(m_pInput->m_nKeyState[KEY_JOY_FIRST + KEY_JOY_AXIS + 1], 0);   // X plus
    EXPECT_NE(m_pInput->m_nKeyState[KEY_JOY_FIRST + KEY_JOY_AXIS + 2], 0);   // Y minus

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Refresh();
    EXPECT_NE(LogText().find("Pad #0 disconnected\n"), std::string::npos);
    EXPECT_EQ(m_pInput->HasGameDevice(0), 0);
    EXPECT_EQ(m_pInput->m_nKeyState[KEY_JOY_FIRST + 2], 0);
}
