#pragma once
// Render stream data ("RSD"): the device-ready form of a mesh, made by class
// name through the stream table (render_pipeline_replicator.h) and the
// global rsdManager (rsd_manager.h). A mesh that carries stream data writes
// the class name into its model file, then the block of Save; on load the
// name selects the class and Load reads what Save wrote:
//
//   cRSD* data = rsdManager->InstanceStreamDataAndLoad(className, file);   // null: bad block
//   ...
//   data->Draw(shader, boneTMs, invInitTMs, boneMask);
//   rsdManager->DeleteStreamData(data);
//
// cRSD ("GenericRSD") is the base of every class and holds nothing;
// cRSDGeometry ("RSDGeometry") adds the bone list and per-bone bounds every
// mesh-like stream shares, written first in each derived block:
//
//   u32 vertex format mask, u32 bone count B,
//   B names (a length byte L = characters + 1, the characters and a zero),
//   B bounds (six f32 each: min x, y, z, max x, y, z), little-endian.
//
// Blocks are outside input: Load checks every count and length against the
// bytes the file holds and returns 0 (after a channel-0 line) for a block
// that is short or impossible.
#include <cstdint>
#include <cstdio>

#include "core/list.h"
#include "math/aabb.h"
#include "math/matrix.h"
#include "render/render_pipeline_replicator.h"

class cDataItemNode;
class cFile;

// Bits of the vertex format mask.
enum
{
    RSD_FORMAT_INDEXED = 1,
    RSD_FORMAT_POSITION = 2,
    RSD_FORMAT_NORMAL = 4,
    RSD_FORMAT_UV = 8,
    RSD_FORMAT_COLOR = 16,
    RSD_FORMAT_ALL = 31,
    RSD_NAME_MAX = 254,   // characters of a name in a block
};

class cRSD
{
public:
    // The registered class name.
    virtual const char* GetName() const;

protected:
    // Memory size 0.
    cRSD();
    virtual ~cRSD();

public:
    cRSD(const cRSD&) = delete;
    cRSD& operator=(const cRSD&) = delete;

    // Reads the class's block at the file's position; 1 on success. The base reads nothing: 0.
    virtual int Load(cFile* file);
    // Writes the block; the bytes written. The base writes nothing.
    virtual int Save(FILE* file) const;
    // The precache protocol (render_precache): bytes of the instance's
    // snapshot, writing it, dropping and rebuilding device data. The base
    // has none.
    virtual int GetPrecacheSize();
    virtual void Precache(unsigned char* block);
    virtual void DestroyPlatformData();
    virtual void Restore(unsigned char* block);

    // Bytes the instance accounts for.
    uint32_t GetMemSize() const { return m_nMemSize; }

    static const char* GetClassNameA() { return "GenericRSD"; }
    // A new base instance (as cRSD*).
    static void* InstanceFunction();

    static cRenderPipelineReplicator m_Replicator;

protected:
    void SetMemSize(uint32_t size) { m_nMemSize = size; }

private:
    // Instances are made and destroyed only through the tracked allocator.
    template <class T, class... Args>
    friend T* snew(Args&&... args);
    template <class T>
    friend void sdelete(T* object);

    uint32_t m_nMemSize;
};

class cRSDGeometry : public cRSD
{
public:
    // No bones; format mask 0.
    cRSDGeometry();
    // Frees the names and bounds.
    ~cRSDGeometry() override;

    const char* GetName() const override;
    // Format mask, bones and bounds; 0 for a short or impossible block.
    int Load(cFile* file) override;
    // 8 + the names' (1 + L) + 24 per bone.
    int Save(FILE* file) const override;
    // Draws the submeshes of the bones whose bit is set in the two-word mask
    // with the shader; boneTMs[i] and invInitTMs[i] belong to bone i. Nothing here.
    virtual void Draw(int shader, const m4x4* const* boneTMs, const m4x4* const* invInitTMs,
                      const unsigned int* boneMask);
    // Builds the stream from a data-item tree; 1 on success. Here: 0.
    virtual int Instance(cDataItemNode* root);
    // The bones the stream is bound to: names and bounds in the bone's
    // space; null outside 0 .. count - 1.
    virtual int GetNumBones() const { return m_nNumBones; }
    virtual const char* GetBoneName(int i) const;
    virtual const tAABB* GetBoneBound(int i) const;

    uint32_t GetFormat() const { return m_nFormat; }

    // Writes the length byte and the name with its zero (at most 254
    // characters are written); the bytes written.
    int SaveString(FILE* file, const char* text) const;
    // Reads one such name into a new tracked block stored through text;
    // 0 (logged) when the length byte is 0, the block is short or the
    // name does not end with its zero.
    int LoadStringA(cFile* file, char** text) const;
    // Appends name (the pointer, not a copy) unless an equal name is listed.
    static void Add2BoneList(const char* name, cList<const char*>* list);
    // Index of the first entry equal to name, -1 when none.
    static int GetBoneIndex(const char* name, cList<const char*>* list);

    static void* InstanceFunction();
    static cRenderPipelineReplicator m_Replicator;

protected:
    // Frees the names and bounds; no bones.
    void ReleaseBones();
    // count bones with empty names and empty bounds.
    void AllocBones(int count);

    uint32_t m_nFormat;
    int m_nNumBones;
    char** m_ppBoneNames;
    tAABB* m_pBoneBounds;
};
