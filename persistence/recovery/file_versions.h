#pragma once

// Telling whether a file or a prepared tree on disk is still exactly what was
// seen before: the status text of a file, the version text of a project file
// (status plus SHA-256, read with proof that the file did not change while it
// was read), a one-line fingerprint of a recovery tree, and an entry-type test
// that never follows links. No link is ever followed.

#include "platform/files/file_status.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// "device:inode" with identityOnly, else "device:inode:size:mtime s:mtime ns:ctime s:ctime ns".
std::string describeFileStatus(const FileStatus& status, bool identityOnly);

inline constexpr std::uint64_t projectFileByteLimit = 134'217'728; // 128 MiB

// The version text of a file: its full status text, ":", and the SHA-256 of its
// bytes; "missing" when the path does not exist (the buffer is left untouched).
// With a buffer the bytes are also kept there. Throws std::system_error
// "Inspect project file" for anything but a regular file (links are refused),
// std::runtime_error "The project file must be a regular file within its
// supported size limit." above the limit, and persistence_detail::SaveConflict
// when the file changed while it was read.
std::string inspectProjectFile(const std::filesystem::path& path, std::uint64_t byteLimit,
                               std::string* buffer = nullptr);

// inspectProjectFile with the 128 MiB limit and a buffer.
std::string readProjectFile(const std::filesystem::path& path, std::string& buffer);

enum class RecoveryEntryType { notFound, regularFile, directory, link, other };

// Type of the entry itself (lstat). Failures other than "not found" throw
// std::system_error "Inspect recovery entry without following redirects".
RecoveryEntryType recoveryEntryStatus(const std::filesystem::path& path);

struct RecoveryFingerprint {
    std::string text; // decimal FNV-1a hash of the entry lines
    std::uint64_t bytes = 0; // bytes of all regular files

    bool operator==(const RecoveryFingerprint&) const = default;
};

// Fingerprint of a file or folder tree from status data alone. With withDigest
// the root is described by its identity only and, when it is a single file, by
// the SHA-256 of its content, so a rewrite with equal bytes keeps the fingerprint.
RecoveryFingerprint fingerprintRecoveryTree(const std::filesystem::path& root, bool withDigest);

// The SHA-256 part of a version text: everything after the last ':'.
std::string versionDigest(const std::string& versionText);

} // namespace velmora
