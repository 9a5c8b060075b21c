// Texture-coordinate deformations and the vertex deformation: the worked
// numbers of each kind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/render_camera.h"
#include "render_test_support.h"
#include "shader_compile_support.h"

namespace {

// Checks texture-coordinate and vertex deformations against matrices and vertices worked out by
// hand. A texture deformation takes its parameters as shader functions from the fixture's function
// manager, is compiled, and is then applied to a matrix, which starts as the identity where the
// deformation's own effect is wanted. A vertex deformation takes functions per component, joined
// by operations, and adds the results to its output arrays. A function handed over carries one
// reference that the deformation gives back in the end, so TearDown deletes the texture
// deformations before the base fixture goes.
class cDeformationTest : public cShaderCompileTest
{
protected:
    // The caller gets one reference to a function that has its value at once. Equal values share
    // one function, so the parameters {90, 90, 1, 101} put the same object behind both angles.
    cShaderFunction* Constant(float value) { return m_pFunctions->CreateFunction("CONSTANT", &value, 1); }

    // A deformation of class T with constant parameters, compiled.
    template <class T>
    T* Make(std::initializer_list<float> values)
    {
        T* deformation = snew<T>();
        // The fixture takes ownership before any parameter is set, so the returned pointer stays
        // valid until TearDown and a test must not delete it.
        m_deformations.emplace_back(deformation);
        int i = 0;
        // The place in the list is the parameter index, so the numbers in a test must stand in the
        // order the deformation class expects.
        for (float v : values)
            deformation->SetParam(i++, Constant(v));
        // Compile reads the parameters and has to follow them; tests look at GetMat and
        // GetAnimated straight after Make.
        deformation->Compile();
        return deformation;
    }

    void TearDown() override
    {
        m_deformations.clear();
        cShaderCompileTest::TearDown();
    }

    struct tDeleter
    {
        // Pairs with the snew in Make, where the default deleter would use plain delete.
        void operator()(cShaderTextureDeformation* d) const { sdelete(d); }
    };
    std::vector<std::unique_ptr<cShaderTextureDeformation, tDeleter>> m_deformations;
};

::testing::AssertionResult MatNear(const m4x4& a, const m4x4& b, float tol = 1e-5f)
{
    // The comparison is written as a negated "<=" so that a NaN element fails: with a plain ">" a
    // NaN would count as near.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol))
                return ::testing::AssertionFailure() << "element " << r << c << ": " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

TEST_F(cDeformationTest, RotateScaleAndTranslateMoveTheCoordinateMatrix)
{
    struct tCase
    {
        const char* what;
        cShaderTextureDeformation* deformation;
        m4x4 expected;
    };
    // Coordinates are row vectors (u, v, 1), so the translation sits in the third row. The quarter
    // turn gives u' = 1 - v and v' = u, which leaves (0.5, 0.5) in place; the scale moves by 0.5 -
    // 2 * 0.5 = -0.5. Translations keep the remainder of a division by 128 with the sign of the
    // input: 200 gives 72, -200 gives -72 and -130 gives -2.
    const tCase cases[] = {
        {"rotate 90 about the centre", Make<cShaderTextureDeformationRotate>({0.5f, 0.5f, 90}),
         m4x4(0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1)},
        {"scale 2 about the centre", Make<cShaderTextureDeformationScale>({0.5f, 0.5f, 2, 2}),
         m4x4(2, 0, 0, 0, 0, 2, 0, 0, -0.5f, -0.5f, 1, 0, 0, 0, 0, 1)},
        {"translate +200 wraps to 72", Make<cShaderTextureDeformationTranslate>({200, 1}),
         m4x4(1, 0, 0, 0, 0, 1, 0, 0, 72, 1, 1, 0, 0, 0, 0, 1)},
        {"translate -200 keeps its sign", Make<cShaderTextureDeformationTranslate>({-200, -130}),
         m4x4(1, 0, 0, 0, 0, 1, 0, 0, -72, -2, 1, 0, 0, 0, 0, 1)},
        {"the base class does nothing", Make<cShaderTextureDeformation>({}), i4x4},
    };
    for (const tCase& c : cases)
    {
        m4x4 m = i4x4;
        c.deformation->Apply(m);
        EXPECT_TRUE(MatNear(m, c.expected)) << c.what;
    }
    EXPECT_EQ(cases[0].deformation->GetType(), SHADER_TEXDEF_ROTATE);
    EXPECT_EQ(cases[0].deformation->GetNumParams(), 3);
    EXPECT_EQ(cases[1].deformation->GetNumParams(), 4);
    // The base class reports the translate type although its Apply leaves the matrix alone, so the
    // type by itself does not tell whether coordinates move.
    EXPECT_EQ(cases[4].deformation->GetType(), SHADER_TEXDEF_TRANSLATE);

    // Rotation about the centre after a translation keeps the rotated
    // translation within the wrap.
    m4x4 m = i4x4;
    m.m[2][0] = 130;
    // The incoming row (130, 0, 1) becomes u = -0 + 1 = 1 and v = 130 before the wrap, so the turn
    // is applied after the translation already in the matrix.
    cases[0].deformation->Apply(m);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-4f);
    EXPECT_NEAR(m.m[2][1], 2.0f, 1e-4f);   // u 130 turned into v 130, wrapped to 2
}

TEST_F(cDeformationTest, TextureMatrixIsTheInverseRotationWithItsTranslation)
{
    // The nine parameters are three angles, three scales and three translations; the translation
    // ends up unrotated in the last row.
    auto* still = Make<cShaderTextureDeformationTextureMatrix>({0, 0, 90, 1, 1, 1, 3, 4, 5});
    EXPECT_EQ(still->GetAnimated(), 0);
    // Angles (0, 0, 90): R rows (0, 0, -1), (0, 1, 0), (1, 0, 0); T is its transpose.
    EXPECT_TRUE(MatNear(still->GetMat(), m4x4(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, 4, 5, 1)));
    // The scale is inverted like the rotation: factors 2 and 4 appear as 0.5 and 0.25.
    auto* scaled = Make<cShaderTextureDeformationTextureMatrix>({0, 0, 0, 2, 4, 1, 0, 0, 0});
    EXPECT_TRUE(MatNear(scaled->GetMat(), m4x4(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));

    // Affine product: a matrix's column 3 is dropped.
    m4x4 m = i4x4;
    m.m[0][3] = 9;
    m.m[3][0] = 1;
    // The incoming matrix stands on the left. Its last row (1, 0, 0) picks the first row (0, 0, 1)
    // of the deformation and adds (3, 4, 5), which gives (3, 4, 6); the 9 leaves no trace.
    still->Apply(m);
    EXPECT_TRUE(MatNear(m, m4x4(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, 4, 6, 1)));

    // Not animated: a matrix set after Compile sticks.
    const m4x4 set(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1);
    still->SetMat(set);
    m = i4x4;
    still->Apply(m);
    EXPECT_TRUE(MatNear(m, set));

    // Animated: the translation follows its functions on every Apply.
    auto* moving = Make<cShaderTextureDeformationTextureMatrix>({0, 0, 0, 1, 1, 1});
    // A slope of 1 and an offset of 0 make the function return the time itself, so time 2.5 is a
    // translation of 2.5.
    const float time[2] = {1, 0};
    moving->SetParam(6, m_pFunctions->CreateFunction("TIME", time, 2));
    moving->SetParam(7, Constant(0));
    moving->SetParam(8, Constant(0));
    moving->Compile();
    EXPECT_EQ(moving->GetAnimated(), 1);
    // Only the translation row is refreshed for an animated matrix: the 2s on the diagonal of this
    // one survive, while its 7, 8, 9 give way to 2.5, 0, 0.
    moving->SetMat(set);
    // Apply reads the functions' current values and does not evaluate them, so the time step has
    // to come first.
    m_pFunctions->EvaluateTimeFunction(2.5f);
    m = i4x4;
    moving->Apply(m);
    EXPECT_TRUE(MatNear(m, m4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2.5f, 0, 0, 1)));
}

TEST_F(cDeformationTest, ProjectiveMatrixIsBuiltOnceAndRebuiltWhenAnAngleChanges)
{
    auto* projective = Make<cShaderTextureDefTexProjMat>({90, 90, 1, 101});
    // With near 1 and far 101, q = 101 / 100 = 1.01; the depth terms are (q + 1) / 2 = 1.005 and
    // -q / 2 = -0.505. After the division by z, depth 1 maps to 0.5 and depth 101 to 1. Half of
    // cot(45 degrees) is 0.5, negative for v because v runs downwards, and the 0.5s in the third
    // row move the centre to the middle of the texture.
    const m4x4 expected(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.005f, 1, 0, 0, -0.505f, 0);
    EXPECT_TRUE(MatNear(projective->GetMat(), expected));

    // A full 4 x 4 product: the incoming matrix's column 3 counts.
    m4x4 m = i4x4;
    m.m[0][3] = 1;
    // The 1 in column 3 adds the projection's last row to its first: (0.5, 0, 0, 0) + (0, 0,
    // -0.505, 0).
    projective->Apply(m);
    EXPECT_TRUE(MatNear(m, m4x4(0.5f, 0, -0.505f, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.005f, 1, 0, 0, -0.505f, 0)));

    // Same angles: not rebuilt (a matrix set in between is used as it is).
    const m4x4 set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The identity serves as a marker: a rebuild would replace it with the projection, so an
    // unchanged m proves that the stored matrix was used.
    projective->SetMat(set);
    m = i4x4;
    projective->Apply(m);
    EXPECT_TRUE(MatNear(m, set));
    // A new angle rebuilds with all four current values.
    projective->GetParam(0)->SetValue(90.0f);   // the same bits: still not rebuilt
    projective->Apply(m);
    EXPECT_TRUE(MatNear(m, set));
    // Replacing the function is noticed by the next Apply without another Compile. Half of 60
    // degrees gives -0.5 / tan(30 degrees), about -0.866, while the first angle keeps its 0.5.
    projective->SetParam(1, Constant(60));
    m = i4x4;
    projective->Apply(m);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(m.m[1][1], -0.5f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-4f);
}

TEST_F(cDeformationTest, CameraProjectiveMatrixFollowsTheCurrentCamera)
{
    cRenderCamera camera;
    camera.SetProjection(90, 0.75f, 1.0f, 1.0f, 1000.0f);
    m_pRender->SetCamera(camera);
    auto* projective = Make<cShaderTextureDefTexProjMatCurCam>({1, 100});
    // Taken from the renderer's camera, the one the deformation reads, and not from the local
    // object.
    const float zy = m_pRender->GetCamera().GetZMullY();
    // The two parameters are near 1 and far 100; the field of view comes from the camera, which is
    // why it is not among them.
    const float q = 100.0f / 99.0f;
    const m4x4 expected(0.5f, 0, 0, 0, 0, -0.5f / zy, 0, 0, 0.5f, 0.5f, (q + 1) * 0.5f, 1, 0, 0, -q * 0.5f, 0);
    m4x4 m = i4x4;
    projective->Apply(m);
    EXPECT_TRUE(MatNear(m, expected, 1e-4f));

    // After a change of field of view the matrix equals a new compilation's.
    camera.SetFov(60);
    m_pRender->SetCamera(camera);
    m = i4x4;
    // The deformation is applied again without Compile, so it has to notice the new camera by
    // itself.
    projective->Apply(m);
    m4x4 fresh = i4x4;
    Make<cShaderTextureDefTexProjMatCurCam>({1, 100})->Apply(fresh);
    EXPECT_TRUE(MatNear(m, fresh));
    // Rules out that both matrices agree merely because neither followed the camera.
    EXPECT_FALSE(MatNear(m, expected, 1e-4f));
}

TEST_F(cDeformationTest, VertexDeformationAddsSumsAndProductsOfFunctions)
{
    struct tCase
    {
        const char* what;
        int component;
        std::vector<float> constants;
        std::vector<int> operations;
        tVect3 move;     // of a vertex at (1, 2, 3) with normal (0, 0, 1)
        tVect3 normal;   // the normal afterwards
    };
    // Operations fold from left to right, one fewer than the functions: (2 + 3) x 4 = 20. Normals
    // are offset but not brought back to unit length, so z becomes 1.25 and (-1, 0, 1) stays as it
    // is.
    const tCase cases[] = {
        {"Y, 2 modulated by 3", SHADER_COMPONENT_Y, {2, 3}, {SHADER_MODULATE}, {0, 6, 0}, {0, 0, 1}},
        {"Y, 2 plus 3", SHADER_COMPONENT_Y, {2, 3}, {SHADER_ADD}, {0, 5, 0}, {0, 0, 1}},
        {"X, (2 + 3) x 4", SHADER_COMPONENT_X, {2, 3, 4}, {SHADER_ADD, SHADER_MODULATE}, {20, 0, 0}, {0, 0, 1}},
        {"along the normal", SHADER_COMPONENT_NORMAL, {0.5f}, {}, {0, 0, 0.5f}, {0, 0, 1}},
        {"normal z", SHADER_COMPONENT_NORMAL_Z, {0.25f}, {}, {0, 0, 0}, {0, 0, 1.25f}},
        {"normal x", SHADER_COMPONENT_NORMAL_X, {-1}, {}, {0, 0, 0}, {-1, 0, 1}},
    };
    for (const tCase& c : cases)
    {
        cShaderVertexDeformation deformation;
        for (float v : c.constants)
            deformation.AddFunction(c.component, Constant(v));
        for (int op : c.operations)
            deformation.AddOperation(c.component, static_cast<_tRenderOperation>(op));
        // Two equal vertices, so that a wrong step between them shows in the second one.
        tVXMesh mesh[2];
        for (tVXMesh& v : mesh)
        {
            v.pos = tVect3(1, 2, 3);
            v.normal = tVect3(0, 0, 1);
            v.u = v.v = 0.5f;
        }
        // Input and output are the same arrays, so the offsets are added in place. The coordinate
        // pointer may be null because none of these functions reads a coordinate.
        deformation.Deform(&mesh[0].pos, &mesh[0].normal, nullptr, &mesh[0].pos, &mesh[0].normal, sizeof(tVXMesh), 2);
        for (const tVXMesh& v : mesh)
        {
            EXPECT_TRUE(VectNear(v.pos, tVect3(1 + c.move.x, 2 + c.move.y, 3 + c.move.z))) << c.what;
            EXPECT_TRUE(VectNear(v.normal, c.normal)) << c.what;
        }
    }
    // Each deformation died at the end of its turn of the loop, and with it the last reference to
    // its functions.
    EXPECT_EQ(m_pFunctions->GetNumFunctions(), 0);
}

TEST_F(cDeformationTest, PerVertexFunctionsSeeEachVertex)
{
    // X: Dist along x from 0 (scale 1) of the position; Z: DistUV along u of the coordinate.
    cShaderVertexDeformation deformation;
    // An axis mask, the origin and a scale per axis; the UV kind below has the same layout with
    // two axes.
    const float dist[7] = {SHADER_AXISX, 0, 0, 0, 1, 1, 1};
    const float distUV[5] = {SHADER_AXISU, 0, 0, 2, 2};
    deformation.AddFunction(SHADER_COMPONENT_X, m_pFunctions->CreateFunction("DIST", dist, 7));
    deformation.AddFunction(SHADER_COMPONENT_Z, m_pFunctions->CreateFunction("DISTUV", distUV, 5));
    deformation.AddFunction(99, Constant(1));   // no such component: given back
    // Positions and coordinates in separate arrays of an odd stride.
    struct tPacked
    {
        // One byte of padding puts the floats at odd addresses and makes the stride 1 + 12 + 8 =
        // 21 bytes; positions start at byte 1 and coordinates at byte 13.
        unsigned char pad;
        float pos[3];
        float uv[2];
    } __attribute__((packed));
    tPacked in[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        in[i].pos[0] = float(i + 1);
        in[i].uv[0] = 0.25f * float(i);
    }
    // Outputs start from zero here, so they receive the offsets alone.
    tPacked shadow[3];
    // The outputs start as a copy of the inputs and the offsets are added to them: vertex 1 has x
    // = 2 at distance 2 and ends at 4, while its z goes from 0 to 0.25 * 2 = 0.5.
    memcpy(shadow, in, sizeof(in));
    deformation.Deform(reinterpret_cast<const tVect3*>(reinterpret_cast<unsigned char*>(in) + 1), nullptr,
                       reinterpret_cast<const tVect2*>(reinterpret_cast<unsigned char*>(in) + 13),
                       reinterpret_cast<tVect3*>(reinterpret_cast<unsigned char*>(shadow) + 1), nullptr,
                       int(sizeof(tPacked)), 3);
    for (int i = 0; i < 3; ++i)
    {
        float moved[3];
        // Copied out bytewise because the packed floats are not aligned for direct access.
        memcpy(moved, reinterpret_cast<unsigned char*>(&shadow[i]) + 1, sizeof(moved));
        EXPECT_FLOAT_EQ(moved[0], 2.0f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(moved[2], 0.5f * float(i)) << i;
    }

    // A shader copies only the first four components of a description.
    cShaderInterfaceVertexDeformation description;
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
        description.AddFunction(c, snew<cShaderInterfaceFunction>(float(c)));
    tShaderPtr shader(cShader::m_pInstanceFunction());
    shader->SetInterfaceVertexDeformation(&description);
    ASSERT_NE(shader->GetVertexDeformation(), nullptr);
    EXPECT_EQ(shader->GetVertexDeformation()->GetNumFunctions(SHADER_COMPONENT_NORMAL), 1);
    EXPECT_EQ(shader->GetVertexDeformation()->GetNumFunctions(SHADER_COMPONENT_NORMAL_X), 0);
}

TEST_F(cDeformationTest, WavesOverManyVerticesEqualOneEvaluationPerVertex)
{
    // 40 vertices: two whole blocks and a part; waves of the position and
    // of the coordinate, one of period 0, and a term shared by components.
    const float wave[6] = {0.5f, 3, 1, 0.25f, -0.5f, 0.125f};
    const float waveUV[5] = {2, 0.75f, 1, -1, 0.5f};
    const float flat[6] = {1, 0, 1, 1, 1, 0};
    cShaderFunction* w = m_pFunctions->CreateFunction("WAVEPARAM", wave, 6);
    cShaderFunction* uvWave = m_pFunctions->CreateFunction("WAVEUV", waveUV, 5);
    cShaderFunction* still = m_pFunctions->CreateFunction("WAVE", flat, 6);
    w->Evaluate(0.75f);
    uvWave->Evaluate(1.5f);
    cShaderVertexDeformation deformation;
    // Two components take w and each gives back one reference, but creation supplied just one.
    // Without the extra one the first release would free a function still in use.
    w->AddRef();
    deformation.AddFunction(SHADER_COMPONENT_X, w);
    deformation.AddFunction(SHADER_COMPONENT_X, Constant(2));
    deformation.AddOperation(SHADER_COMPONENT_X, SHADER_MODULATE);
    deformation.AddFunction(SHADER_COMPONENT_Y, w);
    deformation.AddFunction(SHADER_COMPONENT_Y, still);
    deformation.AddOperation(SHADER_COMPONENT_Y, SHADER_ADD);
    deformation.AddFunction(SHADER_COMPONENT_Z, uvWave);
    deformation.AddFunction(SHADER_COMPONENT_NORMAL_Y, Constant(0.5f));

    const int count = 40;
    std::vector<tVXMesh> mesh(count), moved(count);
    for (int i = 0; i < count; ++i)
    {
        mesh[i].pos = tVect3(0.1f * float(i), float(i % 7), -0.3f * float(i));
        mesh[i].normal = tVect3(0, 1, 0);
        mesh[i].u = 0.05f * float(i);
        mesh[i].v = 1.0f - 0.02f * float(i);
    }
    // Deform adds to what the output holds, so it must start as the undeformed mesh; mesh itself
    // stays untouched for the expected values.
    moved = mesh;
    // Passing &u as a vector relies on v lying directly behind u in the vertex.
    deformation.Deform(&mesh[0].pos, &mesh[0].normal, reinterpret_cast<const tVect2*>(&mesh[0].u), &moved[0].pos,
                       &moved[0].normal, sizeof(tVXMesh), count);
    for (int i = 0; i < count; ++i)
    {
        tVect3 p = mesh[i].pos;
        // The arguments 0.75 and 1.5 stored before Deform still hold, so these calls repeat its
        // inputs. Results are compared exactly, so the block evaluation must do its arithmetic in
        // an order that rounds the same way.
        w->Evaluate(p);
        const float x = w->GetValue() * 2.0f;
        const float y = w->GetValue() + 0.0f;
        tVect2 uv(mesh[i].u, mesh[i].v);
        uvWave->Evaluate(uv);
        EXPECT_EQ(moved[i].pos.x, mesh[i].pos.x + x) << i;
        EXPECT_EQ(moved[i].pos.y, mesh[i].pos.y + y) << i;
        EXPECT_EQ(moved[i].pos.z, mesh[i].pos.z + uvWave->GetValue()) << i;
        EXPECT_EQ(moved[i].normal.y, 1.5f) << i;
    }
}

}   // namespace
