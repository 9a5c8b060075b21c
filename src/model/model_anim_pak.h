#pragma once
// cModelAnimPak: a file of animations for one kind of model, arranged by
// model part (list 0 holds part 0's animations, and so on, at most 4
// lists), with the two data pools that hold all their key data. The model
// manager names a pak, loads it and hands it to a model definition, which
// owns it; every instance's parts play its animations, which never change
// while they play.
//
//   cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
//   pak->SetName("/anims/walk.pak");
//   cModelFileLoadPak file("/anims/walk.pak");
//   pak->Load(&file);                          // raises on a bad file
//
// The file (QZAF, version 0x0300): header, the first-person file name
// string, then chunks: MCT_POOLS (the 32-bit pool, then the 16-bit one),
// MCT_ANIMS, MCT_END. MCT_ANIMS holds u8 P (lists), then per list a u16
// count N and per animation a u16 base index (an earlier animation of the
// same list, 0xFFFF none) and the animation's typed record.
//
// Tools build a pak with the pak as the canvas: size the pools, create the
// controls' channels, AddAnim, then Save(path).
#include <cstdint>

#include "core/list.h"
#include "core/static_array.h"
#include "math/vector.h"
#include "model/data_pool.h"
#include "model/model_replicator.h"

class cModelAnim;
class cModelFileLoad;
class cModelFileSave;

enum
{
    ANIM_PAK_PARTS_MAX = 4,   // part lists a pak holds
    ANIM_INDEX_NONE = 0xFFFF,
};

class cModelAnimPak
{
public:
    typedef cModelAnimPak tModelRoot;
    static cModelReplicator m_replModel;   // "ModelAnimPak", no parent
    static void* CreateModel();

    cModelAnimPak();
    // Frees the names, destroys every animation (each list last to first,
    // so derived animations go before their bases) and the key data.
    virtual ~cModelAnimPak();
    // A copy would share pools, names and lists.
    cModelAnimPak(const cModelAnimPak&) = delete;
    cModelAnimPak& operator=(const cModelAnimPak&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // Reads the file from its header (the name set before serves the
    // messages). A wrong header raises; a file ending before MCT_END logs
    // "Unexpected end of file in animation pak %s\n" and ends with
    // ModelErrorExit; another chunk is logged ("Invalid chunk in animation
    // pak file %s: %x\n") and skipped. Refused with a MESHMAN line and
    // ModelErrorExit: more than 4 lists, a base index naming an animation
    // not read yet, an animation record of no animation type, a second
    // MCT_POOLS chunk, and what the animations and controls refuse.
    virtual void Load(cModelFileLoad* file);
    // Writes the file to path, then clears the canvas.
    virtual void Save(const char* path) const;
    // Writes the file; leaves the canvas set to this pak. A base animation
    // outside its animation's list fails the assertion "(wBaseAnim ==
    // 0xffff && pAnim->GetBaseAnim() == NULL) || (wBaseAnim < wAnimCount &&
    // pAnim->GetBaseAnim() != NULL)".
    virtual void Save(cModelFileSave* file) const;
    virtual void SetName(const char* name);
    virtual void Set1stPersonFile(const char* name);
    // Appends anim to list part, making empty lists up to part first; the
    // pak owns it from then on. A part of 4 or more, or a null anim, fails
    // the assertion "part < 4 && anim != NULL" and adds nothing.
    virtual void AddAnim(unsigned short part, cModelAnim* anim);
    // Position of anim in list part; 0xFFFF when it is not there.
    virtual unsigned short GetAnimIndex(unsigned short part, cModelAnim* anim) const;
    // SetScale on every animation: velocities and key-frame positions, once each.
    virtual void SetScale(const tVect3& scale);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    const char* GetName() const { return m_szName; }
    const char* Get1stPersonFile() const { return m_sz1stPersonFile; }
    unsigned short GetPartCount() const { return static_cast<unsigned short>(m_Parts.GetCount()); }
    // Unchecked: part below GetPartCount(), index below GetAnimCount(part).
    unsigned short GetAnimCount(unsigned short part) const
    {
        return static_cast<unsigned short>(m_Parts[part]->GetCount());
    }
    cModelAnim* GetAnim(unsigned short part, unsigned short index) const { return (*m_Parts[part])[index]; }

    // The key data pools (tools size them before building controls).
    cDataPool<uint32_t>& GetPool32() { return m_Pool32; }
    cDataPool<uint16_t>& GetPool16() { return m_Pool16; }

protected:
    class cChunkReader;
    // The payload of MCT_ANIMS (the canvas set around it).
    void ReadAnims(cModelFileLoad* file);
    // Refuses the file: "%s in animation pak %s\n" on MESHMAN, then ModelErrorExit.
    [[noreturn]] void Refuse(const char* reason) const;

    cDataPool<uint32_t> m_Pool32;
    cDataPool<uint16_t> m_Pool16;
    char* m_szName;
    char* m_sz1stPersonFile;
    cStaticArray<cList<cModelAnim*>*, ANIM_PAK_PARTS_MAX> m_Parts;
    int m_bPoolsRead;   // an MCT_POOLS chunk was read: controls may point into the pools
};
