// cStaticArray: stack use, the shifting and the filling removals, and the
// assertion on popping an empty array.
#include <string>
#include <vector>

#include "core/static_array.h"
#include "log_fixture.h"
#include "platform/message_box.h"

namespace {

typedef cStaticArray<char, 8> tChars;

std::string Contents(const tChars& array)
{
    std::string text;
    for (unsigned i = 0; i < array.GetCount(); ++i)
        text += array[i];
    return text;
}

// Text may have at most 8 characters, the capacity of tChars; the array is returned by value, so
// each case works on a fresh one.
tChars Make(const std::string& text)
{
    tChars array;
    for (char c : text)
        array.Add(c);
    return array;
}

}   // namespace

TEST(ContainersStaticArray, PushPopAndFillingToCapacity)
{
    tChars array;
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.IsEmpty(), 1);
    EXPECT_EQ(array.GetMaxSize(), 8);
    array.Push('a');
    array.Push('b');
    array.Push('c');
    EXPECT_EQ(array.Pop(), 'c');
    EXPECT_EQ(Contents(array), "ab");
    EXPECT_EQ(array.Pop(), 'b');
    EXPECT_EQ(Contents(array), "a");

    // Filling up to exactly the last slot is allowed and raises no assertion; only the element
    // after that would be refused.
    tChars full = Make("abcdefgh");
    EXPECT_EQ(static_cast<int>(full.GetCount()), full.GetMaxSize());
}

TEST(ContainersStaticArray, InsertAndRemoveTable)
{
    struct tCase
    {
        const char* start;
        char op;   // 'i' InsertAt of x, 'r' RemoveAt, 'm' Remove
        unsigned index;
        const char* expect;
    };
    // The removals differ in how they close the gap. From "abc" at index 0, RemoveAt moves the
    // last element in and gives "cb", while Remove shifts the rest down and gives "bc". InsertAt
    // accepts an index equal to the count and then appends.
    const tCase cases[] = {
        {"ab", 'i', 0, "xab"}, {"ab", 'i', 1, "axb"},  {"ab", 'i', 2, "abx"},  {"", 'i', 0, "x"},
        {"abc", 'r', 0, "cb"}, {"abc", 'r', 1, "ac"},  {"abc", 'r', 2, "ab"},  {"a", 'r', 0, ""},
        {"abc", 'm', 0, "bc"}, {"abc", 'm', 1, "ac"},  {"abc", 'm', 2, "ab"},  {"a", 'm', 0, ""},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.start) + " " + c.op + " " + std::to_string(c.index));
        tChars array = Make(c.start);
        if (c.op == 'i')
            array.InsertAt(c.index, 'x');
        else if (c.op == 'r')
            array.RemoveAt(c.index);
        else
            array.Remove(c.index);
        EXPECT_EQ(Contents(array), c.expect);
    }
}

using ContainersStaticArrayLog = cLogTest;

TEST_F(ContainersStaticArrayLog, PopOnEmptyAssertsAndChangesNothing)
{
    cStaticArray<int*, 4> array;
    // Answering No turns the failed assertion into an exception, which the guard of Pop names in
    // the log. The element type is a pointer, so the default value returned after Yes can be
    // checked as null.
    SetMessageBoxAnswer(IDNO);
    EXPECT_THROW(array.Pop(), cBackTraceException);
    std::string log = LogText();
    EXPECT_NE(log.find("!IsEmpty()\n\nIn file '.\\..\\Common\\StaticArray'\nAt line 175\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Caught in function cStaticArray::Pop"), std::string::npos) << log;
    EXPECT_EQ(array.GetCount(), 0u);

    SetMessageBoxAnswer(IDYES);   // execution goes on: a default value, nothing read or changed
    EXPECT_EQ(array.Pop(), nullptr);
    EXPECT_EQ(array.GetCount(), 0u);
    // Puts the answer back to 0 so that Yes does not stay in force after this test.
    SetMessageBoxAnswer(0);
}

TEST_F(ContainersStaticArrayLog, WritesBeyondTheSlotsAndRemovalsFromEmptyAreRefused)
{
    // A guard word right behind the array: nothing may write into it.
    struct tFenced
    {
        cStaticArray<int, 2> array;
        // Members are laid out in declaration order, so the fence has to stay declared after the
        // array to lie behind it.
        int fence = 0x5A5A5A5A;
    } f;
    SetMessageBoxAnswer(IDYES);   // the assertion is answered so that execution goes on
    f.array.Add(1);
    f.array.Push(2);
    f.array.Add(3);
    f.array.Push(4);
    f.array.InsertAt(0, 5);
    EXPECT_EQ(f.array.GetCount(), 2u);
    EXPECT_EQ(f.array[0], 1);
    EXPECT_EQ(f.array[1], 2);
    EXPECT_EQ(f.fence, 0x5A5A5A5A);

    // Frees one slot first, so that the following InsertAt is refused for its index and not
    // because the array is full.
    f.array.Pop();
    f.array.InsertAt(3, 6);   // beyond the contents
    EXPECT_EQ(f.array.GetCount(), 1u);

    // This call removes the one element left; the next two meet an empty array and must leave the
    // count at 0 instead of wrapping the unsigned value.
    f.array.Remove(0);
    f.array.Remove(0);
    f.array.RemoveAt(0);
    EXPECT_EQ(f.array.GetCount(), 0u);
    EXPECT_EQ(f.array.IsEmpty(), 1);
    f.array.Add(7);   // still usable
    EXPECT_EQ(f.array[0], 7);
    EXPECT_EQ(f.fence, 0x5A5A5A5A);
    // Six refusals: Add, Push and InsertAt on the full array, InsertAt beyond the contents, then
    // Remove and RemoveAt on the empty one.
    EXPECT_EQ(CountOf(LogText(), "Continue anyway?"), 6);

    // Answered No: an engine error through the guard of Push.
    cStaticArray<int, 1> one;
    one.Add(1);
    SetMessageBoxAnswer(IDNO);
    EXPECT_THROW(one.Push(2), cBackTraceException);
    EXPECT_NE(LogText().find("Caught in function cStaticArray::Push"), std::string::npos);
    // The refused Push must leave the count as it was even though it ends in an exception.
    EXPECT_EQ(one.GetCount(), 1u);
    SetMessageBoxAnswer(0);
}
