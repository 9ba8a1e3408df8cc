// Whatever way a song becomes the window's current song, the first Play plays exactly
// that song: the engine's output equals the offline render of the same song, sample
// for sample, whatever tempo the song played before it had.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/velmora_application.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "patterns/pattern_drawing.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "selfchecks/memory_audio_device.h"
#include "tests/desktop/current_song_cases.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/program_factory.h"
#include "tests/support/gui_session.h"
#include "tests/support/numbered_note.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

constexpr std::uint64_t heardFrames = 3 * 44100;

// The template menu's items follow the template list.
std::size_t templateIndex(const std::string& id)
{
    const auto& list = projectTemplates();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    throw std::logic_error("no template " + id);
}

// A window whose workspace plays without a device, as the self-checks' window does.
struct HiddenWindow {
    tests::GuiSession gui;
    tests::ProgramProcessorFactory factory; // the offline render's slots, as the program builds them
    tests::ScratchFolder folder;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(false);

    ~HiddenWindow()
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        tests::pumpFor(20);
        window.reset();
    }
    desktop::Workspace& ws() { return window->workspace(); }
    void command(int id) { ws().performMainMenuCommand(id); }
    // Runs `makeCurrent` and waits until another song is current and no job runs.
    bool becomesCurrent(const std::function<void()>& makeCurrent)
    {
        const std::uint64_t before = ws().session().identity();
        makeCurrent();
        return tests::pumpUntil([&] { return ws().session().identity() != before && !ws().isJobRunning(); });
    }
    juce::File save(const Song& song, const std::string& name)
    {
        const auto path = folder.path / name;
        saveProjectPackage(song, path);
        return juce::File(juce::String(path.string()));
    }
    // Play from the transport, then the engine's first seconds.
    void play(std::vector<float>& left, std::vector<float>& right)
    {
        auto& engine = ws().arrangementEngine();
        ASSERT_FALSE(engine.isPlaying());
        command(5001);
        ASSERT_TRUE(engine.isPlaying()) << ws().statusLine().getText();
        tests::pullFromEngine(engine, left, right, heardFrames);
    }
    // Another song at another tempo plays first, so the engine last had other timing.
    void playAnotherSongFirst()
    {
        ws().session().open(tests::demoAt("trap", 171.0), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        std::vector<float> left, right;
        play(left, right);
        ws().updateEngine(); // as after any edit while it plays
        command(5001); // pause
    }
    void expectFirstPlayEqualsRender(const std::string& what)
    {
        std::vector<float> left, right;
        play(left, right);
        tests::expectHeardEqualsRender(
            ws().session().document(), ws().arrangementEngine().sampleRate(), left, right, what,
            static_cast<std::size_t>(std::max(ws().arrangementEngine().compensationLatencyFrames(), 0)));
    }
};

using OpenWay = std::function<void(HiddenWindow&, const juce::File&)>;

TEST(WindowSongPlayback, AnOpenedSongPlaysAsItsRenderWhicheverWayItWasOpened)
{
    const std::vector<std::pair<const char*, OpenWay>> ways{
        {"File > Open",
         [](HiddenWindow& w, const juce::File& file) {
             w.ws().syntheticFileChoice = file;
             w.command(1002);
             auto* question = tests::modalAlert();
             ASSERT_NE(question, nullptr) << "Open project asks which form of project to open";
             question->exitModalState(1); // a project folder
         }},
        {"Open recent",
         [](HiddenWindow& w, const juce::File& file) {
             w.ws().rememberRecentProject(file);
             w.command(1080);
         }},
        {"recovery at start-up", [](HiddenWindow& w, const juce::File& file) { w.ws().openStartupProject(file); }},
    };
    for (const auto& [way, open] : ways)
        for (const tests::TempoSongCase& c : tests::tempoSongCases()) {
            const std::string what = std::string(way) + ", " + c.name;
            HiddenWindow w;
            const juce::File file = w.save(c.make(), "Song.vlmp");
            w.playAnotherSongFirst();
            ASSERT_TRUE(w.becomesCurrent([&, &open = open] { open(w, file); })) << what;
            const Song& current = w.ws().session().document();
            ASSERT_EQ(current.tempoMode, c.tempoMode) << what << ": the song was not opened";
            w.expectFirstPlayEqualsRender(what);
        }
}

TEST(WindowSongPlayback, ATemplateOrANewProjectPlaysAsItsRender)
{
    {
        HiddenWindow w;
        w.playAnotherSongFirst();
        ASSERT_TRUE(w.becomesCurrent([&] { w.command(11000 + static_cast<int>(templateIndex("house"))); }));
        ASSERT_EQ(w.ws().session().document().settings.baseTempo, 124.0);
        w.expectFirstPlayEqualsRender("the House template's demo");
    }
    {
        // The new project's patterns are empty: the user draws a beat before the first Play.
        // It is committed as the piano roll and Steps commit theirs, so the drum track's
        // performance is rebuilt from the pattern; notes written into the pattern alone
        // would leave the performance empty, which the engine plays as silence while the
        // render rebuilds it.
        HiddenWindow w;
        w.playAnotherSongFirst();
        ASSERT_TRUE(w.becomesCurrent([&] { w.command(1001); }));
        w.ws().edit([](Song& song) {
            const MidiPattern& pattern = *song.findPattern(song.tracks.front().midiClips.front().patternId);
            std::vector<Note> beat;
            for (int step = 0; step < 8; ++step)
                beat.push_back(tests::numberedNote(step * 960, 240, 36 + step % 3 * 7, 110));
            setPatternNotes(song, std::string(pattern.id), pattern.revision, std::move(beat), pattern.controllers, -1);
        });
        ASSERT_EQ(w.ws().session().document().tracks.front().notes.size(), 8u) << "the beat was not drawn";
        w.expectFirstPlayEqualsRender("a new project with a drawn beat");
    }
}

// The memory-only output stands in for the sound card, at the device's own rate and at
// the rate and block size a musician may choose in the audio settings.
TEST(WindowSongPlayback, ASongNamedOnTheCommandLinePlaysAsItsRenderOnTheOutputDevice)
{
    struct DeviceCase {
        const char* name;
        double sampleRate; // 0: the device's own
        std::int32_t bufferSize;
    };
    const DeviceCase cases[] = {
        {"the device's own rate", 0.0, 256},
        {"48 kHz in blocks of 64 frames", 48000.0, 64},
    };
    tests::ScratchFolder folder;
    const auto package = folder.path / "House demo.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), package);
    for (const DeviceCase& c : cases) {
        tests::GuiSession gui;
        tests::PrivateUserFolders user; // no marker of an earlier session asks to start safely
        Application application;
        application.initialise("\"" + juce::String(package.string()) + "\"");
        ASSERT_NE(application.mainWindow(), nullptr) << c.name;
        auto& ws = application.mainWindow()->workspace();
        auto& engine = ws.arrangementEngine();
        engine.unload();
        auto device = std::make_shared<velmora_test::FakeAudioDeviceState>();
        engine.useSyntheticDeviceType(std::make_unique<velmora_test::FakeAudioDeviceType>(device));
        AudioDeviceSettings settings = engine.audioDeviceSettings();
        settings.sampleRate = c.sampleRate;
        settings.bufferSize = c.bufferSize;
        engine.applyAudioDeviceSettings(settings);
        ASSERT_TRUE(tests::pumpUntil([&] { return ws.session().document().settings.baseTempo == 124.0; }));
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));

        ws.performMainMenuCommand(5001);
        ASSERT_TRUE(engine.isPlaying()) << c.name << ": " << ws.statusLine().getText();
        ASSERT_NE(device->callback, nullptr) << c.name;
        const double rate = device->openDevice->getCurrentSampleRate();
        if (c.sampleRate > 0.0)
            EXPECT_EQ(rate, c.sampleRate) << c.name;
        EXPECT_EQ(engine.sampleRate(), rate) << c.name;
        // Three seconds at the device's rate, as its callback pulls them.
        std::vector<float> left, right;
        tests::pullFromDevice(*device->callback, device->openDevice->getCurrentBufferSizeSamples(), left, right,
                              static_cast<std::size_t>(3.0 * rate));
        tests::expectHeardEqualsRender(ws.session().document(), rate, left, right,
                                       std::string("the command line's song, ") + c.name,
                                       static_cast<std::size_t>(std::max(engine.compensationLatencyFrames(), 0)));
        application.shutdown();
    }
}

// A second Play from the start in one session (Play, Pause, Go to start, Play) sounds as
// the first did: the jump back starts the instruments and effects afresh, also the
// selected track's, whose instrument the computer keys play.
TEST(WindowSongPlayback, ASecondPlayFromTheStartSoundsAsTheFirstAndTheRender)
{
    tests::ScratchFolder folder;
    const auto package = folder.path / "House demo.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), package);
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application;
    application.initialise("\"" + juce::String(package.string()) + "\"");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& ws = application.mainWindow()->workspace();
    auto& engine = ws.arrangementEngine();
    engine.unload();
    auto device = std::make_shared<velmora_test::FakeAudioDeviceState>();
    engine.useSyntheticDeviceType(std::make_unique<velmora_test::FakeAudioDeviceType>(device));
    engine.applyAudioDeviceSettings(engine.audioDeviceSettings());
    ASSERT_TRUE(tests::pumpUntil([&] { return ws.session().document().settings.baseTempo == 124.0; }));
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
    ASSERT_NE(ws.selectedTrack(), nullptr);
    ASSERT_EQ(ws.selectedTrack()->kind, 0) << "a MIDI track is selected, as after opening a demo";

    const auto heard = [&](std::vector<float>& left, std::vector<float>& right, double seconds) {
        tests::pullFromDevice(*device->callback, device->openDevice->getCurrentBufferSizeSamples(), left, right,
                              static_cast<std::size_t>(seconds * device->openDevice->getCurrentSampleRate()));
    };
    std::vector<float> firstLeft, firstRight, pausedLeft, pausedRight, secondLeft, secondRight;
    ws.performMainMenuCommand(5001);
    ASSERT_TRUE(engine.isPlaying()) << ws.statusLine().getText();
    ASSERT_NE(device->callback, nullptr);
    ASSERT_EQ(ws.live().focusedInputTrack(), ws.selectedTrack()->id) << "the computer keys play the selected track";
    heard(firstLeft, firstRight, 3.0);
    ws.performMainMenuCommand(5001); // pause: the tails ring on inside the effects
    heard(pausedLeft, pausedRight, 0.5);
    ws.performMainMenuCommand(5005); // go to start: the toolbar button's click is posted
    ASSERT_TRUE(tests::pumpUntil([&] { return engine.positionSeconds() == 0.0; }));
    heard(pausedLeft, pausedRight, 0.1);
    ws.performMainMenuCommand(5001);
    ASSERT_TRUE(engine.isPlaying()) << ws.statusLine().getText();
    heard(secondLeft, secondRight, 3.0);

    const double rate = engine.sampleRate();
    const auto latency = static_cast<std::size_t>(std::max(engine.compensationLatencyFrames(), 0));
    tests::expectHeardEqualsRender(ws.session().document(), rate, firstLeft, firstRight, "the first Play", latency);
    tests::expectHeardEqualsRender(ws.session().document(), rate, secondLeft, secondRight, "the second Play", latency);
    application.shutdown();
}

} // namespace
} // namespace velmora
