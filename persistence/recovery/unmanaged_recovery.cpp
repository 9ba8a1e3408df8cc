/*
 * Looks through a recovery package for an entry that is neither a regular file nor a folder and,
 * when there is one, renames the whole package to a sibling name. The search reads each entry with
 * lstat, so a link is judged as a link and not by its target. The move starts from the first entry
 * found and builds its sentence from it; that sentence comes back as the notice after a successful
 * rename, or as the exception's text when no rename worked.
 */
#include "persistence/recovery/unmanaged_recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "platform/files/files.h"
#include "platform/files/temporary_names.h"

namespace velmora::recovery_storage {

namespace {

// What the entry of `status` is, in words; empty for a regular file or a folder.
std::string unmanagedKind(const struct stat& status)
{
    // An empty string is the callers' signal that the entry is acceptable.
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return {};
    if (S_ISLNK(status.st_mode))
        return "a symbolic link";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "a device";
    if (S_ISFIFO(status.st_mode))
        return "a FIFO";
    if (S_ISSOCK(status.st_mode))
        return "a socket";
    return "an entry of an unknown type";
}

// The short form the new name carries.
std::string nameWord(const std::string& what)
{
    // Only the two longer descriptions are shortened; "a device", "a FIFO" and "a socket" go into
    // the name as they are.
    if (what == "a symbolic link")
        return "a link";
    if (what == "an entry of an unknown type")
        return "an unknown entry";
    return what;
}

std::string localStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    // The time is written with hyphens, so no colon gets into a file name: five past nine gives
    // 09-05-00.
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// Where in the package the entry was, for the sentence.
std::string placeIn(const std::filesystem::path& package, const UnmanagedRecoveryEntry& found)
{
    // The entry can be the package itself, which has no useful relative path to show.
    if (found.path == package)
        return "in the place of its package " + package.string();
    return "in its package " + package.string() + " (" + found.path.lexically_relative(package).string() + ")";
}

} // namespace

std::optional<UnmanagedRecoveryEntry> findUnmanagedRecoveryEntry(const std::filesystem::path& package)
{
    struct stat status {};
    if (::lstat(package.c_str(), &status) != 0)
        return std::nullopt;
    if (auto what = unmanagedKind(status); !what.empty())
        return UnmanagedRecoveryEntry{package, std::move(what)};
    // A package that is a single regular file has nothing inside to walk.
    if (!S_ISDIR(status.st_mode))
        return std::nullopt;
    // The walk never enters a link: it lists the link itself, which is what is looked for.
    std::error_code error;
    // An error here or in a later increment ends the loop, and the answer is then none, as for a
    // package with nothing to find.
    std::filesystem::recursive_directory_iterator walk(package, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        if (::lstat(walk->path().c_str(), &status) != 0)
            continue; // gone meanwhile: the checkpoint's own checks speak of a changing package
        if (auto what = unmanagedKind(status); !what.empty())
            return UnmanagedRecoveryEntry{walk->path(), std::move(what)};
    }
    return std::nullopt;
}

std::optional<SetAsideRecovery> setAsideUnmanagedRecovery(const std::filesystem::path& package)
{
    const auto found = findUnmanagedRecoveryEntry(package);
    if (!found)
        return std::nullopt;
    const auto where = placeIn(package, *found);
    // A bare name such as "Recovery.vlmp" has no parent path; "." keeps the new name in the same
    // folder.
    const auto folder = package.has_parent_path() ? package.parent_path() : std::filesystem::path(".");
    int failure = 0;
    // Each turn makes a new name, and only a name already taken (EEXIST) leads to another; any
    // other failure ends the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The extension is added after the name is filled, so the XXXXXX is still at the very end
        // when fillTemporaryName gets it. A linked "Recovery.vlmp" becomes "Recovery set aside
        // (holds a link) ...", ending in ".vlmp".
        std::string name = "Recovery set aside (holds " + nameWord(found->what) + ") " + localStamp() + " XXXXXX";
        if (!fillTemporaryName(name)) {
            failure = errno;
            break;
        }
        const auto aside = folder / (name + package.extension().string());
        if (renameWithoutReplace(package, aside) == 0)
            return SetAsideRecovery{
                aside,
                "Crash recovery found " + found->what + " " + where
                    + ", where Velmora keeps only files and folders. It moved the package aside as it was, with "
                      "nothing in it followed or deleted, to "
                    + aside.string() + ", and keeps your unsaved edits in a fresh package from now on."};
        // Copied at once, because building the message below could change errno.
        failure = errno;
        if (failure != EEXIST)
            break;
    }
    // Reached when a name could not be filled, a rename failed for another reason, or all eight
    // names were taken.
    throw std::runtime_error("Crash recovery found " + found->what + " " + where
                             + ", where Velmora keeps only files and folders, and could not move the package aside: "
                             + std::strerror(failure)
                             + ". Your unsaved edits are not kept until it is moved or removed.");
}

} // namespace velmora::recovery_storage
