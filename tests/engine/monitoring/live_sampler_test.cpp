/*
 * Checks that a track's built-in sampler, driven by a live session or by audition notes, renders
 * the same audio as a bare SamplerEngine given matching calls. Two tests run the rig first, then
 * render the reference in spans that stop at the frame of each event, make the call there, and
 * compare sample by sample after applying the centre pan gain. The other two check that a song's
 * All Notes Off leaves a live key sounding and that processing live input allocates nothing. Event
 * times and buffer indexes both derive from clock.done, the count of frames rendered so far.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/realtime/track_sampler.h"
#include "instruments/sampler/sampler_engine.h"
#include "instruments/sampler/sampler_from_source.h"
#include "storage/media/audio_asset.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora {
namespace {

using tests::controllerEvent;
using tests::LiveRig;
using tests::noteEvent;
using tests::songNote;

// "keys" is a MIDI track without a plug-in that plays its built-in sampler.
Song samplerSong(const SamplerSettings& settings)
{
    Song song;
    song.arrangementBars = 4;
    Track keys = tests::midiTrack("keys", false);
    // Unity gain leaves the centre pan as the one factor between this track's output and the bare
    // sampler.
    keys.gain = 1.0f;
    keys.sampler = settings;
    song.tracks.push_back(keys);
    return song;
}

// The value is the raw wheel position with 8192 at rest; wheelSemitones converts the same number
// for the reference.
LiveMidiEvent bendEvent(int value, double time)
{
    LiveMidiEvent event;
    event.type = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
    event.port = 1;
    event.number = 0;
    event.value = value;
    event.time = time;
    return event;
}

// What one live event does to the sampler's own engine, with the monitor's voice tags.
struct LiveStep {
    // Counted from the start of the run. Frames must not go backwards through the list: the
    // reference renders step.frame - done as an unsigned count, so a negative gap would wrap to a
    // huge length.
    std::int64_t frame;
    // Its time is a placeholder of 0.0 until the test knows the rate and the clock's base frame.
    LiveMidiEvent event;
    // Makes the matching call on the reference, or does nothing where the event must not change
    // the sound at that frame.
    std::function<void(std::unique_ptr<SamplerEngine>&)> reference;
};

// Added to the key number to form the voice tag. A release has to carry the tag its strike used,
// so key 60 is both struck and released as 60 + liveTag.
constexpr std::int32_t liveTag = LiveMidiMonitor::voiceTagBase;

// Spreads the wheel over two semitones each way: 12000 gives 3808 / 8192 * 2, about 0.93, while 0
// gives -2 and 16383 stops just short of +2.
float wheelSemitones(int value)
{
    return static_cast<float>(value - 8192) / 8192.0f * 2.0f;
}

// Key 60 goes up at 3300 under the pedal, so the reference holds it until 4100. Key 64 goes up at
// 6000 with the pedal already raised, so its release is immediate. The bend set at 1500 also
// covers key 64, struck later, and lasts until Reset All Controllers (121) at 6500.
std::vector<LiveStep> liveSteps()
{
    using E = std::unique_ptr<SamplerEngine>;
    return {
        {100, noteEvent(true, 60, 0.0), [](E& s) { SamplerEngine::noteOn(s, 60, 100, 60 + liveTag); }},
        {900, controllerEvent(7, 90, 0.0), [](E& s) { SamplerEngine::controllerChange(s, 7, 90); }},
        {1500, bendEvent(12000, 0.0), [](E& s) { SamplerEngine::setPitchBend(s, wheelSemitones(12000)); }},
        {2600, noteEvent(true, 64, 0.0, 1, 80), [](E& s) { SamplerEngine::noteOn(s, 64, 80, 64 + liveTag); }},
        // The session keeps the pedal: the sampler never sees controller 64, the key is
        // released exactly when the session's pedal lets go of it.
        {3000, controllerEvent(64, 127, 0.0), [](E&) {}},
        {3300, noteEvent(false, 60, 0.0), [](E&) {}},
        {4100, controllerEvent(64, 0, 0.0), [](E& s) { SamplerEngine::releaseNote(s, 60, 60 + liveTag); }},
        {5000, controllerEvent(11, 70, 0.0), [](E& s) { SamplerEngine::controllerChange(s, 11, 70); }},
        {6000, noteEvent(false, 64, 0.0), [](E& s) { SamplerEngine::releaseNote(s, 64, 64 + liveTag); }},
        {6500, controllerEvent(121, 0, 0.0), [](E& s) { SamplerEngine::setPitchBend(s, 0.0f); }},
    };
}

TEST(LiveSampler, LiveMidiIntoASamplerTrackSoundsLikeTheSamplersOwnEngine)
{
    const SamplerSettings settings = makeSamplerFromSource(tests::sineAsset("sine", 96000), 60);
    // An equal-power pan at centre passes cos(pi/4), about 0.7071, to each side; the reference has
    // no pan, so the comparison multiplies it in.
    const float centre = static_cast<float>(std::cos(M_PI / 4.0));
    // Leaves 5500 frames after the last step, so the release tails are compared too.
    constexpr std::int64_t length = 12000;
    // The block pattern must not change the result, because an event takes effect at its own frame
    // and not at a block edge. The uneven 100, 37, 700 mix varies where in a block the events
    // land.
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{64}, {512}, {100, 37, 700}}) {
            LiveRig rig(rate, samplerSong(settings));
            const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
            const std::int64_t base = rig.clock.done;
            std::vector<LiveStep> steps = liveSteps();
            // The whole script is queued before any of it is rendered, so the engine has to hold
            // each event until the block that contains its time.
            for (LiveStep& step : steps) {
                step.event.time = rig.clock.timeAt(base + step.frame);
                ASSERT_TRUE(rig.engine.submitMonitorEvent(session, step.event));
            }
            rig.clock.runFor(length, blocks);

            // A fresh reference for each run, since voices, bend and controller values would
            // otherwise carry over.
            std::unique_ptr<SamplerEngine> reference = makeSamplerEngine(settings, rate);
            std::vector<float> left(length, 0.0f), right(length, 0.0f);
            std::int64_t done = 0;
            for (const LiveStep& step : steps) {
                // Renders up to the event before making its call: the first span covers frames 0
                // to 99, and key 60 starts at frame 100.
                SamplerEngine::render(reference, left.data() + done, right.data() + done,
                                      static_cast<std::uint32_t>(step.frame - done), nullptr, 0);
                done = step.frame;
                step.reference(reference);
            }
            SamplerEngine::render(reference, left.data() + done, right.data() + done,
                                  static_cast<std::uint32_t>(length - done), nullptr, 0);

            float peak = 0.0f;
            for (std::int64_t i = 0; i < length; ++i) {
                const auto at = static_cast<std::size_t>(base + i);
                const auto k = static_cast<std::size_t>(i);
                ASSERT_NEAR(rig.clock.left[at], left[k] * centre, 1e-6f)
                    << rate << " block " << blocks.front() << " frame " << i;
                ASSERT_NEAR(rig.clock.right[at], right[k] * centre, 1e-6f)
                    << rate << " block " << blocks.front() << " frame " << i;
                peak = std::max(peak, std::abs(left[k]));
            }
            // Two silent buffers would match as well, so the level shows that the sampler really
            // played.
            EXPECT_GT(peak, 0.1f);
            // Every live event reached the sampler; the fallback bank was left alone.
            EXPECT_EQ(activeFallbackVoices(rig.engine.impl().channels[0]->voices), 0u);
            EXPECT_EQ(rig.engine.midiMonitorCounters().late, 0u);
        }
}

TEST(LiveSampler, AuditionNotesPlayTheSamplerAndTheirReleaseIgnoresThePedal)
{
    const double rate = 48000.0;
    const SamplerSettings settings = makeSamplerFromSource(tests::sineAsset("sine", 96000), 60);
    Song song = samplerSong(settings);
    // The song holds the sampler's pedal down from its start.
    ControllerEvent pedal;
    pedal.controller = 64;
    pedal.value = 127;
    pedal.id = "pedal";
    song.tracks[0].controllers.push_back(pedal);
    LiveRig rig(rate, song);
    rig.engine.play();
    // With the song running, this block lets the pedal reach the sampler before the note is
    // struck.
    rig.clock.run(512);
    // Read just before the audition call, which takes effect at the start of the next block. The
    // release frame below is taken the same way, and the reference is cut at these two frames.
    const std::int64_t strike = rig.clock.done;
    const std::uint64_t identity = rig.engine.auditionNote("keys", 67, 110);
    rig.clock.run(700);
    const std::int64_t release = rig.clock.done;
    rig.engine.releaseAuditionNote(identity);
    rig.clock.run(4000);

    std::unique_ptr<SamplerEngine> reference = makeSamplerEngine(settings, rate);
    std::vector<float> left(rig.clock.left.size(), 0.0f), right(rig.clock.left.size(), 0.0f);
    const auto span = [&](std::int64_t from, std::int64_t to) {
        SamplerEngine::render(reference, left.data() + from, right.data() + from, static_cast<std::uint32_t>(to - from),
                              nullptr, 0);
    };
    span(0, strike);
    // The song sent its pedal earlier, but no voice sounds before the strike, so setting it here
    // gives the same audio.
    SamplerEngine::controllerChange(reference, 64, 127);
    SamplerEngine::noteOn(reference, 67, 110, samplerAuditionKeyBase);
    span(strike, release);
    // Ends the voice although the pedal is down in the reference as well, so the comparison covers
    // the release tail.
    SamplerEngine::releaseNote(reference, 67, samplerAuditionKeyBase);
    span(release, static_cast<std::int64_t>(left.size()));

    const float centre = static_cast<float>(std::cos(M_PI / 4.0));
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(rig.clock.left[i], left[i] * centre, 1e-6f) << i;
        ASSERT_NEAR(rig.clock.right[i], right[i] * centre, 1e-6f) << i;
    }
    // Released under the pedal: the note has died away within the slot's release.
    EXPECT_TRUE(rig.engine.impl().channels[0]->sampler->pedalDown());
    EXPECT_EQ(activeBuiltinVoices(*rig.engine.impl().channels[0]), 0u);
    // Frame strike + 300 lies inside the 700 held frames, so the zero voice count above belongs to
    // a note that sounded and ended, not to one that never began.
    EXPECT_GT(std::abs(rig.clock.left[static_cast<std::size_t>(strike + 300)]), 0.0f);
}

// The song's All Notes Off at beat 1 ends the song's sampler notes, not the live key
// held through it: the key still sounds half a second later, past the release.
TEST(LiveSampler, TheSongsAllNotesOffSparesALiveKey)
{
    // Half a second at 48 kHz, one quarter at 120 BPM; the run of two beats is 48,000 frames.
    constexpr std::int64_t beat = 24000;
    const SamplerSettings settings = makeSamplerFromSource(tests::sineAsset("sine", 96000), 60);
    Song song = samplerSong(settings);
    ControllerEvent allNotesOff;
    allNotesOff.tick = 960;
    allNotesOff.controller = 123;
    song.tracks[0].controllers.push_back(allNotesOff);
    // Four beats long, past the end of the run, so key 67 can't have stopped by reaching its own
    // end.
    song.tracks[0].notes.push_back(songNote(0, 4 * 960, 67));
    LiveRig rig(48000.0, song);
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    rig.clock.run(512);
    rig.engine.play();
    const std::int64_t origin = rig.clock.done;
    // Struck 12,000 frames after the origin, half a beat before the All Notes Off at 24,000.
    ASSERT_TRUE(rig.engine.submitMonitorEvent(session, noteEvent(true, 60, rig.clock.timeAt(origin + beat / 2))));
    rig.clock.runFor(2 * beat, {512});
    const SamplerEngine& sampler = *rig.engine.impl().channels[0]->sampler;
    std::vector<std::int32_t> sounding;
    // Voices already in release are skipped, so a fading song note doesn't count as held.
    for (std::size_t i = 0; i < SamplerEngine::voiceCount; ++i)
        if (sampler.voice(i).slot != nullptr && !sampler.voice(i).releasing)
            sounding.push_back(sampler.voice(i).note);
    EXPECT_EQ(sounding, std::vector<std::int32_t>{60});
    float peak = 0.0f;
    // Listens from 36,000 to 48,000 frames after the origin, which starts a quarter of a second
    // after the All Notes Off.
    for (std::int64_t i = origin + 3 * beat / 2; i < origin + 2 * beat; ++i)
        peak = std::max(peak, std::abs(rig.clock.left[static_cast<std::size_t>(i)]));
    EXPECT_GT(peak, 0.1f);
}

TEST(LiveSampler, LiveMidiAndAuditionIntoASamplerAllocateNothing)
{
    LiveRig rig(48000.0, samplerSong(makeSamplerFromSource(tests::sineAsset("sine", 96000), 60)));
    const MidiMonitorHandle session = rig.engine.openMidiMonitor("keys", true);
    // The clock's output vectors grow as it renders; reserving ahead keeps their growth out of the
    // allocation count.
    rig.clock.left.reserve(1 << 20);
    rig.clock.right.reserve(1 << 20);
    for (const bool playing : {false, true}) {
        if (playing)
            rig.engine.play();
        std::vector<std::uint64_t> auditions;
        // Queues 30 live keys and 30 auditions for one block. The pedal goes down after even keys
        // and up after odd ones, so some key releases meet a held pedal and others don't.
        for (int note = 40; note < 70; ++note) {
            rig.engine.submitMonitorEvent(session, noteEvent(true, note, 0.0, note % 3 + 1));
            rig.engine.submitMonitorEvent(session, controllerEvent(64, note % 2 == 0 ? 127 : 0, 0.0, note % 3 + 1));
            rig.engine.submitMonitorEvent(session, bendEvent(note * 200, 0.0));
            rig.engine.submitMonitorEvent(session, controllerEvent(7, note, 0.0));
            rig.engine.submitMonitorEvent(session, noteEvent(false, note, 0.0, note % 3 + 1));
            auditions.push_back(rig.engine.auditionNote("keys", note + 20, 90));
        }
        {
            // Created after the submissions, so just the two rendered blocks are measured; the
            // braces end it before the release calls.
            test::AllocationCounter counter;
            rig.clock.run(512);
            rig.clock.run(512);
            EXPECT_EQ(counter.count(), 0u) << "striking, playing " << playing;
        }
        for (const std::uint64_t identity : auditions)
            rig.engine.releaseAuditionNote(identity);
        rig.engine.submitMonitorEvent(session, controllerEvent(121, 0, 0.0));
        test::AllocationCounter counter;
        rig.clock.run(512);
        EXPECT_EQ(counter.count(), 0u) << "releasing, playing " << playing;
    }
    EXPECT_EQ(rig.engine.playbackError(), "");
}

} // namespace
} // namespace velmora
