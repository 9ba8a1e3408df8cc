#pragma once

// A recovery package holding something Velmora never writes there: a symbolic link, a
// device, a FIFO or a socket, in the package's own place or anywhere inside it. Such a
// package cannot be fingerprinted, so every checkpoint over it would fail; instead it is
// moved aside as it is (nothing in it followed, opened or deleted) under a name that says
// why, and the checkpoint writes a fresh package. Worker thread only.

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::recovery_storage {

// The first entry of `package` (the package itself first) that is neither a regular file
// nor a folder, found without following a link: its path and what it is in words ("a
// symbolic link", "a device", "a FIFO", "a socket"). None when there is none, when nothing
// is at `package`, or when the folder cannot be walked (the checkpoint then says why).
struct UnmanagedRecoveryEntry {
    std::filesystem::path path;
    std::string what;
};
std::optional<UnmanagedRecoveryEntry> findUnmanagedRecoveryEntry(const std::filesystem::path& package);

// Where such a package went, and the user's sentence saying what was found and where.
struct SetAsideRecovery {
    std::filesystem::path package;
    std::string notice;
};

// Moves `package` aside beside itself under "Recovery set aside (holds …) <time> <id>" with
// its own extension when it holds an unmanaged entry; none when it holds none. A move that
// fails throws std::runtime_error with the user's sentence, and the package stays as it was.
std::optional<SetAsideRecovery> setAsideUnmanagedRecovery(const std::filesystem::path& package);

} // namespace velmora::recovery_storage
