/*
 * Checks when an edited song can keep the loaded graph, and how automation lanes are tied to
 * plug-in parameters. The compatibility tests prepare one base song, edit copies of it and ask
 * matchesLoadedGraph whether the prepared schedule still fits, with or without a table of pending
 * preset changes. The binding test builds ScheduleData by hand, runs bindAutomationParameters over
 * it and reduces each channel's result to one Outcome. Both tables depend on position: edits reach
 * tracks and nodes by index, and expected outcomes follow the channel order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/schedule/schedule_compatibility.h"
#include "engine/schedule/schedule_preparation.h"
#include "tests/engine/schedule/schedule_fixtures.h"

namespace velmora {
namespace {

using namespace tests;

// The id also supplies the name and the path, so two slots made with the same id start out equal
// and a case can change one field, such as the state, on its own.
PluginState slot(const std::string& id, bool instrument = false)
{
    PluginState state;
    state.id = id;
    state.name = id;
    state.format = "VST3";
    state.identifier = "/usr/lib/vst3/" + id + ".vst3";
    state.state = "AAAA";
    state.instrument = instrument;
    return state;
}

// Two tracks (an instrument with an insert and a send, a sampler on a bus), a bus and a
// return with an insert.
Song graphSong()
{
    Song song = songOfBars(4);
    RoutingNode bus;
    bus.id = "bus-00000000000000000000000000000001";
    bus.name = "Drums";
    RoutingNode ret;
    ret.id = "bus-00000000000000000000000000000002";
    ret.name = "Reverb";
    ret.kind = 1;
    ret.effects = {slot("hall")};
    // Order matters: the cases reach the bus as routingNodes[0] and the return as routingNodes[1].
    // The nodes are copied here, so later changes to the locals would not reach the song.
    song.routingNodes = {bus, ret};

    // Finish with this reference before adding the next track: growing song.tracks can move its
    // elements and leave it dangling.
    Track& keys = addTrack(song, "keys");
    keys.instrument = slot("synth", true);
    keys.effects = {slot("eq")};
    keys.sends = {Send{"send-00000000000000000000000000000001", ret.id, 0.4f, false, true, false}};
    keys.notes = {note(0, 480, 60)};
    // Two cases need this row: changing its mute keeps the graph, while changing its name does
    // not.
    keys.stepRows[36] = StepRow{"Low", false, false};

    Track& drums = addTrack(song, "drums");
    drums.outputId = bus.id;
    // The sampler case writes through this optional, so it has to hold a value.
    drums.sampler = SamplerSettings{};
    return song;
}

TEST(ScheduleCompatibility, OnlyGraphChangesForceAReload)
{
    const Song base = graphSong();
    // Prepared once and shared by the cases, which each edit their own copy of the song.
    const auto applied = prepare(base);

    struct Case {
        const char* name;
        std::function<void(Song&)> edit;
        bool matches;
    };
    // Rows marked true change notes, automation points, mix values or a step row's mute; the other
    // edits alter nodes, slots, sends or track settings that the graph was loaded with. The split
    // can run inside one object: a send's gain may go from 0.4 to 1.5, but a new target or
    // pre-fader switch forces a reload.
    const std::vector<Case> cases = {
        {"nothing", [](Song&) {}, true},
        {"notes", [](Song& s) { s.tracks[0].notes.push_back(note(960, 480, 64)); }, true},
        {"automation points",
         [](Song& s) {
             AutomationLane lane;
             lane.id = "automation-00000000000000000000000000000001";
             lane.targetId = "keys";
             lane.points = {{0, 0.5, 0, {}}};
             s.automationLanes.push_back(lane);
         },
         true},
        {"send level", [](Song& s) { s.tracks[0].sends[0].gain = 1.5f; }, true},
        {"gain, pan, mute and solo",
         [](Song& s) {
             s.tracks[0].gain = 0.1f;
             s.tracks[0].pan = 0.3f;
             s.tracks[0].muted = true;
             s.tracks[1].soloed = true;
             s.routingNodes[0].gain = 0.5f;
         },
         true},
        {"step row mute", [](Song& s) { s.tracks[0].stepRows[36].muted = true; }, true},
        {"step row name", [](Song& s) { s.tracks[0].stepRows[36].name = "Deep"; }, false},
        {"added send",
         [](Song& s) {
             s.tracks[1].sends.push_back(
                 Send{"send-00000000000000000000000000000002", s.routingNodes[1].id, 0.4f, false, true, false});
         },
         false},
        {"retargeted send", [](Song& s) { s.tracks[0].sends[0].targetId = s.routingNodes[0].id; }, false},
        {"pre-fader send", [](Song& s) { s.tracks[0].sends[0].preFader = true; }, false},
        {"MIDI channel", [](Song& s) { s.tracks[0].midiChannel = 3; }, false},
        {"program", [](Song& s) { s.tracks[0].program = 12; }, false},
        {"role", [](Song& s) { s.tracks[0].role = 2; }, false},
        {"output", [](Song& s) { s.tracks[1].outputId = s.routingNodes[1].id; }, false},
        {"added effect", [](Song& s) { s.tracks[1].effects.push_back(slot("comp")); }, false},
        {"instrument state", [](Song& s) { s.tracks[0].instrument->state = "AAAB"; }, false},
        {"bypassed insert", [](Song& s) { s.tracks[0].effects[0].bypassed = true; }, false},
        {"return insert state", [](Song& s) { s.routingNodes[1].effects[0].state = "AAAB"; }, false},
        {"return kind", [](Song& s) { s.routingNodes[1].kind = 0; }, false},
        {"added routing node",
         [](Song& s) {
             RoutingNode more;
             more.id = "bus-00000000000000000000000000000003";
             more.name = "More";
             s.routingNodes.push_back(more);
         },
         false},
        {"sampler", [](Song& s) { s.tracks[1].sampler->portamento = 0.2f; }, false},
        {"kit pad", [](Song& s) { s.tracks[1].kitPadNote = 38; }, false},
        {"kit owner", [](Song& s) { s.tracks[1].sharedKitOwnerId = "keys"; }, false},
        {"frozen pair",
         [](Song& s) {
             FrozenTrackPair pair;
             pair.id = "freeze-1";
             s.frozenTracks.push_back(pair);
         },
         false},
    };
    // Edits apply to the song as the engine sees it, so a kit link may change without a kit.
    for (const Case& c : cases) {
        // The master node is added before the edit, and the bus and return must still be at
        // indexes 0 and 1 afterwards for the edits to hit them.
        Song edited = withMasterNode(base);
        c.edit(edited);
        EXPECT_EQ(matchesLoadedGraph(*applied, edited, nullptr), c.matches) << c.name;
    }
}

TEST(ScheduleCompatibility, AnEditorsPendingChangeMatchesTheSongThatHoldsIt)
{
    const Song base = graphSong();
    const auto applied = prepare(base);
    Song captured = base;
    // Only state text differs from the base, once on a track's instrument and once on a return's
    // insert, so both kinds of owner are covered.
    captured.tracks[0].instrument->state = "BBBB";
    captured.routingNodes[1].effects[0].state = "CCCC";

    auto presets = std::make_shared<LivePresetTable>();
    // The key pairs the id of the owning track or node with the slot id. The entry takes the place
    // of the state the schedule was prepared with.
    presets->emplace(LivePresetKey{"keys", "synth"}, captured.tracks[0].instrument.value());
    presets->emplace(LivePresetKey{base.routingNodes[1].id, "hall"}, captured.routingNodes[1].effects[0]);
    EXPECT_TRUE(matchesLoadedGraph(*applied, withMasterNode(captured), presets));
    // The loaded processor already plays the pending change, so the old state no longer matches.
    EXPECT_FALSE(matchesLoadedGraph(*applied, withMasterNode(base), presets));
}

TEST(ScheduleCompatibility, SamplerComparisonNeverMatchesNaN)
{
    SamplerSettings odd;
    // NaN compares unequal even to itself, so settings that hold one differ from an identical
    // copy. The comparison leans towards a reload rather than a false match.
    odd.portamento = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(samplerSettingsDiffer(std::nullopt, std::nullopt));
    EXPECT_TRUE(samplerSettingsDiffer(SamplerSettings{}, std::nullopt));
    EXPECT_FALSE(samplerSettingsDiffer(SamplerSettings{}, SamplerSettings{}));
    EXPECT_TRUE(samplerSettingsDiffer(odd, odd));
}

// Channels for the binding rules; every lane asks for "synth"/"cutoff" unless named.
enum class Outcome { Bound, Filled, Skipped, Warned };

// setUp receives a track and lane that already hold the defaults, so a channel states only what
// sets it apart.
struct BindingChannel {
    const char* id;
    std::function<void(Track&, AutomationLane&)> setUp;
};

ScheduleData bindingData(bool offline, const std::string& soloed)
{
    const std::vector<BindingChannel> channels = {
        {"lead", [](Track&, AutomationLane&) {}},
        {"muted", [](Track& t, AutomationLane&) { t.muted = true; }},
        {"off", [](Track&, AutomationLane& l) { l.readMode = 1; }},
        {"empty", [](Track&, AutomationLane& l) { l.points.clear(); }},
        {"gone", [](Track&, AutomationLane& l) { l.parameterId = "missing"; }},
        {"src", [](Track&, AutomationLane&) {}},
        {"part", [](Track& t, AutomationLane&) { t.sharedKitOwnerId = "owner"; }},
        {"owner", [](Track& t, AutomationLane&) { t.sharedKit = true; }},
        {"__kit_mix_owner", [](Track&, AutomationLane&) {}},
        {"master", [](Track&, AutomationLane&) {}},
    };
    ScheduleData data;
    data.offlineRender = offline;
    // Indexes 0 to 7, lead to owner, count as song tracks; __kit_mix_owner at 8 and master at 9
    // lie beyond them.
    data.songTrackCount = 8;
    data.song.kitMixBuses["owner"] = "__kit_mix_owner";
    FrozenTrackPair pair;
    // This pair is what sets src apart, since its setUp does nothing: as the source of a frozen
    // pair, its lane is expected to be Skipped in every case.
    pair.sourceTrackId = "src";
    data.song.frozenTracks = {pair};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ScheduledTrack scheduled;
        scheduled.track.id = channels[i].id;
        scheduled.track.name = std::string("Track ") + channels[i].id;
        scheduled.track.soloed = soloed == channels[i].id;
        AutomationLane lane;
        lane.targetId = channels[i].id;
        lane.target = static_cast<std::int32_t>(AutomationTarget::PluginParameter);
        lane.slotId = "synth";
        lane.parameterId = "cutoff";
        lane.points = {{0, 0.5, 0, {}}};
        // Must run after the defaults and before the pushes below: the track and lane are copied
        // into the data, so a later edit would be lost.
        channels[i].setUp(scheduled.track, lane);
        // A volume lane first: binding looks only at parameter lanes.
        AutomationLane volume;
        volume.targetId = channels[i].id;
        scheduled.lanes = {ScheduledLane{.lane = volume}, ScheduledLane{.lane = lane}};
        data.tracks.push_back(scheduled);
        // The index feeds several fields so that a mix-up between channels shows: channel 3 gets
        // slot 1, parameter index 3 and latency 30.
        data.bindings.push_back(AutomationBinding{i, 1, static_cast<std::int32_t>(i), "synth", "cutoff", "Cutoff",
                                                  static_cast<std::int32_t>(10 * i), 0.25f});
    }
    return data;
}

// Reads each result from the traces binding leaves. A lane listed in boundLanes is Bound, and one
// that has a slot index but is not listed is Filled. Warnings matter only for a lane with neither,
// where they tell Warned from Skipped.
std::vector<Outcome> outcomes(const ScheduleData& data)
{
    std::vector<Outcome> result;
    for (const ScheduledTrack& t : data.tracks) {
        const ScheduledLane& lane = t.lanes[1];
        // The match must start at position 0 and include the colon, so a name that merely begins
        // another track's name does not claim its warning.
        const bool warned = std::any_of(data.warnings.begin(), data.warnings.end(),
                                        [&](const std::string& w) { return w.rfind(t.track.name + ": ", 0) == 0; });
        if (t.boundLanes == std::vector<std::int32_t>{1})
            result.push_back(Outcome::Bound);
        else if (lane.slotIndex >= 0)
            result.push_back(Outcome::Filled);
        else
            result.push_back(warned ? Outcome::Warned : Outcome::Skipped);
        // The volume lane must come through untouched, with its slot index still -1.
        EXPECT_EQ(t.lanes[0].slotIndex, -1) << t.track.id;
    }
    return result;
}

TEST(ScheduleBindings, BindsParameterLanesByTheRulesOfPlaybackAndOfflineRenders)
{
    using enum Outcome;
    struct Case {
        const char* name;
        bool offline;
        const char* soloed;
        std::vector<Outcome> expected; // lead muted off empty gone src part owner kit-mix master
    };
    // Solo changes nothing in playback, so the first and last rows are equal. Offline, the muted,
    // off and empty channels are Skipped, and solo drops more: with lead soloed, part is Skipped
    // and gone is Skipped without its warning, while owner, the kit mix and master stay Bound.
    // Soloing the kit mix brings part back and drops lead.
    const std::vector<Case> cases = {
        {"playback", false, "", {Bound, Bound, Filled, Filled, Warned, Skipped, Bound, Bound, Bound, Bound}},
        {"offline", true, "", {Bound, Skipped, Skipped, Skipped, Warned, Skipped, Bound, Bound, Bound, Bound}},
        {"offline, lead soloed",
         true,
         "lead",
         {Bound, Skipped, Skipped, Skipped, Skipped, Skipped, Skipped, Bound, Bound, Bound}},
        {"offline, kit soloed",
         true,
         "__kit_mix_owner",
         {Skipped, Skipped, Skipped, Skipped, Skipped, Skipped, Bound, Bound, Bound, Bound}},
        {"playback, lead soloed",
         false,
         "lead",
         {Bound, Bound, Filled, Filled, Warned, Skipped, Bound, Bound, Bound, Bound}},
    };
    for (const Case& c : cases) {
        // Binding writes into the data, so each case builds its own.
        ScheduleData data = bindingData(c.offline, c.soloed);
        bindAutomationParameters(data);
        EXPECT_EQ(outcomes(data), c.expected) << c.name;
        // One Bound channel is enough to expect the flag; master is Bound in all five rows, so
        // each case expects true.
        const bool anyBound = std::find(c.expected.begin(), c.expected.end(), Bound) != c.expected.end();
        EXPECT_EQ(data.hasParameterAutomation, anyBound) << c.name;
    }

    // The binding's fields are copied into the lane, and the warning names the parameter.
    ScheduleData data = bindingData(false, "");
    bindAutomationParameters(data);
    const ScheduledLane& lead = data.tracks[0].lanes[1];
    EXPECT_EQ(lead.slotIndex, 1);
    // Lead is channel 0, so its parameter index and latency are both 0, while the slot index is 1
    // for every channel.
    EXPECT_EQ(lead.parameterIndex, 0);
    EXPECT_EQ(lead.slotLatency, 0);
    EXPECT_EQ(lead.preparedValue, 0.25f);
    // Channel 3 is the empty one, whose lane is Filled rather than Bound, so the fields are copied
    // there too: 10 * 3 = 30.
    EXPECT_EQ(data.tracks[3].lanes[1].slotLatency, 30);
    // Comparing the whole list also proves that the other nine channels add no warning.
    EXPECT_EQ(data.warnings,
              (std::vector<std::string>{"Track gone: unresolved automation parameter missing was preserved."}));
}

} // namespace
} // namespace velmora
