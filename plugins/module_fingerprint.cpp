#include "plugins/module_fingerprint.h"

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "plugins/vst3_discovery.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace velmora {

namespace {

// Any fixed start serves, as long as every run uses the same one.
constexpr std::uint64_t fingerprintStart = 0x56454C4D4F524131ull;
constexpr std::uint64_t fnvPrime = 0x100000001B3ull;

void fold(std::uint64_t& value, const std::string& bytes)
{
    for (const auto byte : bytes)
        value = (value ^ static_cast<unsigned char>(byte)) * fnvPrime;
}

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

// Modification time in 100-nanosecond units of the file clock.
std::string modificationTime(const std::filesystem::path& path, bool& known)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    known = !error;
    if (error)
        return {};
    const auto units = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
        time.time_since_epoch());
    return std::to_string(units.count());
}

} // namespace

std::string computeModuleFingerprint(const std::filesystem::path& path, const std::atomic<bool>* cancel)
{
    std::vector<std::filesystem::path> listed{path};
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::filesystem::recursive_directory_iterator entries(
            path, std::filesystem::directory_options::skip_permission_denied, error);
        // Any other listing error ends the listing with what was listed so far.
        for (const std::filesystem::recursive_directory_iterator end; !error && entries != end;) {
            if (isCancelled(cancel))
                return {};
            if (listed.size() > fingerprintEntryLimit)
                break;
            listed.push_back(entries->path());
            entries.increment(error);
        }
    }

    std::sort(listed.begin(), listed.end());
    std::uint64_t value = fingerprintStart;
    for (const auto& item : listed) {
        if (isCancelled(cancel))
            return {};
        fold(value, item.string());
        bool known = false;
        const auto time = modificationTime(item, known);
        if (known)
            fold(value, time);
        const auto state = std::filesystem::status(item, error);
        if (error)
            continue;
        if (state.type() == std::filesystem::file_type::regular) {
            const auto size = std::filesystem::file_size(item, error);
            if (!error)
                fold(value, std::to_string(size));
        } else
            fold(value, "0");
    }

    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

ModuleKind moduleKindOf(const std::filesystem::path& path) noexcept
{
    FileStatus status;
    if (statPathNoFollow(path, status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ModuleKind::missing : ModuleKind::unreadable;
    if (isRegularFile(status))
        return ModuleKind::file;
    if (isDirectory(status))
        return ModuleKind::bundle;
    return ModuleKind::other;
}

std::string detectBinaryArchitecture(const std::filesystem::path& path)
{
    std::error_code error;
    const auto state = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("Read plug-in module status", path, error);

    // A bundle is read where this program's own architecture keeps its binary: a
    // bundle built only for others has none there and is "unknown".
    auto binary = path;
    if (state.type() == std::filesystem::file_type::directory)
        binary = path / "Contents" / vst3ArchitectureFolders().front() / (path.stem().string() + ".so");

    // Opened without blocking and read only when it is a regular file: a pipe
    // in its place would otherwise hold the scan for good.
    std::array<unsigned char, 20> header{};
    const UniqueDescriptor file(openRegularFile(binary, open_flags::readOnly));
    if (!file.valid()
        || readAllAt(file.get(), header.data(), header.size(), 0) != static_cast<std::int64_t>(header.size()))
        return "unknown";
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return "unknown";
    // e_machine at byte 18, in the byte order the header names (1 little, 2 big).
    const unsigned machine = header[5] == 2 ? (header[18] << 8u) | header[19] : header[18] | (header[19] << 8u);
    switch (machine) {
    case 62:
        return "x86_64";
    case 183:
        return "arm64";
    case 3:
        return "x86";
    default:
        return "unknown";
    }
}

} // namespace velmora
