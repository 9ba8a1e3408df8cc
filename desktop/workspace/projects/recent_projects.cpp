/*
 * Keeps the recent-projects list in a JSON file, words its menu labels and dates, and checks in
 * the background which projects still exist. Changes to the list read the file, edit the entries
 * in memory and write the whole list back, unless the file claims a version above 1. Locations are
 * first reduced to the package or file that stands for the project, so one project has one entry.
 * Check results live apart from the list in RecentProjectStatus::Shared, guarded by its mutex and
 * keyed by path; the menu and the checking thread both read or write them there.
 */
#include "desktop/workspace/projects/recent_projects.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/threads/thread_start.h"
#include "platform/files/user_folder.h"

namespace velmora::desktop {

namespace {

// The shortest gap between the starts of two unforced checks.
constexpr std::uint32_t checkIntervalMs = 2000;

bool hasProjectExtension(const juce::File& file)
{
    return file.hasFileExtension("vlmp") || file.hasFileExtension("vlm");
}

// Something is at `location` that this user may not read or look into.
bool closedToThisUser(const juce::File& location)
{
    return !unreadableReason(location.getFullPathName().toStdString()).empty();
}

// A package is a folder, so its existence and modification time are taken from the manifest
// inside: "Song.vlmp" gives "Song.vlmp/Project.vlm", while "Song.vlm" gives itself.
juce::File manifestOf(const juce::File& location)
{
    return location.hasFileExtension("vlmp") ? location.getChildFile("Project.vlm") : location;
}

// The version a list file claims, fraction included, or 0 when it is no list at all.
double claimedVersion(const juce::var& parsed)
{
    if (!parsed.isObject())
        return 0.0;
    return static_cast<double>(parsed.getProperty("version", 0));
}

// Reading takes the version's whole number: 1.5 is still a version-1 list.
int listVersion(const juce::var& parsed)
{
    return static_cast<int>(claimedVersion(parsed));
}

// Lets dates be compared by calendar day instead of by elapsed hours. JUCE counts months from 0 in
// both the getter and the constructor, so the month passes through unadjusted.
juce::Time localMidnight(std::int64_t ms)
{
    const juce::Time t(ms);
    return juce::Time(t.getYear(), t.getMonth(), t.getDayOfMonth(), 0, 0, 0, 0, true);
}

} // namespace

// Choosing "Song.vlmp/Project.vlm" in a file dialog and choosing "Song.vlmp" mean the same
// project; both give the package. A "Project.vlm" in an ordinary folder stays as it is.
juce::File projectLocationFor(const juce::File& file)
{
    if (file.getFileName().equalsIgnoreCase("Project.vlm") && file.getParentDirectory().hasFileExtension("vlmp"))
        return file.getParentDirectory();
    return file;
}

bool isProjectLocation(const juce::File& location)
{
    // A package needs its manifest; a bare folder with the right extension doesn't count. A
    // location the user may not read does count, so that it isn't reported as moved or deleted.
    if (location.hasFileExtension("vlmp"))
        return (location.isDirectory() && location.getChildFile("Project.vlm").existsAsFile())
            || closedToThisUser(location);
    return location.hasFileExtension("vlm") && (location.existsAsFile() || closedToThisUser(location));
}

// 0 stands for a manifest that can't be found, not for a real time.
std::int64_t projectModificationTime(const juce::File& location)
{
    const auto file = manifestOf(location);
    return file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
}

// Where file names ignore case, "Song.vlmp" and "song.vlmp" must find the same stored state, so
// the key is lowered there.
juce::String recentProjectKey(const juce::String& path)
{
    return juce::File::areFileNamesCaseSensitive() ? path : path.toLowerCase();
}

juce::String recentProjectKey(const juce::File& location)
{
    return recentProjectKey(location.getFullPathName());
}

RecentProjectStatus::State recentProjectState(RecentProjectStatus::Shared& status, const juce::String& path)
{
    const std::lock_guard lock(status.mutex);
    // Uses find and not operator[], so asking about an unknown path doesn't add an entry. The
    // state is returned as a copy and stays valid after the lock is released.
    const auto found = status.states.find(recentProjectKey(path));
    return found == status.states.end() ? RecentProjectStatus::State{} : found->second;
}

void storeRecentProjectState(RecentProjectStatus::Shared& status, const juce::File& location,
                             RecentProjectStatus::State state)
{
    const std::lock_guard lock(status.mutex);
    status.states[recentProjectKey(location)] = state;
}

namespace {

// The list file parsed, or a void var when there is no file.
juce::var parseListFile(const juce::File& listFile)
{
    return listFile.existsAsFile() ? juce::JSON::parse(listFile.loadFileAsString()) : juce::var();
}

std::vector<RecentProject> recentProjectsIn(const juce::var& parsed)
{
    std::vector<RecentProject> list;
    if (listVersion(parsed) != 1)
        return list;
    // getArray gives null when "projects" is absent or isn't an array; such a file reads as an
    // empty list.
    const auto* projects = parsed.getProperty("projects", {}).getArray();
    if (projects == nullptr)
        return list;
    for (const auto& entry : *projects) {
        // Counts accepted entries only, so skipped ones don't use up a place.
        if (list.size() >= static_cast<std::size_t>(maxRecentProjects))
            break;
        const auto path = entry.getProperty("path", {}).toString();
        if (path.isEmpty() || !juce::File::isAbsolutePath(path))
            continue;
        // Reduced to its location before the duplicate test, so a package and its own manifest in
        // the file become one entry. The first one wins, with its opened time.
        const auto location = projectLocationFor(juce::File(path));
        if (!hasProjectExtension(location))
            continue;
        if (std::any_of(list.begin(), list.end(), [&](const RecentProject& p) { return p.location == location; }))
            continue;
        // juce::var converts to juce::int64, which isn't the same type as std::int64_t on every
        // platform, hence the two casts.
        list.push_back({location, static_cast<std::int64_t>(static_cast<juce::int64>(entry.getProperty("opened", 0)))});
    }
    return list;
}

// existing is the list file as it is now (parseListFile).
bool writeRecentProjectsOver(const juce::File& listFile, const juce::var& existing,
                             const std::vector<RecentProject>& list)
{
    // Tests the unrounded version on purpose: listVersion would turn 1.5 into 1 and let the file
    // be overwritten. A missing file claims 0 and passes.
    if (claimedVersion(existing) > 1.0)
        return false; // written by a newer Velmora (even 1.5): never replaced
    juce::Array<juce::var> projects;
    for (const auto& project : list) {
        // The juce::var made from this pointer holds the reference-counted object, so nothing here
        // deletes it; the same goes for root.
        auto* entry = new juce::DynamicObject();
        entry->setProperty("path", project.location.getFullPathName());
        entry->setProperty("opened", static_cast<juce::int64>(project.opened));
        projects.add(juce::var(entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty("version", 1);
    root->setProperty("projects", projects);
    if (!listFile.getParentDirectory().createDirectory())
        return false;
    const auto text = juce::JSON::toString(juce::var(root), false, 15);
    // JUCE writes the text to a temporary file and then puts it in the target's place, so a failed
    // write doesn't leave half a list. The two false flags select UTF-8 without a byte order mark.
    return listFile.replaceWithText(text, false, false, "\r\n");
}

} // namespace

std::vector<RecentProject> readRecentProjects(const juce::File& listFile)
{
    return recentProjectsIn(parseListFile(listFile));
}

bool writeRecentProjects(const juce::File& listFile, const std::vector<RecentProject>& list)
{
    return writeRecentProjectsOver(listFile, parseListFile(listFile), list);
}

bool addRecentProject(const juce::File& listFile, const juce::File& project, std::int64_t openedMs)
{
    const auto location = projectLocationFor(project);
    if (!hasProjectExtension(location))
        return false;
    // One parse serves both the entries and the version test in the write.
    const auto existing = parseListFile(listFile);
    auto list = recentProjectsIn(existing);
    // Removing before inserting moves a reopened project to the front: A, B, C with C opened again
    // becomes C, A, B. A full list then loses its last entry.
    std::erase_if(list, [&](const RecentProject& p) { return p.location == location; });
    list.insert(list.begin(), {location, openedMs});
    if (list.size() > static_cast<std::size_t>(maxRecentProjects))
        list.resize(maxRecentProjects);
    return writeRecentProjectsOver(listFile, existing, list);
}

bool removeRecentProject(const juce::File& listFile, const juce::File& project)
{
    const auto location = projectLocationFor(project);
    const auto existing = parseListFile(listFile);
    auto list = recentProjectsIn(existing);
    std::erase_if(list, [&](const RecentProject& p) { return p.location == location; });
    // Writes even when nothing matched; the result only says whether the file could be written.
    return writeRecentProjectsOver(listFile, existing, list);
}

// Writes a version 1 list without entries instead of deleting the file, so the version test still
// applies and a newer list makes this return false.
bool clearRecentProjectsFile(const juce::File& listFile)
{
    return writeRecentProjects(listFile, {});
}

juce::File userRecentProjectsFile()
{
    return userVelmoraFile("RecentProjects.json");
}

juce::String describeOpenedDate(std::int64_t timeMs, std::int64_t nowMs)
{
    // An entry read without an "opened" time has 0 and gets no date text.
    if (timeMs <= 0)
        return {};
    const double dayMs = 24.0 * 60.0 * 60.0 * 1000.0;
    // Measured from midnight to midnight: opened at 23:50 and looked at by 00:10, a project was
    // opened "Yesterday", though only twenty minutes passed.
    const auto difference =
        static_cast<double>(localMidnight(nowMs).toMilliseconds() - localMidnight(timeMs).toMilliseconds());
    // Rounds to the nearest day because a day with a clock change has 23 or 25 hours. 23 / 24 +
    // 0.5 is about 1.46, so floor gives 1; without the 0.5 it would give 0.
    const auto days = static_cast<long long>(std::floor(difference / dayMs + 0.5));
    const juce::Time time(timeMs);
    if (days == 0)
        return "Today " + time.toString(false, true, false, false);
    if (days == 1)
        return "Yesterday " + time.toString(false, true, false, false);
    // Stops at 6, since 7 days ago has the same weekday name as today. Older times, and times on a
    // later day than now, get the full date.
    if (days >= 2 && days <= 6)
        return time.getWeekdayName(false);
    auto text = time.formatted("%d %b %Y");
    // Turns "05 Mar 2024" into "5 Mar 2024".
    while (text.startsWithChar('0'))
        text = text.substring(1);
    return text;
}

juce::StringArray recentProjectMenuLabels(const std::vector<RecentProject>& list, RecentProjectStatus::Shared& status)
{
    juce::StringArray labels;
    for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(maxRecentProjects); ++i) {
        const auto& location = list[i].location;
        auto label = location.getFileNameWithoutExtension();
        // Has to run before anything is appended to the label, which it compares with the plain
        // names. The entry counts itself, so only a result above 1 means a shared name.
        const auto sameName = std::count_if(list.begin(), list.end(), [&](const RecentProject& p) {
            return p.location.getFileNameWithoutExtension() == label;
        });
        if (sameName > 1)
            label << "  (" << location.getParentDirectory().getFullPathName() << ")";
        // A project a check found missing may be back in place since: one look at it now
        // keeps the menu from calling it "not found", and records what it saw.
        if (const auto state = recentProjectState(status, location.getFullPathName()); state.checked && !state.exists) {
            // The state in hand is a copy, so the mutex isn't held during this look at the disk.
            // Entries not checked yet keep their plain label.
            if (isProjectLocation(location))
                storeRecentProjectState(status, location, {true, true, projectModificationTime(location)});
            else
                label << "  - not found";
        }
        labels.add(label);
    }
    return labels;
}

void startRecentProjectCheck(const std::shared_ptr<RecentProjectStatus::Shared>& status,
                             std::vector<juce::File> locations, bool force)
{
    {
        // The lock ends with this block, before the thread is started: the handler for a refused
        // start locks the same mutex again.
        const std::lock_guard lock(status->mutex);
        const auto now = juce::Time::getMillisecondCounter();
        // A forced request during a running check is left for that thread to pick up. A later one
        // replaces it, so only the newest list is checked.
        if (status->running && force) {
            status->forcedNext = std::move(locations);
            return;
        }
        // After a start at 10000 ms, an unforced request at 11500 is dropped and one at 12000
        // runs. checkedOnce lets the very first request through, when lastStart holds no real
        // start yet.
        if (status->running || (!force && status->checkedOnce && now - status->lastStart < checkIntervalMs))
            return;
        status->checkedOnce = true;
        // Set under the lock and before the thread exists, so two callers can't both start one.
        status->running = true;
        status->lastStart = now;
    }
    // Holds the shared pointer by value, because the detached thread may outlive whoever asked for
    // the check. It's mutable because a waiting forced list replaces its locations.
    auto check = [status, locations = std::move(locations)]() mutable {
        for (;;) {
            for (const auto& location : locations) {
                const auto file = manifestOf(location);
                RecentProjectStatus::State state;
                state.checked = true;
                // The disk is read without the mutex, which storeRecentProjectState takes briefly
                // for each result, so a slow drive doesn't block the menu.
                state.exists = (location.hasFileExtension("vlmp") ? file.existsAsFile() : location.exists())
                    || closedToThisUser(location);
                state.modified = state.exists ? file.getLastModificationTime().toMilliseconds() : 0;
                storeRecentProjectState(*status, location, state);
            }
            // Testing for a waiting list and clearing running happen under one lock. Otherwise a
            // forced request could be left in between, with no thread remaining to take it.
            const std::lock_guard lock(status->mutex);
            if (!status->forcedNext) {
                status->running = false;
                break;
            }
            locations = std::move(*status->forcedNext);
            status->forcedNext.reset();
            status->lastStart = juce::Time::getMillisecondCounter();
        }
        // Reached once, after any forced lists have been worked through too. The lock has ended
        // with the loop, so a woken waiter can take the mutex at once.
        status->changed.notify_all();
    };
    try {
        startThread(std::move(check)).detach();
    } catch (const ThreadStartRefused&) {
        // The list shows unchecked, as before a first check; the next check tries again.
        const std::lock_guard lock(status->mutex);
        // If running stayed true, unforced checks would be dropped and forced ones would wait for
        // a thread that doesn't exist. lastStart stays set, so an unforced retry still waits out
        // the interval.
        status->running = false;
    }
}

} // namespace velmora::desktop
