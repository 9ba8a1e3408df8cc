// Kept work at the real program's starts, as the user "nobody", with one of the places the
// decision reads broken by the administrator: at every start nothing older than the saved
// song is offered, kept unsaved edits are offered until answered, nothing asks when
// nothing is unsaved, and the prompt says what is true. (Every place, way and sequence
// against the decision itself: KeptWorkTable.*.)

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/inode_marks.h"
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
const std::string placesBox = "Settings files not usable";
const std::string recordingBox = "Recording folder not usable";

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

enum class Answer { startNormally, recover, quit };

// A user's song "Velmora song" in a home of nobody's, and the program run on it as nobody.
class KeptWorkRun {
public:
    KeptWorkRun(tests::X11PropertyReader& x11_, tests::XServerInput& input_) : x11(x11_), input(input_)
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
    const fs::path song = folders / "home/Velmora song.vlmp";
    // The box a start shows while a place is broken, after the song's window; empty: none.
    std::string box;

    std::unique_ptr<Program> launch()
    {
        ++starts;
        return std::make_unique<Program>(folders.path, std::vector<std::string>{song.string()},
                                         "start-" + std::to_string(starts), folders / "home/.config", true);
    }

    // Until the song's window has the focus, answering the prompt if one asks (a quit at
    // it ends the program, and its text is read from what the quit logs) and closing the
    // box that names places that are off.
    Start settle(Program& desktop, Answer answer = Answer::startNormally)
    {
        Start start;
        const bool up = waitUntil(
            [&] {
                const auto focused = x11.focusedTitle();
                return focused == prompt || focused.rfind(title, 0) == 0 || focused == placesBox
                    || focused == recordingBox;
            },
            desktop);
        EXPECT_TRUE(up) << "neither the prompt nor the song came; windows: " << titles();
        if (x11.focusedTitle() == prompt) {
            start.asked = true;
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
    // A session that edits, saves and quits; with a broken place, recovery may be off.
    void cleanSession(bool kept)
    {
        auto desktop = launch();
        EXPECT_FALSE(settle(*desktop).asked) << "the start asked although nothing was unsaved";
        edit(*desktop, kept);
        save(*desktop);
        quit(*desktop);
    }

    std::size_t songParts() const { return partsIn(openProjectPackage(song)); }
    // The packages starts moved aside: the work they offered.
    std::vector<fs::path> aside() const
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(recording, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("Recovery before restart ", 0) == 0)
                found.push_back(it->path());
        return found;
    }
    std::size_t partsOf(const fs::path& kept) const { return partsIn(openProjectPackage(kept)); }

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

#define KEPT_WORK_SETUP()                                                                                              \
    if (std::getenv("DISPLAY") == nullptr)                                                                             \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";                              \
    if (::geteuid() != 0)                                                                                              \
        GTEST_SKIP() << "needs the administrator, to break the places of the user nobody";                             \
    tests::X11PropertyReader x11;                                                                                      \
    tests::XServerInput input;                                                                                         \
    if (!x11.ready() || !input.ready())                                                                                \
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";                                        \
    KeptWorkRun run(x11, input)

// A file of root's with mode 600 in the place of `path`, holding what it held (what a run
// as root with umask 077 and this user's home leaves), or a link to such a copy.
void makeRoots(const fs::path& path, bool link)
{
    const auto copy = link ? path.parent_path() / (path.filename().string() + " of root") : path;
    if (link)
        fs::rename(path, copy);
    ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    if (link)
        fs::create_symlink(copy.filename(), path);
}

// The record of saved recovery unusable after a normal session: recovery is off while it
// stays so, the package still holds that session's work, and the songs saved since are
// newer. A crash then offers nothing older than the saved song, and says that crash
// recovery was off and the edits after the last save were not kept.
void recordBrokenThenCrash(const std::function<bool(const fs::path&)>& breakIt)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    ASSERT_TRUE(fs::is_directory(run.package));
    if (!breakIt(run.recording / "Recovery saved.json")) {
        std::cout << "This file system cannot make the record so: the case did not run.\n";
        return;
    }
    if (::testing::Test::HasFatalFailure())
        return;
    run.box = placesBox;
    run.cleanSession(false);
    run.cleanSession(false);
    {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop).asked);
        run.edit(*desktop, false);
        run.save(*desktop);
        run.edit(*desktop, false);
        run.kill(*desktop);
    }
    const auto saved = run.songParts();
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        EXPECT_TRUE(start.asked) << "the crash was not said";
        EXPECT_EQ(start.text.find("Unsaved work"), std::string::npos) << start.text;
        EXPECT_NE(start.text.find("Crash recovery was off in that session, so the edits made after its last save "
                                  "were not kept."),
                  std::string::npos)
            << start.text;
    }
    {
        auto desktop = run.launch();
        run.settle(*desktop);
        for (const auto& kept : run.aside())
            EXPECT_GT(run.partsOf(kept), saved) << kept << " holds work older than the saved song";
        EXPECT_TRUE(run.aside().empty());
        run.quit(*desktop);
    }
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked) << "a start after the answer asked again";
    run.quit(*desktop);
}

TEST(ProgramKeptWork, TheRecordOfRootsWithMode600OffersNothingOlderThanTheSavedSong)
{
    recordBrokenThenCrash([](const fs::path& record) {
        makeRoots(record, false);
        return !::testing::Test::HasFatalFailure();
    });
}

TEST(ProgramKeptWork, TheRecordALinkOffersNothingOlderThanTheSavedSong)
{
    recordBrokenThenCrash([](const fs::path& record) {
        makeRoots(record, true);
        return !::testing::Test::HasFatalFailure();
    });
}

TEST(ProgramKeptWork, TheRecordReadOnlyOffersNothingOlderThanTheSavedSong)
{
    recordBrokenThenCrash([](const fs::path& record) { return ::chmod(record.c_str(), 0444) == 0; });
}

TEST(ProgramKeptWork, TheRecordImmutableOffersNothingOlderThanTheSavedSong)
{
    recordBrokenThenCrash([](const fs::path& record) { return tests::setInodeMark(record, FS_IMMUTABLE_FL, true); });
}

// A crash while the session marker is unusable keeps its two unsaved edits; the marker is
// then repaired as the box invites. The next start offers exactly those edits (its marker
// says clean, from before it broke), again after a quit at the prompt, and recovers them.
void markerBrokenAtACrashThenRepaired(const std::function<bool(const fs::path&)>& breakIt,
                                      const std::function<void(const fs::path&)>& repair)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    const auto marker = run.settings / "Session.json";
    if (!breakIt(marker)) {
        std::cout << "This file system cannot make the marker so: the case did not run.\n";
        return;
    }
    run.box = placesBox;
    std::size_t unsaved = 0;
    {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop).asked);
        run.edit(*desktop, true);
        run.save(*desktop);
        run.edit(*desktop, true);
        run.edit(*desktop, true);
        run.kill(*desktop);
        unsaved = run.partsOf(run.package);
    }
    const auto saved = run.songParts();
    ASSERT_GT(unsaved, saved);
    repair(marker);
    run.box.clear();
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the kept edits were not offered";
        EXPECT_NE(start.text.find("Unsaved work"), std::string::npos) << start.text;
        EXPECT_EQ(start.text.find("none of it was lost"), std::string::npos) << start.text;
    }
    auto desktop = run.launch();
    EXPECT_TRUE(run.settle(*desktop, Answer::recover).asked) << "a quit at the prompt forgot the kept edits";
    const auto kept = run.aside();
    ASSERT_EQ(kept.size(), 1u) << "the offered edits were not kept aside";
    EXPECT_EQ(run.partsOf(kept.front()), unsaved);
    run.kill(*desktop);
}

TEST(ProgramKeptWork, EditsKeptWhileTheMarkerWasAFolderAreOfferedOnceItIsRepaired)
{
    markerBrokenAtACrashThenRepaired(
        [](const fs::path& marker) {
            fs::remove(marker);
            fs::create_directory(marker);
            return true;
        },
        [](const fs::path& marker) { fs::remove(marker); });
}

TEST(ProgramKeptWork, EditsKeptWhileTheMarkerWasImmutableAreOfferedOnceItIsRepaired)
{
    markerBrokenAtACrashThenRepaired(
        [](const fs::path& marker) { return tests::setInodeMark(marker, FS_IMMUTABLE_FL, true); },
        [](const fs::path& marker) { tests::setInodeMark(marker, FS_IMMUTABLE_FL, false); });
}

// A save, two edits and a kill, as a session of the song does it; the edits' parts.
std::size_t crashWithTwoEdits(KeptWorkRun& run)
{
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked);
    run.edit(*desktop, true);
    run.save(*desktop);
    run.edit(*desktop, true);
    run.edit(*desktop, true);
    run.kill(*desktop);
    return run.partsOf(run.package);
}

// With the marker unusable, the prompt names where the answer moves the kept edits, and
// "Start normally" puts them there; nothing asks after that session's clean end.
TEST(ProgramKeptWork, StartNormallyWithoutAMarkerMovesTheEditsWhereThePromptSaid)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    fs::remove(run.settings / "Session.json");
    fs::create_directory(run.settings / "Session.json");
    run.box = placesBox;
    const auto unsaved = crashWithTwoEdits(run);
    ASSERT_GT(unsaved, run.songParts());
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the kept edits were not offered";
        EXPECT_NE(start.text.find("Those edits are kept at:\n" + run.package.string()), std::string::npos)
            << start.text;
        EXPECT_NE(start.text.find("Whatever you answer, Velmora then moves them to:\n"
                                  + (run.recording / "Recovery before restart ").string()),
                  std::string::npos)
            << start.text;
    }
    {
        auto desktop = run.launch();
        EXPECT_TRUE(run.settle(*desktop).asked) << "a quit at the prompt forgot the kept edits";
        const auto kept = run.aside();
        ASSERT_EQ(kept.size(), 1u) << "the edits were not moved aside";
        EXPECT_EQ(run.partsOf(kept.front()), unsaved);
        run.quit(*desktop);
    }
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked) << "the answered edits were offered again";
    run.quit(*desktop);
}

// With the marker unusable and the record damaged, sessions that save and end cleanly
// leave nothing to offer: the package equal to the saved song asks nothing.
TEST(ProgramKeptWork, WithoutAMarkerOrARecordAPackageEqualToTheSavedSongAsksNothing)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    fs::remove(run.settings / "Session.json");
    fs::create_directory(run.settings / "Session.json");
    std::ofstream(run.recording / "Recovery saved.json") << "{\"savedPackage\": \"dam";
    run.box = placesBox;
    run.cleanSession(true);
    std::ofstream(run.recording / "Recovery saved.json") << "[]";
    run.cleanSession(true);
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked) << "saved work was offered";
    run.quit(*desktop);
}

// The package made root's with mode 700 after a crash (this user may not open it): that
// start offers nothing it cannot open, and runs with crash recovery off. Given back, the
// next start offers the kept edits, although its marker says the last session ended well.
TEST(ProgramKeptWork, EditsInAPackageMadeRootsAfterACrashAreOfferedOnceItIsGivenBack)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    const auto unsaved = crashWithTwoEdits(run);
    ASSERT_GT(unsaved, run.songParts());
    tests::giveTo(run.package, 0);
    ASSERT_EQ(::chmod(run.package.c_str(), 0700), 0);
    run.box = placesBox;
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        EXPECT_TRUE(start.asked) << "the crash was not said";
        EXPECT_EQ(start.text.find("none of it was lost"), std::string::npos) << start.text;
        EXPECT_EQ(start.text.find("Unsaved work"), std::string::npos) << start.text;
    }
    {
        auto desktop = run.launch();
        run.settle(*desktop);
        EXPECT_TRUE(run.aside().empty());
        run.quit(*desktop);
    }
    tests::giveTo(run.package, nobody);
    run.box.clear();
    auto desktop = run.launch();
    EXPECT_TRUE(run.settle(*desktop, Answer::recover).asked) << "the kept edits were not offered";
    const auto kept = run.aside();
    ASSERT_EQ(kept.size(), 1u) << "the offered edits were not kept aside";
    EXPECT_EQ(run.partsOf(kept.front()), unsaved);
    run.kill(*desktop);
}

// After a crash kept two edits, the song on disk is changed by something other than that
// session: whatever its file times, the kept edits are in no song, and the next start
// offers them saying the song changed; a quit at the prompt keeps them offered, and
// Recover opens exactly them.
void songChangedAfterACrash(const std::function<void(KeptWorkRun&)>& beforeTheCrash,
                            const std::function<void(KeptWorkRun&)>& change)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    beforeTheCrash(run);
    const auto unsaved = crashWithTwoEdits(run);
    ASSERT_GT(unsaved, run.songParts());
    change(run);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NE(run.songParts(), unsaved);
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the kept edits were not offered";
        EXPECT_NE(start.text.find("Unsaved work from that session was kept at:\n"), std::string::npos) << start.text;
        EXPECT_NE(start.text.find("The song " + run.song.string()
                                  + " changed on disk after these edits were kept, and not by a save of that "
                                    "session, so it may not hold them."),
                  std::string::npos)
            << start.text;
        EXPECT_EQ(start.text.find("none of it was lost"), std::string::npos) << start.text;
    }
    auto desktop = run.launch();
    EXPECT_TRUE(run.settle(*desktop, Answer::recover).asked) << "a quit at the prompt forgot the kept edits";
    const auto kept = run.aside();
    ASSERT_EQ(kept.size(), 1u) << "the offered edits were not kept aside";
    EXPECT_EQ(run.partsOf(kept.front()), unsaved);
    run.kill(*desktop);
}

TEST(ProgramKeptWork, TheSongPutBackOlderWithNewTimesAfterACrashLeavesTheKeptEditsOffered)
{
    // What `cp -r` of a copy taken before the crashed session leaves: the older song, new times.
    const auto older = [](KeptWorkRun& run) { return run.folders / "home/older copy.vlmp"; };
    songChangedAfterACrash([&](KeptWorkRun& run) { fs::copy(run.song, older(run), fs::copy_options::recursive); },
                           [&](KeptWorkRun& run) {
                               fs::remove_all(run.song);
                               fs::copy(older(run), run.song, fs::copy_options::recursive);
                               tests::giveTo(run.song, nobody);
                           });
}

TEST(ProgramKeptWork, TheSongSavedByAnotherSessionAfterACrashLeavesTheKeptEditsOffered)
{
    songChangedAfterACrash([](KeptWorkRun&) {},
                           [](KeptWorkRun& run) {
                               // Another session of the user, with another settings folder, opens
                               // the saved song, changes it and saves it.
                               Song song = openProjectPackage(run.song);
                               song.scaleTempo(1.25);
                               fs::remove_all(run.song);
                               saveProjectPackage(song, run.song);
                               tests::giveTo(run.song, nobody);
                           });
}

// Edits, a save, two edits and "Discard" at "Save this project?": the end left them unsaved
// on purpose. With the record beside the package then lost, or the whole settings folder
// put back from a copy (new times, the record no longer matching), no start takes that
// for a crash.
void discardedThen(const std::function<void(KeptWorkRun&)>& change)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop).asked);
        run.edit(*desktop, true);
        run.save(*desktop);
        run.edit(*desktop, true);
        run.edit(*desktop, true);
        desktop->signal(SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Save this project?"; }, *desktop, 30))
            << run.titles();
        input.tap(tests::xkeys::tab); // "Discard", the second button
        input.press(tests::xkeys::enter);
        const Outcome outcome = desktop->wait();
        input.release(tests::xkeys::enter);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    ASSERT_GT(run.partsOf(run.package), run.songParts());
    change(run);
    if (::testing::Test::HasFatalFailure())
        return;
    for (int start = 0; start < 2; ++start) {
        auto desktop = run.launch();
        EXPECT_FALSE(run.settle(*desktop).asked) << "the discarded edits were offered as a crash's";
        EXPECT_TRUE(run.aside().empty());
        run.quit(*desktop);
    }
}

TEST(ProgramKeptWork, EditsDiscardedAtTheQuitAreNeverOfferedAsACrashsWork)
{
    discardedThen([](KeptWorkRun& run) { fs::remove(run.recording / "Recovery saved.json"); });
}

TEST(ProgramKeptWork, EditsDiscardedAtTheQuitStayUnofferedWithTheSettingsFolderPutBackFromACopy)
{
    discardedThen([](KeptWorkRun& run) {
        const auto copy = run.settings.parent_path() / "Velmora copy";
        fs::copy(run.settings, copy, fs::copy_options::recursive);
        fs::remove_all(run.settings);
        fs::rename(copy, run.settings);
        tests::giveTo(run.settings, nobody);
    });
}

// A start that met a damaged package (`cut`, its state before the start) offers no unsaved
// work, says where it kept the package aside, and kept it exactly as it was.
void expectSaidDamagedAndKeptAsItWas(KeptWorkRun& run, const Start& start, const std::string& cut)
{
    EXPECT_EQ(start.text.find("Unsaved work"), std::string::npos) << start.text;
    const auto kept = run.aside();
    ASSERT_EQ(kept.size(), 1u) << "the damaged package was not kept aside";
    EXPECT_NE(start.text.find("is damaged: its project cannot be opened, so nothing can be recovered from it. It "
                              "is kept as it is at:\n"
                              + kept.front().string()),
              std::string::npos)
        << start.text;
    std::string moved = cut;
    for (auto at = moved.find(run.package.string()); at != std::string::npos; at = moved.find(run.package.string(), at))
        moved.replace(at, run.package.string().size(), kept.front().string());
    EXPECT_EQ(tests::packageState(kept.front()), moved) << "the damaged package changed";
}

// A crash's package whose project is cut in half: the next start says it is damaged and
// where it is kept, offers no Recover that would fail, and keeps it as it is.
TEST(ProgramKeptWork, APackageCutInHalfIsSaidDamagedAndKeptNeverOffered)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    crashWithTwoEdits(run);
    const auto manifest = run.package / "Project.vlm";
    fs::resize_file(manifest, fs::file_size(manifest) / 2);
    const auto cut = tests::packageState(run.package);
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        ASSERT_TRUE(start.asked) << "the crash was not said";
        expectSaidDamagedAndKeptAsItWas(run, start, cut);
    }
    {
        auto desktop = run.launch();
        const Start start = run.settle(*desktop, Answer::quit);
        EXPECT_EQ(start.text.find("Unsaved work"), std::string::npos) << start.text;
    }
    {
        auto desktop = run.launch();
        run.settle(*desktop);
        run.quit(*desktop);
    }
    auto desktop = run.launch();
    EXPECT_FALSE(run.settle(*desktop).asked) << "a start after the answer asked again";
    EXPECT_EQ(run.aside().size(), 1u);
    run.quit(*desktop);
}

// The same with a marker that cannot be written: that start reads no marker, and this
// session's recovery would write where the damaged package lies. It is kept aside as it is
// and said, never replaced by the new session's first checkpoint.
TEST(ProgramKeptWork, APackageCutInHalfIsKeptAsideAlsoWhenTheMarkerCannotBeWritten)
{
    KEPT_WORK_SETUP();
    run.cleanSession(true);
    crashWithTwoEdits(run);
    const auto manifest = run.package / "Project.vlm";
    fs::resize_file(manifest, fs::file_size(manifest) / 2);
    const auto cut = tests::packageState(run.package);
    fs::remove(run.settings / "Session.json");
    fs::create_directory(run.settings / "Session.json");
    auto desktop = run.launch();
    const Start start = run.settle(*desktop, Answer::quit);
    ASSERT_TRUE(start.asked) << "the damaged package was not said";
    expectSaidDamagedAndKeptAsItWas(run, start, cut);
}

} // namespace
} // namespace velmora
