/*
 * Builds takes by hand, sends them through applyRecoveredMidi or mergeSharedKitTakes and checks
 * what comes out: a refusal text, the merged streams or a small song. The takes name their
 * destinations by the track ids of recordedSong, so both have to be changed together. The recover
 * helper joins the two with a fresh song per call and passes placeOnTrack as the placement step.
 * Refusals are compared as whole messages, so a change of wording fails here too.
 */
#include "desktop/takes/recording/midi_take_recovery.h"
#include "model/song.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

Track trackOf(const std::string& id, std::int32_t kind = 0)
{
    Track track;
    track.id = id;
    track.name = id;
    track.kind = kind;
    return track;
}

// A kit with two pads, a plain keys track sending to a bus with its own output,
// an audio track and an unrelated instrument.
Song recordedSong()
{
    Song song;
    // This is 30720 ticks, eight spans of 3840; the recovery project is later expected to report
    // arrangementBars of 8.
    song.explicitLengthTicks = 8 * 3840;
    song.tempos = {TempoPoint{}};
    Track kit = trackOf("kit");
    kit.sharedKit = true;
    kit.instrument = PluginState{};
    kit.instrument->id = "instrument";
    kit.instrument->name = "Velmora Drum Synth";
    kit.instrument->format = "Velmora";
    kit.instrument->identifier = "velmora.instrument.drumsynth";
    kit.instrument->instrument = true;
    kit.instrument->descriptionXml = "<PLUGIN name=\"Velmora Drum Synth\"/>";
    Track padA = trackOf("pad-a");
    // The pads point to the kit by its id. This link makes their controllers and bends shared, and
    // it brings the kit along when a pad is recovered.
    padA.sharedKitOwnerId = "kit";
    padA.kitPadNote = 38;
    // Muted here so that the project test can show a recovered destination being unmuted; the lock
    // on the keys track below serves the same purpose.
    padA.muted = true;
    Track padB = trackOf("pad-b");
    padB.sharedKitOwnerId = "kit";
    padB.kitPadNote = 38 + 2;
    Track keys = trackOf("keys");
    keys.sends.push_back({"s1", "bus-1"});
    keys.locked = true;
    keys.notes.push_back(Note{0, 960});
    song.tracks = {kit, padA, padB, keys, trackOf("audio", 1), trackOf("other")};
    RoutingNode bus1;
    bus1.id = "bus-1";
    // The chain keys, bus-1, bus-2 makes the recovery follow outputs beyond the first bus. No
    // track or bus leads to bus-3, so it has to be dropped.
    bus1.outputId = "bus-2";
    RoutingNode bus2;
    bus2.id = "bus-2";
    RoutingNode unrelated;
    unrelated.id = "bus-3";
    song.routingNodes = {bus1, bus2, unrelated};
    MidiPattern pattern;
    pattern.id = "pattern-1";
    song.patterns.push_back(pattern);
    return song;
}

MidiTakePass take(const std::string& track, std::vector<ControllerEvent> controllers = {},
                  std::vector<AutomationPoint> bends = {}, bool note = true)
{
    // With note set to false and no streams given, the pass holds no events at all, which is how
    // the cases below make an empty take.
    MidiTakePass pass;
    pass.trackId = track;
    if (note)
        pass.recorded.notes.push_back(Note{0, 240, track == "pad-b" ? 40 : 38}); // a pad plays only its own note
    pass.recorded.controllerEvents = std::move(controllers);
    pass.recorded.pitchWheelPoints = std::move(bends);
    return pass;
}

// Stands in for the kept-take placement: the notes and controllers go onto the track.
void placeOnTrack(Song& song, Track track, const RecordedMidi& recorded, std::int64_t, std::size_t index)
{
    // The track arrives by value, so it is changed here and then written back into its slot. Pitch
    // bends are not copied, which is why the tests look for them in merged takes or in refusals
    // and not in the recovered song.
    track.notes = recorded.notes;
    track.controllers = recorded.controllerEvents;
    song.tracks[index] = track;
}

Song recover(const std::vector<MidiTakePass>& takes)
{
    return applyRecoveredMidi(recordedSong(), takes, 0, placeOnTrack);
}

TEST(MidiTakeRecovery, RefusesTakesThatCannotBeRecoveredTogether)
{
    // The streams in a pair differ in one value, here 20 against 21 at tick 480, so a comparison
    // that looked at ticks or controller numbers alone would miss the conflict.
    const std::vector<ControllerEvent> modulation = {{0, 1, 10}, {480, 1, 20}};
    const std::vector<ControllerEvent> otherModulation = {{0, 1, 10}, {480, 1, 21}};
    // Controllers 0 and 32 are the two halves of a MIDI bank select. They share tick 0, so their
    // order in the list carries meaning.
    const std::vector<ControllerEvent> bank = {{0, 0, 1}, {0, 32, 2}};
    const std::vector<ControllerEvent> otherBank = {{0, 0, 1}, {0, 32, 3}};
    // NaN is unequal even to itself, so two pads with the same NaN bend at the same tick still
    // count as conflicting.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<MidiTakePass> takes;
        std::string refusal;
    };
    // The first row has an empty second take and still expects the duplicate message, so
    // duplicates must be looked for before empty takes are dropped. In the reset row one pad has
    // controllers and the other has bends: controller 121 resets the bend as well, so comparing
    // like with like would not find this conflict. The last two rows must go through without a
    // refusal.
    const Case cases[] = {
        {"two takes on one destination, one empty",
         {take("keys"), take("keys", {}, {}, false)},
         "A MIDI recording group contains a duplicate destination. All takes are retained."},
        {"a take without destination", {take("")}, "A recorded MIDI destination is missing. All takes are retained."},
        {"only empty takes", {take("keys", {}, {}, false)}, "There are no recorded MIDI events to recover."},
        {"a vanished track",
         {take("gone")},
         "The armed MIDI track no longer exists. The take is retained for recovery."},
        {"an audio track", {take("audio")}, "Recover a MIDI take on its instrument track or named drum part."},
        {"the kit track itself", {take("kit")}, "Recover a MIDI take on its instrument track or named drum part."},
        {"pads with different modulation",
         {take("pad-a", modulation), take("pad-b", otherModulation)},
         "Armed pads recorded conflicting shared-kit controller streams. All takes are retained; recover them "
         "separately or resolve the kit-wide control before keeping them together."},
        {"pads with different bank selects",
         {take("pad-a", bank), take("pad-b", otherBank)},
         "Armed pads recorded conflicting ordered shared-kit controller streams. Bank select, RPN/NRPN, data entry "
         "and reset messages cannot be reordered or merged between inputs. All takes are retained for separate "
         "recovery."},
        {"pads with different pitch bends",
         {take("pad-a", {}, {{0, 0.5}}), take("pad-b", {}, {{0, 0.25}})},
         "Armed pads recorded conflicting shared-kit pitch-bend streams. All takes are retained; recover them "
         "separately rather than choosing one pad's expression."},
        {"a NaN bend never matches",
         {take("pad-a", {}, {{0, nan}}), take("pad-b", {}, {{0, nan}})},
         "Armed pads recorded conflicting shared-kit pitch-bend streams. All takes are retained; recover them "
         "separately rather than choosing one pad's expression."},
        {"a reset against another pad's bend",
         {take("pad-a", {{0, 121, 0}}), take("pad-b", {}, {{0, 0.5}})},
         "A shared-kit reset conflicts with another armed pad's expression. All takes are retained for separate "
         "recovery."},
        {"a pad of a kit", {take("pad-a")}, ""},
        {"identical bank selects merge", {take("pad-a", bank), take("pad-b", bank)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { recover(c.takes); }, ""), c.refusal);
    }
}

TEST(MidiTakeRecovery, KitWideStreamsSurviveOnceOnThePadThatSortsFirst)
{
    const std::vector<ControllerEvent> modulation = {{0, 1, 10}, {480, 1, 20}};
    // Listed in reverse: the pad whose identity sorts first keeps the stream.
    const auto merged = mergeSharedKitTakes(
        recordedSong(), {take("pad-b", modulation, {{0, 0.5}}), take("pad-a", modulation, {{0, 0.5}})});
    // Both takes stay, in the order they were given: index 0 is pad-b, which loses its streams,
    // and index 1 is pad-a, which keeps them.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[0].recorded.controllerEvents.empty());
    EXPECT_TRUE(merged[0].recorded.pitchWheelPoints.empty());
    EXPECT_EQ(merged[1].recorded.controllerEvents, modulation);
    EXPECT_EQ(merged[1].recorded.pitchWheelPoints.size(), 1u);
}

TEST(MidiTakeRecovery, RecoveryProjectKeepsOnlyWhatTheTakesNeed)
{
    // The keys take comes first here, yet the tracks are expected in the order of the song, with
    // pad-b present although it has no take.
    const Song result = recover({take("keys"), take("pad-a", {{0, 1, 10}})});
    std::vector<std::string> tracks, nodes;
    for (const Track& track : result.tracks)
        tracks.push_back(track.id);
    for (const RoutingNode& node : result.routingNodes)
        nodes.push_back(node.id);
    // The kit comes with every pad; the bus the keys send to comes with its output.
    EXPECT_EQ(tracks, (std::vector<std::string>{"kit", "pad-a", "pad-b", "keys"}));
    EXPECT_EQ(nodes, (std::vector<std::string>{"bus-1", "bus-2"}));
    EXPECT_EQ(result.title, "Recorded MIDI takes");
    EXPECT_TRUE(result.patterns.empty());
    EXPECT_EQ(result.arrangementBars, 8);
    // Index 3 relies on the track order checked above: kit, pad-a, pad-b, keys.
    const Track& keys = result.tracks[3];
    EXPECT_FALSE(keys.locked);
    ASSERT_EQ(keys.notes.size(), 1u); // only the take: the track's own notes were cleared
    // The helper gives pitch 38 to a take for any track but pad-b.
    EXPECT_EQ(keys.notes[0].pitch, 38);
    EXPECT_FALSE(result.tracks[1].muted); // a destination is heard
    EXPECT_EQ(result.tracks[1].controllers.size(), 1u);
}

} // namespace
} // namespace velmora
