#pragma once
// Input tests: a cInputNULL driven by a fake millisecond timer, so every
// refresh happens at a time the test chooses.
#include <utility>
#include <vector>

#include "app/input_system.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "platform/mm_timer.h"

class cInputTest : public cLogTest
{
public:
    inline static DWORD s_now = 0;
    static DWORD FakeNow() { return s_now; }

protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        s_now = 100000;
        SetTimeSource(FakeNow);
        m_pInput = snew<cInputNULL>();
        ASSERT_EQ(m_pInput->Init(nullptr, nullptr), 1);
    }

    void TearDown() override
    {
        m_pInput->Done();
        sdelete(m_pInput);
        SetTimeSource(nullptr);
        cLogTest::TearDown();
    }

    // Moves the timer to ms after Init and refreshes.
    void RefreshAt(int ms)
    {
        s_now = 100000 + static_cast<DWORD>(ms);
        m_pInput->Refresh();
    }

    // Every queued event, oldest first, as {key, type} pairs.
    std::vector<std::pair<int, int>> Drain()
    {
        std::vector<std::pair<int, int>> events;
        int key = 0, type = 0;
        while (m_pInput->GetKey(key, type))
            events.emplace_back(key, type);
        return events;
    }

    cInputNULL* m_pInput = nullptr;
};
