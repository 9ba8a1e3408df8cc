// Whatever way a song becomes the workspace's current song, the first Play plays
// exactly that song: the engine's output equals the offline render of the same song,
// sample for sample, whatever tempo the song played before it had.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/current_song_cases.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/desktop/program_factory.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

constexpr std::uint64_t heardFrames = 2 * 44100;

struct PlayingWorkspace : tests::DesktopWorkspace {
    tests::ProgramProcessorFactory factory; // the offline render's slots, as the program builds them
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
        return tests::pumpUntil([&] { return ws().session().identity() != before && !ws().isJobRunning(); });
    }
    // Play from the transport, then the engine's first seconds, after the compensation
    // latency it reports (a look-ahead effect delays everything it plays by as much; the
    // offline render leaves those frames out). Returns that latency.
    std::size_t play(std::vector<float>& left, std::vector<float>& right)
    {
        auto& engine = ws().arrangementEngine();
        EXPECT_FALSE(engine.isPlaying());
        ws().togglePlayback();
        EXPECT_TRUE(engine.isPlaying()) << status();
        const auto latency = static_cast<std::size_t>(std::max(engine.compensationLatencyFrames(), 0));
        tests::pullFromEngine(engine, left, right, heardFrames + latency);
        return latency;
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
        const std::size_t latency = play(left, right);
        tests::expectHeardEqualsRender(ws().session().document(), ws().arrangementEngine().sampleRate(), left, right,
                                       what, latency);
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
            ASSERT_TRUE(w.becomesCurrent([&, &open = open] { open(w.ws(), file); })) << what;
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

// File > New drops the engine; the note drawn next (its preview loads the engine
// again before the note is in the song) is in what the first Play plays.
TEST(CurrentSongPlayback, AfterFileNewADrawnNotePlaysAsItsRenderFromTheFirstPlay)
{
    PlayingWorkspace w;
    w.ws().setBounds(0, 0, 1440, 875);
    w.show();
    w.playAnotherSongFirst();
    ASSERT_TRUE(w.becomesCurrent([&] { w.ws().newProject(); }));
    ASSERT_FALSE(w.ws().arrangementEngine().isLoaded()) << "File > New kept the last song's engine";
    ASSERT_EQ(w.ws().currentSong().tracks[0].name, "Drum kit");
    ASSERT_EQ(w.ws().selection().selectedTrackIndex, 0);

    tests::clickThroughPeer(w.ws().toolbar().panelButtons[0]);
    PianoRollView& roll = w.ws().pianoRollView();
    ASSERT_TRUE(tests::pumpUntil([&] { return roll.isShowing(); }));
    tests::pumpFor(100);
    const std::int64_t drawnTick = 960; // beat 2
    tests::clickThroughAt(roll, tests::pianoRollPoint(roll, drawnTick, 38));
    const Song& song = w.ws().currentSong();
    const MidiPattern* drums = song.findPattern(song.tracks[0].midiClips.front().patternId);
    ASSERT_NE(drums, nullptr);
    ASSERT_EQ(drums->notes.size(), 1u) << "no note was drawn";
    EXPECT_EQ(drums->notes[0].startTick, drawnTick);
    tests::pumpFor(300); // the drawn note's preview has ended
    w.expectFirstPlayEqualsRender("a snare drawn after File > New");
}

} // namespace
} // namespace velmora::desktop
