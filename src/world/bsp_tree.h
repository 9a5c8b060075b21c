#pragma once
// The BSP world as the model code reaches it: the loaded world `g_bsp`
// (null when no map is loaded; only the host assigns it), its brush models
// (cBspModel, a model of type 2 the caller owns), its static-model records
// (the bound box choosing a static model's level of detail and the static
// model placed there) and `cBspTree::useServer`, set on the side that runs
// the world as server.
//
// Stand-in until the world subsystem is built: a world that holds a list of
// brush model names and of static-model records which the host (or a test)
// fills; GetModel answers for a name of the list (ignoring case) and counts
// its calls. The world subsystem replaces the bodies and keeps these
// declarations.
#include <cstdint>
#include <string>
#include <vector>

#include "core/crt_calls.h"
#include "core/memory.h"
#include "math/aabb.h"
#include "model/model.h"

class cModelStatic;

// A brush model of the world, handed out by cBspTree::GetModel.
class cBspModel : public cModel
{
public:
    // 2: a brush model.
    int GetModelType() override { return MODEL_TYPE_BRUSH; }
};

// One static-model record of the map.
struct tBspStaticModel
{
    tAABB box;                          // world bound box: chooses the level of detail
    cModelStatic* model = nullptr;      // the static model placed there
};

class cBspTree
{
public:
    // Non-zero on the side that simulates the world.
    static inline int useServer = 0;

    virtual ~cBspTree() {}

    // A new brush model for the brush model of that name (ignoring case),
    // owned by the caller; null when there is none.
    virtual cBspModel* GetModel(char* name)
    {
        ++m_nGetModelCalls;
        for (const std::string& brush : m_brushNames)
            if (name && !CrtStrcasecmp(brush.c_str(), name))
                return snew<cBspModel>();
        return nullptr;
    }
    // The static-model record of that number; null outside the records.
    virtual tBspStaticModel* GetStaticModel(int index)
    {
        return index >= 0 && index < int(m_statics.size()) ? &m_statics[size_t(index)] : nullptr;
    }

    // ---- stand-in content -----------------------------------------------------------------------
    std::vector<std::string> m_brushNames;
    std::vector<tBspStaticModel> m_statics;
    int m_nGetModelCalls = 0;
};

// The loaded world; null when no map is loaded.
inline cBspTree* g_bsp = nullptr;
