#pragma once
// Shared pieces of the script tests: a fresh arena per test, and a check
// that an operation raised the engine error it should.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "log_fixture.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/script_space.h"
#include "script_registry.h"

// Each case starts on a fresh arena (the reset also empties what earlier
// set-up code left).
class cScriptTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        RestoreStartupRegistry();
        // The static export lists start empty, as in a fresh process.
        ScrDestroyEntries(cClassManager::m_stFnc);
        ScrDestroyEntries(cClassManager::m_stVar);
        ScriptSpace::ResetForTests(ScriptSpace::MODE_RESERVED);
    }
    ScriptSpace& Space() { return ScriptSpace::Get(); }
};

// "0x%08X" of a script word, as the log lines print it.
inline std::string Hex8(uint32_t word)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", word);
    return text;
}

// True when body raised the engine error (a back-trace exception).
template <class Body>
bool RaisesEngineError(Body body)
{
    try
    {
        body();
    }
    catch (cBackTraceException&)
    {
        return true;
    }
    return false;
}

// Counts tracked allocations while it lives; Live() is the tracked bytes
// allocated since it began and not yet freed.
class cTrackMemory
{
public:
    cTrackMemory() : m_nStart(cDebugSystem::m_nAllocated), m_nWas(cDebugSystem::m_bInited)
    {
        cDebugSystem::m_bInited = 1;
    }
    ~cTrackMemory() { cDebugSystem::m_bInited = m_nWas; }
    int Live() const { return cDebugSystem::m_nAllocated - m_nStart; }

private:
    int m_nStart;
    int m_nWas;
};

// The bytes a stream holds.
inline std::vector<uint8_t> Bytes(cByteStream& stream)
{
    return std::vector<uint8_t>(stream.GetBuf(), stream.GetBuf() + stream.GetSize());
}

// A stream reading exactly these bytes.
struct tReader
{
    explicit tReader(std::vector<uint8_t> bytes) : data(std::move(bytes))
    {
        stream.SetBuf(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), 0);
    }
    std::vector<uint8_t> data;
    cByteStream stream;
};

// Appends a little-endian word.
inline void PutWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
