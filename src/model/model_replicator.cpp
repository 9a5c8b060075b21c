// The model type registry: a zero-initialised table, so records that
// register from static constructors in any order are all kept.
#include "model/model_replicator.h"

#include "core/crt_calls.h"
#include "io/byte_stream.h"
#include "model/model_file.h"

namespace {
// Constant-initialised (zero) before any static constructor runs.
cModelReplicator* s_pReplicators[MODEL_REPLICATORS_MAX];
// Number of filled slots. Records are only appended, so each index below this count holds a
// record.
int s_nReplicators;
}   // namespace

cModelReplicator::cModelReplicator(const char* name, tCreateFunc create, cModelReplicator* parent)
    : m_pParent(parent), m_szName(name), m_pfnCreate(create), m_wTypeId(ComputeTypeId(name))
{
    GUARD_BEGIN("cModelReplicator::cModelReplicator");
    // Slots run from 0 to MODEL_REPLICATORS_MAX - 1, so the test has to come before the store.
    if (s_nReplicators >= MODEL_REPLICATORS_MAX)
        ENGINE_ERROR(CH_MESHMAN, "Too many replicators %d. Limit reached at %s\n", s_nReplicators,
                     name ? name : "");
    s_pReplicators[s_nReplicators++] = this;
    GUARD_END;
}

unsigned short cModelReplicator::ComputeTypeId(const char* name)
{
    GUARD_BEGIN("cModelReplicator::ComputeTypeId");
    // A null name skips the loop and yields 0xFFFF.
    uint32_t r = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p)
    {
        // The eight shifts work out in place the entry that a CRC table would hold for this byte,
        // so no table has to be ready when static constructors call this.
        uint32_t t = (*p ^ r) & 0xFFu;
        for (int k = 0; k < 8; ++k)
            t = (t & 1u) ? (t >> 1) ^ 0xEDB88320u : t >> 1;
        r = t ^ (r >> 8);
    }
    return static_cast<unsigned short>(r & 0xFFFFu);
    GUARD_END;
}

int cModelReplicator::IsKindOf(const char* name) const
{
    GUARD_BEGIN("cModelReplicator::IsKindOf");
    if (!name)
        return 0;
    // The walk starts with the record itself and ends at a root, whose parent is null.
    for (const cModelReplicator* r = this; r; r = r->m_pParent)
        if (r->m_szName && CrtStrcmp(r->m_szName, name) == 0)
            return 1;
    return 0;
    GUARD_END;
}

int cModelReplicator::IsKindOf(const cModelReplicator& other) const
{
    GUARD_BEGIN("cModelReplicator::IsKindOf");
    // Addresses are compared here, not ids as in operator==, so two records that share an id are
    // still told apart.
    for (const cModelReplicator* r = this; r; r = r->m_pParent)
        if (r == &other)
            return 1;
    return 0;
    GUARD_END;
}

void cModelReplicator::WriteType(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelReplicator::WriteType");
    file->WriteU16(m_wTypeId);
    GUARD_END;
}

void cModelReplicator::WriteType(cByteStream& stream) const
{
    GUARD_BEGIN("cModelReplicator::WriteType");
    stream.WriteWord(m_wTypeId);
    GUARD_END;
}

void* cModelReplicator::CreateInstance() const
{
    GUARD_BEGIN("cModelReplicator::CreateInstance");
    // A record without a create function gives null, which the CreateInstance templates pass on as
    // a null object.
    return m_pfnCreate ? m_pfnCreate() : nullptr;
    GUARD_END;
}

const cModelReplicator* cModelReplicator::Find(const char* name)
{
    GUARD_BEGIN("cModelReplicator::Find");
    if (!name || !*name)
        return nullptr;
    // Records are searched in registration order. Across source files that order is not fixed, so
    // if two share a name, which one is found depends on startup.
    for (int i = 0; i < s_nReplicators; ++i)
        if (s_pReplicators[i]->m_szName && CrtStrcmp(s_pReplicators[i]->m_szName, name) == 0)
            return s_pReplicators[i];
    return nullptr;
    GUARD_END;
}

const cModelReplicator* cModelReplicator::Find(unsigned short id)
{
    GUARD_BEGIN("cModelReplicator::Find");
    // An id has only 16 bits, so different names can share one; the record registered first then
    // hides the other.
    for (int i = 0; i < s_nReplicators; ++i)
        if (s_pReplicators[i]->m_wTypeId == id)
            return s_pReplicators[i];
    return nullptr;
    GUARD_END;
}

int cModelReplicator::GetCount()
{
    return s_nReplicators;
}

const cModelReplicator* cModelReplicator::Get(int index)
{
    // An index outside the registry, negative ones included, gives null.
    return index >= 0 && index < s_nReplicators ? s_pReplicators[index] : nullptr;
}

unsigned short ReadModelTypeId(cModelFileLoad* file)
{
    GUARD_BEGIN("ReadModelTypeId");
    // Starts at 0 because the result of ReadU16 is not looked at: a read that stores nothing
    // returns 0.
    unsigned short id = 0;
    file->ReadU16(id);
    return id;
    GUARD_END;
}
