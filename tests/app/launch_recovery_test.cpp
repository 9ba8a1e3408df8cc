#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch_recovery.h"
#include "model/song.h"
#include "persistence/recovery/recovery_origin.h"
#include "platform/files/user_folder.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/setup_skip.h"
#include "tests/support/unwritable_folder.h"

extern char** environ;

namespace velmora {
namespace {

const std::regex keptName(R"(Recovery before restart \d{4}-\d\d-\d\d \d\d-\d\d-\d\d [0-9a-f]{8}\.vlmp)");

juce::File toFile(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

// A recovery package with a little content, and a copy to compare it with. Written as an
// older build wrote it: no record and no origin speak for it.
void makePackage(const std::filesystem::path& package)
{
    // The same song each time, so that every package made here is the same tree.
    static const Song crashed = [] {
        Song song = createProjectFromTemplate("house", true, "");
        song.title = "Before the crash";
        return song;
    }();
    std::filesystem::create_directories(package.parent_path());
    writeProjectPackage(crashed, package);
    std::filesystem::create_directories(package / "Media");
    toFile(package / "Media" / "take.bin").replaceWithText(juce::String::repeatedString("x", 5000));
}

bool sameTree(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::string command = "diff -r \"" + a.string() + "\" \"" + b.string() + "\" > /dev/null";
    return std::system(command.c_str()) == 0;
}

std::vector<std::filesystem::path> keptPackages(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), keptName))
            kept.push_back(entry.path());
    return kept;
}

// A folder holding the marker's place, a recovery package and its copy "reference".
struct RecoveryFolder {
    tests::ScratchFolder folder;
    const juce::File marker = toFile(folder / "Velmora" / "Session.json");
    const std::filesystem::path package = folder / "Recovery.vlmp";

    RecoveryFolder()
    {
        makePackage(package);
        std::filesystem::copy(package, folder / "reference", std::filesystem::copy_options::recursive);
    }
};

TEST(LaunchRecovery, MarkerRoundTripsAndKeepsTheLastSessionsPackage)
{
    const RecoveryFolder recovery;
    const auto& [folder, marker, package] = recovery;

    {
        // A first start: no marker, a clean session, nothing moved.
        LaunchRecovery recovery(marker, toFile(package));
        const auto previous = recovery.readPrevious();
        EXPECT_FALSE(previous.uncleanSession);
        EXPECT_EQ(previous.keptRecovery, juce::File());
        EXPECT_TRUE(std::filesystem::exists(package));
        recovery.mark(true, "Fixture Verb");
    }
    const auto text = marker.loadFileAsString();
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    EXPECT_LT(text.indexOf("\"uncleanSession\""), text.indexOf("\"loadingPlugin\""));

    LaunchRecovery next(marker, toFile(package));
    const auto previous = next.readPrevious();
    EXPECT_TRUE(previous.uncleanSession);
    EXPECT_EQ(previous.loadingPlugin, juce::String("Fixture Verb"));
    ASSERT_NE(previous.keptRecovery, juce::File());
    EXPECT_FALSE(std::filesystem::exists(package));
    const std::filesystem::path kept = previous.keptRecovery.getFullPathName().toStdString();
    EXPECT_EQ(kept.parent_path(), folder.path);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), keptName)) << kept;
    EXPECT_TRUE(sameTree(kept, folder / "reference"));

    const auto message = safeStartMessage(previous);
    EXPECT_TRUE(message.startsWith("Velmora may not have closed normally last time. Nothing reopens automatically."));
    EXPECT_TRUE(message.contains("Fixture Verb"));
    EXPECT_TRUE(message.contains("not a proven cause"));
    EXPECT_TRUE(
        message.endsWith("Unsaved work from that session was kept at:\n" + previous.keptRecovery.getFullPathName()));

    // Two unclean starts within one second keep two packages.
    makePackage(package);
    const auto again = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_NE(again.keptRecovery, previous.keptRecovery);
    EXPECT_EQ(keptPackages(folder.path).size(), 2u);

    // After a clean end nothing moves.
    makePackage(package);
    next.mark(false, {});
    const auto clean = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_FALSE(clean.uncleanSession);
    EXPECT_TRUE(std::filesystem::exists(package));
}

// An end that cannot take the ordinary way (the display went away) marks the session
// ended in the very words of a clean end, also over a marker naming a plug-in it loaded:
// the next start asks nothing and moves nothing.
TEST(LaunchRecovery, AnEndMarkedAtOnceReadsAsACleanEnd)
{
    const RecoveryFolder recovery;
    const auto& [folder, marker, package] = recovery;
    LaunchRecovery session(marker, toFile(package));
    session.readPrevious();
    session.mark(false, {});
    const auto cleanEnd = marker.loadFileAsString();
    session.mark(true, "Fixture Verb");
    session.markEndedNow();
    EXPECT_EQ(marker.loadFileAsString(), cleanEnd);
    EXPECT_FALSE(std::filesystem::exists(marker.getFullPathName().toStdString() + ".ending"));
    const auto next = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_FALSE(next.uncleanSession);
    EXPECT_TRUE(std::filesystem::exists(package));
}

// A start that kept the package and then was quit or killed at its prompt began no
// session: every later start offers that same package, until one is answered.
TEST(LaunchRecovery, AnUnansweredStartKeepsOfferingTheKeptPackage)
{
    const RecoveryFolder recovery;
    // Plain references, not a structured binding: clang 14 cannot capture bindings in lambdas.
    const auto& folder = recovery.folder;
    const auto& marker = recovery.marker;
    const auto& package = recovery.package;
    LaunchRecovery(marker, toFile(package)).mark(true, "Fixture Verb");

    const auto first = LaunchRecovery(marker, toFile(package)).readPrevious();
    ASSERT_NE(first.keptRecovery, juce::File());
    // Written before the prompt could show: a kill -9 there leaves it on disk.
    const auto text = marker.loadFileAsString();
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_LT(text.indexOf("\"uncleanSession\""), text.indexOf("\"loadingPlugin\""));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto again = LaunchRecovery(marker, toFile(package)).readPrevious();
        EXPECT_TRUE(again.uncleanSession);
        EXPECT_EQ(again.loadingPlugin, juce::String("Fixture Verb"));
        EXPECT_EQ(again.keptRecovery, first.keptRecovery);
        EXPECT_TRUE(safeStartMessage(again).endsWith("Unsaved work from that session was kept at:\n"
                                                     + first.keptRecovery.getFullPathName()));
    }
    EXPECT_EQ(keptPackages(folder.path).size(), 1u);
    EXPECT_TRUE(sameTree(first.keptRecovery.getFullPathName().toStdString(), folder / "reference"));

    // A session that crashes with new unsaved work: its package is the one kept and offered.
    makePackage(package);
    const auto later = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_NE(later.keptRecovery, first.keptRecovery);
    EXPECT_EQ(LaunchRecovery(marker, toFile(package)).readPrevious().keptRecovery, later.keptRecovery);

    // Once a start is answered its session runs: the marker forgets the package.
    LaunchRecovery(marker, toFile(package)).mark(true, {});
    EXPECT_EQ(LaunchRecovery(marker, toFile(package)).readPrevious().keptRecovery, juce::File());

    // Only a kept package beside the recovery package that still exists is offered, also
    // after a clean end: a start that found unsaved edits although the marker said clean (it
    // could not be written when that session crashed) names the package it kept just as well.
    const auto named = [&](const juce::String& path, bool unclean) {
        auto* object = new juce::DynamicObject();
        object->setProperty("uncleanSession", unclean);
        object->setProperty("loadingPlugin", "");
        object->setProperty("keptRecovery", path);
        marker.replaceWithText(juce::JSON::toString(juce::var(object)));
        const auto previous = LaunchRecovery(marker, toFile(package)).readPrevious();
        EXPECT_EQ(previous.uncleanSession, unclean) << path;
        return previous.keptRecovery;
    };
    const auto kept = first.keptRecovery.getFullPathName();
    EXPECT_EQ(named(kept, true), first.keptRecovery);
    EXPECT_EQ(named(kept, false), first.keptRecovery);
    EXPECT_EQ(named(toFile(folder / "Recovery before restart gone.vlmp").getFullPathName(), true), juce::File());
    EXPECT_EQ(named(toFile(folder / "reference").getFullPathName(), true), juce::File());
    EXPECT_EQ(named(first.keptRecovery.getFileName(), true), juce::File());
    std::filesystem::create_directories(folder / "elsewhere");
    std::filesystem::copy(first.keptRecovery.getFullPathName().toStdString(),
                          folder / "elsewhere" / first.keptRecovery.getFileName().toStdString(),
                          std::filesystem::copy_options::recursive);
    EXPECT_EQ(
        named(toFile(folder / "elsewhere" / first.keptRecovery.getFileName().toStdString()).getFullPathName(), true),
        juce::File());
}

// A crashed session's package in a recording folder this user cannot write cannot be
// moved aside, and the user usually cannot move it either: it is offered where it is,
// with the folder and why in words, and the start goes on. While the folder stays so,
// every start offers it again (recovery writes nothing there meanwhile); the first start
// that can write the folder keeps it aside as usual, and after that session nothing is
// offered.
TEST(LaunchRecovery, APackageThatCannotBeMovedAsideIsOfferedWhereItIs)
{
    tests::GuiSession gui;
    const RecoveryFolder recovery;
    const auto& folder = recovery.folder;
    const auto& marker = recovery.marker;
    const auto recording = folder / "Recording";
    const auto package = recording / "Recovery.vlmp";
    makePackage(package);
    LaunchRecovery(marker, toFile(package)).mark(true, {});
    std::optional<tests::UnwritableFolder> unwritable(recording);
    ASSERT_FALSE(unwritable->how().empty()) << "no way to make a folder unwritable here";
    SCOPED_TRACE(unwritable->how());
    const auto reason = unusableFolderReason(recording, false);
    ASSERT_FALSE(reason.empty());

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        LaunchRecovery session(marker, toFile(package));
        const auto previous = session.readPrevious();
        EXPECT_EQ(previous.uncleanSession, start == 0);
        EXPECT_EQ(previous.keptRecovery, toFile(package));
        EXPECT_TRUE(sameTree(package, folder / "reference"));
        EXPECT_TRUE(keptPackages(recording).empty());
        EXPECT_TRUE(needsSafeStartPrompt(previous, false));
        EXPECT_EQ(makeSafeStartPrompt(previous)->getNumButtons(), 3);
        const auto message = safeStartMessage(previous);
        EXPECT_TRUE(message.startsWith(start == 0 ? "Velmora may not have closed normally last time."
                                                  : "An earlier Velmora session did not close normally"))
            << message;
        EXPECT_TRUE(message.contains("Unsaved work from that session is at:\n" + toFile(package).getFullPathName()))
            << message;
        EXPECT_TRUE(message.endsWith("Velmora could not move it aside for safe keeping: its recording folder "
                                     + juce::String(recording.string()) + " cannot be used: " + juce::String(reason)
                                     + ". Recovering opens it from where it is."))
            << message;
        // The session that follows, ended cleanly on the first round and at once on the second.
        session.mark(true, {});
        if (start == 0)
            session.mark(false, {});
        else
            session.markEndedNow();
    }

    unwritable.reset();
    const auto kept = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_FALSE(kept.uncleanSession);
    ASSERT_EQ(keptPackages(recording).size(), 1u);
    EXPECT_EQ(kept.keptRecovery, toFile(keptPackages(recording)[0]));
    EXPECT_TRUE(kept.keptNote.isEmpty());
    EXPECT_TRUE(sameTree(keptPackages(recording)[0], folder / "reference"));
    LaunchRecovery session(marker, toFile(package));
    session.readPrevious();
    session.mark(true, {});
    makePackage(package); // the new session's own recovery work
    session.mark(false, {});
    const auto after = LaunchRecovery(marker, toFile(package)).readPrevious();
    EXPECT_FALSE(after.uncleanSession);
    EXPECT_EQ(after.keptRecovery, juce::File());
    EXPECT_FALSE(needsSafeStartPrompt(after, false));
    EXPECT_EQ(keptPackages(recording).size(), 1u);
}

// The user moved the recording folder aside (as the old advice said) and a file, or
// nothing readable, stood in its place for a start: that start could not look for the
// crashed session's package, says so, and every marker of its session says the package
// is still to be kept. With the folder back, the next start keeps and offers it; a
// folder back without it offers nothing.
TEST(LaunchRecovery, APackageInARecordingFolderMovedAsideIsOfferedWhenTheFolderIsBack)
{
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "the folder comes back with the package" : "the folder comes back empty");
        const RecoveryFolder recovery;
        const auto& folder = recovery.folder;
        const auto& marker = recovery.marker;
        const auto recording = folder / "Recording";
        const auto package = recording / "Recovery.vlmp";
        makePackage(package);
        LaunchRecovery(marker, toFile(package)).mark(true, {});
        std::filesystem::rename(recording, folder / "Recording aside");
        std::ofstream(recording) << "not a folder";

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            LaunchRecovery session(marker, toFile(package));
            const auto previous = session.readPrevious();
            EXPECT_EQ(previous.uncleanSession, start == 0);
            EXPECT_EQ(previous.keptRecovery, juce::File());
            EXPECT_EQ(previous.keptNote,
                      "Velmora could not look for it in its recording folder " + juce::String(recording.string())
                          + ", which cannot be used: it is a file, not a folder. The next start "
                            "looks again.");
            EXPECT_EQ(needsSafeStartPrompt(previous, false), start == 0);
            if (start == 0)
                EXPECT_TRUE(safeStartMessage(previous).endsWith("\n\n" + previous.keptNote));
            session.mark(true, {});
            session.mark(false, {});
        }

        std::filesystem::remove(recording);
        std::filesystem::rename(folder / "Recording aside", recording);
        if (!comesBack)
            std::filesystem::remove_all(package);
        const auto back = LaunchRecovery(marker, toFile(package)).readPrevious();
        EXPECT_FALSE(back.uncleanSession);
        EXPECT_TRUE(back.keptNote.isEmpty());
        EXPECT_EQ(needsSafeStartPrompt(back, false), comesBack);
        if (comesBack) {
            ASSERT_EQ(keptPackages(recording).size(), 1u);
            EXPECT_EQ(back.keptRecovery, toFile(keptPackages(recording)[0]));
            EXPECT_TRUE(sameTree(keptPackages(recording)[0], folder / "reference"));
            EXPECT_TRUE(safeStartMessage(back).startsWith("An earlier Velmora session did not close normally"));
            // Quit at the prompt: the next start offers the same.
            EXPECT_EQ(LaunchRecovery(marker, toFile(package)).readPrevious().keptRecovery, back.keptRecovery);
        } else {
            EXPECT_EQ(back.keptRecovery, juce::File());
        }
        LaunchRecovery session(marker, toFile(package));
        session.readPrevious();
        session.mark(true, {});
        makePackage(package);
        session.mark(false, {});
        EXPECT_FALSE(needsSafeStartPrompt(LaunchRecovery(marker, toFile(package)).readPrevious(), false));
    }
}

// A session whose last crash recovery checkpoint failed keeps its cause in the marker
// until a checkpoint works again (or nothing is left to keep) or the session ends. After
// its crash the prompt says that the edits after the last checkpoint that worked could not
// be kept, with the cause, and never that none of it was lost, even where the package left
// behind is the saved song itself.
TEST(LaunchRecovery, ASessionWhoseLastCheckpointFailedIsNeverSaidToHaveLostNothing)
{
    const juce::String cause = "Unmanaged recovery file type.";
    const juce::String failed = "Crash recovery's last checkpoint in that session failed, so the edits made after "
                                "its last checkpoint that worked could not be kept. It failed because: "
        + cause;
    const juce::String nothingLost = "none of it was lost";
    struct Case {
        const char* name;
        std::function<void(LaunchRecovery&)> session;
        bool unclean;
        bool failedSaid;
    };
    const Case cases[] = {
        {"no checkpoint failed", [](LaunchRecovery&) {}, true, false},
        {"the last checkpoint failed", [&](LaunchRecovery& lr) { lr.noteCheckpointFailure(cause); }, true, true},
        {"a plug-in loaded after it failed",
         [&](LaunchRecovery& lr) {
             lr.noteCheckpointFailure(cause);
             lr.mark(true, "Fixture Verb");
         },
         true, true},
        {"a checkpoint worked after it failed",
         [&](LaunchRecovery& lr) {
             lr.noteCheckpointFailure(cause);
             lr.noteCheckpointFailure({});
         },
         true, false},
        {"the session ended after it failed",
         [&](LaunchRecovery& lr) {
             lr.noteCheckpointFailure(cause);
             lr.mark(false, {});
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::ScratchFolder folder;
        const juce::File marker = toFile(folder / "Velmora" / "Session.json");
        // The package is the saved song, as after a save: by itself it says nothing was lost.
        const auto song = folder / "Song.vlmp";
        const auto package = folder / "Recording" / "Recovery.vlmp";
        makePackage(song);
        std::filesystem::create_directories(package.parent_path());
        std::filesystem::copy(song, package, std::filesystem::copy_options::recursive);
        writeRecoveryOrigin(package, song);

        LaunchRecovery session(marker, toFile(package));
        session.readPrevious();
        session.mark(true, {});
        c.session(session);
        EXPECT_EQ(marker.loadFileAsString().contains(cause), c.failedSaid) << marker.loadFileAsString();

        const auto previous = LaunchRecovery(marker, toFile(package)).readPrevious();
        EXPECT_EQ(previous.uncleanSession, c.unclean);
        EXPECT_EQ(previous.keptRecovery, juce::File()) << "the saved song was offered";
        const auto text = safeStartMessage(previous);
        EXPECT_EQ(text.contains(failed), c.failedSaid) << text;
        EXPECT_EQ(text.contains(nothingLost), c.unclean && !c.failedSaid) << text;
    }
}

TEST(LaunchRecovery, AMalformedMarkerIsACleanSession)
{
    tests::ScratchFolder folder;
    const auto marker = toFile(folder / "Session.json");
    const auto package = folder / "Recovery.vlmp";
    makePackage(package);
    for (const char* text : {"", "not json", "[true]", "{\"loadingPlugin\": \"X\"}"}) {
        marker.replaceWithText(text);
        const auto previous = LaunchRecovery(marker, toFile(package)).readPrevious();
        EXPECT_FALSE(previous.uncleanSession) << text;
        EXPECT_TRUE(std::filesystem::exists(package)) << text;
    }
}

TEST(LaunchRecovery, ThePromptAndWhenItShows)
{
    tests::GuiSession gui;
    struct Case {
        bool unclean;
        bool shift;
        bool kept;
        bool prompt;
        const char* opening;
        juce::StringArray buttons;
    };
    const juce::String normally = "Start normally", safely = "Start without outside plug-ins",
                       recover = "Recover without outside plug-ins";
    const Case cases[] = {
        {false, false, false, false, "", {}},
        {false, true, false, true, "You held Shift while starting Velmora.", {normally, safely}},
        {true, false, false, true, "Velmora may not have closed", {normally, safely}},
        {true, true, true, true, "Velmora may not have closed", {normally, safely, recover}},
        {false, false, true, true, "An earlier Velmora session did not close normally", {normally, safely, recover}},
    };
    for (const Case& c : cases) {
        LaunchRecovery::Previous previous;
        previous.uncleanSession = c.unclean;
        if (c.kept)
            previous.keptRecovery = juce::File("/tmp/Recovery before restart 2025-03-05 15-05-00 0123abcd.vlmp");
        EXPECT_EQ(needsSafeStartPrompt(previous, c.shift), c.prompt);
        if (!c.prompt)
            continue;
        auto prompt = makeSafeStartPrompt(previous);
        EXPECT_EQ(prompt->getName(), juce::String("Start Velmora safely?"));
        juce::StringArray buttons;
        for (auto* child : prompt->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                buttons.add(button->getButtonText());
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_FALSE(safeStartMessage(previous).contains("not a proven cause"));
        EXPECT_TRUE(safeStartMessage(previous).startsWith(c.opening));

        // Return and Escape both start normally.
        for (const int key : {juce::KeyPress::returnKey, juce::KeyPress::escapeKey}) {
            int result = -1;
            prompt->enterModalState(false, juce::ModalCallbackFunction::create([&](int r) { result = r; }), false);
            static_cast<juce::Component*>(prompt.get())->keyPressed(juce::KeyPress(key));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            EXPECT_EQ(result, 0);
        }
    }
}

// The built program with a private home, temporary and runtime folder.
class Desktop {
public:
    explicit Desktop(const std::filesystem::path& root)
    {
        const std::string program = std::string(VELMORA_BINARY_DIR) + "/Velmora";
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            bool replaced = false;
            for (const char* name : {"HOME=", "TMPDIR=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="})
                replaced = replaced || text.rfind(name, 0) == 0;
            if (!replaced)
                env.push_back(text);
        }
        env.push_back("HOME=" + (root / "home").string());
        env.push_back("TMPDIR=" + (root / "tmp").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        env.push_back("XDG_CONFIG_HOME=" + (root / "home/.config").string());
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string name = program;
        char* argv[] = {name.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Desktop() { kill(SIGKILL); }
    // Sends the signal and waits for the end; the exit code, or 128 + the signal.
    int kill(int signal)
    {
        if (pid <= 0)
            return -1;
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};

bool waitFor(const std::function<bool()>& done, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(LaunchRecovery, CrashLoopOfTheProgram)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::ScratchFolder root;
    for (const char* sub : {"home/.config", "tmp", "run"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    const auto velmora = root / "home/.config/Velmora";
    const auto marker = toFile(velmora / "Session.json");
    const auto running = [&] { return marker.loadFileAsString().contains("\"uncleanSession\": true"); };

    // A running session says so, with CR LF line ends; kill -9 leaves it saying so.
    {
        Desktop desktop(root.path);
        ASSERT_TRUE(desktop.started());
        ASSERT_TRUE(waitFor(running));
        desktop.kill(SIGKILL);
    }
    const auto crashed = marker.loadFileAsString();
    EXPECT_TRUE(crashed.contains("\"uncleanSession\": true"));
    EXPECT_TRUE(crashed.contains("\r\n"));

    // The next start keeps the crashed session's package under a unique name, unchanged,
    // and waits at the prompt: the marker stays as the crash left it.
    const auto package = velmora / "Recording" / "Recovery.vlmp";
    std::filesystem::remove_all(package);
    makePackage(package);
    std::filesystem::copy(package, root / "reference", std::filesystem::copy_options::recursive);
    marker.replaceWithText(crashed.replace("\"loadingPlugin\": \"\"", "\"loadingPlugin\": \"Fixture Verb\""));
    {
        Desktop desktop(root.path);
        ASSERT_TRUE(waitFor([&] { return keptPackages(velmora / "Recording").size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(marker.loadFileAsString().contains("Fixture Verb")); // nobody started the session yet
        desktop.kill(SIGKILL);
    }
    const auto kept = keptPackages(velmora / "Recording");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(sameTree(kept[0], root / "reference"));

    // The system's quit request (logout, kill) while the prompt waits ends the program
    // normally, but the session never began: the marker stays, so the next start asks.
    makePackage(package);
    {
        Desktop desktop(root.path);
        ASSERT_TRUE(waitFor([&] { return keptPackages(velmora / "Recording").size() == 2; }));
        EXPECT_EQ(desktop.kill(SIGTERM), 0);
    }
    EXPECT_TRUE(marker.loadFileAsString().contains("\"uncleanSession\": true"));
    EXPECT_TRUE(marker.loadFileAsString().contains("Fixture Verb"));

    // A clean end records it, and the start after it shows no prompt: it marks its
    // own session at once.
    marker.replaceWithText("{\"uncleanSession\": false, \"loadingPlugin\": \"\"}");
    {
        Desktop desktop(root.path);
        ASSERT_TRUE(waitFor(running));
        EXPECT_EQ(desktop.kill(SIGINT), 0);
    }
    EXPECT_TRUE(marker.loadFileAsString().contains("\"uncleanSession\": false"));
    {
        Desktop desktop(root.path);
        EXPECT_TRUE(waitFor(running));
        desktop.kill(SIGINT);
    }
}

} // namespace
} // namespace velmora
