#pragma once

#include <filesystem>

namespace velmora {

// Path resolution. On Linux the "extended-length" form of a path is simply its
// absolute, lexically normal form: there is no prefix and no length limit
// beyond the kernel's own. The names stay those the storage code calls.

// The absolute, lexically normal path; an empty path with errno EINVAL for an
// empty path or one holding a NUL character. Never throws.
std::filesystem::path resolveWindowsPath(const std::filesystem::path& path) noexcept;

// As resolveWindowsPath, but a failure throws std::filesystem::filesystem_error
// "Resolve filesystem path" with the path and errno in the generic category.
std::filesystem::path extendedWindowsPath(const std::filesystem::path& path);

// The same resolved path (Linux has no prefix to strip); throws as extendedWindowsPath.
std::filesystem::path plainWindowsPath(const std::filesystem::path& path);

} // namespace velmora
