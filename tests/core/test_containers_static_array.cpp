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
    SetMessageBoxAnswer(IDNO);
    EXPECT_THROW(array.Pop(), cBackTraceException);
    std::string log = LogText();
    EXPECT_NE(log.find("!IsEmpty()\n\nIn file '.\\..\\Common\\StaticArray'\nAt line 175\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Caught in function cStaticArray::Pop"), std::string::npos) << log;
    EXPECT_EQ(array.GetCount(), 0u);

    SetMessageBoxAnswer(IDYES);   // execution goes on: a default value, nothing read or changed
    EXPECT_EQ(array.Pop(), nullptr);
    EXPECT_EQ(array.GetCount(), 0u);
    SetMessageBoxAnswer(0);
}
