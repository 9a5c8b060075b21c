#pragma once
// Numbers shared by effects, modifiers, effect scripts and the effect
// manager: class identifiers (also the script constants of the same names),
// life-cycle states, commands, script modes and property editor types.
#include <cstdint>

// Class identifiers: the first member of every effect and modifier object.
enum : uint32_t
{
    CLASSID_CFXBASE = 1112616,
    CLASSID_CFXONE = 1120611,
    CLASSID_CFXPS = 2020414,
    CLASSID_CFXGS = 2021109,
    CLASSID_CFXG = 2021309,
    CLASSID_CFXL = 2021314,
    CLASSID_CFXBS = 2021410,
    CLASSID_CFXPOOL = 2021510,
    CLASSID_CFXPST = 2021910,
    CLASSID_CFXTRAIL = 2022515,

    CLASSID_CMODBASE = 1120610,
    CLASSID_CMODTRAIL = 2021615,
    CLASSID_CMODSPARK = 2022511,
    CLASSID_CMODMAGNET = 2022609,
    CLASSID_CMODCOLIDER = 2022613,
    CLASSID_CMODGENERATOR = 2022810,
    CLASSID_CMODPERTURBATOR = 2070616,
    CLASSID_CMODLODDEBIT = 2070617,
    CLASSID_CMODSPEEDER = 2092621,
    CLASSID_CMODINPUT = 3011012,
    CLASSID_CMODMAGNETS = 3012315,
};

// Life-cycle states of an effect (m_nStatus).
enum
{
    FXSTATUS_PLAYING = 1,
    FXSTATUS_STOPPED = 2,
    FXSTATUS_PAUSED = 3,
    FXSTATUS_FREEZED = 5,
    FXSTATUS_REMOVE = 10,
};

// Commands of cFXBase::SendCmd; other codes are ignored.
enum
{
    FXCMD_PLAY = 1,
    FXCMD_STOP = 2,
    FXCMD_PAUSE = 3,
    FXCMD_RESET = 4,
    FXCMD_FREEZE = 5,
};

// What an effect script function does when the manager calls it.
enum
{
    FXMODE_CREATE = 0,   // build an instance into m_pCurFX
    FXMODE_DEFINE = 1,   // register the effect, load its resources
    FXMODE_PT = 2,       // describe it in the property table m_pPT
    FXMODE_UNLOAD = 3,   // release its resources
};

// Editor types of a property (stored, never interpreted here).
enum
{
    PBROWSER_NONE = 0,
    PBROWSER_GONE = 1,
    PBROWSER_GTWO = 2,
    PBROWSER_GRGB = 3,
    PBROWSER_GRGBA = 4,
    PBROWSER_GONEP = 5,
    PBROWSER_GTWOP = 6,
    PBROWSER_GTHREEP = 7,
    PBROWSER_MAPPING = 8,
};

// Limits of the effect manager and its records.
enum
{
    FX_NAME_SIZE = 32,          // names of effects, classes and properties: 31 characters
    FX_MAX_LOADED = 512,        // loaded effects
    FX_MAX_CLASSES = 64,
    FX_MAX_COMPATIBLE = 16,     // compatible ids of one class
    FX_MAX_ERRORS = 8,          // stored script errors
    FX_ERROR_SIZE = 128,        // one stored error: 127 characters
    FX_MAX_MODS = 8,            // modifiers of one effect
    FX_ERROR_BUFFER_SIZE = 256, // least size of a run's error buffer
};
