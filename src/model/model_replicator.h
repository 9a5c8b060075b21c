#pragma once
// cModelReplicator: the model type registry. Every class whose objects are
// stored in model files or game saves, or are created by name, owns one
// static record (its `m_replModel`): the type name, a function making a
// default object and the parent type's record. A type's 16-bit id is made
// from its name; files store it ahead of each object (the typed object
// record) and the loaders make the right class from it with CreateInstance.
//
//   class cBone : public cBoneStatic
//   {
//   public:
//       static cModelReplicator m_replModel;      // ("Bone", CreateModel, &cBoneStatic::m_replModel)
//       static void* CreateModel() { return ModelCreate<cBone>(); }
//       const cModelReplicator& GetReplicator() const override { return m_replModel; }
//   };
//
//   cBoneStatic* bone = CreateInstance<cBoneStatic>(file);   // reads the id, makes the class
//   if (bone) bone->Load(file);
//
// Each family of model classes has a root class that names itself as
// `tModelRoot` (cBoneStatic for bones and models, cBoneSkeleton for
// skeletons, ...). A create function hands its new object over as a pointer
// to the family's root converted to void*, and CreateInstance turns it back
// through the root, so no object is ever reached through a pointer of a
// type it does not have.
//
// Records register themselves while the module starts (static constructors,
// in any order: only the parent's address is stored) and stay registered
// until the module is unloaded; afterwards the registry is only read.
#include <cstdint>

#include "core/guard.h"
#include "core/memory.h"

class cByteStream;
class cModelFileLoad;
class cModelFileSave;

enum
{
    MODEL_REPLICATORS_MAX = 256,   // records the registry holds
};

class cModelReplicator
{
public:
    typedef void* (*tCreateFunc)();

    // Fills the record (the name is not copied: it must live as long as the
    // record) and registers it; a 257th record raises "Too many replicators
    // %d. Limit reached at %s\n" on MESHMAN and is not registered.
    cModelReplicator(const char* name, tCreateFunc create, cModelReplicator* parent);
    // A registration lasts as long as the module: nothing to undo.
    ~cModelReplicator() {}
    cModelReplicator(const cModelReplicator&) = delete;

    // 1 when this type or one of its ancestors has exactly this name
    // (byte for byte, case kept).
    int IsKindOf(const char* name) const;
    // 1 when this record or one of its ancestors is that very record.
    int IsKindOf(const cModelReplicator& other) const;
    // The type id as a little-endian u16 through WriteMem.
    void WriteType(cModelFileSave* file) const;
    // The type id as 2 little-endian bytes on the stream.
    void WriteType(cByteStream& stream) const;

    const char* GetName() const { return m_szName; }
    unsigned short GetTypeId() const { return m_wTypeId; }
    const cModelReplicator* GetParent() const { return m_pParent; }
    // A new default object of the type (the create function's result).
    void* CreateInstance() const;

    // Records are equal when their type ids are.
    int operator==(const cModelReplicator& other) const { return m_wTypeId == other.m_wTypeId; }
    int operator!=(const cModelReplicator& other) const { return m_wTypeId != other.m_wTypeId; }

    // The first registered record with exactly this name; null for a null
    // or empty name or when none has it.
    static const cModelReplicator* Find(const char* name);
    // The first registered record with this id; null when none has it.
    static const cModelReplicator* Find(unsigned short id);
    // The id of a name: the low 16 bits of the CRC-32 register (reflected
    // polynomial 0xEDB88320, start 0xFFFFFFFF) without the final inversion.
    static unsigned short ComputeTypeId(const char* name);
    // Records registered so far, and record i of them (0 <= i < count).
    static int GetCount();
    static const cModelReplicator* Get(int index);

protected:
    // Records are never copied.
    cModelReplicator& operator=(const cModelReplicator&) { return *this; }

private:
    cModelReplicator* m_pParent;
    const char* m_szName;
    tCreateFunc m_pfnCreate;
    unsigned short m_wTypeId;
};

// The type record of class TYPE.
#define MODEL_REPLICATOR(TYPE) (TYPE::m_replModel)

// The body of a class's static CreateModel: a new default C handed over as
// its family root (see above).
template <class C>
void* ModelCreate()
{
    GUARD_BEGIN("ModelCreate");
    typedef typename C::tModelRoot tRoot;
    return static_cast<void*>(static_cast<tRoot*>(snew<C>()));
    GUARD_END;
}

// Reads the u16 type id of a typed object record: 0 when the file has no
// two bytes left for it.
unsigned short ReadModelTypeId(cModelFileLoad* file);

// ---- CreateInstance: an object of class T or of a class derived from it --------------------

// Null for a null record. A record that is neither T's nor a descendant's
// fails the assertion "pRepl->IsKindOf(MODEL_REPLICATOR(TYPE))"; when that is
// continued the result is null: no caller gets an object of a class it does
// not expect.
template <class T>
T* CreateInstance(const cModelReplicator* pRepl)
{
    GUARD_BEGIN("CreateInstance");
    if (!pRepl)
        return nullptr;
    if (!pRepl->IsKindOf(MODEL_REPLICATOR(T)))
    {
        cDebugSystem::AssertHelper("pRepl->IsKindOf(MODEL_REPLICATOR(TYPE))", __FILE__, __LINE__);
        return nullptr;
    }
    typedef typename T::tModelRoot tRoot;
    tRoot* root = static_cast<tRoot*>(pRepl->CreateInstance());
    return static_cast<T*>(root);
    GUARD_END;
}

template <class T>
T* CreateInstance(const cModelReplicator& repl)
{
    return CreateInstance<T>(&repl);
}

// Null for an unregistered name.
template <class T>
T* CreateInstance(const char* name)
{
    GUARD_BEGIN("CreateInstance");
    return CreateInstance<T>(cModelReplicator::Find(name));
    GUARD_END;
}

// Null for an unregistered id.
template <class T>
T* CreateInstance(unsigned short id)
{
    GUARD_BEGIN("CreateInstance");
    return CreateInstance<T>(cModelReplicator::Find(id));
    GUARD_END;
}

// Reads the type id (0 at the end of the data) and makes its class; null for
// an unregistered id, with the reader just after the id.
template <class T>
T* CreateInstance(cModelFileLoad* file)
{
    GUARD_BEGIN("CreateInstance");
    return CreateInstance<T>(ReadModelTypeId(file));
    GUARD_END;
}

// A new default object of the prototype's own class.
template <class T>
T* CreateInstance(const T* prototype)
{
    GUARD_BEGIN("CreateInstance");
    return CreateInstance<T>(&prototype->GetReplicator());
    GUARD_END;
}
