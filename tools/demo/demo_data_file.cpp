#include "demo_data_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// The bytes of path; present is 0 when it cannot be read.
std::string DemoDataRead(const std::string& path, int& present)
{
    std::ifstream in(path, std::ios::binary);
    present = in.is_open() ? 1 : 0;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Moves temp over path unless path holds the same bytes. 1 when path holds them.
int DemoDataInstall(const std::string& temp, const std::string& path)
{
    int made = 0, present = 0;
    const std::string bytes = DemoDataRead(temp, made);
    if (!made)
        return 0;
    if (DemoDataRead(path, present) == bytes && present)
        return 1;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return rename(temp.c_str(), path.c_str()) == 0 ? 1 : 0;
}
}   // namespace

std::string DemoDataPath(const char* name)
{
    return std::string(TARVIK_DEMO_DATA) + "/" + name;
}

int DemoDataWriteText(const std::string& path, const std::string& text)
{
    int present = 0;
    if (DemoDataRead(path, present) == text && present)
        return 1;
    return DemoDataWriteFile(path, [&](const char* temp) {
        std::ofstream out(temp, std::ios::binary);
        out << text;
        return out.flush() ? 1 : 0;
    });
}

int DemoDataWriteFile(const std::string& path, const std::function<int(const char* temp)>& write)
{
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    return DemoDataWriteFiles(target.parent_path().string(), {name},
                              [&](const char* temp) { return write((std::string(temp) + "/" + name).c_str()); });
}

int DemoDataWriteFiles(const std::string& folder, const std::vector<std::string>& names,
                       const std::function<int(const char* temp)>& write)
{
    namespace fs = std::filesystem;
    // Beside the data folder, on its file system (so the renames are
    // atomic) but outside the tree the file manager lists.
    const std::string temp = std::string(TARVIK_DEMO_DATA) + ".tmp/" + std::to_string(getpid());
    std::error_code error;
    fs::remove_all(temp, error);
    fs::create_directories(temp, error);
    int ok = write(temp.c_str()) ? 1 : 0;
    // All or nothing: a file is moved in only when every one was written.
    for (const std::string& name : names)
        ok = ok && fs::is_regular_file(temp + "/" + name, error);
    for (const std::string& name : names)
        if (ok)
            ok = DemoDataInstall(temp + "/" + name, (fs::path(folder) / name).string());
    fs::remove_all(temp, error);
    return ok;
}
