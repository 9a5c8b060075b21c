// libFuzzer harness of the game records of character body control, read as
// a saved game hands them over. The first byte chooses:
//   even: the rest is the human legs' record (direction, offset, time, step,
//         align flag, then the part's record) read into the legs of a fresh
//         human model owned by an entity; it loads or fails, and the model
//         plays on and saves again;
//   odd:  the rest is the scripted body state machine's record (script
//         object index, wait status) read into a fresh owner; it loads or
//         fails, keeps no script object it cannot find, and saves again.
// Nothing may leak in either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "human_rig_support.h"
#include "model/part_human.h"
#include "model/scripted_body_state.h"
#include "model_part_rig.h"
#include "platform/message_box.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/vm.h"

namespace {

struct tHuman
{
    cModelDef* def;
    cModelAnimPak* pak;
};

// The human definition and its animations, made once.
const tHuman& Human()
{
    static const tHuman human = [] {
        tHuman h;
        h.def = LoadRigDef(HumanModelFile(), "human.model");
        const tRigAnim anims[] = {
            {0, "idle", 2.0f, 1, 1.0f, 0.1f, 0.2f, 3, tVect3(0, 0, 0)},
            {0, "walk", 1.0f, 1, 1.5f, 0.3f, 0.1f, 4, tVect3(0, 0, 2)},
            {0, "land", 0.5f, 0, 1.0f, 0.0f, 0.0f, 3, tVect3(0, 0, 0)},
        };
        h.pak = BuildRigPak(h.def, anims, 3);
        return h;
    }();
    return human;
}

// The script machine and class manager the scripted machine needs, made once.
void InitScripts()
{
    static const bool done = [] {
        ScriptSpace::ResetForTests(ScriptSpace::MODE_RESERVED);
        cVMachine* vm = snew<cVMachine>(128, 128);
        g_pClassManager = snew<cClassManager>();
        g_pClassManager->SetVM(vm);
        vm->SetClassManager(g_pClassManager);
        g_pClassManager->ExportClassesNoSave(nullptr);
        cScriptedBodyStateMachine::m_replicator.m_pExportInf->m_nFlags |= SCR_EXPORT_BASED;
        return true;
    }();
    (void)done;
}

std::string Bytes(cByteStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

// The legs of a fresh human owned by an entity read bytes; then a frame and
// a save. Returns the saved record when save is set.
std::string PlayLegs(const std::string& bytes, bool walk)
{
    cRigModel* hero = snew<cRigModel>(Human().def, "hero");
    hero->AddAnimPak(Human().pak);
    cClientManager manager;
    cObjEntity* entity = snew<cObjEntity>();
    entity->SetFlags(ENTITY_FLAG_BODY_MACHINE);
    manager.AddEntity(entity);
    entity->SetModel(hero);
    cModelPart* legs = hero->GetPart(0);
    SetLoadSaveObjManager(&manager);
    std::string saved;
    try
    {
        if (walk)
        {
            tBodyCommand c = {BODYCMD_FORWARD | BODYCMD_STRAFERIGHT, 0, tVect3(0, 0, 0)};
            hero->SetCommand(c);
            legs->SetAnim("walk");
            hero->Update(0.05f);
            hero->Update(0.05f);
        }
        else
        {
            std::vector<uint8_t> data(bytes.begin(), bytes.end());
            cByteStream in;
            in.SetBuf(data.empty() ? nullptr : data.data(), int(data.size()), 0);
            legs->GameLoad(in);
            hero->Update(0.05f);
        }
        cByteStream out;
        BuildReferenceList();
        legs->GameSave(out);
        ClearReferenceList();
        saved = Bytes(out);
    }
    catch (const cBackTraceException&)
    {
        ClearReferenceList();
    }
    sdelete(hero);
    entity->InternalRelease();
    return saved;
}

// A fresh owner reads bytes and saves again; the record it saves is
// returned. With makeObject, an owner with a waiting script object saves.
std::string PlayMachine(const std::string& bytes, bool makeObject)
{
    InitScripts();
    cRigModel* hero = snew<cRigModel>(Human().def, "hero");
    hero->AddAnimPak(Human().pak);
    std::string saved;
    cScriptedBodyStateMachine* owner = nullptr;
    try
    {
        if (makeObject)
        {
            owner = static_cast<cScriptedBodyStateMachine*>(
                CreateScriptedBodyStateMachine(hero->GetPart(0), "cScriptedBodyStateMachine"));
            if (owner)
            {
                cObjRecord* record = g_pClassManager->GetObjectA(owner->GetScrObjIdx());
                if (record)
                    static_cast<cScriptedBodyStateMachine*>(record->m_pObject)->WaitForAnim(0.25f);
            }
        }
        else
        {
            owner = static_cast<cScriptedBodyStateMachine*>(
                CreateInstance<cBodyStateMachine>(cScriptedBodyStateMachine::m_replModel));
            owner->SetModelPart(hero->GetPart(0));
            std::vector<uint8_t> data(bytes.begin(), bytes.end());
            cByteStream in;
            in.SetBuf(data.empty() ? nullptr : data.data(), int(data.size()), 0);
            owner->GameLoad(in);
            if (owner->GetScrObjIdx() != -1)
                FuzzFail("a loaded owner kept a script object no load gave back");
            owner->Update(0.05f);
        }
        if (owner)
        {
            cByteStream out;
            owner->GameSave(out);
            saved = Bytes(out);
        }
    }
    catch (const cBackTraceException&)
    {
    }
    if (owner)
        owner->Destroy();
    sdelete(hero);
    return saved;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    return {std::string(1, '\0') + PlayLegs("", true), std::string(1, '\1') + PlayMachine("", true),
            std::string(1, '\1') + std::string(4, '\xFF')};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        PlayMachine(bytes, false);
    else
        PlayLegs(bytes, false);
    FuzzEndInput();
    return 0;
}
