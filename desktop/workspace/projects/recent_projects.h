#pragma once

// The twelve projects most recently saved or opened, newest first, in
// "Velmora/RecentProjects.json", and the shared record of which of them still exist,
// which one background thread fills at most once per 2,000 ms.
// The list file is read and written on the message thread only.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

struct RecentProject {
    juce::File location; // a ".vlmp" folder or a ".vlm" file
    std::int64_t opened = 0; // milliseconds since 1970 UTC
};

struct RecentProjectStatus {
    struct State {
        bool checked = false;
        bool exists = false;
        std::int64_t modified = 0; // milliseconds since 1970; 0 when unknown
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed; // notified when a check ends
        std::map<juce::String, State> states; // by recentProjectKey
        bool running = false;
        bool checkedOnce = false;
        std::uint32_t lastStart = 0; // juce::Time::getMillisecondCounter
        // A forced check asked for while one runs: the running one checks these next.
        std::optional<std::vector<juce::File>> forcedNext;
    };
};

inline constexpr int maxRecentProjects = 12;

// The "Project.vlm" inside a ".vlmp" folder stands for the folder; any other file for itself.
juce::File projectLocationFor(const juce::File& file);
// A ".vlmp" folder that holds "Project.vlm", or an existing ".vlm" file; also one that this
// user may not look into (another user's), which is there all the same: opening it says why
// it cannot be opened, not that it was moved.
bool isProjectLocation(const juce::File& location);
// Of the "Project.vlm" inside a ".vlmp" folder, else of the file; 0 when it does not exist.
std::int64_t projectModificationTime(const juce::File& location);

// The status key of a location: its full path exactly, or lower-cased where the
// platform's file names ignore case. The writer, the check and the readers share it.
juce::String recentProjectKey(const juce::File& location);
juce::String recentProjectKey(const juce::String& path);
RecentProjectStatus::State recentProjectState(RecentProjectStatus::Shared& status, const juce::String& path);
void storeRecentProjectState(RecentProjectStatus::Shared& status, const juce::File& location,
                             RecentProjectStatus::State state);

std::vector<RecentProject> readRecentProjects(const juce::File& listFile);
// False, writing nothing, when the file holds a list of a newer version.
bool writeRecentProjects(const juce::File& listFile, const std::vector<RecentProject>& list);
bool addRecentProject(const juce::File& listFile, const juce::File& project, std::int64_t openedMs);
bool removeRecentProject(const juce::File& listFile, const juce::File& project);
bool clearRecentProjectsFile(const juce::File& listFile);
// "Velmora/RecentProjects.json" under the user's application-data folder.
juce::File userRecentProjectsFile();

// "Today 3:05pm", "Yesterday 9:30am", a weekday's name, or "5 Mar 2025"; empty for 0.
juce::String describeOpenedDate(std::int64_t timeMs, std::int64_t nowMs);

// The Open recent items of the first twelve entries: the file name without extension,
// the containing folder in brackets when another entry has the same name, and
// "  - not found" once a check found it missing and it is still not there (an entry
// found back in place is recorded as existing).
juce::StringArray recentProjectMenuLabels(const std::vector<RecentProject>& list, RecentProjectStatus::Shared& status);

// Starts one detached check of the locations unless (without force) one runs or one
// started less than 2,000 ms ago. A forced check asked for while one runs is made by the
// running one right after, so that a project moved since the running one began is seen.
void startRecentProjectCheck(const std::shared_ptr<RecentProjectStatus::Shared>& status,
                             std::vector<juce::File> locations, bool force);

} // namespace velmora::desktop
