/*
 * Exercises two halves of the recent-projects code against real files in a temporary folder: the
 * JSON list on disk, and the existence check behind the menu labels. List tests pass the list's
 * path to the add, read, remove and clear functions and compare what is read back. Check tests
 * share one RecentProjectStatus::Shared between the running check and the test: start a check,
 * wait on `changed` until `running` is false, then ask for states or labels. Reading a state
 * before that wait would race with the check.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/workspace/projects/recent_projects.h"
#include "tests/support/waits.h"

namespace velmora::desktop {

namespace {

// A fresh folder under the system's temporary directory, with a random name so that runs do not
// meet, deleted with its contents when the test ends. `list` is built from `folder`, so `folder`
// must stay declared first. The "Velmora" folder around the list is not made here.
struct ListFolder {
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velmora-recent-" + juce::Uuid().toDashedString());
    juce::File list = folder.getChildFile("Velmora").getChildFile("RecentProjects.json");
    ListFolder() { folder.createDirectory(); }
    ~ListFolder() { folder.deleteRecursively(); }
    // Gives a path only; nothing is created on disk, so a check finds such a project missing until
    // something writes it.
    juce::File project(const juce::String& name) const { return folder.getChildFile(name); }
    // A package that a check finds: a folder holding "Project.vlm".
    juce::File package(const juce::String& name) const
    {
        const auto p = project(name);
        // create() makes the missing parent folders too, so this one call yields both the package
        // folder and an empty manifest.
        p.getChildFile("Project.vlm").create();
        return p;
    }
};

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

TEST(RecentProjects, TwelveNewestFirstWithoutDuplicates)
{
    ListFolder f;
    // Thirteen saves with times 1000 to 1012, one more than the list holds: "Song 0", with time
    // 1000, drops out and "Song 12" to "Song 1" remain.
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(addRecentProject(f.list, f.project("Song " + juce::String(i) + ".vlmp"), 1000 + i));
    auto list = readRecentProjects(f.list);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front().location, f.project("Song 12.vlmp"));
    EXPECT_EQ(list.back().location, f.project("Song 1.vlmp")); // the oldest went

    // Saving one again moves it first with the later time; the manifest stands for its package.
    ASSERT_TRUE(addRecentProject(f.list, f.project("Song 5.vlmp").getChildFile("project.VLM"), 5000));
    // "Song 5.vlmp/project.VLM" was saved, with its case unlike "Project.vlm", and must still come
    // back as the package "Song 5.vlmp". The size stays 12 because the old entry is replaced
    // rather than joined by a second one.
    list = readRecentProjects(f.list);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front().location, f.project("Song 5.vlmp"));
    EXPECT_EQ(list.front().opened, 5000);
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const RecentProject& p) { return p.location == f.project("Song 5.vlmp"); }),
              1);

    EXPECT_FALSE(addRecentProject(f.list, f.project("take.wav"), 1));
    ASSERT_TRUE(removeRecentProject(f.list, f.project("Song 5.vlmp")));
    EXPECT_EQ(readRecentProjects(f.list).size(), 11u);
    ASSERT_TRUE(clearRecentProjectsFile(f.list));
    EXPECT_TRUE(readRecentProjects(f.list).empty());
}

TEST(RecentProjects, TheFileIsVersionOneWithCrLfInKeyOrder)
{
    ListFolder f;
    // The time is in milliseconds and too large for 32 bits, so finding its digits in the text
    // below also shows that it was neither cut short nor written with an exponent.
    ASSERT_TRUE(addRecentProject(f.list, f.project("Song.vlmp"), 1741176300000));
    const auto text = f.list.loadFileAsString();
    EXPECT_TRUE(text.contains("\r\n"));
    // With each CR LF pair taken out, any line feed left over would be a bare one.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    EXPECT_LT(text.indexOf("\"version\""), text.indexOf("\"projects\""));
    EXPECT_LT(text.indexOf("\"path\""), text.indexOf("\"opened\""));
    EXPECT_TRUE(text.contains("1741176300000"));
    const auto parsed = juce::JSON::parse(text);
    EXPECT_EQ(static_cast<int>(parsed.getProperty("version", 0)), 1);
}

TEST(RecentProjects, ReadingSkipsWhatIsNoProjectLocation)
{
    ListFolder f;
    const auto song = f.project("Song.vlmp").getFullPathName();
    // Six entries of which two survive: the empty path, the relative path and the .wav are
    // dropped, the manifest path with time 4 becomes "Song.vlmp", and the plain "Song.vlmp" with
    // time 5 is then a duplicate. "Other.VLM" shows that the extension's case does not matter and
    // that a missing "opened" reads as 0.
    const juce::String entries[] = {
        "{\"path\": \"\", \"opened\": 1}",
        "{\"path\": \"relative/Song.vlmp\", \"opened\": 2}",
        "{\"path\": " + juce::JSON::toString(f.project("take.wav").getFullPathName()) + ", \"opened\": 3}",
        "{\"path\": " + juce::JSON::toString(song + "/Project.vlm") + ", \"opened\": 4}",
        "{\"path\": " + juce::JSON::toString(song) + ", \"opened\": 5}",
        "{\"path\": " + juce::JSON::toString(f.project("Other.VLM").getFullPathName()) + "}",
    };
    // The 6 is the length of `entries` and must change with it.
    juce::StringArray parts(entries, 6);
    // Makes the "Velmora" folder as well, which has to exist before text can be written into it.
    f.list.create();
    ASSERT_TRUE(f.list.replaceWithText("{\"version\": 1, \"projects\": [" + parts.joinIntoString(",") + "]}"));
    const auto list = readRecentProjects(f.list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].location, f.project("Song.vlmp"));
    EXPECT_EQ(list[0].opened, 4); // the first occurrence wins
    EXPECT_EQ(list[1].location, f.project("Other.VLM"));
    EXPECT_EQ(list[1].opened, 0);

    // Text that does not parse, a root that is an array, and a version below 1 each give an empty
    // list.
    for (const juce::String damaged : {"not json", "[1, 2]", "{\"version\": 0, \"projects\": []}"}) {
        ASSERT_TRUE(f.list.replaceWithText(damaged));
        EXPECT_TRUE(readRecentProjects(f.list).empty()) << damaged;
    }
}

TEST(RecentProjects, ANewerListIsNeverReplaced)
{
    // Any version above 1 is a newer list; reading looks at the whole number only, so a
    // 1.5 list still shows its entries, yet nothing here may write over it.
    const struct {
        // Kept as text so that the JSON carries exactly these digits.
        const char* version;
        // Version 2 yields no entries, while 1.5 and 1.01 both have the whole number 1 and yield
        // the one entry.
        std::size_t entriesRead;
    } cases[] = {{"2", 0}, {"1.5", 1}, {"1.01", 1}};
    for (const auto& c : cases) {
        ListFolder f;
        f.list.create();
        // The "pinned" key stands for data beyond path and time; a rewrite that kept just those
        // two would lose it, and the byte comparison would show that.
        const juce::String newer = "{\"version\": " + juce::String(c.version) + ", \"projects\": [{\"path\": "
            + juce::JSON::toString(f.project("Song.vlmp").getFullPathName()) + ", \"opened\": 7, \"pinned\": true}]}";
        ASSERT_TRUE(f.list.replaceWithText(newer));
        const auto before = bytesOf(f.list); // the same bytes, so the same digest
        EXPECT_EQ(readRecentProjects(f.list).size(), c.entriesRead) << c.version;
        EXPECT_FALSE(addRecentProject(f.list, f.project("Other.vlmp"), 1)) << c.version;
        // This project is in the file, so the refusal comes from the version and not from a
        // missing entry.
        EXPECT_FALSE(removeRecentProject(f.list, f.project("Song.vlmp"))) << c.version;
        EXPECT_FALSE(clearRecentProjectsFile(f.list)) << c.version;
        EXPECT_EQ(bytesOf(f.list), before) << c.version;
    }
}

TEST(RecentProjects, OpenedDates)
{
    // juce::Time counts months from 0, so April goes in as 3. The final `true` reads the fields as
    // local time.
    const auto at = [](int year, int month, int day, int hours, int minutes) {
        return juce::Time(year, month - 1, day, hours, minutes, 0, 0, true).toMilliseconds();
    };
    const auto now = at(2025, 4, 14, 18, 0); // a Monday
    struct Case {
        std::int64_t time;
        const char* text;
    };
    // Calendar days decide, not elapsed hours: 13 April 9:30 is 32.5 hours before `now` and still
    // "Yesterday". A weekday name reaches six days back, to Tuesday 8 April; 7 April is a Monday
    // like `now` itself, so it gets its date. Zero and negative times give no text.
    const Case cases[] = {
        {at(2025, 4, 14, 15, 5), "Today 3:05pm"},
        {at(2025, 4, 14, 0, 1), "Today 12:01am"},
        {at(2025, 4, 13, 9, 30), "Yesterday 9:30am"},
        {at(2025, 4, 11, 23, 0), "Friday"},
        {at(2025, 4, 8, 8, 0), "Tuesday"},
        {at(2025, 4, 7, 8, 0), "7 Apr 2025"},
        {at(2025, 3, 5, 12, 0), "5 Mar 2025"},
        {at(2025, 4, 16, 12, 0), "16 Apr 2025"}, // in the future
        {0, ""},
        {-5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeOpenedDate(c.time, now), juce::String(c.text)) << c.text;
}

TEST(RecentProjects, NamesDifferingInCaseAreMarkedSeparately)
{
    ListFolder f;
    // Both paths differ in case alone, so the expectations need a file system that tells case
    // apart.
    const auto upper = f.package("Song.vlmp");
    const auto lower = f.project("song.vlmp"); // never written
    auto status = std::make_shared<RecentProjectStatus::Shared>();
    startRecentProjectCheck(status, {upper, lower}, true);
    {
        std::unique_lock lock(status->mutex);
        // The predicate is tested before any waiting, so a check that has already ended is not
        // missed. The block then releases the lock before the status is used again.
        ASSERT_TRUE(status->changed.wait_for(lock, tests::eventDeadline, [&] { return !status->running; }));
    }
    const auto a = recentProjectState(*status, upper.getFullPathName());
    const auto b = recentProjectState(*status, lower.getFullPathName());
    EXPECT_TRUE(a.checked && a.exists);
    EXPECT_GT(a.modified, 0);
    EXPECT_TRUE(b.checked);
    EXPECT_FALSE(b.exists);
    EXPECT_EQ(b.modified, 0);

    // The menu marks only the missing one.
    const auto labels = recentProjectMenuLabels({{upper, 2}, {lower, 1}}, *status);
    // Names that differ in case do not count as the same name, so neither label shows its folder.
    EXPECT_EQ(labels, juce::StringArray({"Song", "song  - not found"}));
}

// A project a check found missing and that is back in place before the next check is
// not "not found" in the menu, and the shared state (which the start page reads) says it
// exists; one still missing keeps its mark.
TEST(RecentProjects, TheMenuFollowsAProjectBackInPlaceBeforeTheNextCheck)
{
    ListFolder f;
    struct Case {
        const char* name;
        juce::File location;
        std::function<void()> putBack;
        bool back;
    };
    // Declared ahead of the cases because the `putBack` lambdas hold these by reference.
    const auto package = f.project("Moved song.vlmp");
    const auto single = f.project("Single.vlm");
    const auto hollow = f.project("Hollow.vlmp");
    // `back` is the expected outcome. The hollow package expects false: a folder alone is no
    // project without its manifest.
    const Case cases[] = {
        {"a package moved back", package, [&] { package.getChildFile("Project.vlm").create(); }, true},
        {"a single-file project restored", single, [&] { single.create(); }, true},
        {"a package folder back without its manifest", hollow, [&] { hollow.createDirectory(); }, false},
        {"a project still gone", f.project("Gone.vlmp"), [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = std::make_shared<RecentProjectStatus::Shared>();
        startRecentProjectCheck(status, {c.location}, true);
        {
            std::unique_lock lock(status->mutex);
            ASSERT_TRUE(status->changed.wait_for(lock, tests::eventDeadline, [&] { return !status->running; }));
        }
        const auto name = c.location.getFileNameWithoutExtension();
        // Proves that the check really marked the project missing, so a changed label further down
        // can come only from `putBack`.
        ASSERT_EQ(recentProjectMenuLabels({{c.location, 1}}, *status), juce::StringArray(name + "  - not found"));
        c.putBack();
        // No second check is started, so building the labels has to notice the returned project on
        // its own.
        EXPECT_EQ(recentProjectMenuLabels({{c.location, 1}}, *status),
                  juce::StringArray(c.back ? name : name + "  - not found"));
        // Asked for after the labels, so it sees what building them left in the shared state.
        const auto state = recentProjectState(*status, c.location.getFullPathName());
        EXPECT_TRUE(state.checked);
        EXPECT_EQ(state.exists, c.back);
        EXPECT_EQ(state.modified > 0, c.back);
    }
}

TEST(RecentProjects, OneCheckPerTwoSecondsUnlessForced)
{
    ListFolder f;
    const auto first = f.package("First.vlmp");
    const auto second = f.package("Second.vlmp");
    auto status = std::make_shared<RecentProjectStatus::Shared>();
    const auto wait = [&] {
        std::unique_lock lock(status->mutex);
        // Returns false if the deadline passes with the check still running.
        return status->changed.wait_for(lock, tests::eventDeadline, [&] { return !status->running; });
    };
    startRecentProjectCheck(status, {first}, false);
    ASSERT_TRUE(wait());
    startRecentProjectCheck(status, {second}, false); // within 2,000 ms of the first
    ASSERT_TRUE(wait());
    // The package exists on disk, so `checked` being false means it was never looked at, which is
    // different from having been found missing.
    EXPECT_FALSE(recentProjectState(*status, second.getFullPathName()).checked);
    startRecentProjectCheck(status, {second}, true);
    ASSERT_TRUE(wait());
    EXPECT_TRUE(recentProjectState(*status, second.getFullPathName()).checked);
}

// A forced check asked for while a long one runs is not dropped: the project moved
// after the running check began is seen once the checks have ended.
TEST(RecentProjects, AForcedCheckAskedForWhileOneRunsIsMadeAfterIt)
{
    ListFolder f;
    // Enough paths to keep the first check busy until the second is asked for. "Moved.vlmp" is not
    // among them, so only the second check can report on it.
    std::vector<juce::File> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(f.project("Missing " + juce::String(i) + ".vlmp"));
    const auto moved = f.package("Moved.vlmp");
    auto status = std::make_shared<RecentProjectStatus::Shared>();
    startRecentProjectCheck(status, many, true);
    {
        const std::lock_guard lock(status->mutex);
        // Without this overlap the test would prove nothing about a request made during a running
        // check.
        ASSERT_TRUE(status->running) << "the first check ended before the second was asked for";
    }
    startRecentProjectCheck(status, {moved}, true);
    std::unique_lock lock(status->mutex);
    // `running` has to stay true from the first check into the second; if it dropped in between,
    // this wait could end before "Moved.vlmp" was checked.
    ASSERT_TRUE(status->changed.wait_for(lock, tests::eventDeadline, [&] { return !status->running; }));
    lock.unlock();
    const auto state = recentProjectState(*status, moved.getFullPathName());
    EXPECT_TRUE(state.checked && state.exists);
}

TEST(RecentProjects, SameNamesShowTheirFolders)
{
    ListFolder f;
    // One is a package and the other a single file: names are compared without their extensions,
    // so both count as "Demo".
    const auto a = f.folder.getChildFile("A").getChildFile("Demo.vlmp");
    const auto b = f.folder.getChildFile("B").getChildFile("Demo.vlm");
    // No check is run on this status. None of the three projects exists, yet no label says "not
    // found", since that mark needs a check that missed the project.
    RecentProjectStatus::Shared status;
    const auto labels = recentProjectMenuLabels({{a, 3}, {b, 2}, {f.project("Solo.vlmp"), 1}}, status);
    const juce::StringArray expected{"Demo  (" + a.getParentDirectory().getFullPathName() + ")",
                                     "Demo  (" + b.getParentDirectory().getFullPathName() + ")", juce::String("Solo")};
    EXPECT_EQ(labels, expected);
}

} // namespace
} // namespace velmora::desktop
