// Body states and the plain body state machine: states, commands, and the
// animation operations its states use on the part.
#include "model/body_state.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_part.h"

// Feeds commands to named states and lets them drive the animation of one model part. SetCommand
// merges the status bits into a command, stores it and, unless the part follows another, calls
// Evaluate, which passes changed bits to the current state. That state reads them through the Test
// methods, acts through the animation operations and may call GotoState. The part has to be set
// before states are added, and a state must be entered with GotoState before commands can have an
// effect on it.
SCR_REGISTER(cBodyStateMachine, cBaseClass, tBaseClassView);
cModelReplicator cBodyStateMachine::m_replModel("BodyStateMachine", cBodyStateMachine::CreateModel, nullptr);

// ---- cBodyState --------------------------------------------------------------------------------

cBodyState::cBodyState(const char* name) : m_pParent(nullptr)
{
    GUARD_BEGIN("cBodyState::cBodyState");
    m_szName[0] = 0;
    // A null name counts as length 0 and leaves the state with an empty name.
    const size_t length = name ? CrtStrlen(name) : 0;
    if (length >= BODY_STATE_NAME_SIZE)
        ENGINE_ERROR(CH_MESHMAN, "Body state name '%s' is longer than 15 characters\n", name);
    if (length)
        memcpy(m_szName, name, length);
    m_szName[length] = 0;
    GUARD_END;
}

cBodyState::~cBodyState() {}

void cBodyState::SetParent(cModelPart* part)
{
    // The part is only referred to; the state never deletes it.
    m_pParent = part;
}

// The three hooks are empty, so a derived state overrides just those it needs.
void cBodyState::Begin() {}
void cBodyState::End() {}
void cBodyState::Evaluate() {}

// ---- construction --------------------------------------------------------------------------------

void* cBodyStateMachine::CreateModel()
{
    GUARD_BEGIN("cBodyStateMachine::CreateModel");
    cBodyStateMachine* machine = static_cast<cBodyStateMachine*>(Create());
    // A void pointer carries no type, so whoever receives it must cast back to exactly tModelRoot.
    return static_cast<void*>(static_cast<tModelRoot*>(machine));
    GUARD_END;
}

// Starting as evaluated with zeroed commands means a first command without bits or delta is
// ignored as unchanged.
cBodyStateMachine::cBodyStateMachine()
    : m_states(0, 16),
      m_pModelPart(nullptr),
      m_bLoaded(0),
      m_pPrevState(nullptr),
      m_pCurState(nullptr),
      m_prevCommand{0, 0, nullVect},
      m_curCommand{0, 0, nullVect},
      m_bEvaluated(1),
      m_statusBits(0)
{
}

cBodyStateMachine::~cBodyStateMachine()
{
    GUARD_BEGIN("cBodyStateMachine::~cBodyStateMachine");
    // The state pointers and each list slot are cleared before the deletion, so a state's
    // destructor cannot reach a deleted state through the machine.
    m_pPrevState = m_pCurState = nullptr;
    for (uint16_t i = 0; i < m_states.GetCount(); ++i)
        if (cBodyState* state = m_states[i])
        {
            m_states[i] = nullptr;
            sdelete(state);
        }
    GUARD_END;
}

void cBodyStateMachine::DestroyClass()
{
    GUARD_BEGIN("cBodyStateMachine::DestroyClass");
    // The object is gone after this, so a caller must not touch the machine again.
    sdelete(this);
    GUARD_END;
}

void cBodyStateMachine::Destroy()
{
    GUARD_BEGIN("cBodyStateMachine::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBodyStateMachine::GetReplicator() const
{
    return m_replModel;
}

cExportInf* cBodyStateMachine::ScrExport()
{
    GUARD_BEGIN("cBodyStateMachine::ScrExport");
    cExportInf* table = cExportInf::GetExportInf();
    // The script layer's object: cBaseClass's view and nothing of its own.
    table->m_nObjSize = static_cast<int>(sizeof(tBaseClassView));
    table->SetBaseName("cBaseClass");
    return table;
    GUARD_END;
}

void cBodyStateMachine::Update(float) {}

void cBodyStateMachine::Begin()
{
    GUARD_BEGIN("cBodyStateMachine::Begin");
    if (m_pCurState)
        m_pCurState->Begin();
    GUARD_END;
}

// ---- saving --------------------------------------------------------------------------------------

int cBodyStateMachine::GameSave(cByteStream&)
{
    // Saving and loading have to stay in step: as nothing is written here, GameLoad must not
    // consume anything from the stream.
    return 1;
}

int cBodyStateMachine::GameLoad(cByteStream&)
{
    m_bLoaded = 1;
    return 1;
}

// ---- states ----------------------------------------------------------------------------------------

void cBodyStateMachine::AddState(cBodyState* state)
{
    GUARD_BEGIN("cBodyStateMachine::AddState");
    if (!state)
        return;
    m_states.Add(&state);
    // The state gets the part held at this moment. SetModelPart only stores its pointer and does
    // not update states already added.
    state->SetParent(m_pModelPart);
    GUARD_END;
}

int cBodyStateMachine::GotoState(const char* name)
{
    GUARD_BEGIN("cBodyStateMachine::GotoState");
    if (!name)
        return 0;
    cBodyState* found = nullptr;
    // The search stops at the first match, so a later state with the same name is never entered.
    // It runs before End, which leaves the current state undisturbed when the name is unknown.
    for (int i = 0; i < m_states.GetCount() && !found; ++i)
        if (m_states[i] && CrtStrcmp(m_states[i]->GetName(), name) == 0)
            found = m_states[i];
    if (!found)
        return 0;
    // The old state is still current during its End, so calling GotoState from there would run the
    // same End again.
    if (m_pCurState)
        m_pCurState->End();
    m_pPrevState = m_pCurState;
    // Switching before Begin lets the new state see itself as current, and lets its Begin move on
    // to another state.
    m_pCurState = found;
    found->Begin();
    return 1;
    GUARD_END;
}

const char* cBodyStateMachine::GetCurrentState()
{
    // The returned text lies inside the state and is valid only while that state exists.
    return m_pCurState ? m_pCurState->GetName() : "";
}

// ---- commands --------------------------------------------------------------------------------------

int cBodyStateMachine::SetCommand(tBodyCommand* command)
{
    GUARD_BEGIN("cBodyStateMachine::SetCommand");
    if (!command)
    {
        // The stored commands stay as they are; only the flag is cleared, so the next Evaluate
        // compares their bits again.
        m_bEvaluated = 0;
        return 0;
    }
    // With status 0x00080000, a caller's 0x00030008 becomes 0x00080008. The status is not masked,
    // so a low bit in it would appear in every command.
    command->command = (command->command & 0xFFFFu) | m_statusBits;
    const tVect3& d = command->delta;
    // The limit is a delta of about 0.003 degrees, and an ignored delta is dropped, not added up.
    // The bits are compared after the merge, so a changed status alone gets an otherwise identical
    // command accepted.
    if (m_bEvaluated && command->command == m_curCommand.command && command->extCommand == m_curCommand.extCommand &&
        d.x * d.x + d.y * d.y + d.z * d.z < 0.00001f)
        return 0;
    m_prevCommand = m_curCommand;
    m_bEvaluated = 0;
    m_curCommand.command = command->command;
    m_curCommand.extCommand = command->extCommand;
    // Yaw deltas of 2 and 3 leave 5 here. The class does not reset the sum; GetCurCommand gives
    // write access to it.
    m_curCommand.delta += command->delta;
    // For a part that follows another, the command stays pending until Evaluate is called from
    // elsewhere.
    if (!m_pModelPart || !m_pModelPart->IsSyncChild())
        Evaluate();
    return 1;
    GUARD_END;
}

void cBodyStateMachine::Evaluate()
{
    GUARD_BEGIN("cBodyStateMachine::Evaluate");
    if (m_bEvaluated)
        return;
    // Set before the state runs, so a nested Evaluate returns at once and a command given by the
    // state can clear the flag again. Without a current state the command still counts as
    // evaluated.
    m_bEvaluated = 1;
    if (!m_pCurState)
        return;
    if (m_curCommand.command == m_prevCommand.command && m_curCommand.extCommand == m_prevCommand.extCommand)
        return;   // only the rotation changed
    m_pCurState->Evaluate();
    GUARD_END;
}

int cBodyStateMachine::TestBodyCmd(unsigned int mask)
{
    // With only forward (0x08) set, a mask of forward and jump (0x88) gives 0 here but 1 in
    // TestBodyCmdOr. Status bits are seen as of the last accepted command, not as the host last
    // set them.
    return (m_curCommand.command & mask) == mask ? 1 : 0;
}

int cBodyStateMachine::TestBodyCmdOr(unsigned int mask)
{
    return (m_curCommand.command & mask) ? 1 : 0;
}

int cBodyStateMachine::TestExtBodyCmd(unsigned int mask)
{
    return (m_curCommand.extCommand & mask) == mask ? 1 : 0;
}

int cBodyStateMachine::TestExtBodyCmdOr(unsigned int mask)
{
    return (m_curCommand.extCommand & mask) ? 1 : 0;
}

// ---- animation operations --------------------------------------------------------------------------

cModelPart* cBodyStateMachine::GetModelPartAt(int partIndex) const
{
    GUARD_BEGIN("cBodyStateMachine::GetModelPartAt");
    cModel* model = m_pModelPart ? m_pModelPart->GetModel() : nullptr;
    // Valid indices run from 0 to the part count less 1; callers must handle null.
    if (!model || partIndex < 0 || partIndex >= model->GetPartCount())
        return nullptr;
    return model->GetPart(partIndex);
    GUARD_END;
}

int cBodyStateMachine::GetPartIndex()
{
    GUARD_BEGIN("cBodyStateMachine::GetPartIndex");
    return m_pModelPart ? m_pModelPart->GetPartIndex() : -1;
    GUARD_END;
}

void cBodyStateMachine::StopAnim()
{
    GUARD_BEGIN("cBodyStateMachine::StopAnim");
    if (m_pModelPart)
        m_pModelPart->StopAnimation(0);
    GUARD_END;
}

int cBodyStateMachine::SetAnim(const char* name)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnim");
    return m_pModelPart ? m_pModelPart->SetAnim(name) : 0;
    GUARD_END;
}

int cBodyStateMachine::SetAnimOnPart(int partIndex, const char* name)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimOnPart");
    cModelPart* part = GetModelPartAt(partIndex);
    return part ? part->SetAnim(name) : 0;
    GUARD_END;
}

int cBodyStateMachine::SetAnimBlend(const char* name, int ms)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimBlend");
    if (!m_pModelPart)
        return 0;
    // Milliseconds become seconds: 250 is passed as 0.25.
    return m_pModelPart->SetAnim(m_pModelPart->GetAnimIndex(name), 0.0f, float(ms) * 0.001f);
    GUARD_END;
}

void cBodyStateMachine::CopyAnimFromPart(int partIndex)
{
    GUARD_BEGIN("cBodyStateMachine::CopyAnimFromPart");
    const cModelPart* other = GetModelPartAt(partIndex);
    if (other && m_pModelPart)
        m_pModelPart->SetAnim(other->GetAnimIndex(), other->GetAnimElapsedTime(), -1.0f);
    GUARD_END;
}

void cBodyStateMachine::SetSpeedFromAnim(const char* name)
{
    GUARD_BEGIN("cBodyStateMachine::SetSpeedFromAnim");
    const cModelAnim* anim = m_pModelPart ? m_pModelPart->GetAnim(m_pModelPart->GetAnimIndex(name)) : nullptr;
    // A non-null animation implies a part, so the part needs no second test.
    if (anim)
        m_pModelPart->SetVelocity(anim->GetVelocity());
    GUARD_END;
}

int cBodyStateMachine::SetAnimSmooth(const char* name)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimSmooth");
    return m_pModelPart ? m_pModelPart->SetAnimSmooth(name) : 0;
    GUARD_END;
}

void cBodyStateMachine::SetAnimSpeedFactor(float factor)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimSpeedFactor");
    if (m_pModelPart)
        m_pModelPart->SetAnimSpeedFactor(factor);
    GUARD_END;
}

float cBodyStateMachine::GetAnimStatus()
{
    GUARD_BEGIN("cBodyStateMachine::GetAnimStatus");
    return m_pModelPart ? m_pModelPart->GetAnimStatus() : 0.0f;
    GUARD_END;
}

void cBodyStateMachine::SetAnimStatus(float status)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimStatus");
    const cModelAnim* current = m_pModelPart ? m_pModelPart->GetCurrentAnim() : nullptr;
    // Status 0.25 of an animation of length 2 sets 0.5. The value is not clamped here, so 1.5
    // would pass on 3.
    if (current)
        m_pModelPart->SetAnimElapsedTime(current->GetLength() * status);
    GUARD_END;
}

float cBodyStateMachine::GetAnimElapsedTime()
{
    GUARD_BEGIN("cBodyStateMachine::GetAnimElapsedTime");
    return m_pModelPart ? m_pModelPart->GetAnimElapsedTime() : 0.0f;
    GUARD_END;
}

void cBodyStateMachine::SetAnimElapsedTime(float time)
{
    GUARD_BEGIN("cBodyStateMachine::SetAnimElapsedTime");
    if (m_pModelPart)
        m_pModelPart->SetAnimElapsedTime(time);
    GUARD_END;
}

float cBodyStateMachine::GetAnimLength()
{
    GUARD_BEGIN("cBodyStateMachine::GetAnimLength");
    const cModelAnim* current = m_pModelPart ? m_pModelPart->GetCurrentAnim() : nullptr;
    return current ? current->GetLength() : 0.0f;
    GUARD_END;
}
