#pragma once
// Body commands and body state machines: how the commands a game gives a
// character (move, strafe, jump, fire, reload) and the character's status
// (on the ground, on a ladder, in water, hurt, dead) become animation
// choices for one model part.
//
// A part owns at most one machine. The machine keeps the current and the
// previous command, a list of named states and a current state; when a
// command arrives whose bits differ from the previous one, the current
// state evaluates it and acts on the part through the machine's animation
// operations, and may move the machine to another state. The mapping from
// bits to animations lives entirely in the states, which the host supplies:
//
//   class cWalk : public cBodyState
//   {
//   public:
//       cWalk() : cBodyState("Walk") {}
//       void Evaluate() override
//       {
//           cBodyStateMachine* m = m_pParent->GetBodyStateMachine();
//           if (!m->TestBodyCmd(BODYCMD_FORWARD))
//               m->GotoState("Idle");
//       }
//   };
//   machine->AddState(snew<cWalk>());
//
// A machine is both a model object (type "BodyStateMachine", so a part's
// game record can name its class) and a script-visible class
// ("cBodyStateMachine", derived from cBaseClass). Scripted machines derive
// from it.
#include <cstdint>

#include "core/list.h"
#include "math/vector.h"
#include "model/model_replicator.h"
#include "script/class_register.h"

class cByteStream;
class cModelPart;

// Command bits. The caller supplies the low 16 bits; the high 16 are the
// machine's status bits, which every accepted command carries.
enum : uint32_t
{
    BODYCMD_RUNTOGGLE = 0x00000001,
    BODYCMD_CROUCHTOGGLE = 0x00000002,
    BODYCMD_SPRINTTOGGLE = 0x00000004,
    BODYCMD_FORWARD = 0x00000008,
    BODYCMD_BACKWARD = 0x00000010,
    BODYCMD_STRAFELEFT = 0x00000020,
    BODYCMD_STRAFERIGHT = 0x00000040,
    BODYCMD_JUMP = 0x00000080,
    BODYCMD_FIRE = 0x00000100,
    BODYCMD_RELOAD = 0x00000200,
    BODYCMD_SECFIRE = 0x00000400,
    BODYCMD_DEAD = 0x00010000,
    BODYCMD_HURT = 0x00020000,
    BODYCMD_ONGROUND = 0x00080000,
    BODYCMD_ONLADDER = 0x00100000,
    BODYCMD_INWATER = 0x00200000,
    BODYCMD_ASCENDING = 0x00400000,
    BODYCMD_HARDFALL = 0x00800000,
    BODYCMD_NEEDSRELOAD = 0x01000000,
    BODYCMD_CANRELOAD = 0x02000000,
};

struct tBodyCommand
{
    uint32_t command;      // command bits (low 16 from the caller, high 16 the status bits)
    uint32_t extCommand;   // extended bits: agreed between the game and its states
    // Requested change of the body's rotation angles in degrees (x pitch,
    // y yaw; the whole-number part of z is the torso's lean direction).
    // Successive deltas add up in the machine.
    tVect3 delta;
};

enum
{
    BODY_STATE_NAME_SIZE = 16,   // a state name holds at most 15 characters
};

// One state of a machine; the host derives its states from it.
class cBodyState
{
public:
    // Copies the name; a name of more than 15 characters raises "Body
    // state name '%s' is longer than 15 characters\n" (MESHMAN).
    explicit cBodyState(const char* name);
    virtual ~cBodyState();

    // The part the state acts on (the machine passes its own).
    virtual void SetParent(cModelPart* part);
    // The machine enters the state.
    virtual void Begin();
    // The machine leaves it.
    virtual void End();
    // A changed command is to be evaluated.
    virtual void Evaluate();

    const char* GetName() const { return m_szName; }
    cModelPart* GetParent() const { return m_pParent; }

protected:
    char m_szName[BODY_STATE_NAME_SIZE];
    cModelPart* m_pParent;
};

class cBodyStateMachine : public cBaseClass
{
    SCR_CLASS(cBodyStateMachine)   // "cBodyStateMachine", parent cBaseClass
public:
    typedef cBodyStateMachine tModelRoot;
    static cModelReplicator m_replModel;   // "BodyStateMachine", no parent
    static void* CreateModel();

    // No states, no part, nothing to evaluate (m_bEvaluated 1), status bits 0.
    cBodyStateMachine();
    // Deletes every state (the current state's End is not called).
    ~cBodyStateMachine() override;
    // A copy would share the owned states.
    cBodyStateMachine(const cBodyStateMachine&) = delete;
    cBodyStateMachine& operator=(const cBodyStateMachine&) = delete;

    // ---- cBaseClass operations -------------------------------------------------------------------
    // The object size of the script view (40) and the base name "cBaseClass";
    // no functions, variables or constants of its own.
    cExportInf* ScrExport() override;
    // Deletes the machine (tracked).
    void DestroyClass() override;
    // Nothing: the part calls it every frame.
    void Update(float dt) override;
    // The current state's Begin again (re-entry without End); the part calls
    // it when it stops following another part.
    void Begin() override;

    // ---- added operations (slot order) ---------------------------------------------------------
    // Deletes the machine (tracked).
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // Game record: nothing is written; 1. GameLoad reads nothing, marks the
    // machine loaded (IsLoaded) and gives 1: states, current state and
    // commands are rebuilt by the host.
    virtual int GameSave(cByteStream& stream);
    virtual int GameLoad(cByteStream& stream);
    // Appends the state (the machine owns it from now) and hands it the part.
    virtual void AddState(cBodyState* state);
    // Makes the first state of that name (exact) current: End on the old
    // one (which becomes the previous state), Begin on the new one; 1. No
    // such state: 0 and nothing changes. The current state's own name is a
    // full transition.
    virtual int GotoState(const char* name);
    // The current state's name; "" without one.
    virtual const char* GetCurrentState();
    // Once per accepted command: the current state's Evaluate, unless only
    // the delta changed.
    virtual void Evaluate();
    // Takes a command (its high 16 bits are rewritten to the status bits in
    // place, even when it is ignored). Ignored (0): an evaluated machine
    // given the same bits with a delta of squared length below 0.00001.
    // Accepted (1): the delta adds up, and a part that follows no other
    // evaluates at once. Null: the next Evaluate runs; 0.
    virtual int SetCommand(tBodyCommand* command);
    // The part's index in its model, -1 without part or model.
    virtual int GetPartIndex();
    // 1 when every bit of mask is set in the current command bits (mask 0: 1).
    virtual int TestBodyCmd(unsigned int mask);
    // 1 when any bit of mask is set (mask 0: 0).
    virtual int TestBodyCmdOr(unsigned int mask);
    // The same on the extended bits.
    virtual int TestExtBodyCmd(unsigned int mask);
    virtual int TestExtBodyCmdOr(unsigned int mask);
    // The animation operations act on the machine's part (nothing, or 0,
    // without one): stop; start by name; by name on part partIndex of the
    // part's model; by name with a blend of ms milliseconds from time 0;
    // the animation and time of part partIndex (a bad index or a missing
    // part does nothing, or 0); take the velocity of an animation without
    // starting it; change keeping the phase; the speed factor; status
    // (elapsed / length), elapsed time and the current animation's length
    // (0 without one).
    virtual void StopAnim();
    virtual int SetAnim(const char* name);
    virtual int SetAnimOnPart(int partIndex, const char* name);
    virtual int SetAnimBlend(const char* name, int ms);
    virtual void CopyAnimFromPart(int partIndex);
    virtual void SetSpeedFromAnim(const char* name);
    virtual int SetAnimSmooth(const char* name);
    virtual void SetAnimSpeedFactor(float factor);
    virtual float GetAnimStatus();
    // Elapsed time := length x status, with a current animation only.
    virtual void SetAnimStatus(float status);
    virtual float GetAnimElapsedTime();
    virtual void SetAnimElapsedTime(float time);
    virtual float GetAnimLength();

    // ---- non-virtual -------------------------------------------------------------------------------
    // The model type (GetReplicator), not the script class name.
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    void SetModelPart(cModelPart* part) { m_pModelPart = part; }
    cModelPart* GetModelPart() const { return m_pModelPart; }
    int IsLoaded() const { return m_bLoaded; }
    int IsEvaluated() const { return m_bEvaluated; }
    // The current command (with its deltas added up) and the one it replaced.
    tBodyCommand& GetCurCommand() { return m_curCommand; }
    const tBodyCommand& GetPrevCommand() const { return m_prevCommand; }
    // The state left by the last transition (null when there was none current).
    cBodyState* GetPrevState() const { return m_pPrevState; }
    cBodyState* GetCurState() const { return m_pCurState; }
    int GetStateCount() const { return m_states.GetCount(); }
    // Status bits (BODYCMD_DEAD and the others above 0xFFFF), written by the
    // host; every accepted command carries them in its high 16 bits.
    uint32_t GetStatusBits() const { return m_statusBits; }
    void SetStatusBits(uint32_t bits) { m_statusBits = bits; }

protected:
    // The part of the machine's part's model at partIndex, or null.
    cModelPart* GetModelPartAt(int partIndex) const;

    cList<cBodyState*> m_states;
    cModelPart* m_pModelPart;
    int m_bLoaded;
    cBodyState* m_pPrevState;
    cBodyState* m_pCurState;
    tBodyCommand m_prevCommand;
    tBodyCommand m_curCommand;
    int m_bEvaluated;
    uint32_t m_statusBits;
};

// A scripted body state machine for a part: a "ScriptedBodyStateMachine"
// that runs the script class className, already bound to the part; null
// when it cannot be made (logged by the caller).
cBodyStateMachine* CreateScriptedBodyStateMachine(cModelPart* part, const char* className);
