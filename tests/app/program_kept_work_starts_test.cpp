// Kept work across the real program's starts, as the user "nobody", in two sequences that
// used to lose it: the settings folder made read-only after a crash (that start offered
// nothing, and nothing later did), and a kill at the prompt after the package was moved
// aside, the marker that named it then removed, damaged or emptied. At every start the
// edits no song holds are offered until a prompt offering them is answered.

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

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using tests::Outcome;
using tests::Program;
using tests::waitUntil;

constexpr uid_t nobody = 65534;
const std::string prompt = "Start Velmora safely?";
const std::string title = "Velmora \xe2\x80\x94 Velmora song";
const std::string readOnlyBox = "Settings folder not writable";

std::size_t partsIn(const Song& song)
{
    std::size_t parts = 0;
    for (const auto& track : song.tracks)
        parts += track.phrases.size() + track.audioClips.size() + track.midiClips.size();
    return parts;
}

// What a start did before its song window came up.
struct Start {
    bool asked = false;
    std::string text; // the prompt's text, when the start was quit at it
};

// At the prompt: one of its buttons, a quit (its text is read from what the quit logs),
// or a kill, as a power loss ends it.
enum class Answer { startNormally, recover, quit, kill };

// A user's song "Velmora song" in a home of nobody's, and the program run on it as nobody.
class Starts {
public:
    Starts(tests::X11PropertyReader& x11_, tests::XServerInput& input_) : x11(x11_), input(input_)
    {
        Song made = createProjectFromTemplate("house", true, "");
        made.title = "Velmora song";
        saveProjectPackage(made, song);
        fs::create_directories(settings);
        for (const char* sub : {"home", "tmp", "run"})
            tests::giveTo(folders / sub, nobody);
    }

    tests::OpenFolders folders;
    const fs::path settings = folders / "home/.config/Velmora";
    const fs::path recording = settings / "Recording";
    const fs::path package = recording / "Recovery.vlmp";
    const fs::path marker = settings / "Session.json";
    const fs::path song = folders / "home/Velmora song.vlmp";
    // The box a start shows after the song's window; empty: none.
    std::string box;

    std::unique_ptr<Program> launch()
    {
        ++starts;
        return std::make_unique<Program>(folders.path, std::vector<std::string>{song.string()},
                                         "start-" + std::to_string(starts), folders / "home/.config", true);
    }

    // Until the song's window has the focus, answering the prompt if one asks and closing
    // the box a start shows.
    Start settle(Program& desktop, Answer answer = Answer::startNormally)
    {
        Start start;
        const bool up = waitUntil(
            [&] {
                const auto focused = x11.focusedTitle();
                return focused == prompt || focused.rfind(title, 0) == 0 || focused == readOnlyBox;
            },
            desktop);
        EXPECT_TRUE(up) << "neither the prompt nor the song came";
        if (x11.focusedTitle() == prompt) {
            start.asked = true;
            if (answer == Answer::kill) {
                kill(desktop);
                return start;
            }
            if (answer == Answer::quit) {
                desktop.signal(SIGTERM);
                const Outcome outcome = desktop.wait();
                EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
                const auto at = outcome.err.find(prompt + ": ");
                EXPECT_NE(at, std::string::npos) << "the quit did not log the prompt: " << outcome.err;
                if (at != std::string::npos)
                    start.text = outcome.err.substr(at + prompt.size() + 2);
                return start;
            }
            if (answer == Answer::recover)
                EXPECT_TRUE(tests::recoverAtTheSafeStart(input, x11, desktop));
            else
                input.tap(tests::xkeys::escape);
        } else if (answer == Answer::quit || answer == Answer::kill) {
            kill(desktop);
            return start;
        }
        EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop)) << "the song never opened";
        if (!box.empty()) {
            EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30)) << "no box named " << box;
            input.tap(tests::xkeys::enter);
            EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, desktop, 30));
        }
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle().rfind(title, 0) == 0; }, desktop, 30))
            << x11.focusedTitle();
        return start;
    }

    // Every clip duplicated: once the title marks the edit unsaved and, with crash
    // recovery on, once recovery has kept it.
    void edit(Program& desktop, bool kept)
    {
        const auto before = tests::packageState(package);
        const auto done = [&] {
            return x11.focusedTitle() == title + " *" && (!kept || (tests::packageState(package) != before && whole()));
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
        EXPECT_TRUE(
            waitUntil([&] { return tests::packageState(song) != before && x11.focusedTitle() == title; }, desktop, 30))
            << "the song was not saved";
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

    // A session that edits, saves, edits twice more and is killed: the package then holds
    // two edits the song does not. The package's parts.
    std::size_t crashWithTwoEdits()
    {
        auto desktop = launch();
        EXPECT_FALSE(settle(*desktop).asked);
        edit(*desktop, true);
        save(*desktop);
        edit(*desktop, true);
        edit(*desktop, true);
        kill(*desktop);
        return partsOf(package);
    }

    std::size_t songParts() const { return partsIn(openProjectPackage(song)); }
    std::size_t partsOf(const fs::path& kept) const { return partsIn(openProjectPackage(kept)); }
    // The packages starts moved aside.
    std::vector<fs::path> aside() const
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(recording, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("Recovery before restart ", 0) == 0)
                found.push_back(it->path());
        return found;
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

#define KEPT_WORK_STARTS_SETUP()                                                                                       \
    if (std::getenv("DISPLAY") == nullptr)                                                                             \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";                              \
    if (::geteuid() != 0)                                                                                              \
        GTEST_SKIP() << "needs the administrator, to make the settings folder of the user nobody read-only";           \
    tests::X11PropertyReader x11;                                                                                      \
    tests::XServerInput input;                                                                                         \
    if (!x11.ready() || !input.ready())                                                                                \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";                                        \
    Starts run(x11, input)

void readOnly(Starts& run, bool on)
{
    ASSERT_EQ(::chmod(run.settings.c_str(), on ? 0555 : 0755), 0);
    run.box = on ? readOnlyBox : std::string();
}

// What lies in the recording folder: each entry's identity and time.
std::string recordingState(const Starts& run)
{
    return tests::packageState(run.recording);
}

// After a crash the settings folder is made read-only. Each start while it stays so
// offers the kept edits from where they lie, says what is off, and moves or writes
// nothing there, whatever the answer; the first start that can write the folder offers
// them again, keeps them aside and recovers them.
struct ReadOnlyCase {
    const char* name;
    Answer answer; // at the read-only start
    bool editAndSave; // that session then edits and saves the song
};

class ReadOnlySettingsAfterACrash : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlySettingsAfterACrash, OffersTheKeptEditsAndKeepsThemForTheNextStart)
{
    KEPT_WORK_STARTS_SETUP();
    const auto& c = GetParam();
    const auto unsaved = run.crashWithTwoEdits();
    ASSERT_GT(unsaved, run.songParts());
    readOnly(run, true);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto before = recordingState(run);
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the kept edits were not offered";
        EXPECT_NE(start.text.find("Those edits are kept at:\n" + run.package.string()), std::string::npos)
            << start.text;
        EXPECT_NE(start.text.find("Velmora cannot write its settings folder " + run.settings.string()),
                  std::string::npos)
            << start.text;
        EXPECT_NE(start.text.find("Crash recovery, Project History, recent projects and saved settings are off for "
                                  "this session."),
                  std::string::npos)
            << start.text;
    }
    {
        auto desktop = run.launch();
        EXPECT_TRUE(run.settle(*desktop, c.answer).asked) << "a quit at the prompt forgot the kept edits";
        if (c.editAndSave) {
            run.edit(*desktop, false);
            run.save(*desktop);
            run.quit(*desktop);
        } else {
            run.kill(*desktop);
        }
    }
    EXPECT_EQ(recordingState(run), before) << "the start changed the recording folder it could not use";
    readOnly(run, false);
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the kept edits were not offered once the folder was writable";
        EXPECT_EQ(start.text.find("none of it was lost"), std::string::npos) << start.text;
    }
    {
        auto desktop = run.launch();
        EXPECT_TRUE(run.settle(*desktop, Answer::recover).asked);
        const auto kept = run.aside();
        ASSERT_EQ(kept.size(), 1u) << "the offered edits were not kept aside";
        EXPECT_EQ(run.partsOf(kept.front()), unsaved);
        run.kill(*desktop);
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramKeptWorkStarts, ReadOnlySettingsAfterACrash,
                         ::testing::Values(ReadOnlyCase{"StartNormally", Answer::startNormally, false},
                                           ReadOnlyCase{"StartNormallyThenEditAndSave", Answer::startNormally, true},
                                           ReadOnlyCase{"Recover", Answer::recover, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start moves the crashed session's package aside and names it in the marker; killed at
// its prompt, and the marker then lost one way or another. The next start still offers
// the package, until its prompt is answered; after that nothing asks, and the package
// still holds the edits.
struct MarkerCase {
    const char* name;
    std::function<void(const fs::path&)> lose;
};

class KilledAtThePrompt : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(KilledAtThePrompt, ThePackageMovedAsideIsOfferedUntilAnswered)
{
    KEPT_WORK_STARTS_SETUP();
    const auto unsaved = run.crashWithTwoEdits();
    ASSERT_GT(unsaved, run.songParts());
    {
        auto desktop = run.launch();
        ASSERT_TRUE(run.settle(*desktop, Answer::kill).asked) << "the crash was not said";
    }
    const auto kept = run.aside();
    ASSERT_EQ(kept.size(), 1u) << "the start did not keep the package aside";
    GetParam().lose(run.marker);
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the package moved aside was not offered";
        EXPECT_NE(start.text.find(kept.front().string()), std::string::npos) << start.text;
        EXPECT_EQ(start.text.find("none of it was lost"), std::string::npos) << start.text;
    }
    {
        auto desktop = run.launch();
        EXPECT_TRUE(run.settle(*desktop).asked) << "a quit at the prompt forgot the package";
        run.quit(*desktop);
    }
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked) << "the answered package was offered again";
    run.quit(*desktop);
    ASSERT_EQ(run.aside(), kept);
    EXPECT_EQ(run.partsOf(kept.front()), unsaved);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramKeptWorkStarts, KilledAtThePrompt,
    ::testing::Values(MarkerCase{"MarkerRemoved", [](const fs::path& marker) { fs::remove(marker); }},
                      MarkerCase{"MarkerDamaged",
                                 [](const fs::path& marker) { std::ofstream(marker) << "{\"uncleanSession\": tr"; }},
                      MarkerCase{"MarkerEmptied", [](const fs::path& marker) { std::ofstream{marker}; }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
