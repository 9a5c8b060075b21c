// Force feedback: effects recorded by the script state, component forces,
// and device forces played as effects on fake game devices.
#include <cmath>

#include "app/force_feedback.h"
#include "io/lua_layer.h"
#include "test_input_dx_support.h"

namespace {

// Fixture for the tests that need an input. Run, EffectCount and Effect reach into m_pInput, so a
// test calls Start before it uses them. Effect looks at what the script recorded, while Live looks
// at what reached the fake device.
class cForceFeedbackTest : public cInputDXTest
{
protected:
    // Runs a script in the force-feedback state.
    void Run(const char* script) { ASSERT_EQ(EngLuaExecuteBuffer(m_pInput->m_pFFScript, script), 1) << script; }

    int EffectCount() { return m_pInput->m_effects.GetCount(); }
    cFFEffect* Effect(int i) { return m_pInput->m_effects[i]; }

    // The recorded effects of a type on game device 0 that are not released.
    std::vector<tDIFakeEffect> Live(const GUID& type)
    {
        // The matches are copied, so a result is a snapshot. Tests rely on this when they compare
        // the update count of an old result with that of a fresh call.
        std::vector<tDIFakeEffect> found;
        for (const tDIFakeEffect& effect : DIFakeEffects())
            if (effect.type == type && !effect.released)
                found.push_back(effect);
        return found;
    }

    static tForceParams Params()
    {
        // The empty braces zero all periodic entries, and type 0 means no wave, so a test gets
        // only the waves it fills in itself.
        tForceParams params = {};
        params.springOffset = 1.0f;
        params.springNegCoef = 1.0f;
        params.springPosCoef = 1.0f;
        params.springDeadBand = 0.01f;
        return params;
    }
};

}   // namespace

using ForceFeedback = cForceFeedbackTest;

TEST_F(ForceFeedback, ScriptRecordsEffectsAndTheirDurations)
{
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(m_pInput->m_pFFScript, nullptr);
    // The effect lasts until its component ends: 2 + 1 = 3 seconds.
    Run("NewForce() Component() Timing(2, 1) EndComponent()");
    ASSERT_EQ(EffectCount(), 1);
    EXPECT_EQ(Effect(0)->m_pComponents->GetCount(), 1);
    EXPECT_FLOAT_EQ(Effect(0)->m_fDuration, 3.0f);

    // There is no NewForce here, so both components join effect 0, which stays current between two
    // Run calls. A duration of -1 stands for endless and wins: the later component with 5 + 5 = 10
    // does not replace it.
    Run("Component() Timing(-1, 0) EndComponent() Component() Timing(5, 5) EndComponent()");
    EXPECT_EQ(Effect(0)->m_pComponents->GetCount(), 3);
    EXPECT_FLOAT_EQ(Effect(0)->m_fDuration, -1.0f);

    // NewForce makes effect 1 the current one, and effect 0 must keep its three components. The
    // script leaves out EndComponent, which shows that a component belongs to its effect as soon
    // as Component() runs.
    Run("NewForce() Component() Type(FORCE_RAMP) Axes(1, 0) Direction(45) Envelope(1, 2, 3, 4) Magnitude(10, 20)");
    ASSERT_EQ(EffectCount(), 2);
    EXPECT_EQ(m_pInput->m_nCurrentEffect, 1);
    EXPECT_EQ(Effect(0)->m_pComponents->GetCount(), 3);
    const tFFComponent* component = Effect(1)->LastComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->m_nType, FORCE_RAMP);
    EXPECT_EQ(component->m_nAxis[0], 1);
    EXPECT_EQ(component->m_nAxis[1], 0);
    EXPECT_FLOAT_EQ(component->m_fDirection, 45.0f);
    EXPECT_FLOAT_EQ(component->m_fEnvelope[3], 4.0f);
    EXPECT_FLOAT_EQ(component->m_fStartMagnitude, 10.0f);
    EXPECT_FLOAT_EQ(component->m_fEndMagnitude, 20.0f);
    EXPECT_FLOAT_EQ(component->m_fDuration, 1.0f);   // as made

    // The state is listed as an unnamed one while the input lives.
    size_t before = LogText().size();
    lua_dumpstates();
    // The search starts at the old log size, so an earlier line with the same text cannot satisfy
    // it.
    EXPECT_NE(LogText().find("'unknown'", before), std::string::npos);
}

TEST_F(ForceFeedback, FunctionsWithoutAnEffectOrComponentDoNothing)
{
    ASSERT_EQ(Start(), 1);
    // No NewForce has run, so there is no current effect and each call must return without
    // touching one.
    Run("Component() Timing(1, 2) Type(1) Axes(0, 0) Direction(1) Envelope(1, 2, 3, 4) Magnitude(1, 2) "
        "EndComponent()");
    EXPECT_EQ(EffectCount(), 0);
    // Now there is an effect but no component. Timing and Magnitude have nothing to write to, and
    // the duration stays at 0.
    Run("NewForce() Timing(1, 2) Magnitude(3, 4) EndComponent()");
    ASSERT_EQ(EffectCount(), 1);
    EXPECT_EQ(Effect(0)->m_pComponents->GetCount(), 0);
    EXPECT_FLOAT_EQ(Effect(0)->m_fDuration, 0.0f);
}

TEST_F(ForceFeedback, ScriptErrorsAreLoggedOnTheInputChannel)
{
    ASSERT_EQ(Start(), 1);
    // A script error does two things: it throws to the caller and it leaves a line in the log. Lua
    // names the chunk after the script text, which is why the text shows up inside the expected
    // message.
    EXPECT_THROW(EngLuaExecuteBuffer(m_pInput->m_pFFScript, "NoSuchFunction()"), cBackTraceException);
    EXPECT_NE(LogText().find("[INPUT   ] [string \"NoSuchFunction()\"]:1: attempt to call global"), std::string::npos)
        << LogText();
    // These calls report 1 although this test attaches no game device.
    EXPECT_EQ(m_pInput->LoadFFScript("any"), 1);
    EXPECT_EQ(m_pInput->FFPlay(1, "any"), 1);
    EXPECT_EQ(m_pInput->FFStop(1), 1);
}

TEST(ForceComponent, ForceAtATime)
{
    tFFComponent ramp;
    ramp.m_nType = FORCE_RAMP;
    ramp.m_fStartMagnitude = 0.0f;
    ramp.m_fEndMagnitude = 100.0f;
    ramp.m_fDuration = 2.0f;
    ramp.m_fStart = 0.0f;
    struct
    {
        // The ramp climbs from 0 to 100 over 2 seconds, so 1 second gives 50. The end itself still
        // counts (2 seconds gives 100), while times before the start or past the end give 0.
        float t, first, second;
    } cases[] = {{1.0f, 50.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.0f}, {2.0f, 100.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // Starting from -1 proves that GetForce writes both outputs, also when the time lies
        // outside the component.
        float first = -1.0f, second = -1.0f;
        ramp.GetForce(c.t, &first, &second);
        EXPECT_NEAR(first, c.first, 1e-4f) << c.t;
        EXPECT_NEAR(second, c.second, 1e-4f) << c.t;
    }

    tFFComponent turned;
    // The direction is in degrees and splits the force by cosine and sine: 100 * cos 90 = 0 on the
    // first axis and 100 * sin 90 = 100 on the second. The comparison has a tolerance because the
    // float cosine is not exactly 0.
    turned.m_fDirection = 90.0f;
    turned.m_fDuration = -1.0f;   // endless
    turned.m_fStart = 1.0f;
    float first = 0.0f, second = 0.0f;
    turned.GetForce(10.0f, &first, &second);
    EXPECT_NEAR(first, 0.0f, 1e-3f);
    EXPECT_NEAR(second, 100.0f, 1e-4f);
    // An endless component still has a start: 0.5 lies before 1.0, so there is no force yet.
    turned.GetForce(0.5f, &first, &second);
    EXPECT_EQ(second, 0.0f);

    tFFComponent unknown;
    // A type that GetForce does not know yields no force.
    unknown.m_nType = 7;
    unknown.m_nAxis[1] = 5;
    unknown.GetForce(0.5f, &first, &second);
    EXPECT_EQ(first, 0.0f);
    // Once the type is known, the full 100 arrives on the first axis, and the odd axis entry 5
    // puts nothing on the second.
    unknown.m_nType = FORCE_CONSTANT;
    unknown.GetForce(0.5f, &first, &second);
    EXPECT_EQ(first, 100.0f);
    EXPECT_EQ(second, 0.0f);
}

TEST_F(ForceFeedback, WheelGetsASpringAndPeriodicForcesThatChangeOnlyWhenTheSettingsDo)
{
    DIFakeAttach(ForceDevice(DI8DEVTYPE_DRIVING));
    ASSERT_EQ(Start(), 1);
    // Device numbers count the first game device as 1, while the fake device calls and
    // m_pGameDevice count it as 0.
    EXPECT_EQ(m_pInput->m_nDeviceFlags[1],
              static_cast<uint32_t>(INPUT_DEVICE_PRESENT | INPUT_DEVICE_WHEEL | INPUT_DEVICE_FF_WHEEL));
    EXPECT_EQ(DIFakeAutoCenter(0), 0);
    // Start alone makes the spring; no settings have been sent yet.
    std::vector<tDIFakeEffect> springs = Live(GUID_Spring);
    ASSERT_EQ(springs.size(), 1u);
    EXPECT_GE(springs[0].starts, 1);
    // DirectInput works with a nominal maximum of 10000, so a coefficient of 1.0 becomes 10000.
    EXPECT_EQ(springs[0].condition.lPositiveCoefficient, 10000);
    EXPECT_EQ(springs[0].created.dwDuration, static_cast<DWORD>(INFINITE));
    EXPECT_EQ(springs[0].created.dwGain, 10000u);
    EXPECT_EQ(springs[0].created.dwFlags, static_cast<DWORD>(DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS));

    tForceParams params = Params();
    // Type 2 is the sine wave. Magnitude 0.5 becomes 5000, and 4 cycles a second give a period of
    // 1000000 / 4 = 250000 microseconds.
    params.periodic[0] = {2, 4.0f, 0.5f, 0.0f};
    params.springOffset = -0.5f;
    EXPECT_EQ(m_pInput->SetForceParams(1, params), 1);
    std::vector<tDIFakeEffect> sines = Live(GUID_Sine);
    ASSERT_EQ(sines.size(), 1u);
    EXPECT_EQ(sines[0].starts, 1);
    EXPECT_EQ(sines[0].periodic.dwMagnitude, 5000u);
    EXPECT_EQ(sines[0].periodic.dwPeriod, 250000u);
    springs = Live(GUID_Spring);
    EXPECT_EQ(springs[0].condition.lOffset, -5000);
    EXPECT_EQ(springs[0].condition.lDeadBand, 100);

    // The same settings again change nothing on the device.
    size_t recorded = DIFakeEffects().size();
    m_pInput->SetForceParams(1, params);
    EXPECT_EQ(Live(GUID_Sine)[0].updates, sines[0].updates);
    EXPECT_EQ(Live(GUID_Spring)[0].updates, springs[0].updates);
    EXPECT_EQ(DIFakeEffects().size(), recorded);

    // No frequency: the wave keeps its period.
    params.periodic[0].frequency = 0.0f;
    // The new magnitude must still get through: 0.25 becomes 2500, though a frequency of 0 has no
    // period to work out.
    params.periodic[0].magnitude = 0.25f;
    m_pInput->SetForceParams(1, params);
    EXPECT_EQ(Live(GUID_Sine)[0].periodic.dwMagnitude, 2500u);
    EXPECT_EQ(Live(GUID_Sine)[0].periodic.dwPeriod, 250000u);

    // Type 0: the wave goes and none comes.
    params.periodic[0].type = 0;
    m_pInput->SetForceParams(1, params);
    EXPECT_TRUE(Live(GUID_Sine).empty());
    EXPECT_EQ(DIFakeEffects().size(), recorded);

    // Another device number, or none, changes nothing.
    EXPECT_EQ(m_pInput->SetForceParams(2, params), 1);
    EXPECT_EQ(m_pInput->SetForceParams(0, params), 1);
}

TEST_F(ForceFeedback, GamepadStoresTheSettingsAndMakesNoEffect)
{
    DIFakeAttach(ForceDevice(DI8DEVTYPE_GAMEPAD));
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_pInput->m_nDeviceFlags[1], static_cast<uint32_t>(INPUT_DEVICE_PRESENT | INPUT_DEVICE_FF_GAMEPAD));
    tForceParams params = Params();
    params.periodic[1] = {3, 2.0f, 1.0f, 0.0f};
    m_pInput->SetForceParams(1, params);
    // Not even the centring spring that a wheel gets is made.
    EXPECT_TRUE(DIFakeEffects().empty());
    EXPECT_EQ(m_pInput->m_pGameDevice[0]->m_forceParams.periodic[1].type, 3);
}

TEST_F(ForceFeedback, EffectSupportComesFromTheTypeNumbers)
{
    struct
    {
        DWORD type;
        int constant, ramp, periodic, condition;
    } cases[] = {{DIEFT_CONSTANTFORCE, 1, 0, 0, 0},
                 {DIEFT_RAMPFORCE, 0, 1, 0, 0},
                 {DIEFT_PERIODIC, 0, 0, 1, 0},
                 {DIEFT_CONDITION, 0, 0, 0, 1}};
    for (const auto& c : cases)
    {
        tDIFakeGameDevice device = ForceDevice(DI8DEVTYPE_DRIVING);
        // Each device names the same GUID, so a check by GUID would mark all four as constant
        // force. Only the type number differs.
        device.effects = {{&GUID_ConstantForce, c.type}};
        DIFakeAttach(device);
    }
    ASSERT_EQ(Start(), 1);
    for (int j = 0; j < 4; ++j)
    {
        const cGameDeviceDX* device = m_pInput->m_pGameDevice[j];
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_bSupportsConstant, cases[j].constant) << j;
        EXPECT_EQ(device->m_bSupportsRamp, cases[j].ramp) << j;
        EXPECT_EQ(device->m_bSupportsPeriodic, cases[j].periodic) << j;
        EXPECT_EQ(device->m_bSupportsCondition, cases[j].condition) << j;
    }
}

TEST_F(ForceFeedback, EffectFailuresAreLoggedAndTheDeviceGoesOn)
{
    DIFakeAttach(ForceDevice(DI8DEVTYPE_DRIVING));
    DIFakeFail(0, DICALL_SETPARAMETERS, DIERR_INCOMPLETEEFFECT);
    ASSERT_EQ(Start(), 1);
    tForceParams params = Params();
    // The value has to differ from the one the device already has, as unchanged settings are not
    // sent and the failure would not show.
    params.springPosCoef = 0.5f;
    m_pInput->SetForceParams(1, params);
    EXPECT_NE(LogText().find("[INPUT   ] Error Creating Effect: DIERR_INCOMPLETEEFFECT "), std::string::npos)
        << LogText();
    DIFakeFail(0, DICALL_CREATEEFFECT, DIERR_DEVICEFULL);
    // A wave that does not exist yet forces a create call.
    params.periodic[2] = {1, 10.0f, 1.0f, 0.0f};
    m_pInput->SetForceParams(1, params);
    EXPECT_NE(LogText().find("Error Creating Effect: DIERR_DEVICEFULL "), std::string::npos);
    // Input from the same device must still arrive after both failures.
    EXPECT_EQ(Feed(0, {{DIJOFS_BUTTON0, 0x80}}), (tEvents{{KEY_JOY_FIRST, KEY_PRESSED}}));

    // Auto-centre that cannot be switched off: the device is not kept.
    m_pInput->Done();
    sdelete(m_pInput);
    DIFakeEnable(1);
    DIFakeAttach(ForceDevice(DI8DEVTYPE_DRIVING));
    DIFakeFail(0, DICALL_AUTOCENTER, DIERR_GENERIC);
    ASSERT_EQ(Start(), 1);
    // A wheel that kept its own centring would pull along with the spring effect.
    EXPECT_EQ(m_pInput->HasGameDevice(0), 0);
}

TEST_F(ForceFeedback, DoneReleasesEffectsAndTheScriptState)
{
    DIFakeAttach(ForceDevice(DI8DEVTYPE_DRIVING));
    ASSERT_EQ(Start(), 1);
    // This leaves Done one effect with a component and one without.
    Run("NewForce() Component() NewForce()");
    tForceParams params = Params();
    params.periodic[3] = {5, 1.0f, 1.0f, 0.0f};
    m_pInput->SetForceParams(1, params);
    // Done frees what the input holds but not the input itself, so the members can still be read
    // below.
    m_pInput->Done();
    for (const tDIFakeEffect& effect : DIFakeEffects())
        EXPECT_EQ(effect.released, 1);
    EXPECT_EQ(m_pInput->m_pFFScript, nullptr);
    EXPECT_EQ(EffectCount(), 0);
    // Closing the script state logs its memory use under the name of an unnamed state.
    EXPECT_NE(LogText().find("*** LUA 'unknown' USES FOR GC"), std::string::npos);
    quietsdelete(m_pInput);
}
