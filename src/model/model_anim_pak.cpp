// cModelAnimPak: animation lists by part, key pools, the QZAF file.
#include "model/model_anim_pak.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "model/model_anim.h"
#include "model/model_file.h"
#include "model/model_typed_record.h"
#include "model/model_util.h"

// Keeps a set of animations in one list per model part, together with the data pools their keys
// live in, and reads and writes the whole as a chunked file. Load checks the header and lets a
// chunk reader fill first the pools, then the lists, with the pak announced as canvas while
// animations are read. In the file a base animation is an index into the same list, so a base has
// to stand before whatever derives from it. The destructor relies on that order too, and walks
// each list backwards.
cModelReplicator cModelAnimPak::m_replModel("ModelAnimPak", cModelAnimPak::CreateModel, nullptr);

namespace {

// The pak as the animation canvas for the life of the scope; cleared again
// however the scope is left.
class cPakCanvas
{
public:
    // Leaving the scope clears the canvas instead of bringing back an earlier one, so these scopes
    // must not be nested.
    explicit cPakCanvas(const cModelAnimPak* pak) { cModelAnim::SetAnimCanvas(pak); }
    ~cPakCanvas() { cModelAnim::ClearAnimCanvas(); }
    // A copy would clear the canvas at its own end, while the first scope still needs it.
    cPakCanvas(const cPakCanvas&) = delete;
    cPakCanvas& operator=(const cPakCanvas&) = delete;
};

}   // namespace

// The pak's top-level chunks.
class cModelAnimPak::cChunkReader : public cModelChunkReader
{
public:
    explicit cChunkReader(cModelAnimPak* pak) : m_pPak(pak) {}
    // Returns 1 for a chunk it has read and 0 for an id it does not know.
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        GUARD_BEGIN("cModelAnimPak::cChunkReader::ReadChunk");
        // The flag catches a second chunk even when the first held two empty pools; the size tests
        // catch pools that were filled in some other way.
        if (id == MCT_POOLS)
        {
            // Reading pools again would move the keys under the controls
            // already read.
            if (m_pPak->m_bPoolsRead || m_pPak->m_Pool32.GetSize() || m_pPak->m_Pool16.GetSize())
                m_pPak->Refuse("A second data pool chunk");
            m_pPak->m_bPoolsRead = 1;
            cDataPool<uint32_t>::Read(file, m_pPak->m_Pool32);
            cDataPool<uint16_t>::Read(file, m_pPak->m_Pool16);
            return 1;
        }
        if (id == MCT_ANIMS)
        {
            cPakCanvas canvas(m_pPak);
            m_pPak->ReadAnims(file);
            return 1;
        }
        return 0;
        GUARD_END;
    }

private:
    // Borrowed; the reader lives only for the duration of Load.
    cModelAnimPak* m_pPak;
};

void* cModelAnimPak::CreateModel()
{
    return ModelCreate<cModelAnimPak>();
}

cModelAnimPak::cModelAnimPak() : m_szName(nullptr), m_sz1stPersonFile(nullptr), m_bPoolsRead(0) {}

cModelAnimPak::~cModelAnimPak()
{
    GUARD_BEGIN("cModelAnimPak::~cModelAnimPak");
    // Only this pak's own announcement is withdrawn. Left in place, the static pointer would refer
    // to a destroyed object.
    if (cModelAnim::m_pModelAnimPak == this)
        cModelAnim::ClearAnimCanvas();
    quietsfree(m_szName);
    quietsfree(m_sz1stPersonFile);
    for (unsigned p = 0; p < m_Parts.GetCount(); ++p)
    {
        cList<cModelAnim*>* list = m_Parts[p];
        // Last to first, because a derived animation stands after its base and looks at the base's
        // controls while it releases its slots.
        for (int i = list->GetCount() - 1; i >= 0; --i)
        {
            (*list)[i]->Destroy();
            (*list)[i] = nullptr;
        }
        sdelete(list);
        m_Parts[p] = nullptr;
    }
    // The entries are null by now, so the count is dropped to keep them from being used as lists.
    m_Parts.m_nCount = 0;
    GUARD_END;
}

void cModelAnimPak::Destroy()
{
    GUARD_BEGIN("cModelAnimPak::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cModelAnimPak::GetReplicator() const
{
    return m_replModel;
}

void cModelAnimPak::SetName(const char* name)
{
    GUARD_BEGIN("cModelAnimPak::SetName");
    quietsfree(m_szName);
    if (name && *name)
        m_szName = sstrdup(name);
    GUARD_END;
}

void cModelAnimPak::Set1stPersonFile(const char* name)
{
    GUARD_BEGIN("cModelAnimPak::Set1stPersonFile");
    quietsfree(m_sz1stPersonFile);
    if (name && *name)
        m_sz1stPersonFile = sstrdup(name);
    GUARD_END;
}

// ---- lists -----------------------------------------------------------------------------------------

void cModelAnimPak::AddAnim(unsigned short part, cModelAnim* anim)
{
    GUARD_BEGIN("cModelAnimPak::AddAnim");
    if (part >= ANIM_PAK_PARTS_MAX || !anim)
    {
        cDebugSystem::AssertHelper("part < 4 && anim != NULL", __FILE__, __LINE__);
        return;
    }
    // Missing lists below part are created as well, so no entry is null: adding to part 2 of an
    // empty pak makes lists 0, 1 and 2. The pak owns the animation from the insertion on.
    while (part >= m_Parts.GetCount())
        m_Parts.Add(snew<cList<cModelAnim*>>(16, 16));
    m_Parts[part]->Insert(&anim);
    GUARD_END;
}

unsigned short cModelAnimPak::GetAnimIndex(unsigned short part, cModelAnim* anim) const
{
    GUARD_BEGIN("cModelAnimPak::GetAnimIndex");
    if (!anim || part >= m_Parts.GetCount())
        return ANIM_INDEX_NONE;
    const cList<cModelAnim*>& list = *m_Parts[part];
    // Compares pointers, not names. The search stops before ANIM_INDEX_NONE so that a real
    // position can never be mistaken for the marker.
    for (int i = 0; i < list.GetCount() && i < ANIM_INDEX_NONE; ++i)
        if (list[i] == anim)
            return static_cast<unsigned short>(i);
    return ANIM_INDEX_NONE;
    GUARD_END;
}

// Each animation scales only the controls it owns, so a control shared by a base and its derived
// animations is scaled once.
void cModelAnimPak::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelAnimPak::SetScale");
    for (unsigned p = 0; p < m_Parts.GetCount(); ++p)
        for (int i = 0; i < m_Parts[p]->GetCount(); ++i)
            (*m_Parts[p])[i]->SetScale(scale);
    GUARD_END;
}

// ---- file ------------------------------------------------------------------------------------------

void cModelAnimPak::Refuse(const char* reason) const
{
    GUARD_BEGIN("cModelAnimPak::Refuse");
    cDebugSystem::SendToLog(CH_MESHMAN, "%s in animation pak %s\n", reason, m_szName ? m_szName : "");
    ModelErrorExit();
    GUARD_END;
}

void cModelAnimPak::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelAnimPak::Load");
    // The pak's name is not in the file, so SetName has to come before Load if messages are to
    // identify the pak.
    file->CheckHeader(MODEL_SIGNATURE_QZAF, MODEL_FILE_VERSION, m_szName, "animation pak");
    file->ReadString(m_sz1stPersonFile);
    cChunkReader reader(this);
    ModelFileReadChunks(file, MODEL_FILE_ANIMPAK, m_szName, reader);
    GUARD_END;
}

void cModelAnimPak::ReadAnims(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelAnimPak::ReadAnims");
    uint8_t parts = 0;
    file->ReadU8(parts);
    if (parts > ANIM_PAK_PARTS_MAX)
        Refuse(sprint("%d part lists (at most %d)", int(parts), int(ANIM_PAK_PARTS_MAX)));
    for (unsigned p = 0; p < parts; ++p)
    {
        uint16_t count = 0;
        file->ReadU16(count);
        if (file->IsCutShort())
            return;   // the loader reports the unexpected end
        // Animations this chunk adds after those the list already holds.
        const unsigned first = p < m_Parts.GetCount() ? unsigned(m_Parts[p]->GetCount()) : 0;
        for (unsigned j = 0; j < count; ++j)
        {
            uint16_t base = ANIM_INDEX_NONE;
            file->ReadU16(base);
            unsigned short id = 0;
            // Nothing is created once the base index was cut off. The id is kept for the message
            // below.
            cModelAnim* anim = file->IsCutShort() ? nullptr : CreateTypedRecord<cModelAnim>(file, id);
            if (file->IsCutShort())
            {
                if (anim)
                    anim->Destroy();
                return;
            }
            if (!anim)
                Refuse(sprint("Animation %u of list %u has no animation type (%x)", j, p, unsigned(id)));
            // A base the list has not read yet cannot be used; one of N or
            // more means none.
            if (base < count && base >= j)
            {
                // In a list of 5, animation 2 may name 0 or 1 as its base; 2, 3 and 4 are refused
                // here, and 5 or more means no base. It is destroyed first because no list holds
                // it yet and Refuse does not come back.
                anim->Destroy();
                Refuse(sprint("Animation %u of list %u names animation %u, not read yet, as its base", j, p,
                              unsigned(base)));
            }
            // Indexes count from the start of this chunk's list: if the part already held 4
            // animations, base 1 is entry 5. The base is set before Load, which resolves shared
            // slots through it.
            if (base < count)
                anim->SetBaseAnim(GetAnim(static_cast<unsigned short>(p), static_cast<unsigned short>(first + base)));
            // Until AddAnim the animation belongs to nobody, so an exception from its Load must
            // release it here.
            try
            {
                anim->Load(file);
            }
            catch (...)
            {
                anim->Destroy();
                throw;
            }
            // Added even if the file ended inside its record, so the pak's destructor releases it.
            AddAnim(static_cast<unsigned short>(p), anim);
            if (file->IsCutShort())
                return;
        }
    }
    GUARD_END;
}

void cModelAnimPak::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelAnimPak::Save");
    file->WriteHeader(MODEL_SIGNATURE_QZAF, MODEL_FILE_VERSION);
    file->WriteString(m_sz1stPersonFile);
    // The pools go first because controls turn their offsets into addresses against them while
    // being read.
    file->BeginChunk(MCT_POOLS);
    WriteDataPool(file, m_Pool32);
    WriteDataPool(file, m_Pool16);
    file->EndChunk();
    // Controls need the canvas while saving as well, to turn key addresses back into pool offsets.
    cModelAnim::SetAnimCanvas(this);
    file->BeginChunk(MCT_ANIMS);
    const unsigned short parts = GetPartCount();
    file->WriteU8(static_cast<uint8_t>(parts));
    for (unsigned short p = 0; p < parts; ++p)
    {
        const unsigned short wAnimCount = GetAnimCount(p);
        file->WriteU16(wAnimCount);
        for (unsigned short i = 0; i < wAnimCount; ++i)
        {
            const cModelAnim* pAnim = GetAnim(p, i);
            // The base is looked up in the same part's list, so it must have been added to that
            // part, and before this animation, or ReadAnims will refuse the file. No base gives
            // 0xffff.
            const unsigned short wBaseAnim = GetAnimIndex(p, pAnim->GetBaseAnim());
            if (!((wBaseAnim == 0xffff && pAnim->GetBaseAnim() == NULL) ||
                  (wBaseAnim < wAnimCount && pAnim->GetBaseAnim() != NULL)))
                cDebugSystem::AssertHelper("(wBaseAnim == 0xffff && pAnim->GetBaseAnim() == NULL) || (wBaseAnim < "
                                           "wAnimCount && pAnim->GetBaseAnim() != NULL)",
                                           __FILE__, __LINE__);
            file->WriteU16(wBaseAnim);
            pAnim->Save(file);
        }
    }
    file->EndChunk();
    file->BeginChunk(MCT_END);
    GUARD_END;
}

void cModelAnimPak::Save(const char* path) const
{
    GUARD_BEGIN("cModelAnimPak::Save");
    cModelFileSaveStd writer(path);
    cPakCanvas canvas(this);   // cleared when the file is written (or the write fails)
    Save(static_cast<cModelFileSave*>(&writer));
    GUARD_END;
}
