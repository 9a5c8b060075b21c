#pragma once
// Sound bones: a bone that plays sounds at its place, triggered by its
// visibility track. While the animation shows the bone a sound is started
// once; when it hides the bone again the playing flag drops and, with flag
// 0x2000, the sound stops. While a sound plays the bone moves its source
// with it and, with flag 0x1000, gives it a velocity for the doppler
// effect. Sounds play only in a client's world.
//
//   class            type name           picks its sound
//   cBoneSound       "BoneSoundRandom"   at random, never the same twice in a row
//   cBoneSoundStep   "BoneSoundStep"     by the material of the ground under the bone
//
// Record (after the cBone record): u16 sound count, that many model-file
// strings, an f32 doppler factor only with flag 0x1000, and for the step
// bone count x u16 material ids (0xFFFF: the sound of any material that has
// none of its own).
//
// Flags: 0x1000 doppler on; 0x2000 stop the sound when the bone stops
// wanting it; 0x4000 treat the bone as animated without an animation
// control; 0x8000 a sound was started and not yet let go.
//
// Sources carry the bone's own 32-bit id (unique in the process, taken at
// construction) so that the bone finds out whether a source is still its.
//
// Clones: a shallow clone (each model instance's skeleton) shares names,
// sound ids and materials with its source, which must outlive it; a deep
// clone owns copies and loads its own sounds. The bone that loaded the
// sounds releases them, stopping and deleting any source still playing one.
#include <cstdint>

#include "math/vector.h"
#include "model/bone.h"

struct tRayHitInfo;

enum : uint16_t
{
    BONE_FLAG_SOUND_DOPPLER = 0x1000,
    BONE_FLAG_SOUND_STOP_ON_HIDE = 0x2000,
    BONE_FLAG_SOUND_ANIMATED = 0x4000,
    BONE_FLAG_SOUND_PLAYING = 0x8000,
};

enum
{
    BONE_SOUND_MAX = 65535,                 // sounds of one bone (the record's u16 count)
    BONE_SOUND_ANY_MATERIAL = 0xFFFF,       // a step sound for any material without sounds of its own
    BONE_SOUND_STEP_RAY_FLAGS = 0x14FEB7,   // what the ground probe hits
};

class cBoneSound : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneSoundRandom", parent "Bone"
    static void* CreateModel();

    cBoneSound();
    // Unless shared: frees the names and releases the loaded sounds (each
    // source still playing one is stopped and deleted first).
    ~cBoneSound() override;
    cBoneSound(const cBoneSound&) = delete;
    cBoneSound& operator=(const cBoneSound&) = delete;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBone record, the count, the names and the doppler factor (flag
    // 0x1000). A count the chunk cannot hold is an engine error.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // 1: the bone is updated, never drawn.
    unsigned int GetRequestMask() const override;
    // On a client only: starts a sound when the bone becomes visible,
    // moves the playing source with the bone, lets it go when hidden.
    void Update(float dt) override;
    cBoneStatic* Clone(cBoneSkeleton* skeleton, int deep) override;
    // Loads the sounds (not with load option 0x0001, without a sound or
    // model manager, or when loaded already); one that fails keeps -1 and
    // logs "Could not load sound %s in BoneSound %s\n".
    void PostLoad() override;
    // "sound": one more sound (loaded at once when the bone's sounds are
    // loaded); "doppler": the factor (C locale), flag 0x1000. Others raise
    // "Invalid parameter %s:%s\n".
    void SetParam(const char* name, const char* value) override;
    void OnHide() override;

    // ---- added virtual operations --------------------------------------------------------------
    // Starts sound index in a new source at the bone (auto-released when it
    // ends); nothing for an index out of range or a sound not loaded.
    virtual void Play(int index);
    // Stops the bone's source while it is still the bone's (and deletes it
    // with release); clears flag 0x8000. Nothing without a sound manager.
    virtual void Stop(int release);
    // The sound to play, -1 for none.
    virtual int SelectSound();

    // ---- accessors ------------------------------------------------------------------------------
    int IsPlaying() const { return IsFlagSet(BONE_FLAG_SOUND_PLAYING); }
    int IsOnClientSide() const { return m_nClientSide == 1 ? 1 : 0; }
    unsigned short GetSoundCount() const { return m_nSounds; }
    const char* GetSoundName(unsigned short i) const { return i < m_nSounds ? m_pszSounds[i] : nullptr; }
    // The loaded sound of entry i, -1 when not loaded.
    int GetSoundId(unsigned short i) const { return m_pSoundIds && i < m_nIds ? m_pSoundIds[i] : -1; }
    float GetDoppler() const { return m_fDoppler; }
    int GetSource() const { return m_nSource; }
    int GetLastSound() const { return m_nLastSound; }
    // The id this bone gives its sources.
    int GetSourceId() const { return m_nSourceId; }
    // 1 while names and sounds belong to the bone this one was cloned from.
    int SharesSounds() const { return m_bShares; }

protected:
    // One more entry per name: grows the name array (and, for the step
    // bone, the materials) by count entries.
    virtual void GrowArrays(unsigned int count);
    // A sharing bone takes copies of its arrays (and loads its own sounds
    // when the source's were loaded) before it changes them.
    virtual void OwnArrays();
    // Hands this bone's arrays and sounds to a fresh clone, which shares them.
    virtual void ShareInto(cBoneSound* clone) const;
    // The bone's world position.
    tVect3 WorldPos();
    // Loads the sounds of entries m_nIds .. m_nSounds - 1.
    void LoadIds();
    // Gives the sounds back (see the destructor) and frees the ids.
    void ReleaseIds();

    unsigned short m_nSounds;
    char** m_pszSounds;
    int* m_pSoundIds;
    float m_fDoppler;
    tVect3 m_vLastPos;
    int m_nLastSound;
    int m_nSource;
    int m_nClientSide;
    // ---- added for 64-bit and the clone rules ----
    unsigned short m_nIds;   // entries of m_pSoundIds
    int m_nSourceId;
    int m_bShares;           // kept apart from flag 0x0100, which SetName clears
};

class cBoneSoundStep : public cBoneSound
{
public:
    static cModelReplicator m_replModel;   // "BoneSoundStep", parent "BoneSoundRandom"
    static void* CreateModel();

    // The ground probe cache shared by every step bone: the start of the
    // last probe and its result.
    static tVect3 g_vecHitPos;
    static tRayHitInfo g_hitInfo;
    // Forgets the cached probe (the next step bone casts again).
    static void ResetProbe();

    cBoneSoundStep() = default;
    ~cBoneSoundStep() override;
    cBoneSoundStep(const cBoneSoundStep&) = delete;
    cBoneSoundStep& operator=(const cBoneSoundStep&) = delete;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBoneSound record, then the material block; a block shorter than
    // the count is an engine error.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // "sound" raises "Parameter sound not supported by this bone!\n"; any
    // other name is an index expression of material ids ("1,3-5,9") for the
    // sound named by the value. Errors raise; entries added before stay.
    void SetParam(const char* name, const char* value) override;
    // The sound of the material under the bone, -1 for none.
    int SelectSound() override;
    // A random sound of the material (or of 0xFFFF when it has none); -1.
    virtual int GetMaterialSound(unsigned short material);

    unsigned short GetMaterial(unsigned short i) const { return m_pMaterials && i < m_nSounds ? m_pMaterials[i] : 0; }

protected:
    void GrowArrays(unsigned int count) override;
    void OwnArrays() override;
    void ShareInto(cBoneSound* clone) const override;
    // Appends count entries of the sound, materials first, first + 1, ...
    void AddSounds(const char* name, int first, unsigned int count);
    // The ground probe below the bone into the shared cache: 1, or 0 when
    // it hits nothing.
    int Probe(const tVect3& pos);

    uint16_t* m_pMaterials = nullptr;
};
