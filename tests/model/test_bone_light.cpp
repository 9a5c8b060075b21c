// Light bones: defaults, the "shader" parameter, the record with its shader
// string, shader references of a definition bone and its clones, and the
// debug outlines as the renderer receives them.
#include <cmath>

#include "byte_builder.h"
#include "core/memory.h"
#include "model/bone_light.h"
#include "model_test_support.h"
#include "recording_render.h"
#include "shader_manager_support.h"

namespace {

// Gives each test a shader manager with four known names, and a recording renderer only to those
// that ask for one.
class BoneLight : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        // The tests may use just these names; a reference count or an id asked for under another
        // name would not stand for a loaded shader.
        MakeShaderManager(EmptyShaders({"LampShader", "OtherShader", "Other", "Again"}));
    }
    void TearDown() override
    {
        quietsdelete(shaderManager);
        if (render)
        {
            // The global is cleared before the renderer is deleted, so nothing can reach it
            // through `render` while it is being destroyed.
            cRender* r = render;
            render = nullptr;
            cRender::SetLineShader(-1);
            sdelete(r);
        }
        cModelTest::TearDown();
    }

    cRecordingRender* MakeRenderer()
    {
        cRecordingRender* r = snew<cRecordingRender>();
        // The global is set before Init runs, and TearDown deletes the renderer through it, so the
        // caller must not.
        render = r;
        r->Init(nullptr, tRenderParam());
        cRender::SetLineShader(3);
        return r;
    }

    struct tLine
    {
        tVect3 a, b;
        unsigned colour;
    };
    // The lines flushed so far (and forgets them).
    static std::vector<tLine> Lines(cRecordingRender* r)
    {
        // Lines are gathered in a batch first, so they have to be flushed before they can be read
        // from the recorder.
        r->Flush();
        std::vector<tLine> lines;
        for (const tFlushRecord& f : r->m_flushes)
        {
            EXPECT_EQ(f.primitive, RENDER_PRIMITIVE_LINELIST);
            // Two indices make one line, and an odd index at the end is left out: five indices
            // give two lines.
            for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
            {
                const tVXColor a = f.Vertex<tVXColor>(f.indices[i]);
                const tVXColor b = f.Vertex<tVXColor>(f.indices[i + 1]);
                // The colour is taken from the first end alone.
                lines.push_back({a.pos, b.pos, a.color});
            }
        }
        // Each call thus returns only what was drawn since the last one, which the checks for an
        // empty result depend on.
        r->m_flushes.clear();
        return lines;
    }

    static bool Near(const tVect3& a, const tVect3& b, float tolerance = 1e-5f)
    {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    }

    // Returns the saved bytes of one bone, so that records can be compared as strings.
    static std::string Record(const cBoneStatic* bone)
    {
        cModelFileSaveMem out;
        bone->Save(&out);
        return out.Bytes();
    }
};

}   // namespace

TEST_F(BoneLight, TypesAndDefaults)
{
    struct
    {
        // The plain light has no kind of its own and reports -1, while the two derived types
        // differ only in that number here.
        const cModelReplicator& type;
        int lightType;
    } kinds[] = {{cBoneLight::m_replModel, -1}, {cBoneLightOmni::m_replModel, 1}, {cBoneLightSpot::m_replModel, 2}};
    for (auto& k : kinds)
    {
        cBoneLight* b = CreateInstance<cBoneLight>(k.type);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsKindOf("BoneLight"));
        EXPECT_TRUE(b->IsKindOf("Bone"));
        EXPECT_EQ(b->GetLightType(), k.lightType);
        EXPECT_EQ(b->GetRequestMask(), 0u);
        EXPECT_EQ(b->GetIntensity(), 0.0f);
        // The angles start at -1, which tells an angle that was not set from a real 0, unlike
        // range and intensity.
        EXPECT_EQ(b->GetOuterAngle(), -1.0f);
        EXPECT_EQ(b->GetInnerAngle(), -1.0f);
        EXPECT_EQ(b->GetRange(), 0.0f);
        EXPECT_EQ(b->GetColor().x, 0.0f);
        EXPECT_EQ(b->GetShader(), -1);
        EXPECT_EQ(b->GetShaderName(), nullptr);
        b->Destroy();
    }
}

TEST_F(BoneLight, ShaderParameterAndRecord)
{
    cBoneLightSpot bone;
    bone.SetName("Lamp");
    // Saved before any shader is named, so it has neither the flag nor the string and serves as
    // the base of the expected records.
    const std::string plain = Record(&bone);

    struct
    {
        const char* value;
        const char* name;   // held afterwards
    } steps[] = {{"LampShader", "LampShader"}, {"Other", "Other"}, {"", nullptr}, {nullptr, nullptr}, {"Again", "Again"}};
    for (auto& s : steps)
    {
        // An empty string and a null both remove the name, yet the flag stays, so the flag alone
        // does not prove that there is a name.
        bone.SetParam("shader", s.value);
        if (s.name)
            EXPECT_STREQ(bone.GetShaderName(), s.name);
        else
            EXPECT_EQ(bone.GetShaderName(), nullptr);
        EXPECT_TRUE(bone.IsFlagSet(BONE_FLAG_LIGHT_SHADER)) << "set by the first name, never cleared";
    }
    // Another case is no shader parameter: the base reports it.
    EXPECT_THROW(bone.SetParam("Shader", "X"), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Bone Lamp doesn't support parameter Shader\n"), std::string::npos);

    // The record: the bone's, with the flag in its flag word, then the name.
    const std::string withName = Record(&bone);
    // Index 9 is reached over 2 bytes of id, 1 of length, 4 of "Lamp", 1 for the part and the low
    // byte of the flags. Setting it to 0x80 sets the top bit of the flag word.
    std::string want = plain;
    want[2 + 1 + 4 + 1 + 1] = char(0x80);   // high byte of the flags: id, name "Lamp", part
    EXPECT_EQ(withName, want + cByteBuilder().Str("Again").Bytes());
    bone.SetParam("shader", "");
    // The string has to be written even without a name, as a single zero length byte, because a
    // reader that sees the flag will read one.
    const std::string emptyName = Record(&bone);
    EXPECT_EQ(emptyName, want + cByteBuilder().U8(0).Bytes()) << "an empty string under the flag";

    // Loaded back: the name, or none; a record without the flag reads no string.
    struct
    {
        // The third record has a well-formed string of five characters after it but no flag, so a
        // loader that ignored the flag would take "Trail" as the name.
        std::string bytes;
        const char* name;
    } loads[] = {{withName, "Again"}, {emptyName, nullptr}, {plain + "\x05Trail", nullptr}};
    for (auto& l : loads)
    {
        cModelFileLoadMem in(l.bytes);
        // Creating the instance consumes the type at the start of the stream, and Load goes on
        // from there, so the two calls must share the stream and keep this order.
        cBoneLight* b = CreateInstance<cBoneLight>(&in);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->GetClassType(), "BoneLightSpot");
        b->Load(&in);
        if (l.name)
            EXPECT_STREQ(b->GetShaderName(), l.name);
        else
            EXPECT_EQ(b->GetShaderName(), nullptr);
        b->PostLoad();
        EXPECT_EQ(b->GetShader() != -1, l.name != nullptr) << "the shader is loaded after the load";
        b->Destroy();
    }
    EXPECT_EQ(shaderManager->GetNumShaders(), 0) << "every reference given back";
}

TEST_F(BoneLight, ShaderReferencesOfClones)
{
    cBoneSkeleton* skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBoneLightOmni* def = AddTestBone<cBoneLightOmni>(skel, "Lamp", nullptr, tVect3(0, 0, 0));
    def->SetParam("shader", "LampShader");
    def->SetIntensity(3.0f);
    skel->Rebuild();
    // Loading the shader is left to PostLoad, so the id is valid only after this call.
    skel->PostLoad();
    const int shader = def->GetShader();
    ASSERT_NE(shader, -1);
    EXPECT_EQ(ShaderRefs(shader), 1);
    def->PostLoad();
    EXPECT_EQ(ShaderRefs(shader), 1) << "a second PostLoad keeps one reference";

    // The shallow clone borrows both string and shader id without a reference, so it must not
    // outlive the definition bone.
    cBoneLight* shallow = static_cast<cBoneLight*>(def->Clone(nullptr, 0));
    EXPECT_STREQ(shallow->GetClassType(), "BoneLightOmni");
    EXPECT_EQ(shallow->GetShaderName(), def->GetShaderName()) << "the same string";
    EXPECT_EQ(shallow->GetShader(), shader);
    EXPECT_TRUE(shallow->SharesShader());
    EXPECT_EQ(shallow->GetIntensity(), 0.0f) << "parameters are not copied";
    EXPECT_EQ(ShaderRefs(shader), 1);
    shallow->PostLoad();
    EXPECT_EQ(ShaderRefs(shader), 1) << "the source holds the reference";
    // Its own name clears the name-shared flag; the shader stays shared.
    shallow->SetName("LampCopy");
    EXPECT_FALSE(shallow->IsFlagSet(BONE_FLAG_SHARED_NAME));
    EXPECT_TRUE(shallow->SharesShader());
    shallow->Destroy();
    EXPECT_STREQ(def->GetShaderName(), "LampShader");
    EXPECT_EQ(ShaderRefs(shader), 1);

    cBoneLight* deep = static_cast<cBoneLight*>(def->Clone(nullptr, 1));
    EXPECT_NE(deep->GetShaderName(), def->GetShaderName());
    EXPECT_STREQ(deep->GetShaderName(), "LampShader");
    EXPECT_EQ(deep->GetShader(), shader);
    EXPECT_FALSE(deep->SharesShader());
    // The deep clone has its shader at once, without a PostLoad, and holds a second reference that
    // its Destroy gives back.
    EXPECT_EQ(ShaderRefs(shader), 2);
    deep->Destroy();
    EXPECT_EQ(ShaderRefs(shader), 1);

    // A shallow clone that takes a shader of its own leaves the source's alone.
    cBoneLight* other = static_cast<cBoneLight*>(def->Clone(nullptr, 0));
    // Naming another shader ends the sharing: the clone then releases its own shader, and the
    // count of the first stays at 1.
    other->SetParam("shader", "OtherShader");
    other->PostLoad();
    EXPECT_NE(other->GetShader(), shader);
    other->Destroy();
    EXPECT_EQ(ShaderRefs(shader), 1);
    EXPECT_STREQ(def->GetShaderName(), "LampShader");

    skel->Destroy();
    EXPECT_EQ(shaderManager->GetNumShaders(), 0) << "the owner dropped the shader once";
}

TEST_F(BoneLight, DebugColourWords)
{
    struct
    {
        tVect3 colour;
        unsigned word;
    } cases[] = {
        {tVect3(1, 0.5f, 0.25f), 0x00FF7F3Fu},
        {tVect3(0, 0, 0), 0u},
        {tVect3(2, 0, 0), 510u << 16},                          // not clamped: spills past its byte
        {tVect3(0, -0.5f, 0), unsigned(-127) << 8},             // a negative component as it is
        {tVect3(0.999f, 0.999f, 0.999f), 0x00FEFEFEu},          // truncated
    };
    // Each component is multiplied by 255, cut to an integer and shifted into place: 0.5 gives
    // 127.5 and so 0x7F, 0.25 gives 63.75 and so 0x3F, 0.999 gives 254.7 and so 0xFE.
    for (auto& c : cases)
        EXPECT_EQ(BoneLightDebugColor(c.colour), c.word) << c.colour.x << " " << c.colour.y << " " << c.colour.z;
}

TEST_F(BoneLight, OmniAndSpotOutlines)
{
    cRecordingRender* r = MakeRenderer();
    cBoneLightOmni omni;
    // In front of the camera; the same light at z -50 further down is left out.
    omni.SetPosRel(tVect3(1, 2, 10));
    omni.SetRange(2.0f);
    omni.SetColor(tVect3(1, 0.5f, 0.25f));
    omni.Draw();
    EXPECT_TRUE(Lines(r).empty()) << "intensity 0 draws nothing";
    omni.SetIntensity(-1.0f);   // not 0: drawn (the entity would make no light)
    omni.Draw();
    std::vector<tLine> sphere = Lines(r);
    ASSERT_EQ(sphere.size(), 288u) << "no triangle shader: only the edges";
    for (const tLine& l : sphere)
    {
        EXPECT_EQ(l.colour, 0x00FF7F3Fu);
        // The ends of all edges lie on a sphere with the light's range as its radius.
        EXPECT_NEAR(VectLen(l.a - tVect3(1, 2, 10)), 2.0f, 1e-4);
        EXPECT_NEAR(VectLen(l.b - tVect3(1, 2, 10)), 2.0f, 1e-4);
    }
    omni.SetPosRel(tVect3(0, 0, -50));
    omni.Draw();
    EXPECT_TRUE(Lines(r).empty()) << "behind the camera";

    cBoneLightSpot spot;
    spot.SetPosRel(tVect3(0, 0, 5));
    spot.SetRotRel(tVect3(0, 90, 0));   // the z row turns to +x
    spot.SetRange(4.0f);
    // The outer angle keeps its default of -1, which draws as radius 0, while the inner angle of 2
    // is used directly as a radius.
    spot.SetInnerAngle(2.0f);
    spot.SetColor(tVect3(0, 1, 0));
    // The intensity is still 0, so a complete spot light draws nothing until it is set.
    spot.Draw();
    EXPECT_TRUE(Lines(r).empty());
    spot.SetIntensity(1.0f);
    spot.Draw();
    const std::vector<tLine> lines = Lines(r);
    // The lines come in a fixed order: 0 to 4 the dart, 5 the axis, 6 to 21 and 22 to 37 the
    // circles, 38 to 45 the lines from the apex. The loops below depend on these ranges.
    ASSERT_EQ(lines.size(), 5u + 1u + 16u + 16u + 8u) << "dart, axis, two circles, eight lines from the apex";
    // With the axis along +x, the tip is 1 and the base 4, the range, away from the apex.
    const tVect3 p(0, 0, 5), tip(1, 0, 5), base(4, 0, 5);
    EXPECT_TRUE(Near(lines[0].a, p));
    EXPECT_TRUE(Near(lines[0].b, tip)) << "a dart of length 1 along the axis";
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_TRUE(Near(lines[size_t(i)].a, tip));
        EXPECT_NEAR(lines[size_t(i)].b.x, 0.8f, 1e-5) << "barbs at 0.8 of the length";
    }
    EXPECT_TRUE(Near(lines[5].a, p));
    EXPECT_TRUE(Near(lines[5].b, base)) << "the axis to the range";
    for (int i = 6; i < 22; ++i)
        EXPECT_TRUE(Near(lines[size_t(i)].a, base)) << "radius 0: the first circle is a point";
    for (int i = 22; i < 38; ++i)
        EXPECT_NEAR(VectLen(lines[size_t(i)].a - base), 2.0f, 1e-5) << "the inner angle as the second radius";
    for (int i = 38; i < 46; ++i)
    {
        EXPECT_TRUE(Near(lines[size_t(i)].a, p));
        // These lines end on the second circle, 2 from the centre of the base and in its plane at
        // x 4.
        EXPECT_NEAR(VectLen(lines[size_t(i)].b - base), 2.0f, 1e-5);
        EXPECT_NEAR(lines[size_t(i)].b.x, 4.0f, 1e-5);
    }
    for (const tLine& l : lines)
        EXPECT_EQ(l.colour, 0x0000FF00u);
}
