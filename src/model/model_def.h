#pragma once
// cModelDef: the shared, loaded form of one ".model" file (skeleton, parts,
// animation pools, skins, instances). Only what meshes and parts reach
// through it is here so far: the skeleton, the parts and the skeleton class
// id; the model definition's own work completes the class around these
// members and keeps them.
//
// Its parts come from the model file's MCT_PARTS chunk: ReadParts and
// WriteParts read and write that chunk's payload (a u16 count, then one
// MCT_PART chunk per part holding the part's typed record, the definition
// as the animation canvas around them); after the whole file,
// FastGatherPartBones binds every part to the skeleton. They stand in for
// the definition's loader and saver, which will call them.
#include <cstdint>

#include "model/bone_skeleton.h"

class cModelFileLoad;
class cModelFileSave;
class cModelPart;

class cModelDef
{
public:
    cModelDef() : m_pBoneSkel(nullptr), m_pParts(nullptr), m_wPartCount(0), m_wSkelClassId(0) {}
    // Destroys its parts (last first), then the skeleton it holds.
    virtual ~cModelDef();
    cModelDef(const cModelDef&) = delete;
    cModelDef& operator=(const cModelDef&) = delete;

    // The bone skeleton, or null.
    cBoneSkeleton* GetBoneSkel() const { return m_pBoneSkel; }
    // Replaces the pointer; the old skeleton is not destroyed.
    void SetBoneSkel(cBoneSkeleton* skeleton) { m_pBoneSkel = skeleton; }

    // The parts: null for an index outside 0 .. count - 1.
    virtual cModelPart* GetPart(int index);
    virtual uint16_t GetPartCount();
    // Appends a part, which the definition owns from now (null is ignored).
    void AddPart(cModelPart* part);
    // The skeleton class the model file names (animations made for another
    // class are skipped when a leader looks for its followers' animations).
    unsigned short GetSkelClassId() const { return m_wSkelClassId; }
    void SetSkelClassId(unsigned short id) { m_wSkelClassId = id; }

    // The MCT_PARTS payload: the parts it holds are appended (an unknown part
    // type reads as a plain part). A count the chunk cannot hold, a chunk
    // other than MCT_PART and any part record the part refuses raise after
    // a MESHMAN line; the parts read before stay.
    void ReadParts(cModelFileLoad* file);
    void WriteParts(cModelFileSave* file);
    // FastGatherBones on every part with its own index.
    void FastGatherPartBones();

private:
    cBoneSkeleton* m_pBoneSkel;   // owned
    cModelPart** m_pParts;        // owned, tracked block of m_wPartCount
    uint16_t m_wPartCount;
    unsigned short m_wSkelClassId;
};
