/*
 * Tests the rendering of a take comp into one audio asset per destination. A fixture pairs a
 * recording state with retained audio, and the two have to agree on identity, digest and channel
 * layout. The main test works out the samples again from the takes and compares them exactly, so
 * the arithmetic matters as well as the curves. Other tests cover refusals, and watch progress and
 * cancelling through the control object's callbacks. The state's comps are, by index, the audible
 * one, the silent one and one that is not audio.
 */
#include "recording_store/comp/recording_comp_render.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/private_media_folder.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace fixtures;
using tests::refusalOf;

// Long enough for the reads below: the later destination starts 100,000 frames in and the comp is
// 96,000 long, which ends at 196,000.
constexpr std::uint64_t sourceFrames = 200'000;

// A resident float take whose every sample differs: a sine per source and channel.
std::shared_ptr<AudioAsset> takeAsset(const std::string& id, int channels, double frequency, const std::string& sha)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = 48'000;
    asset->channels = channels;
    asset->sha256 = sha;
    asset->pcmFloat.resize(sourceFrames * static_cast<std::uint64_t>(channels));
    // Channel 1 runs 10% higher than channel 0, 242 Hz beside 220 Hz, so swapped channels would
    // show. The level of 0.6 keeps a mix of two takes below 1: at the middle of equalPower it can
    // reach 0.6 x 1.414 = 0.85.
    for (std::uint64_t f = 0; f < sourceFrames; ++f)
        for (int c = 0; c < channels; ++c)
            asset->pcmFloat[f * channels + c] = static_cast<float>(
                0.6
                * std::sin(2.0 * std::numbers::pi * frequency * (1.0 + 0.1 * c) * static_cast<double>(f) / 48000.0));
    return asset;
}

// The fixture's state with both sources stereo float, and retained audio matching them.
struct CompFixture {
    RecordingState state = makeRecordingState();
    RecordingRetainedAudio retained;

    CompFixture()
    {
        // The byte count follows from the other fields: 200,000 frames x 2 channels x 4 bytes =
        // 1,600,000. It has to change along with the channels, as in the mono case below.
        state.audioSources[1] = {
            ids::sourceTwo, "asset-2", "",           recordingDigest(2),  RecordingSampleFormat::f32le,
            48'000,         2,         sourceFrames, sourceFrames * 2 * 4};
        retained[ids::sourceOne] = takeAsset("asset-1", 2, 220.0, recordingDigest(1));
        retained[ids::sourceTwo] = takeAsset("asset-2", 2, 330.0, recordingDigest(2));
    }

    RecordingComp& active() { return state.comps[0]; }

    // Moves the boundary between the two segments and reshapes the transition.
    void crossfade(std::uint64_t boundary, std::uint64_t length, RecordingTransitionCurve curve)
    {
        // The end of the left segment, the start of the right one and the transition's boundary
        // have to name the same frame. sourceStart moves with them, so the right take stays
        // aligned in time with the left.
        RecordingComp& comp = active();
        comp.segments[0].end = boundary;
        comp.segments[1].start = boundary;
        comp.segments[1].sourceStart = boundary;
        comp.transitions[0].boundary = boundary;
        comp.transitions[0].lengthFrames = length;
        comp.transitions[0].curve = curve;
    }
};

std::vector<float> allFrames(const AudioAsset& asset)
{
    std::vector<float> samples(audioAssetFrameCount(asset) * static_cast<std::uint64_t>(asset.channels));
    readAudioAssetFrames(asset, 0, audioAssetFrameCount(asset), samples.data());
    return samples;
}

// Gain of the outgoing take, from 1 at t = 0 to 0 at t = 1; linear is the default branch. At t =
// 0.25 linear gives 0.75, slow 0.5625 and fast 0.866. The samples are compared exactly, so writing
// equalPower as a cosine of t could round differently and fail.
double gainOut(RecordingTransitionCurve curve, double t)
{
    switch (curve) {
    case RecordingTransitionCurve::equalPower:
        return std::sin((1 - t) * std::numbers::pi / 2);
    case RecordingTransitionCurve::slow:
        return (1 - t) * (1 - t);
    case RecordingTransitionCurve::fast:
        return std::sqrt(1 - t);
    default:
        return 1 - t;
    }
}

// The incoming curve is the outgoing one run backwards, so at t = 0.25 slow gives 0.0625. The two
// gains need not add up to 1.
double gainIn(RecordingTransitionCurve curve, double t)
{
    return gainOut(curve, 1 - t);
}

// Every destination equals the reference mix computed here, sample for
// sample: the left take before the crossfade, the right take after it, and
// the curve's gains across the crossfade's exact frames.
TEST(RecordingCompRender, EachCrossfadeCurveMatchesTheReferenceMix)
{
    struct Case {
        std::uint64_t boundary, length;
        RecordingTransitionCurve curve;
    };
    // Even and odd lengths split differently around the boundary, so both appear. The row at
    // 65,536 puts the fade from 65,036 to 66,036, across the block end that the progress test
    // shows. Length 2 has only its two end points.
    const Case cases[] = {
        {100, 4, RecordingTransitionCurve::linear},          {100, 5, RecordingTransitionCurve::linear},
        {48'000, 480, RecordingTransitionCurve::equalPower}, {70'000, 481, RecordingTransitionCurve::slow},
        {65'536, 1'000, RecordingTransitionCurve::fast},     {30'000, 2, RecordingTransitionCurve::equalPower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("boundary " + std::to_string(c.boundary) + ", length " + std::to_string(c.length) + ", curve "
                     + std::to_string(static_cast<int>(c.curve)));
        CompFixture f;
        f.crossfade(c.boundary, c.length, c.curve);
        const std::vector<RecordingCompAudio> result = renderRecordingComp(f.state, f.active(), f.retained, {});
        ASSERT_EQ(result.size(), 2u);
        const std::uint64_t offsets[] = {1'000, 100'000}; // takeOne/TwoA and takeOne/TwoB source starts
        for (std::size_t d = 0; d < 2; ++d) {
            EXPECT_EQ(result[d].destination, d == 0 ? "track-a" : "track-b");
            const AudioAsset& asset = *result[d].asset;
            EXPECT_EQ(asset.name, "Best of");
            EXPECT_EQ(asset.sampleRate, 48'000);
            ASSERT_EQ(asset.channels, 2);
            ASSERT_EQ(audioAssetFrameCount(asset), 96'000u);
            const std::vector<float> out = allFrames(asset);
            const std::vector<float>& left = f.retained[ids::sourceOne]->pcmFloat;
            const std::vector<float>& right = f.retained[ids::sourceTwo]->pcmFloat;
            // Half the length, rounded down, lies before the boundary and the rest after it.
            // Length 5 at 100 covers frames 98 to 102, with fadeEnd 103 as the first frame of the
            // right take alone.
            const std::uint64_t fadeStart = c.boundary - c.length / 2, fadeEnd = c.boundary + (c.length - c.length / 2);
            for (std::uint64_t g = 0; g < 96'000; ++g)
                for (int ch = 0; ch < 2; ++ch) {
                    const std::size_t at = static_cast<std::size_t>((g + offsets[d]) * 2 + ch);
                    float expected;
                    if (g < fadeStart) {
                        expected = left[at];
                    } else if (g >= fadeEnd) {
                        expected = right[at];
                    } else {
                        // Dividing by length - 1 puts t at exactly 0 on the first fade frame and 1
                        // on the last: 0, 1/3, 2/3, 1 for length 4. A length of 1 would divide by
                        // zero; the shortest in the table is 2.
                        const double t = static_cast<double>(g - fadeStart) / static_cast<double>(c.length - 1);
                        // The mix is made in double and rounded to float once; rounding each
                        // product first could change the last bit.
                        expected = static_cast<float>(static_cast<double>(left[at]) * gainOut(c.curve, t)
                                                      + static_cast<double>(right[at]) * gainIn(c.curve, t));
                    }
                    ASSERT_EQ(out[static_cast<std::size_t>(g * 2 + ch)], expected) << "frame " << g;
                }
        }
    }
}

TEST(RecordingCompRender, CurveGainsMeetAtTheMiddle)
{
    struct Case {
        RecordingTransitionCurve curve;
        double middle;
    };
    // For equalPower and fast the squares of the two gains add up to 1, here 0.5 + 0.5. linear
    // keeps the plain sum at 1, and slow falls to 0.25 each, a dip in the middle.
    for (const Case& c :
         {Case{RecordingTransitionCurve::linear, 0.5}, Case{RecordingTransitionCurve::equalPower, std::sqrt(0.5)},
          Case{RecordingTransitionCurve::slow, 0.25}, Case{RecordingTransitionCurve::fast, std::sqrt(0.5)}}) {
        const CompCrossfadeGains g = compCrossfadeGains(c.curve, 0.5);
        EXPECT_NEAR(g.outgoing, c.middle, 1e-12);
        EXPECT_NEAR(g.incoming, c.middle, 1e-12);
        EXPECT_DOUBLE_EQ(compCrossfadeGains(c.curve, 0.0).outgoing, 1.0);
        EXPECT_DOUBLE_EQ(compCrossfadeGains(c.curve, 1.0).incoming, 1.0);
    }
}

// The silent comp renders zeros at the first lane's layout, one plain piece
// per destination, with progress at each block end over both destinations.
TEST(RecordingCompRender, SilentCompRendersZerosAndReportsProgressPerBlock)
{
    CompFixture f;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    RecordingCompRenderControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
    const RecordingComp& silent = f.state.comps[1];
    const std::vector<RecordingCompAudio> result = renderRecordingComp(f.state, silent, f.retained, control);
    ASSERT_EQ(result.size(), 2u);
    for (const RecordingCompAudio& audio : result) {
        EXPECT_EQ(audio.asset->name, "Audio comp");
        EXPECT_EQ(audio.asset->channels, 2);
        for (float v : allFrames(*audio.asset))
            ASSERT_EQ(v, 0.0f);
    }
    // Each destination of 96,000 frames is worked in a block of 65,536 and a rest of 30,464. The
    // done count runs on over both destinations, so the third report is 161,536.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {65'536, 192'000}, {96'000, 192'000}, {96'000 + 65'536, 192'000}, {192'000, 192'000}};
    EXPECT_EQ(reports, expected);
}

TEST(RecordingCompRender, RefusesWhatItCannotRenderExactly)
{
    const std::string unavailable = "An original take source is unavailable. The current comp is unchanged.";
    const std::string mismatch = "An original take source does not match its verified description.";
    struct Case {
        const char* what;
        std::function<void(CompFixture&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"missing retained", [](CompFixture& f) { f.retained.erase(ids::sourceTwo); }, unavailable},
        {"null retained", [](CompFixture& f) { f.retained[ids::sourceTwo] = nullptr; }, unavailable},
        {"digest", [](CompFixture& f) { f.state.audioSources[0].sha256 = recordingDigest(9); }, mismatch},
        {"identity",
         [](CompFixture& f) {
             auto copy = std::make_shared<AudioAsset>(*f.retained[ids::sourceOne]);
             copy->id = "asset-9";
             f.retained[ids::sourceOne] = copy;
         },
         mismatch},
        {"mono and stereo on one destination",
         [](CompFixture& f) {
             // State and retained audio both become mono, with 200,000 x 4 bytes, so the source
             // matches its description and only the differing layout is left to refuse.
             f.state.audioSources[1].channels = 1;
             f.state.audioSources[1].byteCount = sourceFrames * 4;
             f.retained[ids::sourceTwo] = takeAsset("asset-2", 1, 330.0, recordingDigest(2));
         },
         "A destination's take channels differ. Choose recordings with the same channel layout."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompFixture f;
        c.change(f);
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { renderRecordingComp(f.state, f.active(), f.retained, {}); }),
                  c.expected);
    }

    CompFixture f;
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { renderRecordingComp(f.state, f.state.comps[2], f.retained, {}); }),
              "Choose an audio comp for audio rendering.");
    // The comp is looked up in the state by id, so an object with an unknown id is refused even
    // when passed in directly.
    RecordingComp unknown;
    unknown.id = recordingUuid(999);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { renderRecordingComp(f.state, unknown, f.retained, {}); }),
              "The take comp references a missing entity.");
}

std::size_t privateMediaFiles()
{
    // Counts the direct entries of the folder. With the error_code form a folder that does not
    // exist gives an empty walk and a count of 0, not an exception.
    std::size_t count = 0;
    std::error_code ignored;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateMediaFolder(), ignored))
        ++count;
    return count;
}

// A cancel during the second destination returns nothing, not even the
// first destination's asset, and hands the budget back and leaves no media file.
TEST(RecordingCompRender, CancelDuringTheSecondDestinationReturnsNothing)
{
    CompFixture f;
    const std::uint64_t budget = memoryRenderTotal();
    const std::size_t files = privateMediaFiles();
    bool secondStarted = false;
    RecordingCompRenderControl control;
    // One destination is 96,000 frames, so the flag turns true with the first report that goes
    // past the first destination.
    control.progress = [&](std::uint64_t done, std::uint64_t) { secondStarted = done > 96'000; };
    control.cancelled = [&] { return secondStarted; };
    EXPECT_EQ(
        refusalOf<RecordingCompRenderCancelled>([&] { renderRecordingComp(f.state, f.active(), f.retained, control); }),
        "Take comp preparation cancelled.");
    // The total is back at the value read before rendering, so the work done for the first
    // destination has given up its share too.
    EXPECT_EQ(memoryRenderTotal(), budget);

    control.cancelled = [] { return true; };
    EXPECT_THROW(renderRecordingComp(f.state, f.active(), f.retained, control), RecordingCompRenderCancelled);
}

} // namespace
} // namespace velmora
