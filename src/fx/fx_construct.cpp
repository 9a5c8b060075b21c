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
// force and emission modifiers
#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_colider.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_mod_spark.h"
#include "fx/fx_trail.h"
#include "fx/fx_pool.h"

// Turns class identifiers into newly allocated effects and modifiers through two fixed switches.
// Each case pairs one identifier with one concrete type, made by snew and returned through its
// base class, so callers need no concrete headers. The two functions share no state and do not
// consult each other: a modifier's identifier given to the effect switch ends in its default and
// yields null.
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
    // trail effect
    case CLASSID_CFXTRAIL:
        return snew<cFXTrail>();
    case CLASSID_CFXPOOL:
        return snew<cFXPool>();
    default:
        // Null is the ordinary answer for an unlisted identifier, so the result has to be tested
        // before use.
        return nullptr;
    }
    GUARD_END;
}

// Works like the effect switch but for modifiers; an effect's identifier yields null here, so the
// caller picks the function by kind first.
cModBase* FXConstructMod(uint32_t classID)
{
    GUARD_BEGIN("FXConstructMod");
    switch (classID)
    {
    case CLASSID_CMODBASE:
        return snew<cModBase>();
    // force and emission modifiers
    case CLASSID_CMODMAGNET:
        return snew<cModMagnet>();
    // This identifier differs from the one above by a single letter but builds a different type,
    // so the two cases must stay apart.
    case CLASSID_CMODMAGNETS:
        return snew<cModMagnetS>();
    case CLASSID_CMODPERTURBATOR:
        return snew<cModPerturbator>();
    case CLASSID_CMODGENERATOR:
        return snew<cModGenerator>();
    case CLASSID_CMODLODDEBIT:
        return snew<cModLodDebit>();
    case CLASSID_CMODSPEEDER:
        return snew<cModSpeeder>();
    case CLASSID_CMODINPUT:
        return snew<cModInput>();
    case CLASSID_CMODTRAIL:
        return snew<cModTrail>();
    // collision modifier
    case CLASSID_CMODCOLIDER:
        return snew<cModColider>();
    // spark modifier
    case CLASSID_CMODSPARK:
        return snew<cModSpark>();
    default:
        return nullptr;
    }
    GUARD_END;
}
