// A quit a moment after Finish take in the real program, recording on a JACK server of
// the test's own: it waits for the take and then asks as over any unsaved song.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/jack_test_client.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/waits.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::markedRunning;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;
namespace xkeys = tests::xkeys;
constexpr unsigned long rightKey = 0xff53; // Right
constexpr unsigned long f4Key = 0xffc1; // F4
constexpr unsigned long spaceKey = 0x20; // space

std::size_t noteCount(const Song& song)
{
    std::size_t notes = 0;
    for (const MidiPattern& pattern : song.patterns)
        notes += pattern.notes.size();
    return notes;
}

// Transport > Record armed tracks: the menu bar from the keyboard (F10 opens File), five
// menus on, the third item.
void recordCommand(tests::XServerInput& input)
{
    input.tap(xkeys::f10);
    for (int menu = 0; menu < 5; ++menu)
        input.tap(rightKey);
    for (int item = 0; item < 3; ++item)
        input.tap(xkeys::down);
    input.tap(xkeys::enter);
}

bool anySound(const tests::JackTestClient& ear)
{
    const std::vector<float>& heard = ear.heardBy(0);
    return std::any_of(heard.begin(), heard.end(), [](float sample) { return sample != 0.0f; });
}

// A saved song is open and its first track records from the computer keys; the song plays
// while the take runs. Finish take, and a moment later the quit: the session's SIGTERM at
// logout 0.3 s later, or File > Exit's key at once. The take was on its way into the song: the
// quit waits for it and asks "Save this project?" over the song with the take; Save keeps
// the take in the saved song and the program ends with status 0, the session marked
// ended. Before, the quit was refused with "Finish the take before closing." while the
// status line already said "Latest common take added.", and was gone after OK.
TEST(Program, AQuitAMomentAfterFinishTakeWaitsForTheTakeAndAsksOverIt)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    struct Case {
        const char* name;
        int moment; // milliseconds from Finish take to the quit
        std::function<void(Program&)> quit;
    };
    const Case cases[] = {
        {"SIGTERM", 300, [](Program& desktop) { desktop.signal(SIGTERM); }},
        // The key right after Finish take's: the program reads them one after the other.
        {"File > Exit (its key, Alt+F4)", 0, [&](Program&) { input.tap(f4Key, {xkeys::alt}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::PrivateJackServer server;
        ASSERT_TRUE(server.running());
        // A patchbay without ports of its own, which the program cannot take for its
        // output device; it waits for the server to have started.
        std::unique_ptr<tests::JackTestClient> opened;
        ASSERT_TRUE(tests::waitUntil(
            [&] {
                opened = std::make_unique<tests::JackTestClient>("VelmoraPatchbay", 0, 0, 0);
                return opened->opened();
            },
            tests::eventDeadline, std::chrono::milliseconds(100)))
            << "the server never started";
        tests::JackTestClient& patchbay = *opened;
        PrivateFolders folders;
        const auto saved = folders / "Saved song.vlmp";
        const Song original = createProjectFromTemplate("house", true, "");
        saveProjectPackage(original, saved);
        const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
        Program desktop(folders, {saved.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        const std::string title = "Velmora \xe2\x80\x94 Saved song";
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == title && markedRunning(marker); }, desktop))
            << "the song never opened: " << x11.focusedTitle();

        // The take opens the program's output on the server, and the song plays while it
        // runs: sound means the take runs.
        recordCommand(input);
        ASSERT_TRUE(waitUntil([&] { return !patchbay.connectionsOf("Velmora:out_1").empty(); }, desktop))
            << "the program's output never came on the server";
        tests::JackTestClient ear("VelmoraEar", 1, 0, 48000 / 512 * 60);
        ASSERT_TRUE(ear.opened());
        ASSERT_TRUE(patchbay.connect("Velmora:out_1", ear.listener(0)));
        ear.start();
        ASSERT_TRUE(waitUntil([&] { return anySound(ear); }, desktop)) << "the take never began";

        // Ctrl+K: the Live keyboard, whose keys play the track's instrument into the take.
        input.tap(xkeys::character('k'), {xkeys::control});
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Live keyboard"; }, desktop, 30))
            << x11.focusedTitle();
        for (const char key : std::string("asdf")) {
            input.press(xkeys::character(key));
            std::this_thread::sleep_for(std::chrono::milliseconds(60)); // a played note's length
            input.release(xkeys::character(key));
        }
        input.tap(xkeys::character('k'), {xkeys::control});
        // Back in the song's window, whose title says by now that it has unsaved changes.
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle().rfind(title, 0) == 0; }, desktop, 30))
            << x11.focusedTitle();

        input.tap(spaceKey); // Pause, which finishes a running take
        std::this_thread::sleep_for(std::chrono::milliseconds(c.moment)); // the user's moment
        c.quit(desktop);
        // (A refusal would be the box titled "Velmora" in front.)
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Save this project?"; }, desktop))
            << "the quit did not ask over the take: \"" << x11.focusedTitle() << "\" in front";
        input.tap(xkeys::enter); // Save
        const bool ended = waitUntil([&] { return !desktop.running(); }, desktop);
        const std::string front = x11.focusedTitle();
        const Outcome outcome = desktop.wait(1);
        EXPECT_TRUE(ended) << "still running, \"" << front << "\" in front";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
        EXPECT_GT(noteCount(readPackageSong(saved)), noteCount(original)) << "the take is not in the saved song";
    }
}

} // namespace
} // namespace velmora
