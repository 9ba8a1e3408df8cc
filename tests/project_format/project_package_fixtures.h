#pragma once

// Helpers for the package tests: songs that differ in what each document holds,
// a snapshot of a folder tree for byte-for-byte comparisons, and a scope that
// installs the save fault probe.

#include "model/song.h"
#include "project_format/project_package_save.h"

#include <filesystem>
#include <map>
#include <string>

namespace velmora::tests {
// The rich song with small media and a distinguishing title.
Song packageSong(const std::string& title, std::uint64_t frames = 4800);

// Relative path to content ("<folder>" for folders, "-> target" for links).
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshotTree(const std::filesystem::path& root);

// The names of a folder's entries, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// Installs a probe for the scope's life.
class FaultProbeScope {
public:
    explicit FaultProbeScope(io_detail::SaveFaultProbe probe) { io_detail::setSaveFaultProbe(std::move(probe)); }
    ~FaultProbeScope() { io_detail::setSaveFaultProbe({}); }
    FaultProbeScope(const FaultProbeScope&) = delete;
    FaultProbeScope& operator=(const FaultProbeScope&) = delete;
};
} // namespace velmora::tests
