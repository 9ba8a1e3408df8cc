// Proves that the realtime paths allocate nothing once prepared. The shared
// counter counts the C allocator too, so that libebur128's own allocations show.

#include "audio_processing/loudness/loudness_meter.h"
#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "audio_processing/time_stretch/stretcher.h"
#include "storage/media/audio_asset.h"
#include "tests/audio_processing/stretch_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
using velmora::test::AllocationCounter;
}

namespace velmora {
namespace {

// Guards the other tests, whose expected count of 0 would mean nothing if the counter missed
// allocations.
TEST(RealtimeAllocation, TheCounterSeesAllocations)
{
    AllocationCounter counter;
    // Volatile pointers keep the compiler from eliding the pairs.
    int* volatile p = new int(3);
    delete p;
    void* volatile q = std::malloc(16);
    std::free(q);
    // One for new and one for malloc; giving the memory back adds nothing.
    EXPECT_EQ(counter.count(), 2u);
    // The loudness library's own C allocations are visible as well.
    LoudnessMeter meter;
    makeLoudnessMeter(meter, 44100.0);
    EXPECT_GT(counter.count(), 2u);
}

TEST(RealtimeAllocation, FftRunsAllocateNothing)
{
    // Three objects, because each prepare call sets up a transform of another kind and size.
    SpectralFft complex, halfBin, packed;
    complex.prepareComplexPlan(3072 * 7);
    halfBin.prepareHalfBinReal(6144);
    packed.preparePackedReal(5120);
    // The buffers are made before the counter starts, and the 6,144 samples also serve the shorter
    // packed transform of 5,120.
    std::vector<float> a(3072 * 7, 0.5f), b(3072 * 7), c(3072 * 7), d(3072 * 7), time(6144, 0.25f), spectrum(6144);
    AllocationCounter counter;
    complex.forwardComplex(a.data(), a.data(), b.data(), c.data());
    complex.inverseComplex(b.data(), c.data(), d.data(), a.data());
    halfBin.forwardHalfBin(time.data(), spectrum.data());
    halfBin.inverseHalfBin(spectrum.data(), time.data());
    packed.forwardReal(time.data(), spectrum.data());
    packed.inverseReal(spectrum.data(), time.data());
    EXPECT_EQ(counter.count(), 0u);
}

struct StretchCase {
    double ratio;
    float pitch;
    bool formant;
};

TEST(RealtimeAllocation, StretcherAllocatesNothingAfterPrepare)
{
    // The ratio is output over input, so the cases cover shortening, lengthening and, at ratio 1,
    // a pitch shift with formant handling.
    const StretchCase cases[] = {{0.8, 1.0f, false}, {1.25, 1.0f, false}, {3.0, 1.0f, false}, {1.0, 1.5f, true}};
    // A resident asset read through the clip reader, as the renders do.
    auto asset = std::make_shared<AudioAsset>();
    asset->channels = 2;
    asset->sampleRate = 44100;
    const std::vector<float> left = testing::sine(100000, 440.0, 44100.0, 0.5);
    const std::vector<float> right = testing::sine(100000, 660.0, 44100.0, 0.4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        asset->pcmFloat.push_back(left[i]);
        asset->pcmFloat.push_back(right[i]);
    }
    for (const StretchCase& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio));
        ClipSampleReader reader(asset, 0, 100000);
        const std::vector<StretchChannelSource> sources{{&reader, 0}, {&reader, 1}};
        SpectralStretcher stretcher;
        stretcher.prepare(2, 5292, 1323);
        stretcher.setPitchRatio(c.pitch);
        if (c.formant) {
            stretcher.setFormantFollowsPitch(true);
            stretcher.setFormantRatio(1.1f);
        }
        std::vector<float> out(2 * 512);
        // Starts before priming, so that the first fill is held to the same rule as the blocks
        // after it.
        AllocationCounter counter;
        StretchInput input{0, sources};
        stretcher.prime(input, static_cast<std::int64_t>(stretcher.inputLead()));
        std::int64_t consumed = 0;
        for (int block = 0; block < 200; ++block) {
            // Rounds the running total and not each step, so errors do not add up. At ratio 3 the
            // steps are 171, 170 and 171, together 512 input frames for 1,536 out. At 0.8 the 200
            // blocks ask for 128,000 frames, more than the clip's 100,000, so reading past its end
            // is covered too.
            const std::int64_t advance = std::llround((block + 1) * 512 / c.ratio) - consumed;
            input.startOffset = static_cast<std::int64_t>(stretcher.inputLead()) + consumed;
            stretcher.process(input, advance, StretchOutput::interleaved(out.data(), 2), 512);
            consumed += advance;
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

TEST(RealtimeAllocation, FrameCoreAllocatesNothingAfterConfigure)
{
    SpectralFrameCore core;
    core.configure(2, 2, 5292, 1324);
    core.setWindow(1323);
    std::vector<float> block(1323, 0.1f), out(1);
    AllocationCounter counter;
    core.reset(0.1f);
    // Each round puts in 1,323 frames and takes out as many. Both channels are written before the
    // input advances, since that one call moves the position for both, and both are analysed
    // before either is synthesised.
    for (int frame = 0; frame < 20; ++frame) {
        for (int c = 0; c < 2; ++c)
            core.writeInput(c, 0, block.size(), block.data());
        core.advanceInput(block.size());
        for (int c = 0; c < 2; ++c)
            core.analyse(c, 0);
        for (int c = 0; c < 2; ++c)
            core.synthesise(c);
        // Reads and advances a single frame at a time, so that the output position passes through
        // each step of the block.
        for (std::size_t i = 0; i < block.size(); ++i) {
            core.readOutput(0, 0, 1, out.data());
            core.advanceOutput(1);
        }
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(RealtimeAllocation, LoudnessUpdatesAllocateNothing)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000.0);
    const std::vector<float> left = testing::sine(48000 * 5, 997.0, 48000.0, 0.5);
    const std::vector<float> right = testing::sine(48000 * 5, 1500.0, 48000.0, 0.25);
    AllocationCounter counter;
    // Five seconds in steps of 480 frames make 500 updates, long enough for the loudness measure
    // to complete its 400 ms blocks.
    for (std::size_t at = 0; at + 480 <= left.size(); at += 480)
        ASSERT_TRUE(updateLoudnessMeter(*meter, left.data() + at, right.data() + at, 480));
    EXPECT_EQ(counter.count(), 0u);
    // Shows that the updates really measured something: without a block above the gate the
    // integrated loudness would be minus infinity. The snapshot comes after the count, so its own
    // allocations do not matter.
    EXPECT_TRUE(std::isfinite(meter->snapshot().integrated));
}

} // namespace
} // namespace velmora
