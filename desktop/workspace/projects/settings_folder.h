#pragma once

// What the session says when Velmora's settings folder, or its recording folder inside
// it, takes no file: projects still open and save, but what keeps its files there is off
// until the next start.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::desktop {

// The title of the box that says it.
inline constexpr const char* settingsFolderOffTitle = "Settings folder not writable";

// The sentence naming `folder` and what is off for the session.
std::string settingsFolderOffMessage(const std::filesystem::path& folder);

// The status line's form of it: what is off, and where the whole sentence stays.
std::string settingsFolderOffStatus();

// The title of the box that says the recording folder cannot be used.
inline constexpr const char* recordingFolderOffTitle = "Recording folder not usable";

// The sentence naming the recording folder `folder`, why it cannot be used (`reason`, as
// unusableFolderReason gives it) and what is off for the session.
std::string recordingFolderOffMessage(const std::filesystem::path& folder, const std::string& reason);

// The status line's form of it.
std::string recordingFolderOffStatus();

// One place Velmora writes inside its settings folder that it cannot use this session.
struct UnusableSettingsPlace {
    std::string name; // under the settings folder: "Session.json", "Recording/Project History"
    std::string reason; // unusableSettingsEntryReason's (or unusableFolderReason's) words
};

// The places inside a settings folder that takes files: the session marker, the recording
// folder and what recovery and history keep in it, and each settings file.
inline constexpr const char* sessionMarkerName = "Session.json";
inline constexpr const char* recordingFolderName = "Recording";
inline constexpr const char* recoveryPackageName = "Recording/Recovery.vlmp";
// Beside the package: whether the work in it is saved (persistence/recovery/saved_recovery.h).
inline constexpr const char* savedRecoveryName = "Recording/Recovery saved.json";
inline constexpr const char* projectHistoryName = "Recording/Project History";
inline constexpr const char* recentProjectsName = "RecentProjects.json";
inline constexpr const char* workspaceLayoutName = "WorkspaceLayout.json";
inline constexpr const char* browserFavoritesName = "BrowserFavorites.json";
inline constexpr const char* midiLinksName = "MidiControllerLinks.json";
inline constexpr const char* pluginCatalogueName = "PluginCatalog.json";

// Each of those places in `folder` that cannot be used now, in that order, with why. A
// recording folder that cannot be used is named alone: what lies in it is not looked at.
std::vector<UnusableSettingsPlace> unusableSettingsPlaces(const std::filesystem::path& folder);

// Whether `places` names `name`.
bool namesPlace(const std::vector<UnusableSettingsPlace>& places, const char* name);

// The title of the box that names several places, or one that is not the recording folder.
inline constexpr const char* settingsFilesOffTitle = "Settings files not usable";

// The sentence naming each of `places` in `folder` with why, and what is off for the
// session, and closedKeptWorkMessage's when the recovery package is named; the recording
// folder's own sentence when it is the only one.
std::string settingsPlacesOffMessage(const std::filesystem::path& folder,
                                     const std::vector<UnusableSettingsPlace>& places);

// The status line's form of it: what is off, without the paths and causes, which the
// box and the start page keep; short enough for the line to show whole.
std::string settingsPlacesOffStatus(const std::vector<UnusableSettingsPlace>& places);

// For a session whose crash recovery is off: where recovery keeps unsaved work and why
// it cannot ("the settings folder <folder>, where recovery keeps it, cannot be written";
// "recovery keeps it in <folder>/Recording, which cannot be used: it is a file, not a
// folder"). `writable`: whether the settings folder `folder` takes files; `places`: those
// of it that cannot be used. Empty when neither names a place recovery needs.
std::string crashRecoveryOffPlace(const std::filesystem::path& folder, bool writable,
                                  const std::vector<UnusableSettingsPlace>& places);

// When the settings folder `folder`, or one of `places` in it, belongs to another user
// (what a session run as the administrator with this user's home leaves): the sentence
// that says how to give them back, with the command and the folder's path. Empty when
// everything there is this user's.
std::string giveBackSettingsMessage(const std::filesystem::path& folder,
                                    const std::vector<UnusableSettingsPlace>& places);

// The sentence that says unsaved work may lie in the recovery package `package`, which
// this user may not open (another user's, left by a session run as that user): where it
// is, whose, and that Velmora cannot recover it. Empty when this user may open it.
std::string closedKeptWorkMessage(const std::filesystem::path& package);

// The sentence of a recent-projects list that could not be changed because its file
// `file` cannot be used (`reason`).
std::string recentProjectsUnchangedMessage(const std::filesystem::path& file, const std::string& reason);

} // namespace velmora::desktop
