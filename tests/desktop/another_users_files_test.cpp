// What Velmora says of a project or kept work it may not read, such as what a session run
// as the administrator with this user's home left behind: the file, whose it is and why,
// in words, never the system's text. As the administrator each check runs as the user
// "nobody" in a child process, over items root made and handed out.

#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/projects/settings_folder.h"
#include "platform/files/user_folder.h"
#include "project_format/project_open_check.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
constexpr int unavailable = 77;

// `body`'s answer from a child process that runs as nobody when this one is the
// administrator, else as this user.
int asTheUser(const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(unavailable);
        ::_exit(body() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A folder under /tmp the user may enter, owned by the user who runs the checks.
struct UserFolder {
    fs::path path;
    UserFolder()
    {
        std::string made = "/tmp/velmora-another-user-XXXXXX";
        if (::mkdtemp(made.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = made;
        fs::permissions(path,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec);
        if (::geteuid() == 0 && ::chown(path.c_str(), nobody, nobody) != 0)
            throw std::runtime_error("chown failed");
    }
    ~UserFolder()
    {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, ignored);
        for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored))
            if (it->is_directory(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
};

// Who owns an item the case makes: root (another user), or the user who runs the checks.
enum class Owner { root, user };

// Gives `path` to `owner` with `mode`; false when this process cannot (not the administrator
// and another user is asked for).
bool handOut(const fs::path& path, Owner owner, fs::perms mode)
{
    const bool administrator = ::geteuid() == 0;
    if (owner == Owner::root && !administrator)
        return false;
    const uid_t uid = owner == Owner::root ? 0 : administrator ? nobody : ::geteuid();
    if (::lchown(path.c_str(), uid, uid) != 0)
        return false;
    fs::permissions(path, mode);
    return true;
}

void writeProjectText(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "VELMORA_PROJECT 14\n";
}

const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
const auto openFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
    | fs::perms::others_exec;

// The refusal before an open (the command line, Open project... and the recent list all
// go through it), and the recent list's view of such a project: there, not "not found".
TEST(ProjectOpenCheck, AProjectThisUserMayNotReadIsNamedWithWhoseItIsAndWhy)
{
    UserFolder base;
    const std::string open = "\xE2\x80\x9C";
    const std::string close = "\xE2\x80\x9D";
    const std::string theirs = ": it belongs to the user root, and this user may not ";
    struct Case {
        const char* name;
        const char* project; // under the folder
        std::function<bool(const fs::path&)> make; // false when this user cannot make it
        std::string sentence; // after "Velmora cannot "; empty when it opens
        bool listed; // the recent list counts it as there
    };
    const std::vector<Case> cases = {
        {"a single-file project of root's, mode 600", "Root.vlm",
         [](const fs::path& song) {
             writeProjectText(song);
             return handOut(song, Owner::root, fs::perms::owner_read | fs::perms::owner_write);
         },
         "read the project file " + open + "Root.vlm" + close + theirs + "read it.", true},
        {"a package folder of root's, mode 700", "Root folder.vlmp",
         [](const fs::path& song) {
             writeProjectText(song / "Project.vlm");
             return handOut(song / "Project.vlm", Owner::root, readable)
                 && handOut(song, Owner::root, fs::perms::owner_all);
         },
         "open the project folder " + open + "Root folder.vlmp" + close + theirs + "open it.", true},
        {"a package of the user's whose Project.vlm is root's, mode 600", "Saved by root.vlmp",
         [](const fs::path& song) {
             writeProjectText(song / "Project.vlm");
             return handOut(song / "Project.vlm", Owner::root, fs::perms::owner_read | fs::perms::owner_write)
                 && handOut(song, Owner::user, openFolder);
         },
         "read the project file " + open + "Saved by root.vlmp/Project.vlm" + close + theirs + "read it.", true},
        {"a project in a folder of root's, mode 700", "Closed/Song.vlm",
         [](const fs::path& song) {
             writeProjectText(song);
             return handOut(song, Owner::root, readable)
                 && handOut(song.parent_path(), Owner::root, fs::perms::owner_all);
         },
         "open the project " + open + "Closed/Song.vlm" + close + ": this user may not reach it.", true},
        {"a readable project of root's opens", "Readable.vlm",
         [](const fs::path& song) {
             writeProjectText(song);
             return handOut(song, Owner::root, readable);
         },
         "", true},
        {"the user's own project with no read permission", "Own.vlm",
         [](const fs::path& song) {
             writeProjectText(song);
             return handOut(song, Owner::user, fs::perms::none);
         },
         "read the project file " + open + "Own.vlm" + close + ": this user may not read it.", true},
        {"the user's own package folder with no permission", "Own.vlmp",
         [](const fs::path& song) {
             writeProjectText(song / "Project.vlm");
             return handOut(song / "Project.vlm", Owner::user, readable) && handOut(song, Owner::user, fs::perms::none);
         },
         "open the project folder " + open + "Own.vlmp" + close + ": this user may not open it.", true},
        {"nothing there", "Gone.vlmp", [](const fs::path&) { return true; }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = base.path / c.project;
        if (!c.make(song)) {
            std::cout << "Not the administrator: \"" << c.name << "\" did not run.\n";
            continue;
        }
        std::string expected;
        if (!c.sentence.empty()) {
            // The paths in the table are under the folder.
            expected = "Velmora cannot " + c.sentence;
            const auto at = expected.find(open) + open.size();
            expected.insert(at, base.path.string() + "/");
        }
        const int result = asTheUser([&] {
            std::string said;
            try {
                requireOpenableProject(song);
            } catch (const std::runtime_error& refusal) {
                said = refusal.what();
            }
            const bool listed = desktop::isProjectLocation(juce::File(juce::String(song.string())));
            if (said != expected || listed != c.listed)
                std::cerr << "said: \"" << said << "\", listed: " << listed << "\n";
            return said == expected && listed == c.listed;
        });
        ASSERT_NE(result, unavailable) << "could not become the user nobody";
        EXPECT_EQ(result, 1);
    }
}

// Unsaved work of a crashed session run as another user lies in a recovery package this
// user may not open: the settings sentence says where it is, whose, and that it cannot be
// recovered; a package this user may open says nothing of the kind (the start offers it).
TEST(SettingsFolder, KeptWorkThisUserMayNotOpenIsSaidWithWhereAndWhose)
{
    UserFolder base;
    const auto settings = base.path / "Velmora";
    const auto package = settings / desktop::recoveryPackageName;
    struct Case {
        const char* name;
        std::function<bool()> make; // false when this user cannot make it
        std::string sentence; // empty: nothing said
    };
    const auto packageOf = [&](Owner owner, fs::perms mode) {
        writeProjectText(package / "Project.vlm");
        return handOut(package / "Project.vlm", owner, fs::perms::owner_read | fs::perms::owner_write)
            && handOut(package, owner, mode);
    };
    const std::string where =
        " may be kept in " + package.string() + "; this user may not open it, so Velmora cannot recover it.";
    const std::vector<Case> cases = {
        {"a package of root's, mode 700", [&] { return packageOf(Owner::root, fs::perms::owner_all); },
         "Unsaved work of a session of the user root" + where},
        {"the user's own package with no permission", [&] { return packageOf(Owner::user, fs::perms::none); },
         "Unsaved work of an earlier session" + where},
        {"a package of root's this user may open", [&] { return packageOf(Owner::root, openFolder); }, ""},
        {"a file of root's in its place",
         [&] {
             std::ofstream(package) << "not a package";
             return handOut(package, Owner::root, fs::perms::owner_read | fs::perms::owner_write);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::permissions(package, fs::perms::owner_all, ignored);
        fs::remove_all(package, ignored);
        fs::create_directories(package.parent_path());
        if (!handOut(settings, Owner::user, openFolder) || !handOut(package.parent_path(), Owner::user, openFolder)
            || !c.make()) {
            std::cout << "Not the administrator: \"" << c.name << "\" did not run.\n";
            continue;
        }
        const int result = asTheUser([&] {
            const auto said = desktop::closedKeptWorkMessage(package);
            // In the box's sentence, after what is off, when the package is named there.
            const auto places = desktop::unusableSettingsPlaces(settings);
            const auto sentence = desktop::settingsPlacesOffMessage(settings, places);
            const bool inBox = c.sentence.empty() ? sentence.find("Unsaved work") == std::string::npos
                                                  : desktop::namesPlace(places, desktop::recoveryPackageName)
                    && sentence.find(c.sentence) != std::string::npos;
            if (said != c.sentence || !inBox)
                std::cerr << "said: \"" << said << "\"\nbox: \"" << sentence << "\"\n";
            return said == c.sentence && inBox;
        });
        ASSERT_NE(result, unavailable) << "could not become the user nobody";
        EXPECT_EQ(result, 1);
    }
}

// What a session run as the administrator with this user's home and `umask 077` leaves
// (its settings files and recording folder root's, mode 600 and 700, or the settings
// folder itself) stays off in every later session, and this user cannot repair it alone:
// the box says how to give it back, with the command and the settings folder's path.
// Places that are only broken, the user's own, say nothing of the kind.
TEST(SettingsFolder, PlacesOfAnotherUserAreSaidWithTheCommandThatGivesThemBack)
{
    UserFolder base;
    const auto settings = base.path / "Velmora";
    const std::string giveBack = "To give back to this user what the user root keeps there, an administrator runs: "
                                 "sudo chown -R nobody: '"
        + settings.string() + "' (then start Velmora again).";
    const auto privateFile = fs::perms::owner_read | fs::perms::owner_write;
    const auto settingsFile = [&](const char* name, Owner owner, fs::perms mode) {
        std::ofstream(settings / name) << "{}";
        return handOut(settings / name, owner, mode);
    };
    struct Case {
        const char* name;
        std::function<bool()> make; // in the settings folder, the user's; false when this user cannot
        bool saysGiveBack;
    };
    const std::vector<Case> cases = {
        {"settings files and the recording folder of root's",
         [&] {
             fs::create_directories(settings / "Recording/Project History");
             return settingsFile("Session.json", Owner::root, privateFile)
                 && settingsFile("RecentProjects.json", Owner::root, privateFile)
                 && settingsFile("WorkspaceLayout.json", Owner::root, privateFile)
                 && handOut(settings / "Recording/Project History", Owner::root, fs::perms::owner_all)
                 && handOut(settings / "Recording", Owner::root, fs::perms::owner_all);
         },
         true},
        {"only the recording folder of root's",
         [&] {
             fs::create_directories(settings / "Recording");
             return handOut(settings / "Recording", Owner::root, fs::perms::owner_all);
         },
         true},
        {"the settings folder of root's, mode 700",
         [&] {
             return settingsFile("RecentProjects.json", Owner::root, privateFile)
                 && handOut(settings, Owner::root, fs::perms::owner_all);
         },
         true},
        {"the user's own folder where the session marker belongs",
         [&] {
             fs::create_directories(settings / "Session.json");
             return handOut(settings / "Session.json", Owner::user, openFolder);
         },
         false},
        {"the user's own recent list, read-only",
         [&] { return settingsFile("RecentProjects.json", Owner::user, fs::perms::owner_read); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::permissions(settings, fs::perms::owner_all, ignored);
        for (fs::recursive_directory_iterator it(settings, ignored), end; !ignored && it != end; it.increment(ignored))
            if (it->is_directory(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, ignored);
        fs::remove_all(settings, ignored);
        fs::create_directories(settings);
        if (!handOut(settings, Owner::user, openFolder) || !c.make() || ::geteuid() != 0) {
            std::cout << "Not the administrator: \"" << c.name << "\" did not run.\n";
            continue;
        }
        const int result = asTheUser([&] {
            const bool folderOff = !unusableFolderReason(settings, true).empty();
            const auto sentence = folderOff
                ? desktop::settingsFolderOffMessage(settings)
                : desktop::settingsPlacesOffMessage(settings, desktop::unusableSettingsPlaces(settings));
            const bool said = c.saysGiveBack ? sentence.size() > giveBack.size()
                    && sentence.compare(sentence.size() - giveBack.size(), giveBack.size(), giveBack) == 0
                                             : sentence.find("chown") == std::string::npos;
            if (!said)
                std::cerr << "box: \"" << sentence << "\"\n";
            return said;
        });
        ASSERT_NE(result, unavailable) << "could not become the user nobody";
        EXPECT_EQ(result, 1);
    }
}

} // namespace
} // namespace velmora
