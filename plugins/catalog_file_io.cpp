// The catalogue file on disk: reading it without following a link or blocking
// on a pipe, saving it whole through a private sibling, and keeping a damaged
// one aside. The text and its records are catalog_file.cpp's.

#include "plugins/catalog_file.h"

#include "platform/files/files.h"
#include "platform/files/user_folder.h"
#include "storage/files/file_layer.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace velmora {

namespace {

const char* const sizeLimitMessage = "Plug-in catalog exceeds its size limit.";
const char* const saveMessage = "Cannot save the plug-in catalog. Completed results remain available in this session.";

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The file's bytes into `text`. False, with the reader's sentence in `unreadable`, when
// there is no file of its own to read (a link, a folder, a pipe) or this user cannot read
// it; a file beyond the size limit throws, as damaged contents do.
bool readCatalogBytes(const std::filesystem::path& path, std::string& text, const char*& unreadable)
{
    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly | open_flags::noFollow));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        unreadable = "Plug-in catalog must be a regular file.";
        return false;
    }
    if (info.st_size > catalogFileByteLimit)
        refuse(sizeLimitMessage);

    text.clear();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char piece[8192];
    for (;;) {
        const auto count = readAtOffset(file.get(), piece, sizeof piece, static_cast<std::int64_t>(text.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            unreadable = "Cannot read the plug-in catalog.";
            return false;
        }
        if (count == 0)
            break;
        if (static_cast<std::int64_t>(text.size()) + count > catalogFileByteLimit)
            refuse(sizeLimitMessage);
        text.append(piece, static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

juce::var readCatalogFile(const std::filesystem::path& path)
{
    std::string text;
    const char* unreadable = nullptr;
    if (!readCatalogBytes(path, text, unreadable))
        refuse(unreadable);
    return parseCatalogText(text);
}

void writeCatalogFile(const std::filesystem::path& path, const std::vector<PluginCatalogEntry>& entries,
                      const std::vector<std::string>& folders)
{
    const auto text = catalogFileText(entries, folders);
    const auto target = resolveWindowsPath(path);
    if (target.empty())
        refuse(saveMessage);
    const auto folder = target.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        refuse("Cannot create the plug-in catalog folder.");

    try {
        auto temporary = createPrivateTemporaryFile(folder, "." + target.filename().string() + ".save-XXXXXX",
                                                    "Create plug-in catalog");
        if (writeAll(temporary.descriptor, text.data(), text.size()) != 0 || flushDescriptor(temporary.descriptor) != 0
            || temporary.close() != 0 || replaceFile(temporary.path, target) != 0)
            refuse(saveMessage);
        temporary.path.clear(); // the file now lives under the catalogue's name
    } catch (const std::system_error&) {
        refuse(saveMessage);
    }
}

LoadedCatalog loadCatalogFile(const std::filesystem::path& path)
{
    LoadedCatalog loaded;
    std::error_code error;
    const auto state = std::filesystem::symlink_status(path, error);
    if (error || state.type() == std::filesystem::file_type::not_found)
        return loaded;

    try {
        std::string text;
        const char* unreadable = nullptr;
        if (!readCatalogBytes(path, text, unreadable)) {
            // Nothing says its contents are damaged: it stays where it is, and saving
            // over it would replace what the user keeps there unread.
            loaded.message = unreadable;
            loaded.keptUnread = true;
            loaded.mayOverwrite = false;
            return loaded;
        }
        const auto root = parseCatalogText(text);
        loaded.entries = readCatalogRoot(root);
        loaded.folders = readCatalogFolders(root);
        return loaded;
    } catch (const std::exception& failure) {
        loaded.entries.clear();
        loaded.folders.clear();
        loaded.message = failure.what();
    }

    // Keep the damaged file under a name of its own before anyone saves.
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const auto base = path.filename().string() + ".damaged-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto kept = path.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (renameWithoutReplace(path, kept) == 0) {
            loaded.keptDamagedAs = kept;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    loaded.mayOverwrite = !loaded.keptDamagedAs.empty();
    return loaded;
}

std::filesystem::path defaultCatalogPath()
{
    return userVelmoraFolder() / "PluginCatalog.json";
}

} // namespace velmora
