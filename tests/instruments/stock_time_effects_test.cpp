// Delay, chorus, reverb, bitcrusher and gate, measured on their outputs.

#include "instruments/effects/effect_dsp.h"
#include "instruments/stock_processor.h"

#include "tests/instruments/effect_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using tests::impulse;
using tests::makeEffect;
using tests::peakIndex;
using tests::run;
using tests::Stereo;

// Turns the loop flag into words for failure messages. The tests below put the same expectations
// to both engines, so a bare failure would not tell which one broke. The flag matches the
// "character" parameter, where 1 is studio and 0 is classic.
const char* engineName(bool studio)
{
    return studio ? "studio" : "classic";
}

// Sample index of the first echo of an impulse (mix 1, no feedback).
std::size_t echoAt(StockProcessor& delay, std::size_t frames)
{
    // The impulse sits at index 0, so the index of the output's peak is the delay in samples. That
    // needs a delay at mix 1, because dry signal would show up at index 0, and enough frames to
    // reach past the expected echo.
    const Stereo output = run(delay, impulse(frames));
    EXPECT_EQ(output.left[0], 0.0f);
    return peakIndex(output.left);
}

TEST(StockDelay, SyncedDivisionsAt120BpmGiveTheirLengths)
{
    struct Case {
        float division;
        double seconds;
    };
    // At 120 BPM a quarter lasts 0.5 s, so division 3 with its 0.25 s is an eighth, or 12,000
    // samples at 48 kHz. The entry 5.4 expects the same 1/6 s as 5: a value between two steps
    // selects a whole step and does not blend 1/6 s with 0.375 s.
    const Case cases[]{{3.0f, 0.25}, {5.0f, 1.0 / 6.0}, {6.0f, 0.375}, {2.0f, 0.5}, {4.0f, 0.125}, {5.4f, 1.0 / 6.0}};
    for (const auto& c : cases)
        for (const bool studio : {false, true})
            for (const bool host : {false, true}) {
                SCOPED_TRACE(std::string(engineName(studio)) + (host ? " host tempo" : " default tempo") + " division "
                             + std::to_string(c.division));
                // The free time of 1000 ms is a decoy. It equals 48,000 samples, beyond the 30,000
                // that are rendered, so a delay that used it in spite of sync would show no echo
                // at the expected place.
                auto delay = makeEffect(
                    "delay", studio,
                    {{"sync", 1.0f}, {"division", c.division}, {"mix", 1.0f}, {"feedback", 0.0f}, {"time", 1000.0f}});
                tests::TestPlayHead head;
                head.bpm = 120.0;
                if (host)
                    delay->setPlayHead(&head);
                // The longest case, 0.5 s, is 24,000 samples and fits in the 30,000 rendered.
                // Rounding matters for 1/6 s, whose product with the rate may fall just beside
                // 8,000 in floating point.
                EXPECT_EQ(echoAt(*delay, 30000), static_cast<std::size_t>(std::lround(c.seconds * 48000.0)));
                // The play head is declared after the delay and so is destroyed first. Detaching
                // it here keeps the delay from holding a pointer to a dead object.
                delay->setPlayHead(nullptr);
            }

    // Another host tempo: a quarter at 90 BPM is 2/3 s.
    auto delay = makeEffect("delay", true, {{"sync", 1.0f}, {"division", 2.0f}, {"mix", 1.0f}, {"feedback", 0.0f}});
    tests::TestPlayHead head;
    // The loop above expects the same lengths with and without a host, so it cannot tell a host
    // tempo of 120 from the default. At 90 BPM the two differ: 32,000 samples against 24,000.
    head.bpm = 90.0;
    delay->setPlayHead(&head);
    EXPECT_EQ(echoAt(*delay, 48000), 32000u);
    delay->setPlayHead(nullptr);
}

TEST(StockDelay, TimeInMillisecondsAndFeedbackRepeat)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        // 10 ms is 480 samples, so echoes fall on multiples of 480. The first carries the mix of
        // 0.5 and each later one is multiplied by the feedback of 0.5, giving 0.5, 0.25 and 0.125.
        auto delay = makeEffect("delay", studio, {{"time", 10.0f}, {"mix", 0.5f}, {"feedback", 0.5f}});
        const Stereo output = run(*delay, impulse(2000));
        EXPECT_FLOAT_EQ(output.left[0], 0.5f); // dry
        EXPECT_FLOAT_EQ(output.left[480], 0.5f); // first echo
        EXPECT_FLOAT_EQ(output.left[960], 0.25f);
        EXPECT_FLOAT_EQ(output.right[1440], 0.125f);
        // The neighbour of an echo must be exactly zero. A whole-sample delay may not spread the
        // impulse over two samples, in the studio engine either.
        EXPECT_EQ(output.left[481], 0.0f);
    }
}

TEST(StockDelay, LengthsBeyondTheRingAreLimited)
{
    // A whole note at 4 BPM is 60 s; the ring holds 12 s plus 128 samples.
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto delay = makeEffect("delay", studio,
                                {{"sync", 1.0f}, {"division", 0.0f}, {"mix", 1.0f}, {"feedback", 0.0f}}, 8000.0);
        tests::TestPlayHead head;
        head.bpm = 1.0; // limited to 4
        delay->setPlayHead(&head);
        // At 8 kHz the 12 s ring is 96,000 samples, while the 60 s whole note would need 480,000.
        // The low rate keeps the render short, and the ring length is read back so that the echo
        // can be checked against the true limit.
        const std::size_t ring = delay->effectEngine().ringLength();
        EXPECT_EQ(ring, 96000u + 128u);
        // The longest reachable delay stays inside the ring: 96,127 samples for classic and 96,126
        // for studio, from a ring of 96,128. Rendering 10 samples more than the ring leaves room
        // for the echo to come out.
        EXPECT_EQ(echoAt(*delay, ring + 10), ring - (studio ? 2 : 1));
        delay->setPlayHead(nullptr);
    }
    // The longest time at the highest rate fits.
    auto delay = makeEffect("delay", false, {{"time", 2000.0f}, {"mix", 1.0f}, {"feedback", 0.0f}}, 192000.0);
    EXPECT_EQ(echoAt(*delay, 400000), 384000u);
}

TEST(StockDelay, ARingSizedForTheSlowestTempoEchoesLikeTheFullRing)
{
    struct Case {
        const char* name;
        double slowestBpm;
        std::vector<std::pair<std::string, float>> values;
        std::size_t echo; // at 48 kHz, host at the slowest tempo
    };
    // The second case guards a minimum. At 240 BPM a whole note needs 48,000 samples, but the free
    // time can still be 2 s, which needs 96,000, so a ring sized from the tempo alone would be too
    // short for it.
    const Case cases[]{
        {"synced whole note at 60 BPM", 60.0, {{"sync", 1.0f}, {"division", 0.0f}}, 192000},
        {"longest time, faster song", 240.0, {{"time", 2000.0f}}, 96000},
        {"synced whole note at 240 BPM", 240.0, {{"sync", 1.0f}, {"division", 0.0f}}, 48000},
    };
    for (const Case& c : cases)
        for (const bool studio : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " " + engineName(studio));
            auto delay = std::make_unique<StockProcessor>("delay");
            tests::setPlain(*delay, "character", studio ? 1.0f : 0.0f);
            for (const auto& [id, value] : c.values)
                tests::setPlain(*delay, id, value);
            tests::setPlain(*delay, "mix", 1.0f);
            tests::setPlain(*delay, "feedback", 0.0f);
            // The slowest tempo is set before prepareToPlay, and the ring length is read after it.
            // The processor is therefore built step by step here, with its parameters also in
            // place before it is prepared.
            delay->setSlowestTempo(c.slowestBpm);
            delay->prepareToPlay(48000.0, 512);
            EXPECT_EQ(delay->effectEngine().ringLength(), StockEffectEngine::delayRingLength(48000.0, c.slowestBpm));
            // 576,000 samples are 12 s at 48 kHz, the full ring without its extra samples. Staying
            // below that shows that the ring really was shortened, so the echo check that follows
            // is made on a small ring.
            EXPECT_LT(delay->effectEngine().ringLength(), 576000u);
            tests::TestPlayHead head;
            head.bpm = c.slowestBpm;
            delay->setPlayHead(&head);
            EXPECT_EQ(echoAt(*delay, c.echo + 1000), c.echo);
            delay->setPlayHead(nullptr);
        }
}

// A large ring given up is kept for the next delay of its size: that delay must start
// silent, not echo what the first one played.
TEST(StockDelay, ADelayMadeAfterAnotherWentStartsSilent)
{
    constexpr double slowestBpm = 64.0; // a ring size (a 3.75 s whole note) no other test uses
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        // Both delays come from the same steps, so they ask for the same ring size. Mix 1 lets
        // nothing but the delayed signal through, and feedback 0.9 would keep leftover samples
        // circulating, which makes a dirty ring easy to hear.
        const auto make = [&] {
            auto delay = std::make_unique<StockProcessor>("delay");
            tests::setPlain(*delay, "character", studio ? 1.0f : 0.0f);
            tests::setPlain(*delay, "mix", 1.0f);
            tests::setPlain(*delay, "feedback", 0.9f);
            delay->setSlowestTempo(slowestBpm);
            delay->prepareToPlay(48000.0, 512);
            return delay;
        };
        auto first = make();
        const std::size_t length = first->effectEngine().ringLength();
        // The input is longer than the ring, so the write position passes through every slot and
        // leaves loud samples all the way round.
        const std::vector<float> loud(length + 4800, 1.0f);
        run(*first, Stereo{loud, loud});
        // The first delay must be gone before the second is made, otherwise its ring could not
        // have been given up for reuse.
        first.reset();
        auto second = make();
        // Without equal lengths the second delay would not be a candidate for the kept ring, and
        // its silence would prove nothing. The assertion therefore stops the test here.
        ASSERT_EQ(second->effectEngine().ringLength(), length);
        const std::vector<float> silence(length, 0.0f);
        const Stereo output = run(*second, Stereo{silence, silence});
        const auto loudest = [](const std::vector<float>& samples) {
            float peak = 0.0f;
            for (const float s : samples)
                peak = std::max(peak, std::abs(s));
            return peak;
        };
        EXPECT_EQ(loudest(output.left), 0.0f);
        EXPECT_EQ(loudest(output.right), 0.0f);
    }
}

TEST(StockDelay, StudioCrossfadesANewTimeWhileClassicJumps)
{
    // A 200 Hz tone; 100 ms and 502.5 ms taps are in opposite phase.
    const Stereo input = tests::sine(96000, 200.0, 0.5, 48000.0);
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto delay = makeEffect("delay", studio, {{"time", 100.0f}, {"mix", 1.0f}, {"feedback", 0.0f}});
        // The change lands on a crest of the tone, where the two taps differ most.
        constexpr std::ptrdiff_t split = 48060;
        Stereo first{std::vector<float>(input.left.begin(), input.left.begin() + split),
                     std::vector<float>(input.right.begin(), input.right.begin() + split)};
        Stereo second{std::vector<float>(input.left.begin() + split, input.left.end()),
                      std::vector<float>(input.right.begin() + split, input.right.end())};
        const Stereo a = run(*delay, first);
        // By now 48,060 samples have been recorded, more than the 24,120 the new tap reaches back.
        // It therefore finds tone at once, and a step in the output comes from the change of tap
        // and not from unfilled history.
        tests::setPlain(*delay, "time", 502.5f);
        const Stereo b = run(*delay, second);
        // The search begins with the step from the last sample before the change to the first one
        // after it, because a classic jump falls exactly between the two runs. With taps near +0.5
        // and -0.5 that step is close to 1.
        double jump = std::abs(static_cast<double>(b.left[0]) - a.left.back());
        for (std::size_t i = 1; i < b.left.size(); ++i)
            jump = std::max(jump, std::abs(static_cast<double>(b.left[i]) - b.left[i - 1]));
        if (studio)
            EXPECT_LT(jump, 0.05); // the tone's own slope is 0.013 a sample
        else
            EXPECT_GT(jump, 0.5);
        // After the change the echo is the new tap.
        EXPECT_NEAR(b.left[40000], input.left[split + 40000 - 24120], 1e-6);
    }
}

TEST(StockChorus, ZeroDepthIsAFixed12MillisecondDelayMixedWithTheDry)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto chorus = makeEffect("chorus", studio, {{"depth", 0.0f}, {"mix", 0.3f}});
        const Stereo output = run(*chorus, impulse(2000));
        for (std::size_t i = 0; i < output.left.size(); ++i) {
            // 12 ms is 576 samples at 48 kHz. With mix 0.3 the dry impulse keeps 0.7 and the
            // delayed one gets 0.3. Zero depth also removes the offset between the channels, so
            // both must match the same values.
            const float expected = i == 0 ? 0.7f : i == 576 ? 0.3f : 0.0f;
            ASSERT_NEAR(output.left[i], expected, 1e-6) << i;
            ASSERT_NEAR(output.right[i], expected, 1e-6) << i;
        }
    }
}

TEST(StockChorus, DelaySweepsAroundTwelveMillisecondsWithTheRightChannelAhead)
{
    // At full depth the delay of a click train moves between 3 and 21 ms.
    auto chorus = makeEffect("chorus", false, {{"depth", 1.0f}, {"mix", 1.0f}, {"rate", 2.0f}});
    // The clicks are 1,200 samples or 25 ms apart, longer than the greatest delay of 21 ms, so
    // each delayed click falls inside its own window. One second at 2 Hz covers two full sweeps
    // with 20 clicks in each, enough to land near both extremes.
    Stereo clicks{std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)};
    for (std::size_t i = 0; i < clicks.left.size(); i += 1200)
        clicks.left[i] = clicks.right[i] = 1.0f;
    const Stereo output = run(*chorus, clicks);
    double shortest = 1e9, longest = 0.0;
    for (std::size_t click = 0; click + 1200 <= output.left.size(); click += 1200) {
        // Centre of the interpolated click: the weighted mean position.
        double weight = 0.0, sum = 0.0;
        for (std::size_t i = click; i < click + 1200; ++i) {
            weight += output.left[i];
            sum += output.left[i] * static_cast<double>(i - click);
        }
        // A fractional delay spreads a click over neighbouring samples, and the weighted mean
        // recovers the position between them. Weights of 0.25 at 600 and 0.75 at 601 give 600.75
        // samples, which divided by 48 samples per millisecond is about 12.52 ms.
        const double ms = sum / weight / 48.0;
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
    }
    EXPECT_NEAR(shortest, 3.0, 0.2);
    EXPECT_NEAR(longest, 21.0, 0.2);
    // The right channel is a quarter cycle ahead: the first click comes out of
    // the left near 12 ms (rising) and of the right near 21 ms (at the top).
    const auto firstClickMs = [](const std::vector<float>& s) {
        double weight = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < 1200; ++i)
            weight += s[i], sum += s[i] * static_cast<double>(i);
        return sum / weight / 48.0;
    };
    // The bounds allow for the sweep moving on while the click is still inside the delay. 12 ms is
    // 2.4% of a 500 ms cycle, so the left click comes out somewhat later than 12 ms and the right
    // one somewhat earlier than 21 ms.
    EXPECT_GT(firstClickMs(output.left), 12.0);
    EXPECT_LT(firstClickMs(output.left), 15.0);
    EXPECT_GT(firstClickMs(output.right), 20.0);
    EXPECT_LT(firstClickMs(output.right), 21.0);
}

TEST(StockReverb, StudioWetIsATailAndDryIsUntouched)
{
    auto wet = makeEffect("reverb", true, {{"mix", 1.0f}});
    const Stereo tail = run(*wet, impulse(3 * 48000));
    const auto energy = [](const std::vector<float>& s, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(s[i]) * s[i];
        return sum;
    };
    // The first half second is compared with the third second. The late part must be above zero
    // but below a tenth of the early energy, which rules out both a tail that stops short and one
    // that does not decay.
    const double early = energy(tail.left, 0, 24000);
    const double late = energy(tail.left, 96000, 144000);
    EXPECT_GT(early, 1e-3);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early * 0.1);
    EXPECT_NE(tail.left, tail.right); // a stereo tail

    auto dry = makeEffect("reverb", true, {{"mix", 0.0f}});
    const Stereo input = tests::sine(4800, 300.0, 0.5, 48000.0);
    const Stereo output = run(*dry, input);
    for (std::size_t i = 0; i < input.left.size(); ++i)
        ASSERT_NEAR(output.left[i], input.left[i], 1e-6);

    // Reset clears the tail.
    wet->reset();
    // The late energy above showed that the tail was still sounding at the end of the first run.
    // Without the reset this silent input would bring out the rest of it, so exact zero means that
    // the stored signal is gone.
    const Stereo silent = run(*wet, Stereo{std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.0f)});
    EXPECT_EQ(energy(silent.left, 0, 4800), 0.0);
}

TEST(StockReverb, ClassicAndStudioBothRing)
{
    for (const bool studio : {false, true}) {
        auto reverb = makeEffect("reverb", studio, {{"mix", 0.5f}, {"size", 0.9f}});
        const Stereo output = run(*reverb, impulse(48000));
        double late = 0.0;
        // The sum starts at 0.25 s, well past the dry impulse that mix 0.5 lets through at the
        // start, so what is added up here is reverb.
        for (std::size_t i = 12000; i < 48000; ++i)
            late += std::abs(output.left[i]);
        EXPECT_GT(late, 0.1) << engineName(studio);
    }
}

TEST(StockReverb, DampingAtHighRatesKeepsTheLossAt10Kilohertz)
{
    // The damping filter is one pole p = 0.4 d; its gain at 10 kHz is (1 - p) / |1 - p e^-jw|.
    const auto lossAt10k = [](double damping, double rate) {
        const double p = 0.4 * damping;
        const double w = 6.283185307179586 * 10000.0 / rate;
        // The root is |1 - p e^-jw| written with real numbers. For damping 0.5, p is 0.2 and the
        // gain at 48 kHz is about 0.83. The same p at 96 kHz would give about 0.94, a brighter
        // tail, which is why the damping has to rise with the rate.
        return (1.0 - p) / std::sqrt(1.0 - 2.0 * p * std::cos(w) + p * p);
    };
    for (const float d : {0.1f, 0.5f, 0.9f, 1.0f}) {
        // Up to 48 kHz the damping must come back bit for bit, so the sound at the common rates
        // does not depend on the correction.
        EXPECT_EQ(reverbDampingForRate(d, 48000.0), d);
        EXPECT_EQ(reverbDampingForRate(d, 44100.0), d);
        for (const double rate : {88200.0, 96000.0, 192000.0}) {
            const float adjusted = reverbDampingForRate(d, rate);
            EXPECT_GT(adjusted, d) << rate; // more damping per sample at a higher rate
            // The adjusted value is not bound to 0..1. Matching damping 1.0 at 192 kHz takes p of
            // about 0.78, which is a damping of about 1.94, so limiting the result to 1 would
            // break this check.
            EXPECT_NEAR(lossAt10k(adjusted, rate), lossAt10k(d, 48000.0), 1e-6) << d << " at " << rate;
        }
    }
    EXPECT_EQ(reverbDampingForRate(0.0f, 96000.0), 0.0f);
}

TEST(StockBitcrusher, QuantisesToItsLevelsAndHoldsSamples)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        // The ramp runs from -1.3 to 1.3, beyond full scale on both sides, so the level check
        // below also covers how values outside -1..1 are limited.
        Stereo ramp{std::vector<float>(4801), std::vector<float>(4801)};
        for (std::size_t i = 0; i < ramp.left.size(); ++i)
            ramp.left[i] = ramp.right[i] = static_cast<float>(-1.3 + 2.6 * static_cast<double>(i) / 4800.0);

        auto two = makeEffect("bitcrusher", studio, {{"bits", 2.0f}, {"downsample", 1.0f}, {"mix", 1.0f}});
        const Stereo coarse = run(*two, ramp);
        const std::set<float> levels(coarse.left.begin(), coarse.left.end());
        // Comparing whole sets demands that all five levels are reached and that no other value
        // appears. Two bits give steps of 0.5, and the parts of the ramp beyond full scale must
        // end on -1 or 1.
        EXPECT_EQ(levels, (std::set<float>{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}));

        auto fine = makeEffect("bitcrusher", studio, {{"bits", 24.0f}, {"downsample", 1.0f}, {"mix", 1.0f}});
        const Stereo nearly = run(*fine, tests::sine(4800, 440.0, 0.9, 48000.0));
        const Stereo sine = tests::sine(4800, 440.0, 0.9, 48000.0);
        for (std::size_t i = 0; i < sine.left.size(); ++i)
            ASSERT_NEAR(nearly.left[i], sine.left[i], 1.2e-7) << i;

        auto held = makeEffect("bitcrusher", studio, {{"bits", 24.0f}, {"downsample", 4.0f}, {"mix", 1.0f}});
        const Stereo steps = run(*held, sine);
        // i - i % 4 is the start of the group of four that holds i: samples 4 to 7 all repeat
        // input sample 4. The tolerance is just over 2^-23, so 24 bits add no more error than
        // that.
        for (std::size_t i = 0; i < 400; ++i)
            ASSERT_NEAR(steps.left[i], sine.left[i - i % 4], 1.2e-7) << i;
    }
}

// The gate's gain over a constant input, with the host reporting positions
// (or not) block by block.
std::vector<float> gateGain(StockProcessor& gate, std::size_t frames, bool hostPositions, double startBeat = 0.0)
{
    tests::TestPlayHead head;
    head.bpm = 120.0;
    gate.setPlayHead(&head);
    std::vector<float> gains;
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start < frames; start += 256) {
        // One beat at 120 BPM is 24,000 samples, so a block starting there reports quarter note 1
        // plus the start beat. Without host positions the field is left alone and the gate has to
        // count for itself, still at the host's tempo.
        if (hostPositions)
            head.quarterNotes = startBeat + static_cast<double>(start) * 120.0 / (48000.0 * 60.0);
        // processBlock works in place, so the ones are written again for each block. With a
        // constant input of 1 the output is the gain itself.
        for (int i = 0; i < 256; ++i)
            buffer.setSample(0, i, 1.0f), buffer.setSample(1, i, 1.0f);
        gate.processBlock(buffer, midi);
        for (int i = 0; i < 256; ++i)
            gains.push_back(buffer.getSample(0, i));
    }
    gate.setPlayHead(nullptr);
    return gains;
}

TEST(StockGate, OpensForItsDutyFractionOfEveryDivision)
{
    for (const bool studio : {false, true})
        for (const bool host : {false, true}) {
            SCOPED_TRACE(std::string(engineName(studio)) + (host ? " host positions" : " running count"));
            auto gate =
                makeEffect("gate", studio, {{"division", 2.0f}, {"duty", 0.5f}, {"depth", 1.0f}, {"smooth", 0.1f}});
            const auto gains = gateGain(*gate, 96000, host); // four beats of 24,000 samples
            for (std::size_t beat = 0; beat < 4; ++beat) {
                const std::size_t start = beat * 24000;
                // A quarter at 120 BPM is 24,000 samples, so duty 0.5 closes the gate after
                // 12,000. The probes at 11,900 and 12,100 lie 100 samples on either side, which
                // limits both the timing error and the length of the smoothed edge.
                EXPECT_GT(gains[start + 6000], 0.999f) << beat;
                EXPECT_GT(gains[start + 11900], 0.999f) << beat;
                EXPECT_LT(gains[start + 12100], 0.001f) << beat;
                EXPECT_LT(gains[start + 23900], 0.001f) << beat;
            }
        }

    // Host positions count: starting a quarter into the bar shifts the pattern.
    auto shifted = makeEffect("gate", false, {{"division", 2.0f}, {"smooth", 0.1f}});
    // Starting at beat 0.5 puts sample 6,000 at beat 0.75, in the closed half, and sample 18,000
    // at beat 1.25, in the open half of the next division. Duty and depth are left at their
    // defaults, so these checks depend on those too.
    const auto gains = gateGain(*shifted, 24000, true, 0.5);
    EXPECT_LT(gains[6000], 0.001f);
    EXPECT_GT(gains[18000], 0.999f);

    // An offset of a quarter division moves the closed part forward.
    auto offset = makeEffect("gate", false, {{"division", 2.0f}, {"smooth", 0.1f}, {"offset", 0.25f}});
    // The offset is added to the position within the division. Sample 3,000 moves from 0.125 to
    // 0.375 and is open, 9,000 moves from 0.375 to 0.625 and is closed, and 21,000 moves from
    // 0.875 to 1.125, which wraps to 0.125 and is open again.
    const auto moved = gateGain(*offset, 24000, true);
    EXPECT_GT(moved[3000], 0.999f);
    EXPECT_LT(moved[9000], 0.001f);
    EXPECT_GT(moved[21000], 0.999f);
}

TEST(StockGate, ZeroDepthNeverChangesTheSignal)
{
    for (const bool studio : {false, true}) {
        auto gate = makeEffect("gate", studio, {{"depth", 0.0f}, {"division", 4.0f}});
        const Stereo input = tests::sine(24000, 300.0, 0.7, 48000.0);
        // The comparison is exact, so at zero depth the gain has to be precisely 1 through the
        // smoothed edges as well.
        EXPECT_EQ(run(*gate, input).left, input.left) << engineName(studio);
    }
}

} // namespace
} // namespace velmora
