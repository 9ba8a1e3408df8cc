#include "model/audio/tempo_follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/audio_clips/audio_clip_pitch.h"
#include "document/audio_clips/audio_pitch_midi.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "document/document_session.h"
#include "model/timing/song_timing.h"
#include "storage/media/audio_budgets.h"
#include "tests/support/pitch_tones.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using testing::toneAsset;
using testing::ToneNote;
using tests::audioClip;
using tests::audioSong;

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

const AudioClip& clipOf(const Song& song)
{
    return song.tracks[1].audioClips.at(0);
}

const std::vector<ToneNote> melody = {{0.10, 0.30, 220.0, 0.5}, {0.55, 0.30, 246.94, 0.5}, {1.00, 0.30, 261.63, 0.5}};

// The melody as clip "clip-a" at tick 3,840 (two seconds at 120 BPM) over
// the source window from `start`.
Song melodySong(std::shared_ptr<const AudioAsset> source, std::uint64_t start = 0, std::string name = "Vox")
{
    Song song = audioSong();
    const std::uint64_t frames = audioAssetFrameCount(*source) - start;
    song.tracks[1].audioClips.push_back(audioClip("clip-a", std::move(source), 3840, frames, start));
    song.tracks[1].audioClips[0].name = std::move(name);
    return song;
}

struct Edited {
    AudioPitchAnalysis analysis;
    std::vector<AudioPitchNote> edits;
};

Edited analyse(const Song& song)
{
    Edited e;
    e.analysis = analyzeAudioPitch(audioClipPitchSource(song, 1, "clip-a"), {60, 1000, 80, -60}, {});
    e.edits = e.analysis.notes;
    return e;
}

TEST(AudioClipPitch, CorrectionReplacesTheClipSourceAsOneHistoryStep)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    Edited e = analyse(song);
    ASSERT_EQ(e.edits.size(), 3u);
    e.edits[0].enabled = e.edits[2].enabled = false;
    e.edits[1].cents = 100.0;
    const AudioClip before = clipOf(song);
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };

    const AudioPitchResult result = correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, callbacks);
    ASSERT_TRUE(result.changed);
    const AudioClip& clip = clipOf(song);
    // The whole recording was analysed: the rendered asset itself becomes the source.
    EXPECT_EQ(clip.asset, result.source.asset);
    EXPECT_EQ(clip.sourceStartFrame, before.sourceStartFrame);
    EXPECT_EQ(clip.frameCount, before.frameCount);
    ASSERT_EQ(clip.processingHistory.size(), 1u);
    EXPECT_EQ(clip.processingHistory[0].label, "Pitch correction");
    EXPECT_EQ(clip.processingHistory[0].states[0].asset, source);
    EXPECT_EQ(reports.back(), 1.0);
    for (double r : reports)
        EXPECT_LE(r, 1.0);

    // The clip now plays other audio: the old analysis is refused, even for MIDI.
    const std::string changed = "The recording source changed. Analyze the current clip again.";
    EXPECT_EQ(refusal([&] { requireCurrentPitchSource(song, 1, "clip-a", e.analysis, e.edits); }), changed);
    EXPECT_EQ(refusal([&] { audioPitchToMidi(song, 1, "clip-a", e.analysis, e.edits, {}); }), changed);
}

// A clip playing part of its recording gets a whole-length copy with the
// corrected range in place and every other frame unchanged.
TEST(AudioClipPitch, CorrectionOfAWindowSplicesIntoTheWholeRecording)
{
    const std::uint64_t start = 12000;
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source, start);
    Edited e = analyse(song);
    EXPECT_EQ(e.analysis.source.start, start);
    e.edits[0].cents = -50.0;
    e.edits[1].enabled = e.edits[2].enabled = false;
    const AudioPitchResult result = correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, {});
    ASSERT_TRUE(result.changed);
    const auto& replacement = clipOf(song).asset;
    ASSERT_NE(replacement, result.source.asset);
    const std::uint64_t total = audioAssetFrameCount(*source);
    ASSERT_EQ(audioAssetFrameCount(*replacement), total);
    std::vector<float> original(total), spliced(total), rendered(result.source.length);
    readAudioAssetFrames(*source, 0, total, original.data());
    readAudioAssetFrames(*replacement, 0, total, spliced.data());
    readAudioAssetFrames(*result.source.asset, 0, result.source.length, rendered.data());
    const std::uint64_t noteEnd = start + e.edits[0].start + e.edits[0].length;
    for (std::uint64_t f = 0; f < total; ++f) {
        ASSERT_EQ(spliced[f], f < start ? original[f] : rendered[f - start]) << f;
        if (f < start + e.edits[0].start || f >= noteEnd)
            ASSERT_EQ(spliced[f], original[f]) << f;
    }
}

TEST(AudioClipPitch, RefusalsAndUnchangedResultsLeaveTheSongAlone)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    Edited e = analyse(song);
    const Song before = song;

    EXPECT_EQ(refusal([&] { requirePitchClip(song, 5, "clip-a"); }), "Select an existing audio track.");
    EXPECT_EQ(refusal([&] { requirePitchClip(song, 0, "clip-a"); }), "Choose an audio recording for pitch editing.");
    EXPECT_EQ(refusal([&] { requirePitchClip(song, 1, "clip-b"); }), "The source recording no longer exists.");

    // Nothing shifted: no render, the song stays as it was.
    for (AudioPitchNote& edit : e.edits)
        edit.enabled = false;
    const AudioPitchResult result = correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, {});
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(song, before);

    // A cancel during the render changes nothing and keeps no media budget.
    e.edits[1].enabled = true;
    e.edits[1].cents = 40.0;
    const std::uint64_t budget = memoryRenderTotal();
    int asked = 0;
    AudioCleanupCallbacks cancelling;
    cancelling.isCancelled = [&] { return ++asked > 6; };
    EXPECT_THROW(correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, cancelling), AudioPitchCancelled);
    EXPECT_EQ(song, before);
    EXPECT_EQ(memoryRenderTotal(), budget);

    e.edits[1].targetNote = 200;
    EXPECT_EQ(refusal([&] { correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, {}); }),
              "Choose MIDI note 0–127, -100 to 100 cents and 0–100% strength.");
    EXPECT_EQ(song, before);
}

TEST(AudioClipPitch, ClipsOfATimingGroupAreRefusedBeforeRendering)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    setAudioClipSourceBpm(song, 1, "clip-a", 120.0);
    song.tracks[1].audioClips[0].timingLinkId = "link-1";
    Edited e = analyse(song);
    EXPECT_EQ(e.analysis.source.asset, source);
    e.edits[1].cents = 30.0;
    const Song before = song;
    EXPECT_EQ(refusal([&] { correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, {}); }),
              "Unlink this timing group before correcting one stem's pitch.");
    EXPECT_EQ(song, before);
}

// Three sine notes become a new track with one pattern clip over the audio
// clip: the three pitches, each note starting where the analysis put it.
TEST(AudioPitchToMidi, MelodyBecomesOneTrackWithOnePatternClip)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    song.tracks[0].soloed = true;
    const Edited e = analyse(song);
    ASSERT_EQ(e.edits.size(), 3u);
    const std::size_t tracksBefore = song.tracks.size();
    const std::size_t patternsBefore = song.patterns.size();

    const MidiClipRef ref = audioPitchToMidi(song, 1, "clip-a", e.analysis, e.edits, {});
    ASSERT_EQ(song.tracks.size(), tracksBefore + 1);
    const Track& track = song.tracks.back();
    EXPECT_EQ(track.name, "Vox MIDI");
    EXPECT_EQ(track.role, 5);
    EXPECT_FLOAT_EQ(track.gain, 0.6f);
    EXPECT_TRUE(track.soloed);
    EXPECT_EQ(ref.trackId, track.id);
    ASSERT_EQ(track.midiClips.size(), 1u);
    ASSERT_EQ(song.patterns.size(), patternsBefore + 1);
    const MidiPattern& pattern = song.patterns.back();
    EXPECT_EQ(pattern.name, "Vox MIDI");
    const std::int64_t clipEnd = 3840 + 1920 * 3 / 2; // 1.5 s at 1,920 ticks a second
    EXPECT_EQ(pattern.lengthTicks, clipEnd - 3840);
    EXPECT_EQ(track.midiClips[0].startTick, 3840);
    EXPECT_TRUE(song.tracks[1].audioClips.size() == 1 && clipOf(song).asset == source);

    ASSERT_EQ(pattern.notes.size(), 3u);
    const int pitches[] = {57, 59, 60};
    // A hop is 480 frames, 19.2 ticks. A note region reaches a quarter window
    // (800 frames, 32 ticks) before its first pitched window, whose centre
    // lies within one hop of the tone's onset.
    const double ticksPerFrame = 1920.0 / 48000.0, hopTicks = 480 * ticksPerFrame, reach = 800 * ticksPerFrame;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Note& note = pattern.notes[i];
        EXPECT_EQ(note.pitch, pitches[i]);
        EXPECT_EQ(note.velocity, 110);
        const double onsetTicks = melody[i].startSeconds * 1920.0;
        EXPECT_NEAR(static_cast<double>(note.startTick) + reach, onsetTicks, hopTicks);
        EXPECT_GT(note.lengthTicks, 0);
        EXPECT_FALSE(note.locked);
    }
}

TEST(AudioPitchToMidi, PitchesVelocitiesAndRefusals)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source, 0, "");
    const Edited e = analyse(song);
    const Song before = song;

    // The corrected pitch (detected pitch plus shift, here the detected pitch
    // alone at strength 0) rounds half away from zero; out of 0-127 is refused.
    const std::string outside = "The edited pitch cannot be represented by MIDI note 0–127.";
    struct Case {
        double detected;
        std::string expected;
        int pitch;
    };
    for (const Case& c : {Case{59.5, "", 60}, Case{60.49, "", 60}, Case{-0.6, outside, 0}, Case{127.5, outside, 0}}) {
        SCOPED_TRACE(c.detected);
        Edited changed = e;
        changed.analysis.notes[0].detectedPitch = changed.edits[0].detectedPitch = c.detected;
        changed.edits[0].targetNote = std::clamp(static_cast<int>(c.detected), 0, 127);
        changed.edits[0].strength = 0.0;
        if (c.expected.empty()) {
            const std::vector<Note> notes = midiNotesFromPitchNotes(song, 1, "clip-a", changed.analysis, changed.edits);
            EXPECT_EQ(notes[0].pitch, c.pitch);
            EXPECT_TRUE(notes[0].id.empty());
            EXPECT_EQ(notes[0].probability, 1.0f);
            EXPECT_EQ(notes[0].ratchets, 1);
        } else {
            EXPECT_EQ(refusal([&] { audioPitchToMidi(song, 1, "clip-a", changed.analysis, changed.edits, {}); }),
                      c.expected);
        }
    }

    // Velocity follows the square root of the level: a quarter of the loudest gives 73.
    {
        Edited quieter = e;
        quieter.analysis.notes[1].level = quieter.edits[1].level = quieter.edits[0].level / 4.0;
        const std::vector<Note> notes = midiNotesFromPitchNotes(song, 1, "clip-a", quieter.analysis, quieter.edits);
        EXPECT_EQ(notes[0].velocity, 110);
        EXPECT_EQ(notes[1].velocity, 73);
    }

    Edited none = e;
    for (AudioPitchNote& edit : none.edits)
        edit.enabled = false;
    EXPECT_EQ(refusal([&] { audioPitchToMidi(song, 1, "clip-a", none.analysis, none.edits, {}); }),
              "Enable at least one confirmed note before creating MIDI.");
    EXPECT_EQ(song, before);

    // An unnamed clip gives "Recorded melody"; nothing soloed, nothing soloed after.
    audioPitchToMidi(song, 1, "clip-a", e.analysis, e.edits, {});
    EXPECT_EQ(song.tracks.back().name, "Recorded melody");
    EXPECT_EQ(song.patterns.back().name, "Recorded melody");
    EXPECT_FALSE(song.tracks.back().soloed);
}

// A reversed clip plays its first detected note last.
TEST(AudioPitchToMidi, ReversedClipReversesTheMelody)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    song.tracks[1].audioClips[0].reversed = true;
    const Edited e = analyse(song);
    const std::vector<Note> notes = midiNotesFromPitchNotes(song, 1, "clip-a", e.analysis, e.edits);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[2].pitch, 57);
    EXPECT_LT(notes[0].startTick, notes[1].startTick);
}

// Committed through the document session, audio to MIDI is one undo step.
TEST(AudioPitchToMidi, CommitsAsOneUndoStep)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song original = melodySong(source);
    original.tempos.push_back(TempoPoint{}); // a whole project has its tempo event
    DocumentSession session(original, std::nullopt, false, nullptr, nullptr);
    const EditContext context = session.beginEdit();
    Song draft = session.document();
    const Edited e = analyse(draft);
    audioPitchToMidi(draft, 1, "clip-a", e.analysis, e.edits, {});
    ASSERT_TRUE(session.commit(draft, context, "Audio to MIDI"));
    EXPECT_EQ(session.document().tracks.size(), original.tracks.size() + 1);
    EXPECT_EQ(session.undoLabel(), "Audio to MIDI");
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document(), original);
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.document(), draft);
}

// A tempo-following clip at its own tempo places the notes where the plain
// clip does: through its musical timeline instead of the song's seconds.
TEST(AudioPitchToMidi, TempoFollowingClipPlacesNotesThroughItsTimeline)
{
    const auto source = toneAsset(1.5, 48000, melody);
    const Song plain = melodySong(source);
    Song following = plain;
    setAudioClipSourceBpm(following, 1, "clip-a", 120.0);
    ASSERT_TRUE(clipOf(following).tempoFollow);
    const Edited e = analyse(plain);
    const Edited f = analyse(following);
    ASSERT_EQ(f.analysis.source.asset, source);
    const std::vector<Note> expected = midiNotesFromPitchNotes(plain, 1, "clip-a", e.analysis, e.edits);
    const std::vector<Note> notes = midiNotesFromPitchNotes(following, 1, "clip-a", f.analysis, f.edits);
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(notes[i].startTick), static_cast<double>(expected[i].startTick), 1.0);
        EXPECT_EQ(notes[i].pitch, expected[i].pitch);
    }
}

// Correcting a tempo-following clip replaces the original it keeps and marks
// its render stale; its musical timing stays.
TEST(AudioClipPitch, TempoFollowingClipReplacesItsOriginalAndRendersItAgain)
{
    const auto source = toneAsset(1.5, 48000, melody);
    Song song = melodySong(source);
    setAudioClipSourceBpm(song, 1, "clip-a", 120.0);
    const AudioClip before = clipOf(song);
    Edited e = analyse(song);
    e.edits[0].cents = 25.0;
    const AudioPitchResult result = correctAudioClipPitch(song, 1, "clip-a", e.analysis, e.edits, {}, {});
    ASSERT_TRUE(result.changed);
    const AudioClip& clip = clipOf(song);
    const TempoFollowState& state = *clip.tempoFollow;
    EXPECT_EQ(state.asset, result.source.asset);
    // The corrected original is rendered for the song's tempo before the edit lands.
    EXPECT_NE(clip.asset, before.asset);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, clip));
    EXPECT_EQ(state.lengthTicks, before.tempoFollow->lengthTicks);
    ASSERT_EQ(clip.processingHistory.size(), 1u);
    EXPECT_EQ(clip.processingHistory[0].states[0].tempoFollow, before.tempoFollow);
}

} // namespace
} // namespace velmora
