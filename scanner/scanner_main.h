#pragma once

// The scanner program: inspects one plug-in module per run, out of the main
// program's process, and writes its classes into a result file of the
// catalogue's form.
//
//   velmora_plugin_scanner --scan <format> <module path> <result path>
//
// Exit codes: 0 result written; 1 failure, its sentence and a line break on
// standard error; 64 wrong command line (no output); 124 the watchdog ended a
// run that took too long. Any other code means the process ended abnormally.
// However the run ends, no process that the inspected module started outlives
// it.

#include "plugins/plugin_catalog_entry.h"

#include <chrono>
#include <string>
#include <vector>

namespace velmora {

inline constexpr int scannerExitUsage = 64;
inline constexpr int scannerExitWatchdog = 124;
inline constexpr std::chrono::milliseconds scannerWatchdogDelay{30000};

// The process entry's work: runs scannerMainWithWatchdog in a child process
// and, once that has ended, ends every process below this one; returns the
// child's exit code, or ends by the child's signal.
int scannerMain(int count, const char* const* arguments);

// scannerMain with another watchdog delay (the program always uses 30 s).
int scannerMainWithWatchdog(int count, const char* const* arguments, std::chrono::milliseconds watchdogDelay);

// Body of the watchdog thread: sleeps the delay on the steady clock, then ends
// the whole process with exit code 124 without running destructors.
[[noreturn]] void scannerWatchdog(std::chrono::milliseconds delay);

// The module path handed to the plug-in host: the validated absolute path
// (relative paths resolved against the current folder). Throws the path
// validator's std::invalid_argument.
std::string resolveScanModulePath(const std::string& path);

// The records of every class in the module, as the result file holds them.
// Throws std::runtime_error with the failure's sentence.
std::vector<PluginCatalogEntry> scanPluginClasses(const std::string& format, const std::string& modulePath);

} // namespace velmora
