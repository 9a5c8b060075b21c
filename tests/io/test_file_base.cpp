// The shared file logic: reads, seeks, put-back, the text scanner and the
// path helpers, on memory files (no cache) and disk files (cached).
#include <cstring>
#include <string>
#include <vector>

#include "io/disk_file.h"
#include "io/file_cache.h"
#include "io/mem_file.h"
#include "platform/crt.h"
#include "test_file_support.h"

namespace {

// Runs the shared file code over small texts held in memory, then over larger files on disk. Over
// swaps the text and reopens the one memory file of the fixture, a test makes its call, and Rest
// drains what is left to show where that call stopped. The two disk tests compare each read with
// the pattern bytes the file was written from, and keep their own idea of the position to hold
// against GetPos.
class FileBase : public cFileTest
{
protected:
    // A memory file over text (kept alive by the fixture).
    cMemFile& Over(const std::string& text)
    {
        // The text is copied into the fixture because callers pass temporaries, which are gone
        // once the call ends, while the file goes on reading from the pointer given to Open.
        m_text = text;
        // Closing comes before the empty test, so an empty text leaves a closed file and not one
        // still open on the previous block.
        m_file.Close();
        if (!m_text.empty())   // an empty block cannot be opened: the file stays closed
        {
            EXPECT_EQ(m_file.Open(m_text.data(), static_cast<int64_t>(m_text.size())), 1);
        }
        return m_file;
    }
    // Reads to the end, so the file is used up afterwards. A closed file must report Eof at once:
    // the empty text in ReadIntCases relies on that to end this loop.
    std::string Rest(cFile& f)
    {
        std::string s;
        while (!f.Eof())
            s += f.Getch();
        return s;
    }

    // Declared before m_file, so it is destroyed after it and outlives the file that points into
    // it.
    std::string m_text;
    cMemFile m_file;
};

TEST_F(FileBase, ReadIsClampedToWhatIsLeft)
{
    cMemFile& f = Over("0123456789");
    ASSERT_EQ(f.Seek(6, 0), 6);
    char buf[16] = {};
    // Position 6 of 10 leaves 4 bytes, so a request for 10 delivers 4. The zeroed buffer ends the
    // string, as Read adds no terminator.
    EXPECT_EQ(f.Read(buf, 10), 4);
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(f.Read(buf, 10), 0);
    EXPECT_EQ(f.Eof(), 1);
    // With nothing left to copy, a null destination gives 0 like any other read at the end. A
    // negative count also gives 0, not an error.
    EXPECT_EQ(f.Read(nullptr, 3), 0);
    EXPECT_EQ(f.Read(buf, -5), 0);
}

TEST_F(FileBase, ClosedFileDeliversNothing)
{
    cMemFile f;
    char c = 'x';
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_EQ(f.Seek(3, 0), 0);
    EXPECT_EQ(f.Getch(), 0);
}

TEST_F(FileBase, SeeksBeyondEitherEndAreClampedAndLogged)
{
    cMemFile& f = Over(std::string(50, 'x'));
    EXPECT_EQ(f.Seek(100, 0), 50);
    EXPECT_NE(LogText().find("Seek(100) overflow, adjusted to 50!\n"), std::string::npos) << LogText();
    EXPECT_EQ(f.Seek(3, 0), 3);
    // From 3, an offset of -10 would land on -7, so the offset is cut to -3. The log names this
    // adjusted offset here, but the adjusted position in the overflow case above.
    EXPECT_EQ(f.Seek(-10, 1), 0);
    EXPECT_NE(LogText().find("Seek(-10) underflow, adjusted to -3\n"), std::string::npos) << LogText();
    // Origin 2 counts from the end: 50 - 5 = 45.
    EXPECT_EQ(f.Seek(-5, 2), 45);
    EXPECT_EQ(f.Seek(7, 9), 45);   // unknown origin: no move
}

TEST_F(FileBase, PutBackIsReadFirstAndCountsInThePosition)
{
    cMemFile& f = Over("abcdef");
    char a = f.Getch();
    char b = f.Getch();
    // Put-back is last in, first out, so the characters go back in reverse order. Each one lowers
    // the position by one, here from 2 to 0.
    EXPECT_EQ(f.Ungetch(b), 'b');
    EXPECT_EQ(f.Ungetch(a), 'a');
    EXPECT_EQ(f.GetPos(), 0);
    char two[2];
    ASSERT_EQ(f.Read(two, 2), 2);
    EXPECT_EQ(two[0], 'a');
    EXPECT_EQ(two[1], 'b');
    // A forward seek uses the put-back first.
    f.Ungetch('X');
    f.Ungetch('Y');
    // Two put-backs took the position from 2 to 0 with 'Y' on top. Moving forward by one drops
    // 'Y', which leaves 'X' and then the untouched "cdef".
    EXPECT_EQ(f.Seek(1, 1), 1);
    EXPECT_EQ(f.Getch(), 'X');
    EXPECT_EQ(Rest(f), "cdef");
    // A character with the top bit comes back as a negative int.
    EXPECT_EQ(f.Ungetch(static_cast<char>(0xE9)), -23);
}

TEST_F(FileBase, FullPutBackStackWarnsAndRefuses)
{
    cMemFile& f = Over("x");
    // Nothing has been read yet, so the stack accepts characters that never came from the file.
    // One more than PUTBACK_SIZE is refused with 0, and the warning is logged once.
    for (int i = 0; i < PUTBACK_SIZE; ++i)
        ASSERT_EQ(f.Ungetch('z'), 'z');
    EXPECT_EQ(f.Ungetch('q'), 0);
    EXPECT_EQ(CountOf(LogText(), "Warning, increase PUTBACK_SIZE !\n"), 1);
}

// One input for ReadInt. The text is a std::string so that a case can hold a NUL in the middle.
struct tIntCase
{
    std::string text;
    int result;
    int value;          // expected value (when written)
    // False means that ReadInt must leave the caller's variable alone.
    bool written;
    const char* rest;   // what the file holds afterwards
};

TEST_F(FileBase, ReadIntCases)
{
    // The result is 1 just for a number other than zero, so "0 " and "-0" return 0 although they
    // store a value. A number that runs into a letter or a point is refused whole and put back:
    // "12a" is still "12a" afterwards. Too large a number stops at 2147483647.
    const tIntCase cases[] = {
        {"  -42 rest", 1, -42, true, " rest"},
        {"12a", 0, 0, false, "12a"},
        {"0 ", 0, 0, true, " "},
        {"-0", 0, 0, true, ""},
        {"+", 0, 0, true, ""},
        {"\t\n 7", 1, 7, true, ""},
        {"x9", 0, 0, false, "x9"},
        {"", 0, 0, false, ""},
        {"15", 1, 15, true, ""},
        {std::string("3\0" "4", 3), 1, 3, true, "4"},   // a NUL ends the text and is consumed
        {"99999999999", 1, 2147483647, true, ""},
        {"1.5", 0, 0, false, "1.5"},
    };
    for (const tIntCase& c : cases)
    {
        cMemFile& f = Over(c.text);
        // A marker that no case expects as its value, so an untouched variable can be told from a
        // stored zero.
        int value = 12345;
        EXPECT_EQ(f.ReadInt(&value), c.result) << c.text.c_str();
        EXPECT_EQ(value, c.written ? c.value : 12345) << c.text.c_str();
        EXPECT_EQ(Rest(f), c.rest) << c.text.c_str();
    }
}

TEST_F(FileBase, ReadFloatCases)
{
    cMemFile& f = Over("3.5\n");
    float value = 0;
    EXPECT_EQ(f.ReadFloat(&value), 1);
    // Exact comparison works because 3.5 and -0.25 have exact binary forms.
    EXPECT_EQ(value, 3.5f);
    EXPECT_EQ(Rest(f), "\n");

    Over(".5");
    value = 7;
    // A number must start with a digit before the point. On refusal the 7 stays and the point can
    // still be read.
    EXPECT_EQ(f.ReadFloat(&value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(f.Getch(), '.');

    Over(" -0.25 1e5");
    EXPECT_EQ(f.ReadFloat(&value), 1);
    EXPECT_EQ(value, -0.25f);
    EXPECT_EQ(f.ReadFloat(&value), 0);   // 'e' is not part of a number here
    // The blank before the refused word is consumed, but the characters of the word itself are put
    // back.
    EXPECT_EQ(Rest(f), "1e5");

    Over("0.0");
    value = 7;
    // As with ReadInt, a zero returns 0, yet the 7 is overwritten.
    EXPECT_EQ(f.ReadFloat(&value), 0);
    EXPECT_EQ(value, 0.0f);
}

TEST_F(FileBase, ReadStrCutsAtMaxAndLineEnds)
{
    char buf[64];
    cMemFile& f = Over("abcdefgh");
    // The limit of 6 includes the terminator, which leaves room for five characters.
    EXPECT_EQ(f.ReadStr(buf, 6), 5);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(Rest(f), "gh");   // 'f' was read and dropped

    Over("ab\r\ncd");
    EXPECT_EQ(f.ReadStr(buf, 64), 2);
    EXPECT_STREQ(buf, "ab");
    // Both characters of the line end are consumed, so the next read starts on the following line.
    EXPECT_EQ(Rest(f), "cd");

    Over("last line");
    EXPECT_EQ(f.ReadStr(buf, 64), 9);
    EXPECT_STREQ(buf, "last line");

    buf[0] = 'k';
    Over("xyz");
    EXPECT_EQ(f.ReadStr(buf, 0), 0);
    EXPECT_EQ(buf[0], 'k');   // no room: nothing written
}

TEST_F(FileBase, ReadStringReadsOneWord)
{
    // ReadString is given no length, so the caller's buffer must have this size.
    char buf[FILE_WORD_BUFFER];
    cMemFile& f = Over("  hello world");
    EXPECT_EQ(f.ReadString(buf), 1);
    EXPECT_STREQ(buf, "hello");
    // The blank that ends the word is consumed with it.
    EXPECT_EQ(Rest(f), "world");

    Over("   ");
    EXPECT_EQ(f.ReadString(buf), 0);
    EXPECT_STREQ(buf, "");

    // A longer word is cut at 1023 characters; the next one is dropped.
    Over(std::string(1030, 'w') + " next");
    EXPECT_EQ(f.ReadString(buf), 1);
    EXPECT_EQ(strlen(buf), 1023u);
    // 1023 characters are stored and one is dropped, so 1030 - 1024 = 6 of them remain.
    EXPECT_EQ(Rest(f), "wwwwww next");
}

TEST_F(FileBase, PathHelpers)
{
    const char* path = "DATA\\TEX\\A.TGA";
    EXPECT_STREQ(cFile::GetBaseName(path), "A.TGA");
    // GetDirName returns a length that includes the last separator: 5 for "DATA\" plus 4 for
    // "TEX\". A path that ends in a separator gives 0 instead, and has no base name.
    EXPECT_EQ(cFile::GetDirName(path), 9);
    EXPECT_STREQ(cFile::GetExtension(path), "TGA");
    EXPECT_EQ(cFile::GetBaseName("DATA\\"), nullptr);
    EXPECT_EQ(cFile::GetDirName("DATA\\"), 0);
    EXPECT_STREQ(cFile::GetBaseName("A.TGA"), "A.TGA");
    EXPECT_EQ(cFile::GetDirName("A.TGA"), 0);
    EXPECT_EQ(cFile::GetBaseName(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(cFile::GetExtension("NAME."), nullptr);
    EXPECT_EQ(cFile::GetExtension("NAME"), nullptr);
    EXPECT_EQ(cFile::GetDrive("C:\\GAME"), 'C');
    EXPECT_EQ(cFile::GetDrive("GAME"), 0);
    EXPECT_EQ(cFile::GetDrive(""), 0);
    EXPECT_EQ(cFile::GetDrive(nullptr), 0);
}

// Random reads and seeks through the cache give the same bytes and positions
// as the data itself.
TEST_F(FileBase, CachedSeeksAndReadsFollowTheData)
{
    // Three full cache windows and a partial one, so seeks and reads cross window borders and
    // reach a short last fill.
    const std::string data = PatternBytes(3 * FILE_CACHE_SIZE + 777);
    const std::string path = m_dir + "/data.bin";
    WriteTestFile(path, data);
    cDiskFile f;
    ASSERT_EQ(f.Open(path.c_str(), 0), 1);
    ASSERT_EQ(f.GetSize(), static_cast<int64_t>(data.size()));
    // A fixed seed repeats the same steps in each run, so a step number in a failure message can
    // be found again.
    crt_srand(7);
    std::vector<char> buf(200000);
    int64_t pos = 0;
    for (int step = 0; step < 400; ++step)
    {
        int kind = crt_rand() % 4;
        if (kind == 0)
        {
            // The product is formed in 64 bits, and the remainder keeps the target inside the
            // file, so this seek is never clamped.
            int64_t to = (static_cast<int64_t>(crt_rand()) * 131) % static_cast<int64_t>(data.size());
            pos = f.Seek(to, 0);
            ASSERT_EQ(pos, to);
        }
        else if (kind == 1)
        {
            int64_t d = (crt_rand() % 20001) - 10000;
            // A relative seek may pass either end, so the expected position is clamped the way
            // Seek does it.
            int64_t want = std::min<int64_t>(std::max<int64_t>(pos + d, 0), static_cast<int64_t>(data.size()));
            pos = f.Seek(d, 1);
            ASSERT_EQ(pos, want);
        }
        else if (kind == 2 && pos > 0)
        {
            char c = data[static_cast<size_t>(pos - 1)];
            // Steps back over the previous byte, reads it and puts it back, which leaves the
            // position one lower with the put-back pending for the next step. At position 0 there
            // is no such byte, and the step becomes a read.
            f.Seek(-1, 1);
            ASSERT_EQ(f.Getch(), c) << "step " << step << " pos " << pos;
            f.Ungetch(c);
            pos = f.GetPos();
        }
        else
        {
            int64_t n = crt_rand() % 200000;
            // The count stays below the buffer size of 200000, but may exceed what is left in the
            // file.
            int64_t want = std::min<int64_t>(n, static_cast<int64_t>(data.size()) - pos);
            ASSERT_EQ(f.Read(buf.data(), n), want);
            ASSERT_EQ(0, memcmp(buf.data(), data.data() + pos, static_cast<size_t>(want))) << "at " << pos;
            pos += want;
        }
        ASSERT_EQ(f.GetPos(), pos);
    }
}

// Streaming turns the cache off without moving the position the caller sees.
TEST_F(FileBase, StreamingKeepsThePosition)
{
    const std::string data = PatternBytes(100000);
    const std::string path = m_dir + "/s.bin";
    WriteTestFile(path, data);
    cDiskFile f;
    ASSERT_EQ(f.Open(path.c_str(), 0), 1);
    char buf[100];
    ASSERT_EQ(f.Read(buf, 100), 100);
    // The first read buffered more than its 100 bytes, so the device is ahead of the caller here.
    // The next read must still deliver bytes 100 to 199.
    f.StrmStart();
    EXPECT_EQ(f.GetOpenMode() & FILE_MODE_STREAM, FILE_MODE_STREAM);
    EXPECT_EQ(f.GetPos(), 100);
    ASSERT_EQ(f.Read(buf, 100), 100);
    EXPECT_EQ(0, memcmp(buf, data.data() + 100, 100));
    f.StrmStop();
    EXPECT_EQ(f.GetOpenMode() & FILE_MODE_STREAM, 0);
    // Back in cached mode, the read goes on at 200, where the streamed one ended.
    ASSERT_EQ(f.Read(buf, 100), 100);
    EXPECT_EQ(0, memcmp(buf, data.data() + 200, 100));
    EXPECT_EQ(f.GetPos(), 300);
}

}   // namespace
