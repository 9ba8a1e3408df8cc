#pragma once

// Keeping live audio playing while storage renames, publishes or retires the
// folders its PCM files lie in. Before such a folder operation every open disk
// source whose file lies inside an affected folder is copied to a private
// "velmora-retained-pcm-XXXXXX" file in the temporary folder, the copy is
// verified byte for byte, and the source is switched to it under its file lock
// while new sources wait to open. A copy goes when the last source using it is
// released. A retirement may hand over an owner (a recovery folder's owner, a
// recording directory's lease) that every source inside the retired root keeps
// alive from then on.
//
// Lock order: publicationMutex, registryMutex, then sources' fileMutex in order.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// One retained copy. Made only by retainedPCMFile; the deleter of its shared
// pointer retires the file (at once on a thread inside preserveRecoveryAudio,
// else on the retained-file worker). The node is also its retirement queue's link.
struct RetainedPCMFile {
    RetainedPCMFile* next = nullptr;
    std::filesystem::path path;
};

// A fresh node with an empty path. The first call starts the process-wide
// retained-file worker; when it cannot start, std::system_error (the next call tries again).
std::shared_ptr<RetainedPCMFile> retainedPCMFile();

// Preserves the live sources inside the affected folders, then runs the
// operation. With an owner, every source inside the root receives a share of
// it once the operation returned. Refusals happen before the operation runs:
// std::invalid_argument "Storage publication requires an operation." and the
// runtime errors of copying and verifying.
void preserveRecoveryAudio(const std::filesystem::path& root, std::shared_ptr<const void> owner,
                           const std::function<void()>& operation,
                           const std::vector<std::filesystem::path>& affectedFolders);

// preserveRecoveryAudio without root or owner, for one affected folder.
void runPreservingLiveAudio(const std::filesystem::path& folder, const std::function<void()>& operation);

// preserveRecoveryAudio with an owner that must not be null
// (std::invalid_argument "Storage retirement requires an owner.").
void requireRetirementOwner(const std::filesystem::path& root, std::shared_ptr<const void> owner,
                            const std::function<void()>& operation,
                            const std::vector<std::filesystem::path>& affectedFolders);

// weakly_canonical of the resolved path; failure throws the filesystem error "weakly_canonical".
std::filesystem::path canonicalWindowsPath(const std::filesystem::path& path);

// Every element of the prefix equals the path's element at the same position
// (exact, case-sensitive); a path is a prefix of itself.
bool isPathPrefix(const std::filesystem::path& prefix, const std::filesystem::path& path);

} // namespace velmora
