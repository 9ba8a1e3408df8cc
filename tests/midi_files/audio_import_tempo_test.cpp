// The source tempo of imported audio: metadata rules and texts, the file's own
// metadata read back through the audio readers, analysis as the fallback, and the
// workspace's bounded cache of findings.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "midi_files/audio_import_tempo.h"
#include "model/audio/audio_clip.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// Runs the tempo decision on synthetic audio whose true tempo is known, so each result can be
// traced to metadata, analysis or the cache. The click builder makes the decoded asset, and the
// WAV writer stores those samples with metadata that disagrees with the clicks, which shows where
// an answer came from. In the results, source 1 stands for metadata, 2 for analysis and 0 for no
// tempo. The cache test then carries one cache through its steps in order, each relying on the
// entry left by the one before. This shared flag is the cancel signal left unset.
const std::atomic<bool> running{false};

// Clicks on every beat; `seconds` of mono audio.
std::shared_ptr<AudioAsset> clicks(double bpm, int rate, double seconds)
{
    // The id is the same for every asset built here, so a test that needs a particular cache key
    // makes its own asset.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-loop";
    asset->sampleRate = rate;
    asset->channels = 1;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    asset->pcmFloat.assign(frames, 0.0f);
    // The beat length stays fractional, so clicks don't drift over long audio. At 125 BPM and
    // 44,100 Hz it is 21,168 frames.
    const double beat = 60.0 * rate / bpm;
    for (std::size_t f = 0; f < frames; ++f) {
        // Seconds since the latest beat, found by taking off the whole beats already passed. Frame
        // 0 is a beat, so the audio opens with a click.
        const double since = (f - std::floor(f / beat) * beat) / rate;
        // A click is a tone of about 1 kHz cut off after 20 ms, when its envelope has fallen to
        // e^-4, about 2% of its start. The rest of the beat stays exactly zero.
        if (since < 0.02)
            asset->pcmFloat[f] = static_cast<float>(0.8 * std::exp(-since * 200.0) * std::sin(6283.0 * since));
    }
    return asset;
}

// Handles mono only: a single channel pointer is passed on. A failed ASSERT leaves this helper but
// not the calling test, which goes on and fails later on the absent or incomplete file.
void writeWav(const std::filesystem::path& path, const AudioAsset& asset, const juce::StringPairArray& metadata)
{
    juce::File file(path.string());
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    // The writer finishes the WAV header when it is destroyed at the end of this function, so the
    // file is complete once the call returns.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), asset.sampleRate, static_cast<unsigned>(asset.channels), 24, metadata, 0));
    ASSERT_NE(writer, nullptr);
    // A created writer owns the stream, so the unique_ptr must let go or the stream would be
    // deleted twice. Releasing after the null check keeps the stream owned here if no writer was
    // made.
    stream.release();
    const float* channels[] = {asset.pcmFloat.data()};
    ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, static_cast<int>(asset.pcmFloat.size())));
}

TEST(AudioImportTempo, ReadsTempoFromMetadata)
{
    struct Case {
        const char* name;
        AudioMetadata metadata;
        double duration;
        double bpm;
        bool uncertain;
        std::string review;
    };
    const std::string conflict = "128.00 BPM (ACID metadata); conflicting embedded tempo 120.00 BPM: review before "
                                 "following tempo";
    // The duration matters for the Apple loop rows, where the tempo comes from beats over time: 8
    // beats in 4 s is 8 * 60 / 4 = 120 BPM. The padded number is 126 + 3 = 129 bytes, one over the
    // limit. ACID and plain tempo may differ slightly (128 against 128.04) without counting as a
    // conflict; 120 does count, yet the ACID value still wins.
    const std::vector<Case> cases = {
        {"ACID agrees with tempo",
         {{"acid tempo", "128"}, {"tempo", "128.04"}},
         4,
         128,
         false,
         "128.00 BPM (ACID metadata)"},
        {"ACID conflicts with tempo", {{"acid tempo", "128"}, {"tempo", "120"}}, 4, 128, true, conflict},
        {"only tempo", {{"tempo", " 90\t"}}, 4, 90, false, "90.00 BPM (ASWG metadata)"},
        {"ACID 3 ignored", {{"acid tempo", "3"}}, 4, 0, false, ""},
        {"unit after the number", {{"tempo", "120 bpm"}}, 4, 0, false, ""},
        {"a word", {{"tempo", "fast"}}, 4, 0, false, ""},
        {"letter case counts", {{"Tempo", "120"}}, 4, 0, false, ""},
        {"longer than 128 bytes", {{"tempo", std::string(126, ' ') + "120"}}, 4, 0, false, ""},
        {"Apple loop",
         {{"apple beats", "8"}, {"apple denominator", "4"}, {"apple one shot", "0"}},
         4,
         120,
         false,
         "120.00 BPM (Apple loop beat-count metadata)"},
        {"Apple loop in eighths",
         {{"apple beats", "8"}, {"apple denominator", "8"}, {"apple one shot", "0"}},
         4,
         0,
         false,
         ""},
        {"Apple loop of 7.5 beats",
         {{"apple beats", "7.5"}, {"apple denominator", "4"}, {"apple one shot", "0"}},
         4,
         0,
         false,
         ""},
        {"one-shot with ACID tempo",
         {{"acid one shot", "1"}, {"acid tempo", "100"}},
         4,
         100,
         false,
         "100.00 BPM (ACID metadata)"},
    };
    for (const Case& c : cases) {
        const AudioImportTempo tempo = tempoFromAudioMetadata(c.metadata, c.duration);
        EXPECT_DOUBLE_EQ(tempo.bpm, c.bpm) << c.name;
        // A rejected value must look like no metadata at all: source 0, confidence 0 and an empty
        // review.
        EXPECT_EQ(tempo.source, c.bpm > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(tempo.confidence, c.bpm > 0 ? 1.0 : 0.0) << c.name;
        EXPECT_EQ(tempo.uncertain, c.uncertain) << c.name;
        EXPECT_EQ(tempo.review, c.review) << c.name;
    }
    EXPECT_TRUE(isOneShotAudio({{"apple one shot", "1"}}));
    EXPECT_FALSE(isOneShotAudio({{"acid one shot", "0"}}));
    EXPECT_EQ(formatBpm(120), "120.00");
    EXPECT_EQ(formatBpm(99.999), "100.00");
}

TEST(AudioImportTempo, DecidesFromTheFileOrByAnalysis)
{
    tests::ScratchFolder scratch;
    // The clicks run at 125 BPM while the metadata below says 128, so the result tells which of
    // the two was used.
    const auto loop = clicks(125.0, 44100, 4.0);

    juce::StringPairArray acid;
    acid.set("acid tempo", "128");
    acid.set("acid beats", "8");
    writeWav(scratch / "acid.wav", *loop, acid);
    const AudioImportTempo fromFile = decideAudioImportTempo(scratch / "acid.wav", loop, running);
    EXPECT_DOUBLE_EQ(fromFile.bpm, 128.0);
    EXPECT_EQ(fromFile.review, "128.00 BPM (ACID metadata)");

    // A one-shot mark without a tempo also stops the analysis, although these clicks have a clear
    // pulse. With an ACID tempo present, the metadata cases above still return that tempo.
    juce::StringPairArray oneShot;
    oneShot.set("acid one shot", "1");
    writeWav(scratch / "hit.wav", *loop, oneShot);
    const AudioImportTempo hit = decideAudioImportTempo(scratch / "hit.wav", loop, running);
    EXPECT_EQ(hit.source, 0);
    EXPECT_EQ(hit.review, "One-shot audio: original speed retained; no loop tempo applied.");

    // Metadata of a file that does not match the decoded asset is not used.
    const auto longer = clicks(125.0, 44100, 5.0);
    // The file holds 4 s and the asset 5 s, so the 128 in the file is passed over and the clicks'
    // own 125 is found.
    const AudioImportTempo mismatch = decideAudioImportTempo(scratch / "acid.wav", longer, running);
    EXPECT_EQ(mismatch.source, 2);
    EXPECT_NEAR(mismatch.bpm, 125.0, 0.5);
    EXPECT_EQ(mismatch.review, formatBpm(mismatch.bpm) + " BPM (estimated); review before following tempo");

    // No readable file at all: analysis decides.
    const AudioImportTempo estimated = decideAudioImportTempo(scratch / "missing.wav", loop, running);
    EXPECT_EQ(estimated.source, 2);

    // Cancelling refuses even where the metadata alone could have given the answer.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(tests::refusalOf([&] { decideAudioImportTempo(scratch / "acid.wav", loop, cancelled); }),
              "Audio tempo analysis cancelled.");
}

TEST(AudioImportTempo, EstimatesOverTheFirstThirtySeconds)
{
    // At 96 BPM a beat lasts 0.625 s, or 62.5 envelope frames. A whole number of frames gives 0.62
    // or 0.63 s, about 96.8 or 95.2 BPM, so the check compares intervals and not BPM.
    const auto longLoop = clicks(96.0, 8000, 45.0);
    const AudioImportTempo a = estimateAudioImportTempo(*longLoop, running);
    // The tracked beat interval is a whole number of 10 ms envelope frames.
    EXPECT_NEAR(60.0 / a.bpm, 60.0 / 96.0, 0.01);
    EXPECT_NE(a.review.find(" from first 30 seconds"), std::string::npos) << a.review;
    const auto shortLoop = clicks(96.0, 8000, 20.0);
    const AudioImportTempo b = estimateAudioImportTempo(*shortLoop, running);
    EXPECT_EQ(b.review.find(" from first 30 seconds"), std::string::npos) << b.review;

    // One second at 96 BPM holds just two clicks, at 0 and 0.625 s.
    const auto blip = clicks(96.0, 8000, 1.0);
    EXPECT_EQ(estimateAudioImportTempo(*blip, running).review,
              "Source tempo unknown: audio is too short for beat analysis. Keep original speed or enter BPM.");
    // Ten seconds is long enough to analyze, so this reaches the other refusal text, the one for a
    // missing pulse.
    auto silence = clicks(96.0, 8000, 10.0);
    std::fill(silence->pcmFloat.begin(), silence->pcmFloat.end(), 0.0f);
    const AudioImportTempo none = estimateAudioImportTempo(*silence, running);
    EXPECT_EQ(none.source, 0);
    EXPECT_EQ(none.review, "Source tempo unknown: no reliable pulse found. Keep original speed or enter BPM.");
}

TEST(AudioImportTempo, CachesFindingsByClipSource)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-7";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcmFloat.assign(96000, 0.0f);
    AudioClip clip;
    clip.asset = asset;
    clip.frameCount = 96000;
    EXPECT_EQ(audioClipTempoKey(clip), "audio-7:0:96000");
    // A clip without an asset has an empty key, as there is no id to build one from.
    EXPECT_EQ(audioClipTempoKey(AudioClip{}), "");

    AudioImportTempoCache cache;
    EXPECT_EQ(audioClipTempoText(cache, clip),
              "Source tempo unknown. Analyze the clip or enter its BPM; original speed is retained.");
    AudioImportTempo imported;
    imported.bpm = 128;
    imported.source = 1;
    imported.review = "128.00 BPM (ACID metadata)";
    cache.rememberImported({{audioClipTempoKey(clip), imported}});
    EXPECT_EQ(audioClipTempoText(cache, clip), "128.00 BPM (ACID metadata)");
    EXPECT_DOUBLE_EQ(audioClipSourceTempo(cache, clip), 128.0);

    // A trimmed clip has another key.
    AudioClip trimmed = clip;
    // The start frame is part of the key, so the tempo found for the whole clip isn't passed on to
    // a trimmed one. Zero means no tempo is known.
    trimmed.sourceStartFrame = 100;
    EXPECT_DOUBLE_EQ(audioClipSourceTempo(cache, trimmed), 0.0);

    // The editor's analysis replaces the entry; one of another source is ignored.
    AudioTimingAnalysis analysis;
    analysis.status = AudioTimingStatus::Ambiguous;
    analysis.bpm = 97.5;
    analysis.confidence = 0.3;
    analysis.sourceId = "audio-other";
    makeAudioImportTempo(cache, clip, analysis);
    EXPECT_DOUBLE_EQ(audioClipSourceTempo(cache, clip), 128.0);
    analysis.sourceId = "audio-7";
    makeAudioImportTempo(cache, clip, analysis);
    EXPECT_EQ(audioClipTempoText(cache, clip), "97.50 BPM (estimated, uncertain). Review before following tempo.");
    // The status decides here: the analysis still carries 97.5 BPM, but the text reports no pulse.
    analysis.status = AudioTimingStatus::NoPulse;
    makeAudioImportTempo(cache, clip, analysis);
    EXPECT_EQ(audioClipTempoText(cache, clip),
              "Source tempo unknown: no reliable pulse found. Enter BPM to follow tempo.");

    // A clip that follows tempo shows its saved source timing.
    AudioClip following = clip;
    following.tempoFollow = TempoFollowState{};
    following.tempoFollow->asset = asset;
    following.tempoFollow->sourceFrameCount = 96000;
    // At 960 ticks per quarter, 3,840 ticks are four quarters, and 96,000 frames at 48 kHz last
    // two seconds, hence 120 BPM. The cache holds a no-pulse finding for this clip by now, so the
    // value has to come from the saved state.
    following.tempoFollow->sourceLengthTicks = 3840; // four quarters in two seconds
    EXPECT_DOUBLE_EQ(audioClipSourceTempo(cache, following), 120.0);
    EXPECT_EQ(audioClipTempoText(cache, following), "120.00 BPM (saved source timing).");

    // With 512 entries one more analysis empties the cache and leaves one entry.
    AudioImportTempoCache full;
    std::map<std::string, AudioImportTempo> many;
    for (int i = 0; i < 512; ++i)
        many["audio-" + std::to_string(i) + ":0:1"] = imported;
    full.rememberImported(many);
    EXPECT_EQ(full.size(), 512u);
    const auto kept = full.find("audio-0:0:1");
    // The clip's key ends in 96000 and the filled keys end in 1, so this adds a new entry instead
    // of replacing one, which is what sets off the emptying.
    makeAudioImportTempo(full, clip, analysis);
    EXPECT_EQ(full.size(), 1u);
    EXPECT_EQ(kept->bpm, 128.0); // a reader's pointer outlives the emptying
}

} // namespace
} // namespace velmora
