/*
 * Prepares the process before libFuzzer's first input and gives the harnesses their disk access
 * and failure exit. Initialization silences the log first, because making seeds already runs
 * engine code, then either writes the seeds and ends the process or lets fuzzing start. Seeds and
 * harness files go through the same writer, so a failed write aborts in both cases.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/debug_system.h"

namespace {

void RemoveTempDir()
{
    std::string command = "rm -rf '" + FuzzTempDir() + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", FuzzTempDir().c_str());
}

void WriteSeeds(const char* folder)
{
    mkdir(folder, 0755);
    std::vector<std::string> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::string path = std::string(folder) + "/seed_" + std::to_string(i);
        FuzzWriteFile(path, seeds[i].data(), seeds[i].size());
    }
    fprintf(stderr, "%d seeds written to %s\n", static_cast<int>(seeds.size()), folder);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
    {
        dup2(null, 1);
        close(null);
    }
    cDebugSystem::SetLogFile("/dev/null");
    OpenDebugChannels();
    if (const char* folder = getenv("TARVIK_FUZZ_SEEDS"))
    {
        WriteSeeds(folder);
        // A normal exit runs the atexit handlers, so a scratch folder used while making seeds is
        // removed too.
        exit(0);
    }
    return 0;
}

const std::string& FuzzTempDir()
{
    static const std::string dir = [] {
        const char* root = getenv("TARVIK_FUZZ_TMP");
        std::string base = root && *root ? root : "/tmp";
        mkdir(base.c_str(), 0755);
        std::string pattern = base + "/tarvik-fuzz-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern then holds the real folder
        // name.
        if (!mkdtemp(&pattern[0]))
            FuzzFail("cannot make a folder under " + base);
        return pattern;
    }();
    // Registered after dir is constructed, so at exit the removal runs before dir's destructor and
    // can still read the path.
    static const bool removed = atexit(RemoveTempDir) == 0;
    (void)removed;
    return dir;
}

void FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size))
        FuzzFail("cannot write " + path);
    fclose(f);
}

std::string FuzzReadDiskFile(const std::string& path)
{
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
            bytes.append(buffer, n);
        fclose(f);
    }
    return bytes;
}

void FuzzEndInput()
{
    cDebugSystem::EnableMsgStorage(0);
}

void FuzzFail(const std::string& message)
{
    fprintf(stderr, "\n*** property failed: %s\n", message.c_str());
    // abort skips atexit handlers, so the scratch folder stays on disk after a failure.
    abort();
}
