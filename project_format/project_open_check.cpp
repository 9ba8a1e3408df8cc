#include "project_format/project_open_check.h"

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/user_folder.h"
#include "project_format/project_package_layout.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora {
namespace {

constexpr std::string_view projectKeyword = "VELMORA_PROJECT";
constexpr int depthLimit = 16;
constexpr std::size_t entryLimit = 100'000;

std::string quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

// Refuses what this user may not read (another user's project, say, saved by the
// administrator), named whole with why, before the open meets it as a system error.
void requireReadable(const std::filesystem::path& path, const char* what)
{
    if (auto reason = unreadableReason(path); !reason.empty())
        throw std::runtime_error(std::string("Velmora cannot ") + what + " \xE2\x80\x9C" + path.string()
                                 + "\xE2\x80\x9D: " + reason + ".");
}

// Not a regular file and not a folder, after following a link: a pipe, a
// device, a socket. A dangling link or an unreadable item is not judged here.
bool isSpecialItem(const std::filesystem::path& path)
{
    FileStatus own;
    if (statPathNoFollow(path, own) != 0)
        return false;
    if (isRegularFile(own) || isDirectory(own))
        return false;
    if (!isLink(own))
        return true;
    std::error_code error;
    const auto target = std::filesystem::status(path, error);
    if (error)
        return false;
    return !std::filesystem::is_regular_file(target) && !std::filesystem::is_directory(target);
}

// Whether a regular file begins as a project text; true when it cannot be read
// here (the open names that failure itself).
bool beginsAsProject(const std::filesystem::path& file)
{
    const UniqueDescriptor descriptor(openRegularFile(file, open_flags::readOnly | open_flags::noFollow));
    if (!descriptor.valid())
        return true;
    char bytes[64];
    const auto read = readAtOffset(descriptor.get(), bytes, sizeof(bytes), 0);
    if (read < 0)
        return true;
    std::string_view text(bytes, static_cast<std::size_t>(read));
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty()
           && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    return text.substr(0, projectKeyword.size()) == projectKeyword;
}

// The first special item inside the package, relative to it; empty when none.
std::filesystem::path findSpecialItem(const std::filesystem::path& package)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(package, error);
    std::size_t entries = 0;
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (++entries > entryLimit)
            break;
        if (isSpecialItem(walk->path()))
            return walk->path().lexically_relative(package);
        if (walk.depth() >= depthLimit)
            walk.disable_recursion_pending();
    }
    return {};
}

} // namespace

void requireOpenableProject(const std::filesystem::path& path)
{
    if (isSpecialItem(path))
        throw std::runtime_error(quoted(path.filename()) + " is not a regular file.");
    FileStatus status;
    if (statPathNoFollow(path, status) != 0) {
        if (errno == EACCES)
            requireReadable(path, "open the project");
        return;
    }
    if (isRegularFile(status)) {
        requireReadable(path, "read the project file");
        if (!beginsAsProject(path))
            throw std::runtime_error(quoted(path.filename()) + " is not a Velmora project.");
        return;
    }
    if (!isDirectory(status))
        return;
    requireReadable(path, "open the project folder");
    const auto special = findSpecialItem(path);
    if (!special.empty())
        throw std::runtime_error(quoted(path.filename()) + " holds " + quoted(special)
                                 + ", which is not a regular file.");
    const auto manifest = path / std::string(packageManifestName);
    FileStatus manifestStatus;
    if (statPathNoFollow(manifest, manifestStatus) != 0 || !isRegularFile(manifestStatus))
        return;
    requireReadable(manifest, "read the project file");
    if (!beginsAsProject(manifest))
        throw std::runtime_error(quoted(path.filename()) + " is not a Velmora project: its "
                                 + std::string(packageManifestName) + " is not a project text.");
}

} // namespace velmora
