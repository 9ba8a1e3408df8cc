#pragma once

// The fingerprint of a project destination with its companions, taken before a
// save so that outside changes are noticed (PersistenceService::FileVersion).
// Kept in a light header of its own: the recovery storage and the desktop read
// it without the service.

#include <optional>
#include <string>

namespace velmora::persistence_detail {

struct FileVersion {
    bool exists = false;
    bool isPackage = false;
    std::string project; // version text, "identity:version text" for a package; empty when absent
    std::string recordingState; // component texts: "missing", "unavailable:…", "unsupported:…" or a version
    std::string windowsState;
    std::string workspaceState;
    std::optional<std::string> manifestDigest;
    std::optional<std::string> recordingManifestDigest;
    std::optional<std::string> windowsStateDigest;
    std::optional<std::string> trackFoldersDigest;

    bool operator==(const FileVersion&) const = default;
};

} // namespace velmora::persistence_detail
