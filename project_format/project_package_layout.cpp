/*
 * Decides whether a path may hold a project and derives the places that belong to it, for opening
 * and saving alike. A path goes through requireProjectName and validateProjectPath first; saving
 * adds requireOutsidePackage and, for a destination that already exists as a package,
 * requireExistingPackage, which ends with the manifest's version. The Windows-state functions
 * compute the state folder, make or check it, and read a document out of it. Nothing is remembered
 * between calls, so a check describes the disk only at the moment it runs.
 */
#include "project_format/project_package_layout.h"

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "project_format/atomic_file.h"
#include "project_format/project_text_encoding.h"

#include <cerrno>
#include <cstdint>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmora {
namespace {
constexpr std::size_t largestTransfer = 2147483647;
constexpr std::size_t manifestHeaderBytes = 128;

const char* const chooseName = "Choose a project name before saving or opening.";
const char* const unrelatedFolder = "Choose a new package or an existing Velmora package, not an unrelated folder.";

bool unusableName(const std::string& name)
{
    return name.empty() || name == "." || name == "..";
}

// Changes only ASCII A to Z, so the result does not depend on the locale and the bytes of UTF-8
// letters pass through untouched.
std::string lowerBytes(std::string text)
{
    for (char& byte : text)
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char>(byte - 'A' + 'a');
    return text;
}

std::filesystem::path parentOrCurrent(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::current_path();
}

// Resolves links in the part of the path that exists and only normalises the rest, so a
// destination that is not there yet can be checked too.
std::filesystem::path weaklyCanonical(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", path, error);
    return result;
}

// One read of up to length bytes, repeated when a signal interrupts it.
std::int64_t readOnce(int descriptor, char* buffer, std::size_t length, std::int64_t offset)
{
    for (;;) {
        const std::int64_t result = readAtOffset(descriptor, buffer, length, offset);
        // Only an interrupted read is repeated. A short count, 0 at the end of the file and other
        // errors go back to the caller, which must tell them apart.
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}
} // namespace

std::filesystem::path requireProjectName(const std::filesystem::path& path)
{
    // The normalised name is tested because "songs/." has the file name "." but normalises to
    // "songs/" with an empty one, and "songs/.." normalises to ".".
    if (path.empty() || path.filename().empty() || unusableName(path.lexically_normal().filename().string()))
        throw std::runtime_error(chooseName);
    // Resolving refuses a NUL character with a system error; the user gets the
    // project sentence that validateProjectPath would give.
    if (path.native().find('\0') != std::string::npos)
        throw std::runtime_error("Project paths cannot contain NUL bytes.");
    return extendedWindowsPath(path);
}

void validateProjectPath(const std::filesystem::path& path)
{
    if (path.filename().empty())
        throw std::runtime_error(chooseName);
    if (path.native().find('\0') != std::string::npos)
        throw std::runtime_error("Project paths cannot contain NUL bytes.");
    const std::string name = path.lexically_normal().filename().string();
    if (unusableName(name))
        throw std::runtime_error(chooseName);
    // "A.vlmp/Project.vlm" is refused in any letter case, while "Songs/Project.vlm" is an ordinary
    // single file. The parent is resolved first, so a link leading to a package folder is
    // recognised as well.
    if (lowerBytes(name) == "project.vlm" && hasPackageExtension(weaklyCanonical(parentOrCurrent(path))))
        throw std::runtime_error(
            "Select the containing .vlmp project package instead of its internal Project.vlm file.");
}

std::string lowerExtension(const std::filesystem::path& path)
{
    // "Tune.VLMP" gives ".vlmp", but a name that is just ".vlmp" has no extension and so does not
    // count as a package.
    return lowerBytes(path.filename().extension().string());
}

bool hasPackageExtension(const std::filesystem::path& path)
{
    return lowerExtension(path) == ".vlmp";
}

void requireOutsidePackage(const std::filesystem::path& path)
{
    // The walk starts at the parent, so the target itself may end in ".vlmp". For
    // "/a/B.vlmp/Media/C.vlmp" it looks at "/a/B.vlmp/Media", then refuses at "/a/B.vlmp".
    std::filesystem::path folder = weaklyCanonical(parentOrCurrent(path));
    const std::filesystem::path root = folder.root_path();
    while (!folder.empty() && folder != root) {
        if (hasPackageExtension(folder))
            throw std::runtime_error("Choose a project beside the existing .vlmp package, not inside it.");
        const std::filesystem::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
}

void requireExistingPackage(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("status", folder, error);
    // The first status follows links and this one does not; both are needed to tell a real folder
    // from a link to one.
    const auto linkStatus = std::filesystem::symlink_status(folder, error);
    if (!std::filesystem::is_directory(status) || std::filesystem::is_symlink(linkStatus))
        throw std::runtime_error(unrelatedFolder);
    checkExistingManifest(folder / packageManifestName);
}

void checkExistingManifest(const std::filesystem::path& file)
{
    UniqueDescriptor manifest(openRegularFile(file, open_flags::readOnly | open_flags::noFollow));
    if (!manifest.valid())
        throw std::runtime_error(unrelatedFolder);
    FileStatus status;
    // The open descriptor is examined rather than the path, so the file that was checked is the
    // one read below.
    if (statDescriptor(manifest.get(), status) != 0 || !isRegularFile(status))
        throw std::runtime_error("The project manifest must be a regular file.");
    std::string head(manifestHeaderBytes, '\0');
    const std::int64_t count = readOnce(manifest.get(), head.data(), head.size(), 0);
    if (count <= 0)
        throw std::runtime_error("The existing package has no readable Velmora manifest. Choose a new project name.");
    // A manifest shorter than the buffer leaves zero padding behind; cutting it off lets the
    // parser see only bytes that were read.
    head.resize(static_cast<std::size_t>(count));

    std::istringstream in(head);
    // The classic locale keeps the digit grouping of the user's locale out of the number parsing.
    in.imbue(std::locale::classic());
    expectKeyword(in, "VELMORA_PROJECT");
    std::int32_t version = 0;
    readInt32(in, version);
    if (version < 1 || version > 14)
        throw std::runtime_error(
            "This package uses an unsupported Velmora version. Save under a new name to preserve it.");
}

std::filesystem::path windowsStateFolder(const std::filesystem::path& path, bool isPackage)
{
    if (isPackage)
        return path / packageWindowsStateName;
    // "songs/Tune.vlm" gives "songs/.Tune.vlm.windows-state".
    return path.parent_path() / ("." + path.filename().string() + ".windows-state");
}

std::filesystem::path projectManifestPath(const std::filesystem::path& path)
{
    std::error_code error;
    // The error is dropped on purpose: a path that is missing or cannot be examined counts as a
    // single file.
    return std::filesystem::is_directory(path, error) ? path / packageManifestName : path;
}

void ensureWindowsStateFolder(const std::filesystem::path& folder, bool create)
{
    FileStatus status;
    int result = statPathNoFollow(folder, status);
    if (result != 0 && errno == ENOENT && create) {
        std::error_code error;
        // If another process makes the folder first, this reports no error; the second look below
        // then decides whether the thing found is acceptable.
        std::filesystem::create_directory(folder, error);
        if (error)
            throw std::filesystem::filesystem_error("create_directory", folder, error);
        syncFolder(folder.parent_path()); // the new folder must outlive a crash with the documents in it
        result = statPathNoFollow(folder, status);
    }
    if (result != 0 || !isDirectory(status))
        throw std::runtime_error("Windows project state must be a directory, not a symbolic link or junction.");
}

bool isWindowsStateFileName(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    // The length, 64 digits plus 5 characters of extension, is settled first, so the indexing
    // below stays in range.
    if (name.size() != 64 + windowsStateExtension.size())
        return false;
    for (std::size_t index = 0; index < 64; ++index) {
        const char digit = name[index];
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
    }
    return name.compare(64, std::string::npos, windowsStateExtension) == 0;
}

std::string readWindowsState(const std::filesystem::path& file)
{
    UniqueDescriptor document(openRegularFile(file, open_flags::readOnly | open_flags::noFollow));
    if (!document.valid())
        throw std::runtime_error("The project's Windows state is missing or cannot be safely opened.");
    FileStatus status;
    // A negative size has to be refused before the cast, which would turn it into a huge unsigned
    // number.
    if (statDescriptor(document.get(), status) != 0 || !isRegularFile(status) || status.size < 0
        || static_cast<std::uint64_t>(status.size) > projectFileLimit)
        throw std::runtime_error("Windows project state is not a regular file within the project size limit.");

    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t count = std::min(bytes.size() - filled, largestTransfer);
        const std::int64_t result =
            readOnce(document.get(), bytes.data() + filled, count, static_cast<std::int64_t>(filled));
        // Short reads simply continue the loop; 0 before the announced size means that the file
        // shrank.
        if (result <= 0)
            throw std::runtime_error("Windows project state was truncated while opening.");
        filled += static_cast<std::size_t>(result);
    }
    // Asks for one byte past the announced size. Anything but 0 means that the file grew or the
    // read failed.
    char extra = 0;
    if (readOnce(document.get(), &extra, 1, static_cast<std::int64_t>(filled)) != 0)
        throw std::runtime_error("Windows project state changed while opening.");
    return bytes;
}
} // namespace velmora
