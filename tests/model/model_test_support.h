#pragma once
// Shared pieces of the model tests: the fixture (fresh log, assertion boxes
// answered No so a failed assertion raises), a skeleton-file reader through
// the loader loop, a small skeleton built through the public interface, and
// an independent world-transform reference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>

#include "core/guard.h"
#include "log_fixture.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_file.h"
#include "model_file_memory.h"
#include "platform/message_box.h"
#include "skeleton_builder.h"

class cModelTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        SetMessageBoxAnswer(IDNO);
    }
    void TearDown() override
    {
        SetMessageBoxAnswer(0);
        cLogTest::TearDown();
    }
};

// The id of a type name computed apart from the registry: the complement
// of zlib's CRC-32, low 16 bits.
inline unsigned short ReferenceTypeId(const char* name)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name), uInt(strlen(name)));
    return static_cast<unsigned short>(~crc & 0xFFFFu);
}

// Takes MCT_SKELETON chunks (the last one read is kept).
class cSkeletonChunkReader : public cModelChunkReader
{
public:
    ~cSkeletonChunkReader() override
    {
        if (m_pSkeleton)
            m_pSkeleton->Destroy();
    }
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        if (id != MCT_SKELETON)
            return 0;
        if (m_pSkeleton)
            m_pSkeleton->Destroy();
        m_pSkeleton = nullptr;
        m_pSkeleton = ReadSkeletonRecord(file);
        return 1;
    }
    cBoneSkeleton* Take()
    {
        cBoneSkeleton* s = m_pSkeleton;
        m_pSkeleton = nullptr;
        return s;
    }
    cBoneSkeleton* m_pSkeleton = nullptr;
};

// A model file (header, then the loader loop) read from memory; the
// skeleton it held (the caller destroys it), or null. Errors pass on.
inline cBoneSkeleton* LoadSkeletonFile(const std::string& bytes, const char* path = "memory.model")
{
    cModelFileLoadMem file(bytes, path);
    file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, path, "model");
    cSkeletonChunkReader reader;
    ModelFileReadChunks(&file, MODEL_FILE_MODEL, path, reader);
    EXPECT_EQ(file.m_nOverreads, 0u);
    return reader.Take();
}

// Adds a bone of class B named name under parent (null: a root) to the
// skeleton through the public interface.
template <class B = cBone>
B* AddTestBone(cBoneSkeleton* skeleton, const char* name, cBoneStatic* parent, const tVect3& pos,
               const tVect3& angles = tVect3(0, 0, 0), const tVect3& scale = tVect3(1, 1, 1))
{
    return AddSkeletonBone<B>(skeleton, name, parent, pos, angles, scale);
}

// A model file of the project's writer holding the skeleton (header,
// MCT_SKELETON, MCT_END).
inline std::string SkeletonFileBytes(const cBoneSkeleton* skeleton)
{
    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    out.BeginChunk(MCT_SKELETON);
    skeleton->Save(&out);
    out.EndChunk();
    out.BeginChunk(MCT_END);
    return out.Bytes();
}

// ---- an independent world-transform reference, in double ----------------------------------------

struct tRefMat
{
    double m[4][4];
};

inline tRefMat RefIdentity()
{
    tRefMat r = {};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0;
    return r;
}

inline tRefMat RefMul(const tRefMat& a, const tRefMat& b)
{
    tRefMat r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Row-vector rotations about one axis by degrees.
inline tRefMat RefRot(int axis, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    tRefMat r = RefIdentity();
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    r.m[u][u] = c;
    r.m[u][v] = s;
    r.m[v][u] = -s;
    r.m[v][v] = c;
    return r;
}

// The local transform: scale rows (outside 0.99 .. 1.01), Rz * Rx * Ry, translation.
inline tRefMat RefLocal(const tVect3& pos, const tVect3& angles, const tVect3& scale)
{
    tRefMat r = RefMul(RefMul(RefRot(2, angles.z), RefRot(0, angles.x)), RefRot(1, angles.y));
    for (int k = 0; k < 3; ++k)
    {
        const double s = scale[k];
        if (s < 0.99 || s > 1.01)
            for (int j = 0; j < 3; ++j)
                r.m[k][j] *= s;
    }
    // The translation is not scaled: set it after.
    r.m[3][0] = pos.x;
    r.m[3][1] = pos.y;
    r.m[3][2] = pos.z;
    return r;
}

inline void ExpectMatNear(const m4x4& got, const tRefMat& want, double tolerance, const char* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got[i][j], want.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}
