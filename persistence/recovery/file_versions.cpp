#include "persistence/recovery/file_versions.h"

#include "platform/files/files.h"
#include "platform/text/sha256.h"
#include "persistence/save_conflict.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

void fnvAdd(std::uint64_t& hash, const std::string& bytes) noexcept
{
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= fnvPrime;
    }
}

// Relative path with elements joined by a backslash, as the fingerprints have
// always been written, so that stored journals stay comparable.
std::string entryName(const std::filesystem::path& root, const std::filesystem::path& entry)
{
    if (entry == root)
        return ".";
    std::string name;
    for (const auto& element : entry.lexically_relative(root)) {
        if (!name.empty())
            name += '\\';
        name += element.string();
    }
    return name;
}

} // namespace

std::string describeFileStatus(const FileStatus& status, bool identityOnly)
{
    std::string text = std::to_string(status.device) + ":" + std::to_string(status.inode);
    if (identityOnly)
        return text;
    for (const std::int64_t value : {status.size, status.modifiedSeconds, status.modifiedNanoseconds,
                                     status.changedSeconds, status.changedNanoseconds})
        text += ":" + std::to_string(value);
    return text;
}

std::string inspectProjectFile(const std::filesystem::path& path, std::uint64_t byteLimit, std::string* buffer)
{
    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly | open_flags::noFollow));
    if (!file.valid()) {
        if (errno == ENOENT)
            return "missing";
        throwErrno(errno, "Inspect project file");
    }

    FileStatus first;
    if (statDescriptor(file.get(), first) != 0)
        throwErrno(errno, "Inspect project file");
    if (!isRegularFile(first) || first.size < 0 || static_cast<std::uint64_t>(first.size) > byteLimit)
        throw std::runtime_error("The project file must be a regular file within its supported size limit.");

    if (buffer != nullptr) {
        buffer->clear();
        buffer->reserve(static_cast<std::size_t>(first.size));
    }

    Sha256Context hash;
    std::vector<char> block(65'536);
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t got = readAtOffset(file.get(), block.data(), block.size(), static_cast<std::int64_t>(total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, "Read project version");
        }
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        // A file that grows past its limit while read was changed by someone else.
        if (total > byteLimit)
            throw persistence_detail::SaveConflict();
        if (buffer != nullptr)
            buffer->append(block.data(), static_cast<std::size_t>(got));
        hash.add(block.data(), static_cast<std::size_t>(got));
    }

    FileStatus second;
    FileStatus atPath;
    const bool secondOk = statDescriptor(file.get(), second) == 0;
    const bool pathOk = statPathNoFollow(path, atPath) == 0;
    const std::string firstText = describeFileStatus(first, false);
    if (!secondOk || !pathOk || !isRegularFile(atPath) || describeFileStatus(second, false) != firstText
        || describeFileStatus(atPath, false) != describeFileStatus(second, false)
        || total != static_cast<std::uint64_t>(first.size))
        throw persistence_detail::SaveConflict();

    return firstText + ":" + hash.finishHex();
}

std::string readProjectFile(const std::filesystem::path& path, std::string& buffer)
{
    return inspectProjectFile(path, projectFileByteLimit, &buffer);
}

RecoveryEntryType recoveryEntryStatus(const std::filesystem::path& path)
{
    FileStatus status;
    if (statPathNoFollow(path, status) != 0) {
        if (errno == ENOENT)
            return RecoveryEntryType::notFound;
        throwErrno(errno, "Inspect recovery entry without following redirects");
    }
    if (isLink(status))
        return RecoveryEntryType::link;
    if (isDirectory(status))
        return RecoveryEntryType::directory;
    if (isRegularFile(status))
        return RecoveryEntryType::regularFile;
    return RecoveryEntryType::other;
}

RecoveryFingerprint fingerprintRecoveryTree(const std::filesystem::path& root, bool withDigest)
{
    std::vector<std::filesystem::path> entries;
    const RecoveryEntryType rootType = recoveryEntryStatus(root);
    if (rootType == RecoveryEntryType::regularFile)
        entries.push_back(root);
    else if (rootType == RecoveryEntryType::directory) {
        entries.push_back(root);
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(root, error);
        if (error)
            throw std::filesystem::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root,
                                                    error);
        for (; walk != std::filesystem::recursive_directory_iterator();) {
            const auto type = recoveryEntryStatus(walk->path());
            if (type != RecoveryEntryType::regularFile && type != RecoveryEntryType::directory)
                throw std::runtime_error("Unmanaged recovery file type.");
            entries.push_back(walk->path());
            walk.increment(error);
            if (error)
                throw std::filesystem::filesystem_error("recursive_directory_iterator::operator++", root, error);
        }
    } else
        throw std::runtime_error("Unmanaged recovery file type.");

    std::sort(entries.begin(), entries.end());

    std::uint64_t hash = fnvOffsetBasis;
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        FileStatus status;
        if (statPathNoFollow(entry, status) != 0 || (!isRegularFile(status) && !isDirectory(status)) || status.size < 0)
            throw std::runtime_error("Recovery storage changed during inspection.");

        std::string description;
        if (withDigest && entry == root) {
            description = describeFileStatus(status, true);
            if (isRegularFile(status)) {
                const std::string version = inspectProjectFile(root, projectFileByteLimit);
                if (version == "missing")
                    throw std::runtime_error("Recovery storage changed during inspection.");
                description += ":" + versionDigest(version);
            }
        } else
            description = describeFileStatus(status, false);

        fnvAdd(hash, entryName(root, entry) + ":" + description);

        if (isRegularFile(status)) {
            const auto size = static_cast<std::uint64_t>(status.size);
            if (total > std::numeric_limits<std::uint64_t>::max() - size)
                throw std::runtime_error("Recovery storage size overflow.");
            total += size;
        }
    }
    return {std::to_string(hash), total};
}

std::string versionDigest(const std::string& versionText)
{
    const auto colon = versionText.rfind(':');
    return colon == std::string::npos ? versionText : versionText.substr(colon + 1);
}

} // namespace velmora
