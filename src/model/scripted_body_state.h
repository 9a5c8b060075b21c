#pragma once
// cScriptedBodyStateMachine: a body state machine whose states and whose
// reaction to commands are written in the script language. A part gets one
// when its "bsm" parameter names a script class derived from
// "cScriptedBodyStateMachine".
//
// Two objects work together. The machine the part owns (the owner, model
// type "ScriptedBodyStateMachine") holds the index of a script object in the
// class manager (never its address) and the handle of the script's
// function "Evaluate", and forwards Evaluate, Begin, Update, GotoState,
// GetCurrentState and LatentKill to it. The script object is an instance of
// the named script class; its native part is a cScriptedBodyStateMachine
// too (index -1) whose part is the owner's, so the exported functions the
// script calls (TestBodyCmd, SetAnim, ...) act on the shared part.
//
//   class Walker extends cScriptedBodyStateMachine
//   {
//       state Idle { void Evaluate() { if (TestBodyCmd(BODYCMD_FORWARD)) SetAnim("walk"); } }
//   }
//
// WaitForAnim(status) / WaitForAnimFix(thousandths) are latent: the script
// stops until the part's animation status (elapsed / length) reaches the
// value; commands accepted meanwhile are evaluated once after the wait.
//
// Game record of the owner: i32 script object index (-1 for none), then,
// only when it is not -1, the script object's wait status as f32. The
// script object itself is saved by the class manager.
#include "model/body_state.h"

class cFncHandle;

enum
{
    SCR_LATENT_ANIM = 3,   // waiting for the part's animation status
};

class cScriptedBodyStateMachine : public cBodyStateMachine
{
    SCR_CLASS(cScriptedBodyStateMachine)   // parent cBodyStateMachine
public:
    static cModelReplicator m_replModel;   // "ScriptedBodyStateMachine", parent "BodyStateMachine"
    static void* CreateModel();

    // No script object (-1), no handle, wait status 0.
    cScriptedBodyStateMachine();
    // Destroys the handle; an owner removes its script object.
    ~cScriptedBodyStateMachine() override;
    // A copy would share the script object and the handle.
    cScriptedBodyStateMachine(const cScriptedBodyStateMachine&) = delete;
    cScriptedBodyStateMachine& operator=(const cScriptedBodyStateMachine&) = delete;

    // ---- cBaseClass operations -------------------------------------------------------------------
    // Object size, base name "cBodyStateMachine", the 20 member functions,
    // the static Random and the 20 BODYCMD_ constants.
    cExportInf* ScrExport() override;
    void DestroyClass() override;
    // The class manager's UpdateOne of the script object (its age, its
    // wait, its update code); nothing without one.
    void Update(float dt) override;
    // The class manager's BeginOne of the script object; nothing without one.
    void Begin() override;
    // The owner ends the script object's wait; otherwise the base's.
    void LatentKill() override;
    // Kind 3: over (1, flag cleared) once the part's status reaches the
    // wait status. Other kinds: the base's.
    int LatentCare() override;

    // ---- cBodyStateMachine operations --------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The record above; 1 (0 when the stream refuses a write).
    int GameSave(cByteStream& stream) override;
    // Marks the machine loaded and reads the record. The four bytes of the
    // wait status are read whenever the index is not -1; a saved object the
    // class manager cannot give back (GetNewIdx -1, or no such object)
    // leaves the owner without script object (-1), logged on MESHMAN. A
    // record cut short is logged and gives 0. 1 otherwise.
    int GameLoad(cByteStream& stream) override;
    // 0 without a script object; 1 at once for the current state's own name
    // (no end, no begin); else the class manager's SetState.
    int GotoState(const char* name) override;
    // "" without a script object; else the script state's name ("Default
    // State" before any), "" when the manager gives none.
    const char* GetCurrentState() override;
    // Copies the command into the script object and runs its "Evaluate"
    // once per accepted command; held back while the script waits.
    void Evaluate() override;

    // ---- added operations (slot order) ---------------------------------------------------------------
    // Creates the script object of className and takes its "Evaluate": 1; 0
    // (logged on MESHMAN) when the class manager cannot make it.
    virtual int Create(const char* className);
    // Latent: waits until the part's animation status reaches status.
    virtual void WaitForAnim(float status);
    // The same with thousandths x 0.001.
    virtual void WaitForAnimFix(int thousandths);

    // ---- non-virtual -------------------------------------------------------------------------------
    int GetScrObjIdx() const { return m_scrObjIdx; }
    float GetWaitAnimStatus() const { return m_fWaitAnimStatus; }
    // A value from 0 to 1 of the classic 15-bit generator (crt_rand).
    static float Random();

    // The script view of the exported tests and animation calls whose C++
    // result is an int: the same virtual operations, as bools.
    bool ScrTestBodyCmd(int mask) { return TestBodyCmd(static_cast<unsigned>(mask)) != 0; }
    bool ScrTestBodyCmdOr(int mask) { return TestBodyCmdOr(static_cast<unsigned>(mask)) != 0; }
    bool ScrTestExtBodyCmd(int mask) { return TestExtBodyCmd(static_cast<unsigned>(mask)) != 0; }
    bool ScrTestExtBodyCmdOr(int mask) { return TestExtBodyCmdOr(static_cast<unsigned>(mask)) != 0; }
    bool ScrSetAnim(const char* name) { return SetAnim(name) != 0; }
    bool ScrSetAnimOnPart(int part, const char* name) { return SetAnimOnPart(part, name) != 0; }
    bool ScrSetAnimBlend(const char* name, int ms) { return SetAnimBlend(name, ms) != 0; }
    bool ScrSetAnimSmooth(const char* name) { return SetAnimSmooth(name) != 0; }

protected:
    // The script object's native machine; null when there is none (index
    // out of the manager's list, empty record, or an object of another class).
    cScriptedBodyStateMachine* GetObjectA();

    int m_scrObjIdx;
    cFncHandle* m_pEvaluateFnc;
    float m_fWaitAnimStatus;
};
