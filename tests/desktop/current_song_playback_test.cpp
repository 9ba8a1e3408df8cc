// Whatever way a song becomes the workspace's current song, the first Play plays
// exactly that song: the engine's output equals the offline render of the same song,
// sample for sample, whatever tempo the song played before it had.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "desktop/workspace/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

constexpr std::uint64_t heardFrames = 2 * 44100;

Song demoAt(const std::string& templateId, double bpm)
{
    Song song = createProjectFromTemplate(templateId, true, "");
    song.settings.baseTempo = bpm;
    song.tempos.front().bpm = bpm;
    return song;
}

// A tempo map that starts from the base tempo and ramps up from the second bar.
Song rampingMap()
{
    Song song = createProjectFromTemplate("techno", true, "");
    song.tempoMode = 1;
    song.settings.baseTempo = 96.0;
    TempoPoint ramp;
    ramp.tick = song.tickAtBar(1);
    ramp.bpm = 96.0;
    ramp.curve = static_cast<std::int32_t>(TempoCurve::Linear);
    TempoPoint fast;
    fast.tick = song.tickAtBar(2);
    fast.bpm = 150.0;
    song.tempos = {ramp, fast};
    return song;
}

struct SongCase {
    const char* name;
    std::function<Song()> make;
    std::uint32_t tempoMode;
};

const std::vector<SongCase>& songCases()
{
    static const std::vector<SongCase> cases{
        {"the House demo at 124 BPM, fixed tempo", [] { return createProjectFromTemplate("house", true, ""); }, 0},
        {"a slow fixed tempo of 73.5 BPM", [] { return demoAt("boom-bap", 73.5); }, 0},
        {"a tempo map from 96 ramping to 150 BPM", rampingMap, 1},
    };
    return cases;
}

bool audible(const std::vector<float>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.01f; });
}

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
        left.assign(heardFrames, 0.0f);
        right.assign(heardFrames, 0.0f);
        for (std::size_t at = 0; at < heardFrames; at += 512) {
            const int frames = static_cast<int>(std::min<std::uint64_t>(512, heardFrames - at));
            engine.processDeterministic(left.data() + at, right.data() + at, frames);
        }
    }
    // Another song at another tempo plays first, so the engine last had other timing.
    void playAnotherSongFirst()
    {
        ws().session().open(demoAt("trap", 171.0), std::nullopt, true, nullptr, nullptr);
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
        const RenderedStereoAudio rendered = renderSongRangeToMemory(
            ws().session().document(), ws().arrangementEngine().sampleRate(), 0, heardFrames, 0, false);
        ASSERT_EQ(rendered.left.size(), left.size()) << what;
        EXPECT_TRUE(audible(rendered.left)) << what << ": the song should sound in its first seconds";
        std::size_t differing = 0, first = left.size();
        for (std::size_t i = 0; i < left.size(); ++i)
            if (rendered.left[i] != left[i] || rendered.right[i] != right[i]) {
                ++differing;
                first = std::min(first, i);
            }

        EXPECT_EQ(differing, 0u) << what << ": " << differing << " frames differ from the render, the first at "
                                 << first;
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
        for (const SongCase& c : songCases()) {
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
