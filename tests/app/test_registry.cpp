// Registry values and the folder, error-text and drive helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/registry.h"
#include "app/sys_helpers.h"
#include "log_fixture.h"
#include "platform/fs_helpers.h"

namespace {

const char* const kKey = "Software\\Tarvik\\Test";

// Points the registry store at a folder under m_dir through an environment variable, so these
// tests work on their own store. The folder is not made here: a write through SetRegVal creates
// it, and a test that writes the file by hand has to make it first.
class cRegistryTest : public cLogTest
{
protected:
    void SetUp() override
    {
        // m_dir comes from the base fixture, so its SetUp has to run first.
        cLogTest::SetUp();
        m_store = m_dir + "/config";
        setenv("TARVIK_REGISTRY_DIR", m_store.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the setting must not outlive the test.
        unsetenv("TARVIK_REGISTRY_DIR");
        cLogTest::TearDown();
    }

    std::string m_store;
};

TEST_F(cRegistryTest, ValuesRoundTripThroughTheStoreFile)
{
    EXPECT_EQ(SetRegVal(HKEY_CURRENT_USER, kKey, "Name", REG_SZ, "hello"), 1);
    EXPECT_EQ(SetRegVal(HKEY_CURRENT_USER, kKey, "Count", REG_DWORD, "12"), 1);   // stored as text anyway
    EXPECT_EQ(SetRegVal(HKEY_CURRENT_USER, kKey, "Name", REG_SZ, "hello again"), 1);

    char buffer[32];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    ASSERT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "NAME", &type, buffer, &size), 1);   // names ignore case
    EXPECT_STREQ(buffer, "hello again");
    // Eleven characters plus the terminating zero: the returned size counts the zero too.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // size goes in as the capacity and comes out as the length, so it is set again before the next
    // read.
    size = sizeof(buffer);
    ASSERT_EQ(GetRegVal(HKEY_CURRENT_USER, "software\\tarvik\\test", "Count", &type, buffer, &size), 1);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // What the next run reads is in the file.
    std::string file = ReadWholeFile(m_store + "/registry.txt");
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Tarvik\\Test]\n"), std::string::npos);
    // Type 4 is REG_DWORD, and the data are hex bytes: 31 32 00 is "12" with its zero.
    EXPECT_NE(file.find("\"Count\"=4:313200\n"), std::string::npos);

    // The two-argument forms work under HKEY_LOCAL_MACHINE.
    EXPECT_EQ(SetRegVal(HKEY_LOCAL_MACHINE, kKey, "Path", REG_SZ, "C:\\Games"), 1);
    size = sizeof(buffer);
    ASSERT_EQ(GetRegVal(kKey, "Path", buffer, &size), 1);
    EXPECT_STREQ(buffer, "C:\\Games");
    EXPECT_EQ(DelRegVal(kKey, "Path"), 1);
    EXPECT_EQ(GetRegVal(kKey, "Path", buffer, &size), 0);
}

TEST_F(cRegistryTest, FailuresAreLoggedAndLeaveTheBufferAlone)
{
    char buffer[8];
    strcpy(buffer, "default");
    DWORD size = sizeof(buffer);
    EXPECT_EQ(GetRegVal(HKEY_CURRENT_USER, "Software\\Missing", "Name", nullptr, buffer, &size), 0);
    EXPECT_NE(LogText().find("Registry error: unable to open registry !\n"), std::string::npos);

    ASSERT_EQ(SetRegVal(HKEY_CURRENT_USER, kKey, "Long", REG_SZ, "longer than eight"), 1);
    // Seventeen characters and the zero need 18 bytes, but the buffer has 8. The read fails with
    // 234, ERROR_MORE_DATA, and the old text must survive, so a caller can preset a default.
    EXPECT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "Long", nullptr, buffer, &size), 0);
    EXPECT_STREQ(buffer, "default");
    EXPECT_NE(LogText().find("Registry error #234 : "), std::string::npos);

    size = sizeof(buffer);
    EXPECT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "Absent", nullptr, buffer, &size), 0);
    // Error 2 is ERROR_FILE_NOT_FOUND: here the key opens and only the value is missing.
    EXPECT_NE(LogText().find("Registry error #2 : "), std::string::npos);
    EXPECT_EQ(DelRegVal(HKEY_CURRENT_USER, kKey, "Absent"), 0);
    EXPECT_EQ(DelRegVal(HKEY_CURRENT_USER, "Software\\Missing", "Name"), 0);
    // One comes from the read and one from the delete under the missing key. Deleting Absent from
    // an existing key fails too but adds nothing to this count.
    EXPECT_EQ(CountOf(LogText(), "Registry error: unable to open registry !\n"), 2);
    EXPECT_STREQ(buffer, "default");
}

TEST_F(cRegistryTest, SubKeyFormNeedsTheOuterKey)
{
    EXPECT_EQ(SetRegVal(HKEY_CURRENT_USER, "Software\\NoGame", "Settings", "Mode", REG_SZ, "1"), 0);
    EXPECT_NE(LogText().find("Registry error: unable to open registry !\n"), std::string::npos);

    ASSERT_EQ(SetRegVal(HKEY_CURRENT_USER, "Software\\Game", "Version", REG_SZ, "1.0"), 1);
    // Once the outer key exists, this form creates the inner one itself; the read below finds it
    // under the joined path.
    EXPECT_EQ(SetRegVal(HKEY_CURRENT_USER, "Software\\Game", "Settings", "Mode", REG_SZ, "fast"), 1);
    char buffer[16];
    DWORD size = sizeof(buffer);
    ASSERT_EQ(GetRegVal(HKEY_CURRENT_USER, "Software\\Game\\Settings", "Mode", nullptr, buffer, &size), 1);
    EXPECT_STREQ(buffer, "fast");
}

// Data written without a terminating zero still come back as a terminated
// text inside the caller's buffer.
TEST_F(cRegistryTest, ReadTextIsAlwaysTerminatedWithinTheBuffer)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The raw call stores exactly 4 bytes, so the data lack their zero.
    ASSERT_EQ(RegSetValueExA(key, "Raw", 0, REG_BINARY, reinterpret_cast<const BYTE*>("abcd"), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // With capacity 4 the data fill the buffer and the zero takes the place of the d, giving abc;
    // with 5 it fits behind the d, at index 4. The reported size stays 4, the stored length, in
    // each case.
    struct tCase
    {
        DWORD capacity;
        const char* text;
    } cases[] = {{4, "abc"}, {5, "abcd"}, {8, "abcd"}};
    for (const tCase& c : cases)
    {
        char buffer[8];
        memset(buffer, 'x', sizeof(buffer));
        DWORD size = c.capacity;
        ASSERT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "Raw", nullptr, buffer, &size), 1);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(size, 4u);
        // At capacity 8 the array has no byte behind the capacity to look at.
        if (c.capacity < sizeof(buffer))
        {
            EXPECT_EQ(buffer[c.capacity], 'x');   // nothing written past the buffer
        }
    }
}

TEST_F(cRegistryTest, WideTextIsConvertedWholeCharactersOnly)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t wide[] = u"Gr\u00fc\u00dfe";
    ASSERT_EQ(RegSetValueExA(key, "Wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide), sizeof(wide)),
              ERROR_SUCCESS);
    RegCloseKey(key);

    char buffer[16];
    DWORD size = sizeof(buffer);
    ASSERT_EQ(GetRegValA(HKEY_CURRENT_USER, kKey, "Wide", nullptr, buffer, &size), 1);
    // The literal is split because a hex escape takes in all hex digits that follow, so the e
    // would become part of it.
    EXPECT_STREQ(buffer, "Gr\xc3\xbc\xc3\x9f" "e");
    // Six UTF-16 units (twelve bytes) are read for a buffer of six bytes or more.
    size = 7;   // room for "Gr", u-umlaut and sharp s (two bytes each) and the zero
    ASSERT_EQ(GetRegValA(HKEY_CURRENT_USER, kKey, "Wide", nullptr, buffer, &size), 1);
    EXPECT_STREQ(buffer, "Gr\xc3\xbc\xc3\x9f");
    size = 6;   // the sharp s no longer fits whole
    // Gr, the u-umlaut and the zero take 5 bytes, and the sharp s would raise that to 7. It is
    // dropped whole, so no half character is left at the end.
    ASSERT_EQ(GetRegValA(HKEY_CURRENT_USER, kKey, "Wide", nullptr, buffer, &size), 1);
    EXPECT_STREQ(buffer, "Gr\xc3\xbc");
    size = 5;   // too small for the data themselves
    EXPECT_EQ(GetRegValA(HKEY_CURRENT_USER, kKey, "Wide", nullptr, buffer, &size), 0);
}

TEST_F(cRegistryTest, DamagedStoreLinesAreSkipped)
{
    // The stream below does not create folders.
    mkdir(m_store.c_str(), 0700);
    // In Bad a single hex digit is only half a byte, and in Worse x is no type number. The reader
    // has to go on past such lines to reach Good, whose bytes 6f 6b 00 are "ok" with its zero.
    std::ofstream(m_store + "/registry.txt")
        << "garbage\n[HKEY_CURRENT_USER\\Software\\Tarvik\\Test]\n\"Bad\"=1:4\n\"Worse\"=x:00\n\"Odd%z\"=1:00\n"
        << "\"Good\"=1:6f6b00\n[unterminated\n\"Orphan\"=1:00\n";
    char buffer[8];
    DWORD size = sizeof(buffer);
    ASSERT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "Good", nullptr, buffer, &size), 1);
    EXPECT_STREQ(buffer, "ok");
    size = sizeof(buffer);
    EXPECT_EQ(GetRegVal(HKEY_CURRENT_USER, kKey, "Bad", nullptr, buffer, &size), 0);
}

// ---- folders, error texts and drives ----------------------------------------

std::string WorkingDirectory()
{
    char cwd[PATH_MAX];
    // A failed getcwd gives an empty string.
    return getcwd(cwd, sizeof(cwd)) ? cwd : "";
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(cRegistryTest, MakeDirRecMakesEveryFolderBeforeASeparator)
{
    std::string cwd = WorkingDirectory();
    // No separator follows file.txt, so it counts as a file name and is not made.
    MakeDirRec((m_dir + "/a/b/c/file.txt").c_str());
    EXPECT_TRUE(IsFolder(m_dir + "/a/b/c"));
    EXPECT_FALSE(Exists(m_dir + "/a/b/c/file.txt"));

    MakeDirRec((m_dir + "\\x\\y\\").c_str());   // Windows separators; a trailing one makes the last part
    EXPECT_TRUE(IsFolder(m_dir + "/x/y"));
    MakeDirRec(nullptr);

    // Relative paths are made under the working directory, which never moves.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    MakeDirRec("rel/deeper/");
    EXPECT_TRUE(IsFolder(m_dir + "/rel/deeper"));
    EXPECT_EQ(WorkingDirectory(), m_dir);
    // The working directory is shared by the whole process, so later tests need it put back.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(cRegistryTest, IoToolMakeDirectoryResults)
{
    std::string cwd = WorkingDirectory();
    std::string made = m_dir + "/made";
    std::string orphan = m_dir + "/missing/child";
    std::string file = m_dir + "/plain";
    std::ofstream(file) << "x";

    EXPECT_EQ(IoToolMakeDirectory(const_cast<char*>(made.c_str())), 1);
    EXPECT_TRUE(IsFolder(made));
    EXPECT_EQ(IoToolMakeDirectory(const_cast<char*>(made.c_str())), 1);   // already there
    // Only the last folder is made: with its parent missing the call fails, where MakeDirRec
    // builds the whole chain.
    EXPECT_EQ(IoToolMakeDirectory(const_cast<char*>(orphan.c_str())), 0);
    EXPECT_NE(LogText().find("Fail to create dir " + orphan + ": path not found\n"), std::string::npos);
    EXPECT_EQ(IoToolMakeDirectory(const_cast<char*>(file.c_str())), 0);   // the name is taken: no message
    EXPECT_EQ(LogText().find("Fail to create dir " + file), std::string::npos);
    EXPECT_EQ(WorkingDirectory(), cwd);
}

TEST(cSystemHelpers, ErrorTextsAndDrives)
{
    std::string known = TranslateError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(known.back(), '\n');
    // An unknown code gives an empty text and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(TranslateError(987654), "");
    EXPECT_EQ(GetDriveTypeA('C'), static_cast<int>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeA('q'), static_cast<int>(DRIVE_NO_ROOT_DIR));
}

}   // namespace
