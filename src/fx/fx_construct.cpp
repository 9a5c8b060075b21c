// The construction tables of create mode.
#include "fx/fx_construct.h"

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_base.h"
#include "fx/fx_bs.h"
#include "fx/fx_g.h"
#include "fx/fx_gs.h"
#include "fx/fx_l.h"
#include "fx/fx_one.h"
#include "fx/fx_ps.h"
#include "fx/fx_pst.h"
#include "fx/mod_base.h"

cFXBase* FXConstructEffect(uint32_t classID)
{
    GUARD_BEGIN("FXConstructEffect");
    switch (classID)
    {
    case CLASSID_CFXBASE:
        return snew<cFXBase>();
    case CLASSID_CFXONE:
        return snew<cFXOne>();
    case CLASSID_CFXPS:
        return snew<cFXPS>();
    case CLASSID_CFXPST:
        return snew<cFXPST>();
    case CLASSID_CFXGS:
        return snew<cFXGS>();
    case CLASSID_CFXL:
        return snew<cFXL>();
    case CLASSID_CFXG:
        return snew<cFXG>();
    case CLASSID_CFXBS:
        return snew<cFXBS>();
    default:
        return nullptr;
    }
    GUARD_END;
}

cModBase* FXConstructMod(uint32_t classID)
{
    GUARD_BEGIN("FXConstructMod");
    switch (classID)
    {
    case CLASSID_CMODBASE:
        return snew<cModBase>();
    default:
        return nullptr;
    }
    GUARD_END;
}
