#include "audio_processing/time_stretch/reader_stretcher.h"
#include "tests/audio_processing/stretch_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

// Primed with its aligned lead-in, output frame n is input frame n: exact at
// ratio 1 once the first window has passed; a pitch ratio moves the tone and
// keeps the length; blocks allocate nothing.
TEST(SpectralReaderStretcher, AlignsOutputWithInputAndShiftsPitch)
{
    const std::size_t frames = 48000;
    std::vector<float> x = testing::sine(frames, 220.0, 48000.0, 0.3);
    const std::vector<float> y = testing::sine(frames, 1234.0, 48000.0, 0.2, 0.3);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] += y[i];
    const SpectralReaderStretcher::Reader read = [&x](std::int64_t frame, int) {
        return frame >= 0 && frame < static_cast<std::int64_t>(x.size()) ? x[static_cast<std::size_t>(frame)] : 0.0f;
    };
    for (float ratio : {1.0f, std::pow(2.0f, 3.0f / 12.0f)}) {
        SCOPED_TRACE(ratio);
        SpectralReaderStretcher stretcher;
        stretcher.configure(1, 5760, 1440);
        EXPECT_EQ(stretcher.alignedLeadIn(), 5760u);
        stretcher.setPitchRatio(ratio);
        stretcher.setCutoff(1.0f);
        stretcher.prime(read, stretcher.alignedLeadIn());
        std::vector<float> out(frames);
        test::AllocationCounter counter;
        for (std::size_t p = 0; p < frames; p += 256)
            stretcher.process(read, std::min<std::size_t>(256, frames - p), out.data() + p);
        EXPECT_EQ(counter.count(), 0u);
        if (ratio == 1.0f) {
            double worst = 0.0;
            for (std::size_t i = 5760; i + 5760 < frames; ++i)
                worst = std::max(worst, static_cast<double>(std::abs(out[i] - x[i])));
            EXPECT_LT(worst, 1e-5);
        } else {
            EXPECT_NEAR(testing::dominantFrequency(out.data() + 16384, 16384, 48000.0), 220.0 * ratio, 2.5);
        }
    }
}

} // namespace
} // namespace velmora
