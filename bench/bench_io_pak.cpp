// Reading every member of a 64 MB deflated ZIP pak: through the file
// manager, by inflating the members directly with zlib (the limit), and
// with libzip. The pak is written once at start-up into a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_temp_folder.h"
#include "core/debug_system.h"
#include "io/file.h"
#include "io/file_manager.h"

namespace {

// Times three ways of unpacking the same generated ZIP, whose headers are written by hand so that
// the place of each member's data is known. The first benchmark to call Pak builds the file and
// starts the debug system and file manager, outside the timed loop. Each benchmark then reads the
// members in pak order into one buffer sized for the largest, and reports unpacked bytes, so the
// rates compare directly. The main function shuts the file manager down if Pak was ever called.
constexpr size_t kPakBytes = 64u << 20;

struct tMember
{
    std::string name;
    // Counted from the start of the pak, past the local header and name, so BM_ZlibDirect can read
    // the data without parsing anything.
    uint32_t offset;        // of the data
    uint32_t packedSize;
    uint32_t unpackedSize;
};

struct tPak
{
    std::string folder;
    std::string path;
    std::vector<tMember> members;
    uint64_t unpackedTotal = 0;
    uint32_t largest = 0;
};

// Lowest byte first, as ZIP stores numbers: 0x04034b50 in 4 bytes becomes 50 4B 03 04. With 2
// bytes the upper half of v is dropped; more than 4 would shift past the width of v.
void PutLE(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Game-like content: text, and binary records drawn from a small alphabet.
std::string MemberData(size_t size, std::mt19937& rng)
{
    static const char* const words[] = {"vertex", "shader", "texture", "bone", "light", "sound", "entity", "map"};
    std::string s;
    s.reserve(size);
    // Chosen once, so a member is all text or all binary.
    bool text = rng() % 2 == 0;
    while (s.size() < size)
    {
        uint32_t r = rng();
        if (text)
        {
            // For example r = 22 appends "entity 22" and a newline, as 22 % 8 is 6 and 22 % 11 is
            // 0.
            s += words[r % 8];
            s += ' ';
            s += std::to_string(r % 100000);
            s += r % 11 == 0 ? '\n' : ' ';
        }
        else
            for (int i = 0; i < 4; ++i)
                s += static_cast<char>(((r >> (i * 8)) & 0x3F) * 3);
    }
    // The last piece may run past the wanted size and is cut here.
    s.resize(size);
    return s;
}

std::string RawDeflate(const std::string& data)
{
    z_stream zs = {};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // what a ZIP member holds; inflateInit2 in BM_ZlibDirect must use the same value.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so a single deflate call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&zs, data.size()), 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Members of 4 KB to 2 MB (log-uniform) until the pak holds 64 MB.
tPak WritePak()
{
    tPak pak;
    pak.folder = BenchTempFolder();
    pak.path = pak.folder + "/bench.zip";
    // Fixed seed: the sizes and contents repeat from run to run.
    std::mt19937 rng(7);
    std::string zip;
    std::string central;
    // The size is tested before a member is added, so the pak ends somewhat above 64 MB, and there
    // is always at least one member.
    for (int i = 0; zip.size() < kPakBytes; ++i)
    {
        // The exponent runs from 0 to just under 1, making each doubling of size equally likely: a
        // remainder of 5000 gives 92,681 bytes.
        size_t size = static_cast<size_t>(4096.0 * std::pow(512.0, (rng() % 10000) / 10000.0));
        std::string data = MemberData(size, rng);
        std::string packed = RawDeflate(data);
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        tMember m;
        m.name = "data/dir" + std::to_string(i % 16) + "/member" + std::to_string(i) + ".bin";
        // Taken before the header is appended, because the central record must point at the header
        // and not at the data.
        uint32_t local = static_cast<uint32_t>(zip.size());
        // Local header of 30 bytes, then the name. Flags are 0, so the checksum and sizes must be
        // right here, and method 8 is deflate. The first member, with its 21-character name, has
        // its data at offset 51.
        PutLE(zip, 0x04034b50, 4);
        PutLE(zip, 20, 2);
        PutLE(zip, 0, 2);
        PutLE(zip, 8, 2);
        PutLE(zip, 0, 4);
        PutLE(zip, crc, 4);
        PutLE(zip, static_cast<uint32_t>(packed.size()), 4);
        PutLE(zip, static_cast<uint32_t>(data.size()), 4);
        PutLE(zip, static_cast<uint32_t>(m.name.size()), 2);
        PutLE(zip, 0, 2);
        zip += m.name;
        m.offset = static_cast<uint32_t>(zip.size());
        m.packedSize = static_cast<uint32_t>(packed.size());
        m.unpackedSize = static_cast<uint32_t>(data.size());
        zip += packed;
        // The directory record for the same member, gathered apart since the directory follows all
        // the data. Its checksum, sizes and name must match the local header's.
        PutLE(central, 0x02014b50, 4);
        PutLE(central, 20, 2);
        PutLE(central, 20, 2);
        PutLE(central, 0, 2);
        PutLE(central, 8, 2);
        PutLE(central, 0, 4);
        PutLE(central, crc, 4);
        PutLE(central, m.packedSize, 4);
        PutLE(central, m.unpackedSize, 4);
        PutLE(central, static_cast<uint32_t>(m.name.size()), 2);
        PutLE(central, 0, 4);
        PutLE(central, 0, 4);
        PutLE(central, 0, 4);
        PutLE(central, local, 4);
        central += m.name;
        pak.unpackedTotal += m.unpackedSize;
        if (m.unpackedSize > pak.largest)
            pak.largest = m.unpackedSize;
        pak.members.push_back(m);
    }
    // Noted before the directory is appended; the end record needs this start and the directory's
    // length to find it.
    uint32_t centralAt = static_cast<uint32_t>(zip.size());
    zip += central;
    PutLE(zip, 0x06054b50, 4);
    PutLE(zip, 0, 4);
    // Members on this disk, then in total. Two bytes each, so the format as written here holds at
    // most 65,535.
    PutLE(zip, static_cast<uint32_t>(pak.members.size()), 2);
    PutLE(zip, static_cast<uint32_t>(pak.members.size()), 2);
    PutLE(zip, static_cast<uint32_t>(central.size()), 4);
    PutLE(zip, centralAt, 4);
    PutLE(zip, 0, 2);
    FILE* f = fopen(pak.path.c_str(), "wb");
    // No benchmark can run without the pak, so a failed open or short write ends the program.
    if (!f || fwrite(zip.data(), 1, zip.size(), f) != zip.size())
        abort();
    fclose(f);
    return pak;
}

// Stays null if no benchmark ran, for instance when a filter matches none; main then has no file
// manager to shut down.
tPak* g_pPak = nullptr;

tPak& Pak()
{
    // The initialiser runs once. The log file is named before the debug system starts, and the
    // manager must exist before the pak's folder becomes its home directory.
    static tPak pak = [] {
        tPak p = WritePak();
        std::string log = p.folder + "/debug.log";
        cDebugSystem::SetLogFile(log.c_str());
        cDebugSystem::Init();
        OpenDebugChannels();
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(p.folder.c_str(), 0);
        // Packed size is taken as the end of the last member's data, so the directory is left out.
        fprintf(stderr, "pak: %zu members, %.1f MB packed, %.1f MB unpacked\n", p.members.size(),
                (p.members.back().offset + p.members.back().packedSize) / 1048576.0, p.unpackedTotal / 1048576.0);
        return p;
    }();
    g_pPak = &pak;
    return pak;
}

void Report(benchmark::State& state, const tPak& pak)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pak.unpackedTotal));
    state.counters["members"] = static_cast<double>(pak.members.size());
}

void BM_FileManager(benchmark::State& state)
{
    tPak& pak = Pak();
    std::vector<char> out(pak.largest);
    for (auto _ : state)
        for (const tMember& m : pak.members)
        {
            // Opening by name and closing are inside the timing, as they are for libzip.
            cFile* file = fileManager->Open(m.name.c_str(), FILE_MODE_DEFAULT);
            if (!file || file->Read(out.data(), file->GetSize()) != m.unpackedSize)
                state.SkipWithError("short read");
            cFileManager::Close(file);
        }
    Report(state, pak);
}

void BM_ZlibDirect(benchmark::State& state)
{
    tPak& pak = Pak();
    std::vector<char> in;
    std::vector<char> out(pak.largest);
    int fd = open(pak.path.c_str(), O_RDONLY);
    z_stream zs = {};
    inflateInit2(&zs, -15);
    for (auto _ : state)
        for (const tMember& m : pak.members)
        {
            // Once the buffer has held the largest packed member, resizing allocates no more.
            in.resize(m.packedSize);
            if (pread(fd, in.data(), m.packedSize, m.offset) != static_cast<ssize_t>(m.packedSize))
                state.SkipWithError("short read");
            // Reuses the one inflate state, so its set-up is not paid for each member.
            inflateReset(&zs);
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = m.packedSize;
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = m.unpackedSize;
            // The output space is exactly the unpacked size, and Z_STREAM_END confirms the stream
            // ended within it. The bare stream carries no checksum, so none is checked here.
            if (inflate(&zs, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("inflate failed");
        }
    inflateEnd(&zs);
    close(fd);
    Report(state, pak);
}

void BM_Libzip(benchmark::State& state)
{
    tPak& pak = Pak();
    std::vector<char> out(pak.largest);
    int error = 0;
    // Opened once outside the loop, so reading the directory is not timed.
    zip_t* archive = zip_open(pak.path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
    {
        state.SkipWithError("zip_open failed");
        return;
    }
    for (auto _ : state)
        for (const tMember& m : pak.members)
        {
            zip_file_t* file = zip_fopen(archive, m.name.c_str(), 0);
            if (!file || zip_fread(file, out.data(), m.unpackedSize) != static_cast<zip_int64_t>(m.unpackedSize))
                state.SkipWithError("short read");
            if (file)
                zip_fclose(file);
        }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    Report(state, pak);
}

BENCHMARK(BM_ZlibDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libzip)->Unit(benchmark::kMillisecond);

}   // namespace

// Written out in place of BENCHMARK_MAIN so that the file manager is shut down before static
// objects are destroyed and the pak's folder goes.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pak's folder goes at exit (BenchTempFolder).
    if (g_pPak)
        DonePakFileManager();
    return 0;
}
