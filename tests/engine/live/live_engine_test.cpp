/*
 * These tests drive LiveEngine through its public calls and, where a result does not show there,
 * read its impl() tables directly. A routing binds tracks of an ArrangementEngine to MIDI inputs
 * and opens one monitor session per route; messages then come in as injected MIDI, as computer
 * keys or through the input callback, and the rig's catcher shows what left the engine once its
 * clock has run. Routing comes first in nearly every test, since it attaches the engine and turns
 * monitoring on. Events wait in the engine's queue until the clock runs, so tests that read caught
 * MIDI must advance the clock before they look.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/live/live_engine_impl.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::LiveRig;
using tests::liveSong;
using tests::midiTrack;
using tests::refusalOf;

const std::string mainThread = "Live audio controls must run on the application main thread.";

// The defaults give an unfocused route that takes every channel: channel 0 stands for All, 1 to 16
// for one channel.
MidiInputRoute route(const std::string& track, const std::string& input = "kbd", int channel = 0, bool focused = false)
{
    return {track, input, channel, true, focused};
}

// A rig whose audio clock is the live clock, so that the computer keys' "now" is due.
struct AttachedRig {
    AttachedRig(Song song = liveSong()) : rig(48000.0, std::move(song), liveClockSeconds()) {}
    LiveRig rig;
    // Declared after the rig so that it is destroyed first: its destructor closes sessions on the
    // rig's engine, which must still exist then.
    LiveEngine live;
    // The index follows the order of the routing applied last, so the same track can sit at
    // another index after a change. An index past the table throws instead of reading beyond it.
    MidiMonitorHandle sessionOf(std::size_t i) { return live.impl().routes.at(i)->session; }
};

TEST(LiveEngine, ConstructionOffTheMessageThreadLeavesNothingBehind)
{
    ArrangementEngine keepsTheMessageThread;
    std::string refusal;
    // The refusal has to be caught inside the thread, because an exception leaving a thread
    // function ends the process. The join comes before the string is read, so the two threads
    // never touch it at once.
    std::thread([&] { refusal = refusalOf<std::logic_error>([] { LiveEngine live; }); }).join();
    EXPECT_EQ(refusal, mainThread);
    // Construction on the test's own thread must still work after the refused attempt; this is
    // where anything left behind would show.
    LiveEngine live;
    std::string offThread;
    std::thread([&] {
        offThread = refusalOf<std::logic_error>([&] { live.midiInputRouting(); });
        EXPECT_FALSE(live.isMonitoringReady()); // no thread rule
        EXPECT_EQ(live.monitoringFault(), "");
    }).join();
    EXPECT_EQ(offThread, mainThread);
}

TEST(LiveEngine, ASyntheticSessionNeedsHardwareOffAndOpensNoDevice)
{
    AttachedRig attached;
    // Applying a routing with an engine is what turns hardware input on here, so the synthetic
    // session is refused afterwards. The second LiveEngine below has had no routing and may start
    // one.
    attached.live.setMidiInputRouting(&attached.rig.engine, {route("keys")});
    EXPECT_EQ(refusalOf<std::logic_error>([&] { attached.live.beginSyntheticSession(); }),
              "Disable MIDI hardware before starting a synthetic session.");

    LiveEngine live;
    live.beginSyntheticSession();
    EXPECT_TRUE(live.midiInputDevices().empty());
    EXPECT_EQ(refusalOf<std::logic_error>([&] { live.setMidiInput("usb-1"); }),
              "A synthetic MIDI session cannot open a hardware input.");
    // The empty identifier means no input, so it opens nothing and stays allowed in a synthetic
    // session.
    live.setMidiInput("");
    EXPECT_EQ(live.midiInputIdentifier(), "");
}

TEST(LiveEngine, RoutesAreCheckedBeforeAnythingChanges)
{
    AttachedRig a;
    // 65 routes are one above the limit. The first also has an empty track, which alone would give
    // the track and channel sentence, so this case also fixes the order: the count is checked
    // before the entries.
    std::vector<MidiInputRoute> tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany.push_back(route(i == 0 ? "" : "t" + std::to_string(i)));
    // Channels 17 and -1 lie just outside the two ends of 0 to 16. In the last case the inputs
    // differ and only the track repeats, so a track may appear once per table whatever it listens
    // to.
    const struct {
        std::vector<MidiInputRoute> routes;
        std::string refusal;
    } cases[] = {
        {tooMany, "At most 64 MIDI tracks can receive input."},
        {{route("keys", "kbd", 17)}, "Choose a valid track and MIDI channel All or 1–16."},
        {{route("keys", "kbd", -1)}, "Choose a valid track and MIDI channel All or 1–16."},
        {{route("")}, "Choose a valid track and MIDI channel All or 1–16."},
        {{route("keys"), route("keys", "other")}, "A MIDI input track was included twice."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { a.live.setMidiInputRouting(&a.rig.engine, c.routes); }),
                  c.refusal);
    // The first route is valid and only the second names an unknown track. The checks after it
    // show that the valid one was not kept either: a routing is applied whole or not at all.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  a.live.setMidiInputRouting(&a.rig.engine, {route("keys"), route("nothing")});
              }),
              "The MIDI destination is unavailable.");
    EXPECT_FALSE(a.live.isAttached());
    EXPECT_TRUE(a.live.midiInputRouting().empty());
}

TEST(LiveEngine, ReapplyingARoutingKeepsItsSessionsAndAChannelChangeReusesThem)
{
    AttachedRig a;
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 0, true), route("synth")});
    EXPECT_TRUE(a.live.isAttached());
    EXPECT_EQ(a.live.focusedInputTrack(), "keys");
    // Handles are kept by value so that later tables can be compared with them: an equal handle
    // means the session was reused, not closed and opened again.
    const MidiMonitorHandle keys = a.sessionOf(0), synth = a.sessionOf(1);
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 0, true), route("synth")});
    EXPECT_EQ(a.sessionOf(0), keys);
    // Order, focus and channel all change at once. Sessions are matched by track, not by position,
    // so the two handles swap places with their tracks.
    a.live.setMidiInputRouting(&a.rig.engine, {route("synth", "kbd", 0, true), route("keys", "kbd", 3)});
    EXPECT_EQ(a.sessionOf(0), synth);
    EXPECT_EQ(a.sessionOf(1), keys);
    EXPECT_EQ(a.live.focusedInputTrack(), "synth");
    EXPECT_EQ(a.live.impl().focusedSession, synth);
    EXPECT_EQ(a.live.midiInputRouting()[1].channel, 3);
    // Leaving a track out closes its session. The remaining route was focused before and is not
    // now, yet monitoring stays ready, so focus is not a condition for readiness.
    a.live.setMidiInputRouting(&a.rig.engine, {route("synth")});
    EXPECT_FALSE(a.rig.engine.isMidiMonitorOpen(keys));
    EXPECT_TRUE(a.live.isMonitoringReady());
    a.live.setMidiInputRouting(&a.rig.engine, {});
    // 0 is the value for no focused session; it must not keep the handle of a route that is gone.
    EXPECT_EQ(a.live.impl().focusedSession, 0u);
    EXPECT_EQ(a.live.focusedInputTrack(), "");
}

TEST(LiveEngine, SyntheticMidiReachesTheRoutesOfItsInputAndChannel)
{
    AttachedRig a;
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 3, true)});
    // A link on the very note and channel: the controller links own only what a device
    // sends, not what is injected.
    a.live.setMidiLinks({{"kbd", 3, true, 60}});
    tests::BlockClock& clock = a.rig.clock;
    // Both notes are placed at exact samples ahead of the clock: the note-on 300 samples after
    // what has been rendered, the note-off 1000 later. Both fall inside the 2048 samples run
    // below.
    const std::int64_t at = clock.done + 300;
    // The low four bits of a status byte count channels from zero, so 0x92 is channel 3 and 0x93
    // is channel 4.
    a.live.sendSyntheticMidi("kbd", 0x92, 60, 100, clock.timeAt(at)); // channel 3
    a.live.sendSyntheticMidi("kbd", 0x93, 61, 100, clock.timeAt(at)); // channel 4: filtered
    a.live.sendSyntheticMidi("pads", 0x92, 62, 100, clock.timeAt(at)); // another input
    a.live.sendSyntheticMidi("kbd", 0xF8, 0, 0, 0.0); // no channel: nothing, no error
    // 128 is one above the highest MIDI note number; the message is dropped without an exception
    // and is not counted below.
    a.live.sendSyntheticMidi("kbd", 0x92, 128, 0, 0.0);
    a.live.sendSyntheticMidi("kbd", 0x82, 60, 0, clock.timeAt(at + 1000));
    clock.runFor(2048, {512});
    // The computer keys reach the focused route, velocity 127, stamped "now" on the
    // live clock, which may lie ahead of this rig's faster-than-real-time audio clock.
    a.live.noteOn(72, 300);
    // How far ahead "now" lies depends on how long the setup took in wall time (a
    // sanitizer build is many times slower): play on until the note has come.
    for (int second = 0; second < 10 && a.rig.catcher().notes().size() < 3; ++second)
        clock.runFor(48000, {512});
    const auto& caught = a.rig.catcher().caught;
    std::vector<std::string> notes = a.rig.catcher().notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], std::to_string(at) + " on 60");
    EXPECT_EQ(notes[1], std::to_string(at + 1000) + " off 60");
    // The text before the space is the sample position, which depends on wall time for a computer
    // key, so only the part from the space on is compared.
    EXPECT_EQ(notes[2].substr(notes[2].find(' ')), " on 72");
    // The key was struck with velocity 300, which is limited to 127, the highest MIDI velocity.
    EXPECT_EQ(caught.back().message.getVelocity(), 127);
    const std::vector<MidiTrackActivity> activity = a.live.midiTrackActivity();
    ASSERT_EQ(activity.size(), 1u);
    // Two are counted: the on and off of note 60. The filtered, foreign, channelless and
    // out-of-range messages do not count, and neither does the computer key, which also leaves
    // lastNote at 60 although 72 came later.
    EXPECT_EQ(activity[0].receivedCount, 2u);
    EXPECT_EQ(activity[0].lastNote, 60);
    EXPECT_FALSE(activity[0].inputOpen); // no such hardware here
    // Handed to the engine: both hardware messages and the computer key.
    EXPECT_EQ(a.live.impl().routes.at(0)->forwardedCount, 3u);
}

TEST(LiveEngine, RoutesSharingAnInstrumentHearAChannelWideMessageOnce)
{
    Song song = liveSong();
    song.tracks[0].sharedKit = true;
    song.tracks[0].instrument->identifier = "velmora.instrument.drumsynth";
    // Both parts play through the instrument of "keys", each on its own pad note. A played 60
    // therefore arrives as 36 from one route and as 38 from the other.
    for (const auto& [id, pad] : {std::pair{"kick", 36}, std::pair{"snare", 38}}) {
        Track part = midiTrack(id, false);
        part.sharedKitOwnerId = "keys";
        part.kitPadNote = pad;
        song.tracks.push_back(part);
    }
    AttachedRig a(song);
    a.live.setMidiInputRouting(&a.rig.engine, {route("kick"), route("snare")});
    // A controller acts on the whole channel of the shared instrument, so two routes must not
    // deliver it twice. The note after it must come through once per route, because each route
    // turns it into a different pad.
    a.live.sendSyntheticMidi("kbd", 0xB0, 1, 90, 0.0);
    a.live.sendSyntheticMidi("kbd", 0x90, 60, 90, 0.0);
    a.rig.clock.run(256);
    int modulation = 0;
    // The type is tested before the number is read, since a controller number has meaning only in
    // a controller message.
    for (const tests::CaughtMidi& c : a.rig.catcher().caught)
        modulation += c.message.isController() && c.message.getControllerNumber() == 1 ? 1 : 0;
    EXPECT_EQ(modulation, 1);
    const std::vector<std::string> notes = a.rig.catcher().notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("on 36"), std::string::npos);
    EXPECT_NE(notes[1].find("on 38"), std::string::npos);
}

TEST(LiveEngine, CaptureWarningsFollowWhatReachedATrack)
{
    AttachedRig a;
    EXPECT_TRUE(a.live.midiCaptureWarnings().empty());
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys")});
    // Sent as program change, polyphonic aftertouch, channel pressure, but expected below with the
    // program change last: the list has a fixed order that does not follow arrival.
    a.live.sendSyntheticMidi("kbd", 0xC0, 5, 0, 0.0);
    a.live.sendSyntheticMidi("kbd", 0xA0, 60, 40, 0.0);
    a.live.sendSyntheticMidi("kbd", 0xD0, 50, 0, 0.0);
    EXPECT_EQ(a.live.midiCaptureWarnings(),
              (std::vector<std::string>{
                  "MIDI capture: Polyphonic aftertouch is sent to the sounding instrument, but is not stored in the "
                  "recorded pattern.",
                  "MIDI capture: Channel pressure is sent to the sounding instrument, but is not stored in the "
                  "recorded pattern.",
                  "MIDI capture: Program changes are heard live but are not stored in the take. Save the intended "
                  "instrument preset before relying on playback or export."}));
    a.live.setMidiInputRouting(nullptr, {}); // another engine: the warnings belonged to the old one
    EXPECT_TRUE(a.live.midiCaptureWarnings().empty());
}

TEST(LiveEngine, FaultsSayWhatBrokeUntilARoutingIsAppliedAgain)
{
    AttachedRig a;
    const std::vector<MidiInputRoute> routes = {route("keys"), route("synth")};
    a.live.setMidiInputRouting(&a.rig.engine, routes);
    EXPECT_TRUE(a.live.isMonitoringReady());
    EXPECT_EQ(a.live.monitoringFault(), "");
    // The session is closed on the engine directly, without telling LiveEngine. The fault must
    // therefore come from comparing the routes with the engine's real state when asked.
    a.rig.engine.closeMidiMonitor(a.sessionOf(1));
    EXPECT_FALSE(a.live.isMonitoringReady());
    EXPECT_EQ(a.live.monitoringFault(), "A monitored audio destination changed. Reconnect track MIDI input.");
    a.live.setMidiInputRouting(&a.rig.engine, routes); // the closed session is opened anew
    EXPECT_TRUE(a.live.isMonitoringReady());

    // An event the engine refuses (an event 3 s ahead) closes every session and says so.
    a.live.sendSyntheticMidi("kbd", 0x90, 60, 100, a.rig.clock.timeAt(a.rig.clock.done) + 3.0);
    // The refused event threw nothing at the sender. A caller learns of it only through readiness
    // and the fault text, which differs from the one for a session closed elsewhere.
    EXPECT_FALSE(a.live.isMonitoringReady());
    EXPECT_EQ(a.live.monitoringFault(),
              "MIDI monitoring rejected an event, lost a track binding, or reached its input limit. Live notes were "
              "released; reconnect track input to continue.");
    EXPECT_FALSE(a.rig.engine.isMidiMonitorOpen(a.sessionOf(0)));
    a.live.setMidiInputRouting(&a.rig.engine, routes); // the same routing rebuilds while failed
    EXPECT_TRUE(a.live.isMonitoringReady());
    EXPECT_EQ(a.live.monitoringFault(), "");
}

// A routing change releases what the reused routes still sound; when the engine
// refuses one of those releases (here its input queue is full) every session of the
// table closes, the kept routes included, and the new table waits for a reconnect.
TEST(LiveEngine, AReleaseRefusedDuringARoutingChangeClosesEverySession)
{
    AttachedRig a;
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 1), route("synth", "kbd", 0)});
    const MidiMonitorHandle keys = a.sessionOf(0), synth = a.sessionOf(1);
    // 0x90 is channel 1, which "keys" asks for and "synth" takes as part of All, so this one
    // message uses two queue slots.
    a.live.sendSyntheticMidi("kbd", 0x90, 60, 100, 0.0); // both routes sound 60 on port 1
    // Channel 2 reaches only "synth": fill the queue to one free slot.
    for (int i = 0; i < 2045; ++i)
        a.live.sendSyntheticMidi("kbd", 0xB1, 7, i % 128, 0.0);
    // 2 slots for the note and 2045 for the controllers make 2047. The clock has not run since, so
    // nothing has been taken out of the queue.
    ASSERT_EQ(a.rig.engine.midiMonitorCounters().accepted, 2047u);
    ASSERT_TRUE(a.live.isMonitoringReady());

    // Both routes change channel and keep their sessions: "keys" releases into the
    // last slot, "synth"'s release is refused.
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 2), route("synth", "kbd", 3)});
    EXPECT_EQ(a.sessionOf(0), keys);
    EXPECT_EQ(a.sessionOf(1), synth);
    EXPECT_FALSE(a.rig.engine.isMidiMonitorOpen(keys));
    EXPECT_FALSE(a.rig.engine.isMidiMonitorOpen(synth));
    // The new table is in force even though its sessions closed, so the routing shown is the
    // requested one and applying it again is enough to reconnect.
    EXPECT_EQ(a.live.midiInputRouting()[1].channel, 3);
    EXPECT_FALSE(a.live.isMonitoringReady());
    EXPECT_EQ(a.live.monitoringFault(), "A monitored audio destination changed. Reconnect track MIDI input.");

    // The audio clock has to run first to empty the queue; otherwise the reconnect would meet the
    // same full queue.
    a.rig.clock.run(512);
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 2), route("synth", "kbd", 3)});
    EXPECT_TRUE(a.live.isMonitoringReady());
}

TEST(LiveEngine, ARecordedTracksInputCannotChangeDuringATake)
{
    AttachedRig a;
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys"), route("synth")});
    LiveEngine::Impl& d = a.live.impl();
    // A running take is set up by hand: a nonzero takeHandle together with the tracks it records.
    // Only "keys" is recorded, so "synth" stays free to change.
    d.takeTracks.push_back({"keys", a.sessionOf(0)});
    d.takeHandle.store(1);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] {
                  a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 2), route("synth")});
              }),
              "Finish the MIDI take before changing a recorded track's device, channel or destination.");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { a.live.setMidiInputRouting(nullptr, {}); }),
              "Finish the MIDI take before changing its audio graph.");
    EXPECT_EQ(a.live.midiInputRouting()[0].channel, 0);
    // Allowed during the take: "keys" gains focus but keeps its input, channel and session, while
    // the unrecorded "synth" moves to channel 5.
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 0, true), route("synth", "kbd", 5)});
    EXPECT_EQ(a.sessionOf(0), d.takeTracks[0].session);
    d.takeHandle.store(0);
}

TEST(LiveEngine, WithoutAnEngineTheComputerKeysAndPortsShareTheLiveTables)
{
    LiveEngine live;
    LiveEngine::Impl& d = live.impl();
    live.noteOn(60, 100); // monitoring is off: nothing changes
    EXPECT_EQ(d.sounding[60], 0);
    live.setMidiInputRouting(nullptr, {}); // the live-instrument path, monitoring on
    EXPECT_FALSE(live.isAttached());
    EXPECT_TRUE(live.isMonitoringReady());
    live.noteOn(128, 100);
    live.noteOn(-1, 100);
    // The computer keys hold notes as port 0 and the hardware callback as port 1. The note is held
    // by both from here on, so that one letting go cannot silence the other.
    live.noteOn(60, 300);
    d.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, juce::uint8{90})); // port 1
    EXPECT_EQ(d.lastNote, 60);
    live.noteOn(60, 0); // velocity 0: port 0 lets go; port 1 still holds it
    EXPECT_EQ(d.held[0][60], 0);
    EXPECT_EQ(d.sounding[60], 1);
    // Controller 64 is the sustain pedal. With it down, the key release that follows takes away
    // the last hold but the note sounds on until the pedal comes up.
    d.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 64, 127));
    d.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOff(1, 60));
    EXPECT_EQ(d.sounding[60], 1); // the pedal keeps it
    d.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 64, 0));
    EXPECT_EQ(d.sounding[60], 0);
    // The four are the messages given to the callback: note-on, pedal down, note-off, pedal up.
    // Computer keys are not counted.
    EXPECT_EQ(d.receivedCount.load(), 4u);

    live.noteOn(64, 90);
    live.reset(); // monitoring off again
    live.noteOn(65, 90);
    EXPECT_EQ(d.sounding[65], 0);
    // Read after the reset and the ignored key, so a rise can come only from allNotesOff. It
    // counts as a change even with monitoring off.
    const std::uint64_t changes = d.changeCount;
    live.allNotesOff();
    EXPECT_GT(d.changeCount, changes);
    EXPECT_EQ(d.sounding[64], 0);
    EXPECT_FALSE(d.sustain);
}

TEST(LiveEngine, TheSavedInputSurvivesResetAndIsRestoredOnlyBeforeMonitoring)
{
    AttachedRig a;
    // This only remembers the identifier; no such device has to exist. Once monitoring runs, the
    // same call is refused, while setMidiInput tries to open the device and on failure leaves the
    // saved identifier as it was.
    a.live.setPreferredMidiInput("usb-keys");
    a.live.reset();
    EXPECT_EQ(a.live.midiInputIdentifier(), "usb-keys");
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys")});
    EXPECT_EQ(refusalOf<std::logic_error>([&] { a.live.setPreferredMidiInput("other"); }),
              "Restore a saved MIDI input before starting live monitoring.");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { a.live.setMidiInput("unplugged"); }),
              "The selected MIDI input is disconnected or unavailable.");
    EXPECT_EQ(a.live.midiInputIdentifier(), "usb-keys");
}

TEST(LiveEngine, DestructionClosesTheSessionsItOpened)
{
    LiveRig rig(48000.0, liveSong(), liveClockSeconds());
    MidiMonitorHandle session = 0;
    {
        // The inner block ends the LiveEngine while the engine lives on, so the engine can still
        // be asked about the handle copied out before.
        LiveEngine live;
        live.setMidiInputRouting(&rig.engine, {route("keys")});
        session = live.impl().routes[0]->session;
        EXPECT_TRUE(rig.engine.isMidiMonitorOpen(session));
    }
    EXPECT_FALSE(rig.engine.isMidiMonitorOpen(session));
}

TEST(LiveEngine, TheDefaultKeyboardIsTheOnePlayablePort)
{
    // A default is chosen when one usable identifier is left, and two different ones give the
    // empty string instead of a guess. Entries sharing the identifier "a" count as one. Second
    // ports and DAW ports yield to the playable one, with DAW matched as a word: "Dawn Keyboard"
    // stays eligible. A single device is no guarantee, as "m" and the empty identifier show.
    const struct {
        std::vector<MidiInputDevice> devices;
        std::string chosen;
    } cases[] = {
        {{{"Launchkey Mini", "a"}, {"Launchkey Mini (MIDIIN2)", "b"}}, "a"},
        {{{"Launchkey Port 2", "b"}, {"Launchkey", "a"}}, "a"},
        {{{"Keys One", "a"}, {"Keys Two", "b"}}, ""},
        {{{"Keys", "a"}, {"Keys again", "a"}}, "a"},
        {{{"Mackie", "m"}}, ""},
        {{{"Dawn Keyboard", "d"}, {"Studio DAW", "x"}}, "d"},
        {{{"Synth Port2", "p"}}, "p"},
        {{{"Nameless", ""}}, ""},
        {{{"LKMK3 DAW Out", "c"}, {"LAUNCHKEY MK3 MIDI 1", "k"}}, "k"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseDefaultMidiKeyboard(c.devices), c.chosen) << c.devices.size();
}

TEST(LiveEngine, ControllerLinksConsumeWhatTheyOwnButNeverANoteOff)
{
    const std::vector<MidiLinkTrigger> links = {{"pads", 10, true, 36}, {"pads", 1, false, 20}};
    // Most refused cases miss a link by one property: device, channel, number or kind. Note-offs
    // pass even on an exact match, since swallowing a release could leave a note sounding. The
    // pitch wheel position 20 puts 20 in the first data byte, equal to the linked controller
    // number, so the message type must be compared too.
    const struct {
        std::string device;
        juce::MidiMessage message;
        bool consumed;
    } cases[] = {
        {"pads", juce::MidiMessage::noteOn(10, 36, juce::uint8{100}), true},
        {"pads", juce::MidiMessage::noteOff(10, 36), false},
        {"pads", juce::MidiMessage::noteOn(10, 36, juce::uint8{0}), false}, // a note-off too
        {"pads", juce::MidiMessage::noteOn(9, 36, juce::uint8{100}), false},
        {"keys", juce::MidiMessage::noteOn(10, 36, juce::uint8{100}), false},
        {"pads", juce::MidiMessage::controllerEvent(1, 20, 64), true},
        {"pads", juce::MidiMessage::controllerEvent(1, 21, 64), false},
        {"pads", juce::MidiMessage::controllerEvent(10, 36, 64), false}, // a note link owns no controller
        {"pads", juce::MidiMessage::pitchWheel(1, 20), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(midiLinkConsumes(links, c.device, c.message), c.consumed) << c.message.getDescription();
}

// The MIDI input thread's roads: to the focused route, to the routes bound to an input,
// and through the live-instrument path without an engine.
TEST(LiveEngine, TheMidiInputThreadAllocatesNothing)
{
    AttachedRig a;
    a.live.setMidiInputRouting(&a.rig.engine, {route("keys", "kbd", 0, true), route("synth", "kbd", 2)});
    LiveEngine::Impl& d = a.live.impl();
    const std::vector<juce::MidiMessage> messages = {juce::MidiMessage::noteOn(1, 60, juce::uint8{100}),
                                                     juce::MidiMessage::controllerEvent(2, 64, 127),
                                                     juce::MidiMessage::noteOff(2, 60),
                                                     juce::MidiMessage::controllerEvent(2, 64, 0),
                                                     juce::MidiMessage::pitchWheel(1, 9000),
                                                     juce::MidiMessage::channelPressureChange(1, 30)};
    // The std::function is built by the caller before the counter exists, so its own storage is
    // not counted. Starting at 1 makes the result fail unless the thread really stored its count.
    const auto onInputThread = [&](const std::function<void(const juce::MidiMessage&)>& deliver) {
        std::size_t counted = 1;
        std::thread input([&] {
            test::AllocationCounter counter;
            for (int round = 0; round < 50; ++round)
                for (const juce::MidiMessage& message : messages)
                    deliver(message);
            counted = counter.count();
        });
        input.join();
        // Each pass queues hundreds of events, so the clock runs after it to empty the queue
        // before the next pass.
        a.rig.clock.run(512);
        return counted;
    };
    EXPECT_EQ(onInputThread([&](const juce::MidiMessage& m) { d.handleIncomingMidiMessage(nullptr, m); }), 0u)
        << "focused route";
    EXPECT_EQ(onInputThread([&](const juce::MidiMessage& m) {
                  // This call goes past the input callback straight to the routing step, so the
                  // test takes midiMutex itself.
                  const std::lock_guard<std::mutex> lock(d.midiMutex);
                  d.routeToBoundTracks("kbd", m);
              }),
              0u)
        << "bound routes";
    // Without this check a zero count would prove little: after a refused event the sessions
    // close, and the messages would no longer take the road being measured.
    EXPECT_TRUE(a.live.isMonitoringReady());
    a.live.setMidiInputRouting(nullptr, {});
    EXPECT_EQ(onInputThread([&](const juce::MidiMessage& m) { d.handleIncomingMidiMessage(nullptr, m); }), 0u)
        << "live-instrument path";
}

} // namespace
} // namespace velmora
