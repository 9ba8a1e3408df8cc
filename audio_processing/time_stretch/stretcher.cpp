/*
 * Turns blocks of input into blocks of output by scheduling overlapping spectral frames. After
 * preparation, an optional priming fills the input history and cancels the lead-in; processing
 * then starts a frame once per synthesis hop, runs its analysis, spectral and synthesis steps, and
 * reads output sample by sample. Input goes into the core only as far as the frame at hand needs
 * it, and the remainder follows at the end of the block. Frame positions are kept relative to the
 * current block, so they are shifted back when it ends.
 */
#include "audio_processing/time_stretch/stretcher.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Compared with a block's summed squares over all channels, not with a level per sample.
constexpr double silenceThreshold = 1e-15;
constexpr float primeFactor = 0.1f;

} // namespace

// Starts from the sizes for the rate and halves the window until window plus hop fits the source
// or the window is down to 64. With 3000 frames, 4096 + 1024 is too long, so 2048 + 512 is chosen.
SpectralStretcher::SourceWindow SpectralStretcher::windowForSource(double sampleRate, std::uint64_t frames) noexcept
{
    SourceWindow size{windowLengthForRate(sampleRate), hopForRate(sampleRate)};
    while (frames < size.window + size.hop && size.window > 64) {
        size.window = std::max<std::size_t>(size.window / 2, 64);
        size.hop = std::max<std::size_t>(size.window / 4, 16);
    }
    return size;
}

SpectralStretcher::SpectralStretcher(std::uint32_t seed) : random(seed)
{
    core.configure(0, 0, 0, 0);
}

// Sizes the buffers that priming and processing use, so it must run before either and again
// whenever the layout changes.
void SpectralStretcher::prepare(int channelCount, std::size_t windowLength, std::size_t hopLength)
{
    channels = std::max(channelCount, 0);
    // The hop is a divisor in the frame maths, so it may not be zero.
    hopLength = std::max<std::size_t>(hopLength, 1);
    core.configure(channels, channels, windowLength, hopLength + 1);
    core.setWindow(hopLength);
    core.reset(primeFactor);
    bins = static_cast<int>(core.binCount());
    const std::size_t cells = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bins);
    binRecords.assign(cells, StretchBin{});
    targets.assign(cells, TargetRecord{});
    map.resize(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k)
        map[static_cast<std::size_t>(k)] = {static_cast<float>(k), 1.0f};
    energySum.assign(static_cast<std::size_t>(bins), 0.0f);
    envelope.assign(static_cast<std::size_t>(bins), 0.0f);
    // The two extra bins stay zero for interpolation that runs past the top bin.
    formantEnvelope.assign(static_cast<std::size_t>(bins) + 2, 0.0f);
    peakList.clear();
    // Runs of bins above the envelope are separated by at least one bin.
    peakList.reserve(static_cast<std::size_t>(bins) / 2 + 1);
    // Holds the longest write made at once: a window plus a hop.
    inputScratch.assign(windowLength + hopLength, 0.0f);
    primingBuffer.assign(outputLatency() * static_cast<std::size_t>(channels), 0.0f);
    // The largest count passes the hop test, so the first output sample starts a frame.
    frameSampleCount = ~std::uint64_t(0);
    frameStepTotal = frameStepDone = 0;
    lastFrameSourcePosition = -1;
    seekPending = false;
    seekStretchFactor = 1;
    silentRun = 0;
    formantEnergyState = formantWeightedState = 0;
}

// Clears the phase history and forces a new frame, but leaves the core's buffers alone, so input
// history survives a silent stretch.
void SpectralStretcher::resetFrameState() noexcept
{
    std::fill(binRecords.begin(), binRecords.end(), StretchBin{});
    frameSampleCount = ~std::uint64_t(0);
    frameStepTotal = frameStepDone = 0;
}

// The input advances once, after all channels are written, because they share one position.
// Callers limit count to window plus hop, the length of the scratch buffer.
void SpectralStretcher::writeSource(const StretchInput& input, std::int64_t first, std::int64_t count)
{
    if (count <= 0)
        return;
    const std::size_t n = static_cast<std::size_t>(count);
    for (int c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < n; ++i)
            inputScratch[i] = input.sample(c, first + static_cast<std::int64_t>(i));
        core.writeInput(c, 0, n, inputScratch.data());
    }
    core.advanceInput(n);
}

// Consumes position input samples in two parts: a direct fill of the history, then a lead-in run
// through process to produce one output latency of sound. With window 1000, centre 500 and
// position 1000, the fill ends at sample 500 and the lead-in covers the other 500.
void SpectralStretcher::prime(const StretchInput& input, std::int64_t position)
{
    core.reset(primeFactor);
    lastFrameSourcePosition = -1;
    std::fill(binRecords.begin(), binRecords.end(), StretchBin{});
    silentRun = 0;
    seekPending = false;
    formantEnergyState = formantWeightedState = 0;
    frameSampleCount = ~std::uint64_t(0);
    frameStepTotal = frameStepDone = 0;

    const std::int64_t w = static_cast<std::int64_t>(core.windowLength());
    const std::int64_t h = static_cast<std::int64_t>(core.hop());
    const std::int64_t lead =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(core.analysisCentre()) + position - w);

    // Seek fill: the W + hop samples ending at the lead-in's start, right
    // aligned, positions before the source start left at zero.
    const std::int64_t fill = w + h;
    const std::int64_t end = position - lead;
    double energy = 0.0;
    for (int c = 0; c < channels; ++c) {
        for (std::int64_t i = 0; i < fill; ++i) {
            const std::int64_t p = end - fill + i;
            const float s = p >= 0 ? input.sample(c, p) : 0.0f;
            inputScratch[static_cast<std::size_t>(i)] = s;
            energy += static_cast<double>(s) * s;
        }
        core.writeInput(c, 0, static_cast<std::size_t>(fill), inputScratch.data());
    }
    core.advanceInput(static_cast<std::size_t>(fill));
    if (energy >= silenceThreshold) {
        silentRun = 0;
        active = true;
    }
    seekPending = true;
    const float latency = static_cast<float>(outputLatency());
    // The lead-in squeezes lead samples into the latency, so the first frame takes that ratio,
    // capped at the hop. Without a lead-in there is no ratio to take and the cap is used.
    seekStretchFactor =
        lead == 0 ? static_cast<float>(h) : std::min(static_cast<float>(h), latency / static_cast<float>(lead));

    const std::size_t count = outputLatency();
    StretchInput leadIn = input;
    leadIn.startOffset = input.startOffset + end;
    process(leadIn, lead, StretchOutput::planar(primingBuffer.data(), count), count);

    // Subtract the lead-in's mirror image from what comes next.
    for (int c = 0; c < channels; ++c) {
        // A row a, b, c becomes -c, -b, -a, so the sample nearest the join stays nearest to it.
        float* row = primingBuffer.data() + static_cast<std::size_t>(c) * count;
        std::reverse(row, row + count);
        for (std::size_t i = 0; i < count; ++i)
            row[i] = -row[i];
        core.addOutputPrenormalised(c, 0, count, row);
    }
}

// Spreads sourceAdvance input samples over outputCount output samples; their ratio is the time
// stretch. Negative advances count as zero.
void SpectralStretcher::process(const StretchInput& input, std::int64_t sourceAdvance, StretchOutput output,
                                std::size_t outputCount)
{
    const std::int64_t a = std::max<std::int64_t>(sourceAdvance, 0);
    const std::size_t n = outputCount;
    const std::int64_t w = static_cast<std::int64_t>(core.windowLength());
    const std::int64_t h = static_cast<std::int64_t>(core.hop());

    double energy = 0.0;
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < a; ++i) {
            const float s = input.sample(c, i);
            energy += static_cast<double>(s) * s;
        }

    if (energy < silenceThreshold) {
        // The test uses the silence counted before this block, so two windows of it pass through
        // the spectral path first and let earlier sound ring out.
        if (silentRun >= static_cast<std::uint64_t>(2 * w)) {
            // Long silence: bypass the spectral path and pass the source through.
            if (active) {
                active = false;
                resetFrameState();
            }
            for (std::size_t j = 0; j < n; ++j)
                for (int c = 0; c < channels; ++c)
                    output.data[j * output.frameStride + static_cast<std::size_t>(c) * output.channelStride] =
                        a < 1 ? 0.0f : input.sample(c, static_cast<std::int64_t>(j % static_cast<std::size_t>(a)));
            // The history is still kept up to date, so frames have real input behind them when
            // sound returns.
            const std::int64_t trailing = std::min(a, w + h);
            writeSource(input, a - trailing, trailing);
            return;
        }
        silentRun += static_cast<std::uint64_t>(a);
    } else {
        active = true;
        silentRun = 0;
    }

    std::int64_t lastRead = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (frameSampleCount >= static_cast<std::uint64_t>(h))
            startFrame(input, j, a, n, lastRead);
        // A frame's whole work runs at its first output sample.
        while (frameStepDone < frameStepTotal)
            runFrameStep(static_cast<std::size_t>(frameStepDone++));
        ++frameSampleCount;
        for (int c = 0; c < channels; ++c)
            core.readOutput(c, 0, 1,
                            output.data + j * output.frameStride + static_cast<std::size_t>(c) * output.channelStride);
        core.advanceOutput(1);
    }

    // Writes what no frame has asked for yet. Anything older than a window plus a hop is skipped.
    const std::int64_t trailing = std::min(a - lastRead, w + h);
    writeSource(input, a - trailing, trailing);
    // Rebases the position for the next block: a frame at 900 of 1000 becomes -100, so one at 150
    // next time sees a hop of 250.
    lastFrameSourcePosition -= a;
}

// Places the frame in the input, brings the core's input up to that point, and fixes the flags and
// step counts that runFrameStep and runStretchStep decode. The flags must not change until the
// frame's steps are done.
void SpectralStretcher::startFrame(const StretchInput& input, std::size_t j, std::int64_t advance, std::size_t count,
                                   std::int64_t& lastRead)
{
    frameSampleCount = 0;
    frameStepTotal = frameStepDone = 0;

    const float position = static_cast<float>(j) * static_cast<float>(advance) / static_cast<float>(count);
    const std::int64_t v = static_cast<std::int32_t>(std::round(position));
    const std::int64_t analysisHop = v - lastFrameSourcePosition;
    lastFrameSourcePosition = v;

    const std::int64_t w = static_cast<std::int64_t>(core.windowLength());
    const std::int64_t h = static_cast<std::int64_t>(core.hop());
    const std::int64_t fresh = std::min(v - lastRead, w + h);
    if (fresh > 0)
        writeSource(input, v - fresh, fresh);
    lastRead = std::max(lastRead, v);

    timeMoved = seekPending || analysisHop > 0;
    pitchActive = static_cast<bool>(frequencyMap) || pitchRatio != 1.0f;
    // The last frame's spectrum can serve as the previous one only if it lies about one hop back.
    // After a seek or at another speed, the input one hop earlier is analysed instead.
    previousAnalysis = timeMoved && (seekPending || std::llabs(analysisHop - h) > 1);
    formantActive = formantRatio != 1.0f || (formantFollowsPitch && pitchActive);
    // A hop of 256 over an input step of 128 gives 2. Steps below two samples use the hop itself,
    // which avoids dividing by zero.
    if (seekPending)
        stretchFactor = seekStretchFactor;
    else
        stretchFactor =
            analysisHop >= 2 ? static_cast<float>(h) / static_cast<float>(analysisHop) : static_cast<float>(h);
    seekPending = false;

    const std::uint64_t c = static_cast<std::uint64_t>(channels);
    // The 9 stands for one map step and eight locking slices. Stereo at normal speed without pitch
    // or formant work needs 2 + 2 + 9 + 1 = 14, and 20 steps in total with analysis, copy and
    // synthesis.
    stretchStepCount =
        4 * (pitchActive ? 1 : 0) + (timeMoved ? c : 0) + c + 9 + (timeMoved ? 1 : 0) + 3 * (formantActive ? 1 : 0);
    std::uint64_t analysisSteps = 0;
    if (timeMoved)
        analysisSteps = c + 1 + (previousAnalysis ? c + 1 : 0);
    frameStepTotal = analysisSteps + stretchStepCount + 1 + c;
}

// Decodes the step number in the order startFrame counted. Both analyses leave their result in the
// same core spectrum, so the previous one must be copied out before the current one overwrites it.
void SpectralStretcher::runFrameStep(std::size_t step) noexcept
{
    const std::size_t c = static_cast<std::size_t>(channels);
    const std::size_t binTotal = static_cast<std::size_t>(bins);
    if (previousAnalysis) {
        if (step < c) {
            core.analyse(static_cast<int>(step), core.hop());
            return;
        }
        step -= c;
        if (step == 0) {
            for (int ch = 0; ch < channels; ++ch) {
                const float* row = core.spectrum(ch);
                StretchBin* records = binRecords.data() + index(ch, 0);
                for (std::size_t k = 0; k < binTotal; ++k) {
                    records[k].previousRe = row[2 * k];
                    records[k].previousIm = row[2 * k + 1];
                }
            }
            return;
        }
        step -= 1;
    }
    if (timeMoved) {
        if (step < c) {
            core.analyse(static_cast<int>(step), 0);
            return;
        }
        step -= c;
        if (step == 0) {
            for (int ch = 0; ch < channels; ++ch) {
                const float* row = core.spectrum(ch);
                StretchBin* records = binRecords.data() + index(ch, 0);
                for (std::size_t k = 0; k < binTotal; ++k) {
                    records[k].currentRe = row[2 * k];
                    records[k].currentIm = row[2 * k + 1];
                }
            }
            return;
        }
        step -= 1;
    }
    if (step < stretchStepCount) {
        runStretchStep(step);
        return;
    }
    step -= static_cast<std::size_t>(stretchStepCount);
    // The finished bins go back into that spectrum as interleaved real and imaginary parts, ready
    // for one synthesis step per channel.
    if (step == 0) {
        for (int ch = 0; ch < channels; ++ch) {
            float* row = core.spectrum(ch);
            const StretchBin* records = binRecords.data() + index(ch, 0);
            for (std::size_t k = 0; k < binTotal; ++k) {
                row[2 * k] = records[k].outputRe;
                row[2 * k + 1] = records[k].outputIm;
            }
        }
        return;
    }
    step -= 1;
    if (step < c)
        core.synthesise(static_cast<int>(step));
}

} // namespace velmora
