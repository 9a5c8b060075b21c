#pragma once
// The benchmark's own folder: a fresh folder under the temporary folder
// ($TMPDIR, else /tmp), made on first use and removed with everything in it
// when the program ends. A benchmark keeps its fixtures, its home directory
// and its debug log there and touches nothing else of the temporary folder.
//
//   const std::string& dir = BenchTempFolder();    // e.g. /tmp/bench_io_pak.k3Jq9a
//   fileManager->AddHomeDirectory(dir.c_str(), 0);
//
// The folder outlives every static object made after the first call (the
// objects built around it go first), so a world made at the first call can
// still write into it while it is torn down.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_detail {

class cBenchFolder
{
public:
    cBenchFolder()
    {
        std::error_code error;
        std::filesystem::path root = std::filesystem::temp_directory_path(error);
        if (error)
            root = "/tmp";
        // The program's name, so a folder left by a killed run says whose it is.
        const std::string program = program_invocation_short_name;
        std::string pattern = (root / (program + ".XXXXXX")).string();
        if (!mkdtemp(&pattern[0]))
        {
            fprintf(stderr, "cannot make a folder under %s\n", root.c_str());
            exit(1);
        }
        m_path = pattern;
    }
    ~cBenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
        if (error)
            fprintf(stderr, "could not remove %s: %s\n", m_path.c_str(), error.message().c_str());
    }
    cBenchFolder(const cBenchFolder&) = delete;
    cBenchFolder& operator=(const cBenchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}   // namespace bench_detail

// The path of the program's folder (no trailing slash); made on the first call.
inline const std::string& BenchTempFolder()
{
    static const bench_detail::cBenchFolder folder;
    return folder.Path();
}
