// The stand-in's process-wide state: configuration, backend choice,
// injected failures, the call log, the live devices and the COM classes.
#include "platform/dsound/sim_config.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dsound/front_end.h"

// Identifiers: the EAX ones as EAX 3.0 fixes them, the rest the stand-in's own.
namespace {
// Ids made here differ only in their first field: MakeGuid(10) begins with 0x7A3D500A. Each n may
// therefore be used once, or two classes or interfaces would compare equal.
constexpr GUID MakeGuid(uint32_t n)
{
    return GUID{0x7A3D5000u + n, 0x5D50, 0x4E11, {0x9A, 0x17, 0x44, 0x53, 0x4F, 0x55, 0x4E, 0x44}};
}
}   // namespace

const GUID CLSID_DirectSound = MakeGuid(1);
const GUID IID_IDirectSound = MakeGuid(2);
const GUID IID_IDirectSound8 = MakeGuid(3);
const GUID IID_IDirectSoundBuffer = MakeGuid(4);
const GUID IID_IDirectSound3DBuffer = MakeGuid(5);
const GUID IID_IDirectSound3DListener = MakeGuid(6);
const GUID IID_IKsPropertySet = MakeGuid(7);
const GUID IID_IDirectSoundNotify = MakeGuid(8);
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Copied from GUID_NULL, so it has to stay below that definition, and the two compare equal.
const GUID DS3DALG_DEFAULT = GUID_NULL;
const GUID DS3DALG_NO_VIRTUALIZATION = MakeGuid(9);
const GUID DS3DALG_HRTF_FULL = MakeGuid(10);
const GUID DS3DALG_HRTF_LIGHT = MakeGuid(11);
const GUID CLSID_EAXDirectSound = {0x4FF53B81, 0x1CE0, 0x11D3, {0xAA, 0xB8, 0x00, 0xA0, 0xC9, 0x59, 0x49, 0xD5}};
const GUID DSPROPSETID_EAX30_ListenerProperties = {0xA8FA6882, 0xB476, 0x11D3,
                                                   {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const GUID DSPROPSETID_EAX30_BufferProperties = {0xA8FA6881, 0xB476, 0x11D3,
                                                 {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};

namespace dsoundsim {

namespace {

// Lines kept at most; later ones are dropped (a forgotten log must not eat memory).
constexpr size_t kMaxLines = 200000;

// A failure waiting to happen. remaining counts down with calls of method; the call that brings it
// to 0 gets code, and the entry is then erased.
struct tFault
{
    std::string method;
    int remaining;
    HRESULT code;
};

struct tState
{
    dssim::tDeviceConfig device;
    std::string backend;   // the setting; empty: the environment decides
    std::vector<tFault> faults;
    std::vector<std::string> lines;
    // Not owned: UnregisterDevice takes a pointer out without releasing it.
    std::vector<cDevice*> devices;
    // ResetConfig leaves this and devices alone, since objects may outlive a reset.
    int live = 0;
    dssim::eOpenALDevice openal = dssim::eOpenALDevice::Default;
};

tState& State()
{
    static tState* state = new tState;   // objects may be released from static destructors
    return *state;
}

// Creates a device under the front lock and hands out the interface asked for. By COM's counting,
// the Release after QueryInterface gives back the creation reference, so the caller holds only its
// own, and a refused interface leaves no device behind.
HRESULT MakeDevice(bool eaxClass, REFIID iid, void** object)
{
    tHold hold(FrontLock());
    if (!DirectSoundOffered() || !DeviceConfig().directSound || (eaxClass && !DeviceConfig().eaxClass))
        return REGDB_E_CLASSNOTREG;
    cDevice* device = new cDevice(eaxClass);
    // Only the OpenAL backend is asked this, and only once the device exists, because the answer
    // comes from its backend. With "record" the EAX class is created whatever Eax() says.
    if (eaxClass && (!device->Backend() || !device->Backend()->Eax()) && dssim::BackendName() == "openal")
    {
        // The EAX class exists exactly where the device can play its reverb.
        device->Release();
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT hr = device->QueryInterface(iid, object);
    // Logged before the Release below, which may destroy the device whose id is read here.
    DSSIM_LOG(device, hr, "CoCreateInstance(%s) = %s", eaxClass ? "EAXDirectSound" : "DirectSound", device->Id());
    device->Release();
    return hr;
}

HRESULT MakeEaxDevice(REFIID iid, void** object) { return MakeDevice(true, iid, object); }
HRESULT MakeStandardDevice(REFIID iid, void** object) { return MakeDevice(false, iid, object); }

// The constructor of g_registration runs during static initialization, so both classes are
// registered without an explicit call. It stands below the class ids it passes on.
struct tRegistration
{
    tRegistration()
    {
        RegisterComClass(CLSID_EAXDirectSound, MakeEaxDevice);
        RegisterComClass(CLSID_DirectSound, MakeStandardDevice);
    }
} g_registration;

}   // namespace

// Recursive because holders call functions that lock again: MakeDevice holds it while BackendName
// takes it, which would deadlock with a plain mutex. It is never freed, so static destructors can
// still lock it.
std::recursive_mutex& FrontLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

const dssim::tDeviceConfig& DeviceConfig() { return State().device; }
std::vector<cDevice*>& Devices() { return State().devices; }
// Returns a reference, so a caller changes the very counter LiveObjects reads.
int& LiveCount() { return State().live; }

cMessageSink& Messages()
{
    static cMessageSink* sink = new cMessageSink;
    return *sink;
}

// Counts one call of method and answers the failure due for it, or DS_OK. After FailCall("Lock",
// 2, code), the first Lock lowers remaining to 1 and passes; the second reaches 0, returns code
// and removes the entry, so the third passes again.
HRESULT InjectedFault(const char* method)
{
    std::vector<tFault>& faults = State().faults;
    for (size_t i = 0; i < faults.size(); i++)
        if (faults[i].method == method && --faults[i].remaining == 0)
        {
            // Copied out first, as erase destroys the entry.
            HRESULT code = faults[i].code;
            faults.erase(faults.begin() + long(i));
            return code;
        }
    return DS_OK;
}

bool DirectSoundOffered()
{
    return dssim::BackendName() != "none";
}

// Null for "none". Only the OpenAL backend is told which class the device came from.
cSoundBackend* MakeBackend(bool eaxClass)
{
    const std::string name = dssim::BackendName();
    return name == "record" ? CreateRecordBackend() : name == "openal" ? CreateOpenALBackend(eaxClass) : nullptr;
}

dssim::eOpenALDevice OpenALDeviceChoice()
{
    return State().openal;
}

// Text beyond 511 characters is cut, and a full log keeps its oldest lines.
void LogLine(const char* format, ...)
{
    std::vector<std::string>& lines = State().lines;
    if (lines.size() >= kMaxLines)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    lines.push_back(text);
}

// The finished text goes on through "%s", so a percent sign in it is not read as a format. Its 400
// bytes leave room in LogLine's 512 for the result name. Success codes other than DS_OK, such as
// DS_NO_VIRTUALIZATION, are named too.
void LogCall(HRESULT hr, const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (hr == DS_OK)
        LogLine("%s", text);
    else
        LogLine("%s -> %s", text, dssim::ResultName(hr).c_str());
}

// Names appear in table order, joined by "|": CTRLVOLUME with CTRL3D gives "CTRL3D|CTRLVOLUME".
// Each named bit is cleared, so what remains is unknown and is added in hex; no flags at all give
// "0".
std::string FlagNames(DWORD flags)
{
    static const struct
    {
        DWORD flag;
        const char* name;
    } kFlags[] = {
        {DSBCAPS_PRIMARYBUFFER, "PRIMARYBUFFER"}, {DSBCAPS_STATIC, "STATIC"},
        {DSBCAPS_LOCHARDWARE, "LOCHARDWARE"},     {DSBCAPS_LOCSOFTWARE, "LOCSOFTWARE"},
        {DSBCAPS_CTRL3D, "CTRL3D"},               {DSBCAPS_CTRLFREQUENCY, "CTRLFREQUENCY"},
        {DSBCAPS_CTRLPAN, "CTRLPAN"},             {DSBCAPS_CTRLVOLUME, "CTRLVOLUME"},
        {DSBCAPS_CTRLPOSITIONNOTIFY, "CTRLPOSITIONNOTIFY"}, {DSBCAPS_STICKYFOCUS, "STICKYFOCUS"},
        {DSBCAPS_GLOBALFOCUS, "GLOBALFOCUS"},     {DSBCAPS_GETCURRENTPOSITION2, "GETCURRENTPOSITION2"},
        {DSBCAPS_MUTE3DATMAXDISTANCE, "MUTE3DATMAXDISTANCE"},
    };
    std::string text;
    for (const auto& f : kFlags)
        if (flags & f.flag)
        {
            text += text.empty() ? "" : "|";
            text += f.name;
            flags &= ~f.flag;
        }
    if (flags)
    {
        char rest[16];
        snprintf(rest, sizeof(rest), "0x%X", flags);
        text += text.empty() ? "" : "|";
        text += rest;
    }
    return text.empty() ? "0" : text;
}

void RegisterDevice(cDevice* device) { State().devices.push_back(device); }

// A device that is not in the list is ignored.
void UnregisterDevice(cDevice* device)
{
    std::vector<cDevice*>& d = State().devices;
    d.erase(std::remove(d.begin(), d.end(), device), d.end());
}

// Advances devices in the order they registered. Advance must not register or unregister a device,
// as that would invalidate this loop's iterators.
void AdvanceAll(DWORD milliseconds)
{
    for (cDevice* device : State().devices)
        device->Advance(milliseconds);
}

}   // namespace dsoundsim

namespace dssim {

using namespace dsoundsim;

namespace {
// Milliseconds summed by AdvanceSoundTime since the last ResetConfig.
uint64_t g_soundTime = 0;
}

// Live devices, their count and the message callback stay as they are.
void ResetConfig()
{
    tHold hold(FrontLock());
    tState& s = State();
    s.device = tDeviceConfig();
    s.backend.clear();
    s.faults.clear();
    s.lines.clear();
    s.openal = eOpenALDevice::Default;
    g_soundTime = 0;
}

void SetOpenALDevice(eOpenALDevice device)
{
    tHold hold(FrontLock());
    State().openal = device;
}

void SetDevice(const tDeviceConfig& device)
{
    tHold hold(FrontLock());
    State().device = device;
}

// Null or an empty name hands the choice back to the environment.
void SetBackend(const char* name)
{
    tHold hold(FrontLock());
    State().backend = name ? name : "";
}

// The environment is read on each call while no setting exists. An unknown name counts as "none",
// and an unknown setting does not fall back to the environment.
std::string BackendName()
{
    tHold hold(FrontLock());
    std::string name = State().backend;
    if (name.empty())
    {
        const char* env = getenv("TARVIK_SOUND_BACKEND");
        name = env && *env ? env : "none";
    }
    return name == "record" || name == "openal" ? name : "none";
}

void FailCall(const char* method, int k, HRESULT code)
{
    tHold hold(FrontLock());
    // A k below 1 is ignored: InjectedFault decrements before comparing with 0, so such an entry
    // would never fire.
    if (method && k >= 1)
        State().faults.push_back({method, k, code});
}

void AdvanceSoundTime(DWORD milliseconds)
{
    tHold hold(FrontLock());
    // The clock moves before the devices, so SoundTimeMs already gives the new time to code run
    // from Advance.
    g_soundTime += milliseconds;
    AdvanceAll(milliseconds);
}

uint64_t SoundTimeMs()
{
    tHold hold(FrontLock());
    return g_soundTime;
}

// The live list, not a copy: later calls add to it, and ClearCallLog or ResetConfig empties it.
const std::vector<std::string>& CallLogLines()
{
    return State().lines;
}

void ClearCallLog()
{
    tHold hold(FrontLock());
    State().lines.clear();
}

// The first match wins, so of constants sharing a value the earlier name is given.
std::string ResultName(HRESULT result)
{
    static const struct
    {
        HRESULT code;
        const char* name;
    } kResults[] = {
        {DS_OK, "DS_OK"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {CLASS_E_NOAGGREGATION, "DSERR_NOAGGREGATION"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
        {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
    };
    for (const auto& r : kResults)
        if (r.code == result)
            return r.name;
    char text[16];
    // Unsigned, so a negative result prints as eight digits: -1 becomes 0xFFFFFFFF.
    snprintf(text, sizeof(text), "0x%08X", uint32_t(result));
    return text;
}

void SetMessageCallback(tMessageCallback callback)
{
    Messages().SetCallback(callback);
}

int LiveObjects()
{
    tHold hold(FrontLock());
    return State().live;
}

}   // namespace dssim
