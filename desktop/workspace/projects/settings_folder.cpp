#include "desktop/workspace/projects/settings_folder.h"

#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/workspace.h"
#include "platform/text/shell_word.h"
#include "platform/files/user_folder.h"
#include "project_format/project_package_layout.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace velmora::desktop {

std::string settingsFolderOffMessage(const std::filesystem::path& folder)
{
    std::string text = "Velmora cannot write its settings folder " + folder.string()
        + ". Your projects open and save as usual; crash recovery, Project History, recent projects and saved "
          "settings are off for this session.";
    if (const auto giveBack = giveBackSettingsMessage(folder, {}); !giveBack.empty())
        text += " " + giveBack;
    return text;
}

std::string recordingFolderOffMessage(const std::filesystem::path& folder, const std::string& reason)
{
    return "Velmora cannot use its recording folder " + folder.string() + ": " + reason
        + ". Your projects open and save as usual; recordings go to a temporary folder, and crash recovery and "
          "Project History are off for this session.";
}

namespace {
// The status line's form of a sentence of what is off: the box's title, then the list
// after a colon, so that no verb has to agree with it, and where the start page (File >
// Home) keeps the whole sentence.
std::string offStatus(const char* title, bool temporaryRecordings, const std::string& list)
{
    return std::string(title) + ". " + (temporaryRecordings ? "Recordings go to a temporary folder; off" : "Off")
        + " for this session: " + list + ". See File > Home for why.";
}
} // namespace

std::string settingsFolderOffStatus()
{
    return offStatus(settingsFolderOffTitle, false,
                     "crash recovery, Project History, recent projects and saved settings");
}

std::string recordingFolderOffStatus()
{
    return offStatus(recordingFolderOffTitle, true, "crash recovery and Project History");
}

namespace {

struct Place {
    const char* name;
    SettingsEntry kind;
    const char* off; // what is off for the session without it
    const char* alsoOff = nullptr;
    bool readThroughLink = true; // false: a link there is never read or written through
};

// What a session without its marker goes without: the start cannot tell a crash that
// left nothing unsaved from a clean end.
constexpr const char* withoutMarker = "the safe start after a crash that left nothing unsaved";

// In the order the sentence names them.
constexpr Place places[] = {
    // Crash recovery keeps working without the marker, and the package's own record
    // tells a crash's unsaved edits from saved work; only a crash that left nothing
    // unsaved goes unnoticed.
    {sessionMarkerName, SettingsEntry::file, withoutMarker},
    // Recovery and history share their storage: each checks the other's place first.
    {recoveryPackageName, SettingsEntry::package, "crash recovery", "Project History"},
    // Without it a package of saved work could not be told from unsaved edits.
    {savedRecoveryName, SettingsEntry::file, "crash recovery"},
    {projectHistoryName, SettingsEntry::folder, "crash recovery", "Project History"},
    {recentProjectsName, SettingsEntry::file, "the recent projects list"},
    {workspaceLayoutName, SettingsEntry::file, "saving the window layout"},
    {browserFavoritesName, SettingsEntry::file, "saving browser favourites"},
    {midiLinksName, SettingsEntry::file, "saving controller links"},
    {pluginCatalogueName, SettingsEntry::file, "keeping plug-in scan results", nullptr, false},
};

void addOff(std::vector<std::string>& off, const char* item)
{
    if (item != nullptr && std::find(off.begin(), off.end(), item) == off.end())
        off.emplace_back(item);
}

// "a, b and c".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

} // namespace

std::vector<UnusableSettingsPlace> unusableSettingsPlaces(const std::filesystem::path& folder)
{
    std::vector<UnusableSettingsPlace> found;
    const auto add = [&found](const char* name, std::string reason) {
        if (!reason.empty())
            found.push_back({name, std::move(reason)});
    };
    add(sessionMarkerName, unusableSettingsEntryReason(folder / sessionMarkerName, SettingsEntry::file));
    const auto recording = unusableFolderReason(folder / recordingFolderName, false);
    add(recordingFolderName, recording);
    for (const Place& place : places) {
        const std::string_view name = place.name;
        if (name == sessionMarkerName || (!recording.empty() && name.starts_with("Recording/")))
            continue;
        std::error_code error;
        auto reason = !place.readThroughLink
                && std::filesystem::is_symlink(std::filesystem::symlink_status(folder / place.name, error))
            ? std::string("it is a symbolic link, not a file")
            : unusableSettingsEntryReason(folder / place.name, place.kind);
        // Recovery and history copy the package whole: one without its project text is
        // no package of ours.
        if (reason.empty() && place.kind == SettingsEntry::package
            && std::filesystem::is_directory(std::filesystem::symlink_status(folder / place.name, error))
            && !std::filesystem::is_regular_file(
                std::filesystem::symlink_status(folder / place.name / std::string(packageManifestName), error)))
            reason = "it is a folder that holds no project";
        add(place.name, std::move(reason));
    }
    return found;
}

bool namesPlace(const std::vector<UnusableSettingsPlace>& found, const char* name)
{
    for (const auto& place : found)
        if (place.name == name)
            return true;
    return false;
}

namespace {

// What is off for the session without `found`, each once, in the order of the places.
std::vector<std::string> offWithout(const std::vector<UnusableSettingsPlace>& found)
{
    std::vector<std::string> off;
    for (const auto& missing : found) {
        if (missing.name == recordingFolderName) {
            addOff(off, "crash recovery");
            addOff(off, "Project History");
        }
        for (const Place& place : places)
            if (missing.name == place.name) {
                addOff(off, place.off);
                addOff(off, place.alsoOff);
            }
    }
    return off;
}

// The status line's shorter words for what is off; any other is said as the box says it.
std::string briefly(const std::string& off)
{
    static const std::pair<const char*, const char*> shorter[] = {
        {"the recent projects list", "recent projects"},          {"saving the window layout", "window layout"},
        {"saving browser favourites", "browser favourites"},      {"saving controller links", "controller links"},
        {"keeping plug-in scan results", "plug-in scan results"}, {withoutMarker, "the safe start after a crash"},
    };
    for (const auto& [full, brief] : shorter)
        if (off == full)
            return brief;
    return off;
}

} // namespace

std::string settingsPlacesOffMessage(const std::filesystem::path& folder,
                                     const std::vector<UnusableSettingsPlace>& found)
{
    const auto giveBack = giveBackSettingsMessage(folder, found);
    if (found.size() == 1 && found.front().name == recordingFolderName)
        return recordingFolderOffMessage(folder / recordingFolderName, found.front().reason)
            + (giveBack.empty() ? "" : " " + giveBack);
    std::string text = "Velmora cannot use ";
    text += found.size() == 1 ? "this place" : "these places";
    text += " in its settings folder " + folder.string() + ": ";
    for (std::size_t i = 0; i < found.size(); ++i)
        text += (i == 0 ? "" : "; ") + found[i].name + " (" + found[i].reason + ")";
    text += ". Your projects open and save as usual";
    if (namesPlace(found, recordingFolderName))
        text += "; recordings go to a temporary folder";
    const auto off = offWithout(found);
    text += ", and " + listed(off) + (off.size() > 1 ? " are" : " is") + " off for this session.";
    if (namesPlace(found, recoveryPackageName))
        if (const auto kept = closedKeptWorkMessage(folder / recoveryPackageName); !kept.empty())
            text += " " + kept;
    if (!giveBack.empty())
        text += " " + giveBack;
    return text;
}

std::string settingsPlacesOffStatus(const std::vector<UnusableSettingsPlace>& found)
{
    if (found.size() == 1 && found.front().name == recordingFolderName)
        return recordingFolderOffStatus();
    auto off = offWithout(found);
    std::transform(off.begin(), off.end(), off.begin(), briefly);
    // Longer than this, the line would need a font too small to read, or cut the text: the
    // last of a long list are counted instead of named, two at least ("and 1 more" would
    // take the room of the one it stands for).
    constexpr std::size_t longest = 210;
    for (std::size_t named = off.size();; named = named == off.size() ? named - 2 : named - 1) {
        std::vector<std::string> said(off.begin(), off.begin() + static_cast<std::ptrdiff_t>(named));
        if (named < off.size())
            said.push_back(std::to_string(off.size() - named) + " more");
        auto text = offStatus(settingsFilesOffTitle, namesPlace(found, recordingFolderName), listed(said));
        if (text.size() <= longest || named <= 2)
            return text;
    }
}

std::string giveBackSettingsMessage(const std::filesystem::path& folder,
                                    const std::vector<UnusableSettingsPlace>& found)
{
    std::string owner = otherOwnerName(folder);
    for (std::size_t i = 0; owner.empty() && i < found.size(); ++i)
        owner = otherOwnerName(folder / found[i].name);
    if (owner.empty())
        return {};
    return "To give back to this user what the user " + owner + " keeps there, an administrator runs: sudo chown -R "
        + shellWord(thisUserName(), "._-") + ": " + shellWord(folder.string(), "._-") + " (then start Velmora again).";
}

namespace {
// The places crash recovery needs, in the order the sentence names them.
constexpr const char* recoveryPlaces[] = {recordingFolderName, recoveryPackageName, savedRecoveryName,
                                          projectHistoryName};
} // namespace

std::string crashRecoveryOffPlace(const std::filesystem::path& folder, bool writable,
                                  const std::vector<UnusableSettingsPlace>& found)
{
    if (!writable)
        return "the settings folder " + folder.string() + ", where recovery keeps it, cannot be written";
    std::vector<const UnusableSettingsPlace*> named;
    for (const char* name : recoveryPlaces)
        for (const auto& place : found)
            if (place.name == name)
                named.push_back(&place);
    if (named.empty())
        return {};
    std::string text = "recovery keeps it in ";
    if (named.size() == 1)
        return text + (folder / named.front()->name).string() + ", which cannot be used: " + named.front()->reason;
    for (std::size_t i = 0; i < named.size(); ++i)
        text += (i == 0                      ? ""
                     : i + 1 == named.size() ? " and "
                                             : ", ")
            + (folder / named[i]->name).string() + " (" + named[i]->reason + ")";
    return text + ", which cannot be used";
}

std::string closedKeptWorkMessage(const std::filesystem::path& package)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(package, error))
        || unreadableReason(package).empty())
        return {};
    const auto owner = otherOwnerName(package);
    return "Unsaved work of " + (owner.empty() ? std::string("an earlier session") : "a session of the user " + owner)
        + " may be kept in " + package.string() + "; this user may not open it, so Velmora cannot recover it.";
}

std::string recentProjectsUnchangedMessage(const std::filesystem::path& file, const std::string& reason)
{
    return "The recent projects list was not changed: Velmora cannot write " + file.string() + " (" + reason
        + "). Your project files stay where they are.";
}

std::string Workspace::settingsPlaceProblem(const char* name) const
{
    for (const auto& place : unusablePlaces)
        if (place.name == name)
            return place.reason;
    return {};
}

bool Workspace::crashRecoveryOn() const
{
    if (isolated || !settingsWritable)
        return false;
    for (const char* name : recoveryPlaces)
        if (namesPlace(unusablePlaces, name))
            return false;
    return true;
}

std::string Workspace::crashRecoveryOffPlace() const
{
    if (isolated)
        return {};
    return ::velmora::desktop::crashRecoveryOffPlace(userVelmoraFolder(), settingsWritable, unusablePlaces);
}

void Workspace::tellSettingsFolderOff()
{
    const bool settings = !settingsWritable;
    if (settings) {
        foldersOffSentence = juce::String::fromUTF8(settingsFolderOffMessage(userVelmoraFolder()).c_str());
        foldersOffStatus = juce::String::fromUTF8(settingsFolderOffStatus().c_str());
    } else if (!unusablePlaces.empty()) {
        foldersOffSentence =
            juce::String::fromUTF8(settingsPlacesOffMessage(userVelmoraFolder(), unusablePlaces).c_str());
        foldersOffStatus = juce::String::fromUTF8(settingsPlacesOffStatus(unusablePlaces).c_str());
    }
    if (foldersOffSentence.isEmpty())
        return;
    const char* title = settings                                                           ? settingsFolderOffTitle
        : unusablePlaces.size() == 1 && unusablePlaces.front().name == recordingFolderName ? recordingFolderOffTitle
                                                                                           : settingsFilesOffTitle;
    const auto text = foldersOffSentence;
    showStatus(foldersOffStatus);
    // Once the window is up, before anything the start opens.
    juce::Component::SafePointer<Workspace> self(this);
    juce::MessageManager::callAsync([self, text, title] {
        if (self != nullptr && !self->closing)
            showReport(juce::MessageBoxIconType::WarningIcon, title, text, self.getComponent());
    });
}

} // namespace velmora::desktop
