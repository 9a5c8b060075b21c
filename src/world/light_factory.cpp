// Factory functions of the light classes: tracked allocation, default
// construction, deletion through the virtual destructor.
#include "core/memory.h"
#include "world/light_engine.h"

// Each use defines two free functions that belong together: the Instance one allocates with snew
// and the Delete one releases with sdelete, so a pointer from the first has to go back through the
// second. name is pasted into both function names and into the guard strings, while cls is the
// actual type.
#define LIGHT_FACTORY(name, cls)                 \
    cls* Instance##name()                        \
    {                                            \
        GUARD_BEGIN("Instance" #name);           \
        return snew<cls>();                      \
        GUARD_END;                               \
    }                                            \
    void Delete##name(cls* p)                    \
    {                                            \
        GUARD_BEGIN("Delete" #name);             \
        sdelete(p);                              \
        GUARD_END;                               \
    }

// Gives InstanceCLightEngine() and DeleteCLightEngine(cLightEngine*).
LIGHT_FACTORY(CLightEngine, cLightEngine)
LIGHT_FACTORY(CBaseLight, cBaseLight)
LIGHT_FACTORY(CBaseStaticLight, cBaseStaticLight)
LIGHT_FACTORY(CDirectionalLight, cDirectionalLight)
LIGHT_FACTORY(CPointRadialLight, cPointRadialLight)
LIGHT_FACTORY(CPointSpotLight, cPointSpotLight)
LIGHT_FACTORY(CDynamicLight, cDynamicLight)
LIGHT_FACTORY(CLightAppearance, cLightAppearance)
