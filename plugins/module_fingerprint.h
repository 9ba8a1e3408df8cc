#pragma once

// What a scan learns about a module without loading it: a fingerprint of its
// files' metadata (so an unchanged module is not inspected again) and the
// processor architecture its binary was built for.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora {

inline constexpr std::size_t fingerprintEntryLimit = 100000;

// FNV-1a over the sorted paths of the module and everything below it (at most
// 100,000 entries besides the path), each with its modification time and size.
// Lowercase hexadecimal; empty when the cancel flag (may be null) was set.
std::string computeModuleFingerprint(const std::filesystem::path& path, const std::atomic<bool>* cancel);

// What a module path names, without following a final symbolic link. Only a
// file or a bundle folder may be opened or handed to a scanner: a pipe would
// block whoever opens it, and a link may loop or lead anywhere.
enum class ModuleKind {
    missing,
    file,
    bundle,
    other, // a link, pipe, socket or device
    unreadable, // its status cannot be read for another reason than its absence
};
ModuleKind moduleKindOf(const std::filesystem::path& path) noexcept;

// "x86_64", "arm64", "x86" or "unknown", from the ELF header of the module's
// binary (for a bundle folder, "Contents/x86_64-linux/<name>.so", so a bundle
// without that binary is "unknown"). Only a regular file is read; anything else
// is "unknown".
// Throws std::filesystem::filesystem_error when the path's status cannot be
// read for another reason than its absence.
std::string detectBinaryArchitecture(const std::filesystem::path& path);

} // namespace velmora
