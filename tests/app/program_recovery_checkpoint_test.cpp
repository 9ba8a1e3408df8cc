// Crash recovery checkpoints and saves that cannot write, in the real program as the user
// "nobody", with the administrator making the breaks: a package holding a link is moved
// aside, told and replaced, so the crash after it is offered; a checkpoint that fails is
// told, and the start after the crash says the edits after it were not kept, never that
// none was lost; a song in a folder that cannot be written is refused naming that folder,
// and nothing on disk changes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora::program_checkpoints {
namespace {

namespace fs = std::filesystem;
using tests::Outcome;
using tests::Program;
using tests::waitUntil;

constexpr uid_t nobodyUser = 65534;
const std::string safeStart = "Start Velmora safely?";
const std::string songWindow = "Velmora \xe2\x80\x94 Velmora song";

std::size_t clipsIn(const Song& song)
{
    std::size_t parts = 0;
    for (const auto& track : song.tracks)
        parts += track.phrases.size() + track.audioClips.size() + track.midiClips.size();
    return parts;
}

// A user's song "Velmora song" in a folder of nobody's home, and the program run on it as nobody.
class CheckpointRun {
public:
    CheckpointRun(tests::X11PropertyReader& x11_, tests::XServerInput& input_) : x11(x11_), input(input_)
    {
        Song made = createProjectFromTemplate("house", true, "");
        made.title = "Velmora song";
        fs::create_directories(song.parent_path());
        saveProjectPackage(made, song);
        fs::create_directories(settings);
        for (const char* sub : {"home", "tmp", "run"})
            tests::giveTo(folders / sub, nobodyUser);
    }

    tests::OpenFolders folders;
    const fs::path settings = folders / "home/.config/Velmora";
    const fs::path recording = settings / "Recording";
    const fs::path package = recording / "Recovery.vlmp";
    const fs::path song = folders / "home/Songs/Velmora song.vlmp";

    std::unique_ptr<Program> launch()
    {
        ++starts;
        return std::make_unique<Program>(folders.path, std::vector<std::string>{song.string()},
                                         "start-" + std::to_string(starts), folders / "home/.config", true);
    }

    // Until the song's window has the focus: "Start normally" at the prompt when one asks,
    // or a quit there, whose text is then read from what the quit logs. True when it asked.
    bool settle(Program& desktop, bool quitAtPrompt = false, std::string* promptText = nullptr)
    {
        const bool up = waitUntil(
            [&] {
                const auto focused = x11.focusedTitle();
                return focused == safeStart || focused.rfind(songWindow, 0) == 0;
            },
            desktop);
        EXPECT_TRUE(up) << "neither the prompt nor the song came; windows: " << titles();
        const bool asked = x11.focusedTitle() == safeStart;
        if (asked && quitAtPrompt) {
            desktop.signal(SIGTERM);
            const Outcome outcome = desktop.wait();
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            const auto at = outcome.err.find(safeStart + ": ");
            EXPECT_NE(at, std::string::npos) << "the quit did not log the prompt: " << outcome.err;
            if (at != std::string::npos && promptText != nullptr)
                *promptText = outcome.err.substr(at + safeStart.size() + 2);
            return asked;
        }
        if (asked)
            input.tap(tests::xkeys::escape);
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle().rfind(songWindow, 0) == 0; }, desktop))
            << "the song never opened; windows: " << titles();
        return asked;
    }

    // Every clip duplicated, until the title marks the edit unsaved and, with `kept`, until
    // crash recovery has kept it in a whole package.
    void edit(Program& desktop, bool kept)
    {
        const auto before = tests::packageState(package);
        const auto done = [&] {
            return x11.focusedTitle() == songWindow + " *"
                && (!kept || (tests::packageState(package) != before && whole()));
        };
        for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
            if (attempt > 0)
                input.clickAtScreenCentre();
            input.tap(tests::xkeys::character('a'), {tests::xkeys::control});
            input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
            waitUntil(done, desktop, 20);
        }
        EXPECT_TRUE(done()) << (kept ? "crash recovery did not keep the edit" : "the edit was not made");
    }
    void save(Program& desktop)
    {
        const auto before = tests::packageState(song);
        input.tap(tests::xkeys::character('s'), {tests::xkeys::control});
        EXPECT_TRUE(waitUntil([&] { return tests::packageState(song) != before && x11.focusedTitle() == songWindow; },
                              desktop, 30))
            << "the song was not saved";
    }
    // Waits for the box titled `box` to have the focus, and closes it with Return.
    void closeBox(Program& desktop, const std::string& box)
    {
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
            << "no box titled " << box << "; windows: " << titles();
        input.tap(tests::xkeys::enter);
        EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, desktop, 30));
    }
    static void quit(Program& desktop)
    {
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    static void kill(Program& desktop)
    {
        desktop.signal(SIGKILL);
        EXPECT_EQ(desktop.wait().exitCode, 128 + SIGKILL);
    }

    std::vector<fs::path> setAside() const
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(recording, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("Recovery set aside ", 0) == 0)
                found.push_back(it->path());
        return found;
    }

    std::string titles() const
    {
        std::string text;
        for (const auto& shown : x11.titles())
            text += " \"" + shown + "\"";
        return text;
    }

private:
    // No checkpoint halfway written.
    bool whole() const
    {
        std::error_code error;
        for (fs::directory_iterator it(recording, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind(".velmora-recovery-", 0) == 0)
                return false;
        try {
            openProjectPackage(package);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    tests::X11PropertyReader& x11;
    tests::XServerInput& input;
    int starts = 0;
};

#define CHECKPOINT_PROGRAM_SETUP()                                                                                     \
    if (std::getenv("DISPLAY") == nullptr)                                                                             \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";                              \
    if (::geteuid() != 0)                                                                                              \
        GTEST_SKIP() << "needs the administrator, to break the places of the user nobody";                             \
    tests::X11PropertyReader x11;                                                                                      \
    tests::XServerInput input;                                                                                         \
    if (!x11.ready() || !input.ready())                                                                                \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";                                        \
    CheckpointRun run(x11, input)

// A link planted in the package after a session, at the place `placeOf` names (relative to
// the package): the next edit's checkpoint moves the package aside as it was, says where
// in a box, and writes a fresh one; the edits of the crash after it are offered, not
// "none of it was lost".
void linkSetAsideThenCrash(const std::function<fs::path(const fs::path& package)>& placeOf)
{
    CHECKPOINT_PROGRAM_SETUP();
    {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop));
        run.edit(*desktop, true);
        run.save(*desktop);
        run.quit(*desktop);
    }
    const auto place = placeOf(run.package);
    const auto outside = run.folders / "outside.json";
    std::ofstream(outside) << "{}";
    fs::remove(run.package / place);
    fs::create_symlink(outside, run.package / place);

    std::size_t unsaved = 0;
    {
        auto desktop = run.launch();
        run.settle(*desktop);
        run.edit(*desktop, false);
        run.closeBox(*desktop, "Recovery package set aside");
        const auto aside = run.setAside();
        ASSERT_EQ(aside.size(), 1u) << "the package was not moved aside";
        EXPECT_EQ(aside.front().filename().string().rfind("Recovery set aside (holds a link) ", 0), 0u)
            << aside.front();
        EXPECT_EQ(fs::read_symlink(aside.front() / place), outside) << "the link was not kept";
        std::ifstream kept(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{}") << "the link was followed";
        run.save(*desktop);
        run.edit(*desktop, true);
        run.edit(*desktop, true);
        unsaved = clipsIn(openProjectPackage(run.package));
        run.kill(*desktop);
    }
    ASSERT_GT(unsaved, clipsIn(openProjectPackage(run.song)));
    auto desktop = run.launch();
    std::string text;
    EXPECT_TRUE(run.settle(*desktop, true, &text)) << "the crash's edits were not offered";
    EXPECT_NE(text.find("Unsaved work from that session was kept at:"), std::string::npos) << text;
    EXPECT_EQ(text.find("none of it was lost"), std::string::npos) << text;
}

TEST(ProgramRecoveryCheckpoints, ALinkInTheOriginsPlaceIsSetAsideAndTheCrashAfterItIsOffered)
{
    linkSetAsideThenCrash([](const fs::path& package) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(package / "Recovery origin.json")));
        return fs::path("Recovery origin.json");
    });
}

TEST(ProgramRecoveryCheckpoints, ALinkAmongTheMediaIsSetAsideAndTheCrashAfterItIsOffered)
{
    linkSetAsideThenCrash([](const fs::path& package) {
        fs::create_directories(package / "Media");
        return fs::path("Media") / (std::string(64, 'a') + ".pcm");
    });
}

// A checkpoint that fails (a file where the package belongs) is told in a box; after the
// crash, with the package put back as the save left it, the start says the edits after the
// last checkpoint that worked were not kept, and never that none of it was lost.
TEST(ProgramRecoveryCheckpoints, AFailedCheckpointIsToldAndTheStartAfterTheCrashSaysItsEditsWereNotKept)
{
    CHECKPOINT_PROGRAM_SETUP();
    const auto kept = run.recording / "kept by the administrator";
    {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop));
        run.edit(*desktop, true);
        run.save(*desktop);
        fs::rename(run.package, kept);
        std::ofstream(run.package) << "not a package";
        run.edit(*desktop, false);
        run.closeBox(*desktop, "Crash recovery could not keep your edits");
        const auto marker = juce::JSON::parse(juce::File(juce::String((run.settings / "Session.json").string())));
        EXPECT_TRUE(marker["lastCheckpointFailed"].toString().isNotEmpty())
            << juce::JSON::toString(marker).toStdString();
        run.kill(*desktop);
    }
    fs::remove(run.package);
    fs::rename(kept, run.package);
    auto desktop = run.launch();
    std::string text;
    EXPECT_TRUE(run.settle(*desktop, true, &text)) << "the crash was not said";
    EXPECT_NE(text.find("Crash recovery's last checkpoint in that session failed, so the edits made after its last "
                        "checkpoint that worked could not be kept. It failed because: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("none of it was lost"), std::string::npos) << text;
}

// Ctrl+S on a song this user may not write (its folder read-only): the box says which folder cannot be written and
// that the song was not saved, in words and not in the system's words for an internal
// file; nothing in the song or beside it changes.
TEST(ProgramSave, ASongInAFolderThatCannotBeWrittenIsRefusedNamingTheFolder)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& song)> makeReadOnly; // the folder the box names
    };
    const auto readOnly = [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); };
    const Case cases[] = {
        {"the song's folder and all in it",
         [&](const fs::path& song) {
             for (const auto& entry : fs::recursive_directory_iterator(song))
                 fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0555) : fs::perms(0444));
             readOnly(song);
             return song;
         }},
        {"its WindowsState folder",
         [&](const fs::path& song) {
             readOnly(song / "WindowsState");
             return song / "WindowsState";
         }},
        {"the folder that holds it",
         [&](const fs::path& song) {
             readOnly(song.parent_path());
             return song.parent_path();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHECKPOINT_PROGRAM_SETUP();
        // Read-only before it opens, as the user keeps it.
        const auto folder = c.makeReadOnly(run.song);
        const auto before = tests::packageState(run.song.parent_path());
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop));
        input.tap(tests::xkeys::character('s'), {tests::xkeys::control});
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Velmora"; }, *desktop, 30))
            << "no box came; windows: " << run.titles();
        // The quit at logout closes the report, and says it on standard error.
        desktop->signal(SIGTERM);
        const Outcome outcome = desktop->wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("Velmora: The song was not saved: Velmora cannot write in the folder "
                                   + folder.string()
                                   + " (this user may not write in it). Nothing on disk was changed."),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find(".vlmw"), std::string::npos) << outcome.err;
        EXPECT_EQ(tests::packageState(run.song.parent_path()), before) << "the save changed something on disk";
    }
}

} // namespace
} // namespace velmora::program_checkpoints
