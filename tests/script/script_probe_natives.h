#pragma once
// The natives a probe class gives the scripts of a test or a check: they
// record what the script told them, in order, for a comparison of runs.
#include <string>
#include <vector>

#include "script/base_class.h"
#include "script/export.h"
#include "script/native_call.h"

namespace script_probe {

// What the scripts told, in order; the caller clears it between runs.
inline std::vector<std::string> g_told;

inline void ProbeNote(const char *text) {
  g_told.push_back(text ? text : "(null)");
}

inline void ProbeCount(int n) { g_told.push_back(std::to_string(n)); }

// A native taking a string and, after it, an int.
inline void ProbeBoth(const char *text, int n) {
  g_told.push_back(std::string(text ? text : "(null)") + std::to_string(n));
}

// A native string result: a new heap string the calling scope owns.
inline const char *ProbeTag(int n) {
  static std::string tag;
  tag = n % 2 == 0 ? "even" : "odd";
  return tag.c_str();
}

// An empty native string result.
inline const char *ProbeBlank(int) { return ""; }

// Exports the five recording natives above, static and public, under the
// names the probe scripts call; a probe class's ScrExport calls it.
inline void ExportProbeNatives() {
  cBaseClass::s_ExportStaticFunction(
      SCR_FN(&ProbeNote),
      cExportKey::ExportFnc("Note", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
      SCR_CHANNEL_PUBLIC);
  cBaseClass::s_ExportStaticFunction(
      SCR_FN(&ProbeCount),
      cExportKey::ExportFnc("Count", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
      SCR_CHANNEL_PUBLIC);
  cBaseClass::s_ExportStaticFunction(
      SCR_FN(&ProbeBoth),
      cExportKey::ExportFnc("Both", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING,
                            SCR_TYPE_INT, -1),
      SCR_CHANNEL_PUBLIC);
  cBaseClass::s_ExportStaticFunction(
      SCR_FN(&ProbeTag),
      cExportKey::ExportFnc("Tag", 0, SCR_TYPE_STRING, -1, SCR_TYPE_INT, -1),
      SCR_CHANNEL_PUBLIC);
  cBaseClass::s_ExportStaticFunction(
      SCR_FN(&ProbeBlank),
      cExportKey::ExportFnc("Blank", 0, SCR_TYPE_STRING, -1, SCR_TYPE_INT, -1),
      SCR_CHANNEL_PUBLIC);
}

} // namespace script_probe
