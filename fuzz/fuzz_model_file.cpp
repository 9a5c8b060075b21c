// libFuzzer harness of the model file container with skeleton records: the
// input is read as a model file (header, then the loader loop with
// MCT_SKELETON chunks read as typed skeleton records), as a model manager
// would read one. Each input either loads or raises the engine error;
// nothing is read outside the input (the reader counts any request past
// its bytes) and nothing leaks. A skeleton that loaded is saved again and
// that file must load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "model/bone.h"
#include "model/bone_fx.h"
#include "model/bone_light_visual.h"
#include "model/bone_sound.h"
#include "model/bone_skeleton.h"
#include "model/model_file.h"
#include "model_file_memory.h"
#include "platform/message_box.h"
#include "skeleton_builder.h"

namespace {

class cSkeletonReader : public cModelChunkReader
{
public:
    ~cSkeletonReader() override { Drop(); }
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        if (id != MCT_SKELETON)
            return 0;
        Drop();
        m_pSkeleton = ReadSkeletonRecord(file);
        return 1;
    }
    void Drop()
    {
        if (m_pSkeleton)
            m_pSkeleton->Destroy();
        m_pSkeleton = nullptr;
    }
    cBoneSkeleton* m_pSkeleton = nullptr;
};

std::string Save(const cBoneSkeleton* skeleton)
{
    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    out.BeginChunk(MCT_SKELETON);
    skeleton->Save(&out);
    out.EndChunk();
    out.BeginChunk(MCT_END);
    return out.Bytes();
}

// Loads bytes; the skeleton read (the caller's), or null. Raises on errors.
cBoneSkeleton* Load(const std::string& bytes, unsigned& overreads)
{
    cModelFileLoadMem file(bytes, "fuzz.model");
    cSkeletonReader reader;
    try
    {
        file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, "fuzz.model", "model");
        ModelFileReadChunks(&file, MODEL_FILE_MODEL, "fuzz.model", reader);
    }
    catch (...)
    {
        overreads = file.m_nOverreads;
        throw;
    }
    overreads = file.m_nOverreads;
    cBoneSkeleton* s = reader.m_pSkeleton;
    reader.m_pSkeleton = nullptr;
    return s;
}

cBone* Add(cBoneSkeleton* s, const char* name, cBoneStatic* parent, const tVect3& pos, const tVect3& angles)
{
    return AddSkeletonBone(s, name, parent, pos, angles);
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (int shape = 0; shape < 3; ++shape)
    {
        cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = Add(s, "Root", nullptr, tVect3(0, 1, 0), tVect3(0, 90, 0));
        cBoneStatic* last = root;
        for (int i = 0; i < 3 + shape * 4; ++i)
            last = Add(s, ("Bone" + std::to_string(i)).c_str(), shape == 1 ? root : last, tVect3(0, 1, 0),
                       tVect3(float(i * 10), 0, float(shape * 5)));
        if (shape == 2)
            last->SetScaleRel(tVect3(2, 1, 0.5f));
        s->Rebuild();
        seeds.push_back(Save(s));
        s->Destroy();
    }
    // Visual light bones: their ten values follow the bone record.
    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = Add(s, "Root", nullptr, tVect3(0, 1, 0), tVect3(0, 0, 0));
    AddSkeletonBone<cBoneLightVisualBulb>(s, "Bulb", root, tVect3(1, 0, 0))->SetParam("light", "2,1,0.5,0");
    AddSkeletonBone<cBoneLightVisualSpot>(s, "Spot", root, tVect3(0, 0, 1))->SetParam("cone", "0,5,0.2,1,12");
    AddSkeletonBone<cBoneLightVisualMoon>(s, "Moon", root, tVect3(0, 0, 0));
    s->Rebuild();
    seeds.push_back(Save(s));
    s->Destroy();
    // Effect and sound bones: name lists, sound names, doppler, materials.
    s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    root = Add(s, "Root", nullptr, tVect3(0, 1, 0), tVect3(0, 0, 0));
    cBoneFx* fx = AddSkeletonBone<cBoneFx>(s, "Torch", root, tVect3(0, 2, 0));
    fx->SetParam("fxname", "flame");
    fx->SetParam("fxgenerator", "Wick");
    fx->SetParam("fxcolider", "Root");
    fx->SetParam("fxmagnetic", "Torch");
    cBoneSound* hum = AddSkeletonBone<cBoneSound>(s, "Hum", root, tVect3(1, 0, 0));
    hum->SetParam("sound", "hum_a");
    hum->SetParam("sound", "hum_b");
    hum->SetParam("doppler", "0.5");
    AddSkeletonBone<cBoneSoundStep>(s, "Foot", root, tVect3(0, 0, 0))->SetParam("1,3-4,65535", "step");
    s->Rebuild();
    seeds.push_back(Save(s));
    s->Destroy();
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    unsigned overreads = 0;
    cBoneSkeleton* skeleton = nullptr;
    try
    {
        skeleton = Load(bytes, overreads);
    }
    catch (const cBackTraceException&)
    {
        if (overreads)
            FuzzFail("a refused file was read past its end");
        FuzzEndInput();
        return 0;
    }
    if (overreads)
        FuzzFail("a file was read past its end");
    if (!skeleton)
    {
        FuzzEndInput();
        return 0;
    }

    bool longName = false;
    for (unsigned i = 0; i < skeleton->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = skeleton->GetBone(int(i));
        if (bone->GetIndexInModel() != i || bone->GetBoneSkel() != skeleton)
            FuzzFail("a loaded bone does not know its place");
        if (bone->GetParent() && bone->GetParent()->GetIndexInModel() >= i)
            FuzzFail("a parent comes after its child");
        bone->GetTM();
        longName = longName || (bone->GetName() && std::string(bone->GetName()).size() > MODEL_STRING_MAX);
    }
    if (!longName)
    {
        const std::string again = Save(skeleton);
        try
        {
            cBoneSkeleton* reloaded = Load(again, overreads);
            if (!reloaded || reloaded->GetBoneCount() != skeleton->GetBoneCount())
                FuzzFail("a saved skeleton did not load back whole");
            reloaded->Destroy();
        }
        catch (const cBackTraceException&)
        {
            FuzzFail("a saved skeleton did not load back");
        }
    }
    skeleton->Destroy();
    FuzzEndInput();
    return 0;
}
