#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::controllerEvent;
using tests::LiveRig;
using tests::liveSong;
using tests::midiTrack;
using tests::noteEvent;
using tests::refusalOf;
using tests::songNote;

std::int64_t firstSound(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<std::int64_t>(i);
    return -1;
}

// The fallback voice of "synth" starts at the frame its time stamp names, whatever
// the rate and the block sizes; the sound is the one a note applied at a block start
// makes, shifted by exactly that many frames.
TEST(LiveMidiMonitor, SyntheticMidiSoundsAtTheSampleItsTimeStampGives)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{64}, {512}, {100, 37, 700}}) {
            const auto render = [&](std::int64_t offset) {
                LiveRig rig(rate);
                const MidiMonitorHandle session = rig.engine.openMidiMonitor("synth", true);
                const double time = offset < 0 ? 0.0 : rig.clock.timeAt(rig.clock.done + offset);
                EXPECT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 69, time)));
                rig.clock.runFor(8000, blocks);
                return rig.clock.left;
            };
            const std::vector<float> now = render(-1);
            const std::vector<float> later = render(1234);
            const std::int64_t reference = firstSound(now);
            ASSERT_GE(reference, 256) << rate;
            ASSERT_EQ(firstSound(later), reference + 1234) << rate << " blocks " << blocks.front();
            for (std::int64_t i = 0; i < 4000; ++i)
                ASSERT_NEAR(later[static_cast<std::size_t>(reference + 1234 + i)],
                            now[static_cast<std::size_t>(reference + i)], 1e-6f)
                    << rate << " frame " << i;
        }
}

TEST(LiveMidiMonitor, TheInstrumentHearsEachEventAtTheStartOfTheSubBlockItIsDueIn)
{
    LiveRig rig;
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    const std::int64_t base = rig.clock.done;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 60, rig.clock.timeAt(base + 100))));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(false, 60, rig.clock.timeAt(base + 1500))));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 62, rig.clock.timeAt(base) + 1.5)));
    rig.clock.runFor(static_cast<std::int64_t>(1.6 * 48000.0), {512});
    EXPECT_EQ(rig.catcher().notes(),
              (std::vector<std::string>{std::to_string(base + 100) + " on 60", std::to_string(base + 1500) + " off 60",
                                        std::to_string(base + 72000) + " on 62"}));
    EXPECT_EQ(rig.engine.midiMonitorCounters().late, 0u);
}

// An audition note on a hosted instrument ends when it is released, whether or not a
// live key is held meanwhile; only a live key on the same pitch keeps it sounding.
TEST(LiveMidiMonitor, AnAuditionNoteEndsWhileAnotherLiveKeyIsHeld)
{
    struct Case {
        int livePitch;
        bool offExpected;
    };
    for (const Case c : {Case{64, true}, Case{60, false}}) {
        LiveRig rig;
        // The channel-16 path of built-in instruments aside: the hosted-instrument path.
        rig.engine.impl().channels[0]->builtinInstrument = false;
        const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
        ASSERT_TRUE(
            rig.engine.submitMonitorEvent(session, noteEvent(true, c.livePitch, rig.clock.timeAt(rig.clock.done))));
        rig.clock.run(512);
        const std::uint64_t audition = rig.engine.auditionNote("keys", 60, 90);
        rig.clock.run(512);
        rig.engine.releaseAuditionNote(audition);
        rig.clock.run(512);
        const std::vector<std::string> notes = rig.catcher().notes();
        const bool off60 =
            std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return n.ends_with(" off 60"); });
        EXPECT_EQ(off60, c.offExpected) << c.livePitch;
    }
}

// An audition note released while the arrangement holds the pedal down on a hosted
// instrument must not hang under the pedal: the pedal is lifted and pressed again, and
// what the arrangement holds through it is struck again with its key up.
TEST(LiveMidiMonitor, AnAuditionNoteReleasedUnderTheArrangementsPedalStops)
{
    struct Case {
        bool pedal;
        std::vector<std::string> afterRelease;
    };
    const std::vector<Case> cases{
        {true, {"off 60", "cc64 0", "cc64 127", "on 62", "off 62"}},
        {false, {"off 60"}},
    };
    for (const Case& c : cases) {
        Song song = liveSong();
        Note held;
        held.startTick = 0;
        held.lengthTicks = 240; // ends long before the audition; the pedal keeps it
        held.pitch = 62;
        held.velocity = 80;
        held.id = "held";
        song.tracks[0].notes.push_back(held);
        if (c.pedal) {
            ControllerEvent pedal;
            pedal.controller = 64;
            pedal.value = 127;
            pedal.id = "pedal";
            song.tracks[0].controllers.push_back(pedal);
        }
        LiveRig rig(48000.0, song);
        rig.engine.impl().channels[0]->builtinInstrument = false; // the hosted-instrument path
        rig.engine.play();
        rig.clock.run(12000);
        const std::uint64_t audition = rig.engine.auditionNote("keys", 60, 90);
        rig.clock.run(512);
        const std::size_t before = rig.catcher().caught.size();
        rig.engine.releaseAuditionNote(audition);
        rig.clock.left.reserve(rig.clock.left.size() + 512);
        rig.clock.right.reserve(rig.clock.right.size() + 512);
        {
            test::AllocationCounter counter;
            rig.clock.run(512);
            EXPECT_EQ(counter.count(), 0u);
        }
        std::vector<std::string> seen;
        for (std::size_t i = before; i < rig.catcher().caught.size(); ++i) {
            const juce::MidiMessage& m = rig.catcher().caught[i].message;
            if (m.isNoteOnOrOff())
                seen.push_back((m.isNoteOn() ? "on " : "off ") + std::to_string(m.getNoteNumber()));
            else if (m.isController() && m.getControllerNumber() == 64)
                seen.push_back("cc64 " + std::to_string(m.getControllerValue()));
        }
        EXPECT_EQ(seen, c.afterRelease) << "pedal " << c.pedal;
    }
}

// The song's note 60 (beats 1 to 2) meets a pitch 60 held from beat 0.5 to beat 3 by a
// live key or an audition note: the held note is neither struck again nor cut by the
// song, except that a built-in instrument hears auditions apart, on channel 16.
TEST(LiveMidiMonitor, TheSongGivesWayToAPitchHeldLiveOrByAnAudition)
{
    constexpr std::int64_t beat = 24000; // 120 BPM at 48 kHz
    struct Case {
        bool audition;
        bool builtin;
        std::vector<std::string> heard; // pitch 60 on the instrument, in order
    };
    const Case cases[] = {
        {false, false, {"on 1", "off 1"}},
        {false, true, {"on 1", "off 1"}},
        {true, false, {"on 1", "off 1"}},
        {true, true, {"on 16", "on 1", "off 1", "off 16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.audition ? "audition" : "live") + (c.builtin ? " built-in" : " hosted"));
        Song song = liveSong();
        song.tracks[0].notes.push_back(songNote(960, 960, 60));
        LiveRig rig(48000.0, song);
        rig.engine.impl().channels[0]->builtinInstrument = c.builtin;
        const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
        rig.clock.run(512);
        rig.engine.play();
        const std::int64_t origin = rig.clock.done;
        std::uint64_t audition = 0;
        if (!c.audition) {
            ASSERT_TRUE(
                rig.engine.submitMonitorEvent(session, noteEvent(true, 60, rig.clock.timeAt(origin + beat / 2))));
            ASSERT_TRUE(
                rig.engine.submitMonitorEvent(session, noteEvent(false, 60, rig.clock.timeAt(origin + 3 * beat))));
        }
        rig.clock.runFor(beat / 2, {512});
        if (c.audition)
            audition = rig.engine.auditionNote("keys", 60, 90);
        rig.clock.runFor(5 * beat / 2, {512});
        if (c.audition)
            rig.engine.releaseAuditionNote(audition);
        rig.clock.runFor(beat / 2, {512});
        std::vector<std::string> heard;
        for (const tests::CaughtMidi& m : rig.catcher().caught)
            if (m.message.isNoteOnOrOff() && m.message.getNoteNumber() == 60)
                heard.push_back((m.message.isNoteOn() ? "on " : "off ") + std::to_string(m.message.getChannel()));
        EXPECT_EQ(heard, c.heard);
    }
}

// The engine's count of sounding notes is every note an instrument holds: the song's,
// an audition's and a live key's. A built-in instrument hears an audition beside the
// song's note of that pitch; a hosted one has one note a pitch. Counting allocates nothing.
TEST(LiveMidiMonitor, TheSoundingNoteCountHoldsAuditionedAndLivePlayedNotes)
{
    struct Case {
        bool builtin;
        std::vector<std::uint64_t> counts; // song only, + audition on 60, + synth audition, + live 64, released
    };
    const Case cases[] = {{true, {1, 2, 3, 4, 1}}, {false, {1, 1, 2, 3, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin ? "built-in" : "hosted");
        Song song = liveSong();
        song.tracks[0].notes.push_back(songNote(0, 7680, 60));
        LiveRig rig(48000.0, song);
        rig.engine.impl().channels[0]->builtinInstrument = c.builtin;
        const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
        rig.clock.left.reserve(1 << 16);
        rig.clock.right.reserve(1 << 16);
        rig.engine.play();
        std::vector<std::uint64_t> counts;
        std::size_t allocations = 0;
        const auto count = [&] {
            test::AllocationCounter counter;
            rig.clock.run(512);
            rig.clock.run(512);
            allocations += counter.count();
            counts.push_back(rig.engine.audioStatistics().soundingNotes);
        };
        count();
        const std::uint64_t keys = rig.engine.auditionNote("keys", 60, 90);
        count();
        const std::uint64_t synth = rig.engine.auditionNote("synth", 67, 90);
        count();
        ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 64, 0.0)));
        count();
        rig.engine.releaseAuditionNote(keys);
        rig.engine.releaseAuditionNote(synth);
        ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(false, 64, 0.0)));
        count();
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(allocations, 0u);
    }
}

// A pitch the musician strikes in the very block (for a live key, the very frame) in
// which the song strikes it on a hosted instrument sounds once, from the musician, and
// the song's own note-on is held back; the song's controller of that frame comes
// before the live one, so what the musician plays there is what stays.
TEST(LiveMidiMonitor, WhatTheMusicianPlaysAtTheSongsOwnFrameSoundsAndWins)
{
    constexpr std::int64_t beat = 24000; // 120 BPM at 48 kHz
    struct Case {
        const char* what;
        std::vector<std::string> heard; // pitch 60 and controller 7 on the instrument, in order
    };
    const Case cases[] = {
        {"audition", {"on 60 90", "off 60"}},
        {"live key", {"on 60 100", "off 60"}},
        {"live controller", {"cc7 20", "cc7 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        Song song = liveSong();
        if (what == "live controller") {
            ControllerEvent volume;
            volume.tick = 960;
            volume.controller = 7;
            volume.value = 20;
            volume.id = "volume";
            song.tracks[0].controllers.push_back(volume);
        } else {
            song.tracks[0].notes.push_back(songNote(960, 960, 60));
        }
        LiveRig rig(48000.0, song);
        rig.engine.impl().channels[0]->builtinInstrument = false; // the hosted-instrument path
        const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
        rig.clock.run(512);
        rig.engine.play();
        const std::int64_t origin = rig.clock.done;
        if (what == "live key") {
            ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 60, rig.clock.timeAt(origin + beat))));
            ASSERT_TRUE(
                rig.engine.submitMonitorEvent(session, noteEvent(false, 60, rig.clock.timeAt(origin + 3 * beat))));
        } else if (what == "live controller") {
            ASSERT_TRUE(
                rig.engine.submitMonitorEvent(session, controllerEvent(7, 100, rig.clock.timeAt(origin + beat))));
        }
        // Up to the block that holds the song's frame (beat 1 lies inside it, not at its start).
        rig.clock.runFor(beat - beat % 512, {512});
        std::uint64_t audition = 0;
        if (what == "audition")
            audition = rig.engine.auditionNote("keys", 60, 90);
        rig.clock.runFor(3 * beat - beat % 512, {512});
        if (what == "audition")
            rig.engine.releaseAuditionNote(audition);
        rig.clock.runFor(beat, {512});
        std::vector<std::string> heard;
        for (const tests::CaughtMidi& m : rig.catcher().caught) {
            if (m.message.isNoteOn() && m.message.getNoteNumber() == 60)
                heard.push_back("on 60 " + std::to_string(m.message.getVelocity()));
            else if (m.message.isNoteOff() && m.message.getNoteNumber() == 60)
                heard.push_back("off 60");
            else if (m.message.isController() && m.message.getControllerNumber() == 7)
                heard.push_back("cc7 " + std::to_string(m.message.getControllerValue()));
        }
        EXPECT_EQ(heard, c.heard);
    }
}

// The song holds its pedal down over notes 60 and 62, released early and ringing on
// it; an edit while playing that takes note 60 away stops it: after its note-off the
// pedal is lifted and set again and note 62, still in the song, is struck again to
// ring on. An edit that leaves the pedalled notes alone says nothing to the instrument.
TEST(LiveMidiMonitor, AnEditThatTakesAwayANoteRingingOnTheSongsPedalStopsIt)
{
    struct Case {
        bool removeNote60;
        std::vector<std::string> afterEdit;
    };
    const Case cases[] = {
        {true, {"off 60", "cc64 0", "cc64 127", "on 62", "off 62"}},
        {false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removeNote60 ? "note 60 removed" : "a later note added");
        Song song = liveSong();
        ControllerEvent pedal;
        pedal.controller = 64;
        pedal.value = 127;
        pedal.id = "pedal";
        song.tracks[0].controllers.push_back(pedal);
        song.tracks[0].notes.push_back(songNote(0, 240, 60));
        song.tracks[0].notes.push_back(songNote(0, 240, 62));
        song.tracks[0].notes[0].id = "n60";
        song.tracks[0].notes[1].id = "n62";
        LiveRig rig(48000.0, song);
        rig.engine.impl().channels[0]->builtinInstrument = false; // the hosted-instrument path
        rig.engine.play();
        rig.clock.run(12000); // both keys are up; the pedal holds them
        Song edited = song;
        if (c.removeNote60)
            edited.tracks[0].notes.erase(edited.tracks[0].notes.begin());
        else
            edited.tracks[0].notes.push_back(songNote(3 * 960, 240, 64));
        ASSERT_TRUE(rig.engine.updateSchedule(edited));
        const std::size_t before = rig.catcher().caught.size();
        rig.clock.left.reserve(rig.clock.left.size() + 512);
        rig.clock.right.reserve(rig.clock.right.size() + 512);
        {
            test::AllocationCounter counter; // the edit's adoption and the pedal resend on the audio thread
            rig.clock.run(512);
            EXPECT_EQ(counter.count(), 0u);
        }
        std::vector<std::string> seen;
        for (std::size_t i = before; i < rig.catcher().caught.size(); ++i) {
            const juce::MidiMessage& m = rig.catcher().caught[i].message;
            if (m.isNoteOnOrOff())
                seen.push_back((m.isNoteOn() ? "on " : "off ") + std::to_string(m.getNoteNumber()));
            else if (m.isController() && m.getControllerNumber() == 64)
                seen.push_back("cc64 " + std::to_string(m.getControllerValue()));
        }
        EXPECT_EQ(seen, c.afterEdit);
    }
}

// The song holds pitch 60 over beats 0-4 and a live key joins it at beat 1; a seek at
// beat 2 to beat 8, where the song holds nothing, leaves the key sounding until it is
// released at beat 9.
TEST(LiveMidiMonitor, AJumpOfThePlayheadLeavesAPitchHeldLiveSounding)
{
    constexpr std::int64_t beat = 24000;
    Song song = liveSong();
    song.tracks[0].notes.push_back(songNote(0, 4 * 960, 60));
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    rig.clock.run(512);
    rig.engine.play();
    const std::int64_t origin = rig.clock.done;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 60, rig.clock.timeAt(origin + beat))));
    rig.clock.runFor(2 * beat, {512});
    rig.engine.seek(4.0);
    const std::int64_t jump = rig.clock.done;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(false, 60, rig.clock.timeAt(jump + beat))));
    rig.clock.runFor(2 * beat, {512});
    std::vector<std::string> heard;
    for (const tests::CaughtMidi& m : rig.catcher().caught)
        if (m.message.isNoteOnOrOff() && m.message.getNoteNumber() == 60)
            heard.push_back((m.message.isNoteOn() ? "on " : "off ")
                            + std::string(m.frame < jump              ? "before"
                                              : m.frame < jump + beat ? "jump"
                                                                      : "release"));
    EXPECT_EQ(heard, (std::vector<std::string>{"on before", "off release"}));
}

// The song holds its pedal down and its note 60 rings on it; a live key released under
// that pedal does not ring on: the pedal is lifted and set again after the note-off,
// and the song's note 60 is struck again to ring on alone.
TEST(LiveMidiMonitor, ALiveKeyReleasedUnderTheSongsPedalIsNotHeldByIt)
{
    constexpr std::int64_t beat = 24000;
    Song song = liveSong();
    ControllerEvent pedal;
    pedal.controller = 64;
    pedal.value = 127;
    song.tracks[0].controllers.push_back(pedal);
    Note note;
    note.startTick = 0;
    note.lengthTicks = 480;
    note.pitch = 60;
    note.velocity = 90;
    song.tracks[0].notes.push_back(note);
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    rig.clock.run(512);
    rig.engine.play();
    const std::int64_t origin = rig.clock.done;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 64, rig.clock.timeAt(origin + beat))));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(false, 64, rig.clock.timeAt(origin + 2 * beat))));
    rig.clock.runFor(3 * beat, {512});
    std::int64_t release = -1;
    for (const tests::CaughtMidi& m : rig.catcher().caught)
        if (m.message.isNoteOff() && m.message.getNoteNumber() == 64)
            release = m.frame;
    ASSERT_GE(release, origin + beat);
    std::vector<std::string> atRelease;
    for (const tests::CaughtMidi& m : rig.catcher().caught)
        if (m.frame == release)
            atRelease.push_back(m.message.isController() ? "cc " + std::to_string(m.message.getControllerNumber()) + " "
                                        + std::to_string(m.message.getControllerValue())
                                                         : (m.message.isNoteOn() ? "on " : "off ")
                                        + std::to_string(m.message.getNoteNumber()));
    EXPECT_EQ(atRelease, (std::vector<std::string>{"off 64", "cc 64 0", "cc 64 127", "on 60", "off 60"}));
}

// The song's All Notes Off on tracks played live ends the song's notes only: a hosted
// instrument gets note-offs for them instead, the fallback voices release only the
// song's voices, and the live keys sound on.
TEST(LiveMidiMonitor, AnAllNotesOffOfTheSongSparesTheNotesPlayedLive)
{
    constexpr std::int64_t beat = 24000;
    Song song = liveSong();
    song.tracks[0].notes.push_back(songNote(0, 3 * 960, 60));
    ControllerEvent allNotesOff;
    allNotesOff.tick = 2 * 960;
    allNotesOff.controller = 123;
    song.tracks[0].controllers.push_back(allNotesOff);
    song.tracks[1].controllers.push_back(allNotesOff);
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle keys = rig.engine.openMidiMonitor("keys", true);
    const MidiMonitorHandle synth = rig.engine.openMidiMonitor("synth", true);
    rig.clock.run(512);
    rig.engine.play();
    const std::int64_t origin = rig.clock.done;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(keys, noteEvent(true, 64, rig.clock.timeAt(origin + beat))));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(synth, noteEvent(true, 64, rig.clock.timeAt(origin + beat))));
    rig.clock.runFor(5 * beat + beat / 2, {512});
    bool allNotesOffSent = false;
    std::int64_t songNoteEnd = -1, liveNoteEnd = -1;
    for (const tests::CaughtMidi& m : rig.catcher().caught) {
        allNotesOffSent = allNotesOffSent || (m.message.isController() && m.message.getControllerNumber() == 123);
        if (m.message.isNoteOff() && m.message.getNoteNumber() == 60 && songNoteEnd < 0)
            songNoteEnd = m.frame;
        if (m.message.isNoteOff() && m.message.getNoteNumber() == 64)
            liveNoteEnd = m.frame;
    }
    EXPECT_FALSE(allNotesOffSent);
    EXPECT_NEAR(static_cast<double>(songNoteEnd), static_cast<double>(origin + 2 * beat), 512.0);
    EXPECT_EQ(liveNoteEnd, -1);
    // Three beats after the song's All Notes Off, past every release, the held key sounds.
    const auto late = rig.clock.left.begin() + origin + 5 * beat;
    float peak = 0.0f;
    for (auto sample = late; sample != rig.clock.left.end(); ++sample)
        peak = std::max(peak, std::abs(*sample));
    EXPECT_GT(peak, 0.01f);
}

TEST(LiveMidiMonitor, NotesAreCountedAcrossPortsAndThePedalHoldsThemPerPort)
{
    LiveRig rig;
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    const auto play = [&](const LiveMidiEvent& event) {
        ASSERT_TRUE(rig.engine.submitMonitorEvent(session, event));
        rig.clock.run(64);
    };
    play(noteEvent(true, 60, 0.0, 1));
    play(noteEvent(true, 60, 0.0, 2)); // a second port holds it: no second note-on
    play(noteEvent(false, 60, 0.0, 1)); // still held by port 2
    play(noteEvent(false, 60, 0.0, 2)); // the last holder lets go
    play(controllerEvent(64, 127, 0.0, 3));
    play(noteEvent(true, 64, 0.0, 3));
    play(noteEvent(false, 64, 0.0, 3)); // kept by the pedal
    play(controllerEvent(64, 0, 0.0, 3)); // pedal up releases it
    const std::int64_t b = 256;
    EXPECT_EQ(rig.catcher().notes(),
              (std::vector<std::string>{std::to_string(b) + " on 60", std::to_string(b + 192) + " off 60",
                                        std::to_string(b + 320) + " on 64", std::to_string(b + 448) + " off 64"}));
    // The pedal itself is the session's business: the instrument never sees controller 64.
    for (const tests::CaughtMidi& c : rig.catcher().caught)
        EXPECT_FALSE(c.message.isController() && c.message.getControllerNumber() == 64);
}

TEST(LiveMidiMonitor, ControllersReachTheInstrumentUnlessTheTrackAutomatesThem)
{
    Song song = liveSong();
    AutomationLane lane;
    lane.id = "cc7";
    lane.targetId = "keys";
    lane.target = static_cast<std::int32_t>(AutomationTarget::MidiController);
    lane.controllerNumber = 7;
    lane.points = {AutomationPoint{0, 100.0, 0, "p1"}};
    song.automationLanes.push_back(lane);
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    const std::size_t before = rig.catcher().caught.size();
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, controllerEvent(7, 20, 0.0)));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, controllerEvent(1, 33, 0.0)));
    LiveMidiEvent bend;
    bend.type = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
    bend.number = 0;
    bend.value = 16383;
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, bend));
    rig.clock.run(64);
    std::vector<std::string> seen;
    for (std::size_t i = before; i < rig.catcher().caught.size(); ++i) {
        const juce::MidiMessage& m = rig.catcher().caught[i].message;
        if (m.isController() && m.getControllerNumber() == 7 && m.getControllerValue() == 20)
            seen.push_back("cc7");
        if (m.isController() && m.getControllerNumber() == 1)
            seen.push_back("cc1 " + std::to_string(m.getControllerValue()));
        if (m.isPitchWheel())
            seen.push_back("bend " + std::to_string(m.getPitchWheelValue()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"cc1 33", "bend 16383"}));
}

TEST(LiveMidiMonitor, OpeningRefusesWithItsSentencesAndHandlesNeverRepeat)
{
    ArrangementEngine unloaded;
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { unloaded.openMidiMonitor("keys", true); }),
              "Load a working arrangement before enabling MIDI monitoring.");
    LiveRig rig;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { rig.engine.openMidiMonitor("nothing", true); }),
              "The MIDI destination is unavailable.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { rig.engine.openMidiMonitor("audio", true); }),
              "Select an unfrozen MIDI instrument track for monitoring.");
    std::vector<MidiMonitorHandle> handles;
    for (int i = 0; i < 128; ++i)
        handles.push_back(rig.engine.openMidiMonitor("synth", i % 2 == 0));
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { rig.engine.openMidiMonitor("keys", true); }),
              "Release an existing MIDI monitor before adding another input owner.");
    EXPECT_TRUE(rig.engine.monitorsShareTrack(handles[0], handles[1]));
    rig.engine.closeMidiMonitor(handles[5]);
    EXPECT_FALSE(rig.engine.isMidiMonitorOpen(handles[5]));
    EXPECT_FALSE(rig.engine.setMidiMonitorAudible(handles[5], true));
    const MidiMonitorHandle again = rig.engine.openMidiMonitor("keys", true);
    EXPECT_EQ(monitorHandleSlot(again), monitorHandleSlot(handles[5]));
    EXPECT_NE(again, handles[5]);
    EXPECT_EQ(monitorHandleOwner(again), 0);
    EXPECT_FALSE(rig.engine.monitorsShareTrack(again, handles[0]));
    rig.engine.unload();
    EXPECT_FALSE(rig.engine.isMidiMonitorOpen(again));
}

TEST(LiveMidiMonitor, EventsTooFarAheadOrMalformedAreRefusedAndAnEarlyOneClosesItsSession)
{
    LiveRig rig;
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    const double now = rig.clock.timeAt(rig.clock.done);
    struct Case {
        LiveMidiEvent event;
        const char* what;
    };
    LiveMidiEvent pressure;
    pressure.type = static_cast<std::int32_t>(LiveMidiEventType::ChannelPressure);
    pressure.number = 5;
    const Case refused[] = {
        {noteEvent(true, 60, now + 2.5), "2.5 s ahead"}, {noteEvent(true, 128, 0.0), "note 128"},
        {noteEvent(true, 60, -1.0), "negative time"},    {noteEvent(true, 60, std::nan("")), "not a number"},
        {noteEvent(true, 60, 0.0, 17), "port 17"},       {pressure, "pressure with a number"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(rig.engine.submitMonitorEvent(session, c.event)) << c.what;
    EXPECT_EQ(rig.engine.midiMonitorCounters().refused, 6u);
    EXPECT_TRUE(rig.engine.isMidiMonitorOpen(session));

    // Accepted 1.9 s ahead; the clock then steps back so that it lies 2.5 s ahead.
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 60, now + 1.9)));
    rig.clock.start -= 0.6;
    rig.clock.run(64);
    EXPECT_FALSE(rig.engine.isMidiMonitorOpen(session));
    EXPECT_TRUE(rig.catcher().notes().empty());
}

TEST(LiveMidiMonitor, ADrumPadSessionPlaysThePadNoteOnItsKitsTrack)
{
    Song song = liveSong();
    Track pad = midiTrack("snare", false);
    pad.sharedKitOwnerId = "keys";
    pad.kitPadNote = 38;
    song.tracks.push_back(pad);
    song.tracks[0].sharedKit = true;
    song.tracks[0].instrument->identifier = "velmora.instrument.drumsynth";
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("snare", true);
    EXPECT_EQ(monitorHandleOwner(session), 0);
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 72, 0.0)));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(false, 72, 0.0)));
    rig.clock.run(64);
    EXPECT_EQ(rig.catcher().notes(), (std::vector<std::string>{"256 on 38", "256 off 38"}));
}

TEST(LiveMidiMonitor, TheTransportSnapshotFollowsTheBlocks)
{
    LiveRig rig;
    TransportSnapshot s = rig.engine.transportSnapshot();
    EXPECT_TRUE(s.valid);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.deviceClock, 256u);
    EXPECT_NEAR(s.time, rig.clock.timeAt(256), 1e-9);
    EXPECT_NEAR(s.tempo, 120.0, 1e-9);
    rig.engine.play();
    rig.clock.run(24000);
    s = rig.engine.transportSnapshot();
    EXPECT_TRUE(s.playing);
    EXPECT_NEAR(s.positionSeconds, 0.5, 1e-9);
    EXPECT_NEAR(s.positionQuarterNotes, 1.0, 1e-9);
    rig.engine.unload();
    s = rig.engine.transportSnapshot();
    EXPECT_FALSE(s.valid);
    EXPECT_FALSE(s.playing); // an unloaded engine plays nothing
}

// Every path of the audio thread and of the MIDI input thread, with no allocation.
TEST(LiveMidiMonitor, NeitherTheInputThreadNorTheAudioThreadAllocates)
{
    LiveRig rig;
    const MidiMonitorHandle keys = rig.engine.openMidiMonitor("keys", true);
    const MidiMonitorHandle synth = rig.engine.openMidiMonitor("synth", true);
    const MidiMonitorHandle silent = rig.engine.openMidiMonitor("synth", false);
    std::vector<LiveMidiEvent> events;
    for (int note = 40; note < 80; ++note) {
        events.push_back(noteEvent(true, note, 0.0, note % 17));
        events.push_back(controllerEvent(64, note % 2 == 0 ? 127 : 0, 0.0, note % 17));
        events.push_back(noteEvent(false, note, 0.0, note % 17));
    }
    for (const int cc : {1, 7, 11, 96, 96, 120, 121, 123}) {
        events.push_back(controllerEvent(cc, 64, 0.0));
    }
    LiveMidiEvent other;
    for (const auto type : {LiveMidiEventType::PitchBend, LiveMidiEventType::PolyPressure,
                            LiveMidiEventType::ChannelPressure, LiveMidiEventType::ProgramChange}) {
        other.type = static_cast<std::int32_t>(type);
        other.number = type == LiveMidiEventType::ChannelPressure ? 0 : 10;
        other.value = type == LiveMidiEventType::ProgramChange ? 0 : 100;
        events.push_back(other);
    }
    const auto round = [&](const char* path) {
        std::size_t counted = 0;
        std::thread input([&] {
            test::AllocationCounter counter;
            for (const LiveMidiEvent& event : events)
                for (const MidiMonitorHandle session : {keys, synth, silent})
                    rig.engine.submitMonitorEvent(session, event);
            counted = counter.count();
        });
        input.join();
        EXPECT_EQ(counted, 0u) << path << " (input thread)";
        test::AllocationCounter counter;
        rig.clock.run(512);
        rig.clock.run(512);
        EXPECT_EQ(counter.count(), 0u) << path << " (audio thread)";
    };
    rig.clock.left.reserve(1 << 20);
    rig.clock.right.reserve(1 << 20);
    round("stopped");
    rig.engine.play();
    round("playing");
    rig.engine.setMidiMonitorAudible(synth, false);
    round("turned silent");
    rig.engine.closeMidiMonitor(keys);
    round("closed");
    EXPECT_EQ(rig.engine.playbackError(), "");
}

TEST(LiveMidiMonitor, AppliedNotesAndControllersEnterTheMidiHistory)
{
    tests::LiveRig rig;
    int retained = 0;
    rig.engine.setRetrospectiveContext(&retained);
    rig.clock.run(64);
    rig.engine.takeMidiHistory();
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, tests::noteEvent(true, 60, 0.0)));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, tests::controllerEvent(1, 70, 0.0)));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, tests::noteEvent(false, 60, 0.0)));
    rig.clock.run(64);
    std::vector<std::string> events;
    for (const MidiHistoryRecord& r : rig.engine.takeMidiHistory())
        if (r.kind == static_cast<std::int32_t>(MidiHistoryKind::Event))
            events.push_back(std::to_string(r.event.kind) + ":" + std::to_string(r.event.number) + "="
                             + std::to_string(r.event.value));
    EXPECT_EQ(events, (std::vector<std::string>{"1:60=100", "3:1=70", "1:60=0"}));

    // A new section starts with what the sessions hold: the note and the controller.
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, tests::noteEvent(true, 64, 0.0, 2, 90)));
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, tests::noteEvent(true, 64, 0.0, 3, 110)));
    rig.clock.run(64);
    rig.engine.takeMidiHistory();
    rig.engine.play();
    rig.clock.run(64);
    std::vector<std::string> seeded;
    bool started = false;
    for (const MidiHistoryRecord& r : rig.engine.takeMidiHistory()) {
        if (r.kind == static_cast<std::int32_t>(MidiHistoryKind::ContextStart)) {
            started = true;
            EXPECT_EQ(r.recorded, 1); // held material outside any take
        } else if (started && r.kind == static_cast<std::int32_t>(MidiHistoryKind::Event)) {
            seeded.push_back(std::to_string(r.event.kind) + ":" + std::to_string(r.event.number) + "="
                             + std::to_string(r.event.value));
        }
    }
    EXPECT_EQ(seeded, (std::vector<std::string>{"1:64=110", "3:1=70"}));
}

// The log a bounded take replays at each pass start: repeats of one controller (and of
// the wheel) replace the last entry, data increments always append, 1,024 entries at most.
TEST(LiveMidiMonitor, EachSessionLogsItsControllerStateWithinItsBound)
{
    tests::LiveRig rig;
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("synth", true);
    const auto send = [&](const LiveMidiEvent& event) { ASSERT_TRUE(rig.engine.submitMonitorEvent(session, event)); };
    send(tests::controllerEvent(1, 10, 0.0));
    send(tests::controllerEvent(1, 20, 0.0));
    send(tests::controllerEvent(96, 1, 0.0));
    send(tests::controllerEvent(96, 1, 0.0));
    LiveMidiEvent bend;
    bend.type = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
    bend.number = 0;
    bend.value = 9000;
    send(bend);
    bend.value = 9100;
    send(bend);
    rig.clock.run(64);
    const MonitorSessionState& state = rig.engine.impl().liveInput.midi().sessions[monitorHandleSlot(session)];
    ASSERT_EQ(state.logCount, 4u);
    EXPECT_EQ(state.log[0].value, 20);
    EXPECT_EQ(state.log[2].number, 96);
    EXPECT_EQ(state.log[3].pitchBend, 1);
    EXPECT_EQ(state.log[3].value, 9100);
    for (int i = 0; i < 1100; ++i) {
        send(tests::controllerEvent(i % 2 == 0 ? 2 : 3, i % 128, 0.0));
        if (i % 500 == 499)
            rig.clock.run(64);
    }
    rig.clock.run(64);
    EXPECT_EQ(state.logCount, 1024u);
    EXPECT_TRUE(state.logOverflowed);
}

} // namespace
} // namespace velmora
