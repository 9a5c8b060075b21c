// Random mutations of valid ARC archives, ZIP paks and multi-part
// containers (fixed seed), each opened and read through the parsers: none
// may crash, hang or read outside its data (the sanitizer build checks the
// last). A damaged input may only be refused or read short.
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/arc_archive.h"
#include "io/multi_file.h"
#include "io/zip_archive.h"
#include "test_pak_support.h"

namespace {

enum
{
    ROUNDS = 300,
    READ_LIMIT = 4 << 20,   // bytes read from one file at most
};

class PakFuzz : public cPakTest
{
protected:
    void SetUp() override
    {
        cPakTest::SetUp();
        // Thousands of refusals: the messages are tested elsewhere.
        cDebugSystem::OpenChannel(CH_PAK, 0);
        m_path = m_dir + "/fuzz.bin";
    }

    uint32_t Random(uint32_t n) { return n ? static_cast<uint32_t>(m_rng() % n) : 0; }

    // One of: flipped bytes, a cut, an unlikely number, a copied piece.
    std::string Mutate(std::string s)
    {
        if (s.empty())
            return s;
        static const uint32_t numbers[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 2048, 28};
        switch (Random(4))
        {
        case 0:
            for (uint32_t i = 1 + Random(8); i > 0; --i)
                s[Random(static_cast<uint32_t>(s.size()))] ^= static_cast<char>(1 + Random(255));
            break;
        case 1:
            s.resize(Random(static_cast<uint32_t>(s.size())));
            break;
        case 2:
            if (s.size() >= 4)
                PutLE32(s, Random(static_cast<uint32_t>(s.size() - 3)), numbers[Random(8)]);
            break;
        default:
        {
            size_t from = Random(static_cast<uint32_t>(s.size()));
            size_t length = Random(static_cast<uint32_t>(s.size() - from));
            s.insert(Random(static_cast<uint32_t>(s.size())), s.substr(from, length));
            break;
        }
        }
        return s;
    }

    // Reads a file to its end (within the limit), goes back and reads again.
    void Exercise(cFile* file)
    {
        if (!file)
            return;
        std::vector<char> buffer(65536);
        int64_t total = 0;
        while (total < READ_LIMIT)
        {
            int64_t got = file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
            if (got <= 0)
                break;
            total += got;
        }
        EXPECT_LE(file->GetPos(), file->GetSize());
        file->Seek(-static_cast<int64_t>(Random(100000)), 1);
        file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        file->Seek(Random(1000), 0);
        file->Read(buffer.data(), 16);
        sdelete(file);
    }

    void ExerciseArchive(cArchive& archive)
    {
        for (int i = 0; i < archive.GetCount(); ++i)
        {
            tFileEntry* entry = archive.GetEntry(i);
            std::string key = std::string(entry->m_pDir) + entry->m_pName;
            Exercise(archive.Open(key.c_str(), FILE_MODE_DEFAULT));
        }
    }

    std::mt19937 m_rng{20240611};
    std::string m_path;
};

TEST_F(PakFuzz, ArcArchives)
{
    std::vector<tArcItem> items = {{"A\\One.txt", TextBytes(9000, 1), true},
                                   {"A\\Two.bin", TextBytes(3000, 2), false},
                                   {"Three.txt", TextBytes(70000, 3), true}};
    tArcImage base = BuildArc(items);
    int opened = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        std::string bytes;
        if (round % 2)
            bytes = Mutate(base.bytes);
        else
        {
            // The records themselves, packed again, so the damage reaches the parser.
            std::string directory = Mutate(base.directory);
            int count = round % 6 == 0 ? static_cast<int>(Random(6)) : static_cast<int>(items.size());
            bytes = RepackArc(base, directory, count);
        }
        WriteTestFile(m_path, bytes);
        cArcArchive archive;
        if (archive.SetHome(m_path.c_str()))
        {
            ++opened;
            ExerciseArchive(archive);
        }
    }
    EXPECT_GT(opened, 0);
}

TEST_F(PakFuzz, ZipPaks)
{
    std::vector<tZipItem> items = {{"A/One.txt", TextBytes(9000, 1), 8},
                                   {"A/Two.bin", TextBytes(3000, 2), 0},
                                   {"Three.txt", TextBytes(70000, 3), 8, true}};
    const std::string base = BuildZip(items);
    const size_t central = GetLE32(base, base.size() - 22 + 16);
    int opened = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        std::string bytes = base;
        if (round % 3 == 0)
        {
            // Damage confined to the central directory and its end record.
            std::string tail = Mutate(base.substr(central));
            bytes = base.substr(0, central) + tail;
        }
        else
            bytes = Mutate(base);
        WriteTestFile(m_path, bytes);
        cZipArchive archive;
        if (archive.SetHome(m_path.c_str()))
        {
            ++opened;
            ExerciseArchive(archive);
        }
    }
    EXPECT_GT(opened, 0);
}

TEST_F(PakFuzz, MultiPartContainers)
{
    const std::string base = BuildMulti({{"A", TextBytes(100, 1)}, {"B", TextBytes(5000, 2)}, {"C", ""}});
    int opened = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        std::string bytes = Mutate(base);
        cMultiFile multi;
        if (!multi.Open(bytes.data(), static_cast<int64_t>(bytes.size())))
            continue;
        ++opened;
        for (const char* name = multi.LoadNext(); name; name = multi.LoadNext())
        {
            EXPECT_LT(strlen(name), 256u);
            if (Random(2))
            {
                std::string rest = ReadRest(&multi);
                EXPECT_EQ(static_cast<int64_t>(rest.size()), multi.GetSize());
            }
        }
    }
    EXPECT_GT(opened, 0);
}

}   // namespace
