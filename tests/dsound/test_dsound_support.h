#pragma once
// Shared set-up of the DirectSound stand-in tests: a fresh configuration on
// the recording backend, the stand-in's messages captured, a started
// device (EAX class, priority level, the primary buffer and its listener)
// and buffers of a PCM format; at the end every object is released and no
// thread is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsound.h"
#include "eax.h"
#include "platform/dsound/sim_config.h"
#include "platform/win_sync.h"

class cDSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dssim::ResetConfig();
        dssim::SetBackend("record");
        dssim::SetMessageCallback(nullptr);
    }
    void TearDown() override
    {
        for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
            (*it)->Release();
        m_owned.clear();
        if (m_listener)
            m_listener->Release();
        if (m_primary)
            m_primary->Release();
        if (m_ds)
        {
            EXPECT_EQ(m_ds->Release(), 0u);
        }
        m_listener = nullptr;
        m_primary = nullptr;
        m_ds = nullptr;
        EXPECT_EQ(dssim::LiveObjects(), 0);
        EXPECT_EQ(RunningThreadCount(), 0);
        dssim::ResetConfig();
    }

    static HWND Window() { return reinterpret_cast<HWND>(0x1000); }

    // A device of the given configuration made the way the driver starts it.
    void Start(const dssim::tDeviceConfig& config = dssim::tDeviceConfig(), bool eaxClass = true)
    {
        dssim::SetDevice(config);
        ASSERT_EQ(CoCreateInstance(eaxClass ? CLSID_EAXDirectSound : CLSID_DirectSound, nullptr,
                                   CLSCTX_INPROC_SERVER, IID_IDirectSound, reinterpret_cast<void**>(&m_ds)),
                  S_OK);
        ASSERT_EQ(m_ds->Initialize(nullptr), DS_OK);
        ASSERT_EQ(m_ds->SetCooperativeLevel(Window(), DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
        ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &m_primary, nullptr), DS_OK);
        ASSERT_EQ(m_primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_listener)),
                  S_OK);
    }

    static WAVEFORMATEX Pcm(DWORD rate = 22050, WORD channels = 1)
    {
        WAVEFORMATEX f = {};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = channels;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = WORD(2 * channels);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        return f;
    }

    // A buffer released by the fixture (null and the result on failure).
    IDirectSoundBuffer* Buffer(DWORD flags, DWORD bytes, HRESULT* result = nullptr, WAVEFORMATEX format = Pcm())
    {
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        HRESULT hr = m_ds->CreateSoundBuffer(&desc, &b, nullptr);
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, DS_OK) << dssim::ResultName(hr);
        if (b)
            m_owned.push_back(b);
        return b;
    }

    template <class T>
    T* Query(IUnknown* object, const GUID& iid)
    {
        T* out = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
        if (out)
            m_owned.push_back(out);
        return out;
    }

    static DWORD Status(IDirectSoundBuffer* b)
    {
        DWORD s = 0;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    static DWORD PlayCursor(IDirectSoundBuffer* b)
    {
        DWORD play = 0, write = 0;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }

    IDirectSound* m_ds = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    IDirectSound3DListener* m_listener = nullptr;
    std::vector<IUnknown*> m_owned;
};
