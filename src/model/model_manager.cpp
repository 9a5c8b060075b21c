// cModelManager: the cache of definitions and skins, instances, archives
// and precache cycles.
#include "model/model_manager.h"

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file_manager.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_mesh.h"
#include "model/model_skin.h"
#include "model/model_static.h"
#include "model/model_util.h"
#include "platform/crt.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"

// Caches model definitions in m_defs, each with its own skins and instances, and makes instances
// by name. GetModel loads what the name needs through PrecacheModel or PrecacheSkin, then lets the
// definition create the instance. A definition joins the list before its file is read and is taken
// out again if reading fails, so a failed load leaves no entry. Removal runs from the instance
// upwards: RemoveModel drops it, and Remove then decides whether the skin and definition still
// have users. BeginPrecache and EndPrecache enclose a round of loads, after which definitions that
// report themselves unused are removed.
cModelManager* modelManager = nullptr;

namespace {

int HasSeparator(const char* name)
{
    return name && (CrtStrchr(name, '/') || CrtStrchr(name, '\\')) ? 1 : 0;
}

// The shader-load bracket of a skin load, closed however the load ends.
class cShadersLoadBracket
{
public:
    cShadersLoadBracket()
    {
        if (shaderManager)
            shaderManager->BeginShadersLoad();
    }
    ~cShadersLoadBracket()
    {
        if (shaderManager)
            shaderManager->EndShadersLoad();
    }
    // A copy would end the same BeginShadersLoad twice.
    cShadersLoadBracket(const cShadersLoadBracket&) = delete;
    cShadersLoadBracket& operator=(const cShadersLoadBracket&) = delete;
};

// The skin an instance shows, or the one its clone came from.
cModelSkin* SourceSkin(cModelMesh* mesh)
{
    // Going back to the original lets Remove count an instance that shows a private clone as a
    // user of the cached skin.
    cModelSkin* skin = mesh ? mesh->GetSkin() : nullptr;
    return skin && skin->IsAClone() ? skin->GetOriginalSkin() : skin;
}

// An empty path names no definition: a nameless one could never be found
// again, nor removed from the cache.
cModelDef* DropNamelessDef(cModelDef* def)
{
    sdelete(def);
    cDebugSystem::SendToLog(CH_MESHMAN, "A model definition needs a path\n");
    return nullptr;
}

}   // namespace

cModelManager::cModelManager()
{
}

cModelManager::~cModelManager()
{
    GUARD_BEGIN("cModelManager::~cModelManager");
    quietsfree(m_pVisible);
    m_wEntryCount = 0;
    if (m_pStatics)
        sdelete_array(m_pStatics);
    m_pStatics = nullptr;
    // This spares definitions flagged MODELDEF_KEEP; the loop after it takes those from the end
    // until the list is empty.
    ClearCache();
    // Kept definitions cannot outlive the manager that owns them.
    while (m_defs.GetCount())
        RemoveModelDef(m_defs[m_defs.GetCount() - 1]);
    GUARD_END;
}

// ---- searching -------------------------------------------------------------------------------------

cModelDef* cModelManager::SearchModelDef(const char* path, int& position)
{
    GUARD_BEGIN("cModelManager::SearchModelDef");
    // On a miss, or for a null path, position becomes the count, so AddModelDef appends: with 4
    // definitions it is 4.
    for (int i = 0; path && i < m_defs.GetCount(); ++i)
        if (m_defs[i]->GetName() && !CrtStrcmp(m_defs[i]->GetName(), path))
        {
            position = i;
            return m_defs[i];
        }
    position = m_defs.GetCount();
    return nullptr;
    GUARD_END;
}

cModelDef* cModelManager::FindModelDef(const char* path)
{
    int position = 0;
    return SearchModelDef(path, position);
}

cModelSkin* cModelManager::SearchSkin(const char* path, int& position)
{
    GUARD_BEGIN("cModelManager::SearchSkin");
    // Skins have no list of their own here, so there is no position to give and it stays -1 even
    // on a hit.
    position = -1;
    for (int i = 0; path && i < m_defs.GetCount(); ++i)
        for (unsigned s = 0; s < m_defs[i]->GetSkinCount(); ++s)
        {
            cModelSkin* skin = m_defs[i]->GetSkin(uint16_t(s));
            if (skin->GetName() && !CrtStrcmp(skin->GetName(), path))
                return skin;
        }
    return nullptr;
    GUARD_END;
}

cModelSkin* cModelManager::FindModelSkin(const char* path)
{
    GUARD_BEGIN("cModelManager::FindModelSkin");
    for (int i = 0; path && i < m_defs.GetCount(); ++i)
        if (cModelSkin* skin = m_defs[i]->GetSkin(path))
            return skin;
    return nullptr;
    GUARD_END;
}

void cModelManager::AddModelDef(cModelDef* def, int position)
{
    GUARD_BEGIN("cModelManager::AddModelDef");
    m_defs.InsertAt(position, &def);
    GUARD_END;
}

// Nothing to insert: the searches reach skins through their definitions, so both arguments are
// ignored.
void cModelManager::AddSkin(cModelSkin*, int)
{
}

// ---- removing --------------------------------------------------------------------------------------

void cModelManager::RemoveModelDef(cModelDef* def)
{
    GUARD_BEGIN("cModelManager::RemoveModelDef");
    int position = 0;
    // The definition must be the one cached under its name; one that was never listed breaks this.
    ENG_ASSERT(SearchModelDef(def->GetName(), position) == def);
    // Instances go before the skins they show. Release is 0 so that RemoveModel does not call
    // Remove, which could remove this same definition in the middle of the loop. The local
    // variable is needed because RemoveModel takes a reference and nulls it.
    while (def->GetCloneCount())
    {
        cModel* instance = def->GetClone(0);
        RemoveModel(instance, 0);
    }
    while (def->GetSkinCount())
        RemoveSkin(def->GetSkin(uint16_t(0)));
    for (int i = 0; i < m_defs.GetCount(); ++i)
        if (m_defs[i] == def)
        {
            m_defs.Remove(i);
            break;
        }
    sdelete(def);
    GUARD_END;
}

void cModelManager::RemoveSkin(cModelSkin* skin)
{
    GUARD_BEGIN("cModelManager::RemoveSkin");
    cModelDef* def = skin ? skin->GetModelDef() : nullptr;
    if (def)
        for (unsigned i = 0; i < def->GetSkinCount(); ++i)
            if (def->GetSkin(uint16_t(i)) == skin)
            {
                def->RemoveSkin(skin);
                return;
            }
    // A skin that never joined its definition (its load failed) is deleted
    // here.
    if (skin)
        sdelete(skin);
    GUARD_END;
}

void cModelManager::Remove(cModelSkin* skin, int release)
{
    GUARD_BEGIN("cModelManager::Remove");
    if (!skin)
        return;
    cModelDef* def = skin->GetModelDef();
    if (!def)
        return;
    // While the definition still has instances, only the skin can go, and only if nobody uses it.
    // Without instances the skin is not touched here: it goes with the definition if release is
    // set, and stays cached otherwise.
    if (def->GetCloneCount())
    {
        int used = 0;
        for (int i = 0; i < def->GetCloneCount() && !used; ++i)
            used = SourceSkin(def->GetClone(uint16_t(i))) == skin;
        // A clone listed in the definition also keeps its original, even if no instance shows it.
        for (unsigned i = 0; i < def->GetSkinCount() && !used && !skin->IsAClone(); ++i)
            used = def->GetSkin(uint16_t(i))->GetOriginalSkin() == skin;
        if (!used)
            RemoveSkin(skin);
    }
    // The last instance is gone, so the definition goes with all its skins, provided the cache
    // lists it under its name.
    if (!def->GetCloneCount() && release)
    {
        int position = 0;
        if (SearchModelDef(def->GetName(), position) == def)
            RemoveModelDef(def);
    }
    GUARD_END;
}

void cModelManager::RemoveModel(cModel*& model, int release)
{
    GUARD_BEGIN("cModelManager::RemoveModel");
    if (!model)
        return;
    model->UnlinkFromParent();
    if (model->GetModelType() == MODEL_TYPE_MESH)
    {
        cModelMesh* mesh = static_cast<cModelMesh*>(model);
        // Skin, definition and first-person skin are looked up now, because the mesh cannot be
        // asked once it is destroyed.
        cModelSkin* skin = SourceSkin(mesh);
        cModelDef* def = skin ? skin->GetModelDef() : mesh->GetModelDef();
        cModelSkin* fps = nullptr;
        int fpsInDef = 0;
        if (release && mesh->Get1stPersonModel() && mesh->Get1stPersonModel()->GetModelType() == MODEL_TYPE_MESH)
        {
            fps = SourceSkin(static_cast<cModelMesh*>(mesh->Get1stPersonModel()));
            fpsInDef = fps && fps->GetModelDef() == def;
        }
        if (mesh->GetModelDef())
            mesh->GetModelDef()->RemoveInstance(mesh);
        else
            mesh->Destroy();
        model = nullptr;
        if (release)
        {
            // Both skins share one definition: the first-person skin goes with release 0 so that
            // the definition outlives the second call. With 1 it could take the other skin along
            // and leave skin dangling.
            if (fpsInDef)
            {
                if (fps != skin)
                    Remove(fps, 0);
                Remove(skin, 1);
            }
            else
            {
                // Separate definitions may each go. Remove accepts a null skin, so a mesh with no
                // first-person model needs no test.
                Remove(fps, 1);
                if (skin != fps)
                    Remove(skin, 1);
            }
        }
    }
    else
        model->Destroy();
    model = nullptr;
    GUARD_END;
}

int cModelManager::IsModelValid(cModel* model)
{
    GUARD_BEGIN("cModelManager::IsModelValid");
    if (!model)
        return 0;
    // The pointer is compared but not followed, so a stale one can be asked about. Only instances
    // listed by a cached definition count as valid.
    for (int i = 0; i < m_defs.GetCount(); ++i)
        for (int c = 0; c < m_defs[i]->GetCloneCount(); ++c)
            if (m_defs[i]->GetClone(uint16_t(c)) == model)
                return 1;
    return 0;
    GUARD_END;
}

// ---- instances -------------------------------------------------------------------------------------

cModel* cModelManager::GetModel(const char* name, unsigned int flags)
{
    GUARD_BEGIN("cModelManager::GetModel");
    if (!name || !*name)
        return nullptr;
    // With no BSP tree or no match there, a '~' name falls through and is handled as a path, which
    // needs a separator.
    if (name[0] == '~' && g_bsp)
    {
        char copy[MODEL_PATH_SIZE];
        snprint(copy, sizeof(copy), "%s", name);
        if (cBspModel* brush = g_bsp->GetModel(copy))
        {
            brush->SetName(name);
            return brush;
        }
    }
    if (!HasSeparator(name))
        return nullptr;
    // A file of type QZMF is the definition itself, and its instance is given no skin here. Other
    // names are split into skin path and makeup.
    if (GetModelFileType(name) == MODEL_SIGNATURE_QZMF)
    {
        cModelDef* def = PrecacheModel(name);
        if (!def)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "WARNING: Model %s not found!\n", name);
            return nullptr;
        }
        cModelMesh* instance = def->CreateInstance(flags);
        instance->SetName(name);
        return instance;
    }
    char skinPath[MODEL_PATH_SIZE + 2];
    char makeupName[MODEL_PATH_SIZE + 2];
    SplitModelName(name, skinPath, makeupName);
    cModelSkin* skin = PrecacheSkin(skinPath);
    if (!skin)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "WARNING: Skin %s not found!\n", skinPath);
        return nullptr;
    }
    // Checked before an instance exists, so a wrong makeup name has nothing to undo; the skin
    // stays cached.
    if (!skin->GetMakeup(makeupName))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "WARNING: Makeup %s not found in skin file %s!\n", makeupName, skinPath);
        return nullptr;
    }
    // Flag 0x10 sets the must-clone flag while the instance is made and
    // while it takes its skin, so that it gets its own copy.
    const int mustClone = skin->GetMustClone();
    // The flag sits on the shared cached skin, so its old value is put back on success, failure
    // and raise alike; otherwise later instances would get their own copies too.
    if (flags & MODELGET_MUST_CLONE)
        skin->SetMustClone(1);
    // Declared outside the try so that the handler can remove it; if CreateInstance raised, it is
    // still null and RemoveModel returns at once.
    cModel* instance = nullptr;
    try
    {
        instance = skin->GetModelDef()->CreateInstance(flags);
        const int ok = instance->SetSkin(name, flags);
        skin->SetMustClone(mustClone);
        if (!ok)
        {
            RemoveModel(instance, 0);
            return nullptr;
        }
    }
    catch (...)
    {
        // An instance whose skin could not be set leaves its definition.
        skin->SetMustClone(mustClone);
        RemoveModel(instance, 0);
        throw;
    }
    instance->SetName(name);
    return instance;
    GUARD_END;
}

cModelMesh* cModelManager::CreateModelFromMesh(cModelMesh* model, int bone)
{
    GUARD_BEGIN("cModelManager::CreateModelFromMesh");
    cModelSkin* source = model ? model->GetSkin() : nullptr;
    cModelDef* def = model ? model->GetModelDef() : nullptr;
    if (!source || !def || !source->GetName() || !source->GetLODCount())
        return nullptr;
    char derived[MODEL_PATH_SIZE + 2];
    // For a skin S and bone 3 the derived skin is S_Mesh3. It joins the definition under that
    // name, so the next call for the same bone reuses it.
    snprint(derived, MODEL_PATH_SIZE, "%s_Mesh%d", source->GetName(), bone);
    if (!def->GetSkin(derived))
    {
        cModelSkin* skin = snew<cModelSkin>(def);
        skin->SetName(derived);
        cModelLOD* first = source->GetLOD(0);
        cModelLOD* level = CreateInstance<cModelLOD>(first);
        skin->AddLOD(level);
        for (unsigned m = 0; m < first->GetMeshCount(); ++m)
        {
            cMesh* mesh = first->GetMesh(uint16_t(m));
            // A mesh is picked by its first bone; other bones it may use are not looked at.
            if (mesh && mesh->GetBone(0) == bone)
            {
                // The mesh is now listed by two levels and AddMesh takes over a reference, so one
                // must be added first, or both levels would release the same one.
                mesh->AddRef();
                level->AddMesh(mesh);
            }
        }
        // No mesh hangs on this bone: the derived skin is dropped before the definition lists it.
        if (!level->GetMeshCount())
        {
            sdelete(skin);
            return nullptr;
        }
        for (unsigned i = 0; i < source->GetMakeupCount(); ++i)
        {
            source->GetMakeup(uint16_t(i))->AddRef();
            skin->AddMakeup(source->GetMakeup(uint16_t(i)));
        }
        def->AddSkin(skin);
    }
    // The instance is first made under the model's own name and then switched to the derived skin
    // by SetSkin.
    cModel* instance = GetModel(model->GetName(), 0);
    if (!instance || instance->GetModelType() != MODEL_TYPE_MESH)
    {
        RemoveModel(instance, 0);
        return nullptr;
    }
    cModelMesh* result = static_cast<cModelMesh*>(instance);
    char name[MODEL_PATH_SIZE + 2];
    // The derived skin's name with '$' and the makeup, for example S_Mesh3$red, or S_Mesh3$Default
    // without a makeup.
    snprint(name, MODEL_PATH_SIZE, "%s_Mesh%d%c%s", source->GetName(), bone, '$',
            model->GetMakeup() ? model->GetMakeup()->GetName() : "Default");
    result->SetSkin(name, 0);
    cBoneSkeleton* skeleton = result->GetBoneSkel();
    for (unsigned i = 0; skeleton && i < skeleton->GetBoneCount(); ++i)
    {
        cBoneStatic* b = skeleton->GetBone(int(i));
        // Bones are moved to the origin, and all but the chosen one get a zero bound, so the
        // others add no extent of their own.
        b->SetPosRel(tVect3(0, 0, 0));
        b->SetRotRel(tVect3(0, 0, 0));
        if (int(i) != bone)
        {
            tAABB zero;
            zero.min = tVect3(0, 0, 0);
            zero.max = tVect3(0, 0, 0);
            b->SetInitBound(zero);
        }
    }
    return result;
    GUARD_END;
}

// ---- loading ---------------------------------------------------------------------------------------

cModelDef* cModelManager::PrecacheModel(const char* path)
{
    GUARD_BEGIN("cModelManager::PrecacheModel");
    if (cModelDef* found = FindModelDef(path))
        return found;
    cModelDef* def = snew<cModelDef>();
    def->SetName(path);
    if (!def->GetName())
        return DropNamelessDef(def);
    int position = 0;
    // Looks again under the name SetName stored; the search also sets the position that
    // AddModelDef uses.
    ENG_ASSERT(SearchModelDef(def->GetName(), position) == NULL);
    // Listed before loading, which RemoveModelDef relies on when it cleans up a failed load.
    AddModelDef(def, position);
    int ok = 0;
    try
    {
        ok = def->Precache(path);
    }
    catch (...)
    {
        // A definition whose file failed does not stay cached.
        RemoveModelDef(def);
        throw;
    }
    if (!ok)
    {
        RemoveModelDef(def);
        return nullptr;
    }
    return def;
    GUARD_END;
}

cModelSkin* cModelManager::PrecacheSkin(const char* path)
{
    GUARD_BEGIN("cModelManager::PrecacheSkin");
    if (cModelSkin* found = FindModelSkin(path))
        return found;
    cShadersLoadBracket bracket;
    // The skin starts without a definition. If loading fails before it joins one, RemoveSkin
    // deletes it directly; if after, it goes through the definition.
    cModelSkin* skin = snew<cModelSkin>(nullptr);
    skin->SetName(path);
    int position = 0;
    ENG_ASSERT(SearchSkin(skin->GetName(), position) == NULL);
    AddSkin(skin, position);
    int ok = 0;
    try
    {
        ok = skin->Precache(path);
    }
    catch (...)
    {
        RemoveSkin(skin);
        throw;
    }
    if (!ok)
    {
        RemoveSkin(skin);
        return nullptr;
    }
    return skin;
    GUARD_END;
}

int cModelManager::Precache(const char* name)
{
    GUARD_BEGIN("cModelManager::Precache");
    if (!name || !*name || !HasSeparator(name))
        return 0;
    // Nothing to load for a '~' name; it only gets here if it also holds a separator.
    if (name[0] == '~')
        return 1;
    char skinPath[MODEL_PATH_SIZE + 2];
    char makeupName[MODEL_PATH_SIZE + 2];
    SplitModelName(name, skinPath, makeupName);
    cModelSkin* skin = PrecacheSkin(skinPath);
    if (!skin || !skin->PrecacheMakeup(makeupName))
        return 0;
    cModelDef* def = skin->GetModelDef();
    char pak[MODEL_PATH_SIZE + 2];
    // Asks for pak 0, 1, 2 and so on until the name has no more; paks the definition already has
    // are skipped.
    for (int n = 0; SplitModelAnimPak(name, n, pak); ++n)
    {
        if (def->GetAnimPak(pak))
            continue;
        cModelFileLoadPak reader;
        // Three paths are tried in order: one built from the skin's path, one from the
        // definition's path, and the pak name as given. A file that exists but does not open lets
        // the next one be tried.
        char candidates[3][MODEL_PATH_SIZE + 2];
        GetAbsoluteModelPath(candidates[0], skinPath, pak);
        GetAbsoluteModelPath(candidates[1], def->GetName() ? def->GetName() : "", pak);
        snprint(candidates[2], MODEL_PATH_SIZE, "%s", pak);
        int opened = 0;
        for (int c = 0; c < 3 && !opened; ++c)
            if (*candidates[c] && fileManager && fileManager->FileExists(candidates[c]))
                opened = reader.Open(candidates[c]);
        if (!opened)
            ENGINE_ERROR(CH_MESHMAN, "Could not precache animation pak: %s\n", pak);
        cModelAnimPak* animPak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        // Until AddAnimPak accepts it nobody else owns the pak, so a raise has to destroy it here.
        try
        {
            animPak->SetName(pak);
            animPak->Load(&reader);
        }
        catch (...)
        {
            animPak->Destroy();
            throw;
        }
        // A refused pak is destroyed, but the precache goes on and does not count it as failed.
        if (!def->AddAnimPak(animPak))
            animPak->Destroy();
    }
    // The first-person skin is loaded with the same makeup name, and its outcome decides the
    // result: a missing one gives 0 although the main skin is cached.
    if (skin->GetSkin1stPerson() && !TestLoadOptions(MODELLOAD_NO_1ST_PERSON))
    {
        char fps[MODEL_PATH_SIZE + 2];
        snprint(fps, MODEL_PATH_SIZE, "%s", skin->GetSkin1stPerson());
        NormalizeModelPath(fps);
        cModelSkin* fpsSkin = PrecacheSkin(fps);
        return fpsSkin ? fpsSkin->PrecacheMakeup(makeupName) : 0;
    }
    return 1;
    GUARD_END;
}

cModelDef* cModelManager::PrecacheModel(const char* path, cFile* file)
{
    GUARD_BEGIN("cModelManager::PrecacheModel");
    cModelDef* def = snew<cModelDef>();
    def->SetName(path);
    if (!def->GetName())
        return DropNamelessDef(def);
    int position = 0;
    // Here the name is stored before the search, so the lookup uses the form SetName keeps. On a
    // hit the new definition is dropped and the file is not read.
    if (cModelDef* found = SearchModelDef(def->GetName(), position))
    {
        sdelete(def);
        return found;
    }
    AddModelDef(def, position);
    try
    {
        cModelFileLoadPak reader(file);
        def->Load(&reader);
        // Load does not call PostLoad on the skeleton here, so it has to follow; ReadArchive does
        // the same at its end.
        if (def->GetBoneSkel())
            def->GetBoneSkel()->PostLoad();
    }
    catch (...)
    {
        RemoveModelDef(def);
        throw;
    }
    return def;
    GUARD_END;
}

cModelSkin* cModelManager::PrecacheSkin(const char* path, cFile* file)
{
    GUARD_BEGIN("cModelManager::PrecacheSkin");
    cModelSkin* skin = snew<cModelSkin>(nullptr);
    skin->SetName(path);
    int position = 0;
    if (cModelSkin* found = SearchSkin(skin->GetName(), position))
    {
        sdelete(skin);
        return found;
    }
    AddSkin(skin, position);
    cShadersLoadBracket bracket;
    try
    {
        cModelFileLoadPak reader(file);
        skin->Load(&reader, 0);
    }
    catch (...)
    {
        RemoveSkin(skin);
        throw;
    }
    return skin;
    GUARD_END;
}

void cModelManager::PrecacheAnimPak(cModelSkin* skin, const char* path, cFile* file)
{
    GUARD_BEGIN("cModelManager::PrecacheAnimPak");
    if (!skin || !path || !*path || !skin->GetModelDef())
        return;
    // The pak is named after the bare file name, upper-cased with .ap: anims/walk.dat becomes
    // WALK.AP. Files of the same name in different folders therefore count as one pak of the
    // definition.
    char fname[_MAX_FNAME];
    _splitpath(path, nullptr, nullptr, fname, nullptr);
    char name[_MAX_FNAME + 4];
    snprint(name, sizeof(name), "%s.ap", fname);
    _strupr(name);
    cModelDef* def = skin->GetModelDef();
    if (def->GetAnimPak(name))
        return;
    // Owned here until AddAnimPak takes it, so a raise or a refusal destroys it.
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    try
    {
        pak->SetName(name);
        cModelFileLoadPak reader(file);
        pak->Load(&reader);
    }
    catch (...)
    {
        pak->Destroy();
        throw;
    }
    if (!def->AddAnimPak(pak))
        pak->Destroy();
    GUARD_END;
}

int cModelManager::PrecacheArchive(const char* path)
{
    GUARD_BEGIN("cModelManager::PrecacheArchive");
    cModelFileLoadPak reader(path);
    if (!reader.IsOk())
        ENGINE_ERROR(CH_MESHMAN, "Could not open file %s\n", path ? path : "");
    return ReadArchive(&reader, path);
    GUARD_END;
}

int cModelManager::ReadArchive(cModelFileLoad* file, const char* path)
{
    GUARD_BEGIN("cModelManager::ReadArchive");
    cModelFileLoad& reader = *file;
    path = path ? path : "";
    reader.CheckHeader(MODEL_SIGNATURE_QZMA, MODEL_ARCHIVE_VERSION, path, "archive");
    // Skeletons are gathered and finished after the loop, when every record has been loaded.
    cList<cBoneSkeleton*> skeletons(16, 16);
    while (!reader.Eof())
    {
        uint32_t kind = 0;
        if (!reader.ReadU32(kind))
            break;
        // A kind that is neither skin nor definition ends the archive quietly, as does a missing
        // one: what was read so far stays and the call still returns 1.
        if (kind != MODEL_SIGNATURE_QZSF && kind != MODEL_SIGNATURE_QZMF)
            break;
        char name[MODEL_STATIC_STRING_SIZE];
        reader.ReadStaticString(name);
        if (reader.IsCutShort())
            ModelFileUnexpectedEnd(MODEL_FILE_MODEL, path, 0);
        if (kind == MODEL_SIGNATURE_QZSF)
        {
            cModelSkin* skin = snew<cModelSkin>(nullptr);
            skin->SetName(name);
            int position = 0;
            if (!skin->GetName() || SearchSkin(skin->GetName(), position) || FindModelSkin(skin->GetName()))
            {
                // A record under a cached (or empty) name would replace what
                // callers hold: the archive is refused there.
                sdelete(skin);
                cDebugSystem::SendToLog(CH_MESHMAN, "Skin %s in archive %s is cached already\n", name, path);
                ModelErrorExit();
            }
            AddSkin(skin, position);
            try
            {
                skin->Load(file, 0);
            }
            catch (...)
            {
                // Only the record that failed is removed; those read before it stay cached.
                RemoveSkin(skin);
                throw;
            }
            if (skin->GetBoneSkel())
            {
                cBoneSkeleton* skeleton = skin->GetBoneSkel();
                skeletons.Add(&skeleton);
            }
        }
        else
        {
            cModelDef* def = snew<cModelDef>();
            def->SetName(name);
            int position = 0;
            // Same refusal as for skins, which also keeps definition names unique in the cache, as
            // RemoveModelDef expects.
            if (!def->GetName() || SearchModelDef(def->GetName(), position))
            {
                sdelete(def);
                cDebugSystem::SendToLog(CH_MESHMAN, "Model %s in archive %s is cached already\n", name, path);
                ModelErrorExit();
            }
            AddModelDef(def, position);
            try
            {
                def->Load(file);
            }
            catch (...)
            {
                RemoveModelDef(def);
                throw;
            }
            if (def->GetBoneSkel())
            {
                cBoneSkeleton* skeleton = def->GetBoneSkel();
                skeletons.Add(&skeleton);
            }
        }
    }
    for (int i = 0; i < skeletons.GetCount(); ++i)
        skeletons[i]->PostLoad();
    return 1;
    GUARD_END;
}

// ---- cache -----------------------------------------------------------------------------------------

void cModelManager::BeginPrecache()
{
    GUARD_BEGIN("cModelManager::BeginPrecache");
    // EndPrecache makes the same test, so with precaching off no definition is reset or removed.
    if (!AllowPrecache())
        return;
    for (int i = 0; i < m_defs.GetCount(); ++i)
        m_defs[i]->BeginPrecache();
    GUARD_END;
}

void cModelManager::EndPrecache()
{
    GUARD_BEGIN("cModelManager::EndPrecache");
    if (!AllowPrecache())
        return;
    cDebugSystem::SendToLog(CH_MESHMAN, "EndPrecache.\n");
    // i moves on only past a definition that stays: in A, B, C with B unused, removing index 1
    // brings C there, and it is tested next.
    for (int i = 0; i < m_defs.GetCount();)
    {
        if (m_defs[i]->EndPrecache())
            RemoveModelDef(m_defs[i]);
        else
            ++i;
    }
    GUARD_END;
}

void cModelManager::ClearCache()
{
    GUARD_BEGIN("cModelManager::ClearCache");
    SetFlag(MODELMAN_IN_CLEAR_CACHE, 1);
    for (int i = 0; i < m_defs.GetCount();)
    {
        // Kept definitions stay listed and are stepped over; the destructor removes them later.
        if (!m_defs[i]->IsFlagSet(MODELDEF_KEEP))
            RemoveModelDef(m_defs[i]);
        else
            ++i;
    }
    SetFlag(MODELMAN_IN_CLEAR_CACHE, 0);
    GUARD_END;
}

void cModelManager::RegenMeshRenderers()
{
    GUARD_BEGIN("cModelManager::RegenMeshRenderers");
    for (int i = 0; i < m_defs.GetCount(); ++i)
        m_defs[i]->RegenMeshRenderers();
    GUARD_END;
}

void cModelManager::ClearDecals()
{
    GUARD_BEGIN("cModelManager::ClearDecals");
    for (int i = 0; i < m_defs.GetCount(); ++i)
        for (int c = 0; c < m_defs[i]->GetCloneCount(); ++c)
            m_defs[i]->GetClone(uint16_t(c))->ClearDecals();
    // Only the first m_wStaticUsed entries of the static array are in use.
    for (unsigned i = 0; i < m_wStaticUsed; ++i)
        m_pStatics[i].ClearDecals();
    GUARD_END;
}

void cModelManager::Dump()
{
    GUARD_BEGIN("cModelManager::Dump");
    cDebugSystem::SendToLog(CH_MESHMAN, "Dump:\n");
    cDebugSystem::SendToLog(CH_MESHMAN, "Model defs: %d\n", m_defs.GetCount());
    for (int i = 0; i < m_defs.GetCount(); ++i)
        m_defs[i]->Dump();
    cDebugSystem::SendToLog(CH_MESHMAN, "Dump done.\n");
    GUARD_END;
}
