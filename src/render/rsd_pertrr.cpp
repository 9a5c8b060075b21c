// PertRR stream data: construction, block reading and writing.
#include "render/rsd_pertrr.h"

#include "core/guard.h"
#include "core/memory.h"

cRSDPertRRDX::cRSDPertRRDX()
    : m_bStriped(0),
      m_nNumVertices(0),
      m_pVertices(nullptr),
      m_pVertexCopy(nullptr),
      m_nNumIndices(0),
      m_pIndices(nullptr),
      m_nNumListIndices(0),
      m_pListIndices(nullptr),
      m_nNumMeshes(0),
      m_pMeshes(nullptr),
      m_pVertexBuffer(nullptr),
      m_pIndexBuffer(nullptr),
      m_nPrimitiveType(RSD_PERTRR_PRIM_LIST),
      m_nFrameStamp(0),
      m_bLoaded(0),
      m_bMissingLogged(0)
{
}

cRSDPertRRDX::~cRSDPertRRDX() {}

const char* cRSDPertRRDX::GetName() const { return m_Replicator.GetName(); }
int cRSDPertRRDX::Load(cFile*) { return 0; }
int cRSDPertRRDX::Save(FILE*) const { return 0; }
void cRSDPertRRDX::DestroyPlatformData() {}
void cRSDPertRRDX::Restore(unsigned char*) {}
void cRSDPertRRDX::Draw(int, const m4x4* const*, const m4x4* const*, const unsigned int*) {}
int cRSDPertRRDX::Instance(cDataItemNode*) { return 0; }
void cRSDPertRRDX::ClipNearPlane(const tVXMesh*, int, int, const uint16_t*, int, const m4x4&) {}
const uint16_t* cRSDPertRRDX::GetMeshListIndices(int, int* count) const
{
    *count = 0;
    return nullptr;
}
const tRSDClipVertex* cRSDPertRRDX::GetClipVertices() { return nullptr; }
int cRSDPertRRDX::GetNumClipVertices() { return 0; }
const uint16_t* cRSDPertRRDX::GetClipIndices() { return nullptr; }
int cRSDPertRRDX::GetNumClipIndices() { return 0; }
const uint8_t* cRSDPertRRDX::GetClipBehind() { return nullptr; }
int cRSDPertRRDX::GetClipVertexCapacity() { return 0; }
int cRSDPertRRDX::GetClipIndexCapacity() { return 0; }
int cRSDPertRRDX::GetNumLoaded() { return 0; }
void* cRSDPertRRDX::InstanceFunction()
{
    GUARD_BEGIN("cRSDPertRRDX::InstanceFunction");
    return static_cast<cRSD*>(snew<cRSDPertRRDX>());
    GUARD_END;
}
void cRSDPertRRDX::Release() {}
int cRSDPertRRDX::CreateBuffers(int) { return 0; }
void cRSDPertRRDX::ReleaseBuffers() {}
void cRSDPertRRDX::ReserveClipScratch() {}
