// The recording backend: silent and deterministic. A virtual clock that
// tests advance moves each playing buffer's cursor at its frequency (in
// whole frames; the fraction is carried); a buffer that does not loop
// stops at its end, its cursor back at 0. What the device was given
// (committed bytes) is kept for tests.
#include <unordered_map>

#include "platform/dsound/front_end.h"

namespace dsoundsim {

namespace {

struct tPlay
{
    bool playing = false;
    bool looping = false;
    DWORD frequency = 0;
    uint64_t frame = 0;        // cursor, in frames
    uint64_t fraction = 0;     // thousandths of a frame carried to the next step
    uint64_t advanced = 0;     // bytes moved since the buffer was made
    std::vector<uint8_t> committed;
};

class cRecordBackend : public cSoundBackend
{
public:
    const char* Name() const override { return "record"; }
    bool Records() const override { return true; }

    bool Eax() const override { return DeviceConfig().eaxSupport; }
    HRESULT CreateBuffer(cBuffer* b) override
    {
        tPlay& p = m_plays[b];
        p.frequency = b->CurrentFrequency();
        p.committed.assign(b->Bytes(), 0);
        return DS_OK;
    }
    void FreeBuffer(cBuffer* b) override { m_plays.erase(b); }
    HRESULT Upload(cBuffer* b, DWORD offset, DWORD bytes) override
    {
        std::vector<uint8_t>& c = m_plays[b].committed;
        std::copy(b->Memory() + offset, b->Memory() + offset + bytes, c.begin() + offset);
        return DS_OK;
    }
    HRESULT Start(cBuffer* b, bool looping) override
    {
        tPlay& p = m_plays[b];
        p.playing = true;
        p.looping = looping;
        return DS_OK;
    }
    void Stop(cBuffer* b) override { m_plays[b].playing = false; }
    void SetPosition(cBuffer* b, DWORD position) override
    {
        tPlay& p = m_plays[b];
        p.frame = position / b->Format().nBlockAlign;
        p.fraction = 0;
    }
    void SetFrequency(cBuffer* b, DWORD frequency) override { m_plays[b].frequency = frequency; }
    void SetVolume(cBuffer*, LONG) override {}
    tCursor Cursor(cBuffer* b) override
    {
        const tPlay& p = m_plays[b];
        return {DWORD(p.frame * b->Format().nBlockAlign), p.playing, p.advanced};
    }
    void Set3D(cBuffer*, const DS3DBUFFER&) override {}
    void SetListener(const DS3DLISTENER&) override {}
    void SetListenerReverb(const uint8_t*) override {}
    void SetBufferReverb(cBuffer*, const uint8_t*) override {}
    uint64_t RenderTimeMs() const override { return m_time; }

    void Advance(DWORD milliseconds) override
    {
        m_time += milliseconds;
        for (auto& entry : m_plays)
        {
            tPlay& p = entry.second;
            if (!p.playing)
                continue;
            const cBuffer* b = entry.first;
            const uint64_t frameBytes = b->Format().nBlockAlign;
            const uint64_t frames = b->Bytes() / frameBytes;
            const uint64_t thousandths = uint64_t(milliseconds) * p.frequency + p.fraction;
            uint64_t step = thousandths / 1000;
            p.fraction = thousandths % 1000;
            if (!p.looping && p.frame + step >= frames)
            {
                step = frames - p.frame;
                p.playing = false;
                p.frame = 0;
                p.fraction = 0;
            }
            else
                p.frame = (p.frame + step) % frames;
            p.advanced += step * frameBytes;
        }
    }

    const std::vector<uint8_t>* Committed(const cBuffer* b) const
    {
        auto it = m_plays.find(b);
        return it == m_plays.end() ? nullptr : &it->second.committed;
    }

private:
    std::unordered_map<const cBuffer*, tPlay> m_plays;
    uint64_t m_time = 0;
};

}   // namespace

cSoundBackend* CreateRecordBackend()
{
    return new cRecordBackend;
}

namespace {

// The live buffer behind an interface pointer, or null.
cBuffer* Find(IDirectSoundBuffer* buffer)
{
    for (cDevice* d : Devices())
        for (cBuffer* b : d->Buffers())
            if (static_cast<IDirectSoundBuffer*>(b) == buffer)
                return b;
    return nullptr;
}

}   // namespace

}   // namespace dsoundsim

namespace dssim {

using namespace dsoundsim;

std::vector<uint8_t> CommittedBytes(IDirectSoundBuffer* buffer)
{
    tHold hold(FrontLock());
    cBuffer* b = Find(buffer);
    if (!b || !b->m_device->Backend()->Records())
        return {};
    const std::vector<uint8_t>* bytes = static_cast<cRecordBackend*>(b->m_device->Backend())->Committed(b);
    return bytes ? *bytes : std::vector<uint8_t>();
}

DWORD Frequency(IDirectSoundBuffer* buffer)
{
    tHold hold(FrontLock());
    cBuffer* b = Find(buffer);
    return b ? b->CurrentFrequency() : 0;
}

std::string ObjectId(IDirectSoundBuffer* buffer)
{
    tHold hold(FrontLock());
    cBuffer* b = Find(buffer);
    return b ? b->Id() : "";
}

}   // namespace dssim
