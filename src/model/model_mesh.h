#pragma once
// cModelMesh ("ModelMesh"): one instance of a model definition, the model
// the game places and draws. It shows one skin of its definition (a private
// clone of a must-clone skin) with one makeup, and may carry its own dyna
// skeleton and a first-person model.
//
//   cModelMesh* model = def->CreateInstance(0);   // Create(def, 0) runs inside
//   def->RemoveInstance(model);                   // Destroy
//
// Stand-in until the instance is built: Create takes the definition, its
// name and its first skin (cloned when it must be) with that skin's default
// makeup, and clones the definition's dyna skeleton unless flag 0x1 or 0x4
// is set; the skeleton and parts are not cloned and the model draws nothing.
// The instance proper replaces model_mesh_stub.cpp and keeps this interface.
#include <cstdint>

#include "model/model.h"

class cDynaSkeleton;
class cModelDef;
class cModelMakeup;
class cModelSkin;

enum : unsigned int
{
    MODELMESH_NO_DYNA = 0x1,        // no dyna skeleton (as 0x4)
    MODELMESH_NO_DYNA_ALT = 0x4,
    MODELMESH_PLAIN_CLASS = 0x8,    // cModelDef::CreateInstance: a plain "ModelMesh"
};

class cModelMesh : public cModel
{
public:
    static cModelReplicator m_replModel;   // "ModelMesh", parent "BoneStatic"
    static void* CreateModel();

    cModelMesh();
    // Deletes a private skin clone and the own dyna skeleton.
    ~cModelMesh() override;
    cModelMesh(const cModelMesh&) = delete;
    cModelMesh& operator=(const cModelMesh&) = delete;

    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    void Destroy() override;
    // 1: a model instance.
    int GetModelType() override { return MODEL_TYPE_MESH; }
    cModel* Get1stPersonModel() override { return m_p1stPerson; }

    // Binds a new instance to its definition (see above); the flag bits are
    // the instance's own.
    virtual void Create(cModelDef* def, unsigned int flags);

    cModelDef* GetModelDef() const { return m_pModelDef; }
    cDynaSkeleton* GetDynaSkel() const { return m_pDynaSkel; }
    // The current skin pointer; setting it changes nothing else.
    void SetSkin(cModelSkin* skin) { m_pSkin = skin; }
    cModelSkin* GetSkin() const { return m_pSkin; }
    cModelMakeup* GetMakeup() const { return m_pMakeup; }
    unsigned int GetInstanceFlags() const { return m_nInstanceFlags; }
    // 1 when text occurs anywhere in the instance's name (case-sensitive;
    // an empty text always does).
    int HasAnimPak(const char* text) const;

protected:
    cModelDef* m_pModelDef;
    cModelSkin* m_pSkin;
    cModelMakeup* m_pMakeup;
    cDynaSkeleton* m_pDynaSkel;   // owned
    cModel* m_p1stPerson;         // not owned
    unsigned int m_nInstanceFlags;
};
