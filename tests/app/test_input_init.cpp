/*
 * Checks the life of the global input object: how InputInit picks it, how InputDone or the
 * shutdown registry removes it, and how its settings are tied to console variables. The fixture
 * puts a console in place first, because Init registers the variables there and Done takes them
 * out again. Tests either build a cInputNULL by hand and store it in input, or go through
 * InputInit with a factory that stands in for the device layer. The factory and both globals are
 * shared by all tests, so each test has to leave them cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/console.h"
#include "core/guard.h"
#include "test_input_support.h"

namespace {

// Input tests with a console holding the "input_" variables.
class cInputConsoleTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        console = snew<cConsole>();
    }
    void TearDown() override
    {
        // The input has to go before the console, since its Done removes its variables from there.
        // This also cleans up after a test that stopped early or whose Init failed.
        if (input)
        {
            input->Done();
            quietsdelete(input);
        }
        quietsdelete(console);
        cLogTest::TearDown();
    }

    float Number(const char* name)
    {
        cConsoleSlot* slot = console->FindSlot(name);
        // The value -999 matches no expected setting, so a missing variable fails the comparison
        // instead of passing as 0.
        return slot ? slot->GetNumber() : -999.0f;
    }
};

const char* const kInputVars[] = {"input_mouse_swapbuttons", "input_mouse_swapyaxis", "input_mouse_speed",
                                  "input_mouse_acc",         "input_joy_tresh",       "input_mouse_doubleclick",
                                  "input_kb_wait",           "input_kb_repeat"};

TEST_F(cInputConsoleTest, SettingsAreSavedConsoleVariablesLinkedToTheFields)
{
    cInputNULL* system = snew<cInputNULL>();
    input = system;
    ASSERT_EQ(system->Init(nullptr, nullptr), 1);
    for (const char* name : kInputVars)
    {
        cConsoleSlot* slot = console->FindSlot(name);
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot->IsFlagSet(SLOT_SAVE), 1) << name;
    }
    EXPECT_FLOAT_EQ(Number("input_mouse_speed"), 1.0f);
    EXPECT_FLOAT_EQ(Number("input_mouse_acc"), 1.1f);
    EXPECT_FLOAT_EQ(Number("input_joy_tresh"), 0.18f);
    EXPECT_FLOAT_EQ(Number("input_kb_repeat"), 0.03f);

    // The variables are linked to the fields, so a console command changes the running object at
    // once. Values are limited on the way: 9 is cut to the maximum of 4.
    console->RealExec("input_mouse_speed 2.5");
    EXPECT_FLOAT_EQ(system->m_fMouseSpeed, 2.5f);
    console->RealExec("input_mouse_speed 9");   // above the maximum
    EXPECT_FLOAT_EQ(system->m_fMouseSpeed, 4.0f);
    console->RealExec("input_kb_wait 0.5");
    EXPECT_FLOAT_EQ(system->m_fKeyWait, 0.5f);
    console->RealExec("input_mouse_swapbuttons 1");
    EXPECT_EQ(system->AreButtonsSwapped(), 1);

    system->Done();
    // The variables refer to fields of the object, so they must not outlive it.
    for (const char* name : kInputVars)
        EXPECT_EQ(console->FindSlot(name), nullptr) << name;
}

// The variables exist before the object does, and Init must take over their values instead of
// writing its defaults over them. Their types may differ from what Init would create, here an int,
// a float and a string that is no number.
TEST_F(cInputConsoleTest, ValuesReplayedBeforeInitWin)
{
    // As the configuration file replays them before the input starts.
    console->RealExec("addvar input_mouse_speed float; input_mouse_speed = 3");
    console->RealExec("addvar input_mouse_swapbuttons int; input_mouse_swapbuttons = 1");
    console->RealExec("addvar input_kb_repeat string; input_kb_repeat = 'junk'");
    cInputNULL* system = snew<cInputNULL>();
    input = system;
    system->Init(nullptr, nullptr);
    EXPECT_FLOAT_EQ(system->m_fMouseSpeed, 3.0f);
    EXPECT_EQ(system->m_bSwapButtons, 1);
    // Swapping happens as the key is put in, so a press of button 1 is stored as button 2.
    system->PutKey(IK_MOUSE1, KEY_PRESSED);
    EXPECT_EQ(system->m_nKeyState[IK_MOUSE2], 1);
    EXPECT_FLOAT_EQ(system->m_fMouseAcc, 1.1f);   // untouched defaults stay
}

// Kept only to compare addresses; the object belongs to input and is gone after InputDone.
cInput* g_pFactoryMade = nullptr;
int g_nFactoryCalls = 0;

class cFailingInput : public cInputNULL
{
public:
    int Init(HWND, HINSTANCE) override { return 0; }
};

cInput* MakeDeviceInput()
{
    ++g_nFactoryCalls;
    g_pFactoryMade = snew<cInputNULL>();
    return g_pFactoryMade;
}

cInput* MakeFailingInput()
{
    return snew<cFailingInput>();
}

HWND FakeWindow()
{
    return reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
}

// Goes through the three choices in turn: no window, a window, and a window with "input_use" set
// to 0. The call count runs on through the test, so its staying at 1 in the last step proves that
// the factory was passed over.
TEST_F(cInputConsoleTest, InputInitChoosesTheInputObject)
{
    SetInputDeviceFactory(MakeDeviceInput);
    // No window: the null input, with the mode applied.
    InputInit(nullptr, nullptr, 1);
    ASSERT_NE(input, nullptr);
    EXPECT_NE(dynamic_cast<cInputNULL*>(input), nullptr);
    EXPECT_EQ(g_nFactoryCalls, 0);
    EXPECT_EQ(input->GetMode(), 1);
    cConsoleSlot* use = console->FindSlot("input_use");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->IsFlagSet(SLOT_SAVE), 1);
    EXPECT_FLOAT_EQ(use->GetNumber(), 1.0f);
    EXPECT_NE(console->FindSlot("input_mouse_speed"), nullptr);
    InputDone();
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(console->FindSlot("input_use"), nullptr);
    EXPECT_EQ(console->FindSlot("input_mouse_speed"), nullptr);

    // A window: the device layer's object.
    InputInit(FakeWindow(), nullptr, 0);
    EXPECT_EQ(input, g_pFactoryMade);
    EXPECT_EQ(g_nFactoryCalls, 1);
    InputDone();

    // "input_use" 0 from the configuration: the null input even with a window.
    console->RealExec("addvar input_use int; input_use = 0");
    InputInit(FakeWindow(), nullptr, 0);
    EXPECT_EQ(g_nFactoryCalls, 1);
    EXPECT_NE(input, nullptr);
    EXPECT_FLOAT_EQ(Number("input_use"), 0.0f);
    InputDone();
    // The factory setting outlives the test and would otherwise decide which object later tests
    // get.
    SetInputDeviceFactory(nullptr);
}

TEST_F(cInputConsoleTest, InputInitFailureIsAnEngineError)
{
    SetInputDeviceFactory(MakeFailingInput);
    // A failed Init is raised as an exception after logging, and input still holds the object,
    // which TearDown then frees.
    EXPECT_THROW(InputInit(FakeWindow(), nullptr, 0), cBackTraceException);
    EXPECT_NE(dynamic_cast<cFailingInput*>(input), nullptr);   // left pointing at the failed object
    std::string log = LogText();
    EXPECT_NE(log.find("Input could not initialize\n"), std::string::npos);
    EXPECT_NE(log.find("in function InputInit"), std::string::npos);
    SetInputDeviceFactory(nullptr);
}

TEST_F(cInputConsoleTest, ShutdownRegistryEndsTheInput)
{
    InputInit(nullptr, nullptr, 0);
    ASSERT_NE(input, nullptr);
    // InputDone is not called directly here; InputInit must have entered it in the registry, and
    // the log line names it as it runs.
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(input, nullptr);
    EXPECT_NE(LogText().find("call 'InputDone'"), std::string::npos);
}

// Uses no fixture, so console stays null: InputInit, the key queue and InputDone must all work
// with nowhere to register variables.
TEST(cInputNoConsole, WorksWithoutAConsole)
{
    ASSERT_EQ(console, nullptr);
    InputInit(nullptr, nullptr, 1);
    ASSERT_NE(input, nullptr);
    input->PutKey(30, KEY_PRESSED);
    EXPECT_EQ(input->KeyHit(), 1);
    InputDone();
    EXPECT_EQ(input, nullptr);
}

}   // namespace
