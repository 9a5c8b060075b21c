// The "PhysManager" block of a particle-system manager.
#include <cstring>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/particle_base.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"

namespace {

// Eleven letters and the terminating zero, all twelve of which are written to the stream.
const char kPhysManTag[12] = "PhysManager";
// Stands in a link's head for an end without a model; it is -1 as an unsigned word.
constexpr uint32_t kPhysManNoModel = 0xFFFFFFFFu;
// The least bytes a model and a link take in a block: type word and base
// record; head and record.
constexpr uint64_t kPhysManModelMin = 4 + 16, kPhysManLinkMin = 12 + 40;

// Nesting of the blocks being read (a compound model reads its parts'
// block inside its own record); back down when a read ends or raises.
int g_nPhysManLoadLevel = 0;
struct tPhysManLoadLevel
{
    tPhysManLoadLevel() { ++g_nPhysManLoadLevel; }
    ~tPhysManLoadLevel() { --g_nPhysManLoadLevel; }
};

// Model types are bit masks, so one matching bit is enough, while the link types below must match
// exactly.
bool PhysManMakesModel(uint32_t type)
{
    return (type & (PHYS_MODEL_BASE | PHYS_MODEL_COMPLEX | PHYS_MODEL_MOV | PHYS_MODEL_MODEL | PHYS_MODEL_CLOTH)) != 0;
}

bool PhysManMakesLink(uint32_t type)
{
    return type == PHYS_LINK_BASE || type == PHYS_LINK_FREE || type == PHYS_LINK_PLANE || type == PHYS_LINK_RIGID ||
           type == PHYS_LINK_RANGE;
}

struct tPhysManHead
{
    uint32_t type, first, second;
};

} // namespace

// Writes the tag, both counts, the model types, the link heads, then the model records and the
// link records. MemLoad depends on this order: it can create and connect everything from the heads
// before it reads a record. A null stream counts as success.
int cPhysMan::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMan::MemSave");
    if (!stream)
        return 1;
    stream->Write(kPhysManTag, sizeof(kPhysManTag));
    const int m = m_models.GetCount(), l = m_links.GetCount();
    stream->WriteDWord(uint32_t(m));
    stream->WriteDWord(uint32_t(l));
    for (int i = 0; i < m; i++)
        stream->WriteDWord(m_models[i]->m_nType);
    for (int i = 0; i < l; i++)
    {
        cPhysBaseLink* link = m_links[i];
        stream->WriteDWord(link->GetType());
        stream->WriteDWord(uint32_t(FindObj(link->GetFirst())));    // -1 becomes 0xFFFFFFFF
        stream->WriteDWord(uint32_t(FindObj(link->GetSecond())));
    }
    // A failed record does not stop the loop; the remaining ones are still written and the failure
    // shows only in the result.
    int ok = 1;
    for (int i = 0; i < m; i++)
        ok &= m_models[i]->MemSave(stream) == 1 ? 1 : 0;
    for (int i = 0; i < l; i++)
        ok &= m_links[i]->MemSave(stream) == 1 ? 1 : 0;
    return ok && stream->IsValid() ? 1 : 0;
    GUARD_END;
}

// Adds the block's models and links behind those already held. It returns 1 or raises; on an error
// after creation has begun, the additions are dropped again.
int cPhysMan::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMan::MemLoad");
    // Counted before the first check, so the level includes this block, and the destructor takes
    // it back on each way out.
    tPhysManLoadLevel level;
    // The extra zeroed byte ends the string for strcmp even when the twelve bytes read contain no
    // zero.
    char tag[sizeof(kPhysManTag) + 1] = {};
    if (!stream || stream->GetReadByteSize() < sizeof(kPhysManTag) || !stream->Read(tag, sizeof(kPhysManTag)) ||
        strcmp(tag, kPhysManTag) != 0)
        ENGINE_ERROR(CH_PHYS, "There was an error reading the \t\t\t\t\t\t\tPhysManager\n");
    if (g_nPhysManLoadLevel > PHYSMAN_MAX_NESTING)
        ENGINE_ERROR(CH_PHYS, "PhysManager blocks nested deeper than %d levels\n", PHYSMAN_MAX_NESTING);
    if (stream->GetReadByteSize() < 8)
        ENGINE_ERROR(CH_PHYS, "PhysManager block cut short before its counts\n");
    // The declarators are evaluated in order, so the model count is read first, as MemSave wrote
    // it.
    const uint32_t m = stream->ReadDWord(), l = stream->ReadDWord();
    const uint64_t left = stream->GetReadByteSize();
    // The counts are checked before they size the vectors. Three models and two links need at
    // least 3 * 20 + 2 * 52 = 164 bytes. The products are taken in 64 bits because a large count
    // would wrap in 32.
    if (uint64_t(m) * kPhysManModelMin + uint64_t(l) * kPhysManLinkMin > left)
        ENGINE_ERROR(CH_PHYS, "PhysManager block of %u models and %u links, but only %u bytes follow\n", m, l,
                     unsigned(left));

    // Everything that decides what is made is checked before anything is.
    std::vector<uint32_t> types(m);
    for (uint32_t i = 0; i < m; i++)
    {
        types[i] = stream->ReadDWord();
        if (!PhysManMakesModel(types[i]))
            ENGINE_ERROR(CH_PHYS, "PhysManager model %u has the type 0x%X, which makes no model\n", i, types[i]);
    }
    std::vector<tPhysManHead> heads(l);
    for (uint32_t k = 0; k < l; k++)
    {
        tPhysManHead& h = heads[k];
        h.type = stream->ReadDWord();
        h.first = stream->ReadDWord();
        h.second = stream->ReadDWord();
        if (!PhysManMakesLink(h.type))
            ENGINE_ERROR(CH_PHYS, "PhysManager link %u has the type 0x%X, which makes no link\n", k, h.type);
        // Indices count from the start of this block, not of the manager, so the limit is m.
        for (uint32_t index : {h.first, h.second})
            if (index != kPhysManNoModel && index >= m)
                ENGINE_ERROR(CH_PHYS, "PhysManager link %u names model %u of %u\n", k, index, m);
    }

    // These serve as the offset for the block's indices and as the point to roll back to. With 4
    // models already held, index 2 in the block means model 6 here.
    const int firstModel = m_models.GetCount(), firstLink = m_links.GetCount();
    try
    {
        for (uint32_t i = 0; i < m; i++)
            AddModel(types[i]);
        for (uint32_t k = 0; k < l; k++)
        {
            const int at = AddLink(heads[k].type);
            cPhysBase* a = heads[k].first == kPhysManNoModel ? nullptr : GetModel(unsigned(firstModel) + heads[k].first);
            cPhysBase* b = heads[k].second == kPhysManNoModel ? nullptr : GetModel(unsigned(firstModel) + heads[k].second);
            GetLink(unsigned(at))->SetModels(a, b);
        }
        // Records follow in the order of the type words, so model i reads the i-th record.
        for (uint32_t i = 0; i < m; i++)
        {
            cPhysBase* model = GetModel(unsigned(firstModel) + i);
            if (model->MemLoad(stream) != 1)
                ENGINE_ERROR(CH_PHYS, "PhysManager model %u: its record is cut short\n", i);
            // Loading can change m_nType, and the object was created for the type in the head, so
            // the two must still agree.
            if (model->m_nType != types[i])
                ENGINE_ERROR(CH_PHYS, "PhysManager model %u: its record is of type 0x%X, not 0x%X\n", i,
                             model->m_nType, types[i]);
            // Loaded at rest: the first Verlet step starts from here.
            model->m_vPrevPos = model->m_vPos;
        }
        for (uint32_t k = 0; k < l; k++)
            if (GetLink(unsigned(firstLink) + k)->MemLoad(stream) != 1)
                ENGINE_ERROR(CH_PHYS, "PhysManager link %u: its record is cut short\n", k);
        // Plane links name their plane models by index: every model is read now.
        for (uint32_t k = 0; k < l; k++)
            if (heads[k].type == PHYS_LINK_PLANE)
                static_cast<cPhysLinkPlane*>(GetLink(unsigned(firstLink) + k))->ResolvePlaneModels();
    }
    catch (...)
    {
        // What the manager held before lies below these two indices. The error then goes on to the
        // caller.
        DropFrom(firstModel, firstLink);
        throw;
    }
    return 1;
    GUARD_END;
}
