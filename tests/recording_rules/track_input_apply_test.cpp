/*
 * Drives the application of track inputs against fake engines and checks the resulting routes, the
 * order of engine calls and the refusal sentences. A rig holds the song, the assignment stores and
 * a context, and its apply step turns a throw into text. The fake engines log changes and can
 * refuse a chosen one, which shows how an attempt is rolled back. Stores and context carry a
 * session identity, and on a loaded graph a mismatch makes the next application reset the stores
 * first. The last test leaves the engines out and calls the store functions directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "recording_rules/track_input_apply.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

// Engines that log every change and throw at one chosen call ("device", "audio" or
// "midi", counted from 1 over all calls of that kind).
struct FakeEngines final : TrackInputEngines {
    bool loaded = true;
    std::vector<AudioInputEndpoint> endpoints;
    AudioDeviceSettings settings;
    std::vector<TrackInputAssignment> audioRoutes;
    std::vector<MidiInputRoute> midiRoutes;
    std::vector<std::string> log;
    std::map<std::string, int> calls;
    std::map<std::string, int> failAt; // kind -> call number

    // The call is logged before it may throw, so a refused call still shows in the log. Callers
    // store their new value after this step, which leaves the old one in place on a refusal.
    void step(const std::string& kind, const std::string& detail)
    {
        log.push_back(kind + ":" + detail);
        // Calls are counted only for kinds listed in failAt, because the count sits behind the
        // contains test. The match is exact, so with {audio, 2} the first call passes, the second
        // throws and a third would pass again.
        if (failAt.contains(kind) && ++calls[kind] == failAt[kind])
            throw std::invalid_argument(kind + " refused");
    }
    bool isLoaded() override { return loaded; }
    std::vector<AudioInputEndpoint> availableAudioInputs() override { return endpoints; }
    AudioDeviceSettings audioDeviceSettings() override { return settings; }
    void applyAudioDeviceSettings(const AudioDeviceSettings& s) override
    {
        std::string channels;
        // Each channel is followed by a space, so channel 1 on alsa:a logs as "alsa:a 1 "; the
        // expected logs rely on that trailing space.
        for (const auto c : s.inputChannels)
            channels += std::to_string(c) + " ";
        step("device", s.inputEndpointIdentity + " " + channels);
        settings = s;
    }
    std::vector<InputMonitoringStatus> inputMonitoringStatus() override
    {
        std::vector<InputMonitoringStatus> out;
        for (const auto& r : audioRoutes)
            out.push_back({r.trackId, r.inputA, r.inputB, r.monitor, true, true, {}});
        return out;
    }
    void setTrackInputs(const std::vector<TrackInputAssignment>& routes) override
    {
        step("audio", std::to_string(routes.size()));
        audioRoutes = routes;
    }
    std::string midiInputIdentifier() override { return "kbd"; }
    std::vector<MidiInputRoute> midiInputRouting() override { return midiRoutes; }
    void setMidiInputRouting(const std::vector<MidiInputRoute>& routes) override
    {
        step("midi", std::to_string(routes.size()));
        midiRoutes = routes;
    }
    void updateRetrospectiveMidiContext() override { log.push_back("retrospective"); }
};

// Labels count from 1 while assignments use indices from 0: endpoint("alsa:b", 2) is labelled
// Input 1 and Input 2 and offers channels 0 and 1.
AudioInputEndpoint endpoint(const std::string& id, int channels)
{
    AudioInputEndpoint e{"Interface " + id, id, {}};
    for (int c = 1; c <= channels; ++c)
        e.channelLabels.push_back("Input " + std::to_string(c));
    return e;
}

// The context points at the rig's own song, so a copied rig would still refer to the song of the
// original. Stores and context start with the same identity, 7, so no reset happens unless a test
// changes it.
struct Rig {
    Song song = tests::clipSong(); // keys (MIDI), vox (audio), bass (MIDI)
    FakeEngines engines;
    TrackInputs inputs;
    TrackInputContext context;

    Rig()
    {
        engines.endpoints = {endpoint("alsa:a", 4), endpoint("alsa:b", 2)};
        inputs.endpoints = engines.endpoints;
        inputs.audio.sessionIdentity = inputs.midi.sessionIdentity = 7;
        context.song = &song;
        context.sessionIdentity = 7;
    }
    // Writes the entry directly, past the checks of setTrackAudioInput and without raising the
    // generation, so a test can set up a state that application itself must judge.
    void assign(const std::string& track, AudioInputAssignment a) { inputs.audio.entries[track] = std::move(a); }
    std::string apply(bool device, bool armed)
    {
        return tests::refusalText([&] { applyTrackInputs(engines, inputs, context, device, armed); });
    }
};

// Monitored but not armed, on channel 1 alone; the -1 stands for no second channel.
const AudioInputAssignment monitoredMono{false, InputMonitoringMode::On, "alsa:a", 1, -1};

TEST(ApplyTrackInputs, AnEngineRefusalRestoresDeviceAudioAndMidiInThatOrder)
{
    // Each log reads as the attempt followed by the undo. A refused device call leaves no device
    // change to undo, so only audio and MIDI are set back. A refused audio or MIDI call puts all
    // three back, device first. In the fourth row the second audio call, which is the restoring
    // one, is refused as well: MIDI is then not reached and the sentence reports the failed
    // restore. The number after audio or midi is the count of routes.
    const struct {
        std::map<std::string, int> failAt;
        std::vector<std::string> log;
        std::string refusal;
    } cases[] = {
        {{{"device", 1}}, {"device:alsa:a 1 ", "audio:0", "midi:0"}, "device refused"},
        {{{"audio", 1}}, {"device:alsa:a 1 ", "audio:1", "device: ", "audio:0", "midi:0"}, "audio refused"},
        {{{"midi", 1}}, {"device:alsa:a 1 ", "audio:1", "midi:0", "device: ", "audio:0", "midi:0"}, "midi refused"},
        {{{"midi", 1}, {"audio", 2}},
         {"device:alsa:a 1 ", "audio:1", "midi:0", "device: ", "audio:0"},
         "The input change failed, and the prior routing could not be restored: audio refused"},
        {{}, {"device:alsa:a 1 ", "audio:1", "midi:0", "retrospective"}, ""},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.assign("vox", monitoredMono);
        rig.engines.failAt = c.failAt;
        EXPECT_EQ(rig.apply(true, false), c.refusal);
        EXPECT_EQ(rig.engines.log, c.log);
    }
}

TEST(ApplyTrackInputs, ChecksEverythingBeforeTheFirstEngineCall)
{
    const std::string oneInterface =
        "Armed and monitored audio tracks must use one input interface. Turn off the other interface's inputs first.";
    // With routeArmed true an armed track counts even with its monitoring off, which brings vox2,
    // the vanished interface and the locked track into the check. For the channel row, alsa:b
    // offers 0 and 1, so the pair 1 and 2 asks for one too many. The first row has 65 tracks, one
    // over the limit, all on the same interface so that the count is what refuses.
    const struct {
        const char* name;
        std::function<void(Rig&)> setup;
        bool routeArmed;
        std::string refusal;
    } cases[] = {
        {"65 monitored audio tracks",
         [](Rig& r) {
             r.song.tracks.clear();
             for (int i = 0; i < 65; ++i) {
                 Track t = tests::audioTrack("a" + std::to_string(i));
                 r.song.tracks.push_back(t);
                 r.assign(t.id, monitoredMono);
             }
         },
         false, "At most 64 audio tracks can receive physical input at once."},
        {"two interfaces monitored",
         [](Rig& r) {
             r.song.tracks.push_back(tests::audioTrack("vox2"));
             r.assign("vox", monitoredMono);
             r.assign("vox2", {false, InputMonitoringMode::On, "alsa:b", 0, -1});
         },
         false, oneInterface},
        {"second interface armed when a take starts",
         [](Rig& r) {
             r.song.tracks.push_back(tests::audioTrack("vox2"));
             r.assign("vox", monitoredMono);
             r.assign("vox2", {true, InputMonitoringMode::Off, "alsa:b", 0, -1});
         },
         true, oneInterface},
        {"armed on a vanished interface when a take starts",
         [](Rig& r) {
             r.assign("vox", {true, InputMonitoringMode::Off, "alsa:gone", 0, -1});
         },
         true, "The selected input interface is disconnected. Reconnect it or explicitly choose another interface."},
        {"armed channels beyond the interface when a take starts",
         [](Rig& r) {
             r.assign("vox", {true, InputMonitoringMode::Off, "alsa:b", 1, 2});
         },
         true, "The selected physical input channels are unavailable on this interface."},
        {"armed locked track when a take starts",
         [](Rig& r) {
             r.song.tracks[1].locked = true;
             r.assign("vox", {true, InputMonitoringMode::Off, "alsa:a", 0, -1});
         },
         true, "Unlock this audio track before enabling its input."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setup(rig);
        EXPECT_EQ(rig.apply(true, c.routeArmed), c.refusal);
        EXPECT_TRUE(rig.engines.log.empty());
    }

    // The armed pair is accepted while armed tracks are not routed, the other track alone.
    Rig rig;
    // These are the assignments of the third row; only the routeArmed argument differs, so vox2 on
    // alsa:b no longer takes part.
    rig.song.tracks.push_back(tests::audioTrack("vox2"));
    rig.assign("vox", monitoredMono);
    rig.assign("vox2", {true, InputMonitoringMode::Off, "alsa:b", 0, -1});
    EXPECT_EQ(rig.apply(true, false), "");
    ASSERT_EQ(rig.engines.audioRoutes.size(), 1u);
    EXPECT_EQ(rig.engines.audioRoutes[0].trackId, "vox");
}

TEST(ApplyTrackInputs, EnablesTheSortedUniqueChannelsAndRoutesOnlyWhatTheDeviceOffers)
{
    Rig rig;
    rig.song.tracks.push_back(tests::audioTrack("vox2"));
    // The pair 3, 2 and the mono 2 give the enabled list 2, 3: the shared channel appears once and
    // the order is ascending. The route itself keeps 3 before 2, so the order chosen for the track
    // survives the sorting.
    rig.assign("vox", {false, InputMonitoringMode::On, "alsa:a", 3, 2});
    // This track is routed although routeArmed is false, because Auto monitoring follows arming.
    rig.assign("vox2", {true, InputMonitoringMode::Auto, "alsa:a", 2, -1});
    ASSERT_EQ(rig.apply(true, false), "");
    EXPECT_EQ(rig.engines.settings.inputChannels, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(rig.engines.settings.inputEndpointIdentity, "alsa:a");
    EXPECT_EQ(rig.engines.settings.inputDeviceName, "Interface alsa:a");
    ASSERT_EQ(rig.engines.audioRoutes.size(), 2u);
    EXPECT_EQ(rig.engines.audioRoutes[0], (TrackInputAssignment{"vox", 3, 2, true}));

    // Without device changes a newly monitored channel the device lacks stays unrouted.
    rig.assign("vox2", {false, InputMonitoringMode::On, "alsa:a", 0, -1});
    ASSERT_EQ(rig.apply(false, false), "");
    // Channel 0 exists on alsa:a, but the device was last set to 2 and 3 and may not change in
    // this call, so vox2 drops out and vox stays.
    ASSERT_EQ(rig.engines.audioRoutes.size(), 1u);
    EXPECT_EQ(rig.engines.audioRoutes[0].trackId, "vox");

    // No graph: nothing at all, also for another document's stores.
    rig.engines.loaded = false;
    rig.engines.log.clear();
    // A different identity would empty the stores on a loaded graph. The 7 checked below shows
    // that the loaded test comes before that reset.
    rig.context.sessionIdentity = 8;
    EXPECT_EQ(rig.apply(true, true), "");
    EXPECT_TRUE(rig.engines.log.empty());
    EXPECT_EQ(rig.inputs.audio.sessionIdentity, 7u);
}

TEST(ApplyTrackInputs, MidiMonitoringFollowsArmingElseTheSelectedTrack)
{
    Rig rig;
    // No MIDI entry is stored, so the defaults apply: Auto monitoring lets the selected track hear
    // the keyboard without being armed.
    rig.context.selectedTrackId = "keys";
    ASSERT_EQ(rig.apply(false, false), "");
    ASSERT_EQ(rig.engines.midiRoutes.size(), 1u);
    EXPECT_EQ(rig.engines.midiRoutes[0], (MidiInputRoute{"keys", "kbd", 0, true, true}));

    // Arming "bass" moves Auto monitoring to it; "keys" keeps a focused, silent route.
    rig.inputs.midi.entries["bass"].armed = true;
    ASSERT_EQ(rig.apply(false, false), "");
    ASSERT_EQ(rig.engines.midiRoutes.size(), 2u);
    EXPECT_EQ(rig.engines.midiRoutes[0], (MidiInputRoute{"keys", "", 0, true, true}));
    EXPECT_EQ(rig.engines.midiRoutes[1], (MidiInputRoute{"bass", "kbd", 0, true, false}));

    // An audio track selected gets no MIDI route.
    rig.inputs.midi.entries.clear();
    rig.context.selectedTrackId = "vox";
    ASSERT_EQ(rig.apply(false, false), "");
    EXPECT_TRUE(rig.engines.midiRoutes.empty());
}

TEST(ResetTrackInputs, DropsEveryAssignmentAndSwitchesTheDeviceInputOff)
{
    Rig rig;
    rig.assign("vox", monitoredMono);
    rig.inputs.midi.entries["keys"].armed = true;
    ASSERT_EQ(rig.apply(true, false), "");
    rig.engines.log.clear();
    const std::uint64_t generation = rig.inputs.audio.generation;
    rig.context.sessionIdentity = 8; // another document: the next application resets first
    ASSERT_EQ(rig.apply(true, false), "");
    EXPECT_TRUE(rig.inputs.audio.entries.empty());
    EXPECT_TRUE(rig.inputs.midi.entries.empty());
    EXPECT_EQ(rig.inputs.audio.generation, generation + 1);
    EXPECT_EQ(rig.inputs.audio.sessionIdentity, 8u);
    EXPECT_EQ(rig.engines.log.front(), "device: ");
    EXPECT_TRUE(rig.engines.audioRoutes.empty());

    // Without an input to switch off the device is left alone; an exhausted generation refuses.
    rig.engines.log.clear();
    // The device input is already off, so moving from identity 8 to 9 needs no engine call.
    resetTrackInputs(rig.engines, rig.inputs, 9);
    EXPECT_TRUE(rig.engines.log.empty());
    // At the largest value the generation cannot be raised without wrapping to 0, so the reset
    // refuses. The audio store then keeps identity 9, although the MIDI entry added next is
    // already gone.
    rig.inputs.audio.generation = std::numeric_limits<std::uint64_t>::max();
    rig.inputs.midi.entries["keys"] = {};
    EXPECT_EQ(tests::refusalText([&] { resetTrackInputs(rig.engines, rig.inputs, 10); }),
              "Reopen the workspace before changing audio input again.");
    EXPECT_TRUE(rig.inputs.midi.entries.empty()); // the MIDI side went first
    EXPECT_EQ(rig.inputs.audio.sessionIdentity, 9u);
}

TEST(TrackInputAssignments, StoresRefuseInTheirOrderAndCountChanges)
{
    Song song = tests::clipSong();
    song.tracks[0].locked = true;
    Track part = tests::unityMidiTrack("snare", "Snare");
    part.sharedKitOwnerId = "bass";
    part.kitPadNote = -1;
    song.tracks.push_back(part);
    song.tracks[2].sharedKit = true;

    AudioInputAssignments audio{7, 0, {}};
    // Channels must be distinct and in range, so the pair 2, 2 and the index 128 are refused with
    // the same sentence. keys exists but is a MIDI track, and it is answered like a missing one.
    const struct {
        std::uint64_t identity;
        std::string track;
        AudioInputAssignment assignment;
        std::string refusal;
    } audioCases[] = {
        {8, "vox", {}, "The project changed. Reopen its audio input controls."},
        {7, "vox", {false, static_cast<InputMonitoringMode>(3)}, "Choose Auto, On or Off for audio monitoring."},
        {7,
         "vox",
         {false, InputMonitoringMode::Off, "alsa:a", 2, 2},
         "Choose one mono input or two distinct physical input channels."},
        {7,
         "vox",
         {false, InputMonitoringMode::Off, "alsa:a", 128, -1},
         "Choose one mono input or two distinct physical input channels."},
        {7, "vox", {false, InputMonitoringMode::Off, "", 0, -1}, "Choose an input interface before its channels."},
        {7, "keys", {}, "This audio input track no longer exists."},
        {7, "", {}, "This audio input track no longer exists."},
    };
    for (const auto& c : audioCases)
        EXPECT_EQ(tests::refusalText([&] { setTrackAudioInput(audio, song, c.identity, c.track, c.assignment); }),
                  c.refusal);
    // A track without an entry already counts as having the default assignment, so setting the
    // default changes nothing: the result is false and the generation stays at 0, as the 1 after
    // the next call shows.
    EXPECT_FALSE(setTrackAudioInput(audio, song, 7, "vox", {}));
    EXPECT_TRUE(setTrackAudioInput(audio, song, 7, "vox", monitoredMono));
    EXPECT_EQ(audio.generation, 1u);
    EXPECT_EQ(audioInputAssignmentFor(audio, "vox"), monitoredMono);
    audio.generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(tests::refusalText<std::runtime_error>([&] { setTrackAudioInput(audio, song, 7, "vox", {}); }),
              "Reopen the project before changing audio input again.");

    MidiInputAssignments midi{7, {}};
    const auto armed = [] {
        MidiInputAssignment a;
        a.armed = true;
        return a;
    }();
    // Channel 0 means all channels, so -1 and 17 are the nearest values outside the range. The
    // lock on keys is the reason for refusing to arm it; bass stands for the whole kit and may not
    // be armed either. snare shows that a track refused for arming can still take the default
    // assignment.
    const struct {
        std::string track;
        MidiInputAssignment assignment;
        std::string refusal;
    } midiCases[] = {
        {"keys",
         {false, InputMonitoringMode::Auto, MidiInputSource::DefaultInput, "", 17},
         "Choose All MIDI channels or a channel from 1 through 16."},
        {"keys",
         {false, InputMonitoringMode::Auto, MidiInputSource::DefaultInput, "", -1},
         "Choose All MIDI channels or a channel from 1 through 16."},
        {"keys", {false, InputMonitoringMode::Auto, MidiInputSource::Device, "", 0}, "Choose a MIDI input device."},
        {"gone", {}, "This MIDI input track no longer exists."},
        {"vox", {}, "Choose a MIDI instrument track for MIDI input."},
        {"keys", armed, "Unlock this MIDI track before arming it for recording."},
        {"bass", armed,
         "Record on a named drum part, or restore the kit's original MIDI before recording the whole kit."},
        {"snare", {}, ""},
        {"snare", armed, "This drum part does not have an available shared kit instrument."},
    };
    for (const auto& c : midiCases)
        EXPECT_EQ(tests::refusalText([&] { validateMidiInputAssignment(midi, song, 7, c.track, c.assignment); }),
                  c.refusal);
    EXPECT_TRUE(midi.entries.empty()); // the default assignment is not stored
    EXPECT_FALSE(validateMidiInputAssignment(midi, song, 7, "bass", {}));
    EXPECT_EQ(tests::refusalText([&] { validateMidiInputAssignment(midi, song, 8, "bass", {}); }),
              "The project changed. Reopen its MIDI input controls before applying this change.");
}

} // namespace
} // namespace velmora
