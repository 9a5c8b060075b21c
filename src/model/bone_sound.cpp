// Sound bones: records, loaded sounds, play and stop with the visibility
// track, doppler, random choice and the step bone's ground probe.
#include "model/bone_sound.h"

#include <climits>
#include <cstring>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_manager.h"
#include "platform/crt.h"
#include "sound/sound_manager.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

// Lets a skeleton bone start and stop sounds through the global sound manager, driven by the
// visible flag that its animation sets. Names arrive through Load or SetParam, PostLoad turns them
// into sound ids, and Update watches the flag, asks SelectSound for an index and hands it to Play.
// The step variant keeps a material id beside each name and chooses by a ray cast downwards,
// caching the result in statics common to its instances. A clone may borrow its arrays from the
// bone it was made from, so code that changes them calls OwnArrays first, then GrowArrays, and
// raises m_nSounds entry by entry.
cModelReplicator cBoneSound::m_replModel("BoneSoundRandom", cBoneSound::CreateModel, &cBone::m_replModel);
cModelReplicator cBoneSoundStep::m_replModel("BoneSoundStep", cBoneSoundStep::CreateModel, &cBoneSound::m_replModel);

tVect3 cBoneSoundStep::g_vecHitPos(0.0f, 0.0f, 0.0f);
tRayHitInfo cBoneSoundStep::g_hitInfo = {};

namespace {

enum : uint16_t
{
    BONESOUND_LOAD_NO_SOUNDS = 0x0001,   // model manager load option: sound bones load no sounds
};

// Ids far from the small numbers hosts give their own sources.
int g_nBoneSoundNextId = 0x40000001;

// Stands in for a null string in log calls, since printf-style formatting of a null %s is
// undefined.
const char* BoneSoundText(const char* s)
{
    return s ? s : "";
}

// Copies the array and each string in it, so the copy can be freed independently. Null names stay
// null, and a count of 0 still allocates one slot.
char** BoneSoundCopyNames(char* const* names, unsigned int count)
{
    char** copy = static_cast<char**>(cDebugSystem::SafeMalloc(sizeof(char*) * (count ? count : 1)));
    for (unsigned int i = 0; i < count; ++i)
        copy[i] = names[i] ? sstrdup(names[i]) : nullptr;
    return copy;
}

}   // namespace

// ---- cBoneSound --------------------------------------------------------------------------------

void* cBoneSound::CreateModel()
{
    return ModelCreate<cBoneSound>();
}

cBoneSound::cBoneSound()
    : m_nSounds(0),
      m_pszSounds(nullptr),
      m_pSoundIds(nullptr),
      m_fDoppler(1.0f),
      m_vLastPos(0.0f, 0.0f, 0.0f),
      m_nLastSound(-1),
      m_nSource(-1),
      m_nClientSide(-1),
      m_nIds(0),
      m_nSourceId(g_nBoneSoundNextId++),
      m_bShares(0)
{
    // Restarts the ids before the counter could overflow a signed int. INT_MAX itself is never
    // handed out.
    if (g_nBoneSoundNextId == INT_MAX)
        g_nBoneSoundNextId = 0x40000001;
}

cBoneSound::~cBoneSound()
{
    GUARD_BEGIN("cBoneSound::~cBoneSound");
    // A sharing bone frees nothing here, because the arrays still belong to the bone it was cloned
    // from.
    if (!m_bShares)
    {
        for (unsigned short i = 0; i < m_nSounds; ++i)
            quietsfree(m_pszSounds[i]);
        quietsfree(m_pszSounds);
        ReleaseIds();
    }
    m_pszSounds = nullptr;
    m_pSoundIds = nullptr;
    m_nSounds = m_nIds = 0;
    GUARD_END;
}

// Undoes LoadIds: one ReleaseSound for each entry that loaded, so a sound listed twice is released
// twice. Without a sound manager only the id array is freed.
void cBoneSound::ReleaseIds()
{
    GUARD_BEGIN("cBoneSound::ReleaseIds");
    if (m_pSoundIds && sound)
    {
        for (unsigned short i = 0; i < m_nIds; ++i)
        {
            const int id = m_pSoundIds[i];
            if (id == -1)
                continue;
            // A source held by others as well outlives one delete: a
            // bounded number of tries, never an endless loop.
            for (int tries = 0; tries < 256; ++tries)
            {
                const int source = sound->FindSource(id);
                if (source == -1)
                    break;
                // Sources are stopped and deleted before ReleaseSound, so none of those found is
                // left playing a sound that has been given back.
                sound->Stop(source, 0);
                sound->DeleteSource(source);
            }
            sound->ReleaseSound(id);
        }
    }
    quietsfree(m_pSoundIds);
    m_nIds = 0;
    GUARD_END;
}

void cBoneSound::Destroy()
{
    GUARD_BEGIN("cBoneSound::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneSound::GetReplicator() const
{
    return m_replModel;
}

void cBoneSound::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneSound::Load");
    cBone::Load(file);
    uint16_t count = 0;
    if (!file->ReadU16(count))
        return;
    // Checked before the array grows, so a damaged count cannot ask for a huge allocation. With
    // 200 bytes left, a count of 500 is refused.
    if (count > file->BytesLeft())
    {
        ENGINE_ERROR(CH_MESHMAN, "BoneSound %s: %d sound names do not fit the record in file %s\n",
                     BoneSoundText(m_szName), int(count), file->GetPath());
        return;
    }
    // The base class calls these two virtually, so for a step bone the material array is already
    // sized and zeroed when its own Load reads into it.
    OwnArrays();
    GrowArrays(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        file->ReadString(m_pszSounds[m_nSounds]);
        // Counted before the cut-short test, so that the destructor also frees whatever the last
        // read left in the slot.
        ++m_nSounds;
        if (file->IsCutShort())
            return;
    }
    if (IsFlagSet(BONE_FLAG_SOUND_DOPPLER))
        file->ReadF32(m_fDoppler);
    GUARD_END;
}

void cBoneSound::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneSound::Save");
    cBone::Save(file);
    // Must write the fields in the order Load reads them, with the doppler factor under the same
    // flag test.
    file->WriteU16(m_nSounds);
    for (unsigned short i = 0; i < m_nSounds; ++i)
        file->WriteString(m_pszSounds[i]);
    if (IsFlagSet(BONE_FLAG_SOUND_DOPPLER))
        file->WriteF32(m_fDoppler);
    GUARD_END;
}

unsigned int cBoneSound::GetRequestMask() const
{
    return 1;
}

// Makes room only and leaves m_nSounds alone: the caller raises it as each entry is filled. With 4
// sounds and a count of 3 the array gets 7 slots, and slots 4 to 6 start as null.
void cBoneSound::GrowArrays(unsigned int count)
{
    GUARD_BEGIN("cBoneSound::GrowArrays");
    const unsigned int total = m_nSounds + count;
    m_pszSounds = static_cast<char**>(cDebugSystem::SafeRealloc(sizeof(char*) * (total ? total : 1), m_pszSounds));
    for (unsigned int i = m_nSounds; i < total; ++i)
        m_pszSounds[i] = nullptr;
    GUARD_END;
}

void cBoneSound::OwnArrays()
{
    GUARD_BEGIN("cBoneSound::OwnArrays");
    if (!m_bShares)
        return;
    // Remembered before the borrowed pointer is dropped; it tells whether the copy needs loaded
    // sounds of its own.
    const int hadIds = m_pSoundIds != nullptr;
    m_pszSounds = m_nSounds ? BoneSoundCopyNames(m_pszSounds, m_nSounds) : nullptr;
    m_pSoundIds = nullptr;
    m_nIds = 0;
    // Cleared only once the name pointer is the bone's own, because from here on the destructor
    // frees the arrays.
    m_bShares = 0;
    if (hadIds)
        LoadIds();
    GUARD_END;
}

// Continues from the first entry without an id: with 3 ids and 5 names it loads entries 3 and 4. A
// failed load still takes its slot as -1, which keeps ids and names at the same index.
void cBoneSound::LoadIds()
{
    GUARD_BEGIN("cBoneSound::LoadIds");
    if (m_nIds >= m_nSounds)
        return;
    m_pSoundIds = static_cast<int*>(cDebugSystem::SafeRealloc(sizeof(int) * m_nSounds, m_pSoundIds));
    while (m_nIds < m_nSounds)
    {
        const char* name = m_pszSounds[m_nIds];
        const int id = sound ? sound->LoadSound(name) : -1;
        m_pSoundIds[m_nIds++] = id;
        if (id == -1)
            cDebugSystem::SendToLog(CH_MESHMAN, "Could not load sound %s in BoneSound %s\n", BoneSoundText(name),
                                    BoneSoundText(m_szName));
    }
    GUARD_END;
}

void cBoneSound::PostLoad()
{
    GUARD_BEGIN("cBoneSound::PostLoad");
    // A non-null id array is the sign that loading has been done, even if some of its entries are
    // -1.
    if (m_pSoundIds || m_nSounds == 0 || !sound)
        return;
    if (!modelManager || modelManager->TestLoadOptions(BONESOUND_LOAD_NO_SOUNDS))
        return;
    if (m_bShares)
        return;   // the source holds the sounds
    LoadIds();
    GUARD_END;
}

void cBoneSound::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cBoneSound::SetParam");
    if (name && CrtStrcmp(name, "sound") == 0)
    {
        // m_nSounds is 16 bits wide, so one more entry at 65535 would wrap it to 0.
        if (m_nSounds >= BONE_SOUND_MAX)
        {
            ENGINE_ERROR(CH_MESHMAN, "BoneSound %s holds %d sounds already, %s not added\n", BoneSoundText(m_szName),
                         int(BONE_SOUND_MAX), BoneSoundText(value));
            return;
        }
        // Has to come before GrowArrays, which would otherwise reallocate an array that the source
        // bone still uses.
        OwnArrays();
        GrowArrays(1);
        m_pszSounds[m_nSounds] = value ? sstrdup(value) : nullptr;
        ++m_nSounds;
        // The bone's sounds are loaded already: the new one is loaded too.
        if (m_pSoundIds)
            LoadIds();
        return;
    }
    if (name && CrtStrcmp(name, "doppler") == 0)
    {
        m_fDoppler = static_cast<float>(crt_atof(value ? value : ""));
        SetFlag(BONE_FLAG_SOUND_DOPPLER);
        return;
    }
    ENGINE_ERROR(CH_MESHMAN, "Invalid parameter %s:%s\n", BoneSoundText(name), BoneSoundText(value));
    GUARD_END;
}

cBoneStatic* cBoneSound::Clone(cBoneSkeleton* skeleton, int deep)
{
    GUARD_BEGIN("cBoneSound::Clone");
    cBoneStatic* made = cBone::Clone(skeleton, deep);
    if (!made)
        return nullptr;
    // The clone is made from this bone's own type record.
    cBoneSound* clone = static_cast<cBoneSound*>(made);
    // Sharing comes first for deep clones too: OwnArrays copies what the clone borrows and does
    // nothing on a bone that does not share.
    ShareInto(clone);
    // The clone has no source yet. With the flag left set, Update would take its sound as started
    // and not play one.
    clone->ResetFlag(BONE_FLAG_SOUND_PLAYING);
    if (deep)
    {
        try
        {
            clone->OwnArrays();
        }
        catch (...)
        {
            // The half-made clone would have no owner once the exception leaves, so it is
            // destroyed here before the error goes on.
            clone->Destroy();
            throw;
        }
    }
    return clone;
    GUARD_END;
}

void cBoneSound::ShareInto(cBoneSound* clone) const
{
    clone->m_nSounds = m_nSounds;
    clone->m_pszSounds = m_pszSounds;
    clone->m_pSoundIds = m_pSoundIds;
    clone->m_nIds = m_nIds;
    clone->m_fDoppler = m_fDoppler;
    clone->m_bShares = 1;
}

tVect3 cBoneSound::WorldPos()
{
    // Row 3 of the bone's matrix holds its translation.
    return GetTM().Row(3);
}

void cBoneSound::Update(float dt)
{
    GUARD_BEGIN("cBoneSound::Update");
    // The side is settled in the first Update and kept. A bone without a skeleton, model, owner or
    // object manager at that moment counts as not on a client.
    if (m_nClientSide == -1)
    {
        m_nClientSide = 0;
        cModel* model = m_pBoneSkel ? m_pBoneSkel->GetModel() : nullptr;
        cObjEntity* owner = model ? model->GetOwner() : nullptr;
        cObjManager* manager = owner ? owner->GetObjMgr() : nullptr;
        if (manager && manager->IsClient())
            m_nClientSide = 1;
    }
    if (m_nClientSide != 1)
        return;
    // With nothing animating the bone its visible flag means nothing, so a sound started earlier
    // is let go and no new one begins.
    if (!m_pAnimControl && !IsFlagSet(BONE_FLAG_SOUND_ANIMATED))
    {
        if (IsFlagSet(BONE_FLAG_SOUND_PLAYING))
        {
            if (IsFlagSet(BONE_FLAG_SOUND_STOP_ON_HIDE))
                Stop(0);
            // Needed even after Stop, which returns without clearing the flag when there is no
            // sound manager.
            ResetFlag(BONE_FLAG_SOUND_PLAYING);
        }
        return;
    }
    if (m_nSounds == 0)
        return;
    if (m_pBoneSkel)
        m_pBoneSkel->InvalidateAnim(m_nIndexInModel);
    // Runs before the position and the visible flag are read, so that both reflect the current
    // animation.
    UpdateAnimation();
    // Play makes its sources release themselves, so the number in m_nSource may be out of date;
    // the id check keeps the bone from moving a source that is no longer its own.
    if (m_nSource != -1 && sound && sound->SourceHasId(m_nSource, m_nSourceId))
    {
        sound->Set(m_nSource, FLS_POSITION, WorldPos());
        // A frame of no time gives no velocity: the source keeps its last.
        if (IsFlagSet(BONE_FLAG_SOUND_DOPPLER) && dt > 0.0f)
        {
            const tVect3 pos = GetPos();
            // Distance over time: 0.5 units in 0.05 seconds gives 10 units per second, and a
            // doppler factor of 2 passes on 20.
            const tVect3 v = (pos - m_vLastPos) * (1.0f / dt);
            m_vLastPos = pos;
            sound->Set(m_nSource, FLS_VELOCITY, v * m_fDoppler);
        }
    }
    const int wanted = IsFlagSet(BONE_FLAG_VISIBLE);
    const int started = IsFlagSet(BONE_FLAG_SOUND_PLAYING);
    // The playing flag stays set after the sound has run out, so one showing gives one sound. If
    // Play starts nothing the flag stays clear, and the next Update tries again with a fresh
    // choice.
    if (wanted && !started)
        Play(SelectSound());
    else if (started && !wanted)
    {
        // Without the stop flag the source plays on to its end, and since m_nSource is kept,
        // Update goes on moving it with the bone.
        if (IsFlagSet(BONE_FLAG_SOUND_STOP_ON_HIDE))
            Stop(0);
        ResetFlag(BONE_FLAG_SOUND_PLAYING);
    }
    GUARD_END;
}

void cBoneSound::Play(int index)
{
    // An earlier source of this bone is not stopped here; m_nSource simply moves on to the new
    // one.
    GUARD_BEGIN("cBoneSound::Play");
    // Sounds not loaded (no sound manager, load option 0x0001) or added
    // after loading without one: nothing to play.
    if (index < 0 || index >= m_nSounds || index >= m_nIds || !m_pSoundIds || !sound)
        return;
    if (m_pSoundIds[index] == -1)
        return;
    const int source = sound->NewSource(m_pSoundIds[index]);
    if (source == -1)
        return;
    m_nSource = source;
    // Position, auto-release and id are set before the source starts, so it is never heard from
    // another place.
    sound->Set(m_nSource, FLS_POSITION, WorldPos());
    sound->Set(m_nSource, FLS_AUTORELEASE, 1.0f);
    sound->SourceSetId(m_nSource, m_nSourceId);
    sound->Play(m_nSource);
    SetFlag(BONE_FLAG_SOUND_PLAYING);
    // Gives the first velocity in Update a starting point; otherwise it would be measured from
    // wherever the previous sound left off.
    if (IsFlagSet(BONE_FLAG_SOUND_DOPPLER))
        m_vLastPos = GetPos();
    GUARD_END;
}

void cBoneSound::Stop(int release)
{
    GUARD_BEGIN("cBoneSound::Stop");
    if (!sound)
        return;
    if (m_nSource != -1 && sound->SourceHasId(m_nSource, m_nSourceId))
    {
        sound->Stop(m_nSource, 0);
        if (release)
            sound->DeleteSource(m_nSource);
        // The bone forgets the source even when it was not deleted; auto-release takes care of it.
        m_nSource = -1;
    }
    ResetFlag(BONE_FLAG_SOUND_PLAYING);
    GUARD_END;
}

int cBoneSound::SelectSound()
{
    GUARD_BEGIN("cBoneSound::SelectSound");
    if (m_nSounds == 0)
        return -1;
    // Handled apart because the loop below would never end with a single sound once that sound had
    // been played.
    if (m_nSounds == 1)
    {
        m_nLastSound = 0;
        return 0;
    }
    int pick = 0;
    do
        pick = crt_rand() % m_nSounds;
    while (pick == m_nLastSound);
    m_nLastSound = pick;
    return pick;
    GUARD_END;
}

void cBoneSound::OnHide()
{
    GUARD_BEGIN("cBoneSound::OnHide");
    Stop(0);
    GUARD_END;
}

// ---- cBoneSoundStep ----------------------------------------------------------------------------

void* cBoneSoundStep::CreateModel()
{
    return ModelCreate<cBoneSoundStep>();
}

cBoneSoundStep::~cBoneSoundStep()
{
    GUARD_BEGIN("cBoneSoundStep::~cBoneSoundStep");
    // Runs before the base destructor, while m_bShares still tells who owns the materials.
    if (!m_bShares)
        quietsfree(m_pMaterials);
    m_pMaterials = nullptr;
    GUARD_END;
}

void cBoneSoundStep::Destroy()
{
    GUARD_BEGIN("cBoneSoundStep::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneSoundStep::GetReplicator() const
{
    return m_replModel;
}

void cBoneSoundStep::ResetProbe()
{
    g_vecHitPos = tVect3(0.0f, 0.0f, 0.0f);
    g_hitInfo = tRayHitInfo{};
}

void cBoneSoundStep::GrowArrays(unsigned int count)
{
    GUARD_BEGIN("cBoneSoundStep::GrowArrays");
    const unsigned int total = m_nSounds + count;
    m_pMaterials =
        static_cast<uint16_t*>(cDebugSystem::SafeRealloc(sizeof(uint16_t) * (total ? total : 1), m_pMaterials));
    for (unsigned int i = m_nSounds; i < total; ++i)
        m_pMaterials[i] = 0;
    // Both levels work out the new size from the same m_nSounds, which is why neither of them may
    // change it.
    cBoneSound::GrowArrays(count);
    GUARD_END;
}

void cBoneSoundStep::OwnArrays()
{
    GUARD_BEGIN("cBoneSoundStep::OwnArrays");
    if (!m_bShares)
        return;
    uint16_t* own = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * (m_nSounds ? m_nSounds : 1)));
    if (m_nSounds && m_pMaterials)
        std::memcpy(own, m_pMaterials, sizeof(uint16_t) * m_nSounds);
    else if (m_nSounds)
        std::memset(own, 0, sizeof(uint16_t) * m_nSounds);
    m_pMaterials = own;
    // Must come last: the base version clears m_bShares, and the test at the top would then skip
    // the material copy.
    cBoneSound::OwnArrays();
    GUARD_END;
}

void cBoneSoundStep::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneSoundStep::Load");
    cBoneSound::Load(file);
    if (file->IsCutShort())
        return;
    // Each material takes two bytes, so 300 sounds need 600 bytes in the record.
    if (uint64_t(m_nSounds) * 2 > file->BytesLeft())
    {
        ENGINE_ERROR(CH_MESHMAN, "BoneSoundStep %s: the material block of %d sounds does not fit in file %s\n",
                     BoneSoundText(m_szName), int(m_nSounds), file->GetPath());
        return;
    }
    for (unsigned short i = 0; i < m_nSounds; ++i)
        file->ReadU16(m_pMaterials[i]);
    GUARD_END;
}

void cBoneSoundStep::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneSoundStep::Save");
    cBoneSound::Save(file);
    // Writes one value per sound even when there are no materials, so the block always matches the
    // count Load reads.
    for (unsigned short i = 0; i < m_nSounds; ++i)
        file->WriteU16(m_pMaterials ? m_pMaterials[i] : 0);
    GUARD_END;
}

void cBoneSoundStep::ShareInto(cBoneSound* clone) const
{
    cBoneSound::ShareInto(clone);
    // The cast holds because Clone creates the new bone from this bone's own type record.
    static_cast<cBoneSoundStep*>(clone)->m_pMaterials = m_pMaterials;
}

// Adds one entry per material, all with the same sound: first 4 and count 2 give materials 4 and
// 5. Each entry gets its own copy of the name, because the destructor frees them one by one.
void cBoneSoundStep::AddSounds(const char* name, int first, unsigned int count)
{
    GUARD_BEGIN("cBoneSoundStep::AddSounds");
    OwnArrays();
    GrowArrays(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        m_pMaterials[m_nSounds] = static_cast<uint16_t>(static_cast<unsigned int>(first) + i);
        m_pszSounds[m_nSounds] = name ? sstrdup(name) : nullptr;
        ++m_nSounds;
    }
    if (m_pSoundIds)
        LoadIds();
    GUARD_END;
}

// Walks the expression from left to right. "1,3-5,9" adds 1, then 3, then 4 and 5 as the rest of
// the interval, then 9, which makes five entries.
void cBoneSoundStep::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cBoneSoundStep::SetParam");
    if (name && CrtStrcmp(name, "sound") == 0)
    {
        ENGINE_ERROR(CH_MESHMAN, "Parameter sound not supported by this bone!\n");
        return;
    }
    const char* text = name ? name : "";
    const char* p = text;
    // Reads the digits at p (saturating), moves p past them.
    auto number = [&p]() {
        long long n = 0;
        while (*p >= '0' && *p <= '9')
        {
            n = n * 10 + (*p - '0');
            // Holding the value at INT_MAX keeps a long run of digits from overflowing n.
            if (n > INT_MAX)
                n = INT_MAX;
            ++p;
        }
        return static_cast<int>(n);
    };
    // Drops anything between a number and the next comma or dash, so "4x,7" reads as 4 and 7.
    auto skip = [&p]() {
        while (*p && *p != ',' && *p != '-')
            ++p;
    };
    // Checks the space before entries are added: with 65530 sounds, 5 more pass and 6 raise the
    // error.
    auto room = [&](unsigned long long wanted) {
        if (m_nSounds + wanted <= BONE_SOUND_MAX)
            return;
        ENGINE_ERROR(CH_MESHMAN, "BoneSoundStep expression %s at index %d sound name %s adds more than %d sounds!\n",
                     text, int(p - text) + 1, BoneSoundText(value), int(BONE_SOUND_MAX));
    };
    while (*p)
    {
        if (*p == ',')
        {
            ++p;
            // A comma at the end of the expression is accepted and simply ends it.
            if (!*p)
                break;
        }
        if (!(*p >= '0' && *p <= '9'))
        {
            ENGINE_ERROR(CH_MESHMAN, "Invalid BoneSounStep index expression %s at index %d sound name %s!\n", p,
                         int(p - text) + 1, BoneSoundText(value));
            return;
        }
        const int first = number();
        room(1);
        AddSounds(value, first, 1);
        skip();
        if (*p == '-')
        {
            ++p;
            if (!(*p >= '0' && *p <= '9'))
            {
                ENGINE_ERROR(CH_MESHMAN, "Invalid BoneSoundStep interval expression %s at index %d sound name %s!\n",
                             p, int(p - text) + 1, BoneSoundText(value));
                return;
            }
            const int last = number();
            // The first number has been added already, so only those after it remain. A backward
            // interval such as "5-3" adds just the 5.
            if (last > first)
            {
                room(static_cast<unsigned long long>(last - first));
                AddSounds(value, first + 1, static_cast<unsigned int>(last - first));
            }
            skip();
        }
    }
    GUARD_END;
}

int cBoneSoundStep::Probe(const tVect3& pos)
{
    GUARD_BEGIN("cBoneSoundStep::Probe");
    g_hitInfo = tRayHitInfo{};
    // -1 means that no material is known; a hit that supplies none therefore leads to no sound in
    // SelectSound.
    g_hitInfo.material = -1;
    g_hitInfo.surface = -1;
    // Despite its name this keeps where the probe starts, not where it hits, since SelectSound
    // compares it with the bone's position.
    g_vecHitPos = pos;
    cModel* model = m_pBoneSkel ? m_pBoneSkel->GetModel() : nullptr;
    cObjEntity* owner = model ? model->GetOwner() : nullptr;
    // Reaches half a unit below the bottom of the owner's box: a bone at height 1.0 over a box
    // bottom of 0.2 probes 1.3 units. Without an owner it probes 2 units.
    float length = owner ? pos.y - owner->GetAABB().min.y + 0.5f : 2.0f;
    if (!g_bsp)
        return 0;
    const tVect3 down(0.0f, -1.0f, 0.0f);
    if (g_bsp->RayHit(g_vecHitPos, down, length, g_hitInfo, BONE_SOUND_STEP_RAY_FLAGS) != 1)
        return 0;
    if (g_hitInfo.type == RAYHIT_CONTENTS)
    {
        if (g_hitInfo.newContents == 1)
        {
            g_hitInfo.material = 6;
            return 1;
        }
        if (g_hitInfo.newContents != 2)
            return 1;
        // Through the water surface to the ground below it.
        tVect3 start = g_hitInfo.point;
        // Starts slightly below the surface so the second ray does not meet it again. The length
        // shrinks by the distance covered: from 1.0 with length 1.3, a surface at 0.6 leaves 0.88
        // from 0.58, and the end stays at -0.3.
        start.y -= 0.02f;
        length -= pos.y - start.y;
        if (length <= 0.0f || g_bsp->RayHit(start, down, length, g_hitInfo, BONE_SOUND_STEP_RAY_FLAGS) != 1)
            return 0;
    }
    if (g_hitInfo.type == RAYHIT_TERRAIN)
    {
        g_hitInfo.material = 128;
        return 1;
    }
    if (g_hitInfo.type == RAYHIT_ENTITY && g_hitInfo.entity)
    {
        cModel* hitModel = g_hitInfo.entity->GetModel();
        // Only brush models are traced further; for other models the result of the first hit
        // stands.
        if (!hitModel || hitModel->GetModelType() != MODEL_TYPE_BRUSH)
            return 1;
        tVect3 start = g_hitInfo.point;
        start.y -= 0.02f;
        length -= pos.y - start.y;
        const tVect3 end = start + down * length;
        if (hitModel->RayHit(start, end, g_hitInfo, BONE_SOUND_STEP_RAY_FLAGS) != 1)
            return 0;
    }
    return 1;
    GUARD_END;
}

int cBoneSoundStep::SelectSound()
{
    GUARD_BEGIN("cBoneSoundStep::SelectSound");
    if (m_nSounds == 0)
        return -1;
    // A single sound is used on whatever ground there is, without a probe or a look at its
    // material.
    if (m_nSounds == 1)
    {
        m_nLastSound = 0;
        return 0;
    }
    const tVect3 pos = GetPos();
    const tVect3 d = pos - g_vecHitPos;
    // The limit is a squared distance, so a probe is reused within 0.1 units of its start,
    // including by another step bone standing there.
    if (d.x * d.x + d.y * d.y + d.z * d.z > 0.01f)
    {
        if (!Probe(pos))
            return -1;
    }
    // Must be caught before the cast below, which would turn -1 into 0xFFFF, the id that stands
    // for any material.
    if (g_hitInfo.material == -1)
        return -1;
    return GetMaterialSound(static_cast<unsigned short>(g_hitInfo.material));
    GUARD_END;
}

// Counts the matches, draws a number below that count, then walks to that match. With materials 3,
// 5, 3, 0xFFFF, asking for 3 gives n = 2, and a draw of 1 returns index 2; asking for 7 falls back
// to index 3. The same sound may come up twice running.
int cBoneSoundStep::GetMaterialSound(unsigned short material)
{
    GUARD_BEGIN("cBoneSoundStep::GetMaterialSound");
    if (m_nSounds == 0 || !m_pMaterials)
        return -1;
    int n = 0, d = 0;
    for (unsigned short i = 0; i < m_nSounds; ++i)
    {
        n += m_pMaterials[i] == material;
        d += m_pMaterials[i] == BONE_SOUND_ANY_MATERIAL;
    }
    if (n == 0)
    {
        if (d == 0)
            return -1;
        material = BONE_SOUND_ANY_MATERIAL;
        n = d;
    }
    int k = crt_rand() % n;
    for (unsigned short i = 0; i < m_nSounds; ++i)
        if (m_pMaterials[i] == material && k-- == 0)
            return i;
    return -1;
    GUARD_END;
}
