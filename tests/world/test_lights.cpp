// Lights: appearance styles, the light classes and the light engine (payload
// round trip, bad payloads, start states, saved states, object lighting).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "byte_mutator.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_tree.h"
#include "world/bsp_file_records.h"
#include "world/light_engine.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{

// A static light entry of a payload: type word, base record, links, extra.
struct tLightDesc
{
    // Decides which trailing block Entry writes after the links. A radial light has none, so its
    // record ends with its last link.
    uint32_t type;
    float x, y, z;
    float r, g, b;
    float range;
    uint32_t switchMode, on, style;
    // Surface indices must exist in the loaded map and bits run from 0 to 7.
    // BadPayloadsKeepTheLightsReadBeforeTheFault uses the first value past each limit.
    std::vector<std::pair<uint32_t, uint32_t>> links;   // surface, bit
};

// Appends one light record: 56 bytes up to and including the link count, 8 for each link, then the
// block for its type. Light 0 of MixedLights is thus 56 + 12 = 68 bytes, and light 3 is 56 + 8 +
// 12 = 76. Tests that cut or patch a payload depend on these sizes.
void Entry(cByteBuilder& b, const tLightDesc& d)
{
    b.Le32(d.type).Vec3(d.x, d.y, d.z).F32(d.r).F32(d.g).F32(d.b).F32(1.0f).F32(d.range);
    // The link count is the last fixed word, 52 bytes into the record, because a reader needs it
    // before the links.
    b.Le32(d.switchMode).Le32(d.on).Le32(d.style).Le32(0).Le32(uint32_t(d.links.size()));
    for (const auto& l : d.links)
        b.Le32(l.first).Le32(l.second);
    if (d.type == LIGHT_POINT_SPOT)
        b.F32(20.0f).F32(10.0f).Vec3(0.0f, 0.0f, -1.0f);
    else if (d.type == LIGHT_DIRECTIONAL)
        b.Vec3(0.0f, 0.6f, -0.8f);
}

// Builds the 20 byte header, four floats and the light count, followed by the records. The count
// sits at offset 16, where a test overwrites it.
std::string Payload(const std::vector<tLightDesc>& lights, float ambient = 0.5f)
{
    cByteBuilder b;
    b.F32(ambient).F32(ambient * 0.5f).F32(1.0f).F32(1.0f).Le32(uint32_t(lights.size()));
    for (const tLightDesc& d : lights)
        Entry(b, d);
    return b.Bytes();
}

// The result points into the string, so the string must stay alive and unchanged while the pointer
// is in use.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Sun, a linked radial light on surfaces 0 and 1, an unlinked spot, a
// linked directional light with a throbbing style.
std::vector<tLightDesc> MixedLights()
{
    // The order matters: tests address these lights as 0 to 3 and compute byte offsets from their
    // record sizes of 68, 72, 76 and 76. Lights 1 and 3 have links, so they are the two that take
    // part in the saved states.
    return {
        {LIGHT_DIRECTIONAL, 0, 0, 500, 1.0f, 0.8f, 0.6f, 0.0f, 0, 1, 0, {}},
        {LIGHT_POINT_RADIAL, 10, 20, 30, 1.0f, 0.5f, 0.25f, 200.0f, 1, 1, 1, {{0, 0}, {1, 0}}},
        {LIGHT_POINT_SPOT, -5, 0, 80, 0.2f, 0.4f, 0.6f, 150.0f, 0, 0, 0, {}},
        {LIGHT_DIRECTIONAL, 1, 2, 3, 0.1f, 0.2f, 0.3f, 0.0f, 1, 0, 3, {{2, 3}}},
    };
}

class cLightTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // These switches are static and outlive a test. They are set here and again in TearDown,
        // because ObjectLighting turns vertex lighting off.
        cLightEngine::m_bUseVertexLight = 1;
        cLightEngine::m_bDrawVertexLights = 0;
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        m_engine = snew<cLightEngine>();
    }
    void TearDown() override
    {
        // The engine was handed the world by SetMap, so it goes before the world does.
        quietsdelete(m_engine);
        quietsdelete(m_world);
        cLightEngine::m_bUseVertexLight = 1;
        cLightEngine::m_bDrawVertexLights = 0;
        // The globals are cleared once the world is deleted, so that the next test does not start
        // with pointers to it.
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cNullRenderTest::TearDown();
    }
    // A generated world (its surfaces are what links name) given to the engine.
    void WithWorld()
    {
        // An ASSERT that fails here leaves this helper but not the calling test, which then
        // carries on without a usable world.
        ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
        m_world = snew<cBspTree>();
        ASSERT_EQ(m_world->Load("two.bsp", 0x8, 1), 1);
        // This has to precede loading a payload with links, since the surface numbers in them are
        // checked against this map.
        m_engine->SetMap(m_world);
    }
    std::string Saved()
    {
        // The filler byte 0xAB makes it visible which part of the buffer Save leaves alone:
        // GetSize reports 4 bytes more than Save writes.
        std::string out(size_t(m_engine->GetSize()), '\xAB');
        m_engine->Save(reinterpret_cast<unsigned char*>(&out[0]));
        return out;
    }
    // Looks a style up by name so that tests need not repeat its index. An unknown name gives -1,
    // which GetAppearanceStyle also answers with -1.
    int Style(const char* name) const
    {
        cLightAppearance* a = m_engine->GetAppearance();
        for (int i = 0; i < a->GetCount(); ++i)
            if (!strcmp(a->GetRecord(i).name, name))
                return i;
        return -1;
    }

    // The word class in the parameter declares cAppliedRender in the enclosing namespace, which
    // lets its definition follow further down in that same namespace.
    void ObjectLighting(class cAppliedRender& rec);

    cLightEngine* m_engine = nullptr;
    cBspTree* m_world = nullptr;
};

// ---- appearances -------------------------------------------------------------------------------

TEST_F(cLightTest, BuiltInStylesEvaluateByTypeAndTime)
{
    cLightAppearance* a = m_engine->GetAppearance();
    ASSERT_EQ(a->GetCount(), 16);
    static const char* const kNames[16] = {"normal",       "on",           "off",          "throb01",
                                           "throb02",      "throb03",      "fast_throb01", "fast_throb02",
                                           "fast_throb03", "throb_on01",   "throb_on02",   "throb_off01",
                                           "throb_off02",  "fire_throb01", "fire_throb02", "fire_throb03"};
    // The order is part of the contract, because payloads store a style as its index: 0 is normal,
    // 1 on, 2 off, 3 throb01.
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(a->GetRecord(i).name, kNames[i]);
    struct tCase
    {
        const char* style;
        float dt;
        int before, after;
    };
    // Times lie in the middle of a step, so rounding cannot move them into a neighbour. throb01
    // runs 7 steps a second: 1.5 / 7 falls in step 1, which is off, and 2.5 / 7 in step 2, which
    // is on. Where a style is expected to write a state, the row starts from the opposite one, so
    // a call that did nothing would fail.
    const tCase cases[] = {
        {"throb01", 0.5f / 7, 0, 1},   {"throb01", 1.5f / 7, 1, 0}, {"throb01", 2.5f / 7, 0, 1},
        {"throb01", 8.5f / 7, 0, 1},   {"throb01", 9.5f / 7, 1, 0},
        {"throb_on01", 18000.0f, 0, 1}, {"throb_off02", 18000.0f, 1, 0},
        {"throb_on01", 1.5f / 14, 1, 0},   // second step '0'
        {"on", 0.0f, 0, 1},              {"on", 18000.0f, 0, 1},      {"off", 3.0f, 1, 0},
        {"normal", 5.0f, 0, 0},          {"normal", 5.0f, 1, 1},
        {"throb01", -0.5f / 7, 0, 0},    {"throb_on01", -1.0f, 1, 1},   // before the start: unchanged
    };
    for (const tCase& c : cases)
    {
        int on = c.before;
        float start = 100.0f;
        tColor colour(1, 1, 1, 1);
        // The start time and the state go in by reference. The state may change, while the start
        // must still be 100 afterwards.
        a->UpdateParams(Style(c.style), 100.0f + c.dt, start, colour, on);
        EXPECT_EQ(on, c.after) << c.style << " dt " << c.dt;
        EXPECT_EQ(start, 100.0f);
    }
    // Kinds: steady, switching.
    EXPECT_EQ(m_engine->GetAppearanceStyle(Style("on")), 0);
    EXPECT_EQ(m_engine->GetAppearanceStyle(Style("throb02")), 1);
    // 16 is the count and so the first index out of range here, although SetAppearance accepts the
    // same number.
    EXPECT_EQ(m_engine->GetAppearanceStyle(16), -1);
    EXPECT_EQ(m_engine->GetAppearanceStyle(-1), -1);
    // With two styles the answer is 1 if they differ, even when both are steady by themselves, as
    // on and off are.
    EXPECT_EQ(m_engine->GetAppearanceStyle(Style("on"), Style("off")), 1);
    EXPECT_EQ(m_engine->GetAppearanceStyle(Style("on"), Style("on")), 0);
    EXPECT_EQ(m_engine->GetAppearanceStyle(Style("normal"), Style("throb01")), 1);
    EXPECT_EQ(m_engine->GetAppearanceStyle(0, 16), -1);
}

TEST_F(cLightTest, ScriptsDefineStylesWithinTheirLimits)
{
    cLightAppearance* a = m_engine->GetAppearance();
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += "CreateAppearance(\"s" + std::to_string(i) + "\") AppearanceSwitch(2, \"10\")\n";
    // The 32nd definition is refused, so its switch and colours go nowhere.
    text += "AppearanceColor(1, 1, 0, 0, 0, 1, 0)\n";
    // A full table is not reported to the caller: the load still returns 1. Record 30, the last
    // one accepted, is checked for colours because the trailing AppearanceColor could have landed
    // there.
    EXPECT_EQ(a->LoadBuffer(&text[0]), 1);
    EXPECT_EQ(a->GetCount(), 31);
    EXPECT_EQ(a->GetRecord(30).numColours, 0);

    // A fresh table: slots a script does not reach keep their old contents.
    quietsdelete(m_engine);
    a = snew<cLightAppearance>();
    // AppearanceColor takes a rate and then red, green and blue for each colour, so seven
    // arguments mean a rate and two colours. The calls at the end have too few arguments and must
    // leave the record "bare" as it was.
    std::string colours = "CreateAppearance(\"one\") AppearanceColor(1, 1, 0, 0)\n"
                          "CreateAppearance(\"two\") AppearanceSwitch(4, \"1100\") AppearanceColor(3, 1, 0, 0, 0, 1, 0)\n"
                          "CreateAppearance(\"bare\") AppearanceColor(3, 1, 0, 0, 0, 1, 0) AppearanceType(APPEARANCE_REPEAT)\n"
                          "AppearanceSwitch(1) AppearanceType()\n";
    EXPECT_EQ(a->LoadBuffer(&colours[0]), 1);
    ASSERT_EQ(a->GetCount(), 3);
    EXPECT_EQ(a->GetRecord(0).numColours, 0) << "four arguments: ignored";
    EXPECT_EQ(a->GetRecord(1).numColours, 2);
    EXPECT_EQ(a->GetRecord(1).colourRate, 3.0f);
    EXPECT_EQ(a->GetRecord(1).colours[1].g, 1.0f);
    // Kind 2 is a style with colours, next to 0 for steady and 1 for switching.
    EXPECT_EQ(a->GetStyle(1), 2);
    // A colour style switches by its steps; without steps it says nothing.
    int on = 0;
    float start = 0.0f;
    tColor c(0, 0, 0, 0);
    // Four steps a second over "1100": 0.3 * 4 = 1.2 is step 1, a '1', and 0.6 * 4 = 2.4 is step
    // 2, a '0'. The colour rate of 3 plays no part in this; it would put 0.6 in step 1 and leave
    // the light on.
    a->UpdateParams(1, 0.3f, start, c, on);
    EXPECT_EQ(on, 1);
    a->UpdateParams(1, 0.6f, start, c, on);
    EXPECT_EQ(on, 0);
    a->UpdateParams(2, 0.6f, start, c, on);
    EXPECT_EQ(on, 0);
    // Style 2 has no steps, so it is tried from both states; starting from off alone could not
    // tell "unchanged" from "switched off".
    on = 1;
    a->UpdateParams(2, 0.6f, start, c, on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(a->GetRecord(2).type, APPEARANCE_REPEAT);
    sdelete(a);
}

TEST_F(cLightTest, BadScriptsAreLoggedRefusalsAndLeaveTheEngineUsable)
{
    cLightAppearance* a = m_engine->GetAppearance();
    const char* const bad[] = {
        "CreateAppearance(\"a\"",                      // syntax
        "CreateAppearance()",                          // no name
        "CreateAppearance(\"a\", \"b\")",              // two names
        "AppearanceType(",
        "Undefined()",
    };
    for (const char* text : bad)
    {
        // LoadBuffer takes a writable buffer, so the constant text is copied first.
        std::string copy = text;
        EXPECT_THROW(a->LoadBuffer(&copy[0]), cBackTraceException) << text;
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("in buffer: 'CreateAppearance(\"a\"'"), std::string::npos);
    EXPECT_NE(log.find("CreateAppearance need one parameter"), std::string::npos);
    // Odd argument types are taken as Lua converts them, or ignored.
    std::string odd = "CreateAppearance(12) AppearanceSwitch(\"x\", 5) AppearanceType(\"y\")";
    // Lua turns the number 12 into the string "12", which is why it passes as a name.
    EXPECT_EQ(a->LoadBuffer(&odd[0]), 1);
    EXPECT_STREQ(a->GetRecord(0).name, "12");
    // A script file that does not exist is answered with 0, whereas broken script text throws.
    EXPECT_EQ(m_engine->LoadApperanceScript(const_cast<char*>("missing.lua")), 0);
    // The built-in styles again, as the engine makes them.
    EXPECT_EQ(a->LoadBuffer(const_cast<char*>(g_szLightAppearanceBuiltIn)), 1);
    // A load starts the table over instead of adding to it, so the style "12" from the load before
    // is gone and the count is 16, not 17.
    EXPECT_EQ(a->GetCount(), 16);

    // A fixed-seed run over broken scripts: refusals, never a crash.
    cByteMutator mutator(68u);
    const std::string good = g_szLightAppearanceBuiltIn;
    int refused = 0;
    for (int i = 0; i < 400; ++i)
    {
        std::string text = mutator.Mutate(good, {0, 1, 0xFFFF}, {0, 0xFFFFFFFF});
        // LoadBuffer gets a pointer without a length, so the text is cut at its first zero byte.
        // An empty string still works, as &text[0] is then its terminator.
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        try
        {
            a->LoadBuffer(&text[0]);
        }
        catch (const cBackTraceException&)
        {
            ++refused;
        }
        // Checked after refused scripts too: one that throws halfway may already have defined
        // styles, but never more than 31.
        ASSERT_LE(a->GetCount(), 31);
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(a->LoadBuffer(const_cast<char*>(g_szLightAppearanceBuiltIn)), 1);
}

// ---- light classes -------------------------------------------------------------------------------

TEST_F(cLightTest, SoftwareEvaluationByLightKind)
{
    cPointRadialLight radial;
    radial.m_vPos = tVect3(0, 0, 0);
    radial.m_colour = tColor(1.0f, 0.5f, 0.25f, 0.7f);
    radial.m_fRange = 10.0f;
    tVect3 dir;
    tColor c(9, 9, 9, 9);
    // The factor is 1 - distance / range, which reaches 0 at the range itself. In that case the
    // colour is left as the caller passed it, hence the 9 below.
    EXPECT_EQ(radial.GetDirectional(tVect3(10, 0, 0), dir, c), 0.0f) << "exactly at the range";
    EXPECT_EQ(c.r, 9.0f);
    // 1 - 4 / 10 = 0.6, and each colour channel is scaled by it: blue is 0.25 * 0.6 = 0.15. The
    // direction runs from the light to the lit point.
    EXPECT_FLOAT_EQ(radial.GetDirectional(tVect3(0, 4, 0), dir, c), 0.6f);
    EXPECT_FLOAT_EQ(c.r, 0.6f);
    EXPECT_FLOAT_EQ(c.b, 0.15f);
    EXPECT_EQ(c.a, 9.0f) << "alpha not written";
    EXPECT_FLOAT_EQ(dir.y, 1.0f);

    // Spot: 20 degrees inner, outer 20 + 10; the cone factor is linear in the cosine between.
    cPointSpotLight spot;
    spot.m_fInner = 20.0f;
    spot.m_fOuter = 10.0f;
    spot.m_vDir = tVect3(0, 0, 1);
    spot.m_fRange = 100.0f;
    // A point 10 units from the origin, turned by deg from the z axis. With a range of 100 the
    // distance factor is 0.9 for all of them, so differences come from the cone.
    auto at = [](float deg) { return tVect3(std::sin(deg * LIGHT_DEG2RAD), 0.0f, std::cos(deg * LIGHT_DEG2RAD)) * 10.0f; };
    EXPECT_FLOAT_EQ(spot.GetDirectional(at(10), dir, c), 0.9f);
    EXPECT_EQ(spot.GetDirectional(at(31), dir, c), 0.0f);
    const float cosIn = std::cos(20 * LIGHT_DEG2RAD), cosOut = std::cos(30 * LIGHT_DEG2RAD), cMid = std::cos(25 * LIGHT_DEG2RAD);
    // At 25 degrees the cone factor is (0.9063 - 0.8660) / (0.9397 - 0.8660), about 0.547, which
    // gives about 0.492 after the distance factor.
    EXPECT_NEAR(spot.GetDirectional(at(25), dir, c), 0.9f * (cMid - cosOut) / (cosIn - cosOut), 1e-5f);

    // Dynamic spot: the outer cone is inner + widening + 20, at most 90 degrees.
    cDynamicLight dyn;
    // Type 1 is a spot and type 0 a point light. The sum here is 60 + 30 + 20 = 110 degrees, so
    // the limit of 90 decides: 85 is lit and 95 is not.
    dyn.m_nType = 1;
    dyn.m_fInner = 60.0f;
    dyn.m_fOuter = 30.0f;
    dyn.m_vDir = tVect3(0, 0, 1);
    dyn.m_fRange = 100.0f;
    EXPECT_GT(dyn.GetDirectional(at(85), dir, c), 0.0f);
    EXPECT_EQ(dyn.GetDirectional(at(95), dir, c), 0.0f) << "the cone stops at 90 degrees";
    dyn.m_nType = 0;
    EXPECT_GT(dyn.GetDirectional(at(95), dir, c), 0.0f) << "a point light has no cone";

    cDirectionalLight sun;
    sun.m_colour = tColor(0.2f, 0.7f, 0.4f, 0.5f);
    sun.m_vDir = tVect3(0, 0, -1);
    // Distance has no effect on a directional light. The result is 0.7, the largest of its colour
    // channels, and unlike the radial light it writes alpha as well.
    EXPECT_FLOAT_EQ(sun.GetDirectional(tVect3(1e6f, 0, 0), dir, c), 0.7f);
    EXPECT_EQ(dir, tVect3(0, 0, -1));
    EXPECT_EQ(c.a, 0.5f);
}

TEST_F(cLightTest, HardwareLightsAndTheirAttenuation)
{
    cPointSpotLight spot;
    spot.m_fRange = 70.0f;
    spot.m_colour = tColor(0.5f, 0.25f, 1.0f, 0.3f);
    // One structure is reused for all three lights, so the zeros expected of the sun further down
    // prove that its GetLight overwrites what the spot left there.
    tRenderLight l;
    spot.GetLight(l);
    EXPECT_EQ(l.type, RENDER_LIGHT_SPOT);
    // The spot's own alpha of 0.3 is replaced by 1, while the directional light passes its alpha
    // through.
    EXPECT_EQ(l.diffuse.a, 1.0f);
    EXPECT_EQ(l.specular.b, 1.0f);
    EXPECT_EQ(l.ambient.r, 0.0f);
    EXPECT_EQ(l.attenuation0, 1.0f);
    // Both factors are divided by the range once, also the quadratic one: 0.3571429 / 70 is about
    // 0.0051 and 0.1428571 / 70 about 0.0020.
    EXPECT_NEAR(l.attenuation1, 0.3571429f / 70.0f, 1e-7f);
    EXPECT_NEAR(l.attenuation2, 0.1428571f / 70.0f, 1e-7f);
    EXPECT_FLOAT_EQ(l.theta, 30.0f * LIGHT_DEG2RAD);
    EXPECT_FLOAT_EQ(l.phi, 45.0f * LIGHT_DEG2RAD);
    EXPECT_EQ(l.falloff, 1.0f);

    cDirectionalLight sun;
    sun.m_colour = tColor(0.1f, 0.2f, 0.3f, 0.4f);
    sun.m_vDir = tVect3(0, 1, 0);
    sun.GetLight(l);
    EXPECT_EQ(l.type, RENDER_LIGHT_DIRECTIONAL);
    EXPECT_EQ(l.diffuse.a, 0.4f);
    EXPECT_EQ(l.range, 0.0f);
    EXPECT_EQ(l.attenuation0, 0.0f);

    cDynamicLight dyn;
    dyn.m_nType = 1;
    dyn.m_fInner = 80.0f;
    dyn.GetLight(l);
    EXPECT_EQ(l.type, RENDER_LIGHT_SPOT);
    // 80 degrees would be about 1.396 radians. Both angles come out at 1.5707964, which is 90
    // degrees, the same limit as in the software evaluation.
    EXPECT_FLOAT_EQ(l.theta, 1.5707964f);
    EXPECT_FLOAT_EQ(l.phi, 1.5707964f);
}

TEST_F(cLightTest, SpotAndRadialDrawOncePerFrame)
{
    cPointSpotLight spot;
    spot.m_fRange = 10.0f;
    // Take hands over the recorded flushes and empties the record, so this drops anything drawn
    // earlier and each later count covers the drawing since the previous one.
    m_pRender->Take();
    auto lines = [&] {
        int n = 0;
        for (const tNullFlush& f : m_pRender->Take())
            n += f.primitives;
        return n;
    };
    // The argument identifies the frame: repeating 5 draws nothing, and 6 draws the full shape
    // again.
    spot.Draw(5);
    const int once = lines();
    EXPECT_EQ(once, 18) << "nine rim segments, nine lines to the apex";
    spot.Draw(5);
    EXPECT_EQ(lines(), 0);
    spot.Draw(6);
    EXPECT_EQ(lines(), once);
}

// ---- engine --------------------------------------------------------------------------------------

TEST_F(cLightTest, PayloadRoundTripsAndSwitchesLinkedSurfaces)
{
    WithWorld();
    const std::string payload = Payload(MixedLights());
    ASSERT_EQ(m_engine->Load(Bytes(payload), int(payload.size())), 1);
    ASSERT_EQ(m_engine->GetStaticLights(), 4);
    EXPECT_EQ(m_engine->GetDirectionalLights(), 2);
    // 312 bytes were given: a header of 20 and records of 68, 72, 76 and 76. GetSize says 316.
    EXPECT_EQ(m_engine->GetSize(), int(payload.size()) + 4);
    // The header's 0.5, 0.25, 1 and 1 become bytes by truncation: 0.5 * 255 = 127.5 gives 7F and
    // 0.25 * 255 = 63.75 gives 3F.
    EXPECT_EQ(m_engine->GetAmbient(), 0xFF7F3FFFu);
    EXPECT_EQ(m_engine->GetTime(), 0.0f);
    std::string out = Saved();
    EXPECT_EQ(out.substr(out.size() - 4), std::string(4, '\xAB')) << "Save writes 4 bytes less";
    out.resize(payload.size());
    // Save writes the on state the lights have now; everything else as read.
    // Light 1 (stored on, style "on") was switched off at load, then on by its style.
    EXPECT_EQ(m_engine->IsOn(1), 1);
    std::vector<tLightDesc> now = MixedLights();
    // The expected payload is rebuilt with the present on states, since a light's state after
    // loading can differ from the stored word.
    for (int i = 0; i < 4; ++i)
        now[size_t(i)].on = uint32_t(m_engine->IsOn(i));
    EXPECT_EQ(out, Payload(now));

    // Toggling light 1 rewrites bit 0 of surfaces 0 and 1.
    for (int s : {0, 1})
        m_world->GetSurfLightmapInfo(s).current = m_world->GetSurfLightmapInfo(s).requested;
    // Together with the line above this makes surface 0 look up to date: current equals requested
    // and the two change bits are clear. The toggles below then set and clear those bits by
    // themselves.
    m_world->m_pSurfs[0].flags &= ~uint32_t(0x300);
    m_engine->Toggle(1);
    EXPECT_EQ(m_engine->IsOn(1), 0);
    EXPECT_EQ(m_world->GetSurfLightmap(0), 0);
    EXPECT_EQ(m_world->m_pSurfs[0].flags & 0x300u, 0x300u);
    m_engine->Toggle(1);
    EXPECT_EQ(m_world->GetSurfLightmap(0), 1);
    // The second toggle brings the requested state back to the current one, so there is nothing
    // left to update and the bits go away again.
    EXPECT_EQ(m_world->m_pSurfs[0].flags & 0x300u, 0u) << "back to the state the vertices carry";
    // Turning on again changes nothing.
    m_engine->TurnOn(1);
    EXPECT_EQ(m_world->m_pSurfs[0].flags & 0x300u, 0u);
    // Light 3: bit 3 of surface 2, style throb01 at 18000.
    EXPECT_EQ(m_engine->GetStyle(3), 3);

    // Indices outside the static lights are accepted: a negative one counts as on, and 4, the
    // first past the four static lights, reaches the dynamic slots.
    EXPECT_EQ(m_engine->GetLightState(-1), 1);
    EXPECT_EQ(m_engine->GetLightState(2), 1) << "unlinked: on";
    EXPECT_EQ(m_engine->GetLightState(4), 1) << "dynamic slot 0";
    // The distance is an approximation: 6 for a 3 by 4 offset whose true length is 5. Along a
    // single axis it is exact here.
    EXPECT_EQ(cLightEngine::FastDist(0, 0, 3, 4), 6);
    EXPECT_EQ(cLightEngine::FastDist(5, 5, -5, 5), 10);

    m_engine->Free();
    EXPECT_EQ(m_engine->GetStaticLights(), 0);
    // What remains is the 20 byte header plus the 4 extra bytes.
    EXPECT_EQ(m_engine->GetSize(), 24);
}

TEST_F(cLightTest, StartStateFromStoredOnWordLinksAndStyle)
{
    WithWorld();
    struct tCase
    {
        uint32_t on, style;
        bool links;
        int expected;
    };
    // For a linked light with the normal style the stored word is turned round: 1 starts off and 0
    // starts on. The styles on (1) and off (2) override that. Without links the light starts on,
    // whatever the word and style say.
    const tCase cases[] = {
        {1, 0, true, 0}, {0, 0, true, 1}, {1, 1, true, 1}, {0, 2, true, 0}, {0, 0, false, 1}, {1, 2, false, 1},
    };
    for (const tCase& c : cases)
    {
        tLightDesc d = {LIGHT_POINT_RADIAL, 0, 0, 0, 1, 1, 1, 100, 1, c.on, c.style, {}};
        // Bit 1 of surface 0, hence the mask 2 below. The fourth case follows one that left the
        // bit set, so it also shows that loading clears it.
        if (c.links)
            d.links = {{0, 1}};
        const std::string p = Payload({d});
        ASSERT_EQ(m_engine->Load(Bytes(p), int(p.size())), 1);
        EXPECT_EQ(m_engine->IsOn(0), c.expected) << c.on << " " << c.style << " " << c.links;
        if (c.links)
        {
            EXPECT_EQ(m_world->GetSurfLightmap(0) & 2, c.expected ? 2 : 0);
        }
    }
}

TEST_F(cLightTest, SavedStatesRoundTripAndRefuseShortBuffers)
{
    WithWorld();
    const std::string payload = Payload(MixedLights());
    ASSERT_EQ(m_engine->Load(Bytes(payload), int(payload.size())), 1);
    // A linked light takes 5 bytes, its style in one and its style start time as a float in four,
    // so two of them need 10.
    ASSERT_EQ(m_engine->GetLightsStatesSize(), 10) << "two linked lights";
    // The clock is set before the styles because SetAppearance stamps the light with the engine's
    // time; the 7.5 turns up in the saved bytes.
    m_engine->SetTime(7.5f);
    m_engine->SetAppearance(1, Style("throb02"));
    m_engine->SetAppearance(3, 16);   // the style count: accepted
    m_engine->SetAppearance(3, 17);   // ignored
    EXPECT_EQ(m_engine->GetStyle(3), 16);
    unsigned char* states = nullptr;
    // The engine allocates the buffer and the caller releases it with SafeFree, as at the end of
    // this test.
    m_engine->GetLightsStates(states);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states[0], Style("throb02"));
    float start;
    // The float starts at offset 1 and is not aligned, so it is copied out instead of being read
    // through a pointer.
    memcpy(&start, states + 1, 4);
    EXPECT_EQ(start, 7.5f);
    EXPECT_EQ(states[5], 16);

    // Resetting returns the lights to the styles from the payload, 1 and 3, so the values seen
    // after SetLightsStates must come from the buffer.
    m_engine->ResetLights();
    EXPECT_EQ(m_engine->GetStyle(1), 1);
    EXPECT_EQ(m_engine->GetStyle(3), 3);
    m_engine->SetLightsStates(states);
    EXPECT_EQ(m_engine->GetStyle(1), Style("throb02"));
    EXPECT_EQ(m_engine->GetStaticLight(1)->m_fStyleStart, 7.5f);
    EXPECT_EQ(m_engine->GetStyle(3), 16);
    EXPECT_EQ(m_engine->GetStyle(2), 0) << "unlinked lights take no bytes";

    m_engine->ResetLights();
    EXPECT_EQ(m_engine->SetLightsStates(states, 9), 0);
    EXPECT_EQ(m_engine->GetStyle(1), 1) << "a short buffer changes nothing";
    EXPECT_NE(LogText().find("ERROR: light states: 9 bytes given, 10 needed"), std::string::npos);
    // An unknown style costs its own light the update and no more: the call still returns 1 and
    // light 3 gets its 16.
    states[0] = 200;   // no such style: skipped
    EXPECT_EQ(m_engine->SetLightsStates(states, 10), 1);
    EXPECT_EQ(m_engine->GetStyle(1), 1);
    EXPECT_EQ(m_engine->GetStyle(3), 16);
    cDebugSystem::SafeFree(states);
}

TEST_F(cLightTest, BadPayloadsKeepTheLightsReadBeforeTheFault)
{
    WithWorld();
    const std::vector<tLightDesc> good = MixedLights();
    const std::string whole = Payload(good);
    const int surfaces = m_world->GetSurfCount();
    struct tCase
    {
        const char* what;
        std::string bytes;
        int lights;
        const char* log;
    };
    std::vector<tLightDesc> badType = good, badBit = good, badSurf = good;
    badType[2].type = 2;
    badBit[3].links = {{2, 8}};
    // The first link is valid and the second names the surface just past the last. Light 1 is
    // dropped as a whole, which leaves light 0 alone.
    badSurf[1].links = {{0, 0}, {uint32_t(surfaces), 0}};
    std::string hugeLinks = whole;
    const size_t linkCount = 20 + 68 + 4 + 48;   // light 1's link count (light 0 takes 68 bytes)
    // At 8 bytes a link this count needs 2^32 bytes, which wraps to 0 in 32 bits. A size check
    // done in 32-bit arithmetic would let it through.
    const uint32_t big = 0x20000000u;
    memcpy(&hugeLinks[linkCount], &big, 4);
    std::string manyLights = whole;
    const uint32_t many = 0xFFFFFFFFu;
    // Offset 16 is the light count. The log must show it as 4294967295, so it is treated as
    // unsigned, and the four lights that are present are kept.
    memcpy(&manyLights[16], &many, 4);
    // The second cut takes light 3's 76 bytes and 40 of light 2's, leaving 36 bytes of that
    // record. In the third the lost byte belongs to the direction, yet the message speaks of
    // links, because the room for both is judged together.
    const tCase cases[] = {
        {"cut in the header", whole.substr(0, 19), 0, "ERROR: light block of 19 bytes is too short"},
        {"cut in light 2", whole.substr(0, whole.size() - 76 - 40), 2, "ERROR: light 2: record cut short"},
        {"cut in the last direction", whole.substr(0, whole.size() - 1), 3, "ERROR: light 3: 1 surface links do not fit"},
        {"unknown type", Payload(badType), 2, "ERROR: light 2: unknown light type 2"},
        {"bit 8", Payload(badBit), 3, "ERROR: light 3: bad surface link 0 (surface 2, bit 8)"},
        {"surface past the map", Payload(badSurf), 1, "ERROR: light 1: bad surface link 1"},
        {"huge link count", hugeLinks, 1, "surface links do not fit"},
        {"huge light count", manyLights, 4, "ERROR: light block: 4 of 4294967295 lights read"},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(m_engine->Load(Bytes(c.bytes), int(c.bytes.size())), 0) << c.what;
        EXPECT_EQ(m_engine->GetStaticLights(), c.lights) << c.what;
        EXPECT_NE(LogText().find(c.log), std::string::npos) << c.what;
        for (int i = 0; i < m_engine->GetStaticLights(); ++i)
            EXPECT_EQ(m_engine->GetLightState(i), m_engine->IsOn(i));
        // The size must equal that of a payload holding just the lights that were kept, so nothing
        // of the refused record is counted.
        EXPECT_EQ(m_engine->GetSize(), int(Payload({good.begin(), good.begin() + c.lights}).size()) + 4) << c.what;
    }

    // A fixed-seed run over mutants: refusals or loads, never a fault.
    cByteMutator mutator(69u);
    for (int i = 0; i < 2000; ++i)
    {
        const std::string bytes = mutator.Mutate(whole, {0, 1, 8, 0xFFFF}, {0, 1, 3, 8, 0x7FFFFFFF, 0xFFFFFFFF});
        m_engine->Load(Bytes(bytes), int(bytes.size()));
        // The engine may not claim more data than it was given. The header size is the lower
        // limit, since an engine without lights still reports those 20 bytes.
        ASSERT_LE(m_engine->GetSize() - 4, std::max(int(bytes.size()), int(LIGHT_PAYLOAD_HEADER)));
        // Toggling follows the stored links into the map's surfaces, so a bad surface number that
        // had slipped through loading would show up here.
        for (int l = 0; l < m_engine->GetStaticLights(); ++l)
            m_engine->Toggle(l);
        unsigned char* states = nullptr;
        m_engine->GetLightsStates(states);
        m_engine->SetLightsStates(states, size_t(m_engine->GetLightsStatesSize()));
        cDebugSystem::SafeFree(states);
        m_engine->ResetLights();
    }
}

// Keeps the number of light slots ApplyLights enabled.
class cAppliedRender : public cRenderNULL
{
public:
    void ApplyLights(int count) override { m_nApplied = count; }
    // -1 means that ApplyLights has not been called, which keeps it apart from a call with 0
    // lights.
    int m_nApplied = -1;
};

TEST_F(cLightTest, ObjectLightingFromTheFirstLight)
{
    cAppliedRender* rec = snew<cAppliedRender>();
    render = rec;
    // The checks sit in a function of their own because a failed ASSERT returns from the function
    // it is in. The lines below therefore still run, and the global renderer is put back before
    // the recorder is deleted.
    ObjectLighting(*rec);
    render = m_pRender;
    sdelete(rec);
}

void cLightTest::ObjectLighting(cAppliedRender& rec)
{
    tAABB box(tVect3(0, 0, 0), 1.0f);
    // No lights: lighting off, white ambient.
    const std::string none = Payload({});
    ASSERT_EQ(m_engine->Load(Bytes(none), int(none.size())), 1);
    // Values that EnableLights would not produce are set beforehand, so that the ambient and the
    // count checked next must come from it.
    render->SetAmbient(0x12345678u);
    render->ApplyLights(1);
    m_engine->EnableLights(box);
    EXPECT_EQ(render->GetAmbient(), 0x00FFFFFFu);
    EXPECT_EQ(rec.m_nApplied, 0);

    const std::string payload = Payload(MixedLights());
    ASSERT_EQ(m_engine->Load(Bytes(payload), int(payload.size())), 1);
    m_engine->EnableLights(box, 0x80402010u);
    EXPECT_EQ(render->GetAmbient(), 0x80402010u) << "no terrain: the ambient as given";
    // Of the four lights in the payload one is applied: light 0, the sun, in slot 0.
    EXPECT_EQ(rec.m_nApplied, 1);
    EXPECT_EQ(render->GetLight(0).type, RENDER_LIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(render->GetLight(0).diffuse.g, 0.8f);
    EXPECT_EQ(m_engine->GetLightsCount(), 1);
    tRenderLight l;
    int tag = -1;
    m_engine->GetLight(0, l, tag);
    EXPECT_EQ(tag, 0);
    EXPECT_FLOAT_EQ(l.diffuse.r, 1.0f);

    // With vertex lighting off the result is the same as with no lights at all, although the
    // payload is still loaded.
    cLightEngine::m_bUseVertexLight = 0;
    m_engine->EnableLights(box);
    EXPECT_EQ(render->GetAmbient(), 0x00FFFFFFu);
    EXPECT_EQ(rec.m_nApplied, 0);
}

TEST_F(cLightTest, FactoryFunctionsMakeEveryClass)
{
    cBaseLight* base = InstanceCBaseLight();
    // Sizes leave out the type word of the record: 48 for the base, 52 with the link count, then
    // 12 more for a direction makes 64 and 20 more for a spot makes 72.
    EXPECT_EQ(base->GetSize(), 48);
    DeleteCBaseLight(base);
    cBaseStaticLight* st = InstanceCBaseStaticLight();
    EXPECT_EQ(st->GetSize(), 52);
    st->TurnOff();
    EXPECT_EQ(st->IsOn(), 0) << "no links: only the on field";
    DeleteCBaseStaticLight(st);
    cDirectionalLight* d = InstanceCDirectionalLight();
    EXPECT_EQ(d->m_nType, 3);
    EXPECT_EQ(d->GetSize(), 64);
    DeleteCDirectionalLight(d);
    cPointRadialLight* r = InstanceCPointRadialLight();
    EXPECT_EQ(r->m_fRange, 500.0f);
    EXPECT_EQ(r->m_colour.r, 0.0f);
    DeleteCPointRadialLight(r);
    cPointSpotLight* s = InstanceCPointSpotLight();
    EXPECT_EQ(s->GetSize(), 72);
    EXPECT_EQ(s->m_vDir, zAxis);
    DeleteCPointSpotLight(s);
    cDynamicLight* dl = InstanceCDynamicLight();
    EXPECT_EQ(dl->m_nSwitchMode, 3);
    EXPECT_EQ(dl->m_nDecalShader, -1);
    DeleteCDynamicLight(dl);
    cLightAppearance* a = InstanceCLightAppearance();
    EXPECT_EQ(a->GetCount(), 0);
    DeleteCLightAppearance(a);
    cLightEngine* e = InstanceCLightEngine();
    EXPECT_EQ(e->GetAmbient(), 0x00FFFFFFu);
    EXPECT_EQ(e->GetShadowMapResolution(), 64);
    EXPECT_EQ(e->GetDynamicLightDecalShader(), -1);
    EXPECT_EQ(e->GetDynamicLightsState(), 1);
    DeleteCLightEngine(e);
    // Deleting a null engine must be accepted.
    DeleteCLightEngine(nullptr);
}

}   // namespace

namespace
{

TEST_F(cLightTest, DirectionMapDarkensTheSunAndHalvesTheAmbient)
{
    // A terrain whose direction map is 0 everywhere: 32 texels of one unit,
    // every tile block 0 (all texels 0).
    m_world = snew<cBspTree>();
    cTerrain* t = snew<cTerrain>(3);
    t->scale = tVect3(2.0f, 0.01f, 2.0f);
    t->origin = tVect3(-100.0f, 5.0f, 40.0f);
    // The inverse is a field of its own and does not follow scale, so it has to be filled in
    // whenever scale is set by hand.
    for (int i = 0; i < 3; ++i)
        t->invScale[i] = 1.0f / t->scale[i];
    t->OnChangeHeights();
    cByteBuilder b;
    b.F32(1.0f).Le32(0).Le32(32).Le32(1).Le32(66).Le32(0).Le32(0);   // record of 28 bytes
    // The number of 16-bit values matches the 66 in the record above.
    for (int i = 0; i < 66; ++i)
        b.Le16(0);
    for (int i = 0; i < 16; ++i)
        b.Le32(0);
    const std::string dir = b.Bytes();
    cBspBytesIn in(reinterpret_cast<const uint8_t*>(dir.data()), dir.size());
    ASSERT_EQ(t->ReadDirMap(in), 1) << LogText();
    m_world->m_pTerrain = t;
    m_engine->SetMap(m_world);
    const std::string payload = Payload({MixedLights()[0]});   // a world without surfaces: the sun alone
    ASSERT_EQ(m_engine->Load(Bytes(payload), int(payload.size())), 1);

    // The map starts at x -100, z 40 and spans 32 units, so this box centre lies 10 units inside
    // on both axes. The one at 500, 500 further down is well outside.
    tAABB box(tVect3(-90.0f, 0.0f, 50.0f), 2.0f);
    ASSERT_EQ(t->GetDirMap(-90.0f, 50.0f), 0.0f);
    m_engine->EnableLights(box, 0xFF804020u);
    // Each colour byte is halved, 80 to 40, 40 to 20 and 20 to 10, and the FF in the alpha byte is
    // dropped.
    EXPECT_EQ(render->GetAmbient(), 0x00402010u) << "halved, alpha 0";
    EXPECT_EQ(render->GetLight(0).diffuse.r, 0.0f);
    EXPECT_EQ(render->GetLight(0).diffuse.b, 0.0f);
    // The map's factor of 0 blackens the sun's colour but does not touch its alpha.
    EXPECT_EQ(render->GetLight(0).diffuse.a, 1.0f);
    // Outside the map the factor is 1: full light, the ambient's channels kept.
    tAABB far(tVect3(500.0f, 0.0f, 500.0f), 2.0f);
    m_engine->EnableLights(far, 0xFF804020u);
    EXPECT_EQ(render->GetAmbient(), 0x00804020u);
    EXPECT_FLOAT_EQ(render->GetLight(0).diffuse.r, 1.0f);
}

}   // namespace
