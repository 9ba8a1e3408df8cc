/*
 * Makes paths absolute and lexically normal: one function reports failure as an empty path with
 * errno, and the other two rest on it and throw instead. Normalising works on the text alone, so
 * links are not followed.
 */
#include "platform/files/paths.h"

#include <cerrno>
#include <system_error>

namespace velmora {

std::filesystem::path resolveWindowsPath(const std::filesystem::path& path) noexcept
{
    try {
        const auto& text = path.native();
        if (text.empty() || text.find('\0') != std::filesystem::path::string_type::npos) {
            errno = EINVAL;
            return {};
        }
        std::error_code error;
        auto absolute = std::filesystem::absolute(path, error);
        if (error) {
            errno = error.value() != 0 ? error.value() : EIO;
            return {};
        }
        // "/a/b/../c" becomes "/a/c", even where b is a link to another folder.
        return absolute.lexically_normal();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return {};
    }
}

std::filesystem::path extendedWindowsPath(const std::filesystem::path& path)
{
    auto resolved = resolveWindowsPath(path);
    // An absolute path normalises to at least "/", so an empty result always means failure, with
    // errno set.
    if (resolved.empty())
        throw std::filesystem::filesystem_error("Resolve filesystem path", path,
                                                std::error_code(errno, std::generic_category()));
    return resolved;
}

std::filesystem::path plainWindowsPath(const std::filesystem::path& path)
{
    return extendedWindowsPath(path);
}

} // namespace velmora
