#pragma once
// DirectInput input tests: a cInputDX over scripted fake devices, buffered,
// with a fake millisecond timer.
#include <utility>
#include <vector>

#include "app/input_dx.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "platform/dinput_fake.h"
#include "platform/mm_timer.h"

class cInputDXTest : public cLogTest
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
        DIFakeEnable(1);
    }

    void TearDown() override
    {
        if (m_pInput)
        {
            m_pInput->Done();
            sdelete(m_pInput);
        }
        DIFakeEnable(0);
        SetTimeSource(nullptr);
        cLogTest::TearDown();
    }

    // Builds the input object over the devices attached so far; the result of Init.
    int Start()
    {
        m_pInput = snew<cInputDX>();
        int result = m_pInput->Init(reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234)), nullptr);
        m_pInput->SetMode(1);
        return result;
    }

    // Refreshes 20 ms later than the last time.
    void Refresh()
    {
        s_now += 20;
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

    // Pushes the elements and refreshes; the events that came of them.
    std::vector<std::pair<int, int>> Feed(int device, std::vector<std::pair<DWORD, DWORD>> elements)
    {
        Drain();
        for (const auto& element : elements)
            DIFakePush(device, element.first, element.second);
        Refresh();
        return Drain();
    }

    // A game device with force feedback.
    static tDIFakeGameDevice ForceDevice(DWORD devType)
    {
        tDIFakeGameDevice device;
        device.name = "Wheel";
        device.devType = devType;
        device.capsFlags = DIDC_FORCEFEEDBACK;
        return device;
    }

    cInputDX* m_pInput = nullptr;
};

typedef std::vector<std::pair<int, int>> tEvents;
