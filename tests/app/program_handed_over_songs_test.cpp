// Songs that later starts of the real program hand to the running one: each opens, whenever
// it comes, or the later start says that it could not be handed over.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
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

#include "app/single_instance.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::anyTitleHolds;
using tests::openedTime;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

std::filesystem::path savedSong(const PrivateFolders& folders, const std::string& title)
{
    Song song = createProjectFromTemplate("house", true, "");
    song.title = title;
    const auto path = folders / (title + ".vlmp");
    saveProjectPackage(song, path);
    return path;
}

// For a failure's message: the windows, and how the program ended (stopped if it runs).
std::string ending(const tests::X11PropertyReader& x11, Program& program)
{
    const Outcome outcome = program.wait(1);
    std::string titles;
    for (const auto& title : x11.titles())
        titles += " \"" + title + "\"";
    return "focus on \"" + x11.focusedTitle() + "\", windows" + titles + ", exit " + std::to_string(outcome.exitCode)
        + "\n" + outcome.err;
}

// A song handed over while "Start Velmora safely?" waits (after a crash) leaves the prompt
// as it is and opens once the window is there, whichever answer is given; after the
// recovered work, which is unsaved, it asks "Save this project?" first, as any open would.
TEST(Program, ASongHandedOverAtTheSafeStartOpensOnceThePromptIsAnswered)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    struct Case {
        const char* answer;
        int tabs; // from the first button, "Start normally"
        bool recovers;
    };
    const Case cases[] = {
        {"Start normally", 0, false},
        {"Start without outside plug-ins", 1, false},
        {"Recover without outside plug-ins", 2, true},
    };
    const std::string prompt = "Start Velmora safely?";
    const std::string question = "Save this project?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        PrivateFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        // What a crashed session with unsaved work leaves behind.
        Song work = createProjectFromTemplate("house", true, "");
        work.title = "Unsaved before the crash";
        std::filesystem::create_directories(settings / "Recording");
        saveProjectPackage(work, settings / "Recording" / "Recovery.vlmp");
        juce::File(juce::String((settings / "Session.json").string()))
            .replaceWithText("{\"uncleanSession\": true, \"loadingPlugin\": \"\"}");
        const auto song = savedSong(folders, "Other song");

        Program desktop(folders, {}, "desktop");
        ASSERT_TRUE(desktop.started());
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop)) << ending(x11, desktop);
        Program later(folders, {song.string()}, "later");
        const Outcome handed = later.wait();
        EXPECT_EQ(handed.exitCode, 0) << handed.err;
        EXPECT_EQ(x11.focusedTitle(), prompt) << "the prompt was disturbed";
        EXPECT_FALSE(anyTitleHolds(x11, "Other song")) << "it opened before the prompt was answered";

        // Return stays down until the prompt has gone: its release would press the first button.
        for (int i = 0; i < c.tabs; ++i)
            input.tap(tests::xkeys::tab);
        input.press(tests::xkeys::enter);
        const bool answered = waitUntil([&] { return x11.windowsTitled(prompt).empty(); }, desktop);
        input.release(tests::xkeys::enter);
        ASSERT_TRUE(answered) << ending(x11, desktop);
        if (c.recovers) {
            ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == question; }, desktop))
                << "the handed-over song did not ask about the recovered work; " << ending(x11, desktop);
            EXPECT_TRUE(anyTitleHolds(x11, "Unsaved before the crash")) << "the recovered work is not open";
            // Discard, the second button.
            input.tap(tests::xkeys::tab);
            input.press(tests::xkeys::enter);
            const bool discarded = waitUntil([&] { return x11.windowsTitled(question).empty(); }, desktop);
            input.release(tests::xkeys::enter);
            ASSERT_TRUE(discarded) << ending(x11, desktop);
        }
        EXPECT_TRUE(waitUntil([&] { return anyTitleHolds(x11, "Velmora \xe2\x80\x94 Other song"); }, desktop))
            << "the handed-over song never opened; " << ending(x11, desktop);
        EXPECT_GT(openedTime(settings, song), 0);
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
}

// A quit at "Start Velmora safely?" (a logout) ends before the window that would open a song
// handed over: the end names it on standard error beside the prompt's text.
TEST(Program, AQuitAtTheSafeStartNamesTheSongHandedOverThatDidNotOpen)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server";
    PrivateFolders folders;
    const auto settings = folders / "home/.config/Velmora";
    std::filesystem::create_directories(settings);
    juce::File(juce::String((settings / "Session.json").string()))
        .replaceWithText("{\"uncleanSession\": true, \"loadingPlugin\": \"\"}");
    const auto song = savedSong(folders, "Other song");
    Program desktop(folders, {}, "desktop");
    ASSERT_TRUE(desktop.started());
    ASSERT_TRUE(waitUntil([&] { return !x11.windowsTitled("Start Velmora safely?").empty(); }, desktop));
    Program later(folders, {song.string()}, "later");
    EXPECT_EQ(later.wait().exitCode, 0);
    desktop.signal(SIGTERM);
    const Outcome outcome = desktop.wait();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find("Start Velmora safely?: "), std::string::npos) << outcome.err;
    EXPECT_NE(
        outcome.err.find("Velmora closed before it opened " + song.string() + ", which a later start handed to it."),
        std::string::npos)
        << outcome.err;
}

// Starts released at one moment, as a file manager opens several songs, or a second start
// while the first still opens its own song: one copy runs, every other start ends with
// status 0, and every song named opens there, one after another (the recent list names each).
TEST(Program, EverySongOfStartsAtOneMomentOpens)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    struct Case {
        const char* name;
        int songs;
        int staggerMs; // between the first start and the others
    };
    const Case cases[] = {
        {"a second start 0.1 s after the first, as the first opens its own song", 2, 100},
        {"three songs opened at once", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        std::vector<std::filesystem::path> songs;
        for (int i = 0; i < c.songs; ++i)
            songs.push_back(savedSong(folders, "Song " + std::to_string(i + 1)));
        std::vector<std::unique_ptr<Program>> starts;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            // When the later starts come, not a wait for anything: on a loaded machine the
            // first may not even hold the socket yet, and each song must open all the same.
            if (i == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.staggerMs));
            starts.push_back(std::make_unique<Program>(folders, std::vector<std::string>{songs[i].string()},
                                                       "start" + std::to_string(i)));
        }

        // The one that stays is the copy that runs.
        const auto runningOnes = [&] {
            std::vector<Program*> running;
            for (auto& start : starts)
                if (start->running())
                    running.push_back(start.get());
            return running;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (runningOnes().size() > 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto running = runningOnes();
        ASSERT_EQ(running.size(), 1u);
        Program& desktop = *running.front();
        for (auto& start : starts)
            if (start.get() != &desktop) {
                const Outcome outcome = start->wait();
                EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            }
        const auto allOpened = [&] {
            return std::all_of(songs.begin(), songs.end(),
                               [&](const auto& song) { return openedTime(settings, song) > 0; });
        };
        EXPECT_TRUE(waitUntil(allOpened, desktop)) << [&] {
            std::string opened = "opened:";
            for (const auto& song : songs)
                if (openedTime(settings, song) > 0)
                    opened += " " + song.filename().string();
            return opened + "\n" + desktop.wait(1).err;
        }();
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
}

// What holds the socket of a session's name as a copy that is ending does: it reads what a
// later start sends and closes without taking it.
class CopyThatTakesNothing {
public:
    explicit CopyThatTakesNothing(const std::filesystem::path& runtime)
    {
        const std::string name = SingleInstance::abstractSocketName(runtime);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening = server >= 0 && ::bind(server, reinterpret_cast<const sockaddr*>(&address), length) == 0
            && ::listen(server, 8) == 0;
        if (listening)
            thread = std::thread([this] { serve(); });
    }
    ~CopyThatTakesNothing()
    {
        stop.store(true, std::memory_order_release);
        if (thread.joinable())
            thread.join();
        if (server >= 0)
            ::close(server);
    }
    bool ready() const { return listening; }

private:
    void serve()
    {
        while (!stop.load(std::memory_order_acquire)) {
            pollfd waiting{server, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char buffer[256];
            for (;;) {
                pollfd one{client, POLLIN, 0};
                if (::poll(&one, 1, 5000) <= 0 || ::recv(client, buffer, sizeof(buffer), 0) <= 0)
                    break;
            }
            ::close(client);
        }
    }

    int server = -1;
    bool listening = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A start whose song the running copy does not take (it is ending) never ends as if the
// song opened: it says on standard error that the song could not be handed over, shows the
// same in its box, and ends with status 1 once that is answered.
TEST(Program, ASongTheRunningCopyDoesNotTakeIsSaidNotToHaveBeenHandedOver)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    CopyThatTakesNothing ending(folders / "run");
    ASSERT_TRUE(ending.ready());
    const auto song = savedSong(folders, "Other song");
    Program later(folders, {song.string()}, "later");
    ASSERT_TRUE(later.started());
    const std::string box = "Velmora did not start";
    ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == box; }, later)) << later.wait(1).err;
    input.press(tests::xkeys::enter);
    const Outcome outcome = later.wait();
    input.release(tests::xkeys::enter);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Velmora could not hand \"" + song.string()
                               + "\" over to the copy of Velmora that already runs for this user: that copy did not "
                                 "take it (it may be closing). Try again once that copy has closed or answers."),
              std::string::npos)
        << outcome.err;
}

} // namespace
} // namespace velmora
