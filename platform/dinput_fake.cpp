// Scripted DirectInput devices.
#include <array>
#include <cstdio>
#include <map>

#include "platform/dinput_device.h"

namespace {

// Supplies DirectInput devices from a script held in one global, g_fake. The DIFake functions fill
// and change it, while g_fakeSource reads it to list devices and build cDIDevice objects. A device
// number ties everything together: for a game device it is the index in the device list and also
// yields its GUID, and input, failures and effects are filed under it. DIFakeEnable comes first,
// because it wipes the script.
typedef std::array<HRESULT, DICALL_COUNT> tFailures;

struct tFakeState
{
    bool enabled = false;
    std::vector<tDIFakeGameDevice> devices;
    // Parallel to devices, so both must grow together. Unplugging sets a flag and removes nothing,
    // which keeps the other device numbers valid.
    std::vector<bool> unplugged;
    std::map<int, tFailures> failures;   // by device number
    HRESULT createFailure = DI_OK;
    // An effect's handle is its index here, so records stay in place after release.
    std::vector<tDIFakeEffect> effects;
    std::map<int, int> autoCenter;
    DWORD time = 0;
};

tFakeState g_fake;

// Uses find, so asking about a device without scripted failures adds no entry.
HRESULT FailureOf(int device, eDICall call)
{
    auto found = g_fake.failures.find(device);
    return found == g_fake.failures.end() ? DI_OK : found->second[call];
}

// The force feedback of a fake game device: every effect is recorded.
class cFakeHaptic final : public cDIHaptic
{
public:
    explicit cFakeHaptic(int device) : m_nDevice(device) {}

    // DICALL_CREATEEFFECT is not looked up here, since cDIDevice::CreateEffect has already tested
    // it.
    HRESULT Create(const GUID& type, const DIEFFECT& effect, int* handle) override
    {
        tDIFakeEffect record = {};
        record.device = m_nDevice;
        record.type = type;
        record.created = effect;
        // These point into the caller's memory, which may be gone when the record is read. Store
        // copies the parameters themselves where it knows their size.
        record.created.rgdwAxes = nullptr;
        record.created.rglDirection = nullptr;
        record.created.lpEnvelope = nullptr;
        record.created.lpvTypeSpecificParams = nullptr;
        Store(record, effect);
        *handle = static_cast<int>(g_fake.effects.size());
        g_fake.effects.push_back(record);
        return DI_OK;
    }
    HRESULT Start(int handle, DWORD) override
    {
        ++g_fake.effects[static_cast<size_t>(handle)].starts;
        return DI_OK;
    }
    HRESULT Stop(int) override { return DI_OK; }
    HRESULT Update(int handle, const DIEFFECT& effect) override
    {
        // Looked up on each call, because the haptic has no device to ask and may outlive it. A
        // failed update is neither stored nor counted.
        HRESULT failure = FailureOf(m_nDevice, DICALL_SETPARAMETERS);
        if (FAILED(failure))
            return failure;
        tDIFakeEffect& record = g_fake.effects[static_cast<size_t>(handle)];
        Store(record, effect);
        ++record.updates;
        return DI_OK;
    }
    void Destroy(int handle) override { g_fake.effects[static_cast<size_t>(handle)].released = 1; }
    HRESULT SetAutoCenter(int on) override
    {
        g_fake.autoCenter[m_nDevice] = on;
        return DI_OK;
    }

private:
    // The parameters are untyped, so their byte size decides what they are. Null or any other size
    // leaves the record as it was; so does an array of two conditions, being twice as large.
    static void Store(tDIFakeEffect& record, const DIEFFECT& effect)
    {
        if (!effect.lpvTypeSpecificParams)
            return;
        if (effect.cbTypeSpecificParams == sizeof(DIPERIODIC))
            record.periodic = *static_cast<const DIPERIODIC*>(effect.lpvTypeSpecificParams);
        else if (effect.cbTypeSpecificParams == sizeof(DICONDITION))
            record.condition = *static_cast<const DICONDITION*>(effect.lpvTypeSpecificParams);
    }

    int m_nDevice;
};

class cFakeSource final : public cDISource
{
public:
    HRESULT Open() override { return g_fake.createFailure; }
    void Close() override {}

    void ListGameDevices(std::vector<DIDEVICEINSTANCEA>& out) override
    {
        for (size_t i = 0; i < g_fake.devices.size(); ++i)
        {
            // Skips the entry but keeps the numbering: with device 1 of three unplugged, GUIDs 0
            // and 2 are listed.
            if (g_fake.unplugged[i])
                continue;
            DIDEVICEINSTANCEA instance = {};
            instance.dwSize = sizeof(instance);
            instance.guidInstance = instance.guidProduct = GameInstance(static_cast<uint32_t>(i));
            instance.dwDevType = g_fake.devices[i].devType;
            snprintf(instance.tszProductName, sizeof(instance.tszProductName), "%s", g_fake.devices[i].name);
            snprintf(instance.tszInstanceName, sizeof(instance.tszInstanceName), "%s", g_fake.devices[i].name);
            out.push_back(instance);
        }
    }

    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out) override
    {
        if (instance == GUID_SysKeyboard)
            return Make(DIFAKE_KEYBOARD, KeyboardDesc(), DISTREAM_KEYBOARD, nullptr, out);
        if (instance == GUID_SysMouse)
            return Make(DIFAKE_MOUSE, MouseDesc(), DISTREAM_MOUSE, nullptr, out);
        for (size_t i = 0; i < g_fake.devices.size(); ++i)
        {
            if (instance != GameInstance(static_cast<uint32_t>(i)))
                continue;
            // Answers as for an unknown GUID, even if the caller listed the device before it was
            // unplugged.
            if (g_fake.unplugged[i])
                return DIERR_DEVICENOTREG;
            const tDIFakeGameDevice& fake = g_fake.devices[i];
            tDIDeviceDesc desc;
            desc.instance = instance;
            desc.devType = fake.devType;
            desc.capsFlags = fake.capsFlags;
            desc.name = fake.name;
            AddJoystickObjects(desc, fake.axes, fake.sliders, fake.buttons, fake.povs);
            std::shared_ptr<cDIHaptic> haptic;
            // Without this flag the haptic stays null, any scripted effects are ignored, and the
            // device refuses effects and auto-centering. With it, an empty effect list means the
            // standard set.
            if (fake.capsFlags & DIDC_FORCEFEEDBACK)
            {
                haptic = std::make_shared<cFakeHaptic>(static_cast<int>(i));
                if (fake.effects.empty())
                    AddStandardEffects(desc);
                for (const auto& effect : fake.effects)
                    AddEffect(desc, *effect.first, effect.second, "Effect");
            }
            return Make(static_cast<int>(i), desc, DISTREAM_GAME, std::move(haptic), out);
        }
        return DIERR_DEVICENOTREG;
    }

private:
    HRESULT Make(int device, const tDIDeviceDesc& desc, eDIStream stream, std::shared_ptr<cDIHaptic> haptic,
                 IDirectInputDevice8** out)
    {
        HRESULT failure = FailureOf(device, DICALL_CREATEDEVICE);
        if (FAILED(failure))
            return failure;
        // Passes this as the source, the same address the DIFake functions use to reach the
        // device. Nothing was opened for it, so there is no release callback.
        cDIDevice* made = new cDIDevice(desc, this, stream, device, std::move(haptic), nullptr);
        // A device consults its own table, so failures scripted before it was made are copied in.
        for (int call = 0; call < DICALL_COUNT; ++call)
            made->SetFailure(static_cast<eDICall>(call), FailureOf(device, static_cast<eDICall>(call)));
        *out = made;
        return DI_OK;
    }
};

cFakeSource g_fakeSource;

// Any number other than the two special ones counts as a game device.
eDIStream StreamOf(int device)
{
    return device == DIFAKE_KEYBOARD ? DISTREAM_KEYBOARD : device == DIFAKE_MOUSE ? DISTREAM_MOUSE : DISTREAM_GAME;
}

}   // namespace

cDISource* DIFakeSource()
{
    return g_fake.enabled ? &g_fakeSource : nullptr;
}

// Resets the whole script whether turning on or off. Effects should be released beforehand, as
// their handles index the list emptied here.
void DIFakeEnable(int on)
{
    g_fake = tFakeState();
    g_fake.enabled = on != 0;
}

// Returns the new index: the first device is 0.
int DIFakeAttach(const tDIFakeGameDevice& device)
{
    g_fake.devices.push_back(device);
    g_fake.unplugged.push_back(false);
    return static_cast<int>(g_fake.devices.size()) - 1;
}

void DIFakePush(int device, DWORD offset, DWORD data)
{
    // The clock advances by one per push, even if no device takes the element, so the first push
    // after a reset has time 1.
    cDIDevice::Feed(&g_fakeSource, StreamOf(device), device, offset, data, ++g_fake.time);
}

void DIFakeUnplug(int device)
{
    // The keyboard and mouse have no entry in the list, hence the range check. The flag stops new
    // listing and creation; the call below reaches devices already made.
    if (device >= 0 && static_cast<size_t>(device) < g_fake.unplugged.size())
        g_fake.unplugged[static_cast<size_t>(device)] = true;
    cDIDevice::Unplug(&g_fakeSource, StreamOf(device), device);
}

void DIFakeLoseInput(int device)
{
    cDIDevice::Lose(&g_fakeSource, StreamOf(device), device);
}

void DIFakeFail(int device, eDICall call, HRESULT result)
{
    // The entry starts as all DI_OK, and emplace keeps an existing one, so failures of different
    // calls add up. The result is stored for devices made later and also sent to those alive now.
    auto inserted = g_fake.failures.emplace(device, tFailures{});
    inserted.first->second[call] = result;
    cDIDevice::SetFailure(&g_fakeSource, StreamOf(device), device, call, result);
}

void DIFakeFailCreate(HRESULT result)
{
    // Returned by Open, so it affects the next DirectInput8Create and not objects already made.
    g_fake.createFailure = result;
}

// Refers to the live list, so later effects show up in it. References to single records may dangle
// once another effect is created.
const std::vector<tDIFakeEffect>& DIFakeEffects()
{
    return g_fake.effects;
}

// Gives -1 until auto-centering has been set for the device, then the last value: 0 for off, 1 for
// on.
int DIFakeAutoCenter(int device)
{
    auto found = g_fake.autoCenter.find(device);
    return found == g_fake.autoCenter.end() ? -1 : found->second;
}
