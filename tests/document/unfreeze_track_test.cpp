/*
 * Checks that unfreezing a track folds the rendered audio track back into its MIDI source and
 * repairs whatever pointed at either one. Each test builds a song with frozenWithLinks, changes it
 * as a user might while the track is frozen, calls unfreezeTrack with the pair's id and inspects
 * the resulting song. The success cases follow the mix, the sends, the automation lanes and the
 * sidechains; the last test compares whole songs to show that a refusal changes nothing. Indices
 * matter throughout, because removing the audio track moves later tracks down by one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "document/freeze/unfreeze_track.h"
#include "model/audio/frozen_track_rules.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace tests;

// Returns the text of the std::invalid_argument that unfreezeTrack throws. The empty fallback
// stands for a call that threw nothing, so a missing refusal fails the comparison with the
// expected message.
std::string refusalOf(Song& song, const std::string& pairId)
{
    return tests::refusalOf<std::invalid_argument>([&] { unfreezeTrack(song, pairId); }, "");
}

// Writes each lane as "id@target" in song order, so that one vector comparison covers which lanes
// survive, which track owns them and where they sit.
std::vector<std::string> laneIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const AutomationLane& lane : song.automationLanes)
        ids.push_back(lane.id + "@" + lane.targetId);
    return ids;
}

// The fixture with another track "t1" and a bus, and what a freeze writes: the
// source's volume lane "vol" cloned as "cvol", its send "s1" copied as "fs1", and a
// sidechain send of t1 retargeted from the source to the audio track.
Song frozenWithLinks()
{
    Song song = frozenSong();
    song.tracks[0].locked = true;
    Track other;
    other.id = "t1";
    other.name = "Other";
    other.role = 4;
    other.sends.push_back(Send{.id = "sc", .targetId = "frz", .sidechain = true});
    song.tracks.push_back(other);
    song.routingNodes.push_back(RoutingNode{.id = "bus-1", .name = "Reverb"});
    song.tracks[0].sends.push_back(Send{.id = "s1", .targetId = "bus-1"});
    song.tracks[1].sends.push_back(Send{.id = "fs1", .targetId = "bus-1"});
    song.automationLanes = {
        AutomationLane{.id = "vol", .targetId = "src", .points = {AutomationPoint{.tick = 0, .value = 0.5}}},
        AutomationLane{.id = "cc",
                       .targetId = "src",
                       .target = static_cast<std::int32_t>(AutomationTarget::MidiController),
                       .controllerNumber = 1},
        AutomationLane{.id = "t1-vol", .targetId = "t1"},
        AutomationLane{.id = "cvol", .targetId = "frz", .points = {AutomationPoint{.tick = 0, .value = 0.5}}},
    };
    FrozenTrackPair& pair = song.frozenTracks[0];
    // The source is locked now, but the pair records that it was unlocked before the freeze. The
    // two values differ on purpose: an unfreeze that merely kept the current lock would be caught.
    pair.sourceLocked = false;
    pair.clonedAutomation = {"cvol"};
    pair.frozenAutomationLinks = {{"vol", "cvol"}};
    pair.frozenSendLinks = {{"s1", "fs1"}};
    // The entry names the track, its send and the target to give back, so "sc" of "t1" can return
    // from "frz" to "src".
    pair.frozenSendTargets = {{"t1", "sc", "src"}};
    return song;
}

TEST(UnfreezeTrack, SourceTakesTheMixOfTheFrozenTrack)
{
    Song song = frozenWithLinks();
    ASSERT_NO_THROW(validateFrozenTracks(song));
    Track& audio = song.tracks[1];
    audio.gain = 0.3f;
    audio.pan = 0.4f;
    audio.muted = false;
    PluginState eq;
    eq.id = "eq";
    eq.name = "EQ";
    eq.descriptionXml = "<VELMORA effect=\"eq\"/>";
    eq.format = "Velmora";
    eq.identifier = "velmora.stock.eq";
    audio.effects.push_back(eq);
    audio.outputId = "bus-1";
    audio.sends.push_back(Send{.id = "new", .targetId = "bus-1"});

    unfreezeTrack(song, "freeze-1");
    // Three tracks become two: "src" keeps index 0, "frz" goes, and "t1" moves from index 2 to 1,
    // which is why the sidechain is looked up in tracks[1] below.
    ASSERT_EQ(song.tracks.size(), 2u);
    const Track& source = song.tracks[0];
    EXPECT_EQ(source.id, "src");
    EXPECT_EQ(source.gain, 0.3f);
    EXPECT_EQ(source.pan, 0.4f);
    EXPECT_FALSE(source.muted) << "mute comes from the audio track";
    EXPECT_FALSE(source.locked) << "the lock returns to what it was before the freeze";
    EXPECT_EQ(source.effects, std::vector<PluginState>{eq});
    EXPECT_EQ(source.outputId, "bus-1");
    ASSERT_EQ(source.sends.size(), 2u);
    EXPECT_EQ(source.sends[0].id, "s1") << "a copied send returns to its identity";
    EXPECT_EQ(source.sends[1].id, "new") << "a send added while frozen keeps its own";
    EXPECT_TRUE(song.frozenTracks.empty());
    EXPECT_EQ(song.tracks[1].sends[0].targetId, "src") << "the retargeted sidechain points to the source again";
}

TEST(UnfreezeTrack, LanesReturnToTheirPlaces)
{
    Song song = frozenWithLinks();
    // Lane 3 is the clone "cvol". Its edited value 0.9 must end up in lane 0 under the id "vol",
    // replacing the 0.5 that the source lane held.
    song.automationLanes[3].points = {AutomationPoint{.tick = 0, .value = 0.9}};
    song.automationLanes.push_back(AutomationLane{.id = "late",
                                                  .targetId = "frz",
                                                  .target = static_cast<std::int32_t>(AutomationTarget::Send),
                                                  .parameterId = "fs1"});
    unfreezeTrack(song, "freeze-1");
    EXPECT_EQ(laneIds(song), (std::vector<std::string>{"vol@src", "cc@src", "t1-vol@t1", "late@src"}));
    EXPECT_EQ(song.automationLanes[0].points[0].value, 0.9) << "edits made while frozen are kept";
    EXPECT_EQ(song.automationLanes[3].parameterId, "s1") << "a send lane names the restored send";

    Song deleted = frozenWithLinks();
    // With "cvol" gone, "vol" must go too: the deletion counts as an edit of the linked source
    // lane. "cc" has no link and stays.
    deleted.automationLanes.pop_back(); // the clone was deleted while frozen
    unfreezeTrack(deleted, "freeze-1");
    EXPECT_EQ(laneIds(deleted), (std::vector<std::string>{"cc@src", "t1-vol@t1"}));
}

TEST(UnfreezeTrack, SidechainsMadeWhileFrozenMoveToTheSource)
{
    Song song = frozenWithLinks();
    song.routingNodes.push_back(RoutingNode{.id = "bus-2", .name = "Duck"});
    // Neither this bus send nor "sc2" has an entry in frozenSendTargets, so they can be moved only
    // because they point at the audio track.
    song.routingNodes[1].sends.push_back(Send{.id = "bus-sc", .targetId = "frz", .sidechain = true});
    song.tracks[2].sends.push_back(Send{.id = "sc2", .targetId = "frz", .sidechain = true});
    unfreezeTrack(song, "freeze-1");
    EXPECT_EQ(song.routingNodes[1].sends[0].targetId, "src");
    EXPECT_EQ(song.tracks[1].sends[0].targetId, "src");
    EXPECT_EQ(song.tracks[1].sends[1].targetId, "src");
}

TEST(UnfreezeTrack, RefusalsLeaveTheSongUnchanged)
{
    Song song = frozenWithLinks();
    // A full copy taken before the call lets the equality check cover every compared field of the
    // song, not just the tracks.
    const Song before = song;
    EXPECT_EQ(refusalOf(song, "freeze-9"), "The selected freeze link no longer exists.");
    EXPECT_EQ(song, before);

    Song gone = frozenWithLinks();
    gone.tracks.erase(gone.tracks.begin() + 1);
    const Song goneBefore = gone;
    EXPECT_EQ(refusalOf(gone, "freeze-1"), "The frozen source/audio track no longer exists.");
    EXPECT_EQ(gone, goneBefore);

    // Another pair that is broken fails the rules after the unfreeze.
    Song broken = frozenWithLinks();
    broken.tracks.push_back(frozenSource("src2"));
    broken.tracks.push_back(frozenAudioTrack("frz2"));
    broken.frozenTracks.push_back(frozenPair("freeze-2", "src2", "frz2"));
    // Index 3 is "src2", after "src", "frz" and "t1". Unlocking it breaks the second pair while
    // the request names the first, so the refusal arises late and the work already done on
    // "freeze-1" must not show in the song.
    broken.tracks[3].locked = false;
    const Song brokenBefore = broken;
    EXPECT_EQ(refusalOf(broken, "freeze-1"),
              "A frozen pair must retain its muted locked MIDI source and rendered audio.");
    EXPECT_EQ(broken, brokenBefore);
}

} // namespace
} // namespace velmora
