#pragma once
// A writer of export files ("scripter.exp") for the tests and the fuzzing
// seeds, in the layout the class manager's export pass writes: little-endian
// words, names without terminator, the channel records, cBaseClass's class
// record, the other classes, the static counts, the static variables and
// the static functions. A test module with cBaseClass's hooks, two native
// test classes and a few statics comes ready made.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/script_types.h"

struct tExpVar
{
    std::string name;
    uint32_t type;
    int32_t index;                   // byte offset of a member, list position of a static
    uint32_t channel;
    std::vector<uint32_t> values;    // a constant's value
};

struct tExpFnc
{
    std::string name;
    uint32_t result;
    std::vector<uint32_t> params;
    int32_t hook;                    // base hook id, -1 for none
    int32_t index;                   // position in the class's or the static list
    uint32_t channel;
    uint32_t latent;
};

struct tExpClass
{
    std::string name;
    uint32_t size;
    uint32_t channel;
    int32_t base;                    // file class index, -1 for none
    std::vector<tExpVar> vars;
    std::vector<tExpFnc> fncs;
};

struct tExpFile
{
    std::vector<std::string> channels;   // 16-byte records as they stand (id and 12 name bytes)
    std::vector<tExpClass> classes;      // cBaseClass first
    std::vector<tExpVar> staticVars;
    std::vector<tExpFnc> staticFncs;

    static void Word(std::string& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    static std::string Channel(int32_t id, const char* name)
    {
        std::string record;
        Word(record, static_cast<uint32_t>(id));
        char bytes[12] = {};
        memcpy(bytes, name, strnlen(name, sizeof(bytes)));
        record.append(bytes, sizeof(bytes));
        return record;
    }
    static void Var(std::string& out, const tExpVar& v)
    {
        Word(out, v.type);
        Word(out, static_cast<uint32_t>(v.name.size()));
        Word(out, static_cast<uint32_t>(v.index));
        Word(out, v.channel);
        Word(out, static_cast<uint32_t>(v.values.size()));
        out += v.name;
        for (uint32_t value : v.values)
            Word(out, value);
    }
    static void Fnc(std::string& out, const tExpFnc& f)
    {
        Word(out, static_cast<uint32_t>(f.params.size()));
        Word(out, f.result);
        Word(out, static_cast<uint32_t>(f.name.size()));
        Word(out, static_cast<uint32_t>(f.hook));
        Word(out, static_cast<uint32_t>(f.index));
        Word(out, f.channel);
        Word(out, f.latent);
        out += f.name;
        for (uint32_t param : f.params)
            Word(out, param);
    }
    std::string Bytes() const
    {
        std::string out;
        Word(out, static_cast<uint32_t>(channels.size()));
        for (const std::string& channel : channels)
            out += channel;
        Word(out, static_cast<uint32_t>(classes.empty() ? 0 : classes.size() - 1));
        for (const tExpClass& c : classes)
        {
            Word(out, static_cast<uint32_t>(c.fncs.size()));
            Word(out, static_cast<uint32_t>(c.vars.size()));
            Word(out, static_cast<uint32_t>(c.name.size()));
            Word(out, c.size);
            Word(out, c.channel);
            Word(out, static_cast<uint32_t>(c.base));
            out += c.name;
            for (const tExpVar& v : c.vars)
                Var(out, v);
            for (const tExpFnc& f : c.fncs)
                Fnc(out, f);
        }
        Word(out, static_cast<uint32_t>(staticFncs.size()));
        Word(out, static_cast<uint32_t>(staticVars.size()));
        for (const tExpVar& v : staticVars)
            Var(out, v);
        for (const tExpFnc& f : staticFncs)
            Fnc(out, f);
        return out;
    }
};

// The test module: cBaseClass (40 bytes, "m_lifeTime" and the ten hooks
// with the engine's latent flags), "cTestBase" (class 1, based on
// cBaseClass) and "cTestDerived" (class 2, based on cTestBase), a channel
// table of PUBLIC, RENDER and SOUND, and statics: the constant MAX_SPEED
// (5), the variable g_time, and the functions GetInstance(int, object),
// Random(int, int) and SetVolume(float, float).
inline tExpFile ScrTestExportModule()
{
    const uint32_t kVoid = SCR_TYPE_VOID, kFloat = SCR_TYPE_FLOAT, kInt = SCR_TYPE_INT, kObject = SCR_TYPE_OBJECT;
    tExpFile file;
    file.channels = {tExpFile::Channel(0, "PUBLIC"), tExpFile::Channel(1, "RENDER"), tExpFile::Channel(2, "SOUND")};
    tExpClass base{"cBaseClass", 40, 0, -1, {{"m_lifeTime", kFloat, 4, 0, {}}}, {}};
    const struct
    {
        const char* name;
        uint32_t latent;
        int param;
    } hooks[10] = {{"Update", 1, static_cast<int>(kFloat)}, {"Draw", 0, -1},      {"Begin", 0, -1},
                   {"End", 0, -1},                          {"Pause", 1, static_cast<int>(kFloat)},
                   {"Init", 0, -1},                         {"Spawn", 0, -1},     {"Precache", 0, -1},
                   {"WaitForTarget", 1, static_cast<int>(kInt)}, {"PauseFix", 1, static_cast<int>(kInt)}};
    for (int id = 0; id < 10; ++id)
    {
        tExpFnc hook{hooks[id].name, kVoid, {}, id, id, 0, hooks[id].latent};
        if (hooks[id].param >= 0)
            hook.params.push_back(static_cast<uint32_t>(hooks[id].param));
        base.fncs.push_back(hook);
    }
    tExpClass testBase{"cTestBase", 48, 1, 0, {{"m_speed", kInt, 40, 1, {}}, {"m_target", 2, 44, 1, {}}}, {}};
    testBase.fncs = {{"Move", kVoid, {kFloat}, -1, 0, 1, 0},
                     {"Move", kVoid, {kInt, kInt}, -1, 1, 1, 0},
                     {"Aim", kVoid, {kFloat, kFloat}, -1, 2, 1, 0},
                     {"Wait", kVoid, {}, -1, 3, 1, 1},
                     {"Speed", kInt, {}, -1, 4, 1, 0}};
    tExpClass testDerived{"cTestDerived", 52, 2, 1, {{"m_power", kFloat, 48, 2, {}}}, {{"Boost", kFloat, {kInt}, -1, 0, 2, 0}}};
    file.classes = {base, testBase, testDerived};
    file.staticVars = {{"MAX_SPEED", kInt, 0, 0, {5}}, {"g_time", kFloat, 1, 0, {}}};
    file.staticFncs = {{"GetInstance", kVoid, {kInt, kObject}, -1, 0, 0, 0},
                       {"Random", kInt, {kInt, kInt}, -1, 1, 0, 0},
                       {"SetVolume", kVoid, {kFloat, kFloat}, -1, 2, 2, 0}};
    return file;
}

// The script machine benchmark's module: cBaseClass, "cBenchVm" (class 1,
// based on it, no variables) with the member "Scale" float(float), and the
// static "Sink" void(int).
inline tExpFile ScrBenchExportModule()
{
    tExpFile file = ScrTestExportModule();
    tExpClass bench{"cBenchVm", 40, 0, 0, {}, {{"Scale", SCR_TYPE_FLOAT, {SCR_TYPE_FLOAT}, -1, 0, 0, 0}}};
    file.classes = {file.classes[0], bench};
    file.staticVars = {};
    file.staticFncs = {{"Sink", SCR_TYPE_VOID, {SCR_TYPE_INT}, -1, 0, 0, 0}};
    return file;
}
