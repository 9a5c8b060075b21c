#pragma once
// Writing the demo's data folder safely. Demo processes started side by
// side (the test runs) share the folder, and each writes the scripts,
// textures and models it needs at start-up: a file is replaced only when
// its bytes differ, always through a file of this process's own renamed
// over it, so a reader never sees one half written.
//
//   DemoDataWriteText(folder + "/Shaders/demo_fx.shd", kScript);
//   DemoDataWriteFile(folder + "/Textures/glow.tga",
//                     [&](const char* temp) { return cTexture::SaveTga(temp, w, h, pixels); });
//   DemoDataWriteFiles(folder, {"Models/Bar/bar.model", "Models/Bar/bar.skin"},
//                      [](const char* temp) { return BuildSampleBar(temp); });
#include <functional>
#include <string>
#include <vector>

// The path of name (relative, '/'-separated) in the data folder.
std::string DemoDataPath(const char* name);

// path holds text afterwards (untouched when it already did). 1 on success.
int DemoDataWriteText(const std::string& path, const std::string& text);

// A writer that takes a path: write is given a path of the same file name
// in a temporary folder of this process (beside the data folder); what it writes there
// is renamed over path unless path holds the same bytes. 1 when write
// succeeded and path holds its bytes.
int DemoDataWriteFile(const std::string& path, const std::function<int(const char* temp)>& write);

// A writer of several files under one folder: write is given a temporary
// folder of this process (beside the data folder) and writes the names (relative,
// '/'-separated) under it; each is then moved into folder unless the one
// there holds the same bytes. The temporary folder is removed. 1 when write
// succeeded and every name is in place.
int DemoDataWriteFiles(const std::string& folder, const std::vector<std::string>& names,
                       const std::function<int(const char* temp)>& write);
