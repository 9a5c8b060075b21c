// The blocking fades of the master gain and the driver change around them
// (Suspend, Resume). Each fade step sets the gain, lets the driver refresh
// and sleeps 10 ms; the fades hold the host thread for their duration.
#include "core/guard.h"
#include "platform/crt.h"
#include "sound/snd_manager.h"

int cSndManager::Stop(float seconds)
{
    GUARD_BEGIN("cSndManager::Stop");
    const int g = m_nGain;
    const float start = GetTime();
    for (float e = 0.0f; e < seconds; e = GetTime() - start)
    {
        Set(FLS_GAIN, (seconds - e) * float(g) / seconds);
        if (m_pDriver)
            m_pDriver->RefreshSound(0.01f);
        Sleep(10);
    }
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
        {
            s->Stop(1);
            ReleaseIfStopped(i);
        }
    if (m_pDriver)
        m_pDriver->RefreshSound(0.01f);
    Set(FLS_GAIN, float(g));
    return 1;
    GUARD_END;
}

void cSndManager::FadeOut(float seconds)
{
    GUARD_BEGIN("cSndManager::FadeOut");
    const int g = m_nGain;
    m_nGainBeforeFade = g;
    const float start = GetTime();
    for (float e = 0.0f; e < seconds; e = GetTime() - start)
    {
        Set(FLS_GAIN, float(g) * (seconds - e) / seconds);
        Refresh3d(1);
        Sleep(10);
    }
    Set(FLS_GAIN, 0.0f);
    Refresh3d(1);
    GUARD_END;
}

void cSndManager::FadeIn(float seconds)
{
    GUARD_BEGIN("cSndManager::FadeIn");
    if (m_nGainBeforeFade == -1)
        m_nGainBeforeFade = 100;
    const int g = m_nGainBeforeFade;
    const float start = GetTime();
    for (float e = 0.0f; e < seconds; e = GetTime() - start)
    {
        Set(FLS_GAIN, float(g) + float(g) * (e - seconds) / seconds);
        Refresh3d(1);
        Sleep(10);
    }
    Set(FLS_GAIN, float(g));
    Refresh3d(1);
    m_nGainBeforeFade = -1;
    GUARD_END;
}

void cSndManager::Suspend()
{
    GUARD_BEGIN("cSndManager::Suspend");
    if (!m_pDriver)
        return;
    const int g = m_nGain;
    const float seconds = 0.5f;
    const float start = GetTime();
    for (float e = 0.0f; e < seconds; e = GetTime() - start)
    {
        Set(FLS_GAIN, (seconds - e) * float(g) / seconds);
        m_pDriver->RefreshSound(0.01f);
        Sleep(10);
    }
    // Every source is held with its play positions, read at the clock's
    // present so that Resume shifts the samples by the time in between.
    m_fNow = GetTime();
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
            s->Pause(1, 0);
    // What was sounding stays held for Resume, on this driver or the next;
    // the rest stops at once and the sources set to release when stopped go.
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
            if (s->m_state.stopped || s->m_state.autoRelease)
            {
                s->Stop(1);
                ReleaseIfStopped(i);
            }
    if (m_pDriver)
        m_pDriver->RefreshSound(0.01f);
    Set(FLS_GAIN, float(g));
    GUARD_END;
}

void cSndManager::Resume()
{
    GUARD_BEGIN("cSndManager::Resume");
    if (m_pDriver)
        for (int i = 0; i < m_envScripts.GetCount(); ++i)
            m_pDriver->LoadEnvironmentScript(m_envScripts[i]);
    for (int i = 0; i < m_zones.GetSize(); ++i)
        if (m_zones[i])
            m_zones[i]->Restore();
    for (int i = 0; i < m_sound.GetSize(); ++i)
        if (m_sound[i])
            m_sound[i]->Restore();
    // The held sources go on from where they were on the current driver;
    // while the manager is paused they only get their new driver sounds.
    // After a driver change the stopped sources need sounds of the new
    // driver too: the handles they hold belonged to the old one.
    m_fNow = GetTime();
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
        {
            if (s->m_state.paused)
            {
                if (m_bPaused)
                    s->NewDriverSounds();
                else
                    s->Pause(0, 1);
            }
            else if (m_bNewDriver)
                s->NewDriverSounds();
        }
    m_bNewDriver = 0;
    if (m_pDriver)
        m_pDriver->SetDF(FLS_GAINDB, cSndDrvEAX::Gain2DB(float(m_nGain)));
    GUARD_END;
}
