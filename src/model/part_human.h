#pragma once
// The body control parts of a human character.
//
// cPartHumanLegs ("HumanLegs") is part 0 of the character's model: its
// rotation angles are the owning entity's angles (the legs' yaw is the
// character's heading). It turns the whole body after the torso when the
// torso has turned too far, sets the legs at 45 degrees while the character
// runs diagonally, and drives the entity's physics object with the
// movement velocity of the current animation.
//
// cPartHumanTorso ("HumanTorso") is part 1: it aims, turning a yaw bone and
// one or two pitch bones by the rotation deltas of the body commands within
// its pitch limits, and leans sideways on command (the whole-number part of
// the delta's z). Its angles are relative to the legs.
//
// Both keep a body state machine; the legs read and set these state names:
// "Idle", "IdleCrouch" (turns may start there), "CrouchIdle" (where a
// crouched turn ends), "TurnLeft", "TurnRight" (any state beginning with
// "Turn" counts as turning and makes the legs follow step by step), and
// "CrouchTurnLeft", "CrouchTurnRight" (the legs snap to the torso at once).
//
//   tBodyCommand c = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 0, tVect3(0, 2, 0)};
//   model->SetCommand(c);     // the torso (part 1) first, then the legs
//   model->Update(dt);        // the torso first, then the legs move the body
//
// Records: the part record, then for the legs three f32 (force limit,
// follow limit, follow speed) and for the torso three strings (yaw, pitch,
// pitch2 bone names) and two f32 (pitch limits). The legs' game record puts
// i32 yaw direction, three f32 (offset, time, step) and one byte (align
// with torso) before the part's game record.
#include "model/model_part.h"

class cPartHumanLegs : public cModelPart
{
public:
    static cModelReplicator m_replModel;   // "HumanLegs", parent "ModelPart"
    static void* CreateModel();

    // Seconds after an animation change over which the movement velocity
    // blends from the old one to the new one.
    static float g_fStopTransition;   // 0.35
    // Seconds the diagonal offset takes to move by g_fYawAdjust.
    static float g_fYawTransition;    // 0.25
    // The diagonal offset, degrees.
    static float g_fYawAdjust;        // 45
    // Factors on the vertical and the horizontal movement while the
    // character moves vertically.
    static float g_fJumpUp;           // 1
    static float g_fJumpFw;           // 1

    cPartHumanLegs();
    ~cPartHumanLegs() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The part record, then the three limits (a record cut short is refused).
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The legs' fields, then the part's game record. A record cut short
    // before the part's fields is logged and gives 0 with nothing changed.
    int GameSave(cByteStream& stream) override;
    int GameLoad(cByteStream& stream) override;
    // The machine takes the command; without alignment the command's yaw
    // turns the character directly; then the turn check and the physics.
    // Steps that need the torso or the machine are skipped without them.
    int SetCommand(tBodyCommand& command) override;
    // The part's clone with the three limits.
    cModelPart* Clone(cModel* model) override;
    // Takes the torso (part 1), then the part's Init; a machine that was not
    // restored from a save goes to "Idle". 1.
    int Init() override;
    // The part's Reset; the diagonal state is cleared.
    void Reset() override;
    // The part's names, then "legs_follow_speed", "legs_follow_limit" and
    // "legs_force_limit" (C-locale numbers).
    void SetParam(const char* name, const char* value) override;
    // The owner entity's angles when there is one, else the part's own.
    tVect3 GetRotAngles() override;
    // The part's own angles, and the owner entity's SetAngle.
    void SetRotAngles(const tVect3& angles) override;
    // Plays, then with a torso that has a machine: the diagonal offset, the
    // turn check, the legs following the torso, and the physics.
    void Update(float dt) override;

    // ---- added operations (slot order) -----------------------------------------------------------
protected:
    // Moves the owner's physics object by the animation's velocity turned
    // into the world; nothing without model, machine, owner or physics object.
    virtual void UpdatePhysics();

public:
    // Turns the legs at once to where the torso points (the torso keeps its
    // direction in the world); a turn in progress ends.
    virtual void ForceAlign();

    // ---- non-virtual ---------------------------------------------------------------------------
    void SetLegsForceLimit(float v) { m_fLegsForceLimit = v; }
    void SetLegsFollowLimit(float v) { m_fLegsFollowLimit = v; }
    void SetLegsFollowSpeed(float v) { m_fLegsFollowSpeed = v; }
    float GetLegsForceLimit() const { return m_fLegsForceLimit; }
    float GetLegsFollowLimit() const { return m_fLegsFollowLimit; }
    float GetLegsFollowSpeed() const { return m_fLegsFollowSpeed; }
    void SetAlignWithTorso(int on) { m_bAlignWithTorso = on; }
    int GetAlignWithTorso() const { return m_bAlignWithTorso; }
    cModelPart* GetTorso() const { return m_pTorso; }
    int GetYawDir() const { return m_nYawDir; }
    float GetYawOffset() const { return m_fYawOffset; }
    float GetYawTime() const { return m_fYawTime; }
    float GetYawStep() const { return m_fYawStep; }

protected:
    // Ladders are the entity's business here: 0.
    int IsOnLadder() { return 0; }
    // 1 while the machine's state begins with "Turn".
    int AmITurning();
    // "CrouchIdle" from a state beginning with "Crouch", else "Idle".
    void GotoIdle();
    // Starts a turn from a standing state when the torso is past the follow
    // limit; any state other than a turn snaps the legs (ForceAlign).
    void TurnCheck();
    // The legs' machine's current state; null without a machine.
    const char* CurrentState();

    cModelPart* m_pTorso;
    float m_fLegsForceLimit;
    float m_fLegsFollowLimit;
    float m_fLegsFollowSpeed;
    int m_nYawDir;
    float m_fYawOffset;
    float m_fYawTime;
    float m_fYawStep;
    int m_bAlignWithTorso;
};

class cPartHumanTorso : public cModelPart
{
public:
    static cModelReplicator m_replModel;   // "HumanTorso", parent "ModelPart"
    static void* CreateModel();

    cPartHumanTorso();
    // A definition part frees the bone names it owns.
    ~cPartHumanTorso() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The part record, then the bone names and the pitch limits (a record
    // cut short is refused).
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The machine adds the command's delta; the torso consumes it: yaw and
    // pitch (within the limits) turn the bones, the z gives the lean
    // direction. A null accumulated delta ends the lean.
    int SetCommand(tBodyCommand& command) override;
    // The part's clone with the bone names (shared), their bones in the
    // model's skeleton and the pitch limits.
    cModelPart* Clone(cModel* model) override;
    void SetSyncWith(cModelPart* leader) override;
    // The part's Init; a machine that was not restored goes to "Idle".
    // Without one, a simulating (or flagged) owner gets a plain machine, and
    // on a simulating side the torso follows the legs' animation. 1.
    int Init() override;
    // The part's names, then "yaw", "pitch", "pitch2", "pitch_limit_low"
    // and "pitch_limit_high".
    void SetParam(const char* name, const char* value) override;
    // The angles, and the bones turned by them: the yaw bone by y, the pitch
    // bones by x (halved between two), the second pitch bone leaning by z.
    void SetRotAngles(const tVect3& angles) override;
    // The lean moves (45 degrees per second out, 90 back), then the part plays.
    void Update(float dt) override;

    void SetPitchLimitMin(float v) { m_fPitchLimitMin = v; }
    void SetPitchLimitMax(float v) { m_fPitchLimitMax = v; }
    float GetPitchLimitMin() const { return m_fPitchLimitMin; }
    float GetPitchLimitMax() const { return m_fPitchLimitMax; }
    int GetLean() const { return m_nLean; }
    cBone* GetYawBone() const { return m_pYawBone; }
    cBone* GetPitchBone() const { return m_pPitchBone; }
    cBone* GetPitch2Bone() const { return m_pPitch2Bone; }
    const char* GetYawBoneName() const { return m_szYawBone; }
    const char* GetPitchBoneName() const { return m_szPitchBone; }
    const char* GetPitch2BoneName() const { return m_szPitch2Bone; }

protected:
    cBone* m_pYawBone;
    cBone* m_pPitchBone;
    cBone* m_pPitch2Bone;
    char* m_szYawBone;
    char* m_szPitchBone;
    char* m_szPitch2Bone;
    float m_fPitchLimitMin;
    float m_fPitchLimitMax;
    int m_nLean;
    // The bone names this part owns (bits 1 yaw, 2 pitch, 4 pitch2): a
    // definition part owns what it read; a clone shares them.
    uint8_t m_nOwnedBones;
};

// An angle in degrees wrapped into [-180, 180] (fmod keeps the sign, then
// one turn off beyond either end).
float HumanWrapAngle(float a);
