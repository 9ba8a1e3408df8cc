// Whatever way a song becomes the workspace's current song, the first Play plays
// exactly that song: the engine's output equals the offline render of the same song,
// sample for sample, whatever tempo the song played before it had.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/workspace/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "tests/desktop/current_song_cases.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

constexpr std::uint64_t heardFrames = 2 * 44100;

// The offline render builds its slots through the program's default factory, which the
// program installs at start-up.
struct ProgramFactory {
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    ProgramFactory() { installArrangementProcessorFactory(); }
    ~ProgramFactory() { arrangement_detail::setDefaultProcessorFactory(previous); }
};

struct PlayingWorkspace : tests::DesktopWorkspace {
    ProgramFactory factory;
    tests::ScratchFolder folder;

    juce::File save(const Song& song)
    {
        const auto path = folder.path / "Song.vlmp";
        saveProjectPackage(song, path);
        return juce::File(juce::String(path.string()));
    }
    // Runs `makeCurrent` and waits until another song is current and no job runs.
    bool becomesCurrent(const std::function<void()>& makeCurrent)
    {
        const std::uint64_t before = ws().session().identity();
        makeCurrent();
        return tests::pumpUntil([&] { return ws().session().identity() != before && !ws().isJobRunning(); },
                                20000);
    }
    // Play from the transport, then the engine's first seconds.
    void play(std::vector<float>& left, std::vector<float>& right)
    {
        auto& engine = ws().arrangementEngine();
        ASSERT_FALSE(engine.isPlaying());
        ws().togglePlayback();
        ASSERT_TRUE(engine.isPlaying()) << status();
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
        ws().togglePlayback(); // pause
    }
    void expectFirstPlayEqualsRender(const std::string& what)
    {
        std::vector<float> left, right;
        play(left, right);
        tests::expectHeardEqualsRender(ws().session().document(), ws().arrangementEngine().sampleRate(), left, right,
                                       what);
    }
};

using OpenWay = std::function<void(Workspace&, const juce::File&)>;

TEST(CurrentSongPlayback, AnOpenedSongPlaysAsItsRenderWhicheverWayItWasOpened)
{
    // The command line and File > Open's chooser both end in openProject.
    const std::vector<std::pair<const char*, OpenWay>> ways{
        {"the command line or File > Open", [](Workspace& ws, const juce::File& file) { ws.openProject(file); }},
        {"Open recent", [](Workspace& ws, const juce::File& file) { ws.openRecentProject(file); }},
        {"recovery at start-up", [](Workspace& ws, const juce::File& file) { ws.openStartupProject(file); }},
    };
    for (const auto& [way, open] : ways)
        for (const tests::TempoSongCase& c : tests::tempoSongCases()) {
            const std::string what = std::string(way) + ", " + c.name;
            PlayingWorkspace w;
            const juce::File file = w.save(c.make());
            w.playAnotherSongFirst();
            ASSERT_TRUE(w.becomesCurrent([&] { open(w.ws(), file); })) << what;
            ASSERT_EQ(w.ws().session().document().tempoMode, c.tempoMode) << what << ": the song was not opened";
            w.expectFirstPlayEqualsRender(what);
        }
}

TEST(CurrentSongPlayback, ATemplatesDemoPlaysAsItsRender)
{
    PlayingWorkspace w;
    w.playAnotherSongFirst();
    ASSERT_TRUE(w.becomesCurrent([&] { w.ws().newProjectFromTemplate("house", true); }));
    ASSERT_EQ(w.ws().session().document().settings.baseTempo, 124.0);
    w.expectFirstPlayEqualsRender("the House template's demo");
}

} // namespace
} // namespace velmora::desktop
