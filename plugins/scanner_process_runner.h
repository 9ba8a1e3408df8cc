#pragma once

// Inspecting one plug-in module in the scanner program, run as a contained
// child process: a private scan folder (locked while the run lasts, so that the
// next run can remove the folders of runs killed with their program), a private
// output pipe, standard input from /dev/null, its own process group that is
// killed as a whole together with every descendant that left it. The child is
// polled every 10 ms against a cancel flag, a time-out and a 16 MiB limit on its
// result file; nothing it returns is trusted (the strict catalogue reader, then
// consistency checks of every class). A child that ends with 0 but left no
// result gives "The scanner ended without a result."

#include "plugins/plugin_catalog_entry.h"
#include "plugins/plugin_catalog_options.h"

#include <atomic>
#include <string>
#include <vector>

namespace velmora {

class ContainedProcess;

struct ScannerRunResult {
    bool cancelled = false;
    std::vector<PluginCatalogEntry> classes; // the module's checked classes; empty on any failure
    std::string message; // empty on success; otherwise the failure's sentence
};

inline constexpr int scannerPollMs = 10;
inline constexpr int scannerMinimumTimeoutMs = 10;
inline constexpr std::size_t scannerDiagnosticLimit = 1024;
inline constexpr std::int64_t scannerResultByteLimit = 16777216;

// Runs the scanner on the candidate's module (its location, or its identifier
// when the location is empty). Reports every failure in the result; the cancel
// flag (may be null) is read without locking in every poll.
ScannerRunResult runScannerProcess(const PluginCandidate& candidate, const PluginCatalogOptions& options,
                                   const std::atomic<bool>* cancel);

// One module with the default options (the scanner beside the program, 30 s);
// returns the classes or throws std::runtime_error with the failure's sentence.
std::vector<PluginCatalogEntry> scanPluginModule(const PluginCandidate& candidate);

// Drains the child's output: up to 16 reads of at most 4,096 bytes, keeping only
// what fits within 1,024 bytes of captured text. Whether anything was read.
bool readScannerDiagnostics(ContainedProcess& process, std::string& captured);

// The crash sentence's tail: bytes below 0x20 other than tab and line feed
// become "?", then surrounding white space is trimmed.
std::string cleanScannerDiagnostics(const std::string& captured);

} // namespace velmora
