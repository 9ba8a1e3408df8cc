/*
 * Compares the song as it was when a take began with the song as it is now, and expects a refusal
 * when something the armed track sounds through has changed. Each check edits a copy of the start
 * song and passes both to verifyMidiTakeContext. That call throws with a text naming the kind of
 * change, or returns quietly when the edit lies off the path.
 */
#include <gtest/gtest.h>

#include "recording_rules/midi_take_context.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

// "keys" sends to bus "fx", which feeds return "verb"; "other" is a bus nothing reaches.
Song pathSong()
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "c1", 0);
    RoutingNode fx;
    fx.id = "fx";
    fx.name = "FX";
    Send toVerb;
    toVerb.id = "fx-send";
    toVerb.targetId = "verb";
    fx.sends.push_back(toVerb);
    RoutingNode verb;
    verb.id = "verb";
    verb.name = "Verb";
    RoutingNode other;
    other.id = "other";
    other.name = "Other";
    // The cases below edit these nodes by index: 0 is "fx", 1 is "verb" and 2 is "other".
    song.routingNodes = {fx, verb, other};
    Send send;
    send.id = "keys-send";
    send.targetId = "fx";
    song.tracks[0].sends.push_back(send);
    return song;
}

// Builds a lane with a single point at tick 0. The target is a track id, or an empty string for a
// master lane, which counts as part of every armed track's path.
AutomationLane laneOn(const std::string& id, const std::string& target)
{
    AutomationLane lane;
    lane.id = id;
    lane.targetId = target;
    lane.points = {AutomationPoint{0, 0.5, 0, {}}};
    return lane;
}

TEST(VerifyMidiTakeContext, NamesTheFirstChangeOnTheArmedSoundPath)
{
    const std::string changed =
        "The armed track or a downstream sound source changed during this take. The take is retained for recovery.";
    const struct {
        const char* name;
        // Makes one change to the current song; the start song is left alone.
        std::function<void(Song&)> edit;
        // Empty where the change must be let through.
        std::string refusal;
    } cases[] = {
        {"tempo", [](Song& s) { s.settings.baseTempo = 121.0; },
         "The arrangement length or tempo changed during this take. The take is retained for recovery."},
        {"meter",
         [](Song& s) {
             // Replaces the whole meter list with 3/4 from tick 0. A bar shrinks from 3840 to 2880
             // ticks, so the arrangement no longer covers the same time.
             s.meters = {MeterPoint{0, 3, 4, {}}};
         },
         "The arrangement length or tempo changed during this take. The take is retained for recovery."},
        {"muted armed track", [](Song& s) { s.tracks[0].muted = true; }, changed},
        {"deleted armed track", [](Song& s) { s.tracks.erase(s.tracks.begin()); },
         "The armed MIDI track no longer exists. The take is retained for recovery."},
        {"renamed source pattern", [](Song& s) { s.patterns[0].name = "Renamed"; },
         "A source pattern changed during this take. The take is retained for recovery."},
        {"bus on the send path", [](Song& s) { s.routingNodes[0].gain = 0.5f; },
         "The take's bus, return or routing changed. The take is retained for recovery."},
        {"return reached through the bus", [](Song& s) { s.routingNodes[1].muted = true; },
         "The take's bus, return or routing changed. The take is retained for recovery."},
        {"bus off the path", [](Song& s) { s.routingNodes[2].gain = 0.5f; }, ""},
        {"master lane", [](Song& s) { s.automationLanes.push_back(laneOn("m", "")); },
         "Automation on the armed sound path changed during this take. The take is retained for recovery."},
        {"lane of the armed track", [](Song& s) { s.automationLanes.push_back(laneOn("k", "keys")); },
         "Automation on the armed sound path changed during this take. The take is retained for recovery."},
        {"lane of an unrelated track", [](Song& s) { s.automationLanes.push_back(laneOn("b", "bass")); }, ""},
        {"unrelated track", [](Song& s) { s.tracks[2].muted = true; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case keeps one edit from hiding or causing the refusal of the next.
        const Song start = pathSong();
        Song current = start;
        c.edit(current);
        // The armed track is named by id, not index. After the case that erases track 0, another
        // track sits there, and the lookup must still report "keys" as missing.
        EXPECT_EQ(tests::refusalText<std::invalid_argument>([&] { verifyMidiTakeContext(current, start, "keys"); }),
                  c.refusal);
    }
}

TEST(VerifyMidiTakeContext, ADrumPartsKitAndItsOtherPartsAreOnThePath)
{
    Song start = tests::clipSong();
    start.tracks[2].sharedKit = true; // "bass" is the kit
    Track part = tests::unityMidiTrack("snare", "Snare");
    part.sharedKitOwnerId = "bass";
    part.kitPadNote = 38;
    start.tracks.push_back(part);
    // Copied once the owner is set, so it belongs to "bass" too; it needs its own id and pad note
    // to be a second part.
    Track sibling = part;
    sibling.id = "kick";
    sibling.kitPadNote = 36;
    start.tracks.push_back(sibling);
    Song current = start;
    // The tracks are now three from the fixture, "snare" at 3 and "kick" at 4. The armed part
    // itself is untouched, so a refusal can come only through the shared kit.
    current.tracks[4].gain = 0.5f; // the other part of the same kit
    EXPECT_EQ(tests::refusalText<std::invalid_argument>([&] { verifyMidiTakeContext(current, start, "snare"); }),
              "The armed track or a downstream sound source changed during this take. The take is retained for "
              "recovery.");
    // The same edited song passes for "keys", because the kit and its parts are not on that
    // track's path.
    EXPECT_EQ(tests::refusalText<std::invalid_argument>([&] { verifyMidiTakeContext(current, start, "keys"); }), "");
}

} // namespace
} // namespace velmora
