#pragma once

// Saving a song as a project package or a single project file. The song is
// written twice: its compatible form as the version-13 manifest and itself as
// the version-14 Windows-state document named by the manifest's SHA-256. A new
// package is built in a hidden staging folder beside the destination and
// published by one rename that never replaces anything; an existing package or
// single file is updated in place, the Windows-state document first and the
// manifest last, each file through saveFileAtomically. The whole save holds the
// destination's save lock. Runs on the calling (worker) thread.

#include "project_format/project_text.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {
struct Song;

struct WindowsProjectWriteReceipt {
    bool package = false;
    std::string compatibleDigest; // SHA-256 of the manifest bytes; the state document's stem
    std::string windowsStateDigest; // SHA-256 of the state document bytes

    bool operator==(const WindowsProjectWriteReceipt&) const = default;
};

// Runs once, after every file is complete and right before the save becomes visible.
using SaveCommitHook = std::function<void()>;
// Runs right after the commit hook with the receipt and the folder or file being
// written (the staging folder of a new package); it may add members there.
using SaveReceiptHook = std::function<void(const WindowsProjectWriteReceipt&, const std::filesystem::path&)>;

inline constexpr std::size_t keptWindowsStates = 8;

WindowsProjectWriteReceipt saveProjectPackage(const Song& song, const std::filesystem::path& destination,
                                              const SaveCommitHook& beforeCommit = {},
                                              const SaveReceiptHook& onReceipt = {});

// The persistence service's project writer: a save without hooks.
void writeProjectPackage(const Song& song, const std::filesystem::path& destination);

// Writes the two texts and the media of one project location.
WindowsProjectWriteReceipt writeWindowsDocument(const Song& windowsSong, const Song& compatibleSong,
                                                const std::filesystem::path& destination, bool package,
                                                const SaveCommitHook& beforeCommit, const SaveReceiptHook& onReceipt);

// Renames the staging folder onto a destination that must not exist; throws
// std::filesystem::filesystem_error "Publish project without replacing an
// existing destination".
void publishPackage(const std::filesystem::path& stagingFolder, const std::filesystem::path& destination);

// Keeps the 8 newest documents, the two named ones and every document written
// since the cut-off; removes the rest. Never fails.
void pruneWindowsStates(const std::filesystem::path& folder, std::string_view keepDigest,
                        std::string_view secondKeepDigest, std::filesystem::file_time_type cutOff) noexcept;

// Asset identity to "<digest>.pcm" for every asset the song references.
ProjectMediaNames mediaFileNames(const Song& song);

// The version-14 text with every asset embedded as Base64.
std::string writeEmbeddedProjectText(const Song& song);

namespace io_detail {
// Test support: consulted before each named step of a save: "staging", "publish",
// "state folder", "manifest text", "previous manifest", "state text",
// "state replace", "manifest replace", "state restore", "state remove", "prune".
// 0 lets the step run. An errno value makes a step that calls the system fail
// as if the call had failed with it ("staging", "publish", "state folder",
// "state remove", "prune"); any other step throws std::system_error with it.
// The probe may also throw. Process-wide, empty by default.
using SaveFaultProbe = std::function<int(std::string_view step)>;
void setSaveFaultProbe(SaveFaultProbe probe);
} // namespace io_detail
} // namespace velmora
