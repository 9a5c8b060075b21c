// GL resources: textures (levels, faces, render targets), depth surfaces as
// renderbuffers, vertex and index buffers (with their CPU copies), the FBO
// cache per (colour, depth) pair, uploads at unlock, read-backs before a
// lock and copies.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

namespace {

// Signed n-bit field to [-1, 1] as a 16-bit signed normalised value
// (the most negative code clamps to -1, as GL's SNORM does).
int16_t Signed(uint32_t field, uint32_t bits)
{
    // With 5 bits max is 15. Code 31 becomes -1 and gives -2184; code 16 becomes -16, is held at
    // -15 and gives -32767.
    const int32_t max = (1 << (bits - 1)) - 1;
    // The mask drops higher bits, so callers may pass a shifted texel without cutting out the
    // field first.
    int32_t v = static_cast<int32_t>(field & ((1u << bits) - 1));
    if (v > max)
        v -= 1 << bits;
    v = std::max(v, -max);
    // Half the divisor is added away from zero before the division, which truncates; positive and
    // negative codes therefore round symmetrically.
    return static_cast<int16_t>((v * 32767 + (v >= 0 ? max / 2 : -(max / 2))) / max);
}

int16_t Unsigned(uint32_t field, uint32_t bits)
{
    // The range is [0, 1] here, so the largest code gives 32767: 63 of 6 bits maps to 32767 and 32
    // to 16644.
    const uint32_t max = (1u << bits) - 1;
    return static_cast<int16_t>((field * 32767u + max / 2) / max);
}

// U in bits 0-4 and V in 5-9 (signed), L in 10-15.
void ExpandL6V5U5(const uint8_t* source, uint32_t count, int16_t* rgba)
{
    // Texels are read bytewise, low byte first. Texel 0xFC1F splits into U = 31 (that is -1), V =
    // 0 and L = 63, giving -2184, 0 and 32767.
    for (uint32_t i = 0; i < count; i++, rgba += 4)
    {
        uint32_t texel = source[2 * i] | static_cast<uint32_t>(source[2 * i + 1]) << 8;
        rgba[0] = Signed(texel, 5);
        rgba[1] = Signed(texel >> 5, 5);
        rgba[2] = Unsigned(texel >> 10, 6);
        // Full alpha, as the format has none. Luminance goes to the third channel, where the
        // generated stage program reads it as texel.b.
        rgba[3] = 32767;
    }
}

// Bytes U, V (signed), L, unused.
void ExpandX8L8V8U8(const uint8_t* source, uint32_t count, int16_t* rgba)
{
    for (uint32_t i = 0; i < count; i++, rgba += 4)
    {
        rgba[0] = Signed(source[4 * i], 8);
        rgba[1] = Signed(source[4 * i + 1], 8);
        rgba[2] = Unsigned(source[4 * i + 2], 8);
        rgba[3] = 32767;
    }
}

// Each row gives the Direct3D format, the GL internal format, the layout and type of the CPU data,
// whether it is compressed, whether it is a depth format, and an optional converter. DXT2 and DXT4
// share the rows' GL formats with DXT3 and DXT5, because premultiplied alpha does not change the
// block layout. Formats with a converter have their texels widened to four signed 16-bit channels
// before upload.
const tGlFormat kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, false, false},   // alpha reads 1
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, false},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, false, false},
    {D3DFMT_L6V5U5, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, false, false, ExpandL6V5U5},
    {D3DFMT_X8L8V8U8, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, false, false, ExpandX8L8V8U8},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true},
    {D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true},
};

// The resource must not be null; the result is null for one that lives in CPU memory only.
tGlResource* DataOf(cResource* resource)
{
    return static_cast<tGlResource*>(resource->m_pBackendData);
}

// The name takes the high 32 bits, the level the bits from 8 up and the face the low 8: name 5,
// level 2, face 3 gives 0x500000203. ForgetName takes the name back out with a shift by 32. No
// colour target gives 0, which cannot clash because GL does not generate name 0.
uint64_t ColourKey(const tGlSurface& where)
{
    return where.resource ? (static_cast<uint64_t>(where.resource->name) << 32 | where.level << 8 | where.face) : 0;
}

}   // namespace

// Null means that GL has no counterpart in the table; callers have to handle it.
const tGlFormat* GlFormat(D3DFORMAT format)
{
    for (const tGlFormat& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// Maps a Direct3D surface to the GL object and image that back it. The resource member is null for
// a null surface and for one without GL data, and callers test that before using the other
// members.
tGlSurface Locate(cSurface* surface)
{
    tGlSurface where;
    if (!surface)
        return where;
    // A surface inside a texture has no GL object of its own; the texture holds it. The container
    // can be another kind of object, hence the checked cast, and then the surface itself is the
    // owner.
    cObject* container = surface->Container();
    cBaseTexture* texture = container ? dynamic_cast<cBaseTexture*>(container) : nullptr;
    cResource* owner = texture ? static_cast<cResource*>(texture) : surface;
    if (!owner->m_pBackendData)
        return where;
    where.resource = DataOf(owner);
    where.level = surface->Level();
    where.face = surface->Face();
    where.index = where.face * where.resource->levels + where.level;
    where.imageTarget = where.resource->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + where.face
                                                                      : where.resource->target;
    // The index counts level by level within each face: with 4 levels, face 2 level 1 gives 9. It
    // selects the entry of gpuNewer, which therefore needs one entry per face and level.
    return where;
}

// Creates the texture and fills each level from its surface's CPU memory. The caller passes one
// surface for each face and level and stores the returned data as the owner's backend data.
tGlResource* cGlBackend::MakeTexture(cResource* owner, const tFormatInfo& format, bool cube, uint32_t width,
                                     uint32_t height, uint32_t levels, const std::vector<cSurface*>& surfaces)
{
    const tGlFormat* gl = GlFormat(format.format);
    // Depth formats are refused as well, since depth surfaces are made as renderbuffers. A null
    // result leaves the resource without GL data, which Locate reports as no resource.
    if (!gl || gl->depth)
    {
        CallLog().Message("D3D8: OpenGL: %s is kept in CPU memory only (format %s); "
                          "stages that sample it read opaque white\n",
                          owner->Id(), format.name);
        return nullptr;
    }
    tGlResource* data = new tGlResource;
    data->kind = tGlResource::TEXTURE;
    data->target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    data->format = gl;
    data->levels = levels;
    // All flags start at zero: right after creation the CPU and GL copies agree.
    data->gpuNewer.assign(surfaces.size(), 0);
    glGenTextures(1, &data->name);
    glBindTexture(data->target, data->name);
    // GL would disable a texture whose chain is incomplete: the chain ends
    // where Direct3D's does.
    glTexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, 0);
    // The last level is counted from zero, so a texture with a single level gets 0 and GL expects
    // no further mipmaps.
    glTexParameteri(data->target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    for (cSurface* surface : surfaces)
    {
        GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->Face() : GL_TEXTURE_2D;
        GLint level = static_cast<GLint>(surface->Level());
        if (gl->compressed)
            glCompressedTexImage2D(target, level, gl->internal, static_cast<GLsizei>(surface->Width()),
                                   static_cast<GLsizei>(surface->Height()), 0, static_cast<GLsizei>(surface->Bytes()),
                                   surface->Data());
        else
        {
            const void* pixels = surface->Data();
            // Declared outside the branch that fills it, because pixels may point into it until
            // glTexImage2D has read the data.
            std::vector<int16_t> expanded;
            if (gl->expand)
            {
                expanded.resize(static_cast<size_t>(surface->Width()) * surface->Height() * 4);
                // The source advances by the surface's pitch, while the expanded rows are packed
                // tightly at four values per texel; a 4 x 4 level takes 64 values.
                for (uint32_t y = 0; y < surface->Height(); y++)
                    gl->expand(surface->Data() + y * surface->Pitch(), surface->Width(),
                               &expanded[static_cast<size_t>(y) * surface->Width() * 4]);
                pixels = expanded.data();
            }
            glTexImage2D(target, level, static_cast<GLint>(gl->internal), static_cast<GLsizei>(surface->Width()),
                         static_cast<GLsizei>(surface->Height()), 0, gl->layout, gl->type, pixels);
        }
    }
    (void)width;
    (void)height;
    m_cache.texture[0] = 0xFFFFFFFF;   // unit 0 (the active one) has another binding now
    return data;
}

// Tries the resource classes in turn and makes the matching GL object. Resources that stay in CPU
// memory keep no backend data, and the other methods take that as a sign to leave them alone.
void cGlBackend::CreateResource(cResource* resource)
{
    if (cBaseTexture* texture = dynamic_cast<cBaseTexture*>(resource))
    {
        if (texture->Pool() == D3DPOOL_SCRATCH || texture->Pool() == kPoolSystemMem)
            return;   // CPU memory only
        std::vector<cSurface*> surfaces;
        // Faces on the outside and levels on the inside give the same order as the index Locate
        // computes.
        for (uint32_t face = 0; face < texture->Faces(); face++)
            for (uint32_t level = 0; level < texture->Levels(); level++)
                surfaces.push_back(texture->Surface(face, level));
        texture->m_pBackendData = MakeTexture(texture, texture->Format(), texture->IsCube(), texture->Width(),
                                              texture->Height(), texture->Levels(), surfaces);
        return;
    }
    if (cSwapChain* chain = dynamic_cast<cSwapChain*>(resource))
    {
        // The chain gets no data of its own here; its back buffer is a surface and takes the
        // surface path below.
        CreateResource(chain->BackBuffer());
        return;
    }
    if (cSurface* surface = dynamic_cast<cSurface*>(resource))
    {
        if (surface->Usage() & D3DUSAGE_DEPTHSTENCIL)
        {
            const tGlFormat* gl = GlFormat(surface->Format().format);
            tGlResource* data = new tGlResource;
            data->kind = tGlResource::RENDERBUFFER;
            data->target = GL_RENDERBUFFER;
            data->format = gl;
            // One entry, because a renderbuffer has a single image; MarkDrawn writes it without
            // asking for the kind.
            data->gpuNewer.assign(1, 0);
            glGenRenderbuffers(1, &data->name);
            glBindRenderbuffer(GL_RENDERBUFFER, data->name);
            // A depth format missing from the table gets 24-bit depth with stencil as its storage.
            glRenderbufferStorage(GL_RENDERBUFFER, gl ? gl->internal : GL_DEPTH24_STENCIL8,
                                  static_cast<GLsizei>(surface->Width()), static_cast<GLsizei>(surface->Height()));
            surface->m_pBackendData = data;
        }
        else if (surface->Usage() & D3DUSAGE_RENDERTARGET)
            surface->m_pBackendData =
                MakeTexture(surface, surface->Format(), false, surface->Width(), surface->Height(), 1, {surface});
        return;   // image surfaces: CPU memory only
    }
    if (cBuffer* buffer = dynamic_cast<cBuffer*>(resource))
    {
        tGlResource* data = new tGlResource;
        data->kind = tGlResource::BUFFER;
        // Index buffers need their own target, and the same target is used later for uploads.
        data->target = dynamic_cast<cIndexBuffer*>(buffer) ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        glGenBuffers(1, &data->name);
        glBindBuffer(data->target, data->name);
        glBufferData(data->target, buffer->Length(), buffer->Data(), GL_STATIC_DRAW);
        // Left bound, an index buffer would make GL read the index pointer of a later draw as an
        // offset into it.
        glBindBuffer(data->target, 0);
        // The binding has changed behind the cache, so the next SetAttributes must bind its buffer
        // and set its pointers again.
        m_cache.arrayBuffer = 0xFFFFFFFF;
        buffer->m_pBackendData = data;
    }
}

// Detaches the data from the resource, drops what refers to the GL name and then deletes the
// object. Calling it for a resource without GL data does nothing.
void cGlBackend::DestroyResource(cResource* resource)
{
    tGlResource* data = DataOf(resource);
    if (!data)
        return;
    resource->m_pBackendData = nullptr;
    switch (data->kind)
    {
    case tGlResource::TEXTURE:
        // The references go before the name does, while the framebuffers that use it can still be
        // found by it.
        ForgetName(data->name, false);
        glDeleteTextures(1, &data->name);
        break;
    case tGlResource::RENDERBUFFER:
        ForgetName(data->name, true);
        glDeleteRenderbuffers(1, &data->name);
        break;
    case tGlResource::BUFFER:
        glDeleteBuffers(1, &data->name);
        m_cache.arrayBuffer = 0xFFFFFFFF;
        break;
    }
    delete data;
}

// Drops every FBO and cache entry that names a texture or renderbuffer
// about to be deleted (GL reuses names).
void cGlBackend::ForgetName(GLuint name, bool renderbuffer)
{
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();)
    {
        // Textures and renderbuffers are numbered separately, so texture 3 and renderbuffer 3 can
        // exist together. The flag decides which half of the key is compared.
        bool uses = renderbuffer ? it->first.second == name : (it->first.first >> 32) == name;
        if (uses)
        {
            // Resetting the bound state as well makes the next BindTarget look up its framebuffer
            // again, even for the same pair of surfaces.
            if (m_boundFramebuffer == it->second)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                m_boundFramebuffer = 0;
                m_pBoundColour = m_pBoundDepth = nullptr;
            }
            glDeleteFramebuffers(1, &it->second);
            it = m_framebuffers.erase(it);
        }
        else
            ++it;
    }
    // The units cache texture names only. An entry that kept the name could match a new texture
    // with the same number and suppress its bind.
    if (!renderbuffer)
        for (int i = 0; i < kMaxStages; i++)
            if (m_cache.texture[i] == name)
                m_cache.texture[i] = 0xFFFFFFFF;
}

// Returns the framebuffer for the pair and creates it on first use. A new one is left bound and
// recorded in m_boundFramebuffer; one from the cache is only returned, and the caller binds it.
GLuint cGlBackend::Framebuffer(cSurface* colour, cSurface* depth)
{
    tGlSurface c = Locate(colour), d = Locate(depth);
    auto key = std::make_pair(ColourKey(c), d.resource ? d.resource->name : 0u);
    auto it = m_framebuffers.find(key);
    if (it != m_framebuffers.end())
        return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Either attachment can be missing, as Locate gives no resource for a null surface or one kept
    // in CPU memory.
    if (c.resource)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.imageTarget, c.resource->name,
                               static_cast<GLint>(c.level));
    if (d.resource)
    {
        // The combined attachment point is valid only for storage that has a stencil part; the
        // pure depth formats use the depth point.
        bool stencil = d.resource->format && d.resource->format->internal == GL_DEPTH24_STENCIL8;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, d.resource->name);
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // An incomplete framebuffer is stored all the same, so the message appears when the pair is
    // first built and not at each draw.
    if (status != GL_FRAMEBUFFER_COMPLETE)
        CallLog().Message("D3D8: OpenGL: the target %s with %s is incomplete (0x%X)\n", colour ? colour->Id() : "-",
                          depth ? depth->Id() : "no depth", status);
    m_boundFramebuffer = fbo;
    m_framebuffers[key] = fbo;
    return fbo;
}

// Comparing the surface pointers first avoids the two Locate calls and the lookup for successive
// draws into the same target.
void cGlBackend::BindTarget(cSurface* colour, cSurface* depth)
{
    if (colour == m_pBoundColour && depth == m_pBoundDepth && m_boundFramebuffer)
        return;
    GLuint fbo = Framebuffer(colour, depth);
    // Framebuffer has already bound a newly created object, in which case the names agree and no
    // second bind is made.
    if (fbo != m_boundFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    m_boundFramebuffer = fbo;
    m_pBoundColour = colour;
    m_pBoundDepth = depth;
}

// Records that the GL image is now ahead of the CPU copy. ReadBack and Copy act on the flag; an
// upload or a read-back clears it.
void cGlBackend::MarkDrawn(cSurface* surface)
{
    tGlSurface where = Locate(surface);
    if (where.resource)
        where.resource->gpuNewer[where.index] = 1;
}

// Sends CPU data to one level of an existing texture and clears its gpuNewer flag, so anything
// drawn there must have been read back first if it is to survive. The caller ensures that the
// resource is a texture.
void cGlBackend::UploadLevel(cSurface* surface, const tGlSurface& where)
{
    const tGlFormat* gl = where.resource->format;
    glBindTexture(where.resource->target, where.resource->name);
    m_cache.texture[0] = 0xFFFFFFFF;
    // Compressed data is sent as the whole level, whatever the dirty rectangle says, so no
    // alignment to blocks is needed.
    if (gl->compressed)
        glCompressedTexSubImage2D(where.imageTarget, static_cast<GLint>(where.level), 0, 0,
                                  static_cast<GLsizei>(surface->Width()), static_cast<GLsizei>(surface->Height()),
                                  gl->internal, static_cast<GLsizei>(surface->Bytes()), surface->Data());
    else
    {
        // An empty dirty rectangle means the whole level, not nothing. Copy relies on this by
        // clearing the rectangle before it uploads.
        const tDirtyRect& d = surface->Dirty();
        tDirtyRect all;
        all.Add(0, 0, surface->Width(), surface->Height());
        const tDirtyRect& r = d.Empty() ? all : d;
        // Address of the rectangle's first texel: with x0 = 8, y0 = 2, a pitch of 256 and 4 bytes
        // per texel it is 2 * 256 + 32 = 544 bytes in.
        const uint8_t* first = surface->Data() + r.y0 * surface->Pitch() + r.x0 * surface->Format().bytes;
        const uint32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
        if (gl->expand)
        {
            std::vector<int16_t> expanded(static_cast<size_t>(w) * h * 4);
            // Only the rectangle is converted, into rows exactly w texels long, so the default
            // unpack row length fits.
            for (uint32_t y = 0; y < h; y++)
                gl->expand(first + y * surface->Pitch(), w, &expanded[static_cast<size_t>(y) * w * 4]);
            glTexSubImage2D(where.imageTarget, static_cast<GLint>(where.level), static_cast<GLint>(r.x0),
                            static_cast<GLint>(r.y0), static_cast<GLsizei>(w), static_cast<GLsizei>(h), gl->layout,
                            gl->type, expanded.data());
        }
        else
        {
            // The rectangle may be narrower than the surface, and GL has to step over the rest of
            // each row; the length is given in texels, not bytes.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface->Width()));
            glTexSubImage2D(where.imageTarget, static_cast<GLint>(where.level), static_cast<GLint>(r.x0),
                            static_cast<GLint>(r.y0), static_cast<GLsizei>(w), static_cast<GLsizei>(h), gl->layout,
                            gl->type, first);
            // Back to the default, because the other uploads pass tightly packed rows and would be
            // read with the wrong step.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
    }
    where.resource->gpuNewer[where.index] = 0;
}

// Surfaces without GL data and renderbuffers are passed over without a message.
void cGlBackend::UploadSurface(cSurface* surface)
{
    tGlSurface where = Locate(surface);
    if (where.resource && where.resource->kind == tGlResource::TEXTURE)
        UploadLevel(surface, where);
}

// Sends the dirty bytes from m_nDirtyLo up to, but not including, m_nDirtyHi: 64 and 96 send 32
// bytes at offset 64. The buffer keeps its size from creation, so the range must lie within it.
void cGlBackend::UploadBuffer(cBuffer* buffer)
{
    tGlResource* data = DataOf(buffer);
    if (!data)
        return;
    glBindBuffer(data->target, data->name);
    glBufferSubData(data->target, buffer->m_nDirtyLo, buffer->m_nDirtyHi - buffer->m_nDirtyLo,
                    buffer->Data() + buffer->m_nDirtyLo);
    glBindBuffer(data->target, 0);
    m_cache.arrayBuffer = 0xFFFFFFFF;
}

// Brings the CPU copy up to date, and does nothing unless the GL image is marked as newer. Depth
// renderbuffers are not read.
void cGlBackend::ReadBack(cSurface* surface)
{
    tGlSurface where = Locate(surface);
    // Expanded (bump) formats are never drawn into: their CPU copy is current.
    if (!where.resource || where.resource->kind != tGlResource::TEXTURE || !where.resource->gpuNewer[where.index] ||
        where.resource->format->expand)
        return;
    const tGlFormat* gl = where.resource->format;
    glBindTexture(where.resource->target, where.resource->name);
    m_cache.texture[0] = 0xFFFFFFFF;
    // The complete level is written into the surface's memory, replacing what was there.
    if (gl->compressed)
        glGetCompressedTexImage(where.imageTarget, static_cast<GLint>(where.level), surface->Data());
    else
        glGetTexImage(where.imageTarget, static_cast<GLint>(where.level), gl->layout, gl->type, surface->Data());
    where.resource->gpuNewer[where.index] = 0;
}

// Copies the whole source to the top left corner of the destination, on the GPU when the newest
// source data is there, otherwise through CPU memory with an upload afterwards.
void cGlBackend::Copy(cSurface* source, cSurface* dest)
{
    tGlSurface s = Locate(source), d = Locate(dest);
    bool gpuSource = s.resource && s.resource->kind == tGlResource::TEXTURE;
    bool gpuDest = d.resource && d.resource->kind == tGlResource::TEXTURE;
    // If the source's CPU copy is current the CPU path is used, even between two textures.
    if (gpuSource && gpuDest && s.resource->gpuNewer[s.index])
    {
        // Target into texture: on the GPU; the destination's CPU copy is
        // fetched when someone reads it.
        glCopyImageSubData(s.resource->name, s.resource->target, static_cast<GLint>(s.level), 0, 0,
                           static_cast<GLint>(s.face), d.resource->name, d.resource->target,
                           static_cast<GLint>(d.level), 0, 0, static_cast<GLint>(d.face),
                           static_cast<GLsizei>(source->Width()), static_cast<GLsizei>(source->Height()), 1);
        // The destination's CPU copy is now out of date, just as if the surface had been drawn
        // into.
        d.resource->gpuNewer[d.index] = 1;
        return;
    }
    // Needed for a source with newer GL data whose destination has no texture; it returns at once
    // if the CPU copy is current. The destination is not read back.
    ReadBack(source);
    CopySurfaceCpu(source, dest);
    if (gpuDest)
    {
        dest->Dirty().Clear();
        UploadLevel(dest, d);
    }
}

}   // namespace gl
}   // namespace d3d8sim
