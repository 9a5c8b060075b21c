// The renderer's precache: its resources and settings written into a
// caller's block before the device is destroyed, and rebuilt from it under
// the same handles once the device is made again.
#include "core/guard.h"
#include "render/precache_block.h"
#include "render/render.h"

namespace {
// Bytes of the parts of the block (addresses at native width).
constexpr int kBufferRecord = 4 + 4 + 4 + cPrecacheWriter::kPointer;            // handle, kind, count, source
// 20 bytes: the handle, the particle count, the drawing count and the two centre coordinates.
constexpr int kTankRecord = 4 + 4 + 4 + 4 + 4;                                  // handle, counts, centre
// 44 bytes. The eleven values are the sum of the counts in kParticleStreams (3 + 2 + 4 + 1 + 1),
// so a change to that table must be made here too.
constexpr int kParticleRecord = 11 * 4;                                         // eleven values a particle
// With 8-byte pointers this is 4 + 4 + 8 + 4 + 16 = 36 bytes.
constexpr int kTargetRecord = 4 + 4 + cPrecacheWriter::kPointer + 4 + 4 * 4;    // size, window, depth, viewport
// 26 values: the type, three colours of four, two vectors of three and seven single floats, 1 + 12
// + 6 + 7. It must follow any change to WriteLight.
constexpr int kLightRecord = 26 * 4;
// Three counts (buffers, tanks, targets) are in here as well as the light count and the ambient
// colour. The sum is 8 + 36 + 16 + 12 + 416 + 8 = 496 bytes, with room for four lights whatever
// number is in use.
constexpr int kFixedPart = 4 + 4 + 9 * 4 + 4 * 4 + 4 + 4 + 4 + 4 * kLightRecord + 2 * 4;   // counts, gamma, fog, lights, switches
// Slack beyond what Precache writes, as the block always had.
constexpr int kSlack = 4;

// 1 when a tank of the table draws from the buffer: the tank makes it again itself.
bool BelongsToTank(cList<cRenderParticleTank*>* tanks, int handle)
{
    // A tank without buffers reports -1, which never equals a table index, so it claims nothing. A
    // null table also gives 0 matches.
    for (int i = 0; tanks && i < tanks->GetCount(); ++i)
    {
        cRenderParticleTank* tank = (*tanks)[i];
        if (tank && (tank->GetVertexBuffer() == handle || tank->GetIndexBuffer() == handle))
            return true;
    }
    return false;
}

// Values per particle and stream, in the order of a particle record:
// position, size, texture rectangle, colour, rotation.
const struct
{
    _tRenderParticleTankFlag stream;
    // Number of 4-byte values taken from each element; the stride between elements comes from the
    // lock, not from here.
    int values;
} kParticleStreams[] = {{RENDER_PTANK_POSITION, 3}, {RENDER_PTANK_SIZE, 2}, {RENDER_PTANK_UVRECT, 4},
                        {RENDER_PTANK_COLOR, 1}, {RENDER_PTANK_ROTATION, 1}};

void WriteColor(cPrecacheWriter& out, const tColor& c)
{
    out.Float(c.r);
    out.Float(c.g);
    out.Float(c.b);
    out.Float(c.a);
}

void ReadColor(cPrecacheReader& in, tColor& c)
{
    c.r = in.Float();
    c.g = in.Float();
    c.b = in.Float();
    c.a = in.Float();
}

void WriteVect(cPrecacheWriter& out, const tVect3& v)
{
    out.Float(v.x);
    out.Float(v.y);
    out.Float(v.z);
}

void ReadVect(cPrecacheReader& in, tVect3& v)
{
    v.x = in.Float();
    v.y = in.Float();
    v.z = in.Float();
}

// The field order is the format: ReadLight must read the same fields in the same order, since the
// block holds no tags.
void WriteLight(cPrecacheWriter& out, const tRenderLight& light)
{
    out.Int(light.type);
    WriteColor(out, light.diffuse);
    WriteColor(out, light.specular);
    WriteColor(out, light.ambient);
    WriteVect(out, light.position);
    WriteVect(out, light.direction);
    for (float value : {light.range, light.falloff, light.attenuation0, light.attenuation1, light.attenuation2,
                        light.theta, light.phi})
        out.Float(value);
}

void ReadLight(cPrecacheReader& in, tRenderLight& light)
{
    light.type = in.Int();
    ReadColor(in, light.diffuse);
    ReadColor(in, light.specular);
    ReadColor(in, light.ambient);
    ReadVect(in, light.position);
    ReadVect(in, light.direction);
    // Pointers to the fields let one loop fill them in the order WriteLight wrote them.
    for (float* value : {&light.range, &light.falloff, &light.attenuation0, &light.attenuation1,
                         &light.attenuation2, &light.theta, &light.phi})
        *value = in.Float();
}
}   // namespace

// Adds up what Precache will write and must apply the same tests as it does, or the block would be
// too short. A tank of 100 particles adds 20 + 100 * 44 = 4420 bytes; three targets add two target
// records, as the first is not saved.
int cRender::GetPrecacheSize()
{
    GUARD_BEGIN("cRender::GetPrecacheSize");
    int size = kFixedPart + kSlack + m_camera.GetPreCacheSize();
    for (int i = 0; m_pBuffers && i < m_pBuffers->GetCount(); ++i)
        if ((*m_pBuffers)[i] && !BelongsToTank(m_pParticleTanks, i))
            size += kBufferRecord;
    for (int i = 0; m_pParticleTanks && i < m_pParticleTanks->GetCount(); ++i)
        if (cRenderParticleTank* tank = (*m_pParticleTanks)[i])
            size += kTankRecord + kParticleRecord * tank->GetNumParticles();
    const int targets = GetTargetsCount();
    if (targets > 1)
        size += kTargetRecord * (targets - 1);
    return size;
    GUARD_END;
}

// One forward pass over the renderer's state. The block must hold GetPrecacheSize() bytes, and no
// buffer, tank or target may be added between the two calls. Restore reads the sections back in
// exactly this order.
void cRender::Precache(unsigned char* block)
{
    GUARD_BEGIN("cRender::Precache");
    cPrecacheWriter out(block);

    // Buffers, those of particle tanks left out.
    unsigned char* countAt = out.Here();
    // Placeholder: how many buffers qualify is known only after the loop, so the count is written
    // over it through a second writer placed at countAt.
    out.Int(0);
    int count = 0;
    for (int i = 0; m_pBuffers && i < m_pBuffers->GetCount(); ++i)
    {
        cRenderBuffer* buffer = (*m_pBuffers)[i];
        if (!buffer || BelongsToTank(m_pParticleTanks, i))
            continue;
        // The table index is saved because skipped entries leave gaps; Restore needs it to give
        // each buffer its old handle.
        out.Int(i);
        out.Int(buffer->GetType());
        out.Int(buffer->GetSize());
        // Only the address of the caller's data is saved, not the elements, so that data must
        // still be there when Restore runs.
        out.Pointer(buffer->GetSource());
        ++count;
    }
    cPrecacheWriter(countAt).Int(count);

    // Particle tanks with their particles.
    countAt = out.Here();
    out.Int(0);
    count = 0;
    for (int i = 0; m_pParticleTanks && i < m_pParticleTanks->GetCount(); ++i)
    {
        cRenderParticleTank* tank = (*m_pParticleTanks)[i];
        if (!tank)
            continue;
        const int particles = tank->GetNumParticles();
        out.Int(i);
        out.Int(particles);
        out.Int(tank->GetDrawingParticleCount());
        out.Float(tank->GetCenter().x);
        out.Float(tank->GetCenter().y);
        tRenderParticleTankLockData locked[RENDER_PTANK_STREAMS];
        // Streams are locked up front and indexed by their enum value. A null data pointer marks a
        // stream that could not be locked, which the copy below tests.
        for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
            if (!tank->Lock(static_cast<_tRenderParticleTankFlag>(s), locked[s]))
                locked[s].data = nullptr;
        // The tank keeps parallel streams, but the block holds one particle after another.
        // Particle p of a stream starts p * stride bytes in, so with a stride of 16, particle 3
        // starts at byte 48.
        for (int p = 0; p < particles; ++p)
        {
            for (const auto& stream : kParticleStreams)
            {
                const tRenderParticleTankLockData& data = locked[stream.stream];
                const unsigned char* element =
                    data.data ? static_cast<const unsigned char*>(data.data) + static_cast<size_t>(p) * data.stride
                              : nullptr;
                // A stream the tank would not lock reads as zeros.
                for (int v = 0; v < stream.values; ++v)
                {
                    // Values are copied as raw 32-bit words, so floats and the packed colour take
                    // the same path.
                    if (element)
                        out.Raw32(element + 4 * v);
                    else
                        out.Uint(0);
                }
            }
        }
        tank->Unlock();
        ++count;
    }
    cPrecacheWriter(countAt).Int(count);

    for (const float* channels : {m_fGamma, m_fBrightness, m_fContrast})
        for (int c = 0; c < 3; ++c)
            out.Float(channels[c]);
    out.Int(m_bFog);
    out.Float(m_fFogStart);
    out.Float(m_fFogEnd);
    out.Uint(m_nFogColor);

    // The targets after the first (the back buffer the device makes itself).
    const int targets = GetTargetsCount();
    // With no target, or only the first, this is 0 and the loop below writes nothing.
    out.Int(targets > 1 ? targets - 1 : 0);
    for (int i = 1; i < targets; ++i)
    {
        const cRenderTarget& target = (*m_pTargets)[i];
        out.Int(target.m_nWidth);
        out.Int(target.m_nHeight);
        out.Pointer(target.m_hWnd);
        out.Int(target.m_pDepth ? 1 : 0);
        out.Float(target.m_rect.left);
        out.Float(target.m_rect.top);
        out.Float(target.m_rect.right);
        out.Float(target.m_rect.bottom);
    }

    // The camera writes straight into the block and does not move the writer, so the writer is
    // then advanced by the camera's own size.
    m_camera.Precache(out.Here());
    out.Skip(static_cast<size_t>(m_camera.GetPreCacheSize()));

    out.Int(m_nLightsCount);
    out.Uint(m_nAmbient);
    // Every entry of m_lights is written, not just the first m_nLightsCount, which keeps this
    // section at a fixed length.
    for (const tRenderLight& light : m_lights)
        WriteLight(out, light);
    out.Int(m_bShowTris);
    out.Int(m_bShowNormals);
    GUARD_END;
}

// Must consume exactly the bytes Precache wrote, section by section: one value read too many or
// too few shifts everything after it. Buffers are rebuilt before tanks, because a buffer made by a
// tank could otherwise sit in a saved handle and be deleted by the loop below.
void cRender::Restore(unsigned char* block)
{
    GUARD_BEGIN("cRender::Restore");
    if (!m_pBuffers || !m_pParticleTanks)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::Restore: the renderer has no tables\n");
        return;
    }
    cPrecacheReader in(block);

    // Buffers in their old slots, from the callers' data.
    const int buffers = in.Int();
    for (int i = 0; i < buffers; ++i)
    {
        const int handle = in.Int();
        const _tRenderBufferType type = static_cast<_tRenderBufferType>(in.Int());
        const int elements = in.Int();
        void* source = in.Pointer();
        // The bounds test comes first because a handle can lie past the end of the current table.
        if (handle < m_pBuffers->GetCount() && (*m_pBuffers)[handle])
            DeleteBuffer(handle);   // whatever the new device made there would be lost
        CreateBuffer(handle, type, source, elements);
    }
    m_nBuffersCount = buffers;

    // Particle tanks in their old slots, particles written back.
    const int tanks = in.Int();
    for (int i = 0; i < tanks; ++i)
    {
        const int handle = in.Int();
        const int particles = in.Int();
        const int drawing = in.Int();
        tVect2 centre;
        centre.x = in.Float();
        centre.y = in.Float();
        // An occupied slot is emptied first so the tank can be made under its saved handle.
        if (handle < m_pParticleTanks->GetCount() && (*m_pParticleTanks)[handle])
            DeleteParticleTank(handle);
        CreateParticleTank(handle, particles);
        cRenderParticleTank* tank = GetParticleTank(handle);
        if (!tank)
        {
            // The particles of a tank that could not be made are still in the block; stepping over
            // them, 44 bytes each, leaves the reader at the next tank.
            in.Skip(static_cast<size_t>(particles) * kParticleRecord);
            continue;
        }
        tank->SetDrawingParticleCount(drawing);
        tank->SetCenter(centre);
        tRenderParticleTankLockData locked[RENDER_PTANK_STREAMS];
        // The new tank may refuse a stream too; its values are then skipped one word at a time so
        // the other streams stay in step.
        for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
            if (!LockParticleTank(handle, static_cast<_tRenderParticleTankFlag>(s), locked[s]))
                locked[s].data = nullptr;
        for (int p = 0; p < particles; ++p)
        {
            for (const auto& stream : kParticleStreams)
            {
                const tRenderParticleTankLockData& data = locked[stream.stream];
                unsigned char* element =
                    data.data ? static_cast<unsigned char*>(data.data) + static_cast<size_t>(p) * data.stride : nullptr;
                for (int v = 0; v < stream.values; ++v)
                {
                    if (element)
                        in.Raw32(element + 4 * v);
                    else
                        in.Skip(4);
                }
            }
        }
        UnlockParticleTank(handle);
    }
    m_nParticleTanksCount = tanks;

    // Same order as in Precache: three channels of gamma, then brightness, then contrast. The
    // values are kept even when the device cannot apply them.
    for (float* channels : {m_fGamma, m_fBrightness, m_fContrast})
        for (int c = 0; c < 3; ++c)
            channels[c] = in.Float();
    if (m_caps.bFullScreenGamma)
        ApplyGamma();
    // Fog is set directly: nothing is drawn yet that a flush would concern.
    m_bFog = in.Int();
    m_fFogStart = in.Float();
    m_fFogEnd = in.Float();
    m_nFogColor = in.Uint();

    // Targets are made again at their sizes; each keeps the viewport its creation gives it.
    const int targets = in.Int();
    for (int i = 0; i < targets; ++i)
    {
        const int width = in.Int();
        const int height = in.Int();
        HWND window = static_cast<HWND>(in.Pointer());
        const int withDepth = in.Int();
        // Steps over the four viewport floats that Precache saved.
        in.Skip(4 * 4);
        cRenderTarget target;
        // The records carry no index, so the targets are made in the order they were saved. The
        // local target only receives the result.
        CreateTarget(width, height, window, target, withDepth);
    }

    // The cast is needed because the reader hands out a const address while the camera takes a
    // mutable one. The skip after it relies on GetPreCacheSize giving the same value as when the
    // block was written.
    m_camera.Restore(const_cast<unsigned char*>(in.Here()));
    in.Skip(static_cast<size_t>(m_camera.GetPreCacheSize()));

    m_nLightsCount = in.Int();
    m_nAmbient = in.Uint();
    for (tRenderLight& light : m_lights)
        ReadLight(in, light);
    // Comes after the loop so that the count and all light records are in place before they are
    // applied.
    ApplyLights(m_nLightsCount);
    m_bShowTris = in.Int();
    m_bShowNormals = in.Int();
    GUARD_END;
}
