/*
 * Runs edits on small in-memory songs and checks the fields they change, the track revisions they
 * raise and the exact text of each refusal. Refusals go through refusedEdit, which compares the
 * whole song before and after, so a refused edit must leave no partial change behind. Steps inside
 * a test mostly share one song and run in sequence: nodes, locks and revisions left by an earlier
 * step are the setup for the next. Moving or removing a step can therefore change which rule a
 * later edit meets first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "document/routing/automation_edits.h"
#include "document/routing/routing_edits.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedBus;
using tests::routedSend;
using tests::routedTrack;

// A track at this revision has no room for another increment, so an edit that would raise it has
// to be refused instead of wrapping to 0.
constexpr std::uint64_t maxRevision = std::numeric_limits<std::uint64_t>::max();

// Two tracks and a bus; track "a" sends to the bus.
Song routingSong()
{
    Song song;
    // Both tracks start at revision 0, so the tests expect exactly 1 after one successful edit.
    song.tracks = {routedTrack("a"), routedTrack("b")};
    song.tracks[0].sends = {routedSend("send-a", "bus")};
    song.routingNodes = {routedBus("bus")};
    return song;
}

// The refusal of an edit, checking that the song it refused is untouched.
template <class Edit>
std::string refusedEdit(Song& song, Edit edit)
{
    // The edit works on the song in place, so a full copy is needed to notice a partial change.
    const Song before = song;
    const std::string message = refusalOf([&] { edit(song); });
    // This is EXPECT because ASSERT cannot be used in a function that returns a value. The message
    // is streamed to show which refusal left a change.
    EXPECT_EQ(song, before) << message;
    return message;
}

// Reads the digits after the last hyphen. Searching from the end matters because the clock part
// may be negative: "bus--5-12" still gives 12.
std::uint64_t counterOf(const std::string& id)
{
    return std::stoull(id.substr(id.rfind('-') + 1));
}

TEST(RoutingEdits, IdentitiesCarryClockAndOneSharedCounter)
{
    // The clock part may carry a minus sign; the counter part starts at 1 or more and has no
    // leading zeros.
    const std::regex shape("(bus|send)-(-?[0-9]+)-([1-9][0-9]*)");
    const std::string first = makeRoutingId("bus-");
    const std::string second = makeRoutingId("send-");
    (void)makeAutomationId("automation-"); // its own counter, not this one
    const std::string third = makeRoutingId("bus-");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    // The checks are relative to the first identity, since other tests in the same process may
    // already have advanced the counter.
    EXPECT_EQ(counterOf(second), counterOf(first) + 1);
    EXPECT_EQ(counterOf(third), counterOf(second) + 1);
}

TEST(RoutingEdits, AddBusOrReturn)
{
    Song song = routingSong();
    // With an empty name the kind picks the default: 1 gives "Return" and 0 gives "Bus".
    const std::string returnId = addBusOrReturn(song, 1, "");
    const std::string busId = addBusOrReturn(song, 0, "");
    const std::string namedId = addBusOrReturn(song, 0, "Drums");
    // The starting bus plus three additions make 4. ASSERT stops here on a wrong count, before
    // indexes 1 to 3 are read.
    ASSERT_EQ(song.routingNodes.size(), 4u);
    // rfind with position 0 can match only at the start, so this is a prefix test. Returns share
    // the "bus-" prefix with buses.
    EXPECT_EQ(returnId.rfind("bus-", 0), 0u);
    EXPECT_EQ(song.routingNodes[1].name, "Return");
    EXPECT_EQ(song.routingNodes[1].kind, 1);
    EXPECT_EQ(song.routingNodes[2].name, "Bus");
    EXPECT_EQ(song.routingNodes[3].name, "Drums");
    RoutingNode expected;
    expected.id = busId;
    expected.name = "Bus";
    EXPECT_EQ(song.routingNodes[2], expected); // feeds the master at unity, no effects or sends
    EXPECT_NE(busId, namedId);

    EXPECT_EQ(refusedEdit(song, [](Song& s) { addBusOrReturn(s, 2, "Odd"); }), "Unknown bus/return type.");
    // Four nodes exist by now, so 60 more reach the limit; the next addition must fail and leave
    // the count at 64.
    while (song.routingNodes.size() < 64)
        addBusOrReturn(song, 0, "");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addBusOrReturn(s, 0, ""); }),
              "The project supports at most 64 buses/returns.");
    EXPECT_EQ(song.routingNodes.size(), 64u);
}

TEST(RoutingEdits, AddSend)
{
    Song song = routingSong();
    // The two flags are preFader and then sidechain. Enabled is not passed and is expected to come
    // out true.
    const std::string id = addSend(song, "b", "bus", 0.7f, true, false);
    EXPECT_EQ(id.rfind("send-", 0), 0u);
    EXPECT_EQ(song.tracks[1].sends,
              (std::vector<Send>{Send{
                  .id = id, .targetId = "bus", .gain = 0.7f, .preFader = true, .enabled = true, .sidechain = false}}));
    EXPECT_EQ(song.tracks[1].revision, 1u);

    // From a bus: no lock and no revision; a sidechain may feed a plain track.
    song.routingNodes.push_back(routedBus("fx"));
    // This connection stays in the song and is one half of the loop tried at the end of the test.
    addSend(song, "fx", "b", 1.0f, false, true);
    EXPECT_EQ(song.routingNodes[1].sends.size(), 1u);
    // Still 1 from b's own send: being the destination of a sidechain does not count as an edit of
    // the track.
    EXPECT_EQ(song.tracks[1].revision, 1u);

    song.tracks[0].locked = true;
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "a", "bus", 0.5f, false, false); }),
              "Unlock or unfreeze the track before changing its routing.");
    // The lock is lifted so that the next refusal can only come from the revision limit.
    song.tracks[0].locked = false;
    song.tracks[0].revision = maxRevision;
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "a", "bus", 0.5f, false, false); }),
              "The track has reached its revision limit.");
    // The sidechain flag makes a track an allowed destination, which leaves the self-connection as
    // the only fault.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "b", "b", 0.5f, false, true); }),
              "A routing connection cannot feed its own source.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "b", "a", 0.5f, false, false); }),
              "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track detector.");
    // NaN compares false against both bounds, so a check for "below 0 or above 2" would let it
    // through.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "b", "bus", NAN, false, false); }),
              "Send gain must be between 0 and 2.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "b", "gone", 0.5f, false, false); }),
              "A send references a missing destination.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "gone", "bus", 0.5f, false, false); }),
              "Select an existing source track or bus.");
    // The fx bus sidechains track b; b feeding it would close a loop.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addSend(s, "b", "fx", 0.5f, false, false); }),
              "Routing would create an audio or sidechain feedback cycle.");
}

TEST(RoutingEdits, RemoveSend)
{
    Song song = routingSong();
    removeSend(song, "a", "send-a");
    EXPECT_TRUE(song.tracks[0].sends.empty());
    EXPECT_EQ(song.tracks[0].revision, 1u);
    EXPECT_EQ(refusedEdit(song, [](Song& s) { removeSend(s, "a", "send-a"); }), "The selected send no longer exists.");

    // A fresh song is needed because the first one has already lost its send.
    Song locked = routingSong();
    locked.tracks[0].locked = true;
    EXPECT_EQ(refusedEdit(locked, [](Song& s) { removeSend(s, "a", "send-a"); }),
              "Unlock or unfreeze the track before changing its routing.");
}

TEST(RoutingEdits, EditTrackSend)
{
    Song song = routingSong();
    // A copy, standing for the state a control read when it was opened. The edit is accepted only
    // while the stored send still equals it.
    const Send previous = song.tracks[0].sends[0];
    Send edited = previous;
    edited.gain = 1.5f;
    edited.preFader = true;

    // Equal old and new values are no edit, so the revision stays 0.
    editTrackSend(song, "a", previous, previous);
    EXPECT_EQ(song.tracks[0].revision, 0u);
    editTrackSend(song, "a", previous, edited);
    EXPECT_EQ(song.tracks[0].sends[0], edited);
    EXPECT_EQ(song.tracks[0].revision, 1u);

    // The control still holds the old state: the send changed meanwhile.
    Send again = previous;
    // 0.1 is a valid gain, so only the outdated previous state can cause the refusal: the stored
    // gain is now 1.5.
    again.gain = 0.1f;
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { editTrackSend(s, "a", previous, again); }),
              "This send changed. Open its controls again.");
    Send renamed = edited;
    renamed.id = "other";
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { editTrackSend(s, "a", edited, renamed); }),
              "An edited send must retain its stable identity.");
    // Both sides carry the same empty id, so comparing them with each other finds no difference;
    // the empty id itself must be refused.
    Send anonymous = edited;
    anonymous.id.clear();
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { editTrackSend(s, "a", anonymous, anonymous); }),
              "An edited send must retain its stable identity.");
    Send tooLoud = edited;
    tooLoud.gain = 3.0f;
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { editTrackSend(s, "a", edited, tooLoud); }),
              "Send gain must be between 0 and 2.");
    // A send that is not on the track gives the same message as one that changed.
    Send gone = edited;
    gone.id = "gone";
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { editTrackSend(s, "a", gone, gone); }),
              "This send changed. Open its controls again.");
}

TEST(RoutingEdits, SetChannelOutput)
{
    Song song = routingSong();
    song.routingNodes.push_back(routedBus("bus-2"));
    setChannelOutput(song, "b", "bus");
    EXPECT_EQ(song.tracks[1].outputId, "bus");
    EXPECT_EQ(song.tracks[1].revision, 1u);

    // Already there: nothing changes, even on a locked track.
    song.tracks[1].locked = true;
    const Song before = song;
    setChannelOutput(song, "b", "bus");
    EXPECT_EQ(song, before);
    // The track's output is "bus", so an empty id is a real change and the lock applies, unlike
    // the repeated call above.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "b", ""); }),
              "Unlock or unfreeze the track before changing its routing.");
    song.tracks[1].locked = false;
    song.tracks[1].revision = maxRevision;
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "b", ""); }),
              "The track has reached its revision limit.");

    // This leaves bus feeding bus-2, so the reverse connection tried next would close a loop.
    setChannelOutput(song, "bus", "bus-2");
    EXPECT_EQ(song.routingNodes[0].outputId, "bus-2");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "bus-2", "bus"); }),
              "Routing would create an audio or sidechain feedback cycle.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "a", "b"); }),
              "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track detector.");
    // The destination is also a track, yet the self-connection message is expected, so that rule
    // has to be tested before the one about destination kinds.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "a", "a"); }),
              "A routing connection cannot feed its own source.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "bus", "gone"); }),
              "A routing connection references a missing destination.");
    EXPECT_EQ(refusedEdit(song, [](Song& s) { setChannelOutput(s, "gone", ""); }),
              "The source track/bus no longer exists.");
}

TEST(RoutingEdits, RemoveBusOrReturnClearsEveryReference)
{
    Song song = routingSong();
    song.routingNodes.push_back(routedBus("bus-2", "bus"));
    // Index 1 is bus-2 here. Once the first node is removed it moves to index 0, where the checks
    // below look for it.
    song.routingNodes[1].sends = {routedSend("send-2", "bus")};
    song.tracks[0].outputId = "bus"; // output and send at the bus: one revision
    // Track b refers to the bus twice, from the sampler's own source and from the kick pad, and
    // must still gain only one revision. The snare points to bus-2 and must keep it.
    song.tracks[1].sampler.emplace();
    song.tracks[1].sampler->source.output = "bus";
    SamplerPad kick;
    kick.note = 36;
    kick.source.output = "bus";
    SamplerPad snare;
    snare.note = 38;
    snare.source.output = "bus-2";
    song.tracks[1].sampler->pads = {kick, snare};
    AutomationLane busVolume;
    busVolume.id = "lane-bus";
    busVolume.targetId = "bus";
    AutomationLane trackSend;
    trackSend.id = "lane-send";
    trackSend.targetId = "a";
    trackSend.target = static_cast<std::int32_t>(AutomationTarget::Send);
    trackSend.parameterId = "send-a";
    song.automationLanes = {busVolume, trackSend};

    // One locked track that refers to the bus is enough to refuse the whole removal, including the
    // changes to the unlocked track.
    Song locked = song;
    locked.tracks[0].locked = true;
    EXPECT_EQ(refusedEdit(locked, [](Song& s) { removeBusOrReturn(s, "bus"); }),
              "Unlock or unfreeze the track before changing its routing.");

    removeBusOrReturn(song, "bus");
    ASSERT_EQ(song.routingNodes.size(), 1u);
    EXPECT_EQ(song.routingNodes[0].outputId, "");
    EXPECT_TRUE(song.routingNodes[0].sends.empty());
    EXPECT_EQ(song.tracks[0].outputId, "");
    EXPECT_TRUE(song.tracks[0].sends.empty());
    EXPECT_EQ(song.tracks[0].revision, 1u);
    EXPECT_EQ(song.tracks[1].sampler->source.output, "");
    EXPECT_EQ(song.tracks[1].sampler->pads[0].source.output, "");
    EXPECT_EQ(song.tracks[1].sampler->pads[1].source.output, "bus-2");
    EXPECT_EQ(song.tracks[1].revision, 1u);
    // The bus's own lanes go; a lane naming the removed send stays, shown as unavailable.
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, "lane-send");
    EXPECT_FALSE(song.hasAutomationTarget(song.automationLanes[0]));

    EXPECT_EQ(refusedEdit(song, [](Song& s) { removeBusOrReturn(s, "bus"); }), "The bus/return no longer exists.");
    // A track that did not refer to the bus keeps its revision even when locked.
    Song other = routingSong();
    other.tracks[1].locked = true;
    removeBusOrReturn(other, "bus");
    EXPECT_EQ(other.tracks[1].revision, 0u);
}

} // namespace
} // namespace velmora
