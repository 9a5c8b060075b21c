// A texture stage of a compiled pass.
#include "render/shader_stage.h"

#include "core/guard.h"
#include "core/memory.h"
#include "render/shader_interface.h"
#include "render/shader_texture_deformation.h"

// Builds the runtime form of a texture stage from the descriptions that shader scripts produce. A
// texture description becomes a cShaderTexture that replaces the previous one, while each
// deformation description becomes an object of the matching class, appended to a list made on
// first use. The stage owns both and deletes them in its destructor. New objects are filled before
// they are attached, so a failed conversion leaves the stage's existing contents in place.
SHADER_POOL(cShaderStage, 512)

cShaderStage::cShaderStage()
    : m_pTexture(nullptr), m_pDeformations(nullptr), m_nOperation(SHADER_REPLACE), m_nAddressMode(SHADER_WRAP),
      m_nMappingSource(SHADER_DEFAULT), m_nFlags(0)
{
}

cShaderStage::~cShaderStage()
{
    GUARD_BEGIN("cShaderStage::~cShaderStage");
    quietsdelete(m_pTexture);
    if (m_pDeformations)
    {
        // The list holds plain pointers, so the deformations must be deleted one by one before the
        // list goes.
        for (int i = 0; i < m_pDeformations->GetCount(); ++i)
            sdelete((*m_pDeformations)[i]);
        quietsdelete(m_pDeformations);
    }
    GUARD_END;
}

void cShaderStage::CreateTextureDeformationList()
{
    GUARD_BEGIN("cShaderStage::CreateTextureDeformationList");
    if (!m_pDeformations)
        m_pDeformations = snew<cList<cShaderTextureDeformation*>>(1, 1);
    GUARD_END;
}

// Ownership passes to the stage at the call, even on failure: if the list cannot be made or
// extended, the deformation is deleted here and the caller must not delete it again.
void cShaderStage::AddTextureDeformation(cShaderTextureDeformation* deformation)
{
    GUARD_BEGIN("cShaderStage::AddTextureDeformation");
    try
    {
        CreateTextureDeformationList();
        m_pDeformations->Add(&deformation);
    }
    catch (...)
    {
        sdelete(deformation);
        throw;
    }
    GUARD_END;
}

void cShaderStage::SetInterfaceTexture(const cShaderInterfaceTexture* description)
{
    GUARD_BEGIN("cShaderStage::SetInterfaceTexture");
    cShaderTexture* texture = snew<cShaderTexture>();
    try
    {
        texture->SetInterfaceTexture(description);
    }
    catch (...)
    {
        sdelete(texture);
        throw;
    }
    // The old texture is deleted only after the new one has been filled, so an exception above
    // leaves the stage with its old texture.
    quietsdelete(m_pTexture);
    m_pTexture = texture;
    GUARD_END;
}

void cShaderStage::AddInterfaceTextureDeformation(const cShaderInterfaceTextureDeformation* description)
{
    GUARD_BEGIN("cShaderStage::AddInterfaceTextureDeformation");
    cShaderTextureDeformation* deformation = nullptr;
    switch (description->m_nType)
    {
    case SHADER_TEXDEF_ROTATE:
        deformation = snew<cShaderTextureDeformationRotate>();
        break;
    case SHADER_TEXDEF_SCALE:
        deformation = snew<cShaderTextureDeformationScale>();
        break;
    case SHADER_TEXDEF_TRANSLATE:
        deformation = snew<cShaderTextureDeformationTranslate>();
        break;
    case SHADER_TEXDEF_MATRIX:
        deformation = snew<cShaderTextureDeformationTextureMatrix>();
        break;
    case SHADER_TEXDEF_PROJECTIVE:
        deformation = snew<cShaderTextureDefTexProjMat>();
        break;
    case SHADER_TEXDEF_PROJECTIVE_CAMERA:
        deformation = snew<cShaderTextureDefTexProjMatCurCam>();
        break;
    default:
        deformation = snew<cShaderTextureDeformation>();
        break;
    }
    try
    {
        const int count = description->m_listFunctions.GetCount();
        for (int i = 0; i < count && i < SHADER_TEXDEF_PARAMS; ++i)
        {
            const cShaderInterfaceFunction* f = description->m_listFunctions[i];
            // A missing description function still occupies its position as a null parameter, so
            // the later ones keep their indices.
            deformation->SetParam(i, f ? f->GetShaderFunction() : nullptr);
        }
        deformation->Compile();
    }
    catch (...)
    {
        sdelete(deformation);
        throw;
    }
    // This stays outside the try block because AddTextureDeformation deletes the object itself
    // when it fails; inside, it would be deleted twice.
    AddTextureDeformation(deformation);
    GUARD_END;
}
