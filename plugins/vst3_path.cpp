/*
 * Brings VST3 paths into one normal form by text alone, without asking the file system. The
 * Windows side works on wide text: it turns the slashes, strips an extended prefix, splits off the
 * drive or share root, resolves the components and puts the prefix back. The POSIX side rebuilds
 * the path from the root. Both complete a relative path by normalising the base with no base of
 * its own, joining the two and starting over, and both report a refusal as std::invalid_argument.
 */
#include "plugins/vst3_path.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace velmora {

namespace {

constexpr std::size_t windowsPathLimit = 32766;
const wchar_t* const extendedPrefix = L"\\\\?\\";

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool startsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Wants the backslash too: "C:x" depends on the drive's current folder and is not absolute.
bool isDriveAbsolute(std::wstring_view path)
{
    return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// Also true of text that still has the extended prefix, so callers strip that first.
bool isNetworkPath(std::wstring_view path)
{
    return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

// Windows drops trailing dots and spaces from ordinary names, so "a." and "a" could name one file.
bool endsWithDotOrSpace(std::wstring_view name)
{
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

} // namespace

bool isExtendedUncPath(std::wstring_view path)
{
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
    return path.size() >= 8 && startsWith(path, extendedPrefix) && upper(path[4]) == L'U' && upper(path[5]) == L'N'
        && upper(path[6]) == L'C' && path[7] == L'\\';
}

// \\?\UNC\srv\share\a becomes \\srv\share\a and \\?\C:\a becomes C:\a; other text comes back
// unchanged.
std::wstring stripExtendedPathPrefix(std::wstring_view path)
{
    if (isExtendedUncPath(path))
        return L"\\\\" + std::wstring(path.substr(8));
    if (path.size() >= 7 && startsWith(path, extendedPrefix) && isAsciiLetter(path[4]) && path[5] == L':'
        && path[6] == L'\\')
        return std::wstring(path.substr(4));
    return std::wstring(path);
}

std::wstring normaliseVst3Path(std::wstring path, std::wstring_view base)
{
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        refuse("The VST3 path is empty or contains a null character.");
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';

    // Tested after the slashes have turned, so //?/C:/a counts as extended as well.
    const bool extended = startsWith(path, extendedPrefix);
    if (startsWith(path, L"\\\\.\\") || startsWith(path, L"\\??\\"))
        refuse("The VST3 path uses an unsupported Windows device namespace.");
    if (extended && !isExtendedUncPath(path)
        && !(path.size() >= 7 && isAsciiLetter(path[4]) && path[5] == L':' && path[6] == L'\\'))
        refuse("The VST3 path uses an unsupported Windows device namespace.");

    const std::wstring stripped = stripExtendedPathPrefix(path);
    if (!isDriveAbsolute(stripped) && !isNetworkPath(stripped)) {
        // Paths such as \a or C:a depend on the current drive or folder, so they are refused even
        // when there is a base.
        if (stripped.starts_with(L'\\') || stripped.find(L':') != std::wstring::npos || base.empty())
            refuse("The VST3 path must resolve to an absolute drive or UNC path.");
        // The base loses its prefix before the join, since an extended path would have to be
        // normalised already. Base C:\p and path x\..\a give C:\p\x\..\a, then \\?\C:\p\a.
        const auto resolvedBase = stripExtendedPathPrefix(normaliseVst3Path(std::wstring(base), {}));
        return normaliseVst3Path(resolvedBase + L"\\" + stripped, {});
    }

    std::wstring root;
    std::size_t componentsStart = 0;
    if (isDriveAbsolute(stripped)) {
        root = stripped.substr(0, 3);
        componentsStart = 3;
    } else {
        const auto serverEnd = stripped.find(L'\\', 2);
        if (serverEnd == std::wstring::npos)
            refuse("The VST3 UNC path must include a server and share.");
        const auto server = std::wstring_view(stripped).substr(2, serverEnd - 2);
        const auto shareEnd = stripped.find(L'\\', serverEnd + 1);
        const auto share = std::wstring_view(stripped).substr(
            serverEnd + 1, (shareEnd == std::wstring::npos ? stripped.size() : shareEnd) - serverEnd - 1);
        if (server.empty() || share.empty())
            refuse("The VST3 UNC path must include a server and share.");
        if (server == L"." || server == L".." || share == L"." || share == L"..")
            refuse("The VST3 UNC root is invalid.");
        if (!extended && endsWithDotOrSpace(share))
            refuse("The VST3 share name has an ambiguous trailing dot or space.");
        const auto rootEnd = shareEnd == std::wstring::npos ? stripped.size() : shareEnd;
        // The root ends in a backslash, as a drive root does: for \\srv\share\a the components
        // start at index 12, just after it.
        root = stripped.substr(0, rootEnd) + L"\\";
        componentsStart = shareEnd == std::wstring::npos ? stripped.size() : shareEnd + 1;
    }

    // These views point into stripped, which must stay unchanged until the path is rebuilt.
    std::vector<std::wstring_view> kept;
    const std::wstring_view rest = std::wstring_view(stripped).substr(componentsStart);
    std::size_t position = 0;
    while (position <= rest.size()) {
        const auto end = std::min(rest.find(L'\\', position), rest.size());
        const auto component = rest.substr(position, end - position);
        position = end + 1;
        if (component == L"..") {
            // At the root there is nothing left to drop, so C:\a\..\..\b comes down to C:\b and
            // does not climb above the drive or share.
            if (!kept.empty())
                kept.pop_back();
        } else if (component.empty() || component == L".")
            continue;
        else if (component.find(L':') != std::wstring_view::npos)
            refuse("The VST3 path contains an invalid component.");
        else if (!extended && endsWithDotOrSpace(component))
            refuse("The VST3 path has an ambiguous trailing dot or space.");
        else
            kept.push_back(component);
        if (end == rest.size())
            break;
    }

    std::wstring rebuilt = root;
    for (const auto component : kept) {
        if (!rebuilt.ends_with(L'\\'))
            rebuilt += L'\\';
        rebuilt += component;
    }

    if (extended) {
        // Windows passes extended paths on without tidying them, so one that differs from its
        // rebuilt text is refused, not mended: \\?\C:\a\..\b fails here. One trailing backslash is
        // tolerated, as is a share root written without its own.
        std::wstring given = stripped;
        if (!kept.empty() && given.ends_with(L'\\'))
            given.pop_back();
        const bool bareNetworkRoot = kept.empty() && isNetworkPath(rebuilt) && given + L"\\" == rebuilt;
        if (given != rebuilt && !bareNetworkRoot)
            refuse("The extended VST3 path must already be normalized.");
        if (path.size() > windowsPathLimit)
            refuse("The VST3 path exceeds the Windows path limit.");
        return path;
    }

    // For a share the two leading backslashes give way to the prefix: \\srv\share\a becomes
    // \\?\UNC\srv\share\a. The limit counts the prefix too.
    std::wstring result = isNetworkPath(rebuilt) ? L"\\\\?\\UNC\\" + rebuilt.substr(2) : extendedPrefix + rebuilt;
    if (result.size() > windowsPathLimit)
        refuse("The VST3 path exceeds the Windows path limit.");
    return result;
}

std::string normalisePosixVst3Path(std::string path, std::string_view base)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        refuse("The VST3 path is empty or contains a null character.");
    if (path.front() != '/') {
        if (base.empty())
            refuse("The VST3 path must resolve to an absolute path.");
        // Base /v/ and path ./a are joined as /v/./a and come out as /v/a; a relative base is
        // refused by the inner call.
        return normalisePosixVst3Path(normalisePosixVst3Path(std::string(base), {}) + "/" + path, {});
    }

    // A single dot names the folder it stands in and is dropped like a doubled
    // slash. Two dots are refused rather than resolved: resolving ".." by text
    // can name another file than the system would reach through a symbolic link.
    std::string result;
    // Starts after the leading slash, and each kept component brings its own: /a//b/ becomes /a/b,
    // and a path with no components left becomes the root.
    std::size_t position = 1;
    while (position <= path.size()) {
        const auto end = std::min(path.find('/', position), path.size());
        const auto component = std::string_view(path).substr(position, end - position);
        position = end + 1;
        if (component == "..")
            refuse("The VST3 path contains an invalid component.");
        if (!component.empty() && component != ".") {
            result += '/';
            result += component;
        }
    }
    return result.empty() ? "/" : result;
}

} // namespace velmora
