// The system's quit (signals at logout) over the real program's saved songs, an open that runs and a refused project's
// box.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"

namespace velmora {
namespace {

using tests::markedRunning;
using tests::openedTime;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

// The system asks the program to quit with a signal: SIGTERM at logout or from kill and
// systemctl, SIGHUP when the terminal that started it closes. Over a saved song the
// program ends as File > Exit ends it: exit code 0 and the session marked as ended, so
// the next start opens its song without asking "Start Velmora safely?" first (a start that
// asks never gets to the song). (Unsaved work asks first: Application's own test.)
TEST(Program, TheSystemsQuitSignalEndsASavedSessionCleanly)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    const auto song = folders / "Saved song.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    for (const int quitSignal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(quitSignal));
        const auto before = openedTime(settings, song);
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (openedTime(settings, song) <= before && desktop.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(openedTime(settings, song), before) << "the song never opened: was the start asked to be safe?";
        EXPECT_TRUE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << "the session runs";

        desktop.signal(quitSignal);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
    }
}

// The demo song with a long part added: opening it takes the job thread a moment.
Song songThatTakesAMomentToOpen()
{
    Song song = createProjectFromTemplate("house", true, "");
    auto& pattern = song.patterns.front();
    std::vector<Note> notes(pattern.notes.begin(), pattern.notes.end());
    for (int i = 0; i < 60000; ++i) {
        Note note;
        note.startTick = (i % 64) * 240;
        note.lengthTicks = 120;
        note.pitch = 36 + i % 48;
        note.id = "long-" + std::to_string(i);
        notes.push_back(note);
    }
    pattern.notes = std::move(notes);
    return song;
}

// The session at logout sends SIGTERM whenever it likes, also while the project named
// on the command line still opens: "Velmora is still working" waits for that open, and
// once it has ended the program ends as over any saved song, so the next start asks
// nothing and opens its song.
TEST(Program, AQuitSignalWhileTheCommandLineProjectOpensEndsTheProgram)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    const auto song = folders / "Long song.vlmp";
    saveProjectPackage(songThatTakesAMomentToOpen(), song);
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    {
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        // The session is marked running just before its window opens and the open starts.
        ASSERT_TRUE(waitUntil([&] { return markedRunning(marker); }, desktop));
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait(60);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_GT(openedTime(settings, song), 0) << "it ended once the project had opened";
        EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
    }
    const auto before = openedTime(settings, song);
    Program next(folders, {song.string()}, "next");
    ASSERT_TRUE(waitUntil([&] { return openedTime(settings, song) > before; }, next))
        << "the song never opened: was the start asked to be safe?";
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait().exitCode, 0);
}

// A damaged project named on the command line is refused in a box titled "Velmora" over
// the untitled song. That open is over and nothing is at stake, so the session's quit at
// logout (SIGTERM) closes the box as a report: its sentence goes to standard error and
// the program ends with status 0 and the session marked ended, so the next start asks
// nothing. (The failure of work a quit waited for holds it until its OK:
// Program.AFailedExportDuringAQuitWaitsForItsOk.)
TEST(Program, AQuitClosesTheBoxOfADamagedProjectRefusedAtOpen)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X library";
    namespace fs = std::filesystem;
    const auto write = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* sentence; // how the line on standard error begins
    };
    const Case cases[] = {
        {"a file of text", [&](const fs::path& song) { write(song, "not a project\n"); },
         "\"Damaged song.vlmp\" is not a Velmora project.\n"},
        {"an empty package", [](const fs::path& song) { fs::create_directories(song); },
         "The project manifest is missing.\n"},
        {"a package whose files are cut short",
         [&](const fs::path& song) {
             saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
             for (const auto& entry : fs::recursive_directory_iterator(song))
                 if (entry.is_regular_file())
                     fs::resize_file(entry.path(), entry.file_size() / 2);
         },
         "Damaged project: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateFolders folders;
        const auto song = folders / "Damaged song.vlmp";
        c.damage(song);
        const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
        {
            Program desktop(folders, {song.string()}, "desktop");
            ASSERT_TRUE(desktop.started());
            // The main window is titled "Velmora" too until its song's name comes.
            const auto refused = [&] {
                return x11.anyTitled("Velmora") && x11.anyTitled("Velmora \xe2\x80\x94 Untitled project");
            };
            ASSERT_TRUE(waitUntil([&] { return refused() && markedRunning(marker); }, desktop))
                << "no failure was shown; the program " << (desktop.running() ? "runs" : "ended");
            desktop.signal(SIGTERM);
            const Outcome outcome = desktop.wait(60);
            EXPECT_EQ(outcome.exitCode, 0) << "the quit waited for the box's OK\n" << outcome.err;
            EXPECT_NE(outcome.err.find(std::string("Velmora: ") + c.sentence), std::string::npos) << outcome.err;
            EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
        }
        // The next start asks nothing: the untitled song's window comes, and no question.
        Program next(folders, {}, "next");
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(waitUntil([&] { return x11.anyTitled("Velmora \xe2\x80\x94 Untitled project"); }, next))
            << "the next start never showed its window";
        EXPECT_FALSE(x11.anyTitled("Start Velmora safely?"));
        next.signal(SIGTERM);
        EXPECT_EQ(next.wait().exitCode, 0);
    }
}

} // namespace
} // namespace velmora
