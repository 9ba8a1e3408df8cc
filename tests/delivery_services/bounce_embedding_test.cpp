// Bounce into the project: the limits checked before rendering, room for the tail,
// and a rendered stem checked and placed as a new audio track.

#include <gtest/gtest.h>

#include <functional>

#include "bounce_fixtures.h"
#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/bounce_embedding.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_stems.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace bounce_test;

// Builds one small song, plans the bounce of its "lead" track, and hands the plan to the functions
// that make tail room, check limits and place the stem. planOf makes the plan and resultFor makes
// a rendered stem that agrees with it, so a table case changes one thing and compares the refusal
// sentence. Tail room and new tracks are written into the song passed in, so a test that needs the
// original afterwards works on a copy. The last test builds its own routing and asks which
// original tracks may be muted.
Song eightBars()
{
    Song song = songWithBars(8); // 16 seconds at 120 BPM
    addMidiTrack(song, "lead", {makeNote(0, 960, 60)});
    addAudioTrack(song, "vox", {clipOf("v", 1000, rampAsset("asset-v", 44100))});
    return song;
}

// Complete tracks are bounced over the whole song, so the plan covers 16 seconds, or 705,600
// frames at 44.1 kHz, and the tail comes on top of that.
std::shared_ptr<MidiBouncePlan> planOf(const Song& song, double tail = 0.0)
{
    MidiBounceRequest request;
    request.trackIds = {"lead"};
    request.tailSeconds = tail;
    return planBounce(song, request);
}

// Takes name, tracks, start, rate and length from the plan, the fields verifyBounceResult
// compares, so an unchanged result is accepted. The two constants are exact as floats and differ
// in sign, so swapped channels would show when the samples are read back.
MidiBounceResult resultFor(const MidiBouncePlan& plan)
{
    MidiBounceResult result;
    result.name = plan.stems[0].name;
    result.trackIds = plan.stems[0].trackIds;
    result.startTick = plan.startTick;
    result.sampleRate = plan.sampleRate;
    result.left.assign(static_cast<std::size_t>(plan.totalFrames), 0.125f);
    result.right.assign(static_cast<std::size_t>(plan.totalFrames), -0.125f);
    return result;
}

TEST(BounceEmbedding, MakesRoomForTheTailInWholeBars)
{
    const Song song = eightBars();
    Song whole = song;
    // Without a tail the plan ends at the song end and no bar is added.
    makeBounceTailRoom(whole, *planOf(song));
    EXPECT_EQ(whole.arrangementBars, 8);
    Song tailed = song;
    // Two seconds of tail are one bar at 120 BPM, so 8 bars become 9.
    makeBounceTailRoom(tailed, *planOf(song, 2.0));
    EXPECT_EQ(tailed.arrangementBars, 9);

    Song legacy = song;
    // With arrangementBars at zero the length comes from the sections. Room is then made by
    // growing the final section, which a lock forbids.
    legacy.arrangementBars = 0;
    Section section;
    section.barCount = 8;
    section.locked = true;
    legacy.sections = {section};
    const auto plan = planOf(legacy, 2.0);
    EXPECT_EQ(tests::refusalOf([&] { makeBounceTailRoom(legacy, *plan); }),
              "The bounce tail needs room after the song. Unlock or extend the final section, or export a WAV "
              "instead.");
    legacy.sections[0].locked = false;
    makeBounceTailRoom(legacy, *plan);
    EXPECT_EQ(legacy.sections[0].barCount, 9);
}

TEST(BounceEmbedding, ChecksTheProjectsLimitsBeforeRendering)
{
    // The stem count is passed apart from the plan's own stems, so a case can ask for 5 or 20 new
    // tracks while the plan still holds one.
    struct Case {
        const char* name;
        std::function<void(Song&, MidiBouncePlan&)> change;
        std::uint64_t stems;
        std::string sentence;
    };
    // Tick 0 is a valid insertion point and must not be taken for a missing one; the song end is
    // already outside, as a clip placed there would have no room.
    const Case cases[] = {
        {"fits", [](Song&, MidiBouncePlan&) {}, 1, "(no refusal)"},
        {"insertion at the song end", [](Song& s, MidiBouncePlan& p) { p.projectInsertionTick = s.lengthTicks(); }, 1,
         "The source-local selection maps outside the arrangement. Export a file or select a placement inside the "
         "song."},
        {"insertion at tick 0", [](Song&, MidiBouncePlan& p) { p.projectInsertionTick = 0; }, 1, "(no refusal)"},
        {"no stems", [](Song&, MidiBouncePlan&) {}, 0, "Choose at least one bounce stem."},
        {"sixty tracks take four",
         [](Song& s, MidiBouncePlan&) {
             // The song starts with two tracks, so 58 more make 60, and four stems reach the limit
             // of 64 exactly.
             for (int i = 0; i < 58; ++i)
                 addMidiTrack(s, "t" + std::to_string(i));
         },
         4, "(no refusal)"},
        {"sixty tracks refuse a fifth",
         [](Song& s, MidiBouncePlan&) {
             // The same 60 tracks with five stems would make 65, one over the limit.
             for (int i = 0; i < 58; ++i)
                 addMidiTrack(s, "t" + std::to_string(i));
         },
         5, "The bounce would exceed the 64-track playback limit. Export WAV stems instead."},
        {"asset count",
         [](Song& s, MidiBouncePlan&) {
             // "vox" already has one clip with its own asset, and 254 more make 255. Two stems,
             // each bringing a clip and an asset, would make 257. Assets of 16 frames keep the
             // audio size out of this case.
             for (int i = 1; i < 255; ++i)
                 s.tracks[1].audioClips.push_back(
                     clipOf("c" + std::to_string(i), 2000 + i, rampAsset("a" + std::to_string(i), 16)));
         },
         2, "The bounce exceeds the project's embedded asset or clip count limit."},
        {"legacy stem size",
         [](Song& s, MidiBouncePlan&) {
             // Two tracks and 20 stems stay far below 64 tracks, so the size of the audio decides:
             // 20 stems of 705,600 frames are 14,112,000 stereo frames. The section supplies the
             // length because arrangementBars is zero.
             Section section;
             section.barCount = 8;
             s.sections = {section};
             s.arrangementBars = 0;
         },
         20, "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter sources."},
    };
    for (const Case& c : cases) {
        Song song = eightBars();
        MidiBouncePlan plan = *planOf(song);
        c.change(song, plan);
        // The plan was made before the change, so its snapshot is replaced to keep both arguments
        // describing the same song.
        plan.song = std::make_shared<const Song>(song);
        EXPECT_EQ(tests::refusalOf([&] { checkBounceEmbedding(song, plan, c.stems); }), c.sentence) << c.name;
    }
}

TEST(BounceEmbedding, ChecksTheRenderedStemBeforeAddingIt)
{
    const Song song = eightBars();
    const auto plan = planOf(song);
    struct Case {
        const char* name;
        std::function<void(MidiBounceResult&)> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"other name", [](MidiBounceResult& r) { r.name = "x"; }, "The rendered bounce does not match this selection."},
        {"other tracks", [](MidiBounceResult& r) { r.trackIds.push_back("vox"); },
         "The rendered bounce does not match this selection."},
        {"other start", [](MidiBounceResult& r) { r.startTick = 1; },
         "The rendered bounce does not match this selection."},
        {"other rate", [](MidiBounceResult& r) { r.sampleRate = 48000; },
         "The rendered bounce has a different sample rate or length."},
        {"short", [](MidiBounceResult& r) { r.left.pop_back(), r.right.pop_back(); },
         "The rendered bounce has a different sample rate or length."},
        {"mono disk asset",
         [&](MidiBounceResult& r) {
             // One channel with as many samples as the stem has frames: the length in frames fits,
             // but the channel count does not. The asset is judged even though left and right are
             // still filled correctly.
             auto asset = std::make_shared<AudioAsset>();
             asset->channels = 1;
             asset->pcmFloat.assign(r.left.size(), 0.0f);
             r.asset = asset;
         },
         "The disk bounce has a different sample rate or length."},
    };
    for (const Case& c : cases) {
        Song target = song;
        MidiBounceResult result = resultFor(*plan);
        c.change(result);
        EXPECT_EQ(tests::refusalOf([&] { verifyBounceResult(target, *plan, 0, result); }), c.sentence) << c.name;
        // A refused stem must leave the song as it was, without a half-added track or clip.
        EXPECT_EQ(target, song) << c.name;
    }

    Song target = song;
    // With "vox" soloed, a new track without solo would be silent, so the bounce is expected to
    // arrive soloed too.
    target.tracks[1].soloed = true;
    const std::int32_t index = verifyBounceResult(target, *plan, 0, resultFor(*plan));
    EXPECT_EQ(index, 2);
    const Track& added = target.tracks[2];
    EXPECT_EQ(added.name, "lead bounce");
    EXPECT_TRUE(added.soloed);
    EXPECT_EQ(added.pan, 0.0f);
    ASSERT_EQ(added.audioClips.size(), 1u);
    EXPECT_EQ(added.audioClips[0].frameCount, static_cast<std::uint64_t>(plan->totalFrames));
    // The plan starts on a tick, so the clip needs no exact time in seconds beside it.
    EXPECT_FALSE(added.audioClips[0].absoluteStartSeconds);
    std::vector<float> frames(4);
    // Two stereo frames are four interleaved samples, left before right, hence the alternating
    // signs below.
    readAudioAssetFrames(*added.audioClips[0].asset, 100, 2, frames.data());
    EXPECT_EQ(frames, (std::vector<float>{0.125f, -0.125f, 0.125f, -0.125f}));
}

TEST(BounceEmbedding, AnExactStartBetweenTicksKeepsItsTime)
{
    Song song = eightBars();
    // At 1,920 ticks a second, 0.7003 seconds is tick 1,344.576, which no whole tick can hold. The
    // clip's startTick stays at 1000, so the exact seconds are what must decide.
    song.tracks[1].audioClips[0].absoluteStartSeconds = 0.7003;
    MidiBounceRequest request;
    request.selection.audioClips = {{"vox", "v"}};
    const auto plan = planBounce(song, request);
    ASSERT_TRUE(plan->exactSeconds);
    MidiBounceResult result = resultFor(*plan);
    result.trackIds = {"vox"};
    verifyBounceResult(song, *plan, 0, result);
    const AudioClip& clip = song.tracks.back().audioClips[0];
    // The clip carries both positions: the plan's whole tick for the grid and the exact seconds
    // for playback, so rounding to the tick does not move the audio.
    EXPECT_EQ(clip.startTick, plan->startTick);
    ASSERT_TRUE(clip.absoluteStartSeconds);
    EXPECT_DOUBLE_EQ(*clip.absoluteStartSeconds, 0.7003);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

using namespace bounce_test;

TEST(MuteOriginals, RefusesAMuteThatWouldChangeTheMix)
{
    Song song = songWithBars(4);
    // The returned reference is used at once, since adding another track may move the vector's
    // elements and leave it dangling.
    addMidiTrack(song, "lead", {makeNote(0, 960, 60)}).outputId = "bus";
    addMidiTrack(song, "pad", {makeNote(0, 960, 48)}).outputId = "bus";
    addMidiTrack(song, "solo", {makeNote(0, 960, 72)});
    addAudioTrack(song, "vox", {clipOf("v", 0, rampAsset("a", 4410))});
    addBus(song, "bus").effects.push_back(PluginState{"fx", "fx", "builtin", "gain", "<PLUGIN/>", {}, false, false});
    MidiBounceRequest request;
    request.trackIds = {"lead", "solo"};
    // One plan serves all cases; the loop replaces only its list of tracks to mute.
    auto plan = std::make_shared<MidiBouncePlan>(*planBounce(song, request));

    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::vector<std::string> mute;
        std::string sentence;
    };
    const std::string shared = "This bounce shares bus or return processing with another track. Muting the original "
                               "would change the mix. Keep the original tracks playing and add the bounce muted, or "
                               "export an audio file.";
    // "lead" and "pad" meet in the bus, whose effect works on their sum, so taking "lead" away
    // changes what the effect receives. Muting "pad" or bypassing the effect removes that
    // dependence and the mute is allowed. The bus case also bypasses the effect, so its refusal is
    // about the id not being a track.
    const Case cases[] = {
        {"a plain track", [](Song&) {}, {"solo"}, "(no refusal)"},
        {"shared bus processing", [](Song&) {}, {"lead"}, shared},
        {"the other source is muted", [](Song& s) { s.tracks[1].muted = true; }, {"lead"}, "(no refusal)"},
        {"the bus effect is bypassed",
         [](Song& s) { s.routingNodes[0].effects[0].bypassed = true; },
         {"lead"},
         "(no refusal)"},
        {"a sidechain detector",
         [](Song& s) {
             // "solo" now feeds the detector on "vox", so silencing it would change how another
             // track is processed, although "solo" shares no bus.
             Send send;
             send.id = "sc";
             send.targetId = "vox";
             send.sidechain = true;
             s.tracks[2].sends = {send};
         },
         {"solo"},
         "Muting this bounce source would change a sidechain detector, including one fed through a bus or return. "
         "Keep the original tracks playing and add the bounce muted, or export an audio file."},
        {"a bus",
         [](Song& s) { s.routingNodes[0].effects[0].bypassed = true; },
         {"bus"},
         "Choose an original source track to mute."},
    };
    for (const Case& c : cases) {
        Song changed = song;
        c.change(changed);
        plan->muteOriginalTrackIds = c.mute;
        // The plan keeps its snapshot of the unchanged song, so the differences between cases
        // reach the check through the song argument.
        EXPECT_EQ(tests::refusalOf([&] { checkMuteOriginals(changed, *plan); }), c.sentence) << c.name;
    }
}

} // namespace
} // namespace velmora
