/*
 * Turns the favourites set into JSON text and back, and moves it between memory and disk. Reading
 * checks size and shape, then keeps the ids the factory catalogue knows; a broken limit or shape
 * throws, so the caller gets no partial set. Writing fills a temporary file first and touches the
 * target after the new bytes are written, flushed and closed. The caller owns the set and decides
 * whether a damaged file is kept.
 */
#include "desktop/panels/browser/browser_favorites.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "instruments/presets/factory_preset_catalog.h"
#include "platform/files/files.h"
#include "platform/files/user_folder.h"

namespace velmora::desktop {

namespace {

constexpr const char* cannotReplace = "Cannot replace browser favorites. The previous preferences were preserved.";

bool isCatalogueId(const std::string& id)
{
    for (const auto& preset : factoryPresetCatalog())
        if (preset.identity == id)
            return true;
    return false;
}

// Only an existing regular file without the owner's write bit counts: 0444 gives true, 0644 false.
// A missing file gives false, so a first write goes ahead.
bool isReadOnly(const std::filesystem::path& path)
{
    std::error_code failure;
    const auto status = std::filesystem::status(path, failure);
    if (failure || !std::filesystem::is_regular_file(status))
        return false;
    // The mode, not access(2): the owner's intent holds even for a privileged user.
    return (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

} // namespace

juce::File userBrowserFavoritesFile()
{
    return userVelmoraFile("BrowserFavorites.json");
}

std::set<std::string> readBrowserFavorites(const juce::String& text)
{
    if (static_cast<std::int64_t>(text.getNumBytesAsUTF8()) > maxFavoritesFileBytes)
        throw std::invalid_argument("Browser favorites file is too large.");
    juce::var parsed;
    // The count is taken before unknown or repeated ids are dropped, so 513 entries are refused
    // even if they all hold the same id.
    if (juce::JSON::parse(text, parsed).failed() || !parsed.isArray() || parsed.getArray()->size() > maxFavoriteIds)
        throw std::invalid_argument("Browser favorites file is invalid.");
    std::set<std::string> ids;
    for (const auto& element : *parsed.getArray()) {
        if (!element.isString())
            throw std::invalid_argument("Browser favorite IDs must be text.");
        const std::string id = element.toString().toStdString();
        // Ids the catalogue does not have are skipped without an error, and the next write of this
        // set leaves them out of the file.
        if (isCatalogueId(id))
            ids.insert(id);
    }
    return ids;
}

std::set<std::string> loadBrowserFavorites(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    if (file.getSize() > maxFavoritesFileBytes)
        throw std::runtime_error("Browser favorites file is too large.");
    return readBrowserFavorites(file.loadFileAsString());
}

juce::String browserFavoritesJson(const std::set<std::string>& ids)
{
    juce::Array<juce::var> array;
    for (const auto& id : ids)
        array.add(juce::String::fromUTF8(id.c_str()));
    const auto text = juce::JSON::toString(juce::var(array), false, 15);
    // The pair goes first: replacing the lone "\r" first would turn one "\r\n" into two line ends.
    return text.replace("\r\n", "\n").replace("\r", "\n");
}

void writeBrowserFavorites(const juce::File& target, const std::set<std::string>& ids, bool keepDamaged)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        throw std::runtime_error("Cannot create the Velmora preferences folder.");
    const std::filesystem::path targetPath = target.getFullPathName().toStdString();
    // A rename needs rights on the folder, not on the file, so a read-only target has to be
    // refused here.
    if (isReadOnly(targetPath))
        throw std::runtime_error(cannotReplace);
    // What stands in the file's place, or marks no one passes, named with the file.
    if (const auto reason = unusableSettingsEntryReason(targetPath, SettingsEntry::file); !reason.empty())
        throw std::runtime_error(std::string(cannotReplace) + " Velmora cannot write " + targetPath.string() + ": "
                                 + reason + ".");

    // Being in the target's folder keeps the later rename within one file system; after an early
    // throw the destructor deletes the file.
    const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    const std::filesystem::path temporaryPath = temporary.getFile().getFullPathName().toStdString();
    const auto bytes = browserFavoritesJson(ids).toStdString();
    {
        UniqueDescriptor file(openRegularFile(
            temporaryPath, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow,
            0644));
        if (file.get() < 0 || writeAll(file.get(), bytes.data(), bytes.size()) != 0)
            throw std::runtime_error("Cannot write browser favorites.");
        // An error that shows up only at close still stops the replacement; release gives up
        // ownership, so the descriptor is not closed twice.
        if (flushDescriptor(file.get()) != 0 || closeReportingErrors(file.release()) != 0)
            throw std::runtime_error("Cannot flush browser favorites.");
    }
    if (keepDamaged && target.existsAsFile()) {
        const std::filesystem::path kept = targetPath.string() + ".bad";
        if (replaceFile(targetPath, kept) != 0)
            throw std::runtime_error(cannotReplace);
    }
    // replaceFile syncs the folder after the rename; the temporary then no longer exists.
    if (replaceFile(temporaryPath, targetPath) != 0)
        throw std::runtime_error(cannotReplace);
}

} // namespace velmora::desktop
