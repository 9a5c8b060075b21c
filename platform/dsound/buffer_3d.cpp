// The 3D interfaces of buffers and of the listener (immediate or deferred
// until CommitDeferredSettings), the EAX 3.0 property sets and the
// notification positions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/front_end.h"

namespace dsoundsim {

namespace {

// Writes the value low byte first, whatever the host's byte order: -1000 is 0xFFFFFC18 and is
// stored as 18 FC FF FF. The cast to unsigned makes the shift of a negative value well defined.
void PutI32(uint8_t* block, size_t at, int32_t v)
{
    for (int k = 0; k < 4; k++)
        block[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
}

// Stores the float's bit pattern through PutI32, so 1.0f (0x3F800000) becomes 00 00 80 3F. The
// memcpy reads the bits without breaking the aliasing rules.
void PutF32(uint8_t* block, size_t at, float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    PutI32(block, at, int32_t(bits));
}

bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gatekeeper for c3D::Change: a block that fails here reaches neither the deferred nor the current
// settings. A NaN distance fails because comparisons with NaN are false, and a finite maximum that
// is at least the minimum keeps the minimum finite too. Equal cone angles are allowed, and
// Default3D relies on that with 360 and 360.
bool Valid3D(const DS3DBUFFER& p)
{
    return p.dwSize == sizeof(DS3DBUFFER) && Finite(p.vPosition) && Finite(p.vVelocity) &&
           Finite(p.vConeOrientation) && p.dwInsideConeAngle <= 360 && p.dwOutsideConeAngle <= 360 &&
           p.dwInsideConeAngle <= p.dwOutsideConeAngle && p.lConeOutsideVolume >= DSBVOLUME_MIN &&
           p.lConeOutsideVolume <= DSBVOLUME_MAX && p.flMinDistance > 0 && p.flMaxDistance >= p.flMinDistance &&
           std::isfinite(p.flMaxDistance) && p.dwMode <= DS3DMODE_DISABLE;
}

// The same gate for cListener::Change. The distance factor must be above zero, while rolloff and
// Doppler factors may be exactly 0 and go up to 10. The orientation vectors are checked only for
// being finite, not for length or for being perpendicular.
bool ValidListener(const DS3DLISTENER& l)
{
    return l.dwSize == sizeof(DS3DLISTENER) && Finite(l.vPosition) && Finite(l.vVelocity) &&
           Finite(l.vOrientFront) && Finite(l.vOrientTop) && l.flDistanceFactor > 0 && l.flRolloffFactor >= 0 &&
           l.flRolloffFactor <= 10 && l.flDopplerFactor >= 0 && l.flDopplerFactor <= 10;
}

// Byte offsets of the single EAX 3.0 buffer fields a setting may address.
int BufferFieldOffset(ULONG property)
{
    // The -1 for other properties lets Set and Get tell a single 4-byte field from the whole
    // 72-byte block by testing for >= 0.
    switch (property)
    {
    case DSPROPERTY_EAXBUFFER_ROOM: return 8;
    case DSPROPERTY_EAXBUFFER_OBSTRUCTION: return 16;
    case DSPROPERTY_EAXBUFFER_OCCLUSION: return 24;
    case DSPROPERTY_EAXBUFFER_EXCLUSION: return 40;
    default: return -1;
    }
}

}   // namespace

// Fills a 112-byte block, the size that Set and Get use for the listener's ALLPARAMETERS. The
// caller must provide that many bytes, since the last write covers 108 to 111.
void DefaultListenerReverb(uint8_t* b)
{
    // Clearing first matters: bytes 44 to 55 and 64 to 75 are not written below and have to read
    // as zero.
    memset(b, 0, 112);
    PutI32(b, 0, 0);
    // Offset 4 is also the field that Set and Get address on its own for ENVIRONMENTSIZE, so the
    // two places must agree.
    PutF32(b, 4, 7.5f);
    PutF32(b, 8, 1.0f);
    PutI32(b, 12, -1000);
    PutI32(b, 16, -100);
    PutI32(b, 20, 0);
    PutF32(b, 24, 1.49f);
    PutF32(b, 28, 0.83f);
    PutF32(b, 32, 1.0f);
    PutI32(b, 36, -2602);
    PutF32(b, 40, 0.007f);
    PutI32(b, 56, 200);
    PutF32(b, 60, 0.011f);
    PutF32(b, 76, 0.25f);
    PutF32(b, 80, 0.0f);
    PutF32(b, 84, 0.25f);
    PutF32(b, 88, 0.0f);
    PutF32(b, 92, -5.0f);
    PutF32(b, 96, 5000.0f);
    PutF32(b, 100, 250.0f);
    PutF32(b, 104, 0.0f);
    PutI32(b, 108, 0x3F);
}

// Fills the 72-byte block of one buffer. The four fields that BufferFieldOffset knows, at 8, 16,
// 24 and 40, get no write of their own and so start at zero from the memset.
void DefaultBufferReverb(uint8_t* b)
{
    memset(b, 0, 72);
    PutF32(b, 28, 0.25f);
    PutF32(b, 32, 1.5f);
    PutF32(b, 36, 1.0f);
    PutF32(b, 44, 1.0f);
    PutF32(b, 64, 1.0f);
    PutI32(b, 68, 7);
}

// The result has to pass Valid3D, because the single-value setters change one field of a full
// block and have the whole block checked again. A minimum distance left at zero, for example,
// would make every SetPosition fail. The outside cone volume stays 0, which is DSBVOLUME_MAX.
DS3DBUFFER Default3D()
{
    DS3DBUFFER p = {};
    p.dwSize = sizeof(DS3DBUFFER);
    p.dwInsideConeAngle = p.dwOutsideConeAngle = 360;
    p.vConeOrientation = {0, 0, 1};
    p.flMinDistance = 1.0f;
    p.flMaxDistance = 1e9f;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

// Makes the deferred 3D block current and hands it to the backend; with nothing pending the
// backend isn't called. cDevice::Commit runs this for its listed buffers inside one batch.
void cBuffer::Commit()
{
    if (m_3dPending)
    {
        m_3d = m_3dDeferred;
        m_3dPending = false;
        m_device->Backend()->Set3D(this, m_3d);
    }
}

// The reverb counterpart of Commit, with its own pending flag, so 3D and EAX settings are
// committed independently. It is reached from cDevice::CommitReverb and also directly from
// cProperties::Set for a single buffer.
void cBuffer::CommitReverb()
{
    if (m_reverbPending)
    {
        // The whole block is copied, so fields deferred by several Set calls take effect together.
        memcpy(m_reverb, m_reverbDeferred, sizeof(m_reverb));
        m_reverbPending = false;
        m_device->Backend()->SetBufferReverb(this, m_reverb);
    }
}

// ---- 3D buffer

HRESULT cBuffer::c3D::GetAllParameters(DS3DBUFFER* parameters)
{
    // Reports the current settings: a deferred change doesn't show up here until it is committed.
    // The caller must fill in dwSize beforehand, or the call is refused and the block stays
    // untouched.
    tHold hold(FrontLock());
    HRESULT hr = !parameters || parameters->dwSize != sizeof(DS3DBUFFER) ? DSERR_INVALIDPARAM : DS_OK;
    if (hr == DS_OK)
        *parameters = m_owner->m_3d;
    DSSIM_LOG(m_owner->m_device, hr, "%s.GetAllParameters()", m_owner->Id());
    return hr;
}

// Common end of the 3D setters. It takes a complete block, validates it, stores it and logs the
// call. Callers hold the front lock already, and a refused block leaves current, deferred and
// pending state as they were.
HRESULT cBuffer::c3D::Change(const char* method, const DS3DBUFFER& to, DWORD apply, const char* what)
{
    // DS3D_IMMEDIATE is 0 and DS3D_DEFERRED is 1, so a larger value is an invalid mode.
    HRESULT hr = apply > DS3D_DEFERRED || !Valid3D(to) ? DSERR_INVALIDPARAM : DS_OK;
    if (hr == DS_OK)
    {
        // Stored for immediate settings too, so the deferred block stays the newest one and the
        // next setter builds on it. After a deferred SetPosition(1, 2, 3), an immediate
        // SetVelocity carries that position along and clears the pending flag.
        m_owner->m_3dDeferred = to;
        if (apply == DS3D_DEFERRED)
            m_owner->m_3dPending = true;
        else
        {
            m_owner->m_3dPending = false;   // an immediate setting brings the pending ones with it
            m_owner->m_3d = to;
            m_owner->m_device->Backend()->Set3D(m_owner, to);
        }
    }
    DSSIM_LOG(m_owner->m_device, hr, "%s.%s(%s, %s)", m_owner->Id(), method, what,
              apply == DS3D_DEFERRED ? "DEFERRED" : "IMMEDIATE");
    return hr;
}

// Null is caught here because Change takes a reference. The block replaces all settings, including
// ones still pending.
HRESULT cBuffer::c3D::SetAllParameters(const DS3DBUFFER* parameters, DWORD apply)
{
    tHold hold(FrontLock());
    if (!parameters)
    {
        DSSIM_LOG(m_owner->m_device, DSERR_INVALIDPARAM, "%s.SetAllParameters(null)", m_owner->Id());
        return DSERR_INVALIDPARAM;
    }
    return Change("SetAllParameters", *parameters, apply, "...");
}

HRESULT cBuffer::c3D::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    tHold hold(FrontLock());
    // Starting from the deferred block rather than the current one lets consecutive deferred
    // setters add up; from m_3d, the second would undo the first.
    DS3DBUFFER to = m_owner->m_3dDeferred;
    to.vPosition = {x, y, z};
    char what[64] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g, %g, %g", x, y, z);
    return Change("SetPosition", to, apply, what);
}

HRESULT cBuffer::c3D::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DBUFFER to = m_owner->m_3dDeferred;
    to.vVelocity = {x, y, z};
    char what[64] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g, %g, %g", x, y, z);
    return Change("SetVelocity", to, apply, what);
}

// A mode above DS3DMODE_DISABLE is refused by Valid3D inside Change, so no check is needed here.
HRESULT cBuffer::c3D::SetMode(DWORD mode, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DBUFFER to = m_owner->m_3dDeferred;
    to.dwMode = mode;
    char what[16] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%u", mode);
    return Change("SetMode", to, apply, what);
}

// The new minimum is checked against the newest maximum, deferred or not, so the order of calls
// matters. With 1 and 10 in place, SetMinDistance(20) is refused; SetMaxDistance(50) has to come
// first.
HRESULT cBuffer::c3D::SetMinDistance(D3DVALUE distance, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DBUFFER to = m_owner->m_3dDeferred;
    to.flMinDistance = distance;
    char what[32] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g", distance);
    return Change("SetMinDistance", to, apply, what);
}

// The reverse order applies when shrinking the range: a maximum below the stored minimum is
// refused, so lower the minimum first.
HRESULT cBuffer::c3D::SetMaxDistance(D3DVALUE distance, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DBUFFER to = m_owner->m_3dDeferred;
    to.flMaxDistance = distance;
    char what[32] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g", distance);
    return Change("SetMaxDistance", to, apply, what);
}

// ---- listener

HRESULT cBuffer::cListener::GetAllParameters(DS3DLISTENER* parameters)
{
    // The listener's state lives in the device, so the listener interfaces of all its buffers read
    // and change the same block. As with the 3D buffer, only committed values are returned.
    tHold hold(FrontLock());
    HRESULT hr = !parameters || parameters->dwSize != sizeof(DS3DLISTENER) ? DSERR_INVALIDPARAM : DS_OK;
    if (hr == DS_OK)
        *parameters = m_owner->m_device->m_listener;
    DSSIM_LOG(m_owner->m_device, hr, "listener.GetAllParameters()");
    return hr;
}

// Works like c3D::Change but on the device's listener block. An immediate setting also brings
// pending listener values with it, yet leaves the buffers' pending 3D settings waiting for
// CommitDeferredSettings.
HRESULT cBuffer::cListener::Change(const char* method, const DS3DLISTENER& to, DWORD apply, const char* what)
{
    cDevice* d = m_owner->m_device;
    HRESULT hr = apply > DS3D_DEFERRED || !ValidListener(to) ? DSERR_INVALIDPARAM : DS_OK;
    if (hr == DS_OK)
    {
        d->m_listenerDeferred = to;
        if (apply == DS3D_DEFERRED)
            d->m_listenerPending = true;
        else
        {
            d->m_listenerPending = false;
            d->m_listener = to;
            d->Backend()->SetListener(to);
        }
    }
    DSSIM_LOG(d, hr, "listener.%s(%s, %s)", method, what, apply == DS3D_DEFERRED ? "DEFERRED" : "IMMEDIATE");
    return hr;
}

HRESULT cBuffer::cListener::SetAllParameters(const DS3DLISTENER* parameters, DWORD apply)
{
    tHold hold(FrontLock());
    if (!parameters)
    {
        DSSIM_LOG(m_owner->m_device, DSERR_INVALIDPARAM, "listener.SetAllParameters(null)");
        return DSERR_INVALIDPARAM;
    }
    return Change("SetAllParameters", *parameters, apply, "...");
}

HRESULT cBuffer::cListener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    tHold hold(FrontLock());
    // Based on the deferred block, so that earlier uncommitted listener changes are kept.
    DS3DLISTENER to = m_owner->m_device->m_listenerDeferred;
    to.vPosition = {x, y, z};
    char what[64] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g, %g, %g", x, y, z);
    return Change("SetPosition", to, apply, what);
}

HRESULT cBuffer::cListener::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DLISTENER to = m_owner->m_device->m_listenerDeferred;
    to.vVelocity = {x, y, z};
    char what[64] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g, %g, %g", x, y, z);
    return Change("SetVelocity", to, apply, what);
}

// Front and top are replaced in one step, so no half-changed orientation is ever stored.
HRESULT cBuffer::cListener::SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX,
                                           D3DVALUE topY, D3DVALUE topZ, DWORD apply)
{
    tHold hold(FrontLock());
    DS3DLISTENER to = m_owner->m_device->m_listenerDeferred;
    to.vOrientFront = {frontX, frontY, frontZ};
    to.vOrientTop = {topX, topY, topZ};
    char what[128] = "";   // formatted only for the call log
    if (LogsCalls(m_owner->m_device))
        snprintf(what, sizeof(what), "%g, %g, %g, %g, %g, %g", frontX, frontY, frontZ, topX, topY, topZ);
    return Change("SetOrientation", to, apply, what);
}

HRESULT cBuffer::cListener::CommitDeferredSettings()
{
    tHold hold(FrontLock());
    // Covers the listener and the device's listed buffers. Deferred EAX settings aren't included;
    // they wait for the NONE property in Set.
    m_owner->m_device->Commit();
    DSSIM_LOG(m_owner->m_device, DS_OK, "listener.CommitDeferredSettings()");
    return DS_OK;
}

// ---- EAX 3.0 property sets

HRESULT cBuffer::cProperties::QuerySupport(REFGUID set, ULONG id, ULONG* support)
{
    tHold hold(FrontLock());
    HRESULT hr = DS_OK;
    if (!support)
        hr = DSERR_INVALIDPARAM;
    else if (!m_owner->m_device->EaxOffered() ||
             (set != DSPROPSETID_EAX30_ListenerProperties && set != DSPROPSETID_EAX30_BufferProperties))
        hr = E_NOTIMPL;
    else
        *support = id == 1 ? KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET : 0;
    // A caller that looks only at the support value then sees "unsupported" instead of stale data.
    if (hr != DS_OK && support)
        *support = 0;
    DSSIM_LOG(m_owner->m_device, hr, "%s.QuerySupport(%s, %u) = %u", m_owner->Id(),
              set == DSPROPSETID_EAX30_ListenerProperties ? "EAX30_Listener" : "EAX30_Buffer", id,
              support ? *support : 0);
    return hr;
}

// Writes into the deferred reverb block first, then commits at once unless the id carries the
// deferred bit. Surplus data is ignored: only the needed bytes are read. An immediate listener
// setting goes through the device and so also commits pending reverb of its listed buffers, while
// an immediate buffer setting commits that one buffer alone.
HRESULT cBuffer::cProperties::Set(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataLength)
{
    tHold hold(FrontLock());
    cDevice* d = m_owner->m_device;
    const bool listener = set == DSPROPSETID_EAX30_ListenerProperties;
    // The top bit is the deferred flag and the remaining bits are the property: 0x80000001 means
    // property 1, deferred.
    const bool deferred = (id & 0x80000000u) != 0;
    const ULONG property = id & 0x7FFFFFFFu;
    HRESULT hr = DS_OK;
    if (!d->EaxOffered() || (!listener && set != DSPROPSETID_EAX30_BufferProperties))
        hr = E_NOTIMPL;
    else if (listener)
    {
        if (property == DSPROPERTY_EAXLISTENER_NONE)
        {
            // Commits every deferred EAX setting.
            if (!deferred)
                d->CommitReverb();
        }
        else if (property == DSPROPERTY_EAXLISTENER_ALLPARAMETERS || property == DSPROPERTY_EAXLISTENER_ENVIRONMENTSIZE)
        {
            const ULONG need = property == DSPROPERTY_EAXLISTENER_ALLPARAMETERS ? 112 : 4;
            if (!data || dataLength < need)
                hr = DSERR_INVALIDPARAM;
            else
            {
                // The environment size is a single float at offset 4; the full block starts at 0.
                memcpy(d->m_reverbDeferred + (need == 112 ? 0 : 4), data, need);
                d->m_reverbPending = true;
                if (!deferred)
                    d->CommitReverb();
            }
        }
        else
            hr = E_NOTIMPL;
    }
    else
    {
        const int field = BufferFieldOffset(property);
        if (property == DSPROPERTY_EAXBUFFER_NONE)
        {
            // With the deferred bit set, NONE does nothing and still returns DS_OK.
            if (!deferred)
                m_owner->CommitReverb();
        }
        else if (property == DSPROPERTY_EAXBUFFER_ALLPARAMETERS || field >= 0)
        {
            const ULONG need = field >= 0 ? 4 : 72;
            if (!data || dataLength < need)
                hr = DSERR_INVALIDPARAM;
            else
            {
                // An occlusion setting, for example, overwrites the 4 bytes at offset 24 and keeps
                // the rest of the deferred block.
                memcpy(m_owner->m_reverbDeferred + (field >= 0 ? field : 0), data, need);
                m_owner->m_reverbPending = true;
                if (!deferred)
                    m_owner->CommitReverb();
            }
        }
        else
            hr = E_NOTIMPL;
    }
    DSSIM_LOG(d, hr, "%s.Set(%s, %u%s, %u bytes)", m_owner->Id(), listener ? "EAX30_Listener" : "EAX30_Buffer",
              property, deferred ? "|DEFERRED" : "", dataLength);
    return hr;
}

// Reads the committed reverb blocks, never the deferred ones. The branches only choose a source
// and a size; the length check and the copy are shared below.
HRESULT cBuffer::cProperties::Get(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataLength,
                                  ULONG* returned)
{
    tHold hold(FrontLock());
    cDevice* d = m_owner->m_device;
    const bool listener = set == DSPROPSETID_EAX30_ListenerProperties;
    // The deferred bit is dropped, as it makes no difference to a read.
    const ULONG property = id & 0x7FFFFFFFu;
    HRESULT hr = DS_OK;
    const uint8_t* from = nullptr;
    ULONG size = 0;
    if (!d->EaxOffered() || (!listener && set != DSPROPSETID_EAX30_BufferProperties))
        hr = E_NOTIMPL;
    else if (listener && property == DSPROPERTY_EAXLISTENER_ALLPARAMETERS)
        from = d->m_reverb, size = 112;
    else if (listener && property == DSPROPERTY_EAXLISTENER_ENVIRONMENTSIZE)
        from = d->m_reverb + 4, size = 4;
    else if (!listener && property == DSPROPERTY_EAXBUFFER_ALLPARAMETERS)
        from = m_owner->m_reverb, size = 72;
    else if (!listener && BufferFieldOffset(property) >= 0)
        from = m_owner->m_reverb + BufferFieldOffset(property), size = 4;
    else
        hr = E_NOTIMPL;
    // A short destination is refused outright rather than filled in part.
    if (hr == DS_OK && (!data || dataLength < size))
        hr = DSERR_INVALIDPARAM;
    if (hr == DS_OK)
        memcpy(data, from, size);
    if (returned)
        *returned = hr == DS_OK ? size : 0;
    DSSIM_LOG(d, hr, "%s.Get(%s, %u) = %u bytes", m_owner->Id(), listener ? "EAX30_Listener" : "EAX30_Buffer",
              property, hr == DS_OK ? size : 0);
    return hr;
}

// ---- notification positions

HRESULT cBuffer::cNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    tHold hold(FrontLock());
    // A fault injected for this call takes precedence over the checks and leaves the list
    // unchanged.
    HRESULT hr = InjectedFault("SetNotificationPositions");
    if (hr == DS_OK)
    {
        // Positions can be set only while the buffer is stopped. The whole list is checked before
        // anything is stored, so one bad entry leaves the previous list in place. An offset must
        // lie inside the buffer or be DSBPN_OFFSETSTOP, and each entry needs an event handle.
        if (m_owner->m_playing)
            hr = DSERR_INVALIDCALL;
        else if (count > 0 && !positions)
            hr = DSERR_INVALIDPARAM;
        else
            for (DWORD i = 0; i < count && hr == DS_OK; i++)
                if ((positions[i].dwOffset >= m_owner->Bytes() && positions[i].dwOffset != DSBPN_OFFSETSTOP) ||
                    !positions[i].hEventNotify)
                    hr = DSERR_INVALIDPARAM;
    }
    if (hr == DS_OK)
    {
        // Replaces the old list instead of adding to it; a count of 0 clears it, and the pointer
        // may then be null.
        m_owner->m_notify.assign(positions, positions + count);
        // DSBPN_OFFSETSTOP is 0xFFFFFFFF and therefore sorts last: 4000, STOP, 0 becomes 0, 4000,
        // STOP. The stable sort keeps the caller's order among equal offsets.
        std::stable_sort(m_owner->m_notify.begin(), m_owner->m_notify.end(),
                         [](const DSBPOSITIONNOTIFY& a, const DSBPOSITIONNOTIFY& b) { return a.dwOffset < b.dwOffset; });
    }
    DSSIM_LOG(m_owner->m_device, hr, "%s.SetNotificationPositions(%u)", m_owner->Id(), count);
    return hr;
}

}   // namespace dsoundsim
