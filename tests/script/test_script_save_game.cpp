// The script block of a saved game: a game saved while a script waits
// continues after a restart exactly as the original run; the remap table
// and links; and damaged blocks, which fail with 0 (or the one fatal
// restore error) and never crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_mutator.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_startup.h"
#include "test_script_vm.h"

namespace {

enum
{
    TAG_UPDATE = 1,
    TAG_RESUMED = 7,
};

cBaseClass* g_watched = nullptr;
// 1 when the watched object is exactly 2 s old.
int AtTwo()
{
    return g_watched && g_watched->View()->m_lifeTime == 2.0f ? 1 : 0;
}

std::string Block(cByteStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetBuf()), stream.GetSize());
}

void Patch32(std::string& bytes, size_t at, uint32_t value)
{
    XscPatch32(bytes, at, value);
}

uint32_t Word32(const std::string& bytes, size_t at)
{
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
        w |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
    return w;
}

class ScriptSaveGame : public cVMTest
{
protected:
    void SetUp() override
    {
        cVMTest::SetUp();
        // The export pass files the native class names loading looks up.
        ASSERT_EQ(Manager().ExportClassesNoSave(nullptr), 1);
        g_watched = nullptr;
        cBaseClass::s_ExportStaticFunction(SCR_FN(&AtTwo), cExportKey::ExportFnc("AtTwo", 0, SCR_TYPE_INT, -1, -1),
                                           SCR_CHANNEL_PUBLIC);
    }

    // Update records 1, waits 1.5 s when 2 s old, then records 7; the
    // project is the file "waiter.xsc" of a home directory.
    void WriteAndLoadWaiter()
    {
        cXscModule m;
        cXscCode& c = m.code;
        c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
        c.label("update").op(G0::NOP).op(G0::PUSHK2, TAG_UPDATE).op(G0::NCALLST, STATIC_RECORD);
        c.op(G0::NCALLST, 2).op(G0::JZ, "done");
        c.op(G0::PUSHK2, 1500).op(G0::PUSHK2, CORE_BASE).op(G6::NATIVE, BaseFunction("PauseFix"));
        c.op(G0::PUSHK2, TAG_RESUMED).op(G0::NCALLST, STATIC_RECORD);
        c.label("done").op(G0::POPJMP);
        tXscClass cls = Managed("Waiter", 16, CORE_TEST);
        cls.table = {Own(c.at("init"))};
        cls.hooks = {Own(c.at("update"), 1)};
        m.classes = {cls};
        m.imports = Imports();
        m.imports.push_back(tXscImport(3, "AtTwo"));
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        std::ofstream(m_dir + "/waiter.xsc", std::ios::binary) << m.Bytes();
        ASSERT_EQ(m_vm->SmartLoadPrj("Waiter.xsc", SCR_LOAD_MASK), 1) << LogText();
    }

    // The tags and the ages of every object, frame by frame.
    std::vector<std::string> Trace(int frames)
    {
        std::vector<std::string> trace;
        for (int f = 0; f < frames; ++f)
        {
            g_vmRecord.clear();
            g_pClassManager->UpdateAll(0.5f);
            std::string line;
            for (int tag : g_vmRecord)
                line += std::to_string(tag) + " ";
            for (int i = 0; i < g_pClassManager->GetObjectCount(); ++i)
                if (cObjRecord* record = g_pClassManager->GetObjectA(i))
                    line += "[" + std::to_string(i) + ":" + std::to_string(record->ResolveObject()->View()->m_lifeTime) +
                            (record->ResolveObject()->IsLatent() ? " waits" : "") + "]";
            trace.push_back(line);
        }
        return trace;
    }

    // Loads bytes into the manager: 1, 0, or -1 for the engine error.
    static int TryLoad(const std::string& bytes)
    {
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        cByteStream stream;
        stream.SetBuf(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), 0);
        try
        {
            return g_pClassManager->Load(stream);
        }
        catch (cBackTraceException&)
        {
            return -1;
        }
    }

    // Six native objects; those at 2 and 5 saved, 2 linked to 5 and 5 to 3.
    std::string SavedNatives()
    {
        const int cls = cTestBase::m_replicator.m_nClassIndex;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Manager().CreateInstance(cls, 0, i == 2 || i == 5, nullptr), i);
        auto object = [&](int i) { return Manager().GetObjectA(i)->m_pObject; };
        object(2)->SetTarget(object(5));
        object(5)->SetTarget(object(3));
        object(5)->View()->m_lifeTime = 5.5f;
        cByteStream out;
        EXPECT_EQ(Manager().Save(out), 1);
        return Block(out);
    }
};

TEST_F(ScriptSaveGame, AGameSavedDuringAWaitGoesOnAsTheOriginal)
{
    WriteAndLoadWaiter();
    ASSERT_EQ(Manager().CreateInstance("Waiter", 1, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance(cTestBase::m_replicator.m_nClassIndex, 0, 1, nullptr), 1);
    g_watched = Manager().GetObjectA(0)->ResolveObject();
    Trace(5);   // waiting since 2.0 s, now 2.5 s old
    ASSERT_TRUE(g_watched->IsLatent());

    cByteStream out;
    ASSERT_EQ(Manager().Save(out), 1);
    const std::string saved = Block(out);
    EXPECT_EQ(saved.substr(0, 11), std::string("\1\0\0\0WAITER\0", 11));   // the project, by key
    const std::vector<std::string> original = Trace(6);
    EXPECT_NE(original[1].find(std::to_string(TAG_RESUMED)), std::string::npos);

    RestartScript();
    m_vm = g_pVM;
    EXPECT_EQ(g_pClassManager->GetObjectCount(), 0);
    ASSERT_EQ(TryLoad(saved), 1) << LogText();
    g_watched = nullptr;
    EXPECT_EQ(Trace(6), original);
    EXPECT_EQ(g_pClassManager->GetNewIdx(1), 1);
    EXPECT_TRUE(Idle(g_pVM->GetCurrentState()));

}

// A script object that made a managed member in its constructor and
// stands in a state: loading brings the member back once (from its own
// block, in its own slot and index) and the holder's table follows its state.
TEST_F(ScriptSaveGame, MembersAndStatesComeBackOnce)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("holder").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::PUSHK2, 5).op(G0::NEWOM, 1);
    c.op(G0::POPJMP);
    c.label("worker").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
    tXscClass holder = Managed("Holder", 32, CORE_TEST), worker = Managed("Worker", 16, CORE_TEST);
    holder.table = {Own(c.at("holder"))};
    worker.table = {Own(c.at("worker"))};
    tXscState walk("Walk");
    walk.table = holder.table;
    holder.states = {walk};
    m.classes = {holder, worker};
    m.imports = Imports();
    ASSERT_EQ(Load(m.Bytes()), 1) << LogText();
    ASSERT_EQ(Manager().CreateInstance("Holder", 1, nullptr), 0);
    ASSERT_EQ(Manager().GetObjectCount(), 2);   // the member
    ASSERT_EQ(Manager().SetState(0, "Walk"), 1);
    cByteStream out;
    ASSERT_EQ(Manager().Save(out), 1);
    const std::string saved = Block(out);

    ASSERT_EQ(TryLoad(saved), 1) << LogText();
    ASSERT_EQ(Manager().GetObjectCount(), 2);
    cObjRecord* loadedHolder = Manager().GetObjectA(0);
    cObjRecord* loadedWorker = Manager().GetObjectA(1);
    ASSERT_NE(loadedWorker, nullptr);
    EXPECT_EQ(loadedWorker->m_nScrClass, 1);
    EXPECT_EQ(loadedHolder->m_nCurState, 0);
    EXPECT_EQ(loadedHolder->m_pState->Memory().Word(1), ScriptTableId(0, 0));
    // The member reference is bound to the loaded member.
    EXPECT_EQ(loadedHolder->m_pState->Memory().Word(5), loadedWorker->m_nMemStart);
    EXPECT_EQ(loadedHolder->m_pState->Memory().Word(7), 1u);
    EXPECT_EQ(Manager().IsLoading(), 0);
    // And the loaded game saves the same objects again.
    cByteStream again;
    ASSERT_EQ(Manager().Save(again), 1);
    EXPECT_EQ(Word32(Block(again), 0 + 4), 2u);
}

TEST_F(ScriptSaveGame, RemapTableAndLinks)
{
    const std::string saved = SavedNatives();
    // P = 0 (no project), M = 2, N = 6, then the remap table at the end.
    EXPECT_EQ(Word32(saved, 0), 0u);
    EXPECT_EQ(Word32(saved, 4), 2u);
    EXPECT_EQ(Word32(saved, 8), 6u);
    const int32_t expected[] = {-1, -1, 0, -1, -1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int32_t(Word32(saved, saved.size() - 24 + 4 * i)), expected[i]) << i;
    // Block header of object 2: name length, default state, slot, native, 10 words.
    EXPECT_EQ(Word32(saved, 12), 9u);
    EXPECT_EQ(int32_t(Word32(saved, 16)), -1);
    EXPECT_EQ(Word32(saved, 20), uint32_t(Manager().GetObjectA(2)->m_nSlot));
    EXPECT_EQ(int32_t(Word32(saved, 24)), -1);
    EXPECT_EQ(saved.substr(32, 9), "cTestBase");

    EXPECT_EQ(Manager().GetNewIdx(5), -1);   // before any load
    ASSERT_EQ(TryLoad(saved), 1) << LogText();
    EXPECT_EQ(Manager().GetObjectCount(), 6);   // the list keeps its length
    ASSERT_NE(Manager().GetObjectA(0), nullptr);
    ASSERT_NE(Manager().GetObjectA(1), nullptr);
    EXPECT_EQ(Manager().GetObjectA(2), nullptr);
    EXPECT_EQ(Manager().GetNewIdx(5), 1);
    EXPECT_EQ(Manager().GetNewIdx(3), -1);
    EXPECT_EQ(Manager().GetNewIdx(6), -1);
    cBaseClass* first = Manager().GetObjectA(0)->m_pObject;
    cBaseClass* second = Manager().GetObjectA(1)->m_pObject;
    EXPECT_FLOAT_EQ(second->View()->m_lifeTime, 5.5f);
    EXPECT_EQ(first->GetTarget(), second);      // 2 -> 5 is 0 -> 1
    EXPECT_EQ(second->GetTarget(), nullptr);    // 5 -> 3 (not saved): unchanged
    EXPECT_EQ(cBaseClass::m_loader, nullptr);

    // No flagged objects: M = 0 and N words of -1.
    for (int i = 0; i < 2; ++i)
        Manager().GetObjectA(i)->m_nFlags = 0;
    cByteStream out;
    ASSERT_EQ(Manager().Save(out), 1);
    const std::string none = Block(out);
    ASSERT_EQ(none.size(), 12u + 4u * 6u);
    EXPECT_EQ(Word32(none, 4), 0u);
    EXPECT_EQ(Word32(none, 12), 0xFFFFFFFFu);
}

TEST_F(ScriptSaveGame, DamagedBlocksFailTheLoad)
{
    const std::string saved = SavedNatives();
    const size_t second = saved.size() - 24 - (saved.size() - 24 - 12) / 2;   // blocks are the same size
    ASSERT_EQ(saved.substr(second + 20, 9), "cTestBase");

    struct tCase
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    std::vector<tCase> cases;
    auto patched = [&](size_t at, uint32_t value) {
        std::string b = saved;
        Patch32(b, at, value);
        return b;
    };
    cases.push_back({"N below M", patched(8, 1), "object counts out of range"});
    cases.push_back({"M negative", patched(4, 0xFFFFFFFFu), "object counts out of range"});
    cases.push_back({"N past the block", patched(8, 0x40000000u), "beyond the block"});
    cases.push_back({"name length -5", patched(12, uint32_t(-5)), "class name length out of range"});
    cases.push_back({"name length 300", patched(12, 300), "class name length out of range"});
    cases.push_back({"slot out of range", patched(20, 0x7FFFFFF0u), "slot out of range or in use"});
    cases.push_back({"slot negative", patched(20, 0xFFFFFFFFu), "slot out of range or in use"});
    cases.push_back({"slot in use", patched(second + 8, Word32(saved, 20)), "slot out of range or in use"});
    cases.push_back({"script class out of range", patched(24, 999), "cannot be created"});
    cases.push_back({"state of a native instance", patched(16, 0), "state out of range"});
    std::string unknown = saved;
    unknown[32 + 8] = 'X';
    cases.push_back({"unknown class", unknown, "unknown class cTestBasX"});
    std::string longProject = std::string("\1\0\0\0", 4) + std::string(784, 'p') + std::string(1, '\0') + saved.substr(4);
    cases.push_back({"project name of 784", longProject, "longer than 783"});
    std::string okProject = std::string("\1\0\0\0", 4) + std::string(783, 'p') + std::string(1, '\0') + saved.substr(4);
    for (const tCase& c : cases)
    {
        const size_t before = LogText().size();
        EXPECT_EQ(TryLoad(c.bytes), 0) << c.what;
        EXPECT_NE(LogText().substr(before).find(c.logged), std::string::npos) << c.what << "\n" << LogText().substr(before);
    }
    // 783 characters reach the project loader, which finds nothing to open
    // and no export file to compile against: its own engine error.
    EXPECT_EQ(TryLoad(okProject), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not open script EXPort file!\n"), 1);

    // Every cut fails with 0; the whole block loads.
    for (size_t cut = 0; cut < saved.size(); ++cut)
        EXPECT_EQ(TryLoad(saved.substr(0, cut)), 0) << cut;
    EXPECT_EQ(TryLoad(saved), 1);
}

TEST_F(ScriptSaveGame, GarbageCollectorKindsMustMatch)
{
    WriteAndLoadWaiter();
    ASSERT_EQ(Manager().CreateInstance("Waiter", 1, nullptr), 0);
    cState* state = Manager().GetObjectA(0)->m_pState;
    ASSERT_EQ(state->GC()->GetCount(), 1);   // the native part
    cByteStream out;
    ASSERT_EQ(Manager().Save(out), 1);
    std::string saved = Block(out);
    // The first record's kind: after P and its name, M, N, the header and
    // name, the state's six words, its memory and call-stack words.
    const size_t name = 4 + 7 + 8 + 20 + 9;
    const size_t kind = name + 24 + 4 * size_t(state->Memory().GetTop() + 1) + 4 * size_t(state->CallStack().GetTop() + 1);
    ASSERT_EQ(Word32(saved, kind), uint32_t(SCR_GC_OBJECT));
    Patch32(saved, kind, SCR_GC_STRING_WORD);
    EXPECT_EQ(TryLoad(saved), -1);
    EXPECT_EQ(CountOf(LogText(), "UNABLE to restore Garbage Collector on Loading !\n"), 1);
}

TEST_F(ScriptSaveGame, MutatedBlocksNeverCrash)
{
    WriteAndLoadWaiter();
    ASSERT_EQ(Manager().CreateInstance("Waiter", 1, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance(cTestBase::m_replicator.m_nClassIndex, 0, 1, nullptr), 1);
    Manager().GetObjectA(1)->m_pObject->SetTarget(Manager().GetObjectA(0)->ResolveObject());
    g_watched = Manager().GetObjectA(0)->ResolveObject();
    Trace(5);
    cByteStream out;
    ASSERT_EQ(Manager().Save(out), 1);
    const std::string saved = Block(out);
    cByteMutator mutator(38u);
    int loaded = 0, refused = 0, raised = 0;
    for (int i = 0; i < 1500; ++i)
    {
        const int result = TryLoad(mutator.Mutate(saved, {0, 1, 0xFFFF}, {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 300u}));
        (result == 1 ? loaded : result == 0 ? refused : raised)++;
        // After any outcome the manager loads the good block and runs.
        if (i % 100 == 0)
        {
            ASSERT_EQ(TryLoad(saved), 1) << i;
            Trace(1);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(TryLoad(saved), 1);
}

}   // namespace
