// The texture manager: loading and sharing by name, reference counts,
// batches, validation, the global scale, the snapshot of memory textures
// and the texture dump.
#include "render/texture_manager.h"

#include <cctype>
#include <string>

#include "app/sys_helpers.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"
#include "render/precache_block.h"
#include "render/render.h"

// Holds the textures in a slot list whose index is the handle callers keep, with a name index
// beside it for finding them again. A load by name first looks for a live texture and adds a
// reference to it; otherwise it makes one, loads it and files it in a slot, and DeleteTexture
// takes references away until the slot is emptied. The slot list, the name index and the texture
// count change together when a texture is filed or removed, so new code should go through
// AddTexture and RemoveTexture. Precache and Restore carry memory textures over by slot number, so
// their handles stay valid.
cTextureManager* textureManager = nullptr;

namespace {
// Numbers the light maps of the whole module; never reset.
int s_nLightMapCounter = 0;

// Bytes of one snapshot record: slot, flags, pixels address, width, height.
constexpr int kPrecacheRecord = 4 + 4 + cPrecacheWriter::kPointer + 4 + 4;

// Writes the light-map name of number n into name.
void LightMapName(char (&name)[32], int n)
{
    // The longest result for a counter value, "*LightMap2147483647", takes 19 characters and the
    // ending zero, well within the 32.
    snprint(name, sizeof(name), "*LightMap%d", n);
}

// 1 when a texture name, put after the dump prefix, stays under it: no
// leading separator, no drive and no ".." part.
int DumpNameStaysInside(const char* name)
{
    // An empty name is refused too, since the target would then be the bare prefix. The test of
    // name[0] keeps name[1] from being read past the end.
    if (!name || !*name || *name == '\\' || *name == '/' || (name[0] && name[1] == ':'))
        return 0;
    const char* part = name;
    for (const char* p = name;; ++p)
    {
        // The ending zero counts as a separator, so the last part is checked as well: "tex/.." is
        // refused just as "tex/../a" is.
        if (*p == '\\' || *p == '/' || *p == 0)
        {
            // Only a part of exactly two dots climbs a directory. In "a/../b" the part starts at 2
            // and the next separator is at 4, so the length is 2; names such as "a..b" or "..."
            // pass.
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return 0;
            if (*p == 0)
                return 1;
            part = p + 1;
        }
    }
}

// Copies the whole source file to the stream; 1 when every byte arrived.
int CopyFileTo(cFile* source, FILE* target)
{
    const int64_t kChunk = 65536;
    // The loop leaves by break and never by return, so the one SafeFree after it covers every
    // outcome.
    unsigned char* buffer = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(kChunk));
    int ok = 1;
    for (;;)
    {
        // A negative count is a read error and zero is the end of the file; both end the loop, but
        // only the error clears ok. An empty file is therefore copied successfully.
        const int64_t got = source->Read(buffer, kChunk);
        if (got < 0)
            ok = 0;
        if (got <= 0)
            break;
        if (PakFwrite(buffer, 1, static_cast<size_t>(got), target) != static_cast<size_t>(got))
        {
            ok = 0;
            break;
        }
    }
    cDebugSystem::SafeFree(buffer);
    return ok;
}
}   // namespace

cTextureManager::cTextureManager()
    : m_nLoadMemoryAmount(TEXTURE_LOAD_MEMORY_DEFAULT),
      m_nTexturesCount(0),
      m_fScale(1.0f),
      m_nLoadBatchDepth(0),
      m_pBatch(nullptr),
      m_pTextures(nullptr)
{
    GUARD_BEGIN("cTextureManager::cTextureManager");
    m_pTextures = snew<cList<cTexture*>>(TEXTURE_LIST_SIZE, TEXTURE_LIST_GROW);
    GUARD_END;
}

cTextureManager::~cTextureManager()
{
    GUARD_BEGIN("cTextureManager::~cTextureManager");
    // Has to come first: it walks the texture list and resets the batch list, both deleted below.
    DeleteAll();
    quietsdelete(m_pBatch);
    quietsdelete(m_pTextures);
    GUARD_END;
}

// ---- loading ---------------------------------------------------------------------------------

int cTextureManager::LoadTexture(const char* name)
{
    GUARD_BEGIN("cTextureManager::LoadTexture");
    // The short overloads only fill in the source, flags and pixel arguments; sharing, loading and
    // filing happen in the six-argument LoadTexture.
    return LoadTexture(RENDER_TEXTURE_FILE, 0, name, nullptr, 0, 0);
    GUARD_END;
}

int cTextureManager::LoadTexture(const char* name, int flags)
{
    GUARD_BEGIN("cTextureManager::LoadTexture");
    return LoadTexture(RENDER_TEXTURE_FILE, static_cast<unsigned int>(flags), name, nullptr, 0, 0);
    GUARD_END;
}

int cTextureManager::LoadCube(const char* name)
{
    GUARD_BEGIN("cTextureManager::LoadCube");
    // For a cube the name may list several face files separated by white space. The whole string
    // is the key for sharing, so the same faces spelled in another order make another texture.
    return LoadTexture(RENDER_TEXTURE_FILE, TEXTURE_CUBE, name, nullptr, 0, 0);
    GUARD_END;
}

int cTextureManager::LoadCube(const char* name, int flags)
{
    GUARD_BEGIN("cTextureManager::LoadCube");
    return LoadTexture(RENDER_TEXTURE_FILE, static_cast<unsigned int>(flags) | TEXTURE_CUBE, name, nullptr, 0, 0);
    GUARD_END;
}

int cTextureManager::LoadTextureFromMemory(const char* name, unsigned int* pixels, int width, int height)
{
    GUARD_BEGIN("cTextureManager::LoadTextureFromMemory");
    // If the name is already loaded, the existing texture is returned and these pixels and
    // dimensions are ignored.
    return LoadTexture(RENDER_TEXTURE_MEMORY, 0, name, pixels, width, height);
    GUARD_END;
}

int cTextureManager::LoadTextureFromMemory(const char* name, int flags, unsigned int* pixels, int width, int height)
{
    GUARD_BEGIN("cTextureManager::LoadTextureFromMemory");
    return LoadTexture(RENDER_TEXTURE_MEMORY, static_cast<unsigned int>(flags), name, pixels, width, height);
    GUARD_END;
}

int cTextureManager::LoadLightMap(unsigned int* pixels, int width, int height)
{
    GUARD_BEGIN("cTextureManager::LoadLightMap");
    char name[32];
    // The number is used up before the load starts, so a load that throws does not give it to the
    // next light map. A fresh name matters: a repeated one would share the earlier light map
    // instead of taking the new pixels.
    LightMapName(name, s_nLightMapCounter++);
    return LoadTexture(RENDER_TEXTURE_MEMORY, TEXTURE_LIGHTMAP_MARK | TEXTURE_NORESIZE | TEXTURE_LIGHTMAP, name,
                       pixels, width, height);
    GUARD_END;
}

float cTextureManager::NewTextureScale() const
{
    GUARD_BEGIN("cTextureManager::NewTextureScale");
    float scale = m_fScale;
    // Without a renderer or a budget there is nothing to weigh the memory against.
    if (render && m_nLoadMemoryAmount > 0)
        scale = static_cast<float>(render->GetCapability().nTextureMemory) / static_cast<float>(m_nLoadMemoryAmount) *
                m_fScale;
    // With 32 MB of texture memory, a budget of 64 MB and a global scale of 1 the result is 0.5;
    // with 128 MB the ratio is 2 and is capped here, so textures are never enlarged.
    return scale > 1.0f ? 1.0f : scale;
    GUARD_END;
}

cTexture* cTextureManager::MakeTexture(_tRenderTextureLoadingSource source, unsigned int flags, const char* name,
                                       unsigned int* pixels, int width, int height, float scale)
{
    GUARD_BEGIN("cTextureManager::MakeTexture");
    // The object comes from a replaceable function, so the manager does not need to know the
    // concrete texture class.
    cTexture* texture = cTexture::m_pInstanceFunction();
    // Until this returns nobody else knows the texture, so a setter that throws must not leave it
    // behind. Loading is left to the callers, which differ in whether they file the texture before
    // or after it.
    try
    {
        texture->SetName(name);
        texture->SetLoadingSourceType(source);
        texture->SetMemoryLoadSource(pixels);
        texture->SetFlags(flags);
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetScale(scale);
    }
    catch (...)
    {
        sdelete(texture);
        throw;
    }
    return texture;
    GUARD_END;
}

void cTextureManager::NoteInBatch(int index)
{
    GUARD_BEGIN("cTextureManager::NoteInBatch");
    // Only newly filed slots are noted; a load that finds an existing texture returns before
    // reaching this.
    if (m_nLoadBatchDepth > 0 && m_pBatch)
        m_pBatch->Add(&index);
    GUARD_END;
}

int cTextureManager::LoadTexture(_tRenderTextureLoadingSource source, unsigned int flags, const char* name,
                                 unsigned int* pixels, int width, int height)
{
    GUARD_BEGIN("cTextureManager::LoadTexture");
    int index = GetTextureIndex(name);
    if (index >= 0)
    {
        cTexture* texture = (*m_pTextures)[index];
        const unsigned int old = texture->GetFlags();
        // Flags are only ever added: with old flags 1, a request for 3 gives 3 and reloads, while
        // a request for 1 changes nothing. Render targets keep the flags they were made with and
        // are not reloaded.
        if (!(old & TEXTURE_TARGET) && (old | flags) != old)
        {
            texture->SetFlags(old | flags);
            texture->Reload();
        }
        // Each successful load of a shared texture needs its own DeleteTexture. The reference is
        // taken after the reload, so a reload that throws leaves the count unchanged.
        texture->AddRef();
        return index;
    }
    cTexture* texture = MakeTexture(source, flags, name, pixels, width, height, NewTextureScale());
    // The texture is not in the list yet, so if loading fails it is deleted here and no slot, name
    // or count has to be undone.
    try
    {
        texture->Load();
    }
    catch (...)
    {
        sdelete(texture);
        throw;
    }
    index = AddTexture(texture);
    NoteInBatch(index);
    return index;
    GUARD_END;
}

int cTextureManager::LoadTexture(int index, _tRenderTextureLoadingSource source, unsigned int flags,
                                 const char* name, unsigned int* pixels, int width, int height)
{
    GUARD_BEGIN("cTextureManager::LoadTexture");
    // This overload places a texture at a slot the caller chooses. It does not look the name up
    // first, so it never shares, and two slots may end up with the same name.
    if (index < 0)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "cTextureManager::LoadTexture: no slot %d\n", index);
        return -1;
    }
    cTexture* none = nullptr;
    // Pads the list with empty slots until the index exists: with 3 slots and index 5, slots 3, 4
    // and 5 are added. AddTexture fills such gaps later.
    while (m_pTextures->GetCount() <= index)
        m_pTextures->Add(&none);
    if (cTexture* occupant = (*m_pTextures)[index])
    {
        // A texture made at an occupied slot would lose the occupant.
        cDebugSystem::SendToLog(CH_BASETEXTURE, "cTextureManager::LoadTexture: slot %d held '%s', removed first\n",
                                index, occupant->GetName() ? occupant->GetName() : "");
        // The occupant goes whatever its reference count, and handles to this slot then mean the
        // new texture.
        RemoveTexture(index);
    }
    cTexture* texture = MakeTexture(source, flags, name, pixels, width, height, NewTextureScale());
    (*m_pTextures)[index] = texture;
    // Here the texture is filed before it is loaded, the reverse of loading by name. The manager
    // owns it from this point, so if Load throws it stays in the slot until it is removed.
    m_names.Add(texture->GetName(), index);
    ++m_nTexturesCount;
    texture->Load();
    return index;
    GUARD_END;
}

int cTextureManager::PrecacheTexture(cFile* file, const char* name)
{
    GUARD_BEGIN("cTextureManager::PrecacheTexture");
    int index = GetTextureIndex(name);
    // A texture already present is returned as it is, without a new reference.
    if (index >= 0)
        return index;
    // Precached textures start at full scale and without flags. A later LoadTexture that asks for
    // flags adds them and reloads.
    cTexture* texture = MakeTexture(RENDER_TEXTURE_FILE, 0, name, nullptr, 0, 0, 1.0f);
    try
    {
        texture->Load(file, name);
    }
    catch (...)
    {
        sdelete(texture);
        throw;
    }
    // Leaves one reference fewer than LoadTexture would, so precaching does not count as a use.
    // The result is ignored on purpose: the texture stays filed even at zero, and the next load of
    // the name adds its reference.
    texture->DecRef();
    index = AddTexture(texture);
    NoteInBatch(index);
    return index;
    GUARD_END;
}

// ---- looking up ----------------------------------------------------------------------------------

int cTextureManager::GetTextureIndex(const char* name)
{
    GUARD_BEGIN("cTextureManager::GetTextureIndex");
    if (!name)
        return -1;
    // Confirms that a slot number still stands for this name. RemoveTexture does not take slots
    // out of the batch, so a noted slot may since have been emptied or reused for another texture.
    auto matches = [this, name](int index) {
        if (index < 0 || index >= m_pTextures->GetCount())
            return false;
        const cTexture* texture = (*m_pTextures)[index];
        return texture && texture->GetName() && CrtStrcmp(texture->GetName(), name) == 0;
    };
    // The textures of the open batch are the likeliest to be asked for again.
    for (int i = 0; m_nLoadBatchDepth > 0 && m_pBatch && i < m_pBatch->GetCount(); ++i)
        if (matches((*m_pBatch)[i]))
            return (*m_pBatch)[i];
    // The index finds the first slot of the name, as a scan in slot order would.
    const int index = m_names.First(name);
    // The same check turns a failed lookup into -1, so a caller given an index of 0 or more may
    // use the slot without testing it for null.
    return matches(index) ? index : -1;
    GUARD_END;
}

cTexture* cTextureManager::CheckedTexture(int index, const char* operation)
{
    GUARD_BEGIN("cTextureManager::CheckedTexture");
    // An empty slot inside the range gives null without a log line; only an index outside the list
    // is reported.
    if (index >= 0 && index < m_pTextures->GetCount())
        return (*m_pTextures)[index];
    cDebugSystem::SendToLog(CH_BASETEXTURE, "%s: no texture %d\n", operation, index);
    return nullptr;
    GUARD_END;
}

cTexture* cTextureManager::GetTexture(int index)
{
    GUARD_BEGIN("cTextureManager::GetTexture");
    return CheckedTexture(index, "cTextureManager::GetTexture");
    GUARD_END;
}

cTexture* cTextureManager::GetTexture(const char* name)
{
    GUARD_BEGIN("cTextureManager::GetTexture");
    const int index = GetTextureIndex(name);
    // Adds no reference, so the pointer is good only while somebody else keeps the texture loaded.
    return index >= 0 ? (*m_pTextures)[index] : nullptr;
    GUARD_END;
}

int cTextureManager::GetTextureBpp(int index)
{
    GUARD_BEGIN("cTextureManager::GetTextureBpp");
    cTexture* texture = CheckedTexture(index, "cTextureManager::GetTextureBpp");
    return texture ? texture->GetBpp() : 0;
    GUARD_END;
}

int cTextureManager::Lock(int index, tRect<int>& rect, unsigned char*& bits, int& pitch)
{
    GUARD_BEGIN("cTextureManager::Lock");
    cTexture* texture = CheckedTexture(index, "cTextureManager::Lock");
    // Without a texture the result is 0, and rect, bits and pitch are left as they were.
    return texture ? texture->Lock(rect, bits, pitch, 0, 0) : 0;
    GUARD_END;
}

int cTextureManager::Unlock(int index)
{
    GUARD_BEGIN("cTextureManager::Unlock");
    cTexture* texture = CheckedTexture(index, "cTextureManager::Unlock");
    return texture ? texture->Unlock() : 0;
    GUARD_END;
}

int cTextureManager::GetLocked(int index)
{
    GUARD_BEGIN("cTextureManager::GetLocked");
    cTexture* texture = CheckedTexture(index, "cTextureManager::GetLocked");
    return texture ? texture->GetLocked() : 0;
    GUARD_END;
}

// ---- releasing -------------------------------------------------------------------------------------

void cTextureManager::DeleteTexture(int index)
{
    GUARD_BEGIN("cTextureManager::DeleteTexture");
    // The "no texture" index is accepted silently, so owners can release a handle they never
    // filled without causing a log line.
    if (index == TEXTURE_NO_INDEX)
        return;
    cTexture* texture = CheckedTexture(index, "cTextureManager::DeleteTexture");
    // An empty slot is skipped. Otherwise one reference is given back, and the texture is removed
    // only when the last one goes.
    if (texture && texture->DecRef() == 0)
        RemoveTexture(index);
    GUARD_END;
}

void cTextureManager::DeleteTexture(const char* name)
{
    GUARD_BEGIN("cTextureManager::DeleteTexture");
    const int index = GetTextureIndex(name);
    if (index >= 0)
        DeleteTexture(index);
    GUARD_END;
}

int cTextureManager::AddTexture(cTexture* texture)
{
    GUARD_BEGIN("cTextureManager::AddTexture");
    ++m_nTexturesCount;
    int index = -1;
    // The first empty slot is reused before the list grows: with slots A, empty, C the new texture
    // gets 1. Live textures never move, but a handle kept after its texture was removed may come
    // to mean another one.
    for (int i = 0; i < m_pTextures->GetCount() && index < 0; ++i)
        if (!(*m_pTextures)[i])
            index = i;
    if (index < 0)
        index = m_pTextures->Add(&texture);
    else
        (*m_pTextures)[index] = texture;
    m_names.Add(texture->GetName(), index);
    return index;
    GUARD_END;
}

void cTextureManager::RemoveTexture(int index)
{
    GUARD_BEGIN("cTextureManager::RemoveTexture");
    cTexture* texture = CheckedTexture(index, "cTextureManager::RemoveTexture");
    // Leaving here for an empty slot keeps a second removal from lowering the count again.
    if (!texture)
        return;
    (*m_pTextures)[index] = nullptr;
    // Must come before the deletion, because the name belongs to the texture. The slot is passed
    // along since other slots may be filed under the same name.
    m_names.Remove(texture->GetName(), index);
    --m_nTexturesCount;
    sdelete(texture);
    GUARD_END;
}

void cTextureManager::DeleteAll()
{
    GUARD_BEGIN("cTextureManager::DeleteAll");
    // Reference counts are ignored, so every handle is invalid afterwards. The batch depth is not
    // touched: an open batch stays open and still needs its EndTextureLoad.
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        cTexture* texture = (*m_pTextures)[i];
        (*m_pTextures)[i] = nullptr;
        sdelete(texture);
    }
    m_pTextures->Reset();
    m_names.Clear();
    m_nTexturesCount = 0;
    // The open batch names slots that are gone now.
    if (m_pBatch)
        m_pBatch->Reset();
    GUARD_END;
}

// ---- batches -----------------------------------------------------------------------------------------

void cTextureManager::BeginTextureLoad()
{
    GUARD_BEGIN("cTextureManager::BeginTextureLoad");
    // Every shader compiled opens a batch: the list is made once and kept.
    if (m_nLoadBatchDepth == 0 && !m_pBatch)
        m_pBatch = snew<cList<int>>(TEXTURE_BATCH_SIZE, TEXTURE_BATCH_GROW);
    // Batches nest, and only the outermost begin empties the list: going from depth 1 to 2 keeps
    // what has been noted so far.
    if (m_nLoadBatchDepth++ == 0)
        m_pBatch->Reset();
    GUARD_END;
}

void cTextureManager::EndTextureLoad()
{
    GUARD_BEGIN("cTextureManager::EndTextureLoad");
    // An end without a begin changes nothing.
    if (m_nLoadBatchDepth <= 0)
        return;
    // An inner end, such as 2 to 1, keeps the notes for the batch around it. The list exists here
    // because a depth above 0 can only come from BeginTextureLoad, which made it.
    if (--m_nLoadBatchDepth == 0)
        m_pBatch->Reset();
    GUARD_END;
}

// ---- checks --------------------------------------------------------------------------------------------

int cTextureManager::TextureFileExist(const char* name)
{
    GUARD_BEGIN("cTextureManager::TextureFileExist");
    // Without a file manager or a name the answer is the same as for a missing file, and it is
    // logged.
    if (fileManager && name && fileManager->FileExists(name))
        return 1;
    cDebugSystem::SendToLog(LOG_ERROR, "Couldn't load texture '%s'\n", name ? name : "");
    return 0;
    GUARD_END;
}

int cTextureManager::CheckValidation(_tRenderTextureLoadingSource source, unsigned int flags, const char* name)
{
    GUARD_BEGIN("cTextureManager::CheckValidation");
    // A loaded name is valid whatever the flags ask for; the format checks below are not reached.
    if (GetTextureIndex(name) >= 0)
        return 1;
    if (render)
    {
        // The colour and depth formats of the eight texture kinds.
        static _tRenderPixelFormat tRenderParam::* const kColour[8] = {
            &tRenderParam::pfTexture, &tRenderParam::pfTextureAlpha, &tRenderParam::pfTarget,
            &tRenderParam::pfTargetAlpha, &tRenderParam::pfCube, &tRenderParam::pfCubeAlpha,
            &tRenderParam::pfCubeTarget, &tRenderParam::pfCubeTargetAlpha};
        // A null entry marks a kind that can have no depth buffer. Both tables are indexed by the
        // same kind and must keep the same order: index 5 is pfCubeAlpha above and null here.
        static _tRenderPixelFormat tRenderParam::* const kDepth[8] = {
            nullptr, nullptr, &tRenderParam::pfTargetDepth, &tRenderParam::pfTargetAlphaDepth,
            nullptr, nullptr, &tRenderParam::pfCubeTargetDepth, &tRenderParam::pfCubeTargetAlphaDepth};
        const tRenderParam& params = render->GetParams();
        const unsigned int kind = flags & TEXTURE_KIND_MASK;
        if (params.*kColour[kind] == PF_UNKNOWN)
            return 0;
        // The null entry is tested first, since a null member pointer must not be applied to
        // params.
        if ((flags & TEXTURE_TARGET_DEPTH) && (!kDepth[kind] || params.*kDepth[kind] == PF_UNKNOWN))
            return 0;
        if ((flags & TEXTURE_ENVBUMP) && params.pfEnvBump == PF_UNKNOWN)
            return 0;
        if ((flags & TEXTURE_LUMENVBUMP) && params.pfLumEnvBump == PF_UNKNOWN)
            return 0;
    }
    // Pixels from memory have no file to look for, so the formats alone decide.
    if (source != RENDER_TEXTURE_FILE)
        return 1;
    if (!(flags & TEXTURE_CUBE))
        return TextureFileExist(name);
    // A cube map is valid when one of its (at most six) face files exists.
    if (!name)
        return TextureFileExist(name);
    const char* p = name;
    for (int face = 0; face < 6; ++face)
    {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        // Ends the search when fewer than six names are given; a blank string is invalid without a
        // log line.
        if (!*p)
            break;
        const char* end = p;
        while (*end && !isspace(static_cast<unsigned char>(*end)))
            ++end;
        // The first face found settles it. For "a.tga b.tga" with only the second present, the
        // first is logged as missing and the result is still 1.
        if (TextureFileExist(std::string(p, end).c_str()))
            return 1;
        p = end;
    }
    return 0;
    GUARD_END;
}

// ---- scale ---------------------------------------------------------------------------------------------

void cTextureManager::SetScale(float scale)
{
    GUARD_BEGIN("cTextureManager::SetScale");
    // Only a NaN differs from itself. It would fail both clamp comparisons below and be stored as
    // the scale.
    if (scale != scale)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "cTextureManager::SetScale: not a number\n");
        return;
    }
    if (scale == m_fScale)
        return;
    if (scale >= 1.0f)
        scale = 1.0f;
    else if (scale <= 0.1f)
        scale = 0.1f;
    m_fScale = scale;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        cTexture* texture = (*m_pTextures)[i];
        // Only textures loaded from files are rescaled and reloaded; those made from memory keep
        // the scale they have.
        if (texture && texture->GetLoadingSourceType() == RENDER_TEXTURE_FILE)
        {
            texture->SetScale(scale);
            texture->Reload();
        }
    }
    GUARD_END;
}

// ---- snapshot --------------------------------------------------------------------------------------------

int cTextureManager::GetPrecacheSize()
{
    GUARD_BEGIN("cTextureManager::GetPrecacheSize");
    int records = 0;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
        if ((*m_pTextures)[i] && (*m_pTextures)[i]->GetLoadingSourceType() == RENDER_TEXTURE_MEMORY)
            ++records;
    // The leading 8 bytes are the record count and the scale. The filter above must match the one
    // in Precache, or the block would be too small for its records.
    return 8 + kPrecacheRecord * records + 4;
    GUARD_END;
}

void cTextureManager::Precache(unsigned char* block)
{
    GUARD_BEGIN("cTextureManager::Precache");
    cPrecacheWriter out(block);
    // The number of records is known only after the loop, so a zero holds the place and a second
    // writer at this address overwrites it at the end.
    unsigned char* countAt = out.Here();
    out.Int(0);
    out.Float(m_fScale);
    int records = 0;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        const cTexture* texture = (*m_pTextures)[i];
        if (!texture || texture->GetLoadingSourceType() != RENDER_TEXTURE_MEMORY)
            continue;
        out.Int(i);
        out.Uint(texture->GetFlags());
        // Only the address is saved, not the pixels: they have to stay in memory, unmoved, until
        // Restore has loaded the textures.
        out.Pointer(texture->GetMemoryLoadSource());
        out.Int(texture->GetWidth());
        out.Int(texture->GetHeight());
        ++records;
    }
    cPrecacheWriter(countAt).Int(records);
    GUARD_END;
}

void cTextureManager::Restore(unsigned char* block)
{
    GUARD_BEGIN("cTextureManager::Restore");
    cPrecacheReader in(block);
    const int records = in.Int();
    // Set before the loop because each LoadTexture below works out its scale from it.
    m_fScale = in.Float();
    for (int i = 0; i < records; ++i)
    {
        // The fields are read in exactly the order Precache writes them; a change to one needs the
        // same change to the other and to kPrecacheRecord.
        const int index = in.Int();
        const unsigned int flags = in.Uint();
        unsigned int* pixels = static_cast<unsigned int*>(in.Pointer());
        const int width = in.Int();
        const int height = in.Int();
        char name[32];
        // Names are not in the snapshot, so they are numbered by record: textures saved from slots
        // 4 and 9 return to those slots as "*LightMap0" and "*LightMap1".
        LightMapName(name, i);
        LoadTexture(index, RENDER_TEXTURE_MEMORY, flags, name, pixels, width, height);
    }
    GUARD_END;
}

// ---- statistics and tools ------------------------------------------------------------------------------------

unsigned int cTextureManager::GetTexturesMemory()
{
    GUARD_BEGIN("cTextureManager::GetTexturesMemory");
    unsigned int total = 0;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
        if (const cTexture* texture = (*m_pTextures)[i])
            total += texture->GetMemorySize();
    return total;
    GUARD_END;
}

unsigned int cTextureManager::GetTexturesSize()
{
    GUARD_BEGIN("cTextureManager::GetTexturesSize");
    unsigned int total = 0;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        cTexture* texture = (*m_pTextures)[i];
        // Sums the original sizes of file textures only, whereas GetTexturesMemory adds up the
        // memory size of every texture.
        if (texture && texture->GetLoadingSourceType() == RENDER_TEXTURE_FILE)
            total += texture->GetMemoryOriginalSize();
    }
    return total;
    GUARD_END;
}

unsigned int cTextureManager::GetLightMapSize()
{
    GUARD_BEGIN("cTextureManager::GetLightMapSize");
    unsigned int total = 0;
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        const cTexture* texture = (*m_pTextures)[i];
        // Light maps are recognised by their flag, not by their name or loading source.
        if (texture && (texture->GetFlags() & TEXTURE_LIGHTMAP))
            total += texture->GetMemorySize();
    }
    return total;
    GUARD_END;
}

void cTextureManager::DumpTexturesFiles(const char* prefix)
{
    GUARD_BEGIN("cTextureManager::DumpTexturesFiles");
    for (int i = 0; i < m_pTextures->GetCount(); ++i)
    {
        const cTexture* texture = (*m_pTextures)[i];
        if (!texture || texture->GetLoadingSourceType() != RENDER_TEXTURE_FILE || !texture->GetName())
            continue;
        const char* name = texture->GetName();
        // No separator is put in between, so the prefix must bring its own: "dump" and "a.tga"
        // give "dumpa.tga".
        const std::string target = std::string(prefix ? prefix : "") + name;
        // Names come from data: none may lead the copy outside the prefix.
        if (!DumpNameStaysInside(name))
        {
            cDebugSystem::SendToLog(LOG_ERROR, "error while dumping '%s'\n", target.c_str());
            continue;
        }
        MakeDirRec(target.c_str());
        cDebugSystem::SendToLog(LOG_ERROR, "dump '%s'\n", target.c_str());
        cFile* source = cTexture::OpenTextureFile(name);
        // The target is opened only once the source is, so a texture whose file can not be opened
        // does not leave an empty copy.
        FILE* stream = source ? PakFopen(target.c_str(), "wb") : nullptr;
        int ok = 0;
        if (stream)
        {
            ok = CopyFileTo(source, stream);
            // Closing can fail when the last buffered bytes are written, so its result counts too.
            // It stands first in the condition so that the stream is closed even after a failed
            // copy.
            ok = PakFclose(stream) == 0 && ok;
        }
        if (!ok)
            cDebugSystem::SendToLog(LOG_ERROR, "error while dumping '%s'\n", target.c_str());
        cFileManager::Close(source);
    }
    GUARD_END;
}
