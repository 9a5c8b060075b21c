/*
 * Supplies the answers a sound driver gives when it does no work of its own, a silent driver built
 * on them, the percent and decibel conversions, and the creation of the real driver. A call
 * through cSndDrv lands in the concrete driver's override or, failing that, in the base body here,
 * so the silent driver overrides just the slots whose answer must differ or be stated.
 * CreateSoundDevice asks an installed factory first and otherwise makes a cSndDrvDS, so a factory
 * has to be set before the driver is created.
 */
#include "sound/sound_driver.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "sound/snd_drv_ds.h"

// The interface's own answers, for slots a driver leaves alone.
int cSndDrv::Init(HWND) { return 0; }
int cSndDrv::HasExtensions() { return 0; }
void cSndDrv::UseExtensions(int, int) {}
int cSndDrv::NewSound(const char*, int, int, int) { return 0; }
int cSndDrv::NewStreamingSound(const char*, int, int) { return 0; }
void cSndDrv::PrecacheSample(const char*, cFile*) {}
float cSndDrv::GetSampleLength(const char*, int) { return 0.0f; }
void cSndDrv::ReleaseSample(const char*) {}
void cSndDrv::BeginPrecache() {}
void cSndDrv::EndPrecache() {}
int cSndDrv::Play(int, int) { return 0; }
int cSndDrv::Stop(int) { return 0; }
// The silent driver inherits this answer, so its sounds never count as playing, even though its
// Play reports success.
int cSndDrv::SoundState(int) { return 0; }
int cSndDrv::RefreshSound(float) { return 0; }
void cSndDrv::ReleaseSound(int) {}
void cSndDrv::ReleaseAllSounds() {}
int cSndDrv::Set3(FLS_ENUMS, void*, int) { return 0; }
int cSndDrv::SetDV3(FLS_ENUMS, const tVect3&) { return 0; }
int cSndDrv::SetDF(FLS_ENUMS, float) { return 0; }
int cSndDrv::SetIDV3(int, FLS_ENUMS, const tVect3&) { return 0; }
int cSndDrv::Set(int, FLS_ENUMS, float) { return 0; }
int cSndDrv::Get3(FLS_ENUMS, void*, int) { return 0; }
int cSndDrv::GetDV3(FLS_ENUMS, tVect3&) { return 0; }
int cSndDrv::GetDF(FLS_ENUMS, float&) { return 0; }
int cSndDrv::GetIDV3(int, FLS_ENUMS, tVect3&) { return 0; }
int cSndDrv::Get(int, FLS_ENUMS, float&) { return 0; }
int cSndDrv::LoadEnvironment(const char*, void*) { return 0; }
// Under the silent driver a preset therefore gets handle 0 rather than -1, and callers that test
// for -1 treat it as held; DeleteEnvironment then does nothing with it.
int cSndDrv::LoadEnvironment(const char*) { return 0; }
void cSndDrv::DeleteEnvironment(int) {}
int cSndDrv::LoadEnvironmentScript(const char*) { return 0; }
int cSndDrv::SaveEnvironmentScript(const char*) { return 0; }

// The null driver: success everywhere, nothing sounds, nothing is read.
int cSndDrvNull::Init(HWND) { return 1; }
// Zero is a valid handle here, since failure is -1.
int cSndDrvNull::NewSound(const char*, int, int, int) { return 0; }
int cSndDrvNull::NewStreamingSound(const char*, int, int) { return 0; }
float cSndDrvNull::GetSampleLength(const char*, int) { return 0.5f; }
int cSndDrvNull::Play(int, int) { return 1; }
int cSndDrvNull::Stop(int) { return 1; }
int cSndDrvNull::RefreshSound(float) { return 1; }
int cSndDrvNull::Set3(FLS_ENUMS, void*, int) { return 1; }
int cSndDrvNull::SetDV3(FLS_ENUMS, const tVect3&) { return 1; }
int cSndDrvNull::SetDF(FLS_ENUMS, float) { return 1; }
int cSndDrvNull::SetIDV3(int, FLS_ENUMS, const tVect3&) { return 1; }
int cSndDrvNull::Set(int, FLS_ENUMS, float) { return 1; }
int cSndDrvNull::Get3(FLS_ENUMS, void*, int) { return 1; }
int cSndDrvNull::GetDV3(FLS_ENUMS, tVect3&) { return 1; }
int cSndDrvNull::GetDF(FLS_ENUMS, float&) { return 1; }
int cSndDrvNull::GetIDV3(int, FLS_ENUMS, tVect3&) { return 1; }
int cSndDrvNull::Get(int, FLS_ENUMS, float&) { return 1; }
int cSndDrvNull::LoadEnvironmentScript(const char*) { return 1; }

float cSndDrvEAX::Gain2DB(float gain)
{
    GUARD_BEGIN("cSndDrvEAX::Gain2DB");
    // This test also keeps zero out of the division below.
    if (gain <= 0.0f)
        return -100.0f;
    if (gain >= 100.0f)
        return 0.0f;
    // A gain of 50 gives -20 log10(2), about -6.02 dB, and a gain of 10 gives -20 dB.
    return -20.0f * std::log10(100.0f / gain);
    GUARD_END;
}

float cSndDrvEAX::DB2Gain(float db)
{
    GUARD_BEGIN("cSndDrvEAX::DB2Gain");
    if (db > 0.0f)
        return 100.0f;
    // The inverse of Gain2DB: -20 dB gives 100 / 10^1 = 10 percent, and 0 dB comes through here as
    // 100. Exactly -100 falls to the silent case below.
    if (db > -100.0f)
        return 100.0f / std::pow(10.0f, -0.05f * db);
    return 0.0f;
    GUARD_END;
}

// While this is null, CreateSoundDevice makes the DirectSound driver.
static tSoundDeviceFactory s_pDeviceFactory = nullptr;

void SetSoundDeviceFactory(tSoundDeviceFactory factory)
{
    s_pDeviceFactory = factory;
}

cSndDrv* CreateSoundDevice()
{
    GUARD_BEGIN("CreateSoundDevice");
    if (s_pDeviceFactory)
        return s_pDeviceFactory();
    // Only this path sets g_pSndDrvDS; a driver made by a factory leaves that pointer as it was.
    g_pSndDrvDS = snew<cSndDrvDS>();
    return g_pSndDrvDS;
    GUARD_END;
}
