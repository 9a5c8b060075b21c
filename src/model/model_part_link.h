#pragma once
// cModelPartLink: names a part of a model instance by the entity that owns
// the model and the part's index in it, a form that survives game saves.
// Parts keep their leader and followers through such links. The link holds
// one counted reference on the entity (copies add one, the destructor
// releases it).
//
//   link = part;                     // the part's model's owner and index
//   if (cModelPart* p = link)        // null while the link is not valid
//       p->SetAnim(...);
//
// Record (GameSave / GameLoad): a valid link writes the u32 reference
// number of its entity (FindEntityReference) and one byte, the part index;
// any other link writes the u32 0xFFFFFFFF alone. A link read from a save
// holds the entity's reference number until the relink pass turns it into
// the entity (entity/entity_references.h); until then it is not valid.
#include <cstdint>

#include "entity/safe_ptr.h"

class cByteStream;
class cModelPart;
class cObjEntity;

class cModelPartLink
{
public:
    // The reference number of an empty link record.
    static constexpr uint32_t kNoEntity = 0xFFFFFFFFu;

    // An empty link: no entity, index -1.
    cModelPartLink();
    // The same entity (one more reference) and index.
    cModelPartLink(const cModelPartLink& other);
    cModelPartLink& operator=(const cModelPartLink& other);
    // Releases the entity.
    virtual ~cModelPartLink();

    // ---- virtual operations ------------------------------------------------------------------
    // Writes the link record; 0 when the stream refuses a write.
    virtual int GameSave(cByteStream& stream);
    // Reads the link record. A number other than 0xFFFFFFFF is kept in the
    // cell (pending) and recorded for relinking, then the index byte is
    // read; 0xFFFFFFFF reads nothing more and leaves the link as it was. 0,
    // with the link unchanged, when the stream ends inside the record.
    virtual int GameLoad(cByteStream& stream);

    // ---- non-virtual -------------------------------------------------------------------------
    // Releases the entity; index -1.
    void Unlink();
    // Links the owner entity of the part's model and the part's index in it
    // (a model without owner gives a link that is never valid; null unlinks).
    cModelPartLink& operator=(cModelPart* part);
    // 1 when the entity is set, its model is set, the index lies below the
    // model's part count and the model has a part there.
    int IsValid() const;
    // The linked part; null whenever the link is not valid.
    cModelPart* Get() const;
    cModelPart* operator->() const { return Get(); }
    operator cModelPart*() const { return Get(); }
    int operator==(cModelPart* part) const { return Get() == part ? 1 : 0; }
    int operator!=(cModelPart* part) const { return Get() != part ? 1 : 0; }

    // The linked entity; null when none or while the link is pending.
    cObjEntity* GetEntity() const { return m_entity.IsPending() ? nullptr : m_entity.Get(); }
    int GetPartIndex() const { return m_nPart; }
    // 1 while the link holds a reference number waiting for the relink pass.
    int IsPending() const { return m_entity.IsPending(); }

    // Reads a link record into number and part without touching any link
    // (part is left alone for 0xFFFFFFFF); 0 when the stream ends inside it.
    static int ReadRecord(cByteStream& stream, uint32_t& number, int& part);
    // Applies a record ReadRecord gave: a number other than 0xFFFFFFFF
    // becomes pending (recorded for relinking) with that index; 0xFFFFFFFF
    // leaves the link as it was.
    void Restore(uint32_t number, int part);

private:
    cSafePtr<cObjEntity> m_entity;
    int m_nPart;
};
