// The class manager: object indices and slots, creation and removal, the
// record paths, GetInstance, and the registry.
#include <string>

#include "core/memory.h"
#include "script/empty_heap.h"
#include "script/native_call.h"
#include "script/str_hash.h"
#include "test_script_objects.h"

using ScriptClassManager = cManagerTest;

namespace {

// The first test asserts this against cTestBase's replicator, because the index expectations below
// build on the two classes holding 0 and 1.
const int BASE_CLASS = 0;      // registry indices of the test classes
const int DERIVED_CLASS = 1;

// The three words of a reference at address.
std::vector<uint32_t> RefWords(uint32_t address)
{
    // The words lie at byte offsets 0, 4 and 8, so a reference takes 12 bytes.
    ScriptSpace& space = ScriptSpace::Get();
    return {space.Read32(address), space.Read32(address + 4), space.Read32(address + 8)};
}

}   // namespace

// Three creations take 0, 1 and 2. After 1 and 0 are removed, the next three must take 0, 1 and
// then 3, since 2 is still occupied. Slots follow the same rule as indices.
TEST_F(ScriptClassManager, FreedIndicesAndSlotsAreReusedSmallestFirst)
{
    ASSERT_EQ(cTestBase::m_replicator.m_nClassIndex, BASE_CLASS);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), i);
    for (int i = 0; i < 3; ++i)
    {
        cObjRecord* record = Manager().GetObjectA(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_nSlot, i);
        // Slots are 512 bytes (128 words) apart, so object 2 starts 1024 bytes above
        // SCRIPT_SLOT_LOW.
        EXPECT_EQ(record->m_nMemStart, SCRIPT_SLOT_LOW + 512u * i);
        EXPECT_EQ(record->m_nIndex, i);
        EXPECT_EQ(record->m_nMemSize, 12);      // the view's 48 bytes
        EXPECT_EQ(record->m_nScrClass, -1);
        cBaseClass* object = record->m_pObject;
        EXPECT_EQ(object->GetObjID(), i);
        EXPECT_EQ(object->GetClassID(), BASE_CLASS);
        EXPECT_EQ(object->GetModule(), cDebugSystem::GetModuleId());
        // The top is the index of the last word in use: 2 here, for the handle, the still
        // unwritten word 1 and the object index.
        EXPECT_EQ(Memory(i).GetTop(), 2);
        EXPECT_EQ(Memory(i).Word(0), object->GetHandle());
        EXPECT_EQ(Memory(i).Word(1), uint32_t{SCRIPT_UNWRITTEN});
        EXPECT_EQ(Memory(i).Word(2), uint32_t(i));
        EXPECT_EQ(Memory(i).Word(4), uint32_t(i));
    }
    // Read now because the record is gone after the removal; the lookup below needs the handle to
    // show that the object went with it.
    const uint32_t handle1 = Manager().GetObjectA(1)->m_pObject->GetHandle();

    // Freeing 1 before 0 tells smallest-first reuse from oldest-first, which would hand out 1
    // next.
    EXPECT_EQ(Manager().RemoveObject(1), 1);
    EXPECT_EQ(Manager().RemoveObject(0), 1);
    EXPECT_EQ(Manager().RemoveObject(1), 1);   // empty: already free, not freed twice
    // An index past the list or below zero yields 0, while an emptied index within the list still
    // yields 1, as the line above shows.
    EXPECT_EQ(Manager().RemoveObject(3), 0);
    EXPECT_EQ(Manager().RemoveObject(-1), 0);
    EXPECT_EQ(Manager().GetObjectA(1), nullptr);
    EXPECT_EQ(Space().Handles().Lookup(handle1), nullptr);   // the record owned its object

    // The third argument becomes FLAG_SAVED on the record, checked below. The second is 0 for a
    // native class and 1 for a script class.
    EXPECT_EQ(Manager().CreateInstance(DERIVED_CLASS, 0, 1, nullptr), 0);
    EXPECT_EQ(Manager().CreateInstance(-1, 0, 0, nullptr), 1);
    // Getting 3 here also proves that the repeated removal did not put index 1 on the free list
    // twice.
    EXPECT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 3);
    EXPECT_EQ(Manager().GetObjectA(0)->m_nSlot, 0);
    EXPECT_EQ(Manager().GetObjectA(1)->m_nSlot, 1);
    EXPECT_EQ(Manager().GetObjectA(3)->m_nSlot, 3);
    EXPECT_EQ(Manager().GetObjectA(0)->m_nFlags, uint32_t{cObjRecord::FLAG_SAVED});
    // The derived view adds two 4-byte fields to 48 bytes, and 56 / 4 gives 14 words.
    EXPECT_EQ(Manager().GetObjectA(0)->m_nMemSize, 14);
    EXPECT_EQ(Manager().GetObjectA(1)->m_nMemSize, 10);   // a plain cBaseClass
    EXPECT_EQ(Manager().GetObjectA(1)->m_pObject->GetClassID(), -1);
    EXPECT_EQ(Manager().GetObjectCount(), 4);

    // A managed native object without instance set-up: its handle is word 0
    // already, and a given record is the one used.
    cObjRecord* mine = cObjRecord::GetObjRecord(0);
    // The record is passed by address so that the callee can clear the caller's pointer; mine
    // keeps the original value for the comparisons.
    cObjRecord* given = mine;
    EXPECT_EQ(Manager().CreateManaged(BASE_CLASS, 0, 0, &given), mine);
    EXPECT_EQ(mine->m_nIndex, 4);
    EXPECT_EQ(Memory(4).Word(0), mine->m_pObject->GetHandle());
    // The handle is readable in word 0 although the top was not moved: without instance set-up the
    // stack still counts as empty.
    EXPECT_EQ(Memory(4).GetTop(), -1);
}

TEST_F(ScriptClassManager, CreationIsRefusedWithoutAProperClass)
{
    // Taken before any attempt, so the check at the end shows that each refusal released whatever
    // native object it had made.
    const uint32_t handles = Space().Handles().Count();
    GiveTable(cTestDerived::m_replicator, false);   // a table without SCR_EXPORT_BASED
    // Kept so that the table can be destroyed by hand; the replicator's pointer is then cleared,
    // or the next creation would read a destroyed table.
    cExportInf* old = cTestDerived::m_replicator.m_pExportInf;
    EXPECT_EQ(Manager().CreateManaged(DERIVED_CLASS, 0, 0, nullptr), nullptr);
    old->Destroy();
    cTestDerived::m_replicator.m_pExportInf = nullptr;
    EXPECT_EQ(Manager().CreateInstance(DERIVED_CLASS, 0, 0, nullptr), -1);   // no table at all
    EXPECT_EQ(Manager().CreateInstance(2, 0, 0, nullptr), -1);               // past the registry
    EXPECT_EQ(Manager().CreateInstance(1000, 1, 0, nullptr), -1);            // no such script class
    // Class -1 is not among the refused ids: the first test gets a plain cBaseClass for it, so -2
    // is the first bad negative one.
    EXPECT_EQ(Manager().CreateClass(5), nullptr);
    EXPECT_EQ(Manager().CreateClass(-2), nullptr);
    // Both counts are taken before CreateManaged is given -2 further down, so that call cannot add
    // to them.
    EXPECT_EQ(CountOf(LogText(), "Class ID out of range 5\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Class ID out of range -2\n"), 1);

    // A given record is destroyed with a refused native object.
    cObjRecord* given = cObjRecord::GetObjRecord(1);
    EXPECT_EQ(Manager().CreateManaged(-2, 0, 0, &given), nullptr);
    // The pointer is cleared along with the record, so the caller is not left holding a destroyed
    // one.
    EXPECT_EQ(given, nullptr);

    // Script classes: only managed ones that fit an object's memory.
    m_vm->AddClass(MakeScriptClass("cPlain", 64, 0));
    // Sizes are in bytes: 516 makes 129 words, one too many, while the 512 of cFull fill the 128
    // words exactly and put the top at 127.
    m_vm->AddClass(MakeScriptClass("cHuge", 129 * 4));
    m_vm->AddClass(MakeScriptClass("cFull", 128 * 4));
    EXPECT_EQ(Manager().CreateInstance("cPlain", 0, nullptr), -1);
    EXPECT_EQ(Manager().CreateInstance("cHuge", 0, nullptr), -1);
    EXPECT_NE(LogText().find("Script class cHuge needs 129 words, more than an object's 128"), std::string::npos);
    // Index 0 shows that none of the refused creations above kept an index.
    EXPECT_EQ(Manager().CreateInstance("cFull", 0, nullptr), 0);
    EXPECT_EQ(Memory(0).GetTop(), 127);

    EXPECT_EQ(Manager().GetObjectCount(), 1);
    EXPECT_EQ(Space().Handles().Count(), handles);   // no native object left behind
}

// AddScriptClasses numbers the classes in list order, so cC is script class 2. Its instance gets
// 16 words with the top on the last one, and word 1 holds the class's table id instead of
// SCRIPT_UNWRITTEN.
TEST_F(ScriptClassManager, ScriptInstancesTakeTheirClassTableAndConstructor)
{
    AddScriptClasses({"cA", "cB", "cC"});
    const int index = Manager().CreateInstance(2, 1, 1, nullptr);
    ASSERT_EQ(index, 0);
    cObjRecord* record = Manager().GetObjectA(index);
    EXPECT_EQ(record->m_nScrClass, 2);
    EXPECT_EQ(record->m_pScrClass, m_vm->GetClass(2));
    EXPECT_EQ(record->m_nMemSize, 16);
    EXPECT_EQ(Memory(0).GetTop(), 15);
    EXPECT_EQ(Memory(0).Word(1), ScriptTableId(2, -1));
    EXPECT_EQ(Memory(0).Word(2), 0u);
    EXPECT_EQ(record->m_pState->CallStack().GetTop(), 0);   // the null word pushed for the constructor
    EXPECT_EQ(record->ResolveObject(), nullptr);            // no constructor code ran to make one
    // The pointer starts out non-null so that the null below must have been written by
    // GetRecordObject. The call returns 1 because the record exists, even though it has no native
    // object yet.
    cBaseClass placeholder;
    cBaseClass* object = &placeholder;
    EXPECT_EQ(Manager().GetRecordObject(0, &object), 1);
    EXPECT_EQ(object, nullptr);

    // A class without constructor entry is refused and its index freed.
    m_vm->GetClass(1)->m_pTable[0].m_nAddress = -3;
    EXPECT_EQ(Manager().CreateInstance("cB", 0, nullptr), -1);
    EXPECT_NE(LogText().find("Script class cB has no constructor"), std::string::npos);
    // The failed creation had index 1 to give back, and the next one, of cA, takes it.
    EXPECT_EQ(Manager().GetObjectA(1), nullptr);
    EXPECT_EQ(Manager().CreateInstance("cA", 0, nullptr), 1);
}

// A name is looked up among the script classes first and then in m_repHash, not in the registry
// itself. That is why cTestDerived fails by name although class index 1 works elsewhere.
TEST_F(ScriptClassManager, ByNameAScriptClassWinsAndASpaceEndsTheName)
{
    cClassManager::m_repHash = snew<cStrHash>(39);   // the export pass files the names
    cClassManager::m_repHash->Add("cTestBase", BASE_CLASS);
    EXPECT_EQ(Manager().CreateInstance("cTestBase extra words", 0, nullptr), 0);
    EXPECT_EQ(Manager().GetObjectA(0)->m_nScrClass, -1);
    EXPECT_EQ(Manager().CreateInstance("cTestDerived", 0, nullptr), -1);   // registered, not filed
    EXPECT_EQ(Manager().CreateInstance("", 0, nullptr), -1);
    EXPECT_EQ(Manager().CreateInstance(static_cast<const char*>(nullptr), 0, nullptr), -1);

    // Now cTestBase exists both as a filed native class and as script class 1. The same call as
    // before gives a script instance, seen by m_nScrClass being 1 and not -1.
    AddScriptClasses({"cOther", "cTestBase"});
    EXPECT_EQ(Manager().CreateInstance("cTestBase", 0, nullptr), 1);
    EXPECT_EQ(Manager().GetObjectA(1)->m_nScrClass, 1);
}

// A match fills the reference with the object's memory start, its word 1 and its index. Anything
// else writes the three words of none, so a caller does not keep an old target.
TEST_F(ScriptClassManager, GetInstanceFillsTheCanonicalReference)
{
    AddScriptClasses({"c0", "c1", "c2", "c3", "c4", "c5"});
    ASSERT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance(DERIVED_CLASS, 0, 0, nullptr), 1);
    ASSERT_EQ(Manager().CreateInstance(5, 1, 0, nullptr), 2);
    ASSERT_EQ(Manager().CreateInstance(4, 1, 0, nullptr), 3);
    ASSERT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 4);
    // Leaves index 4 as an emptied entry within the list, a different case from index 9, which is
    // past its end.
    Manager().RemoveObject(4);

    const uint32_t ref = Space().Alloc(12);
    const uint32_t none[3] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    struct tCase
    {
        int index, filter;
        bool match;
    };
    // A script instance matches its script class index, a native one its class index negated:
    // object 1 of class 1 matches -1, and object 0 of class 0 matches 0. So filter 0 does not
    // match script instances 2 and 3. The last case is the smallest int, whose negation does not
    // fit in an int.
    const tCase cases[] = {
        {0, 0, true},   {0, -1, false}, {1, 0, false}, {1, -1, true}, {2, 5, true},
        {2, 4, false},  {3, 4, true},   {3, 0, false}, {2, 0, false}, {0, 5, false},
        {4, 0, false},  {9, 0, false},  {-1, 0, false}, {0, -2147483647 - 1, false},
    };
    for (const tCase& c : cases)
    {
        // Word 0 gets a value that neither outcome produces, so a call that writes nothing fails
        // the comparison.
        Space().Write32(ref, 0x11111111u);
        ScrRef target(ref);
        cClassManager::GetInstance(c.index, &target, c.filter);
        std::vector<uint32_t> expected(none, none + 3);
        if (c.match)
        {
            const cObjRecord* record = Manager().GetObjectA(c.index);
            expected = {record->m_nMemStart, record->m_pState->Memory().Word(1), uint32_t(c.index)};
        }
        EXPECT_EQ(RefWords(ref), expected) << c.index << " / " << c.filter;
    }
    // The word 1 of a script instance is its table id.
    ScrRef target(ref);
    cClassManager::GetInstance(3, &target, 4);
    EXPECT_EQ(RefWords(ref)[1], ScriptTableId(4, -1));

    // GetInstance is static and works through this global, so with it null even a matching index
    // and filter must give the empty reference.
    cClassManager* manager = g_pClassManager;
    g_pClassManager = nullptr;
    cClassManager::GetInstance(0, &target, 0);
    EXPECT_EQ(RefWords(ref), std::vector<uint32_t>(none, none + 3));
    // The check above is an EXPECT, not an ASSERT, so a failure still reaches this line and the
    // manager is put back.
    g_pClassManager = manager;
}

// Two ways back to idle are compared. ForceReturn also resets the frame pointer and the current
// state; LatentKill leaves those two as they were.
TEST_F(ScriptClassManager, ForceReturnAndSwitchToBackIdleTheState)
{
    ASSERT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 0);
    cObjRecord* record = Manager().GetObjectA(0);
    cState* state = record->m_pState;
    const uint32_t start = record->m_nMemStart;
    // Gives every register its own non-idle value, so that each field a reset forgets shows up by
    // itself in ExpectIdle.
    auto Busy = [&] {
        state->m_nFP = start + 40;
        state->m_nBP = start + 8;
        state->m_nSavedBP = start + 16;
        state->m_nSavedFP = start + 24;
        state->m_nIP = 17;
        state->m_nSavedIP = 18;
        state->Memory().SetTop(40);
        state->CallStack().Push(5);
        record->m_nCurState = 2;
    };

    Busy();
    // The list holds one object, so 5 and -1 are both outside it and the instruction pointer must
    // keep 17.
    Manager().ForceReturn(5);    // outside the list: nothing
    Manager().ForceReturn(-1);
    EXPECT_EQ(state->m_nIP, 17);
    // Idle on the object's own words; the frame pointer and the current
    // state as given.
    auto ExpectIdle = [&](uint32_t fp, int curState) {
        EXPECT_EQ(state->m_nFP, fp);
        EXPECT_EQ(state->m_nBP, start);
        EXPECT_EQ(state->m_nSavedBP, start);
        EXPECT_EQ(state->m_nSavedFP, start);
        EXPECT_EQ(state->m_nIP, SCR_IP_NONE);
        EXPECT_EQ(state->m_nSavedIP, SCR_IP_NONE);
        // The top is set to the record's size in words: 12, one past the object's own words 0 to
        // 11.
        EXPECT_EQ(state->Memory().GetTop(), 12);
        EXPECT_EQ(state->CallStack().GetTop(), -1);
        EXPECT_EQ(record->m_nCurState, curState);
    };
    Manager().ForceReturn(0);
    ExpectIdle(start, -1);

    // LatentKill drops the wait through the manager: the frame and the
    // state stay.
    Busy();
    cBaseClass* object = record->m_pObject;
    // Puts the object into a wait first, so that LatentKill has one to drop.
    object->Pause(1.0f);
    object->LatentKill();
    EXPECT_EQ(object->IsLatent(), 0);
    ExpectIdle(start + 40, 2);

    // A native object whose view is larger than the memory stops at its last word.
    record->m_nMemSize = 300;
    record->ForceReturn();
    // A size of 300 would put the top outside the 128-word memory, so it is held at the last
    // index, 127.
    EXPECT_EQ(state->Memory().GetTop(), 127);
}

TEST_F(ScriptClassManager, WaitsAndQueriesFindRecordsByIndex)
{
    m_vm->AddClass(MakeScriptClass("cRoot", 64));
    // The native base is set on the root alone, so finding 3 from cTop proves that the walk climbs
    // through cMid to cRoot.
    m_vm->GetClass(0)->m_nNativeBaseFlag = 1;
    m_vm->GetClass(0)->m_nNativeBase = 3;
    m_vm->AddClass(MakeScriptClass("cMid", 64, cScrClass::FLAG_MANAGED, "cRoot"));
    m_vm->AddClass(MakeScriptClass("cTop", 64, cScrClass::FLAG_MANAGED, "cMid"));
    // cLoop and cLoop2 name each other as base. A walk that did not notice the circle would hang
    // the test.
    m_vm->AddClass(MakeScriptClass("cLoop", 64, cScrClass::FLAG_MANAGED, "cLoop2"));
    m_vm->AddClass(MakeScriptClass("cLoop2", 64, cScrClass::FLAG_MANAGED, "cLoop"));
    ASSERT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance("cTop", 0, nullptr), 1);
    ASSERT_EQ(Manager().CreateInstance("cLoop", 0, nullptr), 2);

    EXPECT_EQ(Manager().IsBasedOn(1, "cTop"), 1);
    EXPECT_EQ(Manager().IsBasedOn(1, "cMid"), 1);
    EXPECT_EQ(Manager().IsBasedOn(1, "cRoot"), 1);
    EXPECT_EQ(Manager().IsBasedOn(1, "cOther"), 0);
    EXPECT_EQ(Manager().IsBasedOn(1, "cmid"), 0);
    EXPECT_EQ(Manager().IsBasedOn(2, "cOther"), 0);   // the circle ends
    // The object is a native cTestBase, yet the answer is 0: the query compares script class
    // names.
    EXPECT_EQ(Manager().IsBasedOn(0, "cTestBase"), 0);   // a native instance
    EXPECT_EQ(Manager().IsBasedOn(7, "cTop"), 0);
    // Neither lookup below yields 99, so the values 3 and -1 must have been written by the calls.
    // The base is reported even when the name is not found.
    int native = 99;
    EXPECT_EQ(m_vm->IsBasedOn(2, "cNone", &native), 0);
    EXPECT_EQ(native, 3);
    EXPECT_EQ(m_vm->IsBasedOn(3, "cNone", &native), 0);
    EXPECT_EQ(native, -1);
    EXPECT_EQ(m_vm->IsBasedOn(9, "cTop", &native), 0);
    EXPECT_EQ(m_vm->GetClassID("cMid"), 1);
    EXPECT_EQ(m_vm->GetClassID("cMid and more"), 1);
    // Names must match whole: a space ends the one asked for, but a mere beginning of a class name
    // finds nothing.
    EXPECT_EQ(m_vm->GetClassID("cMi"), -1);
    EXPECT_EQ(m_vm->GetClassID(nullptr), -1);

    // A wait on an object index finds the record's native object.
    ASSERT_EQ(Manager().CreateInstance(DERIVED_CLASS, 0, 0, nullptr), 3);
    cBaseClass* waiter = Manager().GetObjectA(0)->m_pObject;
    waiter->WaitForTarget(3);
    EXPECT_EQ(waiter->GetTarget(), Manager().GetObjectA(3)->m_pObject);
    // An existing record without a native object clears the target, unlike an index with no entry,
    // which leaves it. The wait on 3 is repeated in between to have a target that can stay.
    waiter->WaitForTarget(1);   // a script instance without native object yet
    EXPECT_EQ(waiter->GetTarget(), nullptr);
    waiter->WaitForTarget(3);
    waiter->WaitForTarget(40);  // no entry: the target stays
    EXPECT_EQ(waiter->GetTarget(), Manager().GetObjectA(3)->m_pObject);
    // A script instance whose word 0 holds a live handle resolves once, and
    // an object without index takes word 2.
    cBaseClass* part = snew<cBaseClass>();
    Memory(1).SetWord(0, part->GetHandle());
    cBaseClass* found = nullptr;
    EXPECT_EQ(Manager().GetRecordObject(1, &found), 1);
    EXPECT_EQ(found, part);
    // The object had no index of its own; resolving it copied the 1 from word 2 of the script
    // memory.
    EXPECT_EQ(part->GetObjID(), 1);
    EXPECT_EQ(Manager().GetRecordObject(9, &found), 0);
    EXPECT_EQ(found, part);
    part->DestroyClass();
}

namespace {

// The factory handed to ScrRegisterClass for the extra classes; the record that receives the
// object owns it from then on.
cBaseClass* CreatePlain()
{
    return snew<cBaseClass>();
}

// These stand at file scope because the registry keeps their addresses, as the comparison with
// &g_second shows, and those must outlive the test body.
cClassReplicator g_first("cFirst", 40, "cFirst");
cClassReplicator g_second("cSecond", 40, "cSecond");
cClassReplicator g_third("cThird", 40, "cThird");
cClassReplicator g_late("cLate", 40, "cLate");
cClassReplicator g_later("cLater", 40, "cLater");
cClassReplicator g_last("cLast", 40, "cLast");

}   // namespace

// Removing a module's classes frees their registry indices (the smallest is
// reused first), their tables, their names and the module's objects.
TEST_F(ScriptClassManager, RegistryIndicesOfARemovedModuleAreReused)
{
    // The two test classes hold 0 and 1, so these three registrations take 2, 3 and 4.
    const int first = ScrRegisterClass(&g_first, &cBaseClass::m_replicator, &CreatePlain);
    const int second = ScrRegisterClass(&g_second, &cBaseClass::m_replicator, &CreatePlain);
    const int third = ScrRegisterClass(&g_third, &cBaseClass::m_replicator, &CreatePlain);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(third, 4);
    const unsigned int other = 77;
    // The first and third move to module 77 and the second stays, so the removal has to leave a
    // gap on both sides of a live class.
    g_first.m_nModuleId = other;
    g_third.m_nModuleId = other;
    GiveTable(g_first);
    GiveTable(g_third);
    cClassManager::m_repHash = snew<cStrHash>(39);
    // Same name as g_third but value 9 instead of 4: removal has to compare the value as well as
    // the name, or this entry would be lost.
    cClassManager::m_repHash->Add("cThird", 9);      // another class of the same name stays
    cClassManager::m_repHash->Add("cFirst", first);
    cClassManager::m_repHash->Add("cThird", third);

    ASSERT_EQ(Manager().CreateInstance(first, 0, 0, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 1);
    ASSERT_EQ(Manager().CreateInstance(third, 0, 0, nullptr), 2);
    EXPECT_EQ(Manager().GetObjectA(0)->m_pObject->GetModule(), 77);

    cClassManager::RemoveModuleReplicators(other);
    EXPECT_EQ(Manager().GetObjectA(0), nullptr);
    EXPECT_NE(Manager().GetObjectA(1), nullptr);
    EXPECT_EQ(Manager().GetObjectA(2), nullptr);
    // The entry is emptied, not erased, so that g_second keeps index 3 and indices held elsewhere
    // stay valid.
    EXPECT_EQ((*cClassManager::m_replicators)[first], nullptr);
    EXPECT_EQ((*cClassManager::m_replicators)[second], &g_second);
    EXPECT_EQ(g_first.m_pExportInf, nullptr);
    EXPECT_EQ(cClassManager::m_repHash->Get("cFirst"), nullptr);
    EXPECT_EQ(cClassManager::m_repHash->Get("cThird")->m_nValue, 9);
    EXPECT_EQ(cClassManager::m_repHash->GetNext("cThird", cClassManager::m_repHash->Get("cThird")), nullptr);
    EXPECT_EQ(Manager().CreateInstance(first, 0, 0, nullptr), -1);

    // The freed 2 and 4 are used up in that order before the registry grows to 5.
    EXPECT_EQ(cClassManager::AddReplicator(&g_late), first);
    EXPECT_EQ(cClassManager::AddReplicator(&g_later), third);
    EXPECT_EQ(cClassManager::AddReplicator(&g_last), 5);
    EXPECT_EQ(Manager().CreateInstance(BASE_CLASS, 0, 0, nullptr), 0);
}

// Loading empties the list keeping nothing, so loaded objects take 0, 1, 2
// again; the destructor keeps the indices.
TEST_F(ScriptClassManager, RemovingEverythingCanFreeTheIndices)
{
    // The using-declaration makes RemoveAllObjects callable from the test through the derived
    // type.
    struct cLoading : cClassManager
    {
        using cClassManager::RemoveAllObjects;
    };
    cLoading* manager = snew<cLoading>();
    for (int i = 0; i < 4; ++i)
        manager->CreateInstance(-1, 0, 0, nullptr);
    // Leaves 1 on the free list while 0, 2 and 3 are live. If that entry survived the clearing,
    // the second loop would not count 0, 1, 2, 3.
    manager->RemoveObject(1);
    manager->RemoveAllObjects(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(manager->CreateInstance(-1, 0, 0, nullptr), i);
    EXPECT_EQ(manager->GetObjectCount(), 4);
    const uint32_t handles = Space().Handles().Count();
    sdelete(manager);
    // The four objects created last go with their manager, one handle each.
    EXPECT_EQ(Space().Handles().Count(), handles - 4);
}

// Each static is filled first, so that the nulls checked afterwards are the work of FinalRelease
// and not just initial values.
TEST_F(ScriptClassManager, FinalReleaseEmptiesEverythingStatic)
{
    cClassManager::DefineChannels();
    cClassManager::m_repHash = snew<cStrHash>(39);
    cClassManager::m_repSpace = snew<cEmptyHeap>(100, 20);
    cClassManager::m_coreC = static_cast<int*>(cDebugSystem::SafeMalloc(8));
    cClassManager::m_nImCl = 2;
    // A local object is enough here: it serves to call the virtual ScrExport that builds
    // cBaseClass's table.
    cBaseClass base;
    cBaseClass::m_replicator.m_pExportInf = base.ScrExport();
    cClassManager::FinalRelease();
    EXPECT_EQ(cClassManager::m_stFnc, nullptr);
    EXPECT_EQ(cClassManager::m_stVar, nullptr);
    EXPECT_EQ(cClassManager::m_channels, nullptr);
    EXPECT_EQ(cClassManager::m_repHash, nullptr);
    EXPECT_EQ(cClassManager::m_repSpace, nullptr);
    EXPECT_EQ(cClassManager::m_coreC, nullptr);
    EXPECT_EQ(cClassManager::m_nImCl, 0);
    EXPECT_EQ(cClassManager::m_replicators, nullptr);
    EXPECT_EQ(cBaseClass::m_replicator.m_pExportInf, nullptr);
    EXPECT_EQ(cTestBase::m_replicator.m_pExportInf, nullptr);
}
