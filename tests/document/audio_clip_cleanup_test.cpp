/*
 * Runs recording cleanup on small synthetic songs and checks both the audio and the bookkeeping
 * around it. A generated sine with known clicks goes into a clip on track 1, cleanupAudioClip
 * edits the song in place, and the tests compare samples, asset pointers, processing history and
 * progress reports with the state before. A clip covering its whole source takes the cleaned asset
 * itself, while a shorter window is spliced into a full-length copy. Refused and cancelled runs
 * must leave the song equal to a copy taken beforehand. The cancel test also counts media files,
 * so it pauses the media workers, a process-wide switch it has to turn back on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "document/audio_clips/audio_clip_cleanup.h"
#include "document/audio_clips/clip_processing_history.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "model/audio/tempo_follow.h"
#include "document/document_session.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/private_media_folder.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;

// Turns the std::invalid_argument thrown by the action into its message, so a test can compare the
// exact sentence.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// Track 0 is the MIDI track and track 1 the audio track. The reference points into the song, so it
// shows later edits; copy the clip to keep an earlier state.
const AudioClip& clipOf(const Song& song)
{
    return song.tracks[1].audioClips.at(0);
}

// A resident mono float source: a 440 Hz sine at 48 kHz with one-frame
// clicks at the given frames.
std::shared_ptr<const AudioAsset> clickedSource(std::uint64_t frames, const std::vector<std::uint64_t>& clicks)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "take-1";
    asset->name = "Vocal";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcmFloat.resize(frames);
    for (std::uint64_t f = 0; f < frames; ++f)
        asset->pcmFloat[f] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * f / 48000.0));
    // Each click frame must be below `frames`, as the index is unchecked. The sum may pass 1.0:
    // frame 20,000 is 183 1/3 cycles in, so 0.433 becomes 1.233, which float samples hold without
    // clipping.
    for (std::uint64_t f : clicks)
        asset->pcmFloat[f] += 0.8f;
    return asset;
}

// `start` and `frames` describe the window in the source; audioClip takes them in the opposite
// order, length first. The clip itself sits at tick 3,840.
Song songWith(std::shared_ptr<const AudioAsset> source, std::uint64_t start, std::uint64_t frames)
{
    Song song = audioSong();
    song.tracks[1].audioClips.push_back(audioClip("clip-a", std::move(source), 3840, frames, start));
    return song;
}

AudioCleanupOptions clicksOnly()
{
    AudioCleanupOptions options;
    options.clicksEnabled = true;
    return options;
}

// Samples are interleaved, so the buffer needs frames times channels. Going through the asset
// reader instead of pcmFloat keeps the comparison independent of how an asset holds its audio.
std::vector<float> samplesOf(const SharedAudioAsset& asset)
{
    std::vector<float> samples(static_cast<std::size_t>(audioAssetFrameCount(*asset) * asset->channels));
    readAudioAssetFrames(*asset, 0, audioAssetFrameCount(*asset), samples.data());
    return samples;
}

// Counts the direct entries of the folder without descending. The iterator throws if the folder
// does not exist.
std::size_t mediaFiles()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        ++count;
    return count;
}

TEST(AudioClipCleanup, WholeSourceClipGetsTheCleanedAssetAndOneUndoableStep)
{
    const auto source = clickedSource(96000, {20000, 70000});
    Song song = songWith(source, 0, 96000);
    const Song before = song;
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };

    // The clip covers all 96,000 frames of its source, which is the case where no splice is
    // needed. Both clicks lie inside it, hence two repairs.
    const AudioCleanupResult result = cleanupAudioClip(song, 1, "clip-a", clicksOnly(), nullptr, callbacks);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.repairedClicks, 2u);
    const AudioClip& clip = clipOf(song);
    EXPECT_EQ(clip.asset, result.asset); // no splice: the cleaned asset itself
    EXPECT_EQ(clip.asset->name, "Vocal — cleanup");
    EXPECT_EQ(clip.sourceStartFrame, 0u);
    EXPECT_EQ(clip.frameCount, 96000u);
    ASSERT_EQ(clip.processingHistory.size(), 1u);
    EXPECT_EQ(clip.processingHistory[0].label, "Recording cleanup");
    ASSERT_EQ(clip.processingHistory[0].states.size(), 1u);
    // The history holds the very same source object, which is what lets a restore bring back the
    // original without reading or copying audio.
    EXPECT_EQ(clip.processingHistory[0].states[0].asset, source);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    // Processing accounts for progress up to 0.8. The span between 0.8 and 1 belongs to the
    // splice, so a value there would mean a whole-source clip was spliced after all.
    for (double fraction : seen)
        EXPECT_TRUE(fraction <= 0.8 || fraction == 1.0) << fraction;

    // Cleaning again adds a second step; restoring twice gives the original back.
    AudioCleanupOptions hum;
    hum.humEnabled = true;
    cleanupAudioClip(song, 1, "clip-a", hum, nullptr, {});
    ASSERT_EQ(clipOf(song).processingHistory.size(), 2u);
    EXPECT_EQ(clipOf(song).processingHistory[1].label, "Recording cleanup");
    // Each restore takes back the newest step, so the first call undoes the hum pass and the
    // second the click pass.
    restoreAudioClipProcessing(song, 1, "clip-a");
    restoreAudioClipProcessing(song, 1, "clip-a");
    EXPECT_EQ(clipOf(song).asset, source);
    EXPECT_TRUE(clipOf(song).processingHistory.empty());
    EXPECT_EQ(song.tracks[1].audioClips, before.tracks[1].audioClips);
    // `result` still holds the first cleaned asset here, so the zero does not come from that asset
    // having been released.
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(AudioClipCleanup, CleanedDraftCommitsAsOneUndoableStep)
{
    // The editor cleans its private draft and commits it once; undo gives the
    // clip back exactly.
    const auto source = clickedSource(96000, {20000});
    Song song = songWith(source, 0, 96000);
    song.tempos.push_back(TempoPoint{}); // a saveable song has a tempo
    DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
    // Taken from the session rather than from `song`, so undo is compared with the document as the
    // session holds it.
    const Song original = session.document();
    // The context is obtained before the draft is made and handed back with it at commit, tying
    // the draft to the document it started from.
    const EditContext context = session.beginEdit();
    Song draft = session.document();
    cleanupAudioClip(draft, 1, "clip-a", clicksOnly(), nullptr, {});
    ASSERT_TRUE(session.commit(draft, context, "Recording cleanup"));
    EXPECT_EQ(session.undoLabel(), "Recording cleanup");
    EXPECT_NE(clipOf(session.document()).asset, source);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document(), original);
    // Undo must return the same source object, not merely equal samples.
    EXPECT_EQ(clipOf(session.document()).asset, source);
}

TEST(AudioClipCleanup, PartialClipIsSplicedIntoAFullLengthCopyOfItsSource)
{
    // The window is frames 50,000 to 97,999. One click lies before it, one inside and one after,
    // so a repair that strays outside on either side is noticed.
    const auto source = clickedSource(150000, {10000, 60000, 120000});
    Song song = songWith(source, 50000, 48000);
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    const AudioCleanupResult result = cleanupAudioClip(song, 1, "clip-a", clicksOnly(), nullptr, callbacks);
    EXPECT_EQ(result.repairedClicks, 1u); // only the click inside the clip's window
    EXPECT_EQ(result.frames, 48000u);

    const AudioClip& clip = clipOf(song);
    EXPECT_EQ(clip.asset->name, "Vocal cleaned");
    // Because the new asset is as long as the old one, the window keeps its position and the audio
    // around it stays available for later trims.
    EXPECT_EQ(clip.sourceStartFrame, 50000u);
    EXPECT_EQ(clip.frameCount, 48000u);
    const auto original = samplesOf(source);
    const auto cleaned = samplesOf(clip.asset);
    ASSERT_EQ(cleaned.size(), original.size());
    for (std::size_t f = 0; f < original.size(); ++f) {
        if (f >= 50000 && f < 98000) {
            const float expected = f == 60000 ? 0.0f : original[f];
            // Frame 60,000 is exactly 550 cycles into the sine, so its clean value is about 0 and
            // the click raised it to 0.8. The repair is an estimate and gets a tolerance; all
            // other frames in the window must match bit for bit.
            if (f == 60000)
                EXPECT_LT(std::abs(cleaned[f]
                                   - static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * f / 48000.0))),
                          0.005f);
            else
                ASSERT_EQ(cleaned[f], expected) << f;
        } else {
            ASSERT_EQ(cleaned[f], original[f]) << f; // clicks outside the clip stay
        }
    }
    // Processing up to 0.8, the splice from 0.8 to 0.9, then 1.
    ASSERT_GE(seen.size(), 3u);
    // The second to last report marks the end of the splice. The size check above keeps this index
    // valid.
    EXPECT_DOUBLE_EQ(seen[seen.size() - 2], 0.9);
    EXPECT_EQ(seen.back(), 1.0);
}

TEST(AudioClipCleanup, NothingToDoLeavesTheSongUntouched)
{
    // A pure sine with click repair switched on: the detector must not mistake the tone itself for
    // clicks, and a run that finds nothing still ends at 1.
    Song song = songWith(clickedSource(48000, {}), 0, 48000);
    const Song before = song;
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    const AudioCleanupResult result = cleanupAudioClip(song, 1, "clip-a", clicksOnly(), nullptr, callbacks);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(song, before);
    EXPECT_EQ(seen.back(), 1.0);
    // Default options enable no stage at all, which counts as nothing to do and not as an error.
    cleanupAudioClip(song, 1, "clip-a", AudioCleanupOptions{}, nullptr, {});
    EXPECT_EQ(song, before);
}

TEST(AudioClipCleanup, RefusalsComeBeforeAnyAudioIsRead)
{
    // The pipeline reports 0 before it reads audio: a refusal with no report
    // at all came before any audio was read.
    const auto source = clickedSource(48000, {1000});
    AudioCleanupOptions noise;
    noise.noiseEnabled = true;
    // `change` receives every argument of the call by reference, so a row can spoil just one of
    // them and leave the rest valid.
    struct Case {
        const char* what;
        std::function<void(Song&, int&, std::string&, AudioCleanupOptions&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"track index", [](Song&, int& index, std::string&, AudioCleanupOptions&) { index = 7; },
         "Select an existing audio track."},
        {"MIDI track", [](Song&, int& index, std::string&, AudioCleanupOptions&) { index = 0; },
         "Choose an audio track for recording cleanup."},
        {"missing clip", [](Song&, int&, std::string& id, AudioCleanupOptions&) { id = "gone"; },
         "The audio clip no longer exists."},
        {"locked track", [](Song& song, int&, std::string&, AudioCleanupOptions&) { song.tracks[1].locked = true; },
         "Unlock the audio track and clip before editing."},
        {"locked clip",
         [](Song& song, int&, std::string&, AudioCleanupOptions&) { song.tracks[1].audioClips[0].locked = true; },
         "Unlock the audio track and clip before editing."},
        {"options", [](Song&, int&, std::string&, AudioCleanupOptions& o) { o.maxClickWidthMs = 3; },
         "Maximum click width must be 0.02–2 milliseconds."},
        {"no profile", [](Song&, int&, std::string&, AudioCleanupOptions& o) { o.noiseEnabled = true; },
         "Learn a noise-only profile before reducing noise."},
    };
    for (const Case& c : cases) {
        Song song = songWith(source, 0, 48000);
        int index = 1;
        std::string id = "clip-a";
        AudioCleanupOptions options = clicksOnly();
        c.change(song, index, id, options);
        // Copied after the change, since some rows lock the track or clip themselves and that must
        // not count as an edit by cleanup.
        const Song before = song;
        int reports = 0;
        AudioCleanupCallbacks callbacks;
        callbacks.progress = [&](double) { ++reports; };
        EXPECT_EQ(refusal([&] { cleanupAudioClip(song, index, id, options, nullptr, callbacks); }), c.expected)
            << c.what;
        EXPECT_EQ(reports, 0) << c.what;
        EXPECT_EQ(song, before) << c.what;
    }
}

TEST(AudioClipCleanup, CancelAtAnyStageLeavesSongAndMediaUnchanged)
{
    // Cancel once the caller has seen the given number of progress reports:
    // during processing, during the splice, and after the last report.
    const auto source = clickedSource(200000, {100000});
    // Paused media workers hold no source, so file counts are exact.
    media_detail::setWorkersPaused(true);
    // The window of 150,000 frames is shorter than the source, so the splice stage is reached.
    // `sawOne` cancels after the final report even when the count is not met, so a cancel that
    // late must still throw and leave the song alone.
    for (int cancelAfter : {1, 3, 6, 1000}) {
        Song song = songWith(source, 20000, 150000);
        const Song before = song;
        const std::size_t files = mediaFiles();
        int reports = 0;
        bool sawOne = false;
        AudioCleanupCallbacks callbacks;
        callbacks.progress = [&](double fraction) {
            ++reports;
            sawOne = sawOne || fraction == 1.0;
        };
        callbacks.isCancelled = [&] { return reports >= cancelAfter || sawOne; };
        EXPECT_THROW(cleanupAudioClip(song, 1, "clip-a", clicksOnly(), nullptr, callbacks), AudioCleanupCancelled)
            << cancelAfter;
        EXPECT_EQ(song, before) << cancelAfter;
        EXPECT_EQ(mediaFiles(), files) << cancelAfter;
        EXPECT_EQ(memoryRenderTotal(), 0u) << cancelAfter;
    }
    // The loop uses only non-fatal checks, so this line is reached after a failed one too and
    // later tests get running workers.
    media_detail::setWorkersPaused(false);
}

// The cleaned original is rendered again before the edit lands, so the clip
// plays the cleaned audio at once rather than its render of the old original.
TEST(AudioClipCleanup, TempoFollowingClipReplacesItsOriginalAndKeepsItsTiming)
{
    const auto source = clickedSource(96000, {30000});
    Song song = songWith(source, 0, 96000);
    setAudioClipSourceBpm(song, 1, "clip-a", 120.0);
    refreshTempoAudioClips(song, {});
    ASSERT_TRUE(clipOf(song).tempoFollow);
    ASSERT_FALSE(checkTempoFollowBudget(song));
    // A copy, because cleanup replaces the asset and follow state inside the song.
    const AudioClip before = clipOf(song);

    // For a following clip, clip.asset is the tempo render. Cleanup has to work on the original
    // recording kept in the follow state.
    EXPECT_EQ(audioClipCleanupSource(song, 1, "clip-a").asset, source);
    const AudioCleanupResult result = cleanupAudioClip(song, 1, "clip-a", clicksOnly(), nullptr, {});
    ASSERT_TRUE(result.changed);
    const AudioClip& clip = clipOf(song);
    const TempoFollowState& state = *clip.tempoFollow;
    EXPECT_EQ(state.asset, result.asset);
    EXPECT_FALSE(checkTempoFollowBudget(song)); // nothing is left to render
    EXPECT_NE(clip.asset.get(), before.asset.get()); // a new render of the cleaned original
    EXPECT_NE(clip.asset.get(), source.get());
    // Swapping the original leaves the render context and musical lengths as they were, so the new
    // render fits the same place in the song.
    EXPECT_EQ(state.renderedContext, before.tempoFollow->renderedContext);
    EXPECT_EQ(state.renderedLengthTicks, before.tempoFollow->renderedLengthTicks);
    EXPECT_EQ(state.lengthTicks, before.tempoFollow->lengthTicks);
    EXPECT_EQ(state.sourceLengthTicks, before.tempoFollow->sourceLengthTicks);
    EXPECT_EQ(state.warpMarkers, before.tempoFollow->warpMarkers);
    EXPECT_EQ(clip.startTick, before.startTick);
    ASSERT_EQ(clip.processingHistory.size(), 1u);
    // The saved state carries the whole follow state, including the old original, and not just the
    // audio asset.
    EXPECT_EQ(clip.processingHistory[0].states[0].tempoFollow, before.tempoFollow);
}

} // namespace
} // namespace velmora
