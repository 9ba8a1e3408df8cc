/*
 * Checks that a schedule rebuilt from an earlier one matches a freshly prepared one, while it
 * keeps note identities, automation bindings and the lists that did not change. Successive prepare
 * calls share one identity counter and take the earlier schedule as their third argument. The
 * engine's own path is followed too, from copies without lists to updateSchedule and the schedule
 * it applies. The last tests fix what goes into a schedule: the added master node, routing nodes
 * turned into channels, clip frames and lane indices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/schedule/schedule_preparation.h"
#include "tests/engine/schedule/schedule_fixtures.h"
#include <juce_events/juce_events.h>

#include "engine/arrangement/engine_impl.h"
#include "engine/schedule/schedule_rebuild_song.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora {
namespace {

using namespace tests;

TEST(ScheduleRebuild, KeepsTheIdentityOfEveryUntouchedNote)
{
    Song song = songOfBars(4);
    Track& keys = addTrack(song, "keys");
    // The last two notes are equal in every value, so duplicates have to be matched one for one:
    // they keep 4 and 5 and never share a number.
    keys.notes = {note(0, 480, 60), note(960, 480, 62), note(1920, 480, 64, 90, "note-c"), note(2880, 480, 65),
                  note(2880, 480, 65)};
    addTrack(song, "bass").notes = {note(0, 960, 36), note(1920, 960, 38)};

    // One counter serves all four preparations, so a number already given out does not come back:
    // 1 to 7 first, then 8 and 9, then 10, then 11.
    std::atomic<std::int32_t> counter{1};
    const auto first = prepare(song, counter);
    EXPECT_EQ(first->tracks[0].noteIdentities, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(first->tracks[1].noteIdentities, (std::vector<std::uint32_t>{6, 7}));

    // Move the anonymous note, move the named one, and add a note in front.
    Song edited = song;
    // The indices are those from before the insert below, which shifts these notes up by one, so
    // the insert has to come last.
    edited.tracks[0].notes[1].startTick = 1200;
    edited.tracks[0].notes[2].startTick = 2400;
    edited.tracks[0].notes.insert(edited.tracks[0].notes.begin(), note(0, 240, 72));
    const auto second = prepare(edited, counter, first.get());

    // New notes draw from the counter in note order: the added note, then the moved one.
    EXPECT_EQ(second->tracks[0].noteIdentities, (std::vector<std::uint32_t>{8, 1, 9, 3, 4, 5}));
    EXPECT_EQ(second->tracks[1].noteIdentities, first->tracks[1].noteIdentities);
    // Seven notes and then two new ones, starting from 1: a kept identity draws nothing from the
    // counter.
    EXPECT_EQ(counter.load(), 10);

    // A velocity change makes an anonymous note another note; a named one keeps its identity.
    Song louder = edited;
    louder.tracks[0].notes[1].velocity = 120; // anonymous (0, 480, 60)
    louder.tracks[0].notes[3].velocity = 20; // "note-c"
    const auto third = prepare(louder, counter, second.get());
    EXPECT_EQ(third->tracks[0].noteIdentities, (std::vector<std::uint32_t>{8, 10, 9, 3, 4, 5}));

    // Identities are kept per channel: a note that moves to another track is new there.
    Song moved = louder;
    moved.tracks[1].notes.push_back(moved.tracks[0].notes.back());
    moved.tracks[0].notes.pop_back();
    const auto fourth = prepare(moved, counter, third.get());
    // One of the two equal notes has left. The one that stays takes the first match, 4, and 5 is
    // dropped.
    EXPECT_EQ(fourth->tracks[0].noteIdentities, (std::vector<std::uint32_t>{8, 10, 9, 3, 4}));
    EXPECT_EQ(fourth->tracks[1].noteIdentities, (std::vector<std::uint32_t>{6, 7, 11}));
}

TEST(ScheduleRebuild, CarriesTheBindingsOfThePreviousSchedule)
{
    Song song = songOfBars(4);
    addTrack(song, "t");
    std::atomic<std::int32_t> counter{1};
    const auto first = prepare(song, counter);
    // Written by hand and found nowhere in the song, so the second schedule can only have it from
    // the first.
    first->bindings = {AutomationBinding{0, 0, 3, "synth", "cutoff", "Cutoff", 0, 0.5f}};
    const auto second = prepare(song, counter, first.get());
    EXPECT_EQ(second->bindings, first->bindings);
}

// A rebuild shares a channel's lists with the schedule it replaces exactly when
// nothing they are drawn from changed, and is otherwise what a fresh preparation of
// the edited song makes (identities aside, which the rebuild keeps).
TEST(ScheduleRebuild, SharesTheListsOfUnchangedChannelsAndOtherwiseMatchesAFreshPreparation)
{
    Song song = songOfBars(8);
    Track& keys = addTrack(song, "keys");
    keys.notes = {note(0, 480, 60), note(960, 480, 62, 90, "named"), note(1920, 480, 64)};
    keys.controllers = {controller(0, 1, 10), controller(960, 1, 90)};
    Track& bass = addTrack(song, "bass");
    bass.notes = {note(0, 960, 36), note(1920, 960, 38)};
    bass.notes[1].probability = 0.5f;

    // One of the edits below captures this lane by reference, so it has to outlive the table.
    AutomationLane bassFilter;
    bassFilter.id = "automation-00000000000000000000000000000001";
    bassFilter.targetId = "bass";
    bassFilter.target = static_cast<std::int32_t>(AutomationTarget::MidiController);
    bassFilter.controllerNumber = 74;
    bassFilter.points = {{960, 0.5, 1, {}}};

    // The flags say whether the rebuilt channel still uses the first schedule's lists. The rate
    // applies to the rebuild and the fresh preparation; the first schedule uses the default rate.
    struct Case {
        const char* edit;
        std::function<void(Song&)> apply;
        double rate;
        bool keysShared;
        bool bassShared;
    };
    // Gain is not an input of the lists, so a new mix leaves them shared, while the track's id is
    // one. Tempo, seed, length, sample rate and MIDI lanes count for the whole song: a lane aimed
    // at the bass ends sharing for the keys too. Inputs decide, not results: all notes still fit
    // into 6 bars, yet both channels are rebuilt.
    const Case cases[] = {
        {"nothing", [](Song&) {}, testRate, true, true},
        {"a keys note", [](Song& s) { s.tracks[0].notes[2].pitch = 67; }, testRate, false, true},
        {"a keys note added", [](Song& s) { s.tracks[0].notes.push_back(note(2880, 240, 72)); }, testRate, false, true},
        {"a keys controller", [](Song& s) { s.tracks[0].controllers[0].value = 11; }, testRate, false, true},
        {"the keys mix", [](Song& s) { s.tracks[0].gain = 0.3f; }, testRate, true, true},
        {"the bass identity", [](Song& s) { s.tracks[1].id = "low"; }, testRate, true, false},
        {"the tempo", [](Song& s) { s.settings.baseTempo = 90.0; }, testRate, false, false},
        {"the song seed", [](Song& s) { s.settings.seed += 1; }, testRate, false, false},
        {"the song length", [](Song& s) { s.arrangementBars = 6; }, testRate, false, false},
        {"a MIDI lane of the bass", [&](Song& s) { s.automationLanes.push_back(bassFilter); }, testRate, false, false},
        {"the sample rate", [](Song&) {}, 44100.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        std::atomic<std::int32_t> counter{1};
        const auto first = prepare(song, counter);
        Song edited = song;
        c.apply(edited);
        const auto rebuilt = prepare(edited, counter, first.get(), c.rate);
        // Without an earlier schedule all notes draw new numbers from the same counter, which is
        // why identities are not compared with this one.
        const auto fresh = prepare(edited, counter, nullptr, c.rate);

        ASSERT_EQ(rebuilt->tracks.size(), fresh->tracks.size());
        for (std::size_t i = 0; i < rebuilt->tracks.size(); ++i) {
            const ScheduledTrack& channel = rebuilt->tracks[i];
            EXPECT_EQ(eventLines(channel.events), eventLines(fresh->tracks[i].events)) << i;
            EXPECT_EQ(channel.chanceValues, fresh->tracks[i].chanceValues) << i;
            EXPECT_EQ(channel.noteStartFrames, fresh->tracks[i].noteStartFrames) << i;
            EXPECT_EQ(channel.notes, fresh->tracks[i].notes) << i;
            EXPECT_EQ(channel.controllers, fresh->tracks[i].controllers) << i;
            // A channel must carry the edited track even when its lists are shared, as with the
            // new gain in the mix case. The expected track comes from withMasterNode because that
            // fills in the output. The master channel lies past the song's tracks and is checked
            // against the fresh schedule.
            EXPECT_EQ(channel.songTrack(),
                      i < edited.tracks.size() ? withMasterNode(edited).tracks[i] : fresh->tracks[i].songTrack())
                << i;
            // Works on a copy, so the channel keeps the checkpoints whose sharing is tested below.
            // Equal results show that carried checkpoints still fit the lists they belong to.
            ScheduledTrack checked = channel;
            buildCursorCheckpoints(checked);
            EXPECT_EQ(checked.cursorCheckpoints, channel.cursorCheckpoints) << i;
        }
        // True only when all seven lists are shared. Expecting false is therefore the weaker
        // check: one list of its own is enough, and the others may still be shared after a
        // controller edit.
        const auto shared = [&](std::size_t i) {
            const ScheduledTrack& a = rebuilt->tracks[i];
            const ScheduledTrack& b = first->tracks[i];
            return a.events.shares(b.events) && a.notes.sharesWith(b.notes) && a.controllers.sharesWith(b.controllers)
                && a.chanceValues.shares(b.chanceValues) && a.noteStartFrames.shares(b.noteStartFrames)
                && a.noteIdentities.shares(b.noteIdentities) && a.cursorCheckpoints.shares(b.cursorCheckpoints);
        };
        EXPECT_EQ(shared(0), c.keysShared);
        EXPECT_EQ(shared(1), c.bassShared);
        // The named keys note keeps its identity whatever else changed on its channel.
        EXPECT_EQ(rebuilt->tracks[0].noteIdentities[1], first->tracks[0].noteIdentities[1]);
    }
}

// The engine's rebuild leaves out copies of the lists the applied schedule holds: each
// other field of the track and the song must come through, here every one set away
// from its default.
TEST(ScheduleRebuild, CopiesWithoutListsKeepEveryOtherField)
{
    // A field left at its default would compare equal even if trackWithoutLists dropped it, so a
    // field added to Track needs a value here.
    Track track;
    track.id = "keys";
    track.name = "Keys";
    track.role = 2;
    track.midiChannel = 3;
    track.program = 4;
    track.gain = 0.5f;
    track.pan = -0.5f;
    track.muted = track.soloed = track.locked = true;
    track.revision = 7;
    track.notes = {note(0, 480, 60)};
    track.controllers = {controller(0, 1, 64)};
    track.phrases = {Phrase{0, 960, "Hook", "phrase-1"}};
    track.instrument = PluginState{};
    track.instrument->id = "synth";
    track.effects = {PluginState{}};
    track.kind = 0;
    track.audioClips = {AudioClip{}};
    track.midiClips = {MidiClip{}};
    track.midiClips[0].id = "clip-1";
    track.sampler = SamplerSettings{};
    track.outputId = "bus";
    track.sends = {Send{}};
    track.sharedKitOwnerId = "kit";
    track.kitPadNote = 38;
    track.sharedKit = true;
    track.kitSourceBackups = {MidiClip{}};
    track.padOutputTrack = true;
    track.padOutputs = {PadOutput{36, "kick"}};
    track.color = 0x123456;
    track.stepRows[36] = StepRow{"Kick", true, false};

    Track copy = trackWithoutLists(track);
    EXPECT_TRUE(copy.notes.empty());
    EXPECT_TRUE(copy.controllers.empty());
    // With both lists put back, a single comparison of the whole track covers all the other
    // fields.
    copy.notes = track.notes;
    copy.controllers = track.controllers;
    EXPECT_EQ(copy, track);

    // The same rule holds for a field added to Song. Here only the tracks are left out; patterns,
    // automation lanes and frozen pairs have to come through.
    Song song = songOfBars(12);
    song.title = "Title";
    song.engineVersion = "9";
    song.settings.seed = 99;
    song.sections = {Section{}};
    song.tracks = {track};
    song.chords = {Chord{}};
    song.tempos = {TempoPoint{}};
    song.tempoMode = 0;
    song.meters = {MeterPoint{}};
    song.explicitLengthTicks = 3840;
    song.generationHistory = {GenerationRecord{"model", "prompt", "summary"}};
    song.harmonyLocked = true;
    song.markers = {Marker{"m", "Mark", 960, 1}};
    song.loopRange = TimelineLoopRange{0, 960};
    song.patterns = {MidiPattern{}};
    song.routingNodes = {RoutingNode{}};
    song.automationLanes = {AutomationLane{}};
    song.frozenTracks = {FrozenTrackPair{}};
    song.masterGain = 0.5f;
    song.masterPan = 0.25f;
    song.masterMuted = true;
    song.masterEffects = {PluginState{}};
    song.masterRevision = 3;
    song.engineMasterId = "master";
    song.kitMixBuses["kit"] = "kit-mix";

    Song without = songWithoutTracks(song);
    EXPECT_TRUE(without.tracks.empty());
    without.tracks = song.tracks;
    EXPECT_EQ(without, song);
}

// Through the engine: a chain of edits, each rebuilt from the schedule before it and
// swapped in, gives what a fresh preparation of the edited song gives.
TEST(ScheduleRebuild, TheEnginesRebuildsMatchFreshPreparations)
{
    // Sets up JUCE's message thread for this scope. It is declared before the engine and so
    // destroyed after it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    Song song = songOfBars(8);
    addTrack(song, "keys").notes = {note(0, 480, 60), note(960, 480, 62), note(1920, 480, 64)};
    song.tracks[0].controllers = {controller(0, 1, 10), controller(960, 1, 90)};
    addTrack(song, "bass").notes = {note(0, 960, 36), note(1920, 960, 38)};
    addTrack(song, "pad").notes = {note(0, 3840, 48)};
    ArrangementEngine engine;
    // Gives the schedule that the first edit is rebuilt from.
    engine.load(song, false, testRate);

    // Each edit works on the song left by the one before, so a mistake carried along by a rebuild
    // shows up in later rounds. The chain also empties a channel's notes and changes the tempo,
    // which moves frames on the other channels.
    const std::function<void(Song&)> edits[] = {
        [](Song& s) { s.tracks[0].notes[1].pitch = 65; },
        [](Song& s) { s.tracks[1].controllers.push_back(controller(480, 7, 100)); },
        [](Song& s) { s.tracks[2].gain = 0.2f; },
        [](Song& s) { s.tracks[0].notes.clear(); },
        [](Song& s) { s.settings.baseTempo = 100.0; },
        [](Song& s) { s.tracks[2].notes.push_back(note(3840, 960, 50)); },
    };
    for (std::size_t k = 0; k < std::size(edits); ++k) {
        SCOPED_TRACE(k);
        edits[k](song);
        ASSERT_TRUE(engine.updateSchedule(song));
        const auto applied = engine.impl().appliedScheduleCopy();
        const auto fresh = prepare(song);
        const Song routed = withMasterNode(song);
        ASSERT_EQ(applied->tracks.size(), fresh->tracks.size());
        for (std::size_t i = 0; i < applied->tracks.size(); ++i) {
            const ScheduledTrack& channel = applied->tracks[i];
            EXPECT_EQ(eventLines(channel.events), eventLines(fresh->tracks[i].events)) << i;
            EXPECT_EQ(channel.chanceValues, fresh->tracks[i].chanceValues) << i;
            EXPECT_EQ(channel.noteStartFrames, fresh->tracks[i].noteStartFrames) << i;
            // The engine keeps old identities and the fresh schedule numbers its notes anew, so
            // only the count can be checked: one for each note, and none once the keys are
            // emptied.
            EXPECT_EQ(channel.noteIdentities.size(), channel.notes.size()) << i;
            // The master channel comes after the song's tracks and has no track here to compare
            // with.
            if (i < routed.tracks.size())
                EXPECT_EQ(channel.songTrack(), routed.tracks[i]) << i;
        }
    }
}

TEST(ScheduleMaster, AddsOneMasterNodeAndPointsEveryEmptyTargetAtIt)
{
    Song song = songOfBars(4);
    song.masterGain = 0.8f;
    song.masterPan = -0.25f;
    song.masterMuted = true;
    PluginState limiter;
    limiter.id = "limiter";
    limiter.name = "Limiter";
    limiter.format = "Velmora";
    limiter.identifier = "velmora.stock.limiter";
    song.masterEffects = {limiter};
    RoutingNode bus;
    bus.id = "bus-00000000000000000000000000000001";
    bus.name = "Drums";
    song.routingNodes = {bus};
    // Its output is set before the next addTrack, which may move the tracks in memory.
    Track& drums = addTrack(song, "drums");
    drums.outputId = bus.id;
    addTrack(song, "keys");
    // The lane is given no target, which makes it the master's.
    AutomationLane masterVolume;
    masterVolume.id = "automation-00000000000000000000000000000001";
    song.automationLanes = {masterVolume};

    // The result is a copy: song itself still names no master, and the last check below depends on
    // that.
    const Song seen = withMasterNode(song);
    ASSERT_EQ(seen.engineMasterId, "__velmora_master__");
    // The bus and the master. The master is appended, so existing nodes keep their indices.
    ASSERT_EQ(seen.routingNodes.size(), 2u);
    const RoutingNode& master = seen.routingNodes.back();
    EXPECT_EQ(master.id, "__velmora_master__");
    EXPECT_EQ(master.name, "Master");
    EXPECT_EQ(master.kind, 0);
    EXPECT_EQ(master.outputId, "");
    // Gain, pan, mute and inserts come from the song's own master fields, so the master can be
    // mixed like any other node.
    EXPECT_EQ(master.gain, 0.8f);
    EXPECT_EQ(master.pan, -0.25f);
    EXPECT_TRUE(master.muted);
    EXPECT_EQ(master.effects, song.masterEffects);
    EXPECT_EQ(seen.tracks[0].outputId, bus.id);
    EXPECT_EQ(seen.tracks[1].outputId, "__velmora_master__");
    EXPECT_EQ(seen.routingNodes[0].outputId, "__velmora_master__");
    EXPECT_EQ(seen.automationLanes[0].targetId, "__velmora_master__");

    // A song that names its master passes unchanged; a taken name grows an underscore.
    EXPECT_EQ(withMasterNode(seen), seen);
    // A track now holds the id the master would get. With the same id for both, an output aimed at
    // the master would also match this track.
    song.tracks[1].id = "__velmora_master__";
    EXPECT_EQ(withMasterNode(song).engineMasterId, "__velmora_master___");
}

TEST(ScheduleMaster, RoutingNodesBecomeAudioChannelsAfterTheTracks)
{
    Song song = songOfBars(4);
    RoutingNode ret;
    ret.id = "bus-00000000000000000000000000000002";
    ret.name = "Reverb";
    ret.kind = 1;
    ret.gain = 1.5f;
    ret.pan = 0.5f;
    ret.muted = true;
    ret.outputId = "";
    song.routingNodes = {ret};
    addTrack(song, "keys");

    // The order is tracks, routing nodes, master, here three channels. withMasterNode has to run
    // first: it adds the master and fills in the output that the return leaves open.
    const std::vector<Track> channels = streamingTracks(withMasterNode(song));
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].id, "keys");
    const Track& node = channels[1];
    EXPECT_EQ(node.id, ret.id);
    EXPECT_EQ(node.name, "Reverb");
    EXPECT_EQ(node.kind, 1);
    EXPECT_EQ(node.gain, 1.5f);
    EXPECT_EQ(node.pan, 0.5f);
    EXPECT_TRUE(node.muted);
    EXPECT_EQ(node.outputId, "__velmora_master__");
    EXPECT_EQ(channels[2].id, "__velmora_master__");
}

TEST(ScheduleClips, PlacesClipsInFramesWithFrozenReleaseAndTheOverhangLimit)
{
    Song song = audioSong(4); // 8 s at 120 BPM
    Track& audio = song.tracks[1];
    // 3,840 ticks at 120 BPM are 2 s, so the clip starts at 2 × 48,000 = 96,000 and ends 48,000
    // frames later at 144,000.
    audio.audioClips.push_back(audioClip("clip-a", rampAsset("audio-a", 96000), 3840, 48000));
    AudioClip absolute = audioClip("clip-b", rampAsset("audio-b", 96000), 0, 24000);
    // An absolute start wins over the start tick, which is 0 here: 1.25 × 48,000 = 60,000, and
    // 24,000 frames more give the end at 84,000.
    absolute.absoluteStartSeconds = 1.25;
    audio.audioClips.push_back(absolute);
    AudioClip tail = audioClip("clip-c", rampAsset("audio-c", 96000), 0, 48000);
    // The tail is added to the clip's own length: 48,000 + 4,800 = 52,800, which is both its frame
    // count and, as it starts at 0, its end.
    tail.tailFrames = 4800;
    audio.audioClips.push_back(tail);

    const auto data = prepare(song);
    // Clips keep the order of the song and are not sorted by start: clip-a at 96,000 comes before
    // clip-b at 60,000.
    const std::vector<ScheduledClip>& clips = data->tracks[1].clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].startFrame, 96000);
    EXPECT_EQ(clips[0].endFrame, 144000);
    EXPECT_FALSE(clips[0].hasReleaseTail);
    EXPECT_EQ(clips[1].startFrame, 60000);
    EXPECT_EQ(clips[1].endFrame, 84000);
    EXPECT_EQ(clips[2].clip.frameCount, 52800u);
    EXPECT_EQ(clips[2].endFrame, 52800);
    EXPECT_TRUE(clips[2].hasReleaseTail);
}

TEST(ScheduleLanes, MatchLanesToVolumePanSendsAndTheMaster)
{
    Song song = songOfBars(4);
    RoutingNode bus;
    bus.id = "bus-00000000000000000000000000000001";
    bus.name = "Bus";
    song.routingNodes = {bus};
    Track& track = addTrack(song, "t");
    // Both sends go to the same bus, so only the send's own id can tell which of them a lane
    // belongs to.
    track.sends = {Send{"send-00000000000000000000000000000001", bus.id, 0.5f, false, true, false},
                   Send{"send-00000000000000000000000000000002", bus.id, 0.5f, false, true, false}};
    // Only the send lane passes a parameter, the id of its send; volume and pan need none.
    const auto lane = [](std::string id, std::string target, AutomationTarget kind, std::string parameter = {}) {
        AutomationLane l;
        l.id = std::move(id);
        l.targetId = std::move(target);
        l.target = static_cast<std::int32_t>(kind);
        l.parameterId = std::move(parameter);
        return l;
    };
    // The send lane stands between volume and pan, so a mix-up of the three kinds would show in
    // the indices 0, 1 and 2.
    song.automationLanes = {
        lane("automation-00000000000000000000000000000001", "t", AutomationTarget::Volume),
        lane("automation-00000000000000000000000000000002", "t", AutomationTarget::Send,
             "send-00000000000000000000000000000002"),
        lane("automation-00000000000000000000000000000003", "t", AutomationTarget::Pan),
        lane("automation-00000000000000000000000000000004", "", AutomationTarget::Volume),
    };
    const auto data = prepare(song);
    const ScheduledTrack& scheduled = data->tracks[0];
    ASSERT_EQ(scheduled.lanes.size(), 3u);
    EXPECT_EQ(scheduled.volumeLane, 0);
    EXPECT_EQ(scheduled.panLane, 2);
    // One entry for each send, holding an index into lanes or -1 for none: the first send has no
    // lane, the second uses lane 1.
    EXPECT_EQ(scheduled.sendLanes, (std::vector<std::int32_t>{-1, 1}));
    EXPECT_EQ(scheduled.lanes[1].slotIndex, -1);
    // The master's lane went to the master node's channel with withMasterNode.
    EXPECT_TRUE(data->masterLanes.empty());
    // The master is the last channel, after the track and the bus. Lane indices start again on
    // each channel, so its volume lane is 0 although it was fourth in the song.
    ASSERT_EQ(data->tracks.back().lanes.size(), 1u);
    EXPECT_EQ(data->tracks.back().volumeLane, 0);
}

} // namespace
} // namespace velmora
