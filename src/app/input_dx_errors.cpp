// The texts of DirectInput results for log lines.
#include "app/input_dx.h"

namespace {

// Translates a DirectInput result into readable text for log lines. Each entry pairs a numeric
// result with its symbol and a short meaning, and GetDIErrorString searches the entries from the
// top until the number matches. The table is constant and the lookup keeps no state, so calls need
// no order or preparation. ReadBuffer uses it to explain why a device could not be read.
struct tDIErrorText
{
    // Unsigned because failure codes have the top bit set: 0x80070005 in a brace list would be a
    // narrowing error for a signed 32-bit field.
    uint32_t code;
    const char* text;
};

// Each number may appear once, since the search stops at the first match and a second entry would
// never be reached. Results that share a number therefore share a line, as the four symbols for 1
// do. The order is free for the search, though the list is kept ascending.
const tDIErrorText kDIErrorTexts[] = {
    {0x00000000, "DI_OK The operation completed successfully"},
    {0x00000001, "DI_BUFFEROVERFLOW or DI_NOEFFECT or DI_NOTATTACHED or DI_PROPNOEFFECT"},
    {0x00000002, "DI_POLLEDDEVICE The device is a polled device; its data is fresh only after Poll"},
    {0x00000003, "DI_DOWNLOADSKIPPED The parameters were set but the effect was not downloaded to the device"},
    {0x00000004, "DI_EFFECTRESTARTED The effect was stopped, its parameters set and the effect restarted"},
    {0x00000008, "DI_TRUNCATED The parameters were set but some were beyond the device's capabilities and were truncated"},
    {0x0000000B, "DI_SETTINGSNOTSAVED The settings were applied but could not be saved"},
    {0x0000000C, "DI_TRUNCATEDANDRESTARTED The parameters were truncated and the effect restarted"},
    {0x00000013, "DI_WRITEPROTECT The data could not be written because the storage is write-protected"},
    {0x8000000A, "E_PENDING The data is not yet available"},
    {0x80004001, "DIERR_UNSUPPORTED The function called is not supported at this time"},
    {0x80004002, "DIERR_NOINTERFACE The object does not support the interface asked for"},
    {0x80004003, "E_POINTER An invalid pointer, usually null, was passed as a parameter"},
    {0x80004005, "DIERR_GENERIC An undetermined error occurred inside the DirectInput subsystem"},
    {0x80040110, "DIERR_NOAGGREGATION This object does not support aggregation"},
    {0x80040154, "DIERR_DEVICENOTREG The device or device instance is not registered with DirectInput"},
    {0x800401F0, "CO_E_NOTINITIALIZED not initialized"},
    {0x80040201, "DIERR_DEVICEFULL The device is full and cannot take another effect"},
    {0x80040202, "DIERR_MOREDATA Not all the requested information fitted into the buffer"},
    {0x80040203, "DIERR_NOTDOWNLOADED The effect is not downloaded to the device"},
    {0x80040204, "DIERR_HASEFFECTS The device cannot be reinitialized because effects are attached to it"},
    {0x80040205, "DIERR_NOTEXCLUSIVEACQUIRED The operation needs the device acquired in exclusive mode"},
    {0x80040206, "DIERR_INCOMPLETEEFFECT The effect could not be downloaded because its parameters are incomplete"},
    {0x80040207, "DIERR_NOTBUFFERED The device is not buffered; set a buffer size to read buffered data"},
    {0x80040208, "DIERR_EFFECTPLAYING The parameters cannot be changed while the effect is playing"},
    {0x80040209, "DIERR_UNPLUGGED The device has been unplugged"},
    {0x8004020A, "DIERR_REPORTFULL More information was asked to be sent than the device can take"},
    {0x8004020B, "DIERR_MAPFILEFAIL A mapper file could not be created or read"},
    {0x80070002, "DIERR_OBJECTNOTFOUND The requested object does not exist"},
    {0x80070005, "DIERR_HANDLEEXISTS Another application has a higher priority level, or the handle is already set"},
    {0x80070006, "E_HANDLE The handle is not valid"},
    {0x8007000C, "DIERR_NOTACQUIRED The operation cannot be performed unless the device is acquired"},
    {0x8007000E, "DIERR_OUTOFMEMORY The DirectInput subsystem could not allocate enough memory"},
    {0x80070015, "DIERR_NOTINITIALIZED This object has not been initialized"},
    {0x8007001E, "DIERR_INPUTLOST Access to the input device has been lost. It must be reacquired"},
    {0x80070057, "DIERR_INVALIDPARAM An invalid parameter was passed, or the object was not in a state that allows the call"},
    {0x80070077, "DIERR_BADDRIVERVER The device or driver is not compatible with this version of DirectInput"},
    {0x800700AA, "DIERR_ACQUIRED The operation cannot be performed while the device is acquired"},
    {0x8007047E, "DIERR_OLDDIRECTINPUTVERSION The application needs a newer version of DirectInput"},
    {0x80070481, "DIERR_BETADIRECTINPUTVERSION The application was written for an unsupported prerelease version of DirectInput"},
    {0x800704DF, "DIERR_ALREADYINITIALIZED This object is already initialized"},
};

}   // namespace

// The returned text is a string literal: it lives as long as the program, must not be freed and is
// never null, so it can go straight to a %s.
const char* GetDIErrorString(HRESULT result)
{
    // HRESULT is signed, so a failure arrives negative. The cast turns -2147024866 back into
    // 0x8007001E, which matches the DIERR_INPUTLOST entry.
    uint32_t code = static_cast<uint32_t>(result);
    for (const tDIErrorText& entry : kDIErrorTexts)
        if (entry.code == code)
            return entry.text;
    // Reached for a result not in the table. The text does not carry the number, so a caller that
    // needs it must log it separately.
    return "Unknown DI Error ";
}
