#pragma once

// Where a project lives on disk and the checks of a project path. A project is
// a package folder ("*.vlmp") holding "Project.vlm", "WindowsState" and "Media",
// or a single project file whose Windows-state documents lie in the hidden
// sibling folder ".<file name>.windows-state". A Windows-state document is the
// version-14 text of the song, named by the SHA-256 of the manifest it belongs
// to ("<64 lowercase hex digits>.vlmw").
//
// Refusals are std::runtime_error with the user's sentence; failures of named
// file-system operations are std::filesystem::filesystem_error naming them.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {
inline constexpr std::string_view packageManifestName = "Project.vlm";
inline constexpr std::string_view packageWindowsStateName = "WindowsState";
inline constexpr std::string_view windowsStateExtension = ".vlmw";

// Refuses a path without a usable file name; returns the absolute form.
std::filesystem::path requireProjectName(const std::filesystem::path& path);

// Refuses NUL characters, unusable names and a package's own "Project.vlm".
void validateProjectPath(const std::filesystem::path& path);

// The lower-cased extension of the last path component ("" for "." and "..").
std::string lowerExtension(const std::filesystem::path& path);
bool hasPackageExtension(const std::filesystem::path& path);

// Saving only: refuses a destination below a ".vlmp" folder at any depth.
void requireOutsidePackage(const std::filesystem::path& path);

// Saving into an existing folder: it must be a real folder holding a manifest
// of a supported version.
void requireExistingPackage(const std::filesystem::path& folder);
void checkExistingManifest(const std::filesystem::path& file);

std::filesystem::path windowsStateFolder(const std::filesystem::path& path, bool isPackage);

// The manifest of the project at `path`: a package folder's "Project.vlm", else the
// single file itself. Looks only at whether `path` is a folder.
std::filesystem::path projectManifestPath(const std::filesystem::path& path);

// Requires the folder to be a real directory (never a link); with create, a
// missing folder is made first.
void ensureWindowsStateFolder(const std::filesystem::path& folder, bool create);

// Exactly 64 characters of "0123456789abcdef" followed by ".vlmw".
bool isWindowsStateFileName(const std::filesystem::path& path);

// The bytes of a Windows-state document within the 128 MiB limit, refusing a
// link, a file of another kind and a file that changes size while read.
std::string readWindowsState(const std::filesystem::path& file);
} // namespace velmora
