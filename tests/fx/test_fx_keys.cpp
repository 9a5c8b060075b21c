// Keyframe tracks: lookups held and wrapped, step and linear, and filling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/debug_system.h"
#include "fx/key_array.h"
#include "log_fixture.h"

namespace {

class cKeyArrayTest : public cLogTest
{
};

// A 1-float track of (time, value) keys.
void Fill(cKeyArrayEx<1>& track, const std::vector<std::pair<float, float>>& keys, int clamp, int interpolation)
{
    track.Init(static_cast<int>(keys.size()));
    for (const auto& key : keys)
        track.AddKey(key.first, &key.second);
    track.m_nClamp = static_cast<uint8_t>(clamp);
    track.m_nInterpolation = static_cast<uint8_t>(interpolation);
}

}   // namespace

TEST_F(cKeyArrayTest, OneFloatLookups)
{
    const std::vector<std::pair<float, float>> two = {{0.0f, 1.0f}, {1.0f, 3.0f}};
    const std::vector<std::pair<float, float>> three = {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}};
    struct
    {
        const std::vector<std::pair<float, float>>* keys;
        int clamp;
        int interpolation;
        float t;
        float expected;
    } cases[] = {
        {&two, 1, KEYARRAY_LINEAR, 0.25f, 1.5f},
        {&two, 1, KEYARRAY_LINEAR, -1.0f, 1.0f},      // before the first key: held
        {&two, 1, KEYARRAY_LINEAR, 1.25f, 3.0f},      // after the last: held
        {&two, 0, KEYARRAY_LINEAR, 1.25f, 1.5f},      // wrapped into [0, 1)
        {&two, 0, KEYARRAY_LINEAR, -0.25f, 2.5f},     // before the first key wraps from the end
        {&two, 0, KEYARRAY_LINEAR, 1.0f, 1.0f},       // the end of the range is its start
        {&two, 1, KEYARRAY_STEP, 0.0f, 1.0f},
        {&two, 1, KEYARRAY_STEP, 0.99f, 1.0f},
        {&two, 1, KEYARRAY_STEP, 1.0f, 3.0f},
        {&two, 0, KEYARRAY_STEP, -0.25f, 1.0f},       // wraps to 0.75, still the first segment
        {&three, 1, KEYARRAY_STEP, 0.5f, 1.0f},       // an inner key's time ends the segment before it
        {&three, 1, KEYARRAY_STEP, 0.6f, 2.0f},
        {&three, 1, KEYARRAY_LINEAR, 0.5f, 2.0f},
        {&three, 1, KEYARRAY_LINEAR, 0.75f, 2.5f},
    };
    for (const auto& c : cases)
    {
        cKeyArrayEx<1> track;
        Fill(track, *c.keys, c.clamp, c.interpolation);
        float out = -99.0f;
        ASSERT_EQ(track.Get(c.t, &out), 1) << c.t;
        EXPECT_FLOAT_EQ(out, c.expected) << "t " << c.t << " clamp " << c.clamp << " mode " << c.interpolation
                                         << " keys " << c.keys->size();
    }
}

TEST_F(cKeyArrayTest, FailingAndSingleKeyTracks)
{
    cKeyArrayEx<1> empty;
    float out = -7.0f;
    EXPECT_EQ(empty.Get(0.5f, &out), 0);
    EXPECT_EQ(out, -7.0f);   // the caller's default stays

    cKeyArrayEx<1> mode2;
    Fill(mode2, {{0.0f, 1.0f}, {1.0f, 3.0f}}, 1, 2);
    EXPECT_EQ(mode2.Get(0.0f, &out), 0);
    EXPECT_EQ(mode2.Get(-5.0f, &out), 0);
    EXPECT_EQ(out, -7.0f);

    for (int clamp : {0, 1})
    {
        cKeyArrayEx<1> one;
        Fill(one, {{0.3f, 4.0f}}, clamp, KEYARRAY_LINEAR);
        for (float t : {-3.0f, 0.0f, 0.3f, 0.31f, 100.0f, std::nanf("")})
        {
            ASSERT_EQ(one.Get(t, &out), 1);
            EXPECT_EQ(out, 4.0f) << t;
        }
    }
}

TEST_F(cKeyArrayTest, FourFloatTrackBlendsEveryComponent)
{
    cKeyArrayEx<4> color;
    color.Init(2);
    const float a[4] = {0.0f, 1.0f, 0.5f, 1.0f};
    const float b[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    color.AddKey(0.0f, a);
    color.AddKey(2.0f, b);
    float out[4];
    ASSERT_EQ(color.Get(0.5f, out), 1);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.75f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 0.75f);
}

TEST_F(cKeyArrayTest, RoomIsCappedAndASecondFillStartsAgain)
{
    const int before = cDebugSystem::m_nAllocated;
    {
        cKeyArrayEx<2> track;
        track.Init(100);
        EXPECT_EQ(track.GetRoom(), KEYARRAY_MAX_KEYS);
        const float v[2] = {1.0f, 2.0f};
        for (int i = 0; i < KEYARRAY_MAX_KEYS; ++i)
            EXPECT_EQ(track.AddKey(static_cast<float>(i), v), 1);
        EXPECT_EQ(track.AddKey(65.0f, v), 0);   // the 65th key is dropped
        EXPECT_EQ(track.GetCount(), KEYARRAY_MAX_KEYS);

        // A second fill into smaller arrays restarts at key 0 and stops at their end.
        track.Init(2);
        EXPECT_EQ(track.GetCount(), 0);
        EXPECT_EQ(track.AddKey(0.0f, v), 1);
        EXPECT_EQ(track.AddKey(1.0f, v), 1);
        EXPECT_EQ(track.AddKey(2.0f, v), 0);
        EXPECT_EQ(track.GetCount(), 2);

        cKeyArrayEx<3> none;
        none.Init(0);
        const float w[3] = {};
        EXPECT_EQ(none.AddKey(0.0f, w), 0);
    }
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}
