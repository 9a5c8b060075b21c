#pragma once
// Fixture of the renderer tests: a recording renderer as `render`, with its
// tables made, and the log pointed at the test's own file.
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory.h"
#include "log_fixture.h"
#include "recording_render.h"

class cRenderTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_pRender = snew<cRecordingRender>();
        render = m_pRender;
        m_pRender->Init(nullptr, tRenderParam());
    }
    void TearDown() override
    {
        render = nullptr;
        quietsdelete(m_pRender);
        cRender::SetLineShader(-1);
        cRender::SetWireShader(-1);
        cRender::SetTriangleShader(-1);
        cLogTest::TearDown();
    }

    // Flushes and hands back the records the flushes made since the last call.
    std::vector<tFlushRecord> TakeFlushes()
    {
        m_pRender->Flush();
        std::vector<tFlushRecord> records;
        records.swap(m_pRender->m_flushes);
        return records;
    }

    cRecordingRender* m_pRender = nullptr;
};

inline ::testing::AssertionResult VectNear(const tVect3& a, const tVect3& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
