/*
 * Checks the rules that a whole song's audio must satisfy, from single strings and sources up to
 * limits counted over the entire project. Most tests start from a valid fixture song, break one
 * thing and compare the refusal with its exact sentence; boundary tests place a value on the limit
 * and then one step beyond it. Saved processing states are covered along with live clips, since
 * their settings and sources are validated too. The last tests cover how a source is built from
 * samples and how the history is kept short.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_rules.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;
using tests::rampAsset;
using tests::songWithClip;

// Gives the sentence of the refusal, so a case fails when a different rule fires first, even
// though the song is still refused.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// Returns a reference into the song, so a change through it edits the live clip. It needs a clip
// on track 1, and growing that track's clip list can invalidate it.
AudioClip& firstClip(Song& song)
{
    return song.tracks[1].audioClips[0];
}

// A valid tempo-following clip over the first second of a two-second source.
void makeFollowing(Song& song)
{
    AudioClip& clip = firstClip(song);
    // 1,920 ticks last one second at the fixture's tempo, so the following clip covers the same
    // stretch of the song as the plain one.
    clip.tempoFollow = tests::followState(clip.asset, 1920);
}

TEST(AudioClipRules, ValidSongsPass)
{
    Song song = songWithClip();
    EXPECT_NO_THROW(validateAudioClips(song));
    makeFollowing(song);
    // The state is saved after tempo following was switched on, so the validated history holds a
    // following state as well.
    firstClip(song).pushProcessingHistory("Normalize", {makeAudioClipState(firstClip(song))});
    EXPECT_NO_THROW(validateAudioClips(song));
}

TEST(AudioClipRules, EachRuleRefusesWithItsSentence)
{
    // One broken rule per entry: the name is printed on failure, the change is applied to a valid
    // song, and the sentence must match exactly.
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        const char* sentence;
    };
    // Many cases sit one step outside a limit. The clip uses 48,000 of 96,000 source frames, so a
    // trim starting at 48,001 ends at 96,001, one too far. A fade 1e-9 s longer than the
    // one-second clip is refused, and so is a start at tick 30,720, the end of the eight bars.
    const Case cases[] = {
        {"track kind", [](Song& s) { s.tracks[0].kind = 2; }, "Unknown track kind."},
        {"notes on audio", [](Song& s) { s.tracks[1].notes.push_back(Note{}); },
         "Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument."},
        {"instrument on audio", [](Song& s) { s.tracks[1].instrument = PluginState{}; },
         "Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument."},
        {"audio on midi",
         [](Song& s) {
             // The clip has to be copied to the MIDI track before the audio track is cleared.
             // Clearing then leaves a single clip with this ID, so the duplicate rule cannot be
             // involved.
             s.tracks[0].audioClips.push_back(firstClip(s));
             s.tracks[1].audioClips.clear();
         },
         "MIDI tracks cannot contain audio clips."},
        {"duplicate id",
         [](Song& s) {
             // The duplicate sits on another track, which shows that IDs must be unique across the
             // song and not just within one track.
             Track t = tests::audioTrack("t2");
             t.audioClips.push_back(firstClip(s));
             s.tracks.push_back(t);
         },
         "Audio clip IDs must be unique and nonempty."},
        {"empty id", [](Song& s) { firstClip(s).id.clear(); }, "Audio clip IDs must be unique and nonempty."},
        {"bad utf-8 name", [](Song& s) { firstClip(s).name = "\xC0\x80"; },
         "Audio names/IDs must contain valid UTF-8."},
        {"link without follow", [](Song& s) { firstClip(s).timingLinkId = "link"; },
         "Linked audio timing requires Follow tempo."},
        {"absolute nan", [](Song& s) { firstClip(s).absoluteStartSeconds = std::nan(""); },
         "An absolute audio reference must have a finite time and fixed duration."},
        {"absolute with follow",
         [](Song& s) {
             makeFollowing(s);
             // The time itself is finite. It is refused because a following clip has no fixed
             // duration.
             firstClip(s).absoluteStartSeconds = 1.0;
         },
         "An absolute audio reference must have a finite time and fixed duration."},
        {"colour", [](Song& s) { firstClip(s).color = 0x1000000; }, "Audio clip color must be a 24-bit RGB value."},
        {"curve -1", [](Song& s) { firstClip(s).fadeInCurve = -1; }, "Unknown audio fade curve."},
        {"curve 4", [](Song& s) { firstClip(s).fadeOutCurve = 4; }, "Unknown audio fade curve."},
        {"no asset", [](Song& s) { firstClip(s).asset = nullptr; }, "An audio clip is missing its embedded source."},
        {"bad asset",
         [](Song& s) {
             // The source is copied before it is changed and then swapped in, so other holders of
             // the shared asset keep a valid one.
             auto a = std::make_shared<AudioAsset>(*firstClip(s).asset);
             a->channels = 3;
             firstClip(s).asset = a;
         },
         "Audio clips support mono or stereo sources."},
        {"negative start", [](Song& s) { firstClip(s).startTick = -1; }, "Audio clip positions must not be negative."},
        {"follow without original",
         [](Song& s) {
             makeFollowing(s);
             // This sentence differs from the one validateAudioClipTiming gives for the same gap,
             // so the song check must notice the missing source first.
             firstClip(s).tempoFollow->asset = nullptr;
         },
         "An audio clip is missing its retained source."},
        {"follow downbeat",
         [](Song& s) {
             makeFollowing(s);
             // One tick past the 1,920-tick range. The refusal uses the sentence of
             // validateAudioClipTiming, so the song check covers those timing rules too.
             firstClip(s).tempoFollow->warpDownbeat = 1921;
         },
         "The downbeat must fit the original musical source range."},
        {"follow window",
         [](Song& s) {
             makeFollowing(s);
             // One frame more than the 96,000 frames that the original source holds.
             firstClip(s).tempoFollow->sourceFrameCount = 96001;
         },
         "Tempo-follow original source window is outside its retained media."},
        {"rendered length",
         [](Song& s) {
             makeFollowing(s);
             firstClip(s).tempoFollow->renderedLengthTicks = -1;
         },
         "Invalid rendered tempo source range."},
        {"anchor endpoints",
         [](Song& s) {
             makeFollowing(s);
             // A single anchor cannot mark both ends of a render, so the endpoint rule fires.
             firstClip(s).tempoFollow->tempoAnchors = {{0, 0}};
         },
         "Invalid tempo-follow render endpoints."},
        {"anchor order",
         [](Song& s) {
             makeFollowing(s);
             auto& st = *firstClip(s).tempoFollow;
             // The first and last anchors match the rendered length, 0 and 100, so the endpoint
             // rule is met. Only the repeated tick 50 is left to be refused: ticks must rise
             // strictly.
             st.renderedLengthTicks = 100;
             st.tempoAnchors = {{0, 0}, {50, 10}, {50, 20}, {100, 30}};
         },
         "Invalid tempo-follow render anchors."},
        {"anchor frame limit",
         [](Song& s) {
             makeFollowing(s);
             auto& st = *firstClip(s).tempoFollow;
             // The ends match the rendered length here too. What is refused is the frame number,
             // 48,000 × 7,210 + 1 = 346,080,001.
             st.renderedLengthTicks = 100;
             st.tempoAnchors = {{0, 0}, {100, 48000ull * 7210 + 1}};
         },
         "Invalid tempo-follow render anchors."},
        {"trim past source", [](Song& s) { firstClip(s).sourceStartFrame = 48001; },
         "Audio clip trim is outside its source frames."},
        {"zero frames", [](Song& s) { firstClip(s).frameCount = 0; }, "Audio clip trim is outside its source frames."},
        {"gain", [](Song& s) { firstClip(s).gain = 2.01f; }, "Audio clip gain must be between 0 and 2."},
        {"gain nan", [](Song& s) { firstClip(s).gain = std::nanf(""); }, "Audio clip gain must be between 0 and 2."},
        {"fade too long", [](Song& s) { firstClip(s).fadeOut = 1.0 + 1e-9; },
         "Each audio fade must fit the clip duration. Shorten the fades before trimming."},
        {"fade negative", [](Song& s) { firstClip(s).fadeIn = -0.0001; },
         "Each audio fade must fit the clip duration. Shorten the fades before trimming."},
        {"fade subnormal", [](Song& s) { firstClip(s).fadeIn = 5e-324; },
         "Audio fade durations are too small to save reliably. Use zero to disable a fade."},
        {"start at end", [](Song& s) { firstClip(s).startTick = 30720; },
         "Audio clip must start inside the arrangement."},
        {"follow past end",
         [](Song& s) {
             makeFollowing(s);
             // Tick 28,801 plus 1,920 gives 30,721, one tick past the end. A following clip has
             // its own sentence for this.
             firstClip(s).startTick = 30720 - 1919;
         },
         "Tempo-follow clip extends past the arrangement. Trim it or extend the arrangement."},
        {"past end", [](Song& s) { firstClip(s).startTick = 30720 - 1919; },
         "Audio clip extends past the arrangement. Trim it or extend the arrangement."},
        {"absolute past end", [](Song& s) { firstClip(s).absoluteStartSeconds = 15.0 + 1.0 / 48000; },
         "Audio clip extends past the arrangement. Trim it or extend the arrangement."},
        {"history too deep",
         [](Song& s) {
             // Entries are added to the list directly because pushProcessingHistory would drop the
             // oldest and never reach nine.
             for (int i = 0; i < 9; ++i)
                 firstClip(s).processingHistory.push_back({"Step", {makeAudioClipState(firstClip(s))}});
         },
         "An audio clip may retain at most 8 processing revisions."},
        {"history empty label",
         [](Song& s) {
             firstClip(s).processingHistory.push_back({"", {makeAudioClipState(firstClip(s))}});
         },
         "Invalid audio processing history entry."},
        {"history no states",
         [](Song& s) {
             firstClip(s).processingHistory.push_back({"Step", {}});
         },
         "Invalid audio processing history entry."},
        {"history state",
         [](Song& s) {
             auto st = makeAudioClipState(firstClip(s));
             // The live clip keeps its valid gain, so the refusal can come only from the saved
             // state.
             st.gain = 3.0f;
             firstClip(s).processingHistory.push_back({"Step", {st}});
         },
         "Audio clip gain must be between 0 and 2."},
    };
    // Every case gets a new song, so a change made by one entry cannot affect the next.
    for (const Case& c : cases) {
        Song song = songWithClip();
        c.change(song);
        EXPECT_EQ(refusal([&] { validateAudioClips(song); }), c.sentence) << c.name;
    }
}

TEST(AudioClipRules, ArrangementEndAndFadeBoundaries)
{
    Song song = songWithClip();
    AudioClip& clip = firstClip(song);
    // 28,800 + 1,920 = 30,720, the last tick position at which the one-second clip still fits.
    clip.startTick = 30720 - 1920; // the last frame ends exactly at the arrangement end
    clip.fadeIn = 1.0;
    clip.fadeOut = 1.0; // together they exceed the clip, each on its own fits
    EXPECT_NO_THROW(validateAudioClips(song));
    // One more frame also makes the clip longer than its fades, so only the arrangement rule can
    // refuse it.
    clip.frameCount += 1;
    EXPECT_EQ(refusal([&] { validateAudioClips(song); }),
              "Audio clip extends past the arrangement. Trim it or extend the arrangement.");

    // A saved state outside the arrangement passes; its fades fit its source duration only.
    Song history = songWithClip();
    AudioClipState state = makeAudioClipState(firstClip(history));
    // Far beyond the 30,720 ticks of the song. A live clip would be refused here, but a saved
    // state is not held to the arrangement.
    state.startTick = 1000000;
    state.fadeIn = 1.0;
    firstClip(history).processingHistory.push_back({"Normalize", {state}});
    EXPECT_NO_THROW(validateAudioClips(history));
    // Slightly longer than the one second of saved audio, so the fade rule applies even though the
    // position rule does not.
    firstClip(history).processingHistory[0].states[0].fadeIn = 1.0001;
    EXPECT_EQ(refusal([&] { validateAudioClips(history); }),
              "Each audio fade must fit the clip duration. Shorten the fades before trimming.");

    // A saved state may carry the identity of a live clip.
    EXPECT_EQ(firstClip(history).processingHistory[0].states[0].id, "clip-a");
}

// The clips alternate between two tracks, 2,048 on each, so a limit counted per track would not
// notice the 4,097th. They also overlap in time, which the rules allow.
TEST(AudioClipRules, ClipCountLimitCountsEveryAudioTrack)
{
    Song song = audioSong(8);
    song.tracks.push_back(tests::audioTrack("audio-track-2"));
    const auto asset = rampAsset("shared", 100);
    for (int i = 0; i < 4096; ++i)
        song.tracks[1 + i % 2].audioClips.push_back(audioClip("c" + std::to_string(i), asset, i, 100));
    EXPECT_NO_THROW(validateAudioClips(song));
    // Reuses the shared source and a new ID, so neither the source count nor the duplicate rule
    // can cause the refusal.
    song.tracks[2].audioClips.push_back(audioClip("c-last", asset, 0, 100));
    EXPECT_EQ(refusal([&] { validateAudioClips(song); }), "Project exceeds 4,096 audio clips.");
}

TEST(AudioClipRules, SourcesCountOncePerIdentity)
{
    Song song = songWithClip();
    // A copy, not a reference: it must stay valid while the clip list grows.
    AudioClip second = firstClip(song);
    second.id = "clip-b";
    // An equal copy under the same identity is the same source.
    second.asset = std::make_shared<AudioAsset>(*firstClip(song).asset);
    song.tracks[1].audioClips.push_back(second);
    EXPECT_NO_THROW(validateAudioClips(song));
    auto different = std::make_shared<AudioAsset>(*firstClip(song).asset);
    // Changing one sample is enough for a conflict. Two assets under one ID are therefore compared
    // by content, not by pointer or by length.
    different->pcm16[5] += 1;
    song.tracks[1].audioClips[1].asset = different;
    EXPECT_EQ(refusal([&] { validateAudioClips(song); }), "Audio sources have conflicting IDs.");

    // The 257th distinct source fails, a history asset counting like a clip asset.
    Song many = audioSong();
    for (int i = 0; i < 255; ++i)
        many.tracks[1].audioClips.push_back(
            audioClip("c" + std::to_string(i), rampAsset("a" + std::to_string(i), 10), i, 10));
    AudioClipState saved = makeAudioClipState(many.tracks[1].audioClips[0]);
    // The 255 clips bring 255 sources and this state adds one that no clip uses, which makes
    // exactly 256.
    saved.asset = rampAsset("history", 10);
    many.tracks[1].audioClips[0].processingHistory.push_back({"Normalize", {saved}});
    EXPECT_NO_THROW(validateAudioClips(many));
    AudioClipState another = saved;
    // A second unseen source in the history makes 257, although the number of clips has not
    // changed.
    another.asset = rampAsset("history-2", 10);
    many.tracks[1].audioClips[0].processingHistory.push_back({"Normalize", {another}});
    EXPECT_EQ(refusal([&] { validateAudioClips(many); }),
              "Project exceeds 256 embedded audio sources, including history and tempo originals.");
}

TEST(AudioClipRules, ProjectMediaBudgetDependsOnArrangementBars)
{
    // Two 41 MiB resident sources: 82 MiB of PCM, above the 80 MiB of a song without bars.
    Song song = audioSong(0);
    // Gives the song a length of its own, so clips at tick 0 still start inside it. The media
    // budget does not grow with this length, only with the bars set below.
    song.explicitLengthTicks = 38400;
    for (const char* id : {"big-1", "big-2"}) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = id;
        asset->sampleRate = 48000;
        asset->channels = 1;
        // Divided by two because each sample takes two bytes. At 41 MiB each source stays below
        // the 64 MiB limit for a single one, so only the sum can be refused.
        asset->pcm16.assign(41u * 1024 * 1024 / 2, 0);
        // Each clip plays just 1,000 frames, yet its entire source counts toward the budget.
        song.tracks[1].audioClips.push_back(audioClip(std::string("clip-") + id, asset, 0, 1000));
    }
    EXPECT_EQ(refusal([&] { validateAudioClips(song); }), "Retained audio exceeds the project media budget.");
    // A single bar lifts the budget to at least the 82 MiB in use.
    song.arrangementBars = 1;
    EXPECT_NO_THROW(validateAudioClips(song));
}

TEST(AudioClipRules, AssetRules)
{
    auto pcm16 = std::make_shared<AudioAsset>();
    pcm16->id = "a";
    pcm16->channels = 1;
    // Leaves room for the extra sample below, so push_back does not reallocate and copy 64 MiB.
    pcm16->pcm16.reserve(64u * 1024 * 1024 / 2 + 1);
    pcm16->pcm16.assign(64u * 1024 * 1024 / 2, 0);
    EXPECT_NO_THROW(validateAudioAsset(*pcm16));
    // The first sample over the limit; exactly 64 MiB has just passed.
    pcm16->pcm16.push_back(0);
    EXPECT_EQ(refusal([&] { validateAudioAsset(*pcm16); }), "Audio source exceeds the supported media size limit.");

    auto floats = std::make_shared<AudioAsset>();
    floats->id = "f";
    floats->channels = 2;
    floats->sampleRate = 192000;
    // Float sources are not held to the 64 MiB of 16-bit sources.
    floats->pcmFloat.assign(65u * 1024 * 1024 / 4, 0.0f);
    EXPECT_NO_THROW(validateAudioAsset(*floats));

    struct Case {
        const char* name;
        std::function<void(AudioAsset&)> change;
        const char* sentence;
    };
    const Case cases[] = {
        {"no id", [](AudioAsset& a) { a.id.clear(); }, "An audio asset must have an ID."},
        {"channels", [](AudioAsset& a) { a.channels = 0; }, "Audio clips support mono or stereo sources."},
        {"rate low", [](AudioAsset& a) { a.sampleRate = 7999; },
         "Audio source sample rate must be between 8,000 and 192,000 Hz."},
        {"rate high", [](AudioAsset& a) { a.sampleRate = 192001; },
         "Audio source sample rate must be between 8,000 and 192,000 Hz."},
        {"empty", [](AudioAsset& a) { a.pcm16.clear(); },
         "Audio source PCM is empty, ambiguous or has incomplete frames."},
        {"half frame",
         [](AudioAsset& a) {
             // With two channels an odd number of samples leaves half a frame at the end.
             a.channels = 2;
             a.pcm16.push_back(1);
         },
         "Audio source PCM is empty, ambiguous or has incomplete frames."},
        {"both kinds", [](AudioAsset& a) { a.pcmFloat.assign(2, 0.0f); },
         "Audio source PCM is empty, ambiguous or has incomplete frames."},
        {"nonfinite",
         [](AudioAsset& a) {
             // The 16-bit samples have to go first. Otherwise the asset would hold both kinds and
             // be refused as ambiguous before its values mattered.
             a.pcm16.clear();
             a.pcmFloat = {0.0f, std::numeric_limits<float>::infinity()};
         },
         "Audio source contains nonfinite samples."},
    };
    for (const Case& c : cases) {
        // Copies the fixture's asset by value, so each change acts on its own object.
        AudioAsset asset = *rampAsset("a", 100);
        c.change(asset);
        EXPECT_EQ(refusal([&] { validateAudioAsset(asset); }), c.sentence) << c.name;
    }
}

TEST(AudioClipRules, TextRule)
{
    struct Case {
        std::string text;
        const char* sentence; // null: valid
    };
    const char* invalid = "Audio names/IDs must contain valid UTF-8.";
    // The size limit is inclusive: 65,536 bytes pass and 65,537 do not. The string with a NUL is
    // given an explicit length because a plain literal would stop at that byte. The refused byte
    // sequences cover overlong encodings, a surrogate, values above U+10FFFF, a character cut
    // short, a stray continuation byte and a wrong second byte.
    const Case cases[] = {
        {"plain", nullptr},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5", nullptr},
        {std::string(65536, 'x'), nullptr},
        {std::string(65537, 'x'), "Audio names/IDs must fit 64 KiB and cannot contain NUL bytes."},
        {std::string("a\0b", 3), "Audio names/IDs must fit 64 KiB and cannot contain NUL bytes."},
        {"\xC0\x80", invalid},
        {"\xED\xA0\x80", invalid},
        {"\xF4\x90\x80\x80", invalid},
        {"\xE0\x9F\xBF", invalid},
        {"\xC3", invalid},
        {"\x80", invalid},
        {"\xC3\x28", invalid},
        {"\xF5\x80\x80\x80", invalid},
    };
    for (const Case& c : cases) {
        // The failure message prints the size and not the text, which may be 64 KiB long or
        // contain invalid bytes.
        if (c.sentence)
            EXPECT_EQ(refusal([&] { validateAudioText(c.text); }), c.sentence) << c.text.size();
        else
            EXPECT_NO_THROW(validateAudioText(c.text));
    }
}

TEST(AudioClipRules, MakeAudioAssetValidatesAndNamesTheSource)
{
    const auto asset = makeAudioAsset("Tone", 44100, 2, std::vector<float>{0.0f, 0.5f, -0.5f, 1.0f});
    // rfind starting at position 0 can match only at the beginning, so this tests the prefix. The
    // next check expects 32 more characters after it.
    EXPECT_EQ(asset->id.rfind("audio-", 0), 0u);
    EXPECT_EQ(asset->id.size(), 6u + 32u);
    EXPECT_EQ(asset->name, "Tone");
    // Four samples in two channels make two frames.
    EXPECT_EQ(audioAssetFrameCount(*asset), 2u);
    EXPECT_EQ(refusal([&] {
                  // Three samples cannot fill stereo frames. The factory applies the asset rules
                  // itself, so a bad source is never returned.
                  makeAudioAsset("Tone", 44100, 2, std::vector<std::int16_t>{1, 2, 3});
              }),
              "Audio source PCM is empty, ambiguous or has incomplete frames.");
    EXPECT_FALSE(asset->isDiskBacked());

    // Float samples above 8 MiB move to a private PCM file; their values stay.
    std::vector<float> large(3u * 1024 * 1024, 0.25f);
    // All other samples are equal, so a distinct last value shows that the read below really
    // reaches the right offset. The 3 × 1,048,576 floats take 12 MiB, above the threshold.
    large.back() = -0.5f;
    const auto onDisk = makeAudioAsset("Long", 48000, 1, std::move(large));
    EXPECT_TRUE(onDisk->isDiskBacked());
    float last = 0.0f;
    // Reads one frame at the last index; in mono, a frame is one float.
    readAudioAssetFrames(*onDisk, 3u * 1024 * 1024 - 1, 1, &last);
    EXPECT_EQ(last, -0.5f);
}

TEST(ProcessingHistory, NinthPushDropsTheOldestStep)
{
    AudioClip clip = audioClip("c", rampAsset("a", 10), 0, 10);
    // Adding goes through the method that enforces the limit, so the ninth call removes "Step 1"
    // and the rest keep their order from oldest to newest.
    for (int i = 1; i <= 9; ++i)
        clip.pushProcessingHistory("Step " + std::to_string(i), {makeAudioClipState(clip)});
    ASSERT_EQ(clip.processingHistory.size(), 8u);
    EXPECT_EQ(clip.processingHistory.front().label, "Step 2");
    EXPECT_EQ(clip.processingHistory.back().label, "Step 9");
}

} // namespace
} // namespace velmora
