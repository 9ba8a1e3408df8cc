/*
 * Checks which automation a song may hold and which targets a lane can reach. Most tests start
 * from the small valid song of automationSong, change one thing and compare the refusal text,
 * where an empty text means the song was accepted. Exact texts also reveal the order of the
 * checks, because a song with two problems must report the expected one. Value ranges and target
 * availability are tested on their own through automationValueRange and Song::hasAutomationTarget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/automation/automation_rules.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedBus;
using tests::routedSend;
using tests::routedTrack;

// Read mode and controller number keep their defaults, so the cases that need a bad one set it on
// the finished lane. An empty target id means the master channel.
AutomationLane lane(std::string id, std::string targetId, AutomationTarget target,
                    std::vector<AutomationPoint> points = {})
{
    AutomationLane l;
    l.id = std::move(id);
    l.targetId = std::move(targetId);
    l.target = static_cast<std::int32_t>(target);
    l.points = std::move(points);
    return l;
}

// Curve 0 is a known curve, so a point built here can be refused for its tick, value or id but not
// for its curve.
AutomationPoint point(std::int64_t tick, double value, std::string id = {})
{
    return AutomationPoint{.tick = tick, .value = value, .curve = 0, .id = std::move(id)};
}

// Eight bars of 4/4 (30,720 ticks), a MIDI track, an audio track and a bus.
Song automationSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tracks = {routedTrack("keys"), routedTrack("vox")};
    // Kind 1 makes this the audio track, the one channel of the song that is a track and yet
    // cannot take MIDI lanes.
    song.tracks[1].kind = 1;
    song.routingNodes = {routedBus("bus")};
    return song;
}

std::string validationRefusal(const Song& song)
{
    return refusalOf([&] { validateAutomation(song); });
}

TEST(AutomationRules, ValueRanges)
{
    struct Case {
        AutomationTarget target;
        double low, high;
    };
    const std::vector<Case> cases = {
        {AutomationTarget::Volume, 0, 2},
        {AutomationTarget::Pan, -1, 1},
        {AutomationTarget::Send, 0, 2},
        {AutomationTarget::PluginParameter, 0, 1},
        {AutomationTarget::MidiController, 0, 127},
        {AutomationTarget::PitchBend, -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(automationValueRange(c.target), std::make_pair(c.low, c.high));
    // A cast can carry a number that no target has, so the function must refuse numbers on both
    // sides of the known ones instead of returning some default range.
    EXPECT_EQ(refusalOf([] { automationValueRange(static_cast<AutomationTarget>(6)); }), "Unknown automation target.");
    EXPECT_EQ(refusalOf([] { automationValueRange(static_cast<AutomationTarget>(-1)); }), "Unknown automation target.");
}

TEST(AutomationRules, ValidatesLanesAndPoints)
{
    const auto volume = AutomationTarget::Volume;
    struct Case {
        const char* name;
        // Each change runs on a fresh song, so a case cannot be affected by the lanes of the case
        // before it.
        std::function<void(Song&)> change;
        std::string message;
    };
    // Each refused case breaks one rule and keeps the rest valid, so its message can come from
    // that rule alone. The NaN case needs care: comparisons with NaN are false, so a check written
    // as below low or above high would let it through.
    const std::vector<Case> cases = {
        {"valid lanes",
         [&](Song& s) {
             // Both limits are inclusive: tick 30720 is the very end of the song and still
             // allowed, and the values touch 0.0, 2.0, -1.0 and 1.0. The second lane also mixes a
             // named point with an unnamed one.
             s.automationLanes = {lane("a", "keys", volume, {point(0, 0.0), point(30720, 2.0)}),
                                  lane("b", "", AutomationTarget::Pan, {point(5, -1.0, "p"), point(6, 1.0)})};
         },
         ""},
        {"empty point ids repeat freely",
         [&](Song& s) {
             s.automationLanes = {lane("a", "", volume, {point(0, 1.0), point(1, 1.0)})};
         },
         ""},
        {"same point id in two lanes",
         [&](Song& s) {
             // Point ids need to be unique within their own lane, not across the song. Lane ids
             // are stricter, as the repeated lane id case shows.
             s.automationLanes = {lane("a", "", volume, {point(0, 1.0, "p")}),
                                  lane("b", "", volume, {point(0, 1.0, "p")})};
         },
         ""},
        {"empty lane id", [&](Song& s) { s.automationLanes = {lane("", "", volume)}; },
         "Automation lane IDs must be nonempty and unique."},
        {"repeated lane id",
         [&](Song& s) {
             // The two lanes have different targets, so the id alone makes them clash.
             s.automationLanes = {lane("a", "", volume), lane("a", "keys", volume)};
         },
         "Automation lane IDs must be nonempty and unique."},
        {"missing channel", [&](Song& s) { s.automationLanes = {lane("a", "gone", volume)}; },
         "Automation references a missing track/bus."},
        {"unknown target", [&](Song& s) { s.automationLanes = {lane("a", "", static_cast<AutomationTarget>(6))}; },
         "Unknown automation target."},
        {"negative target", [&](Song& s) { s.automationLanes = {lane("a", "", static_cast<AutomationTarget>(-1))}; },
         "Unknown automation target."},
        {"unknown read mode",
         [&](Song& s) {
             s.automationLanes = {lane("a", "", volume)};
             s.automationLanes[0].readMode = 2;
         },
         "Unknown automation read mode."},
        {"controller number on a volume lane",
         [&](Song& s) {
             s.automationLanes = {lane("a", "", volume)};
             // The controller number is checked on a volume lane too, although that lane has no
             // use for it. Code that changes a lane's target must therefore still leave a number
             // from 0 to 127 behind.
             s.automationLanes[0].controllerNumber = 200;
         },
         "Automation MIDI controller number must be 0–127."},
        {"negative controller number",
         [&](Song& s) {
             s.automationLanes = {lane("a", "keys", AutomationTarget::MidiController)};
             s.automationLanes[0].controllerNumber = -1;
         },
         "Automation MIDI controller number must be 0–127."},
        {"negative tick", [&](Song& s) { s.automationLanes = {lane("a", "", volume, {point(-1, 1.0)})}; },
         "Automation points must be strictly ordered inside the song."},
        {"past the song", [&](Song& s) { s.automationLanes = {lane("a", "", volume, {point(30721, 1.0)})}; },
         "Automation points must be strictly ordered inside the song."},
        {"two points at one tick",
         [&](Song& s) {
             // The points are identical, so the refusal shows that the order is strict: an equal
             // tick counts as out of order.
             s.automationLanes = {lane("a", "", volume, {point(10, 1.0), point(10, 1.0)})};
         },
         "Automation points must be strictly ordered inside the song."},
        {"volume above two", [&](Song& s) { s.automationLanes = {lane("a", "", volume, {point(0, 2.0001)})}; },
         "Automation value is outside its target range."},
        {"pan below minus one",
         [&](Song& s) { s.automationLanes = {lane("a", "", AutomationTarget::Pan, {point(0, -1.0001)})}; },
         "Automation value is outside its target range."},
        {"controller value 127.5",
         [&](Song& s) { s.automationLanes = {lane("a", "keys", AutomationTarget::MidiController, {point(0, 127.5)})}; },
         "Automation value is outside its target range."},
        {"value not a number", [&](Song& s) { s.automationLanes = {lane("a", "", volume, {point(0, NAN)})}; },
         "Automation value is outside its target range."},
        {"unknown curve",
         [&](Song& s) {
             s.automationLanes = {lane("a", "", volume, {point(0, 1.0)})};
             s.automationLanes[0].points[0].curve = 3;
         },
         "Unknown automation point curve."},
        {"repeated point id",
         [&](Song& s) {
             // The ticks differ and both values are in range, which leaves the shared id as the
             // reason.
             s.automationLanes = {lane("a", "", volume, {point(0, 1.0, "p"), point(1, 1.0, "p")})};
         },
         "Automation point IDs must be unique."},
    };
    for (const Case& c : cases) {
        Song song = automationSong();
        c.change(song);
        EXPECT_EQ(validationRefusal(song), c.message) << c.name;
    }
}

TEST(AutomationRules, LaneLimitIsCheckedBeforeAnyLane)
{
    Song song = automationSong();
    // All 4096 lanes automate the master volume, so the validation also accepts several lanes with
    // the same target.
    for (int i = 0; i < 4096; ++i)
        song.automationLanes.push_back(lane("lane-" + std::to_string(i), "", AutomationTarget::Volume));
    EXPECT_EQ(validationRefusal(song), "");
    // The extra lane has an empty id and a missing channel, and either would bring its own
    // message. Getting the count message instead proves that the limit is tested before any lane
    // is looked at.
    song.automationLanes.push_back(lane("", "gone", AutomationTarget::Volume));
    EXPECT_EQ(validationRefusal(song), "The project exceeds 4096 automation lanes.");
}

TEST(AutomationRules, PointLimitCountsAllLanesAfterEachLanesOwnChecks)
{
    Song song = automationSong();
    // Eight bars end at tick 30,720. Without a longer song the points up to tick 599,999 would be
    // refused for lying past the end, and the total would never be tested.
    song.explicitLengthTicks = 1'000'000;
    std::vector<AutomationPoint> points;
    points.reserve(600'000);
    for (std::int64_t i = 0; i < 600'000; ++i)
        points.push_back(point(i, 1.0));
    // Neither lane exceeds a million points by itself, but together they hold 1,200,000.
    song.automationLanes = {lane("a", "", AutomationTarget::Volume, points),
                            lane("b", "bus", AutomationTarget::Volume, points)};
    EXPECT_EQ(validationRefusal(song), "Automation exceeds one million points.");
    // The second lane's own points are checked before the total.
    song.automationLanes[1].points.back().value = 3.0;
    EXPECT_EQ(validationRefusal(song), "Automation value is outside its target range.");
    // Cutting the lane to 400,000 points also drops the bad last one. The total is then 600,000 +
    // 400,000, exactly one million, which is still accepted.
    song.automationLanes[1].points.resize(400'000);
    EXPECT_EQ(validationRefusal(song), "");
}

TEST(AutomationRules, TargetAvailability)
{
    // Plugins and sends are spread over track, bus and master under distinct ids, so a lookup on
    // the wrong channel cannot succeed by chance.
    Song song = automationSong();
    song.tracks[0].instrument = PluginState{.id = "synth", .instrument = true};
    song.tracks[0].effects = {PluginState{.id = "track-eq"}};
    song.tracks[0].sends = {routedSend("keys-send", "bus")};
    song.routingNodes[0].effects = {PluginState{.id = "bus-comp"}};
    // This send leads from the bus to keys. It counts as the bus's own, so a lane on keys cannot
    // automate it even though keys receives it.
    song.routingNodes[0].sends = {routedSend("bus-send", "keys", 1.0f, true)};
    song.masterEffects = {PluginState{.id = "limiter"}};

    struct Case {
        const char* target;
        AutomationTarget kind;
        const char* parameter;
        const char* slot;
        bool available;
    };
    // A plugin parameter needs a nonempty parameter id and a slot on the same channel, where the
    // instrument counts as well as the effects. The fixture lists no parameters for its plugins,
    // so any nonempty name in the table passes. MIDI targets need a MIDI track: audio track, bus
    // and master all fail.
    const std::vector<Case> cases = {
        {"", AutomationTarget::Volume, "", "", true},
        {"bus", AutomationTarget::Pan, "", "", true},
        {"gone", AutomationTarget::Volume, "", "", false},
        {"keys", AutomationTarget::MidiController, "", "", true},
        {"keys", AutomationTarget::PitchBend, "", "", true},
        {"vox", AutomationTarget::PitchBend, "", "", false},
        {"bus", AutomationTarget::MidiController, "", "", false},
        {"", AutomationTarget::PitchBend, "", "", false},
        {"keys", AutomationTarget::Send, "keys-send", "", true},
        {"keys", AutomationTarget::Send, "bus-send", "", false},
        {"bus", AutomationTarget::Send, "bus-send", "", true},
        {"", AutomationTarget::Send, "keys-send", "", false},
        {"keys", AutomationTarget::PluginParameter, "cutoff", "synth", true},
        {"keys", AutomationTarget::PluginParameter, "gain", "track-eq", true},
        {"keys", AutomationTarget::PluginParameter, "", "synth", false},
        {"keys", AutomationTarget::PluginParameter, "cutoff", "", false},
        {"keys", AutomationTarget::PluginParameter, "cutoff", "bus-comp", false},
        {"bus", AutomationTarget::PluginParameter, "ratio", "bus-comp", true},
        {"", AutomationTarget::PluginParameter, "ceiling", "limiter", true},
        {"", AutomationTarget::PluginParameter, "ceiling", "synth", false},
        {"keys", static_cast<AutomationTarget>(9), "", "", false},
    };
    for (const Case& c : cases) {
        // The lane is never added to the song, so availability can be asked before a lane exists
        // there. The unknown target 9 must give false, whereas automationValueRange refuses
        // unknown targets with a message.
        AutomationLane l = lane("a", c.target, c.kind);
        l.parameterId = c.parameter;
        l.slotId = c.slot;
        EXPECT_EQ(song.hasAutomationTarget(l), c.available)
            << c.target << " " << static_cast<int>(c.kind) << " " << c.parameter << " " << c.slot;
    }
}

} // namespace
} // namespace velmora
