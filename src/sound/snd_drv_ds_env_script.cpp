// Reverb-preset scripts of the DirectSound driver: a Lua function per
// preset whose Set("key", "value") calls fill the preset's listener block,
// read in a Lua state of their own, and the whole preset table written back
// in the same form.
#include <cstdio>
#include <cstring>

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "io/pak_stdio.h"
#include "platform/crt.h"
#include "sound/snd_drv_ds.h"

namespace {

// Turns Lua scripts into reverb presets and writes the preset table back as such a script. Loading
// runs the script once to define its functions, then scans the same text for the word "function"
// and calls each name found after it. Before each call m_nDefiningPreset is pointed at that
// preset's slot, and this is how s_Set, called from Lua, knows which block to fill. A key table
// ties each field name to its format and its offset in the block. Saving writes keys and formats
// that the loader reads back.
enum eKind
{
    KIND_FLOAT,
    KIND_INT,
    KIND_VECTOR,
};

// The kind must agree with the type of the field at offset, since StoreField copies 4 bytes for a
// number and 12 for a vector without any other check.
struct tKey
{
    const char* name;
    eKind kind;
    size_t offset;
};

// The keys in the order they are tried.
const tKey s_keys[] = {
    {"flEnvironmentSize", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flEnvironmentSize)},
    {"flEnvironmentDiffusion", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flEnvironmentDiffusion)},
    {"flDecayTime", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flDecayTime)},
    {"flDecayHFRatio", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flDecayHFRatio)},
    {"flDecayLFRatio", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flDecayLFRatio)},
    {"flReflectionsDelay", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flReflectionsDelay)},
    {"flReverbDelay", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flReverbDelay)},
    {"flEchoTime", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flEchoTime)},
    {"flEchoDepth", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flEchoDepth)},
    {"flModulationTime", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flModulationTime)},
    {"flModulationDepth", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flModulationDepth)},
    {"flAirAbsorptionHF", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flAirAbsorptionHF)},
    {"flHFReference", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flHFReference)},
    {"flLFReference", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flLFReference)},
    {"flRoomRolloffFactor", KIND_FLOAT, offsetof(EAXLISTENERPROPERTIES, flRoomRolloffFactor)},
    {"ulFlags", KIND_INT, offsetof(EAXLISTENERPROPERTIES, ulFlags)},
    {"ulEnvironment", KIND_INT, offsetof(EAXLISTENERPROPERTIES, ulEnvironment)},
    {"lRoom", KIND_INT, offsetof(EAXLISTENERPROPERTIES, lRoom)},
    {"lRoomHF", KIND_INT, offsetof(EAXLISTENERPROPERTIES, lRoomHF)},
    {"lRoomLF", KIND_INT, offsetof(EAXLISTENERPROPERTIES, lRoomLF)},
    {"lReflections", KIND_INT, offsetof(EAXLISTENERPROPERTIES, lReflections)},
    {"lReverb", KIND_INT, offsetof(EAXLISTENERPROPERTIES, lReverb)},
    {"vReflectionsPan", KIND_VECTOR, offsetof(EAXLISTENERPROPERTIES, vReflectionsPan)},
    {"vReverbPan", KIND_VECTOR, offsetof(EAXLISTENERPROPERTIES, vReverbPan)},
};

// Copies at most max characters of text.
void CopyCut(char* out, const char* text, size_t max)
{
    // The buffer must have room for max + 1 characters, because the terminator goes after the
    // text.
    const size_t n = strnlen(text, max);
    memcpy(out, text, n);
    out[n] = 0;
}

// Reads value with the key's format into the block's field; a value that
// does not parse leaves what the field held.
void StoreField(EAXLISTENERPROPERTIES& block, const tKey& key, const char* value)
{
    uint8_t* at = reinterpret_cast<uint8_t*>(&block) + key.offset;
    if (key.kind == KIND_FLOAT)
    {
        float v;
        memcpy(&v, at, sizeof(v));
        sscanf(value, "%f", &v);
        memcpy(at, &v, sizeof(v));
    }
    else if (key.kind == KIND_INT)
    {
        int32_t v;
        memcpy(&v, at, sizeof(v));
        sscanf(value, "%d", &v);
        memcpy(at, &v, sizeof(v));
    }
    else
    {
        EAXVECTOR v;
        memcpy(&v, at, sizeof(v));
        // Components are read from left to right, so "0.5 0.2" changes x and y and leaves z as it
        // was.
        sscanf(value, "%f %f %f", &v.x, &v.y, &v.z);
        memcpy(at, &v, sizeof(v));
    }
}

// Scripts always give a modulation time of 1..4 s and a depth of 0.3..1.
void ClampModulation(EAXLISTENERPROPERTIES& b)
{
    // The negated test also catches a value that is not a number and gives it the lower limit. A
    // depth of 0 becomes 0.3, and a time of 0.25 becomes 1.
    if (!(b.flModulationDepth > 0.3f))
        b.flModulationDepth = 0.3f;
    else if (b.flModulationDepth >= 1.0f)
        b.flModulationDepth = 1.0f;
    if (!(b.flModulationTime > 1.0f))
        b.flModulationTime = 1.0f;
    else if (b.flModulationTime >= 4.0f)
        b.flModulationTime = 4.0f;
}

// Stands behind Type and LoadScript, so that scripts calling them run without an error. Saved
// scripts call Type in every preset.
int s_Nothing(lua_State*)
{
    return 0;
}

int s_Set(lua_State* L)
{
    // The driver registered with the function lies on top of the stack, after the script's own
    // arguments. Set("lRoom", "-1000") therefore arrives with three entries, and args is 2.
    cSndDrvDS* drv = static_cast<cSndDrvDS*>(lua_touserdata(L, lua_gettop(L)));
    const int args = lua_gettop(L) - 1;
    cSndDrvDS::cPreset* preset = drv ? drv->PresetAt(drv->m_nDefiningPreset) : nullptr;
    // A Set call made while no preset is being defined does nothing.
    if (!preset)
        return 0;
    const char* keyText = args >= 2 ? lua_tostring(L, 1) : nullptr;
    const char* valueText = args >= 2 ? lua_tostring(L, 2) : nullptr;
    if (keyText && valueText)
    {
        char key[40], value[76];
        // Longer texts are cut to 39 and 75 characters. Every key in the table is shorter than
        // that, so a cut key matches none of them.
        CopyCut(key, keyText, sizeof(key) - 1);
        CopyCut(value, valueText, sizeof(value) - 1);
        // Lets a vector be written as "0.1,0.2,0.3": the scan format expects blanks between the
        // numbers.
        for (char* c = value; *c; ++c)
            if (*c == ',')
                *c = ' ';
        // The comparison minds case, and an unknown key is passed over without a message.
        for (const tKey& k : s_keys)
            if (strcmp(k.name, key) == 0)
            {
                StoreField(preset->m_block, k, value);
                break;
            }
    }
    // Runs after every call with a preset, whatever its key was, so the order of the keys in a
    // script does not matter.
    ClampModulation(preset->m_block);
    return 0;
}

}   // namespace

void (*cSndDrvDS::s_pfnPresetStateOpened)(lua_State*) = nullptr;

int cSndDrvDS::LoadEnvironmentScript(const char* name)
{
    GUARD_BEGIN("cSndDrvDS::LoadEnvironmentScript");
    cFile* file = fileManager && name ? fileManager->Open(name, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        // Reported as a failure, so that the manager tries the name again later.
        cDebugSystem::SendToLog(CH_DS, "File '%s' has not been found\n", name ? name : "");
        return 0;
    }
    const int64_t size = file->GetSize();
    // The extra byte holds the terminator. A short read ends the text where the data ended, and a
    // failed one leaves an empty text.
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(size_t(size) + 1));
    const int64_t got = file->Read(text, size);
    text[got > 0 ? got : 0] = 0;
    cFileManager::Close(file);

    lua_State* L = lua_open(128, nullptr);
    if (!L)
    {
        FreeBlock(text);
        return 0;
    }
    // Called before the functions are registered and the script runs, so limits set by the hook
    // cover the whole script.
    if (s_pfnPresetStateOpened)
        s_pfnPresetStateOpened(L);
    const tLuaFunction functions[] = {{"Set", s_Set}, {"LoadScript", s_Nothing}, {"Type", s_Nothing}};
    LuaRegisterOwned(L, this, functions);
    int result = 1;
    // This run only defines the preset functions as globals; their bodies, and the Set calls in
    // them, run later one at a time.
    if (lua_dostring(L, text) == 0)
    {
        cCmdLine tokens;
        // Brackets count as blanks, so "function Cave()" splits into "function" and "Cave", and
        // the name is the token after the keyword.
        tokens.SetWhiteSpaces(" \t\n(),\"");
        tokens.ReadFromString(text);
        for (int at = tokens.Search("function", 0); at >= 0; at = tokens.Search("function", at + 1))
        {
            const char* preset = tokens.Get(at + 1);
            if (!preset)
                break;
            // A preset of that name is defined again in place: loading a
            // script twice does not make every preset twice.
            int slot = -1;
            // LoadEnvironment(name) would find the slot too but would add a reference each time
            // the script is loaded.
            for (int i = 0; i < m_presets.GetSize() && slot < 0; ++i)
                if (m_presets[i] && m_presets[i]->m_szName && _stricmp(m_presets[i]->m_szName, preset) == 0)
                    slot = i;
            const bool made = slot < 0;
            if (made)
                slot = NewPreset(preset);
            else
            {
                // Starting again from the defaults keeps old values out of fields the new
                // definition does not mention. The slot and its references stay, so handles
                // already given out remain valid.
                m_presets[slot]->m_block = DefaultListenerBlock();
                m_nDefiningPreset = slot;
            }
            if (slot < 0)
            {
                // The table is full. Presets read before this point are kept.
                result = -1;
                break;
            }
            // The name found in the text fetches the function, and the call takes no arguments and
            // returns nothing. Its effect comes from s_Set, so m_nDefiningPreset must be set by
            // now.
            lua_getglobal(L, preset);
            if (lua_call(L, 0, 0) != 0)
            {
                // Only a preset created for this definition is removed. One that was there before
                // may have handles in use, so it stays with the fields set up to the error.
                if (made)
                {
                    sdelete(m_presets[slot]);
                    m_presets[slot] = nullptr;
                }
                m_nDefiningPreset = -1;
                cDebugSystem::SendToLog(CH_DS, "Error in %s\n", name);
                result = 0;
                break;
            }
        }
    }
    // Reached on success and on error alike, so no slot is left marked as being defined.
    m_nDefiningPreset = -1;
    FreeBlock(text);
    lua_close(L);
    return result;
    GUARD_END;
}

// A null name or a file that cannot be opened gives 0. Reading the result back passes through
// ClampModulation, so a preset saved with a modulation depth of 0 returns with 0.3.
int cSndDrvDS::SaveEnvironmentScript(const char* name)
{
    GUARD_BEGIN("cSndDrvDS::SaveEnvironmentScript");
    FILE* out = name ? PakFopen(name, "wt") : nullptr;
    if (!out)
        return 0;
    PakFprintf(out, "-- Reverb presets written by the sound driver\n");
    // Gives a value to the name that every preset passes to Type below.
    PakFprintf(out, "%s", "SOUND_ENVIRONMENTSOUND = 0;\nSOUND_ENVIRONMENTREVERB = 1;\nSOUND_OTHER = 2;\n");
    for (int i = 0; i < m_presets.GetSize(); ++i)
    {
        const cPreset* p = m_presets[i];
        // Slot numbers are not written. Presets in slots 0 and 2 come back in slots 0 and 1 when
        // loaded into an empty table, so handles must not be kept across a save and load.
        if (!p)
            continue;
        const EAXLISTENERPROPERTIES& b = p->m_block;
        // The preset's name becomes the function's name, which the loader turns into the preset's
        // name again.
        PakFprintf(out, "\nfunction %s()\n", p->m_szName ? p->m_szName : "");
        PakFprintf(out, "Type(SOUND_ENVIRONMENTREVERB);\n");
        PakFprintf(out, "\tSet(\"ulEnvironment\", \"%u\");\n", b.ulEnvironment);
        PakFprintf(out, "\tSet(\"ulFlags\", \"%u\");\n", b.ulFlags);
        const struct
        {
            const char* key;
            float value;
        } floats[] = {
            {"flEnvironmentSize", b.flEnvironmentSize},   {"flEnvironmentDiffusion", b.flEnvironmentDiffusion},
            {"flDecayTime", b.flDecayTime},               {"flDecayHFRatio", b.flDecayHFRatio},
            {"flDecayLFRatio", b.flDecayLFRatio},         {"flReflectionsDelay", b.flReflectionsDelay},
            {"flReverbDelay", b.flReverbDelay},           {"flEchoTime", b.flEchoTime},
            {"flEchoDepth", b.flEchoDepth},               {"flModulationTime", b.flModulationTime},
            {"flModulationDepth", b.flModulationDepth},   {"flAirAbsorptionHF", b.flAirAbsorptionHF},
            {"flHFReference", b.flHFReference},           {"flLFReference", b.flLFReference},
            {"flRoomRolloffFactor", b.flRoomRolloffFactor},
        };
        // Six decimals are written, so 0.1234567 comes back as 0.123457.
        for (const auto& f : floats)
            PakFprintf(out, "\tSet(\"%s\", \"%f\");\n", f.key, double(f.value));
        // Kept apart from the floats because the loader reads these keys as whole numbers.
        const struct
        {
            const char* key;
            int32_t value;
        } levels[] = {{"lRoom", b.lRoom},
                      {"lRoomHF", b.lRoomHF},
                      {"lRoomLF", b.lRoomLF},
                      {"lReflections", b.lReflections},
                      {"lReverb", b.lReverb}};
        for (const auto& l : levels)
            PakFprintf(out, "\tSet(\"%s\", \"%d\");\n", l.key, int(l.value));
        // The three numbers are parted by blanks as StoreField expects. With components between -1
        // and 1 the text has at most 29 characters, well within what s_Set keeps.
        PakFprintf(out, "\tSet(\"vReflectionsPan\", \"%f %f %f\");\n", double(b.vReflectionsPan.x),
                   double(b.vReflectionsPan.y), double(b.vReflectionsPan.z));
        PakFprintf(out, "\tSet(\"vReverbPan\", \"%f %f %f\");\n", double(b.vReverbPan.x), double(b.vReverbPan.y),
                   double(b.vReverbPan.z));
        PakFprintf(out, "end\n");
    }
    PakFclose(out);
    return 1;
    GUARD_END;
}
