// libFuzzer harness of model parts, in both places outside input reaches
// them. The first byte chooses:
//   even: the rest is a model file (skeleton and MCT_PARTS, plain or human
//         legs and torso parts) read as a model
//         definition reads it; it loads or raises the engine error, is never
//         read past its end; a definition that loaded plays every animation
//         of an instance and saves parts that read back to the same records;
//   odd:  the rest is a saved game of the two-part rig (a hero with machines
//         whose torso follows its legs) read into a fresh hero; it loads,
//         fails or raises, and the hero relinks, plays on and saves again
//         without leaving an entity reference behind.
// Nothing may leak in either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "human_rig_support.h"
#include "model_part_rig.h"
#include "platform/message_box.h"

namespace {

// The rig of the saved games, made once.
struct tRig
{
    cModelDef* def;
    cModelAnimPak* pak;
};

const tRig& Rig()
{
    static const tRig rig = [] {
        tRig r;
        r.def = BuildRigDef(3, 2);
        const tRigAnim anims[] = {
            {0, "idle", 2.0f, 1, 1.0f, 0.1f, 0.2f, 3, tVect3(0, 0, 0)},
            {0, "walk", 1.0f, 1, 1.5f, 0.3f, 0.1f, 4, tVect3(0, 0, 2)},
            {0, "jump", 0.5f, 0, 1.0f, 0.05f, 0.05f, 2, tVect3(0, 1, 0)},
            {1, "walk", 1.0f, 1, 1.5f, 0.3f, 0.1f, 4, tVect3(0, 0, 2)},
            {1, "jump", 0.5f, 0, 1.0f, 0.05f, 0.05f, 2, tVect3(0, 1, 0)},
        };
        r.pak = BuildRigPak(r.def, anims, 5);
        return r;
    }();
    return rig;
}

// A saved game of the rig: the hero walking, its torso following.
std::string SavedGame()
{
    cRigModel* hero = snew<cRigModel>(Rig().def, "hero");
    hero->AddAnimPak(Rig().pak);
    cClientManager manager;
    cObjEntity* entity = snew<cObjEntity>();
    entity->SetFlags(ENTITY_FLAG_BODY_MACHINE);
    manager.AddEntity(entity);
    entity->SetModel(hero);
    hero->GetPart(1)->SetSyncWith(hero->GetPart(0));
    hero->GetPart(0)->SetAnim("walk");
    hero->Update(0.2f);
    cByteStream s;
    SetLoadSaveObjManager(&manager);
    BuildReferenceList();
    hero->GameSave(s);
    ClearReferenceList();
    sdelete(hero);
    entity->InternalRelease();
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    cModelDef* def = BuildRigDef(3, 2);
    AddRecordAnims(def);
    def->GetPart(1)->SetParam("bsm", "cAimer");
    std::vector<std::string> seeds = {std::string(1, '\0') + RigModelFileBytes(def),
                                      std::string(1, '\1') + SavedGame(),
                                      std::string(1, '\0') + HumanModelFile()};
    sdelete(def);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
    {
        std::string problem;
        PlayRigGame(Rig().def, Rig().pak, bytes, nullptr, &problem);
        if (!problem.empty())
            FuzzFail(problem);
        FuzzEndInput();
        return 0;
    }
    cModelDef* def = snew<cModelDef>();
    try
    {
        cModelFileLoadMem file(bytes, "fuzz.model");
        file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, "fuzz.model", "model");
        cRigDefChunkReader reader(def);
        ModelFileReadChunks(&file, MODEL_FILE_MODEL, "fuzz.model", reader);
        if (file.m_nOverreads)
            FuzzFail("a model file was read past its end");
        def->FastGatherPartBones();
    }
    catch (const cBackTraceException&)
    {
        sdelete(def);
        FuzzEndInput();
        return 0;
    }
    const std::string problem = ExerciseRigDef(def);
    if (!problem.empty())
        FuzzFail(problem);
    sdelete(def);
    FuzzEndInput();
    return 0;
}
