// cModelPartLink: a part named by its model's owner entity and its index.
#include "model/model_part_link.h"

#include "core/guard.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "model/game_stream.h"
#include "model/model.h"
#include "model/model_part.h"

cModelPartLink::cModelPartLink() : m_nPart(-1) {}

cModelPartLink::cModelPartLink(const cModelPartLink& other) : m_entity(other.m_entity), m_nPart(other.m_nPart) {}

cModelPartLink& cModelPartLink::operator=(const cModelPartLink& other)
{
    GUARD_BEGIN("cModelPartLink::operator=");
    m_entity = other.m_entity;
    m_nPart = other.m_nPart;
    return *this;
    GUARD_END;
}

cModelPartLink::~cModelPartLink() {}

void cModelPartLink::Unlink()
{
    GUARD_BEGIN("cModelPartLink::Unlink");
    m_entity.Release();
    m_nPart = -1;
    GUARD_END;
}

cModelPartLink& cModelPartLink::operator=(cModelPart* part)
{
    GUARD_BEGIN("cModelPartLink::operator=");
    // The new owner is taken before the old one goes (it may be the same).
    cModel* model = part ? part->GetModel() : nullptr;
    m_entity = model ? model->GetOwner() : nullptr;
    m_nPart = part ? part->GetPartIndex() : -1;
    return *this;
    GUARD_END;
}

cModelPart* cModelPartLink::Get() const
{
    GUARD_BEGIN("cModelPartLink::Get");
    // A link read from a save names no entity before the relink pass.
    cObjEntity* entity = m_entity.IsPending() ? nullptr : m_entity.Get();
    cModel* model = entity ? entity->GetModel() : nullptr;
    if (!model || m_nPart < 0 || m_nPart >= model->GetPartCount())
        return nullptr;
    return model->GetPart(m_nPart);
    GUARD_END;
}

int cModelPartLink::IsValid() const
{
    return Get() ? 1 : 0;
}

int cModelPartLink::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cModelPartLink::GameSave");
    // An entity the save does not number is written as no link: a number
    // of -1 followed by the index byte would read back as a link record
    // that ends after its number.
    const int number = IsValid() ? FindEntityReference(&m_entity) : -1;
    if (number < 0)
        return stream.WriteDWord(kNoEntity);
    return stream.WriteDWord(static_cast<uint32_t>(number)) & stream.WriteByte(static_cast<uint8_t>(m_nPart & 0xFF));
    GUARD_END;
}

int cModelPartLink::ReadRecord(cByteStream& stream, uint32_t& number, int& part)
{
    GUARD_BEGIN("cModelPartLink::ReadRecord");
    uint32_t read = kNoEntity;
    if (!GameReadU32(stream, read))
        return 0;
    if (read == kNoEntity)
    {
        number = kNoEntity;
        return 1;
    }
    uint8_t index = 0;
    if (!GameReadU8(stream, index))
        return 0;
    number = read;
    part = index;   // zero-extended: the index byte alone
    return 1;
    GUARD_END;
}

void cModelPartLink::Restore(uint32_t number, int part)
{
    GUARD_BEGIN("cModelPartLink::Restore");
    if (number == kNoEntity)
        return;
    m_entity.SetReference(number);
    AddEntityPtr4Relink(&m_entity);
    m_nPart = part;
    GUARD_END;
}

int cModelPartLink::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cModelPartLink::GameLoad");
    uint32_t number = kNoEntity;
    int part = -1;
    if (!ReadRecord(stream, number, part))
        return 0;
    Restore(number, part);
    return 1;
    GUARD_END;
}
