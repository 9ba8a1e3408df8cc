// Source-local stems: the document's other tracks cut to the pattern's window and
// moved onto its timeline, and detector audio re-rendered there sample for sample.

#include <gtest/gtest.h>

#include "bounce_fixtures.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/source_local_stems.h"
#include "model/note_chance_seed.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace bounce_test;

constexpr std::int64_t origin = 7680; // where clip "c2" places the pattern's tick 0
constexpr std::int64_t window = 7680; // the pattern's length

// Eight bars: "pat" plays pattern "p" at bar 2 through clip "c2"; "other" holds notes
// and controllers around that window; "det" holds detector audio.
Song sourceSong()
{
    Song song = songWithBars(8);
    addMidiTrack(song, "pat");
    addPattern(song, "p", window, {makeNote(0, 480, 60, "n0"), makeNote(960, 480, 64, "n1")});
    addClip(song, 0, "c1", "p", 0, window);
    addClip(song, 0, "c2", "p", origin, window);
    Track& other = addMidiTrack(song, "other",
                                {makeNote(7000, 1000, 50, "early"), makeNote(6680, 1000, 51, "touching"),
                                 makeNote(15000, 1000, 52, "late"), makeNote(9000, 100, 53, "inside")});
    other.notes[3].chanceSeed = 77;
    other.controllers = {{100, 64, 127, {}, {}},
                         {200, 7, 90, {}, {}},
                         {300, 64, 100, {}, {}},
                         {origin + window, 7, 10, {}, {}},
                         {origin + window + 1, 7, 11, {}, {}}};
    other.outputId = "bus";
    addBus(song, "bus");
    song.tracks[0].outputId = "bus";
    AutomationLane lane;
    lane.id = "lane";
    lane.targetId = "other";
    lane.points = {{0, 0.0, 0, "a"}, {30720, 1.0, 0, "b"}};
    song.automationLanes = {lane};
    expandPatterns(song);
    return song;
}

std::shared_ptr<MidiBouncePlan> patternPlan(const Song& song)
{
    MidiBounceRequest request;
    request.selection.notes = MidiBounceNoteSelection{"pat", "p", "c2", {}, true};
    return planBounce(song, request);
}

TEST(SourceLocalStems, MovesTheDocumentsOtherTracksOntoThePatternTimeline)
{
    const Song doc = sourceSong();
    const auto plan = patternPlan(doc);
    ASSERT_EQ(plan->arrangementOriginTick, origin);
    const Song w = buildSourceLocalSong(*plan);

    const Track* pat = w.findTrack("pat");
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->outputId, "bus"); // the document's routing
    EXPECT_EQ(pat->notes, plan->song->tracks[0].notes); // the playback song's notes

    const Track* other = w.findTrack("other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->notes.size(), 3u);
    EXPECT_EQ(other->notes[0].id, "early"); // from the window start, the part inside
    EXPECT_EQ(other->notes[0].startTick, 0);
    EXPECT_EQ(other->notes[0].lengthTicks, 320);
    EXPECT_EQ(other->notes[1].id, "late"); // cut at the window end
    EXPECT_EQ(other->notes[1].startTick, 15000 - origin);
    EXPECT_EQ(other->notes[1].lengthTicks, window - (15000 - origin));
    EXPECT_EQ(other->notes[2].chanceSeed, 77);
    // A note without a seed keeps the decisions of its place in the document.
    const Track& docOther = doc.tracks[1];
    EXPECT_EQ(static_cast<std::uint32_t>(other->notes[0].chanceSeed), noteChanceSeed(doc, docOther, docOther.notes[0]));
    EXPECT_EQ(other->notes[0].chanceSeed & 1, 1);
    EXPECT_EQ(buildSourceLocalSong(*plan).findTrack("other")->notes, other->notes);

    // Controllers before the window are restated at tick 0, in descending number order.
    ASSERT_EQ(other->controllers.size(), 3u);
    EXPECT_EQ(other->controllers[0].controller, 64);
    EXPECT_EQ(other->controllers[0].value, 100);
    EXPECT_EQ(other->controllers[0].tick, 0);
    EXPECT_EQ(other->controllers[1].controller, 7);
    EXPECT_EQ(other->controllers[1].value, 90);
    EXPECT_EQ(other->controllers[2].tick, window); // an event at the window end stays
    EXPECT_EQ(other->controllers[2].value, 10);
    EXPECT_TRUE(other->midiClips.empty());

    ASSERT_EQ(w.automationLanes.size(), 1u);
    const auto& points = w.automationLanes[0].points;
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().tick, 0);
    EXPECT_NEAR(points.front().value, 0.25, 1e-9);
    EXPECT_EQ(points.back().tick, window);
    EXPECT_NEAR(points.back().value, 0.5, 1e-9);
    ASSERT_EQ(w.routingNodes.size(), 1u);
}

TEST(SourceLocalStems, RendersDetectorAudioOntoThePatternTimeline)
{
    Song doc = sourceSong();
    doc.settings.baseTempo = 100.0; // differs from the tempo map's 120 BPM
    const auto asset = rampAsset("det-audio", 4 * 44100);
    AudioClip before = clipOf("before", 3840, asset); // starts 2 s before the origin
    AudioClip after = clipOf("after", origin + 1920, asset); // 1 s after it
    after.reversed = true;
    AudioClip muted = clipOf("muted", origin, asset);
    muted.muted = true;
    addAudioTrack(doc, "det", {before, after, muted});
    const auto plan = patternPlan(doc);
    const Song w = buildSourceLocalSong(*plan);
    Track det = *w.findTrack("det");

    renderSourceDetectorAudio(det, *plan, w, {});
    ASSERT_EQ(det.audioClips.size(), 2u);
    const AudioClip& first = det.audioClips[0];
    EXPECT_EQ(first.startTick, 0);
    EXPECT_EQ(first.frameCount, 2u * 44100u); // the clip's last two seconds
    EXPECT_FALSE(first.reversed);
    std::vector<float> frames(2 * first.frameCount);
    readAudioAssetFrames(*first.asset, 0, first.frameCount, frames.data());
    std::vector<float> source(2 * 4 * 44100);
    readAudioAssetFrames(*asset, 0, 4 * 44100, source.data());
    for (std::size_t j = 0; j < first.frameCount; j += 997) {
        ASSERT_EQ(frames[2 * j], source[2 * (88200 + j)]) << j;
        ASSERT_EQ(frames[2 * j + 1], source[2 * (88200 + j) + 1]) << j;
    }

    // Placed with the stem's own tempo map: one second after the origin is tick 1920.
    const AudioClip& second = det.audioClips[1];
    EXPECT_EQ(second.startTick, 1920);
    EXPECT_EQ(second.frameCount, 3u * 44100u); // cut at the stem song's end
    std::vector<float> reversed(2 * 4);
    readAudioAssetFrames(*second.asset, 0, 2, reversed.data());
    EXPECT_EQ(reversed[0], source[2 * (4 * 44100 - 1)]);
    EXPECT_EQ(reversed[2], source[2 * (4 * 44100 - 2)]);

    Track again = *w.findTrack("det");
    EXPECT_EQ(tests::refusalOf([&] { renderSourceDetectorAudio(again, *plan, w, [] { return true; }); }),
              "Audio bounce cancelled.");
}

TEST(SourceLocalStems, DetectorClipsFollowingTempoAreBroughtUpToDateFirst)
{
    // Two seconds of audio that follows tempo over eight beats, never rendered: at
    // 120 BPM it plays stretched to four seconds, the whole stem.
    Song doc = sourceSong();
    const auto asset = rampAsset("det-audio", 2 * 44100);
    AudioClip clip = clipOf("follow", origin, asset);
    clip.tempoFollow = tests::followState(asset, 8 * 960);
    addAudioTrack(doc, "det", {clip});
    const auto plan = patternPlan(doc);
    const Song w = buildSourceLocalSong(*plan);
    Track det = *w.findTrack("det");

    renderSourceDetectorAudio(det, *plan, w, {});
    ASSERT_EQ(det.audioClips.size(), 1u);
    const AudioClip& rendered = det.audioClips[0];
    EXPECT_EQ(rendered.startTick, 0);
    EXPECT_EQ(rendered.frameCount, 4u * 44100u);
    EXPECT_FALSE(rendered.tempoFollow);

    Song refreshed = doc;
    refreshTempoAudioClips(refreshed, {});
    const AudioClip& played = refreshed.findTrack("det")->audioClips[0];
    std::vector<float> expected(2 * played.frameCount);
    readAudioAssetFrames(*played.asset, played.sourceStartFrame, played.frameCount, expected.data());
    std::vector<float> frames(2 * rendered.frameCount);
    readAudioAssetFrames(*rendered.asset, 0, rendered.frameCount, frames.data());
    for (std::size_t j = 0; j < rendered.frameCount; j += 4099)
        ASSERT_EQ(frames[2 * j], expected[2 * j]) << j;
    // The plan's own document is left as it was.
    EXPECT_EQ(plan->sourceSong->findTrack("det")->audioClips[0], clip);
}

} // namespace
} // namespace velmora
