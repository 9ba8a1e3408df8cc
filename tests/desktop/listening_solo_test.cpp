// Listening solo of buses and returns in a real workspace with a synthetic audio
// device: soloing a bus leaves only what feeds it in the output, and never touches
// the song, its saved state or its undo history.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "desktop/panels/mixer/mixer.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

AudioInputEndpoint twoInputs()
{
    return AudioInputEndpoint{"Interface synthetic:in", "synthetic:in", {"Input 1", "Input 2"}};
}

// "vox" hears input 1 through bus "bus", "gtr" hears input 2 straight into the master,
// and return "plate" is fed by nothing.
struct SoloDesk : tests::DesktopWorkspace {
    SoloDesk()
    {
        Song song = tests::clipSong();
        song.tracks[1].outputId = "bus";
        song.tracks.push_back(tests::audioTrack("gtr"));
        RoutingNode bus;
        bus.id = "bus";
        bus.name = "Vocal bus";
        RoutingNode plate;
        plate.id = "plate";
        plate.name = "Plate";
        plate.kind = 1;
        song.routingNodes = {bus, plate};
        ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().useSyntheticAudioInputs({twoInputs()});
        ws().ensureAudioEngineReady();
        monitor("vox", 100); // "Mono: Input 1"
        monitor("gtr", 102); // "Mono: Input 2"
    }
    void monitor(const std::string& track, int channelItem)
    {
        ws().showTrackInputMenu(track, nullptr);
        ws().lastTrackInputChoice(channelItem);
        ws().showTrackInputMenu(track, nullptr);
        ws().lastTrackInputChoice(2); // "Monitor: On"
    }
    // The left output's last sample after enough blocks for every fade to settle.
    float render(float input1, float input2)
    {
        std::vector<float> one(256, input1), two(256, input2), left(256), right(256);
        const float* inputs[] = {one.data(), two.data()};
        for (int block = 0; block < 16; ++block) {
            ws().arrangementEngine().processSyntheticInput(inputs, 2, left.data(), right.data(), 256, clock);
            clock += 256 / 44100.0;
        }
        return left.back();
    }
    double clock = 1.0;
};

int visibleNotices(juce::Component& root)
{
    int found = root.getComponentID() == "mixer.solo-status" && root.isVisible() ? 1 : 0;
    for (auto* child : root.getChildren())
        found += visibleNotices(*child);
    return found;
}

TEST(ListeningSolo, ASoloedBusIsHeardAloneAndTheSongStaysAsItWas)
{
    SoloDesk desk;
    desktop::Workspace& ws = desk.ws();
    const Song before = ws.currentSong();
    const std::size_t steps = ws.session().undoCount();
    const float voxAlone = desk.render(0.5f, 0.0f);
    const float gtrAlone = desk.render(0.0f, 0.25f);
    ASSERT_GT(std::abs(voxAlone), 0.05f);
    ASSERT_GT(std::abs(gtrAlone), 0.05f);

    struct Case {
        const char* node;
        std::vector<std::string> soloed;
        const char* status;
    } cases[]{
        {"bus", {"bus"}, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {"plate", {"bus", "plate"}, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {"plate", {"bus"}, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {"bus", {}, "Bus/return listening Solo cleared."},
        {"gone", {}, "That bus or return is no longer in this project."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " -> " + std::to_string(c.soloed.size()));
        ws.toggleRoutingSolo(c.node);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(ws.arrangementEngine().soloAudition(), c.soloed);
        for (const RoutingNode& node : ws.currentSong().routingNodes)
            EXPECT_EQ(ws.isRoutingSoloed(node.id), std::count(c.soloed.begin(), c.soloed.end(), node.id) == 1)
                << node.id;
        // The mixer follows at once: its master strip says a listening solo is active.
        EXPECT_EQ(visibleNotices(ws.mixerPanel()), c.soloed.empty() ? 0 : 1);
        if (c.soloed == std::vector<std::string>{"bus"}) {
            // Only what feeds the bus is heard: the guitar's input is gone from the output.
            EXPECT_NEAR(desk.render(0.5f, 0.25f), voxAlone, 1e-5f);
            EXPECT_NEAR(desk.render(0.0f, 0.25f), 0.0f, 1e-5f);
        }
    }
    EXPECT_NEAR(desk.render(0.5f, 0.25f), voxAlone + gtrAlone, 1e-5f);
    EXPECT_EQ(ws.currentSong(), before);
    EXPECT_EQ(ws.session().undoCount(), steps);
    EXPECT_FALSE(ws.session().hasUnsavedChanges());

    // While a job runs the command does nothing.
    const auto released = desk.holdJob();
    ws.toggleRoutingSolo("bus");
    EXPECT_TRUE(ws.arrangementEngine().soloAudition().empty());
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
}

} // namespace
} // namespace velmora
