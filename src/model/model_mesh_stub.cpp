// Stand-in of the model instance (model_mesh.h).
#include "model/model_mesh.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/dyna_skeleton.h"
#include "model/model_def.h"
#include "model/model_skin.h"

// Creates model instances for the type registry, fits them out from a definition and tears them
// down. Create must follow construction: it clones the first skin and, unless the flags forbid it,
// the dyna skeleton. The destructor releases these clones, while the definition stays with its
// owner.
cModelReplicator cModelMesh::m_replModel("ModelMesh", cModelMesh::CreateModel, &cBoneStatic::m_replModel);

void* cModelMesh::CreateModel()
{
    return ModelCreate<cModelMesh>();
}

cModelMesh::cModelMesh()
    : m_pModelDef(nullptr),
      m_pSkin(nullptr),
      m_pMakeup(nullptr),
      m_pDynaSkel(nullptr),
      m_p1stPerson(nullptr),
      m_nInstanceFlags(0)
{
}

cModelMesh::~cModelMesh()
{
    GUARD_BEGIN("cModelMesh::~cModelMesh");
    // A skin that is not a clone belongs to someone else and is only forgotten.
    if (m_pSkin && m_pSkin->IsAClone())
        sdelete(m_pSkin);
    m_pSkin = nullptr;
    if (m_pDynaSkel)
        m_pDynaSkel->Destroy();
    m_pDynaSkel = nullptr;
    GUARD_END;
}

void cModelMesh::Destroy()
{
    GUARD_BEGIN("cModelMesh::Destroy");
    sdelete(this);
    GUARD_END;
}

void cModelMesh::Create(cModelDef* def, unsigned int flags)
{
    GUARD_BEGIN("cModelMesh::Create");
    m_pModelDef = def;
    m_nInstanceFlags = flags;
    SetName(def->GetName());
    if (def->GetSkinCount())
    {
        const unsigned short first = 0;
        m_pSkin = def->GetSkin(first)->Clone();
        m_pMakeup = m_pSkin->GetMakeup(static_cast<const char*>(nullptr));
    }
    // Either flag alone is enough to leave m_pDynaSkel null.
    if (def->GetDynaSkel() && !(flags & (MODELMESH_NO_DYNA | MODELMESH_NO_DYNA_ALT)))
        m_pDynaSkel = def->GetDynaSkel()->Clone();
    GUARD_END;
}

int cModelMesh::HasAnimPak(const char* text) const
{
    GUARD_BEGIN("cModelMesh::HasAnimPak");
    const char* name = GetName();
    // A null or empty text sets no condition, so every instance matches, even one without a name.
    if (!text || !*text)
        return 1;
    return name && CrtStrstr(name, text) ? 1 : 0;
    GUARD_END;
}
