#pragma once
// Shared pieces of the mesh renderer and decal tests:
//  - cMeshRenderTest, the fixture: a recording renderer installed as
//    `render` (tnl off until a test turns it on), the three-bone scene of
//    mesh_test_support.h with its bind pose taken, and a recording decal
//    manager installed as `decalManager`;
//  - the rigid test meshes and small readers of what the renderer recorded.
#include <string>
#include <vector>

#include "math/constants.h"
#include "mesh_test_support.h"
#include "model/mesh_blended_decals.h"
#include "model/mesh_renderer_hw.h"
#include "model/mesh_renderer_rigid.h"
#include "model/mesh_renderer_soft.h"
#include "model/mesh_rigid.h"
#include "model/mesh_skinning.h"
#include "platform/message_box.h"
#include "recording_render.h"
#include "world/decal.h"

typedef cTestMeshOf<cMeshRigid> cTestMeshRigid;
typedef cTestMeshOf<cMeshRigidPrelit> cTestMeshRigidPrelit;

template <class M>
M* BuildMeshOf(const tMeshSpec& s, cModelLOD* level)
{
    M* mesh = snew<M>();
    mesh->Fill(s);
    mesh->SetParent(level);
    return mesh;
}

// A decal manager that writes down every triangle handed to a buffer.
class cRecordingDecalManager : public cDecalManager
{
public:
    struct tAdded
    {
        int buffer;
        int shader;
        int count;
        std::vector<tVXMesh> vertices;
    };

    int AddDecalInBuffer(int buffer, int shader, int count, tVXMesh* vertices) override
    {
        m_added.push_back({buffer, shader, count, std::vector<tVXMesh>(vertices, vertices + (count > 0 ? count : 0))});
        return buffer;
    }

    // Appends a style (texture rectangle 0, 0 - 1, 1, no random rotation);
    // its number.
    int AddStyle(int shader, float size)
    {
        tDecalStyle* style = snew<tDecalStyle>();
        *style = tDecalStyle{shader, -1, 0.0f, 0.0f, 1.0f, 1.0f, size, size, 0, 0, -1.0f};
        return m_styles.Add(&style);
    }

    std::vector<tAdded> m_added;
};

class cMeshRenderTest : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        m_pRender = snew<cRecordingRender>();
        m_pRender->Init(nullptr, tRenderParam());
        render = m_pRender;
        m_pDecals = snew<cRecordingDecalManager>();
        decalManager = m_pDecals;
        m_pScene = snew<cMeshScene>();
        // The bones' current transforms are their bind pose.
        for (unsigned b = 0; b < m_pScene->m_pSkeleton->GetBoneCount(); ++b)
        {
            cBoneStatic* bone = m_pScene->m_pSkeleton->GetBone(b);
            bone->SetInvInitTM(InvMat(bone->GetTM()));
        }
    }
    void TearDown() override
    {
        sdelete(m_pScene);
        decalManager = nullptr;
        sdelete(m_pDecals);
        render = nullptr;
        sdelete(m_pRender);
        cModelTest::TearDown();
    }

    tMeshBones Bones() const { return m_pScene->Bones(); }
    cModelLOD* Level() { return m_pScene->Level(); }

    // The bytes of the buffer a handle names, as created or as changed since.
    const std::vector<unsigned char>& BufferBytes(int handle)
    {
        return static_cast<cRecordingBuffer*>(m_pRender->GetBuffer(handle))->m_data;
    }
    template <class T>
    std::vector<T> BufferAs(int handle)
    {
        const std::vector<unsigned char>& bytes = BufferBytes(handle);
        std::vector<T> out(bytes.size() / sizeof(T));
        memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    cRecordingRender* m_pRender = nullptr;
    cRecordingDecalManager* m_pDecals = nullptr;
    cMeshScene* m_pScene = nullptr;
};

inline void ExpectMatrixNear(const m4x4& got, const m4x4& want, float tolerance, const char* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << what << " element " << i << j;
}

// The skinning matrix of a scene bone (inverse bind, then current).
inline m4x4 SkinOf(cBoneStatic* bone)
{
    m4x4 m;
    Mul4x4(bone->GetInvInitTM(), bone->GetTM(), m);
    return m;
}
