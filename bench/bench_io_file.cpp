// Sequential reading through cDiskFile and its 512 KB cache against plain
// read(2) in 512 KB blocks (the limit), and opening by name through a
// folder archive of 5,000 entries.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_temp_folder.h"
#include "core/memory.h"
#include "io/dir_archive.h"
#include "io/disk_file.h"
#include "io/file_system.h"

namespace {

constexpr int64_t kFileSize = 64LL * 1024 * 1024;
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;   // 5,000 entries
constexpr int kNames = 10000;

// The fixtures live in the program's temporary folder for the whole run.
struct tBenchFiles
{
    std::string root;
    std::string big;
    std::string home;
    cDiskArchive* archive = nullptr;
    std::vector<std::string> present;   // normalised names of the table
    std::vector<std::string> absent;    // normalised names nowhere on disk

    tBenchFiles()
    {
        root = BenchTempFolder();
        big = root + "/big.bin";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        FILE* f = fopen(big.c_str(), "wb");
        for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(block.size()))
            fwrite(block.data(), 1, block.size(), f);
        fclose(f);

        home = root + "/Home";
        mkdir(home.c_str(), 0755);
        for (int d = 0; d < kFolders; ++d)
        {
            std::string folder = "Folder" + std::to_string(d);
            mkdir((home + "/" + folder).c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i)
            {
                std::string name = "Texture_" + std::to_string(i) + ".tga";
                FILE* t = fopen((home + "/" + folder + "/" + name).c_str(), "wb");
                fputs("data", t);
                fclose(t);
                std::string key = folder + "\\" + name;
                for (char& c : key)
                    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
                present.push_back(key);
                absent.push_back("FOLDER" + std::to_string(d) + "\\MISSING_" + std::to_string(i) + ".TGA");
            }
        }
        FileSystemAddManager();
        archive = snew<cDiskArchive>(DISK_ARCHIVE_INDEXED);
        archive->SetHome(home.c_str());
    }
    ~tBenchFiles()
    {
        sdelete(archive);
        FileSystemReleaseManager();
    }
};

tBenchFiles& Files()
{
    static tBenchFiles s_files;
    return s_files;
}

// The whole file through cDiskFile::Read in chunks of range(0) bytes.
void BM_DiskFileSequential(benchmark::State& state)
{
    tBenchFiles& files = Files();
    const int64_t chunk = state.range(0);
    std::vector<char> buf(static_cast<size_t>(chunk));
    for (auto _ : state)
    {
        cDiskFile file;
        file.Open(files.big.c_str(), 0);
        int64_t total = 0;
        for (int64_t n; (n = file.Read(buf.data(), chunk)) > 0;)
            total += n;
        if (total != kFileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_DiskFileSequential)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// The limit: read(2) straight into a 512 KB buffer.
void BM_PosixRead512K(benchmark::State& state)
{
    tBenchFiles& files = Files();
    std::vector<char> buf(512 * 1024);
    for (auto _ : state)
    {
        int fd = open(files.big.c_str(), O_RDONLY);
        int64_t total = 0;
        for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;)
            total += n;
        close(fd);
        if (total != kFileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_PosixRead512K)->Unit(benchmark::kMillisecond);

// 10,000 table lookups, half of them names the table holds.
void BM_ArchiveLookup(benchmark::State& state)
{
    tBenchFiles& files = Files();
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (int i = 0; i < kNames / 2; ++i)
        {
            hits += files.archive->FileExists(files.present[static_cast<size_t>(i)].c_str());
            hits += files.archive->BSearch(files.absent[static_cast<size_t>(i)].c_str()) ? 1 : 0;
        }
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_ArchiveLookup)->Unit(benchmark::kMicrosecond);

// 10,000 opens of names in the table (each entry twice), closed at once.
void BM_ArchiveOpenPresent(benchmark::State& state)
{
    tBenchFiles& files = Files();
    for (auto _ : state)
        for (int i = 0; i < kNames; ++i)
        {
            cFile* file = files.archive->Open(files.present[static_cast<size_t>(i % 5000)].c_str(), FILE_MODE_DEFAULT);
            if (!file)
                state.SkipWithError("open failed");
            sdelete(file);
        }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_ArchiveOpenPresent)->Unit(benchmark::kMillisecond);

// 10,000 opens, half of them names missing from the table and the disk
// (each miss searches the disk under the home).
void BM_ArchiveOpenMixed(benchmark::State& state)
{
    tBenchFiles& files = Files();
    for (auto _ : state)
        for (int i = 0; i < kNames / 2; ++i)
        {
            sdelete(files.archive->Open(files.present[static_cast<size_t>(i)].c_str(), FILE_MODE_DEFAULT));
            if (files.archive->Open(files.absent[static_cast<size_t>(i)].c_str(), FILE_MODE_DEFAULT))
                state.SkipWithError("missing name opened");
        }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_ArchiveOpenMixed)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
