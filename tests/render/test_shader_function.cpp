// Shader functions and their manager: the kinds' formulas, identities,
// sharing of equal functions, release and the per-step evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "log_fixture.h"
#include "render/shader_function_manager.h"

namespace {

// Tests the functions that feed numbers into shaders and the manager that creates them by name.
// CreateFunction returns an existing function with a raised count when type and parameters are
// equal, and DeleteFunction lowers the count and removes the function at zero. InstanceNewFunction
// instead makes an object outside the list, which the test must delete itself. A function gets its
// value from Evaluate with a number; the wave and distance kinds only store that number and
// compute when a vertex or texture coordinate follows.
class cShaderFunctionTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        // A manager of its own for each test keeps sharing, indices and counts independent of the
        // tests before.
        m_pManager = snew<cShaderFunctionManager>();
    }
    void TearDown() override
    {
        quietsdelete(m_pManager);
        cLogTest::TearDown();
    }

    cShaderFunction* Create(const char* name, std::vector<float> params)
    {
        return m_pManager->CreateFunction(name, params.data(), static_cast<int>(params.size()));
    }

    cShaderFunctionManager* m_pManager = nullptr;
};

// Selects which Evaluate overloads a row calls. The vector kinds need two calls in this order,
// since the second one reads the argument stored by the first.
enum tInput
{
    AT_X,        // Evaluate(float x)
    AT_VERTEX,   // Evaluate(float arg) then Evaluate(tVect3)
    AT_UV,       // Evaluate(float arg) then Evaluate(tVect2)
};

struct tKindCase
{
    const char* name;
    // The waveforms take base, amplitude, period and phase; DoubleSin has two periods followed by
    // two phases. Waves take amplitude, period, direction and phase, without a base. Distances
    // take an axis mask, an origin and a scale per axis, and key lists take pairs of position and
    // value.
    std::vector<float> params;
    tInput input;
    float x;                 // x, or the stored argument
    float a, b, c;           // the vertex or texture coordinate
    float expected;
};

TEST_F(cShaderFunctionTest, KindsGiveTheirWaveformsAtGivenPositions)
{
    // Three keys: value 0 at position 0, 10 at 1 and 0 at 2. The last position is also the period.
    const std::vector<float> keys = {0, 0, 1, 10, 2, 0};
    // KeyFrame interpolates, so 0.5 gives 5, while Table holds the last key passed and still gives
    // 0 there. A wave is amplitude * sin of a turn of (argument - direction . vertex) / period +
    // phase. A distance uses the lowest set bit of its mask: mask 6 at y = 5 gives |5 - 2| * 3 =
    // 9, and a mask with none of the axis bits gives 0.
    const tKindCase cases[] = {
        {"Time", {2, 1}, AT_X, 3, 0, 0, 0, 7},
        {"Sin", {0, 1, 2, 0.25f}, AT_X, 0, 0, 0, 0, 1},      // phase in cycles: sin(pi / 2)
        {"Sin", {1, 2, 4, 0}, AT_X, 1, 0, 0, 0, 3},          // a quarter period
        {"Triangle", {0, 1, 4, 0}, AT_X, 0, 0, 0, 0, -1},
        {"Triangle", {0, 1, 4, 0}, AT_X, 1, 0, 0, 0, 0},
        {"Triangle", {0, 1, 4, 0}, AT_X, 2, 0, 0, 0, 1},
        {"Triangle", {0, 1, 4, 0}, AT_X, 3, 0, 0, 0, 0},
        {"Triangle", {0, 1, 4, 0}, AT_X, 4, 0, 0, 0, -1},
        {"Triangle", {0, 1, 4, 1}, AT_X, 1, 0, 0, 0, 1},     // phase in the units of x
        {"Square", {0, 1, 2, 0}, AT_X, 0.999f, 0, 0, 0, 1},
        {"Square", {0, 1, 2, 0}, AT_X, 1, 0, 0, 0, -1},      // half a period is the second half
        {"Square", {5, 2, 2, 0}, AT_X, 2.5f, 0, 0, 0, 7},
        {"SawTooth", {0, 1, 1, 0}, AT_X, 0.5f, 0, 0, 0, 0.5f},
        {"SawTooth", {0, 1, 1, 0}, AT_X, -0.25f, 0, 0, 0, -0.25f},   // a negative remainder stays
        {"InvSawTooth", {0, 1, 1, 0}, AT_X, -0.25f, 0, 0, 0, -0.25f},
        {"InvSawTooth", {1, 2, 4, 0}, AT_X, 1, 0, 0, 0, 1.5f},       // the rising ramp, as SawTooth
        {"DoubleSin", {1, 2, 4, 4, 0.25f, 0.25f}, AT_X, 0, 0, 0, 0, 3},
        {"DoubleSin", {1, 2, 4, 8, 0, 0}, AT_X, 1, 0, 0, 0, 1 + 2 * std::sin(1.5707964f) * std::sin(0.7853982f)},
        {"KeyFrame", keys, AT_X, 0.5f, 0, 0, 0, 5},
        {"KeyFrame", keys, AT_X, 1, 0, 0, 0, 10},
        {"KeyFrame", keys, AT_X, 1.5f, 0, 0, 0, 5},
        {"KeyFrame", keys, AT_X, 2.5f, 0, 0, 0, 5},           // period 2
        {"KeyFrame", keys, AT_X, -0.5f, 0, 0, 0, 5},          // wrapped to 1.5
        {"KeyFrame", {0.5f, 3, 2, 7}, AT_X, 0.25f, 0, 0, 0, 3},    // before the first key: its value
        {"Table", keys, AT_X, 0, 0, 0, 0, 0},
        {"Table", keys, AT_X, 0.5f, 0, 0, 0, 0},
        {"Table", keys, AT_X, 1, 0, 0, 0, 10},
        {"Table", keys, AT_X, 1.99f, 0, 0, 0, 10},            // the last key's value never comes
        {"Table", keys, AT_X, -0.5f, 0, 0, 0, 10},
        {"Table", {0.5f, 3, 2, 7}, AT_X, 0.25f, 0, 0, 0, 3},
        {"SinParam", {0, 1, 2, 0.25f}, AT_X, 0, 0, 0, 0, 1},  // Param kinds share the formulas
        {"TableParam2", keys, AT_X, 1.5f, 0, 0, 0, 10},
        // A period of 0 gives the base value (the first key's value for key lists).
        {"Sin", {5, 1, 0, 0}, AT_X, 1, 0, 0, 0, 5},
        {"Triangle", {5, 1, 0, 0}, AT_X, 1, 0, 0, 0, 5},
        {"Square", {5, 1, 0, 0}, AT_X, 1, 0, 0, 0, 5},
        {"SawTooth", {5, 1, 0, 0}, AT_X, 1, 0, 0, 0, 5},
        {"DoubleSin", {5, 1, 2, 0, 0, 0}, AT_X, 1, 0, 0, 0, 5},
        {"KeyFrame", {0, 4, 0, 9}, AT_X, 1, 0, 0, 0, 4},
        {"Table", {0, 4, 0, 9}, AT_X, 1, 0, 0, 0, 4},
        {"Wave", {2, 4, 1, 0, 0, 0}, AT_VERTEX, 0, 0, 0, 0, 0},
        {"Wave", {2, 4, 1, 0, 0, 0}, AT_VERTEX, 1, 0, 0, 0, 2},      // (1 - 0) / 4 of a turn
        {"Wave", {2, 4, 0, 1, 0, 0.25f}, AT_VERTEX, 0, 9, 1, 9, 0},  // (0 - 1) / 4 + 1 / 4
        {"Wave", {2, 0, 1, 0, 0, 0}, AT_VERTEX, 1, 0, 0, 0, 0},      // no period
        {"WaveParam2", {2, 4, 0, 0, 1, 0}, AT_VERTEX, 0, 0, 0, -1, 2},
        {"WaveUV", {3, 4, 0, 1, 0}, AT_UV, 2, 0, 1, 0, 3},
        {"Dist", {3, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 6, 6},   // bits 1 and 2: only x counts
        {"Dist", {6, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 6, 9},   // only y
        {"Dist", {4, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 0, 12},  // z: |0 - 3| * 4
        {"Dist", {0, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 6, 0},
        {"Dist", {8, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 6, 0},
        {"Dist", {3e30f, 1, 2, 3, 2, 3, 4}, AT_VERTEX, 0, 4, 5, 6, 6},   // saturated mask: bits all set
        {"DistUV", {1, 0.5f, 0.25f, 2, 4}, AT_UV, 0, 1, 1, 0, 1},
        {"DistUV", {2, 0.5f, 0.25f, 2, 4}, AT_UV, 0, 1, 1, 0, 3},
        {"DistUVParam", {0, 0.5f, 0.25f, 2, 4}, AT_UV, 0, 1, 1, 0, 0},
    };
    for (const tKindCase& c : cases)
    {
        cShaderFunction* f = Create(c.name, c.params);
        ASSERT_NE(f, nullptr) << c.name;
        if (c.input == AT_X)
        {
            f->Evaluate(c.x);
        }
        else if (c.input == AT_VERTEX)
        {
            f->Evaluate(c.x);
            // A z of -1 in the WaveParam2 row makes 0 - (-1) = 1, a quarter of period 4 and so the
            // full amplitude 2.
            tVect3 v(c.a, c.b, c.c);
            f->Evaluate(v);
        }
        else
        {
            f->Evaluate(c.x);
            tVect2 uv(c.a, c.b);
            f->Evaluate(uv);
        }
        EXPECT_NEAR(f->GetValue(), c.expected, 1e-5f) << c.name << " at " << c.x << " (" << c.a << ", " << c.b << ", "
                                                      << c.c << ")";
        // Released after each row, so the next row with the same keys gets a new object and not
        // one whose cursor has already moved.
        m_pManager->DeleteFunction(f);
    }
    EXPECT_EQ(m_pManager->GetNumFunctions(), 0);
}

TEST_F(cShaderFunctionTest, VertexKindsUseTheirOwnOverloadAndStoredArgument)
{
    cShaderFunction* wave = Create("WAVE", {2, 4, -1, 0, 0, 0});
    tVect3 v(1, 0, 0);
    wave->Evaluate(v);   // no argument stored yet: 0 - (-1 * 1) = 1, a quarter period
    EXPECT_NEAR(wave->GetValue(), 2, 1e-5f);
    tVect2 uv(5, 5);
    // The marker value shows whether a call computed anything: it has to survive both the wrong
    // vector overload and the call that only stores the argument.
    wave->SetValue(-7);
    wave->Evaluate(uv);   // the other vector overload does nothing
    EXPECT_EQ(wave->GetValue(), -7);
    wave->Evaluate(3.0f);
    EXPECT_EQ(wave->GetParam(), 3.0f);
    EXPECT_EQ(wave->GetValue(), -7);   // only stored

    cShaderFunction* sin = Create("SIN", {0, 1, 2, 0});
    sin->SetValue(4);
    // A plain waveform ignores both vector overloads, so callers may pass vertices to any kind
    // without losing its value.
    sin->Evaluate(v);
    sin->Evaluate(uv);
    EXPECT_EQ(sin->GetValue(), 4);
}

TEST_F(cShaderFunctionTest, KeyCursorOnlyShortensTheSearch)
{
    // Five keys at uneven distances with period 4; positions from -10 to 10 wrap several times in
    // both directions.
    const std::vector<float> keys = {0, 1, 0.5f, 4, 1.25f, -2, 3, 8, 4, 1};
    // A fixed seed repeats the same positions in every run, so a failure can be reproduced.
    std::mt19937 random(20);
    std::uniform_real_distribution<float> position(-10, 10);
    for (const char* kind : {"KEYFRAME", "TABLE"})
    {
        // This object keeps its cursor from one random position to the next, which forces the
        // search to go backwards as well as forwards.
        cShaderFunction* walked = Create(kind, keys);
        for (int i = 0; i < 500; ++i)
        {
            const float x = position(random);
            walked->Evaluate(x);
            // A fresh object searches from the first key.
            cShaderFunction* fresh = m_pManager->InstanceNewFunction(walked->GetType(), 10);
            for (int k = 0; k < 10; ++k)
                fresh->SetParam(k, keys[k]);
            fresh->Evaluate(x);
            // Exact equality, because both must end on the same pair of keys and do the same
            // arithmetic.
            EXPECT_EQ(walked->GetValue(), fresh->GetValue()) << kind << " at " << x;
            sdelete(fresh);
        }
    }
}

TEST_F(cShaderFunctionTest, EveryTypeHasItsClassNameAndDependence)
{
    const struct
    {
        const char* display;
        unsigned dependence;
    } types[SHADER_FUNCTION_TYPES] = {
        {"Constant", 0},        {"Time", 1},           {"Sin", 1},          {"Triangle", 1},
        {"Square", 1},          {"SawTooth", 1},       {"InvSawTooth", 1},  {"DoubleSin", 1},
        {"KeyFrame", 1},        {"Table", 1},          {"Wave", 9},         {"Dist", 9},
        {"WaveUV", 17},         {"DistUV", 17},        {"Param", 2},        {"SinParam", 2},
        {"TriangleParam", 2},   {"SquareParam", 2},    {"SawToothParam", 2}, {"InvSawToothParam", 2},
        {"DoubleSinParam", 2},  {"KeyFrame", 2},       {"TableParam", 2},   {"WaveParam", 10},
        {"DistParam", 10},      {"WaveUVParam", 18},   {"DistUVParam", 18}, {"Param", 4},
        {"SinParam", 4},        {"TriangleParam", 4},  {"SquareParam", 4},  {"SawToothParam", 4},
        {"InvSawToothParam", 4}, {"DoubleSinParam", 4}, {"KeyFrame", 4},     {"TableParam", 4},
        {"WaveParam", 12},      {"DistParam", 12},     {"WaveUVParam", 20}, {"DistUVParam", 20},
    };
    for (int t = 0; t < SHADER_FUNCTION_TYPES; ++t)
    {
        cShaderFunction* f = m_pManager->InstanceNewFunction(static_cast<_tShaderFunctionType>(t), 3);
        ASSERT_NE(f, nullptr) << t;
        EXPECT_EQ(f->GetType(), t);
        EXPECT_STREQ(f->GetFunctionName(), types[t].display) << t;
        EXPECT_EQ(f->GetDependence(), types[t].dependence) << t;
        // The count asked for is taken as it is; only CreateFunction applies the number that
        // belongs to the type.
        EXPECT_EQ(f->GetNumParams(), 3);
        EXPECT_EQ(f->GetRef(), 1);
        EXPECT_EQ(m_pManager->GetNumFunctions(), 0);   // neither looked for nor listed
        sdelete(f);
    }
    // The types run from 0 to 39, so 40 is the first number past the end.
    EXPECT_EQ(m_pManager->InstanceNewFunction(static_cast<_tShaderFunctionType>(40), 4), nullptr);
    EXPECT_EQ(m_pManager->InstanceNewFunction(static_cast<_tShaderFunctionType>(-1), 4), nullptr);
}

TEST_F(cShaderFunctionTest, CompareIsExactOnTypeAndParametersOnly)
{
    // Builds unlisted functions, since the manager would merge the equal ones and leave nothing to
    // compare.
    auto make = [this](int type, std::vector<float> p) {
        cShaderFunction* f = m_pManager->InstanceNewFunction(static_cast<_tShaderFunctionType>(type),
                                                             static_cast<int>(p.size()));
        for (size_t i = 0; i < p.size(); ++i)
            f->SetParam(static_cast<int>(i), p[i]);
        return f;
    };
    // The next float above 1 differs in the last bit only; a comparison with a tolerance would
    // share two different functions.
    const float oneBitMore = std::nextafter(1.0f, 2.0f);
    cShaderFunction* a = make(SHADER_FUNCTION_SIN, {0, 1, 2, 0});
    cShaderFunction* b = make(SHADER_FUNCTION_SIN, {0, oneBitMore, 2, 0});
    cShaderFunction* c = make(SHADER_FUNCTION_SINPARAM, {0, 1, 2, 0});
    cShaderFunction* d = make(SHADER_FUNCTION_SINPARAM2, {0, 1, 2, 0});
    cShaderFunction* e = make(SHADER_FUNCTION_SIN, {0, 1, 2});
    cShaderFunction* f = make(SHADER_FUNCTION_SIN, {0, 1, 2, 0});
    cShaderFunction* k1 = make(SHADER_FUNCTION_KEYFRAME, {0, 0, 1, 1});
    cShaderFunction* k2 = make(SHADER_FUNCTION_KEYFRAME, {0, 0, 1, 1});
    f->Evaluate(0.7f);
    // With one argument SetParam stores the evaluation argument, not a parameter. Together with
    // the value and the dependence changed around it, this must not affect equality.
    f->SetParam(9.0f);
    f->SetDependence(0);
    k1->Evaluate(0.5f);   // moves its cursor
    EXPECT_EQ(a->Compare(b), 0);
    EXPECT_EQ(c->Compare(d), 0);
    // The same first three parameters but a different count are not equal.
    EXPECT_EQ(a->Compare(e), 0);
    EXPECT_EQ(a->Compare(f), 1);
    EXPECT_EQ(k1->Compare(k2), 1);
    for (cShaderFunction* x : {a, b, c, d, e, f, k1, k2})
        sdelete(x);
}

TEST_F(cShaderFunctionTest, EqualFunctionsAreSharedAndReleasedByCount)
{
    cShaderFunction* low = Create("sin", {0, 1, 2, 0});
    cShaderFunction* up = Create("SIN", {0, 1, 2, 0});
    // Names are matched without regard to case, and sharing goes by type and parameters, so the
    // spelling makes no second function.
    EXPECT_EQ(low, up);
    EXPECT_EQ(up->GetRef(), 2);
    cShaderFunction* other = Create("Sin", {0, 1, 2, 0.5f});
    EXPECT_NE(other, up);
    EXPECT_EQ(m_pManager->GetNumFunctions(), 2);
    // The count falls from 2 to 1 and the function stays listed for its other holder; the next
    // release removes it.
    m_pManager->DeleteFunction(up);
    EXPECT_EQ(m_pManager->GetNumFunctions(), 2);
    m_pManager->DeleteFunction(low);
    EXPECT_EQ(m_pManager->GetNumFunctions(), 1);
    EXPECT_EQ(m_pManager->GetFunction(0), other);

    cShaderFunction* param = Create("SINPARAM", {0, 1, 2, 0});
    cShaderFunction* param2 = Create("SINPARAM2", {0, 1, 2, 0});
    // The formula and the numbers are the same, but the two depend on different parameters and
    // would overwrite each other's value if shared.
    EXPECT_NE(param, param2);
    EXPECT_EQ(param->GetType(), SHADER_FUNCTION_SINPARAM);
    EXPECT_EQ(param2->GetType(), SHADER_FUNCTION_SINPARAM2);
    EXPECT_EQ(param->GetDependence(), 2u);
    EXPECT_EQ(param2->GetDependence(), 4u);

    cShaderFunction* one = Create("CONSTANT", {1.0f});
    EXPECT_EQ(one->GetValue(), 1.0f);   // at once
    // This second request also takes a reference, so two releases would be needed to remove the
    // constant.
    EXPECT_EQ(Create("constant", {1.0f}), one);
    EXPECT_EQ(one->GetRef(), 2);
}

TEST_F(cShaderFunctionTest, ReleasingMovesTheLastFunctionIntoTheHole)
{
    cShaderFunction* a = Create("TIME", {1, 0});
    cShaderFunction* b = Create("TIME", {2, 0});
    cShaderFunction* c = Create("TIME", {3, 0});
    // From a, b, c the list becomes c, b: the last entry fills the free place and nothing else
    // moves. An index kept across a release may therefore name another function.
    m_pManager->DeleteFunction(a);
    ASSERT_EQ(m_pManager->GetNumFunctions(), 2);
    EXPECT_EQ(m_pManager->GetFunction(0), c);
    EXPECT_EQ(m_pManager->GetFunction(1), b);

    // Not listed, or null: nothing changes.
    cShaderFunction* stray = m_pManager->InstanceNewFunction(SHADER_FUNCTION_TIME, 2);
    m_pManager->DeleteFunction(stray);
    m_pManager->DeleteFunction(nullptr);
    // The reference is not taken from an unlisted function, so it still belongs to the caller.
    EXPECT_EQ(stray->GetRef(), 1);
    EXPECT_EQ(m_pManager->GetNumFunctions(), 2);
    sdelete(stray);
}

TEST_F(cShaderFunctionTest, ParameterCountsComeFromTheTableExceptForKeyLists)
{
    const float five[] = {1, 2, 3, 4, 5, 6};
    cShaderFunction* sin = m_pManager->CreateFunction("SIN", five, 6);
    // Two of the six values are surplus and are ignored, because SIN always has four.
    EXPECT_EQ(sin->GetNumParams(), 4);
    EXPECT_EQ(sin->GetParam(3), 4);

    cShaderFunction* keys = m_pManager->CreateFunction("KEYFRAME", five, 6);
    // A key list has no fixed length and keeps all the values given.
    EXPECT_EQ(keys->GetNumParams(), 6);
    EXPECT_EQ(keys->GetParam(5), 6);

    // A short list is padded with zeros, not read beyond its end (and logged).
    const float two[] = {7, 8};
    cShaderFunction* padded = m_pManager->CreateFunction("DOUBLESIN", two, 2);
    ASSERT_EQ(padded->GetNumParams(), 6);
    EXPECT_EQ(padded->GetParam(1), 8);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(padded->GetParam(i), 0) << i;
    // A null list counts as no values whatever count is passed, which is why the log line says 0
    // given and not 2.
    cShaderFunction* none = m_pManager->CreateFunction("TIME", nullptr, 2);
    EXPECT_EQ(none->GetParam(0), 0);
    EXPECT_EQ(CountOf(LogText(), "Shader function 'DOUBLESIN' takes 6 parameters, 2 given: the rest are 0\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Shader function 'TIME' takes 2 parameters, 0 given: the rest are 0\n"), 1);
}

TEST_F(cShaderFunctionTest, UnknownNamesAndShortKeyListsAreRefused)
{
    const float p[] = {0, 0, 1, 1, 2};
    // An unknown name returns null and is logged; a null name returns null as well, so callers
    // have to check the result.
    EXPECT_EQ(m_pManager->CreateFunction("COSINE", p, 4), nullptr);
    EXPECT_EQ(m_pManager->CreateFunction(nullptr, p, 4), nullptr);
    EXPECT_EQ(m_pManager->GetNumFunctions(), 0);
    EXPECT_EQ(CountOf(LogText(), "Unknown shader function 'COSINE'\n"), 1);

    // One key, an odd count: the shared constant 0 instead.
    cShaderFunction* oneKey = m_pManager->CreateFunction("KEYFRAME", p, 2);
    cShaderFunction* odd = m_pManager->CreateFunction("TABLEPARAM", p, 5);
    ASSERT_NE(oneKey, nullptr);
    EXPECT_EQ(oneKey, odd);
    EXPECT_EQ(oneKey->GetType(), SHADER_FUNCTION_CONSTANT);
    EXPECT_EQ(oneKey->GetValue(), 0);
    EXPECT_EQ(oneKey->GetRef(), 2);
    EXPECT_EQ(CountOf(LogText(), "constant 0 used\n"), 2);

    EXPECT_EQ(cShaderFunctionManager::GetFunctionType("distuvparam2"), SHADER_FUNCTION_DISTUVPARAM2);
    // The whole name has to match: case is ignored, but a trailing space is not.
    EXPECT_EQ(cShaderFunctionManager::GetFunctionType("SIN "), SHADER_FUNCTION_UNKNOWN);
    // The value -1 stands both for a key list, which takes as many values as given, and for an
    // unknown type, so it does not tell the two apart.
    EXPECT_EQ(cShaderFunctionManager::GetFunctionNumParams(SHADER_FUNCTION_TABLEPARAM2), -1);
    EXPECT_EQ(cShaderFunctionManager::GetFunctionNumParams(SHADER_FUNCTION_UNKNOWN), -1);
}

TEST_F(cShaderFunctionTest, TimeStepEvaluatesOnlyTimeDependentFunctions)
{
    cShaderFunction* time = Create("TIME", {2, 1});
    cShaderFunction* saw = Create("SAWTOOTH", {0, 1, 2, 0});
    cShaderFunction* wave = Create("WAVE", {1, 1, 0, 0, 0, 0});
    cShaderFunction* dist = Create("DIST", {1, 0, 0, 0, 1, 1, 1});
    std::vector<cShaderFunction*> untouched;
    for (const char* name : {"PARAM", "PARAM2", "WAVEPARAM", "WAVEPARAM2", "WAVEUVPARAM", "DISTUVPARAM2"})
        untouched.push_back(Create(name, {1, 2, 3, 4, 5, 6, 7}));
    // A marker that a computed result would replace, so an evaluation by mistake becomes visible.
    for (cShaderFunction* f : untouched)
        f->SetValue(-3);
    m_pManager->EvaluateTimeFunction(2.5f);
    EXPECT_EQ(m_pManager->GetTime(), 2.5f);
    // The slope 2 and offset 1 give 2 * 2.5 + 1 = 6. The saw tooth of period 2 is 0.5 into its
    // second period, a quarter of the way, so 0.25.
    EXPECT_EQ(time->GetValue(), 6.0f);
    EXPECT_NEAR(saw->GetValue(), 0.25f, 1e-6f);
    // The time kinds of wave and distance receive the time as their stored argument here; the
    // value stays 0 until a vertex is evaluated.
    EXPECT_EQ(wave->GetParam(), 2.5f);
    EXPECT_EQ(dist->GetParam(), 2.5f);
    EXPECT_EQ(wave->GetValue(), 0.0f);
    for (cShaderFunction* f : untouched)
    {
        EXPECT_EQ(f->GetValue(), -3) << f->GetFunctionName();
        // An argument still at 0 shows that the Param kinds of wave and distance were not even
        // handed the time, which would replace the parameter stored for them.
        EXPECT_EQ(f->GetParam(), 0) << f->GetFunctionName();
    }
}

}   // namespace
