// The data-item text file: reading, the writer's layout, errors of broken
// texts, the header, conversion and the pool's own file.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "data_item_test_support.h"
#include "platform/process_info.h"

namespace {

// The text a file holds.
std::string Saved(cDataItemFile& file, const std::string& path)
{
    // ASSERT cannot be used in a function that returns a value. A failed Save is recorded as a
    // test failure and the function goes on to return whatever the path holds.
    EXPECT_EQ(file.Save(path.c_str()), 1);
    return ReadWholeFile(path);
}

// A file that reads the sample (and mesh and header items).
void DeclareAll(cDataItemFile& file)
{
    // Declarations have to come before Load, which looks up every item name of the text in the
    // file's own pool.
    file.DeclareHeader();
    DeclareSampleItems(file.GetDefPool());
    DeclareMeshItems(file.GetDefPool());
}

// A root named "root" holding the item.
cDataItemNode* RootWith(cDataItem* item)
{
    cDataItemNode* root = static_cast<cDataItemNode*>(cDataItemDefPool::CreateItem("root", cDataItem::NODE));
    // The root takes over the item. Callers pass the root on to SetRoot and do not destroy it
    // themselves.
    root->Set(item, -1);
    return root;
}

}   // namespace

// The sample (comments, properties, bases, a date, composites, a sub node)
// loads through the declared pool, is written in the documented layout byte
// for byte, and loads back to the same text. So does its CR LF form.
TEST_F(cDataItemTest, SampleLoadsSavesInTheLayoutAndReloads)
{
    cDataItemFile file;
    DeclareAll(file);
    // LoadText answers with the error message, so an empty string means the text loaded.
    ASSERT_EQ(LoadText(file, SampleDataItemText()), "");
    const cDataItemNode* root = file.GetDataRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "sample");
    EXPECT_STREQ(root->GetUserNameA(), "demo");
    ASSERT_EQ(root->GetItemCount(), 8);

    auto* values = static_cast<const cDataItemInt*>(root->Get("values", nullptr, 0));
    ASSERT_EQ(values->GetItemCount(), 6);
    const int expected[] = {5, 15, 31, -12, 8, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values->Get(i), expected[i]);
    auto* weights = static_cast<const cDataItemFloat*>(root->Get("weights", nullptr, 0));
    EXPECT_EQ(weights->Get(0), 150.0f);
    EXPECT_EQ(weights->Get(1), -0.5f);
    // With a null name the search goes by user name alone.
    auto* pos = static_cast<const cDataItemCustom*>(root->Get(nullptr, "corner", 0));
    ASSERT_EQ(pos->GetItemCount(), 2);
    // A composite stores its values by field: the sub item is the column and the index inside it
    // the tuple. This is the third float of the second tuple.
    EXPECT_EQ(static_cast<const cDataItemFloat*>(pos->GetSubItem(2))->Get(1), 6.5f);
    auto* pair = static_cast<const cDataItemCustom*>(root->Get("pair", nullptr, 0));
    ASSERT_EQ(pair->GetSubItemCount(), 4);
    EXPECT_STREQ(static_cast<const cDataItemString*>(pair->GetSubItem(3))->Get(0), "two");
    auto* inner = static_cast<const cDataItemInt*>(root->Get("values", nullptr, 1));
    EXPECT_EQ(inner, values) << "the direct item comes first";
    auto* group = static_cast<const cDataItemNode*>(root->Get("group", "inner", 0));
    EXPECT_EQ(static_cast<const cDataItemInt*>(group->Get("values", nullptr, 0))->Get(0), 42);

    const std::string first = Saved(file, Path("saved.dat"));
    EXPECT_EQ(first, SampleDataItemSaved());

    // Definitions belong to one file object, so the second file needs its own. Saving what it
    // loaded must give the same bytes again, which shows that writing loses nothing the reader can
    // see.
    cDataItemFile again;
    DeclareAll(again);
    ASSERT_EQ(again.Load(Path("saved.dat").c_str()), 1);
    EXPECT_EQ(Saved(again, Path("again.dat")), first);

    std::string crlf;
    for (char c : SampleDataItemText())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // This file object already holds a tree. The load has to replace it, not add to it, or the
    // saved text would differ from the first.
    ASSERT_EQ(LoadText(again, crlf, "crlf.dat"), "");
    EXPECT_EQ(Saved(again, Path("crlf_saved.dat")), first);
}

TEST_F(cDataItemTest, UndeclaredItemAbortsWithItsLine)
{
    cDataItemFile file;
    DeclareSampleItems(file.GetDefPool());
    const std::string text = "root\n{\n\tvalues { 1 }\n\t// a comment\n\tgroup\n\t{\n\t\tnothing { 1 }\n\t}\n}\n";
    EXPECT_EQ(LoadText(file, text, "model.dat"), "item 'nothing' not declared");
    EXPECT_NE(LogText().find("model.dat(7) : error : item 'nothing' not declared\n"), std::string::npos);
    EXPECT_NE(LogText().find("cannot continue\n"), std::string::npos);
    // The tree stays as far as it was read.
    ASSERT_NE(file.GetDataRoot(), nullptr);
    EXPECT_NE(file.GetDataRoot()->Get("values", nullptr, 0), nullptr);
    // A missing file gives 0 without throwing, while a text that cannot be read as items throws;
    // callers have to handle both.
    EXPECT_EQ(file.Load(Path("missing.dat").c_str()), 0) << "a missing file is no error";
}

// Broken texts: each gives its error (or loads), never more.
TEST_F(cDataItemTest, BrokenTextsGiveTheirErrors)
{
    for (const tDataItemCase& c : DataItemCorpus())
    {
        // A new file for each case keeps one text's tree and definitions from affecting the next.
        cDataItemFile file;
        DeclareAll(file);
        // Texts that are odd but acceptable have an empty error in the table. Bad counts and
        // widths are among the things that only warn, as the log is checked for below.
        EXPECT_EQ(LoadText(file, c.text), c.error) << c.name;
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("warning : invalid item count 70000 ignored\n"), std::string::npos);
    EXPECT_NE(log.find("warning : invalid item count 0 ignored\n"), std::string::npos);
    EXPECT_NE(log.find("warning : invalid custom width 1000000 ignored\n"), std::string::npos);
}

TEST_F(cDataItemTest, CountsAndWidthsFromProperties)
{
    cDataItemFile file;
    DeclareAll(file);
    ASSERT_EQ(LoadText(file, "r { values (count:20) { 1 2 3 4 5 } weights (count:0) { 1 2 } "
                             "pos (width:2, count:1) { 1 2 3 4 5 6 } tags (width:3) { a } }\n"),
              "");
    const cDataItemNode* root = file.GetDataRoot();
    // The count property does not fix the size: 20 announced and 5 given makes 5, and a count of 0
    // is ignored with a warning while both values are kept.
    EXPECT_EQ(root->Get("values", nullptr, 0)->GetItemCount(), 5);
    EXPECT_EQ(root->Get("weights", nullptr, 0)->GetItemCount(), 2);
    auto* pos = static_cast<const cDataItemCustom*>(root->Get("pos", nullptr, 0));
    EXPECT_EQ(pos->GetWidth(), 2);
    // Width 2 times the 3 floats of "pos" makes 6 sub items, so the six numbers fill one tuple and
    // the last lands in sub item 5.
    ASSERT_EQ(pos->GetSubItemCount(), 6);
    EXPECT_EQ(pos->GetItemCount(), 1);
    EXPECT_EQ(static_cast<const cDataItemFloat*>(pos->GetSubItem(5))->Get(0), 6.0f);
    EXPECT_EQ(root->Get("tags", nullptr, 0)->GetWidth(), 1) << "plain items ignore a width";
    EXPECT_EQ(CountOf(LogText(), "warning : invalid item count 0 ignored"), 1);

    // A width below 1 is only a warning.
    ASSERT_EQ(LoadText(file, "r { pos (width:0) { 1 2 3 } }\n"), "");
    // The width stays at 1, so the three numbers fill exactly one tuple.
    EXPECT_EQ(CountOf(LogText(), "warning : invalid custom width 0 ignored"), 1);
}

// An item holds at most 65535 values: the 65536th is an error, not a wrap.
TEST_F(cDataItemTest, TheValueAfter65535IsAnError)
{
    // The braces are left open so that the same prefix serves for the full list and for the list
    // with one value more.
    std::string text = "root { values { ";
    for (int i = 0; i < 65535; ++i)
        text += "1 ";
    cDataItemFile file;
    DeclareAll(file);
    ASSERT_EQ(LoadText(file, text + "} }\n"), "");
    EXPECT_EQ(file.GetDataRoot()->Get("values", nullptr, 0)->GetItemCount(), 65535);
    EXPECT_EQ(LoadText(file, text + "2 } }\n"), "item 'values' holds more than 65535 values");
}

TEST_F(cDataItemTest, ScannerNumberAndTokenCases)
{
    cTestDataItemFile file;
    const std::string path = Path("scan.dat");
    // The same path is rewritten and opened again for every case, with a single Close at the end
    // of the test, so OpenRead has to accept a new file while one is open. The ASSERT leaves just
    // this lambda, not the test.
    auto open = [&](const std::string& text) {
        WriteText(path, text);
        ASSERT_EQ(file.OpenRead(path.c_str()), 1);
    };
    struct
    {
        // The prefix picks the base: 0b101 is 5, 0o17 is 15, 0x1F is 31. A leading zero alone does
        // not mean octal, so 08 is 8. Scanning stops at the first character that is no digit of
        // the base: 0b102 yields 2 and leaves "2" to be read.
        const char* text;
        int value;
        unsigned short base;
        const char* rest;   // the next token
    } ints[] = {
        {"0b101 x", 5, 2, "x"},    {"0o17 x", 15, 8, "x"},   {"0x1F x", 31, 16, "x"},   {"0x1f x", 31, 16, "x"},
        {"-12 x", -12, 10, "x"},   {"08 x", 8, 10, "x"},      {"0 x", 0, 10, "x"},       {"+7x", 7, 10, "x"},
        {"0x x", 0, 16, "x"},      {"0b102", 2, 2, "2"},     {"0y", 0, 10, "y"},         {"99999999999 x", INT32_MAX, 10, "x"},
        {"0xFFFFFFFF x", -1, 16, "x"}, {"1/*c*/2 x", 12, 10, "x"}, {"3//c\n4 x", 34, 10, "x"},
    };
    for (const auto& c : ints)
    {
        open(c.text);
        unsigned short base = 0;
        EXPECT_EQ(file.ScanInt(&base), c.value) << c.text;
        EXPECT_EQ(base, c.base) << c.text;
        // Reading the next token checks that the number scan used up neither too much nor too
        // little of the text.
        const char* next = file.ScanToken();
        EXPECT_STREQ(next ? next : "(end)", c.rest) << c.text;
    }
    struct
    {
        // A second point ends the number, so "1.2.3" gives 1.2 and leaves ".3". An exponent too
        // large for a float gives infinity, and a number may end with the text itself.
        const char* text;
        float value;
        const char* rest;
    } floats[] = {
        {"1.5e2 x", 150.0f, "x"}, {"-.5 x", -0.5f, "x"}, {"1.2.3", 1.2f, ".3"}, {"2E-1 x", 0.2f, "x"},
        {"+3 x", 3.0f, "x"},      {"1e99 x", HUGE_VALF, "x"}, {"7", 7.0f, "(end)"},
    };
    for (const auto& c : floats)
    {
        open(c.text);
        EXPECT_FLOAT_EQ(file.ScanFloat(), c.value) << c.text;
        const char* next = file.ScanToken();
        EXPECT_STREQ(next ? next : "(end)", c.rest) << c.text;
    }
    struct
    {
        const char* text;
        const char* tokens;   // the tokens, joined by '|'
    } tokens[] = {
        {"abc.d_1 rest", "abc.d_1|rest"},  {"-12.5x", "-12.5|x"},   {"::{ }", "::{|}"},   {"){", "){"},
        {"\"x\"", "\"|x|\""},              {"a/*c*/b", "ab"},       {"a//c\nb", "ab"},   {"a/b", "a|/|b"},
        {"_x9 /*/ y", "_x9|y"},            {"a\r\nb", "a|b"},       {"", ""},
    };
    for (const auto& c : tokens)
    {
        open(c.text);
        std::string joined;
        while (const char* t = file.ScanToken())
            joined += (joined.empty() ? "" : "|") + std::string(t);
        EXPECT_EQ(joined, c.tokens) << c.text;
    }
    open("  \"two words\" \"\"");
    // Strings come back without their quotes. An empty string and the end of the text are
    // different answers: "" and null.
    EXPECT_STREQ(file.ScanString(), "two words");
    EXPECT_STREQ(file.ScanString(), "");
    EXPECT_EQ(file.ScanString(), nullptr);
    open("abc");
    EXPECT_STREQ(file.ScanToken(), "abc");
    // With null, PutBackToken returns the token just read, so the next scan gives "abc" again.
    file.PutBackToken(nullptr);
    EXPECT_STREQ(file.ScanToken(), "abc");
    file.Close();
}

// The writer's layout, value by value.
TEST_F(cDataItemTest, WriterLayout)
{
    // The file here has no declarations: writing needs the tree alone, while reading needs the
    // pool. The tree goes to a file object local to the lambda, so the item must not be used after
    // the call.
    auto saved = [&](cDataItem* item) {
        cTestDataItemFile file;
        file.SetRoot(RootWith(item));
        return Saved(file, Path("layout.dat"));
    };
    auto ints = [](int count) {
        auto* item = static_cast<cDataItemInt*>(cDataItemDefPool::CreateItem("vals", cDataItem::INT));
        for (int i = 1; i <= count; ++i)
            item->Set(i, -1);
        return item;
    };
    // The count is written when there is more than one value, so a single value below has no
    // property list.
    EXPECT_EQ(saved(ints(3)), "root\n{\n\tvals (count:3)\t{\t1 2 3 }\n}\n");
    EXPECT_EQ(saved(ints(1)), "root\n{\n\tvals\t{\t1 }\n}\n");
    // Eight values are the most that stay on one line; with nine, each value gets a line of its
    // own.
    EXPECT_EQ(saved(ints(8)), "root\n{\n\tvals (count:8)\t{\t1 2 3 4 5 6 7 8 }\n}\n");
    EXPECT_EQ(saved(ints(9)),
              "root\n{\n\tvals (count:9)\n\t{\n\t\t1\n\t\t2\n\t\t3\n\t\t4\n\t\t5\n\t\t6\n\t\t7\n\t\t8\n\t\t9\n\t}\n}\n");

    auto* tiny = static_cast<cDataItemFloat*>(cDataItemDefPool::CreateItem("f", cDataItem::FLOAT));
    // Floats are written with six decimals and no exponent. -0.0000004 rounds to zero and loses
    // its sign, while -0.000001 is the smallest step that still shows.
    tiny->Set(-0.0000004f, -1);
    tiny->Set(-0.000001f, -1);
    tiny->Set(1e6f, -1);
    EXPECT_EQ(saved(tiny), "root\n{\n\tf (count:3)\t{\t0.000000 -0.000001 1000000.000000 }\n}\n");

    cDataItemDefPool pool;
    pool.AddItemDef("uv", cDataItem::FLOAT, cDataItem::INT, -1);
    auto* uv = static_cast<cDataItemCustom*>(pool.CreateItem("uv"));
    uv->SetUserName("map");
    // Both fields need a value at index 0 to make one complete tuple. On the line, the fields of a
    // tuple are parted by a tab, where plain values are parted by a blank.
    static_cast<cDataItemFloat*>(uv->GetSubItem(0))->Set(0.5f, 0);
    static_cast<cDataItemInt*>(uv->GetSubItem(1))->Set(3, 0);
    EXPECT_EQ(saved(uv), "root\n{\n\tuv (name:\"map\")\t{\t0.500000\t3 }\n}\n");

    auto* words = static_cast<cDataItemLiteral*>(cDataItemDefPool::CreateItem("w", cDataItem::LITERAL));
    words->Set("a_b", -1);
    auto* texts = static_cast<cDataItemString*>(cDataItemDefPool::CreateItem("s", cDataItem::STRING));
    texts->Set("with blank", -1);
    // A null string is written as "", so after reading back it cannot be told from an empty one.
    texts->Set(nullptr, -1);
    cDataItemNode* root = RootWith(words);
    root->Set(texts, -1);
    // A node without items still gets its braces, as the reader needs a body after each name.
    root->Set(cDataItemDefPool::CreateItem("empty", cDataItem::NODE), -1);
    cTestDataItemFile file;
    file.SetRoot(root);
    EXPECT_EQ(Saved(file, Path("words.dat")),
              "root (count:3)\n{\n\tw\t{\ta_b }\n\ts (count:2)\t{\t\"with blank\" \"\" }\n\tempty\n\t{\n\t}\n}\n");
}

// Values the format cannot hold are errors of the writer; the file is closed.
TEST_F(cDataItemTest, WriterRefusesWhatCannotBeReadBack)
{
    struct
    {
        // A literal is written without quotes, so it must read back as one word: a leading digit,
        // a blank or no characters at all would break that. A string may hold blanks but no quote,
        // since the format has no way to escape one.
        cDataItem::Type type;
        const char* value;
        const char* error;
    } cases[] = {
        {cDataItem::LITERAL, "9lives", "invalid literal '9lives'"},
        {cDataItem::LITERAL, "two words", "invalid literal 'two words'"},
        {cDataItem::LITERAL, "", "invalid literal ''"},
        {cDataItem::STRING, "say \"hi\"", "invalid string 'say \"hi\"'"},
    };
    for (const auto& c : cases)
    {
        auto* item = static_cast<cDataItemLiteral*>(cDataItemDefPool::CreateItem("v", c.type));
        item->Set(c.value, -1);
        cTestDataItemFile file;
        file.SetRoot(RootWith(item));
        EXPECT_THROW(file.Save(Path("bad.dat").c_str()), cBackTraceException) << c.value;
        EXPECT_NE(LogText().find(std::string("bad.dat(3) : error : ") + c.error + "\n"), std::string::npos) << c.error;
        cDebugSystem::EnableMsgStorage(0);
    }
    cTestDataItemFile none;
    EXPECT_EQ(none.Save(Path("none.dat").c_str()), 0) << "no root";
    cTestDataItemFile unwritable;
    unwritable.SetRoot(RootWith(cDataItemDefPool::CreateItem("v", cDataItem::INT)));
    EXPECT_EQ(unwritable.Save(Path("no/such/folder.dat").c_str()), 0);
    // /dev/full opens normally and refuses the data when it is written out, so Save has to look at
    // the outcome of the writing and not just of the opening.
    EXPECT_EQ(unwritable.Save("/dev/full"), 0) << "a failed write is reported";
}

// Long texts: Printf writes all of them; trace messages are cut, not overrun.
TEST_F(cDataItemTest, LongTextsAreWrittenWholeAndMessagesCut)
{
    const std::string word(3000, 'w');
    auto* text = static_cast<cDataItemString*>(cDataItemDefPool::CreateItem("s", cDataItem::STRING));
    text->Set(word.c_str(), -1);
    cTestDataItemFile file;
    file.SetRoot(RootWith(text));
    EXPECT_EQ(Saved(file, Path("long.dat")), "root\n{\n\ts\t{\t\"" + word + "\" }\n}\n");

    auto* bad = static_cast<cDataItemLiteral*>(cDataItemDefPool::CreateItem("w", cDataItem::LITERAL));
    // The leading 9 makes the literal invalid, and its 3001 characters make the message longer
    // than the limit.
    bad->Set(("9" + word).c_str(), -1);
    file.SetRoot(RootWith(bad));
    EXPECT_THROW(file.Save(Path("long.dat").c_str()), cBackTraceException);
    const std::string log = LogText();
    const size_t at = log.find(" : error : invalid literal '9www");
    ASSERT_NE(at, std::string::npos);
    // " : error : " has 11 characters, so the message text starts at at + 11. The limit covers
    // this text alone, without the path, the line number or the closing line end.
    EXPECT_EQ(log.find('\n', at) - (at + 11), static_cast<size_t>(DATA_ITEM_MESSAGE_MAX));
}

TEST_F(cDataItemTest, CompositeWithoutSubItemsMeetingValuesIsAnError)
{
    cTestDataItemFile file;
    const std::string path = Path("bare.dat");
    WriteText(path, "{ 1 2 }\n");
    ASSERT_EQ(file.OpenRead(path.c_str()), 1);
    // The item is built directly because the pool gives no item for a definition without types.
    // Its name counts as read already, so the text starts at the brace, and the first value finds
    // no field to go to.
    cDataItemCustom bare("bare");
    EXPECT_THROW(bare.Load(&file), cBackTraceException);
    EXPECT_NE(LogText().find("bare.dat(1) : error : invalid item 'bare' parameter '1'\n\n"), std::string::npos);
    file.Close();
}

TEST(cDataItemFileNames, GetFileNameTable)
{
    struct
    {
        // Both kinds of slash end a folder, and just the last extension is cut: "x.tar.gz" gives
        // "x.tar". A point in a folder name does not count, but one that starts the file name
        // does, so ".hidden" leaves nothing.
        const char* path;
        const char* name;
    } table[] = {
        {"data\\models\\model.dat", "model"}, {"data/models/model.dat", "model"}, {"model", "model"},
        {"dir.d\\name", "name"},              {"x.tar.gz", "x.tar"},              {"dir/", ""},
        {".hidden", ""},                      {"", ""},
    };
    for (const auto& row : table)
        EXPECT_STREQ(cDataItemFile::GetFileName(row.path), row.name) << row.path;
}

// The header: author (now, this computer), source (its time and path) and
// generator (the running program, found from the command line).
TEST_F(cDataItemTest, HeaderNamesAuthorSourceAndGenerator)
{
    const std::string source = Path("source.txt");
    WriteText(source, "old data");
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    char exe[4096] = {};
    // readlink does not terminate its result. The zeroed buffer and the size less one make sure a
    // terminator is there; the host name is read the same way because it may be cut without one.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);

    cDataItemFile file;
    file.DeclareHeader();
    file.DeclareHeader();   // names already declared are kept
    // Taken before the call, so the author's date, which is the current time, cannot be smaller.
    const time_t before = time(nullptr);
    file.LoadHeader(source.c_str(), GetCommandLineA(), "model");
    const cDataItemNode* root = file.GetDataRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "model");
    // The root's user name is the source's file name without folder and extension.
    EXPECT_STREQ(root->GetUserNameA(), "source");
    ASSERT_EQ(root->GetItemCount(), 3);
    // Header items are composites with the date in sub item 0 and the text in sub item 1; i is the
    // position under the root.
    auto date = [&](int i) {
        return static_cast<const cDataItemDate*>(static_cast<const cDataItemCustom*>(root->Get(i))->GetSubItem(0))->Get(0);
    };
    auto text = [&](int i) {
        return std::string(
            static_cast<const cDataItemString*>(static_cast<const cDataItemCustom*>(root->Get(i))->GetSubItem(1))->Get(0));
    };
    EXPECT_STREQ(root->Get(0)->GetName(), "author");
    EXPECT_GE(date(0), before);
    // The computer name is cut to 64 characters, so a longer host name is compared by its start.
    EXPECT_EQ(text(0), std::string(host).substr(0, 64));
    EXPECT_STREQ(root->Get(1)->GetName(), "source");
    EXPECT_EQ(date(1), st.st_mtime);
    EXPECT_EQ(text(1), source);
    EXPECT_STREQ(root->Get(2)->GetName(), "generator");
    EXPECT_EQ(text(2), exe);
    ASSERT_EQ(stat(exe, &st), 0);
    EXPECT_EQ(date(2), st.st_mtime);

    // Other command lines: up to ".exe", or all of it.
    file.LoadHeader("", "C:\\Tools\\conv.exe -x", "r");
    // An empty source path leaves out the source item, which moves the generator to index 1.
    EXPECT_EQ(file.GetDataRoot()->GetItemCount(), 2);
    EXPECT_EQ(std::string(static_cast<const cDataItemString*>(
                  static_cast<const cDataItemCustom*>(file.GetDataRoot()->Get(1))->GetSubItem(1))->Get(0)),
              "C:\\Tools\\conv.exe");
    EXPECT_EQ(static_cast<const cDataItemDate*>(
                  static_cast<const cDataItemCustom*>(file.GetDataRoot()->Get(1))->GetSubItem(0))->Get(0),
              0) << "no such file";
    // Without ".exe" the whole command line is taken as the program, and a quote in it could not
    // be written as a string, so it is refused here already.
    EXPECT_THROW(file.LoadHeader("", "tool \"quoted\"", "r"), cBackTraceException);
    EXPECT_NE(LogText().find("strchr(szExe, '\"') == NULL"), std::string::npos);
    EXPECT_EQ(cDataItemFile::GetFileTime(Path("missing").c_str()), 0);

    // The header is written and read like any item.
    file.LoadHeader(source.c_str(), GetCommandLineA(), "model");
    ASSERT_EQ(file.Save(Path("header.dat").c_str()), 1);
    cDataItemFile reader;
    reader.DeclareHeader();
    ASSERT_EQ(reader.Load(Path("header.dat").c_str()), 1);
    // Comparing the two files as text covers the dates, names and order of all header items at
    // once.
    EXPECT_EQ(Saved(reader, Path("header2.dat")), ReadWholeFile(Path("header.dat")));
}

namespace {

// A converter of an old format: a count, then that many triples of floats.
class cOldFormatFile : public cTestDataItemFile
{
public:
    int m_nCalls = 0;
    int FromTriples(const char* path)
    {
        ++m_nCalls;
        if (!OpenRead(path))
            return 0;
        // The count comes first in the old text and decides how many tuples are read: "2  1 2 3  4
        // 5 6" gives two.
        const int count = ScanInt(nullptr);
        cDataItemCustom* points = LoadCustomFloat("pos", count, 3);
        // Closed before the result is looked at, so the file is not left open on either way out,
        // and Convert can write to the same path afterwards.
        Close();
        if (!points)
            return 0;
        // SetRoot hands the new tree to the file object; the return value of 1 tells Convert that
        // there is something to save.
        SetRoot(RootWith(points));
        return 1;
    }
};

}   // namespace

TEST_F(cDataItemTest, ConvertBacksUpAndRewritesOlderFiles)
{
    const std::string path = Path("points.txt");
    WriteText(path, "2  1 2 3  4 5 6\n");
    // An old text that starts with a number is not in the item format, and a missing file gives
    // the same 0, so this answer alone does not show that a file exists.
    EXPECT_EQ(cDataItemFile::ValidFile(path.c_str()), 0);
    EXPECT_EQ(cDataItemFile::ValidFile(Path("missing").c_str()), 0);

    cOldFormatFile file;
    DeclareSampleItems(file.GetDefPool());
    // Convert takes a member function of the base class. The cast is allowed, but the pointer may
    // be called only on an object that really is a cOldFormatFile, as this one is.
    auto converter = static_cast<cDataItemFile::tConverter>(&cOldFormatFile::FromTriples);
    EXPECT_EQ(file.Convert(path.c_str(), converter), 1);
    EXPECT_NE(LogText().find("points.txt(1) : info : converting\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(path + "~"), "2  1 2 3  4 5 6\n");
    // The two tuples get a line each although they are few: the limit of eight on one line is for
    // plain values. A composite with a single tuple stays on one line.
    EXPECT_EQ(ReadWholeFile(path), "root\n{\n\tpos (count:2)\n\t{\n\t\t1.000000\t2.000000\t3.000000\n"
                                   "\t\t4.000000\t5.000000\t6.000000\n\t}\n}\n");
    EXPECT_EQ(cDataItemFile::ValidFile(path.c_str()), 1);
    // A file already in the format is left alone and the converter does not run, which the count
    // of one call below confirms.
    EXPECT_EQ(file.Convert(path.c_str(), converter), 0) << "already in the format";
    EXPECT_EQ(file.m_nCalls, 1);

    // A backup that cannot be made stops the conversion.
    const std::string blocked = Path("blocked.txt");
    WriteText(blocked, "1 7 8 9\n");
    // A folder with the backup's name stands in the way, so the backup fails whatever rights the
    // user has. The backup comes before the rewriting, and the old text is therefore still whole
    // after the error.
    ASSERT_EQ(mkdir((blocked + "~").c_str(), 0755), 0);
    EXPECT_THROW(file.Convert(blocked.c_str(), converter), cBackTraceException);
    EXPECT_NE(LogText().find("error : could not backup file (read-only?)\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(blocked), "1 7 8 9\n");

    // The converters' readers check what the pool made.
    WriteText(path, "1 2 3");
    ASSERT_EQ(file.OpenRead(path.c_str()), 1);
    cDataItemFloat* weights = file.LoadFloat("weights", 3);
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->Get(2), 3.0f);
    // The caller owns what LoadFloat returns. DestroyItem wants a cDataItem pointer variable it
    // can set to null, so the float pointer is copied into one first.
    cDataItem* item = weights;
    cDataItemDefPool::DestroyItem(item);
    // Three mismatches with the declared items: "pos" is a composite and not a plain float, it has
    // three fields and not two, and "values" is a plain item and not a composite.
    EXPECT_THROW(file.LoadFloat("pos", 1), cBackTraceException);
    EXPECT_THROW(file.LoadCustomFloat("pos", 1, 2), cBackTraceException);
    EXPECT_THROW(file.LoadCustomFloat("values", 1, 1), cBackTraceException);
    const std::string log = LogText();
    EXPECT_NE(log.find("pFloat->GetType() == cDataItem::FLOAT"), std::string::npos);
    EXPECT_NE(log.find("pCustom->GetSubItemCount() == nSubItemCount"), std::string::npos);
    EXPECT_NE(log.find("pCustom->GetType() == cDataItem::CUSTOM"), std::string::npos);
    file.Close();
}

// The pool's own file: saved with its header, it loads into another pool.
TEST_F(cDataItemTest, PoolFileRoundTrip)
{
    cDataItemDefPool pool;
    pool.AddItemDef("pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool.AddItemDef("name", cDataItem::STRING, -1);
    const int whenDef = pool.AddItemDef("when", cDataItem::DATE, -1);   // -1 ends a list: UNKNOWN is added apart
    pool.AddItemDefCustomType(whenDef, cDataItem::UNKNOWN);
    pool.AddItemDefCustomType(whenDef, cDataItem::NODE);
    pool.AddItemDef("bare");
    const std::string path = Path("items.pool");
    ASSERT_EQ(pool.Save(path.c_str()), 1);
    const std::string text = ReadWholeFile(path);
    // Searching backwards from position 0 can match just at the start, so this is a test of the
    // prefix. The count of 7 is made of three header items and the four definitions.
    EXPECT_EQ(text.rfind("defpool (name:\"items\", count:7)\n{\n\tauthor\t{\t", 0), 0u) << text;
    EXPECT_NE(text.find("\ttype (name:\"pos\", count:3)\t{\tFLOAT FLOAT FLOAT }\n"), std::string::npos);
    EXPECT_NE(text.find("\ttype (name:\"name\")\t{\tSTRING }\n"), std::string::npos);
    // Each definition is an item "type" with the definition's name as user name and its types as
    // words. One without types has an empty list and no count.
    EXPECT_NE(text.find("\ttype (name:\"when\", count:3)\t{\tDATE UNKNOWN NODE }\n"), std::string::npos);
    EXPECT_NE(text.find("\ttype (name:\"bare\")\t{\t}\n"), std::string::npos);

    cDataItemDefPool loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    // The header items in the file are skipped; they do not become definitions.
    ASSERT_EQ(loaded.GetNumItemDefs(), 4);
    cDataItem* pos = loaded.CreateItem("pos");
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(static_cast<cDataItemCustom*>(pos)->GetSubItemCount(), 3);
    cDataItemDefPool::DestroyItem(pos);
    cDataItem* when = loaded.CreateItem("when");
    ASSERT_NE(when, nullptr);
    // The place of the UNKNOWN field is kept as null, so NODE stays at index 2. Code that walks
    // the sub items of a composite has to allow for null.
    EXPECT_EQ(static_cast<cDataItemCustom*>(when)->GetSubItem(1), nullptr) << "UNKNOWN makes no field";
    EXPECT_EQ(static_cast<cDataItemCustom*>(when)->GetSubItem(2)->GetType(), cDataItem::NODE);
    cDataItemDefPool::DestroyItem(when);
    EXPECT_EQ(loaded.CreateItem("bare"), nullptr);
    ASSERT_EQ(loaded.Save(Path("again.pool").c_str()), 1);

    EXPECT_EQ(loaded.Load(Path("missing.pool").c_str()), 0);
    // Load adds to the definitions already in the pool and does not clear them first, so loading
    // the same file twice collides on the first name.
    EXPECT_THROW(loaded.Load(path.c_str()), cBackTraceException) << "its names are declared already";
    EXPECT_NE(LogText().find("Item 'pos' already declared\n"), std::string::npos);

    // A file of "type" items only loads too.
    WriteText(Path("plain.pool"), "defpool { type (name:\"id\") { INT } }\n");
    cDataItemDefPool plain;
    ASSERT_EQ(plain.Load(Path("plain.pool").c_str()), 1);
    EXPECT_EQ(plain.FindItemDef("id"), 0);
}

// Fixed-seed mutants of every text through Load, the pool's Load and a
// Save of what loads, in the sanitizer build too: a tree or a clean
// trace error, never a crash, a hang or a read past the data.
TEST_F(cDataItemTest, MutantsGiveTreesOrCleanErrors)
{
    std::vector<std::string> seeds = {SampleDataItemText(), SampleDataItemSaved()};
    for (const tDataItemCase& c : DataItemCorpus())
        seeds.push_back(c.text);
    {
        // These seeds are made by the writers themselves, so that mutants of a pool file and of a
        // mesh tree are tried as well as mutants of the fixed texts.
        cDataItemDefPool pool;
        pool.AddItemDef("pos", cDataItem::FLOAT, cDataItem::FLOAT, -1);
        pool.Save(Path("seed.pool").c_str());
        seeds.push_back(ReadWholeFile(Path("seed.pool")));
        cTestDataItemFile mesh;
        DeclareMeshItems(mesh.GetDefPool());
        mesh.SetRoot(BuildMeshTree(*mesh.GetDefPool(), TwoMeshes(true)));
        seeds.push_back(Saved(mesh, Path("mesh.dat")));
    }
    // The generator's sequence is laid down by the standard and used here without a distribution,
    // so mutant n can be made again from its number.
    std::mt19937 random(23);
    int trees = 0, errors = 0, saved = 0;
    const std::string path = Path("mutant.dat");
    for (int n = 0; n < 600; ++n)
    {
        const std::string bytes = MutateDataItem(seeds[random() % seeds.size()], random);
        WriteText(path, bytes);
        // Searching from this point on keeps an error of an earlier mutant from passing as this
        // one's.
        const size_t logBefore = LogSize();
        cDataItemFile file;
        DeclareAll(file);
        try
        {
            // Load may answer 0 for a missing file only, and this file was just written: it must
            // return 1 or throw.
            ASSERT_EQ(file.Load(path.c_str()), 1);
            ++trees;
            // The inner try keeps errors of Save apart from those of Load. A mutant can load and
            // still hold a value the writer refuses, and that must show as an "invalid" message.
            try
            {
                if (file.Save(Path("mutant_out.dat").c_str()))
                    ++saved;
            }
            catch (const cBackTraceException&)
            {
                EXPECT_NE(LogTextFrom(logBefore).find(" : error : invalid "), std::string::npos) << "mutant " << n;
            }
        }
        catch (const cBackTraceException&)
        {
            ++errors;
            EXPECT_NE(LogTextFrom(logBefore).find(" : error : "), std::string::npos) << "mutant " << n;
        }
        // The same bytes go through the pool's loader with the result ignored, since most of them
        // are no pool file. An exception of another type would still leave the loop and fail the
        // test.
        try
        {
            cDataItemDefPool pool;
            pool.Load(path.c_str());
        }
        catch (const cBackTraceException&)
        {
        }
        cDebugSystem::EnableMsgStorage(0);
    }
    // The lower bounds guard against a run that proves nothing, for example if the mutations broke
    // every text or changed none. Trees and errors together make up the 600 mutants.
    EXPECT_GT(trees, 30);
    EXPECT_GT(errors, 200);
    EXPECT_GT(saved, 30);
}
