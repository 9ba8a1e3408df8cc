#pragma once

// The one gate for every recording path: never empty, never climbing with "..",
// absolute and lexically normal, and never through a symbolic link; every
// existing parent along it is a real directory. Also how a file's identity is
// captured so that a later look can tell whether it changed. Free functions
// without state; any thread. They examine the disk at one moment and lock
// nothing: callers compare identities and digests to notice later changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {
struct FileStatus;

// The on-disk identity of one regular file, taken without following links.
// Times are seconds and nanoseconds since the Unix epoch; they are only ever
// compared for equality. A rewrite in place, a replacement, a rename onto the
// path, a change of size or of either time all make the identity differ.
struct RecordingFileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    std::uint64_t size = 0;
    std::uint64_t lastWriteSeconds = 0;
    std::uint64_t lastWriteNanoseconds = 0;
    std::uint64_t changeSeconds = 0;
    std::uint64_t changeNanoseconds = 0;

    friend bool operator==(const RecordingFileIdentity&, const RecordingFileIdentity&) = default;
};

// The identity of a status taken without following links (or of an open descriptor).
RecordingFileIdentity recordingFileIdentity(const FileStatus& status);

// The absolute, lexically normal form. Refusals (RecordingStateError): "Recording
// data path is empty.", "Recording data paths cannot traverse parent folders."
// (any ".." element as given), "Recording data cannot follow symbolic links."
// (a link anywhere on the existing part), "Recording data parent is not a
// directory."; std::system_error "Inspect recording path" when a look fails
// otherwise. The walk stops at the first missing element.
std::filesystem::path resolveRecordingPath(const std::filesystem::path& path);

// "Recording data directory is missing or invalid." unless a real directory.
void requireRecordingDirectory(const std::filesystem::path& path);

// "Recording publication directory is unavailable or redirected." unless the
// folder is still a real directory; used after something was put into it.
void requirePublicationDirectory(const std::filesystem::path& path);

// Absent when nothing is there; "Recording data must be a regular file." for
// anything else; std::system_error "Inspect recording file" when the look fails.
std::optional<RecordingFileIdentity> inspectRecordingFile(const std::filesystem::path& path);

// As inspectRecordingFile, for a path that resolveRecordingPath has just given:
// the walk is not repeated.
std::optional<RecordingFileIdentity> inspectResolvedRecordingFile(const std::filesystem::path& resolved);

// True when a file or folder is there; std::system_error "Inspect recording item".
bool recordingItemExists(const std::filesystem::path& path);

// "Project.vlm" inside a ".vlmp" package (any letter case), otherwise the path
// itself. No file-system access.
std::filesystem::path musicalDocumentPath(const std::filesystem::path& projectPath);

// The extension as the standard library splits it, ASCII letters lowered.
std::string lowercaseExtension(const std::filesystem::path& path);
} // namespace velmora
