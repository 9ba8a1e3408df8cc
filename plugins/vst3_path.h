#pragma once

// Validation of VST3 module paths before they reach the plug-in host or the
// scanner. normaliseVst3Path is the validator of Windows paths, kept as a pure
// string function (it never touches the file system); normalisePosixVst3Path is
// its counterpart for the real paths of this system. Both refuse with
// std::invalid_argument and the user's sentence.

#include <string>
#include <string_view>

namespace velmora {

// The Windows form: returns the path in extended-length form ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), with dot and dot-dot components resolved. A
// relative path is resolved against `base`; an empty base refuses it.
std::wstring normaliseVst3Path(std::wstring path, std::wstring_view base);

// The path without its extended-length prefix ("\\?\UNC\s\h" becomes "\\s\h",
// "\\?\C:\x" becomes "C:\x"); any other path unchanged. Never fails.
std::wstring stripExtendedPathPrefix(std::wstring_view path);

// Whether the path begins "\\?\UNC\" (the letters in any case).
bool isExtendedUncPath(std::wstring_view path);

// The POSIX form: an absolute path without NUL bytes or ".." components, with
// "." components and doubled or trailing slashes removed. A relative path is joined to
// `base` (itself validated first); an empty base refuses it.
std::string normalisePosixVst3Path(std::string path, std::string_view base);

} // namespace velmora
