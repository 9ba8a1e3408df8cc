/*
 * Turns blocks of MIDI and parameter values into stereo audio, and for the drum kit also into
 * stereo buffers per pad, using a fixed pool of voices. process renders either frame by frame or
 * in chunks that end before the next MIDI event, and on both routes the events due are applied
 * before the voices render. MIDI handling starts, releases and clears voices; the renderers then
 * produce samples and pans, and the mixing code adds takeover fade, pan, volume and expression.
 * The parameter cache links these steps, so it must hold a frame's values before that frame's
 * events are handled. prepare sets the rate and sizes the pad buffers, so it comes before process.
 */
#include "instruments/voices/instrument_voice_engine.h"

#include "instruments/voices/drum_pad_models.h"
#include "instruments/voices/synth_voice_models.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace velmora {
namespace {

// Starts the shared generator and is also mixed into each note's own seed. It must not be zero,
// because an xorshift generator that holds zero stays there.
constexpr std::uint32_t noiseSeed = 0x513A920D;
// The drum kit has no release parameter; All Notes Off fades its voices this
// fast: quick enough to stop a ringing cymbal, slow enough not to click.
constexpr double drumReleaseSeconds = 0.05;
// At 44100 Hz this is 176.4 samples for a choked voice to fade from its present level.
constexpr double chokeFadeSeconds = 0.004;
// Length of the crossfade from a replaced voice: trunc(88.2) = 88 samples at 44100 Hz.
constexpr double takeoverSeconds = 0.002;

// Gives -1 when the kind lacks the parameter, as with "mono" for the drums. Members set from it
// that may be -1 are tested before they index the cache.
int indexOf(const std::vector<InstrumentParameterSpec>& specs, const char* id)
{
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return static_cast<int>(i);
    return -1;
}

using Doubles = double __attribute__((vector_size(16)));

// to[k] = float(from[k]), two at a time (the same rounding lane by lane).
void toFloats(const double* from, float* to, int frames) noexcept
{
    using Floats = float __attribute__((vector_size(8)));
    // Whole pairs go through the vector loop, and an odd last frame is left to the scalar loop
    // below.
    int k = 0;
    for (; k + 2 <= frames; k += 2) {
        Doubles v;
        std::memcpy(&v, from + k, sizeof v);
        const Floats f = __builtin_convertvector(v, Floats);
        std::memcpy(to + k, &f, sizeof f);
    }
    for (; k < frames; ++k)
        to[k] = static_cast<float>(from[k]);
}

// Restarts the stage's sample count and notes the level at which the fall begins, so a release
// from the middle of an attack or decay starts at the level reached there rather than at full
// level.
void enterRelease(VoiceStage& stage, std::uint64_t& samples, double level, double& releaseFrom) noexcept
{
    stage = VoiceStage::release;
    samples = 0;
    releaseFrom = level;
}

} // namespace

// The number of parameters before the engine switch equals the switch's own index, hence
// characterIndex. Kinds without a given parameter keep -1 for it. The allocations here size the
// ramp rows and envelope curves once, ahead of rendering.
InstrumentVoiceEngine::InstrumentVoiceEngine(InstrumentKind kind) : instrumentKind(kind)
{
    const auto& specs = instrumentParameterSpecs(kind);
    parameterCount = static_cast<int>(specs.size());
    characterIndex = instrumentLegacyParameterCount(kind);
    masterIndex = indexOf(specs, "master");
    monoIndex = indexOf(specs, "mono");
    glideIndex = indexOf(specs, "glide");
    releaseIndex = indexOf(specs, "release");
    lfoRateIndex = indexOf(specs, "lfoRate");
    lfoDepthIndex = indexOf(specs, "lfoDepth");
    // One full parameter set for each frame of a chunk, so a ramping chunk can be worked out
    // before its voices render.
    rampRows.assign(static_cast<std::size_t>(parameterCount) * chunkFrames, 0.0f);
    // The curves hold three tables of 16384 doubles, about 390 KB, so the drum kit, whose
    // renderers use the voice's own level, goes without them.
    if (kind != InstrumentKind::drumSynth)
        envelopeCurves = std::make_unique<EnvelopeCurves>();
    // Gives the cache usable values before the first block supplies any.
    for (std::size_t i = 0; i < specs.size(); ++i)
        cache[i] = specs[i].defaultValue;
    reset();
}

// Throws on a rate outside 8000 to 192000 Hz or one that is not finite, before anything has been
// changed. It may allocate, and it ends by clearing all voices and controller state.
void InstrumentVoiceEngine::prepare(double sampleRate, int maximumBlockSize)
{
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0)
        throw std::invalid_argument("Invalid instrument sample rate.");
    if (instrumentKind == InstrumentKind::drumSynth) {
        const int capacity = std::max(maximumBlockSize, minimumPadBufferFrames);
        // One run of samples per channel, left then right for each pad. With a capacity of 512,
        // pad 3's right channel starts at (3 * 2 + 1) * 512 = 3584.
        padBuffers.assign(static_cast<std::size_t>(capacity) * drumPadCount * 2, 0.0f);
        padCapacity = capacity;
    }
    // Makes padOutputChannel return null until a block has been rendered into the new buffers.
    padFrames = 0;
    rate = sampleRate;
    // NaN equals nothing, so the first LFO step works out its increment for the new rate even if
    // the LFO rate setting is unchanged.
    lfoIncrementRate = std::numeric_limits<double>::quiet_NaN();
    // The noise poles in this table depend on the sample rate, and the table notices parameter
    // changes but not a rate change.
    padDerived = DrumPadDerivedTable{};
    reset();
}

// Puts the pool, controllers, held keys, counters, noise and LFO back to their start, so the same
// events and parameters lead to the same noise seeds again. The parameter cache is left alone.
void InstrumentVoiceEngine::reset() noexcept
{
    for (auto& voice : voicePool)
        clearVoice(voice);
    smoother.reset();
    noteCounters.fill(0);
    lastNoteOnFrequency.fill(0.0);
    for (auto& channel : heldStamps)
        channel.fill(0);
    for (auto& channel : heldVelocities)
        channel.fill(0.0f);
    channelState.fill(ChannelControllers{});
    // The first note gets stamp 1, which leaves 0 free to mean "not held" in heldStamps.
    startCounter = 0;
    processorNoise = noiseSeed;
    lfoPhase = 0.0;
    glideMemory = 440.0;
}

// Channel 0 is left and 1 is right. The pointer covers padFrames samples of the latest block, and
// it is null for an index out of range or when that block wrote no pad output.
const float* InstrumentVoiceEngine::padOutputChannel(int pad, int channel) const noexcept
{
    if (pad < 0 || pad >= drumPadCount || channel < 0 || channel > 1 || padFrames == 0)
        return nullptr;
    return padBuffers.data() + static_cast<std::size_t>(pad * 2 + channel) * static_cast<std::size_t>(padCapacity);
}

// One scratch area per thread, shared by the engines that run on it. Nothing may be kept in it
// from one process call to the next, since another engine can overwrite it in between. The trivial
// constructor means first use on a thread runs no constructor code.
InstrumentVoiceEngine::ChunkScratch& InstrumentVoiceEngine::threadScratch() noexcept
{
    static_assert(std::is_trivially_default_constructible_v<ChunkScratch>);
    static thread_local ChunkScratch chunkScratch;
    return chunkScratch;
}

void InstrumentVoiceEngine::process(float* const* channels, int numChannels, int frames, const juce::MidiBuffer& midi,
                                    std::span<const float> parameterValues) noexcept
{
    frames = std::max(frames, 0);
    scratch = &threadScratch();
    // A block longer than the pad buffers still renders its stereo mix, but has no pad output. The
    // buffers are cleared first because voices add into them.
    if (instrumentKind == InstrumentKind::drumSynth && padCapacity >= frames) {
        padFrames = frames;
        for (int channel = 0; channel < drumPadCount * 2; ++channel)
            std::fill_n(padBuffers.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(padCapacity),
                        frames, 0.0f);
    } else {
        padFrames = 0;
    }

    // If the caller passes fewer values than there are parameters, the rest keep what the cache
    // already holds. If the list stops before the engine switch, the block runs on the classic
    // engine.
    const int count = std::min<int>(parameterCount, static_cast<int>(parameterValues.size()));
    studio = characterIndex < count && parameterValues[static_cast<std::size_t>(characterIndex)] > 0.5f;
    const bool drums = instrumentKind == InstrumentKind::drumSynth;
    if (studio) {
        smoother.setTargets(parameterValues.first(static_cast<std::size_t>(count)), rate, characterIndex);
    } else {
        // The classic engine takes new values at once at the block's start, with no ramp, so its
        // derived pad values need just this one update.
        std::copy_n(parameterValues.begin(), count, cache.begin());
        if (drums)
            updateDrumPadDerived(padDerived, cache.data(), rate);
    }

    // The stereo pair gets every frame written below; only the rest is cleared.
    const bool rendersPair = numChannels >= 2 && frames >= 1 && channels[0] != nullptr && channels[1] != nullptr;
    for (int channel = rendersPair ? 2 : 0; channel < numChannels; ++channel)
        if (channels[channel] != nullptr)
            std::fill_n(channels[channel], frames, 0.0f);
    if (!rendersPair)
        return;

    // With no ramp running, one load serves the whole block. During a ramp the cache is filled by
    // the frame or chunk code below instead.
    if (studio && !smoother.ramping())
        loadSmoothedValues(count, drums);

    // Voices that share nothing from sample to sample render a chunk at a time,
    // one voice after the other; the classic drum kit and poly synth draw from
    // one noise generator in voice order and so go sample by sample, and so do
    // studio drums while a ramp runs (their pads' derived values move per sample).
    const bool voiceByVoice = studio || instrumentKind == InstrumentKind::fmKeys;
    // This iterator moves forward through the whole block and is shared by both routes, so an
    // event is handled once even when chunks and single frames alternate.
    auto event = midi.cbegin();
    const auto end = midi.cend();
    const auto renderFramesOneByOne = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            // Within a frame, parameters move first, then events are handled, then voices render.
            // A note that starts on this frame therefore reads this frame's values and sounds in
            // it.
            if (studio && smoother.ramping()) {
                smoother.advance();
                loadSmoothedValues(count, drums);
            }
            for (; event != end && (*event).samplePosition <= i; ++event) {
                const auto message = *event;
                handleMidiEvent(message.data, message.numBytes);
            }
            double left = 0.0;
            double right = 0.0;
            renderFrame(i, left, right);
            channels[0][i] = static_cast<float>(left);
            channels[1][i] = static_cast<float>(right);
        }
    };
    if (!voiceByVoice) {
        renderFramesOneByOne(0, frames);
        return;
    }

    // Were chunkFrames 64, a block of 100 frames with an event at 30 would run as 0-30, 30-94 and
    // 94-100. Since stop is always beyond start, the loop moves on.
    for (int start = 0; start < frames;) {
        // A chunk ends before the next MIDI event, so that events land on its first frame.
        int stop = std::min(frames, start + chunkFrames);
        // Events at or before start belong to this chunk and are skipped here without being
        // consumed. A MidiBuffer is ordered by position, so the first later event is the nearest
        // one.
        for (auto next = event; next != end; ++next)
            if ((*next).samplePosition > start) {
                stop = std::min(stop, (*next).samplePosition);
                break;
            }
        const int n = stop - start;
        // Read once per chunk: a ramp that ends partway is still rendered from rows to the chunk's
        // end.
        const bool ramping = studio && smoother.ramping();
        if (drums && ramping) {
            renderFramesOneByOne(start, stop);
            start = stop;
            continue;
        }
        // Every voice of the chunk has to see the same parameter path, but voices render one after
        // another. The smoother is therefore run ahead and frame k's values are stored at row k *
        // count.
        if (ramping) {
            for (int k = 0; k < n; ++k) {
                smoother.advance();
                float* row = rampRows.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(count);
                for (int p = 0; p < count; ++p)
                    row[p] = static_cast<float>(smoother.current(p));
            }
            // Events at the chunk's first frame read the cache, for glide and mono mode among
            // others, so it takes the first frame's values before they are handled.
            std::copy_n(rampRows.data(), count, cache.begin());
        }
        // The chunk was cut so that no event falls inside it. Controllers, held keys and the set
        // of started voices thus stay fixed while it renders.
        for (; event != end && (*event).samplePosition <= start; ++event) {
            const auto message = *event;
            handleMidiEvent(message.data, message.numBytes);
        }
        const auto rowOf = [&](int k) {
            return ramping ? rampRows.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(count)
                           : cache.data();
        };
        // With zero depth and no ramp, the LFO value is zero for the whole chunk. Its phase must
        // still advance, so that a later rise in depth meets it where it would have been.
        const bool silentLfo = instrumentKind == InstrumentKind::polySynth && lfoRateIndex >= 0 && !ramping
            && cache[static_cast<std::size_t>(lfoDepthIndex)] == 0.0f;
        // Voice groups render only while the LFO is silent, and never read its values.
        const bool grouped = !ramping && studio && instrumentKind == InstrumentKind::polySynth
            && studioPolySynthGroupRenders(voiceContext(0));
        // The silent LFO's phase steps ride along in the first voice group when there is one.
        double* lfoSteps = silentLfo ? &lfoPhase : nullptr;
        // Voice groups do not read the LFO values, so for them zero frames are filled and just the
        // increment is brought up to date.
        if (silentLfo)
            prepareSilentLfo(cache[static_cast<std::size_t>(lfoRateIndex)], grouped ? 0 : n);
        else if (instrumentKind == InstrumentKind::polySynth && lfoRateIndex >= 0)
            for (int k = 0; k < n; ++k) {
                const float* row = rowOf(k);
                // Worked out once per frame and shared by all voices. Calling it once per voice
                // would make the LFO run faster with each note held.
                scratch->lfoValues[static_cast<std::size_t>(k)] = nextLfoValue(row[lfoRateIndex], row[lfoDepthIndex]);
            }
        // Voices are summed in double here and rounded to float once at the end of the chunk.
        std::fill_n(scratch->mixLeft.begin(), n, 0.0);
        std::fill_n(scratch->mixRight.begin(), n, 0.0);
        if (grouped) {
            // Up to four voices at a time, in voice order.
            std::size_t group[groupVoices];
            // Inside this branch count means voices gathered so far and hides the parameter count
            // of the same name.
            int count = 0;
            for (std::size_t index = 0; index < voicePool.size(); ++index) {
                if (!voicePool[index].sounding())
                    continue;
                group[count++] = index;
                if (count == groupVoices) {
                    // True means the group also stepped the LFO phase. Clearing the pointer keeps
                    // later groups, and the step after the voices, from moving the phase a second
                    // time.
                    if (renderVoiceGroup(group, count, start, n, lfoSteps))
                        lfoSteps = nullptr;
                    count = 0;
                }
            }
            // The remainder: with groups of four, six voices render as four and then two.
            if (count > 0 && renderVoiceGroup(group, count, start, n, lfoSteps))
                lfoSteps = nullptr;
        } else if (!ramping && studio && instrumentKind == InstrumentKind::polySynth) {
            // Two voices at a time where there are two.
            std::size_t waiting = voicePool.size();
            // Here waiting equal to the pool size means no voice is held back for a partner. With
            // five sounding voices, two pairs render and the fifth goes alone below.
            for (std::size_t index = 0; index < voicePool.size(); ++index) {
                if (!voicePool[index].sounding())
                    continue;
                if (waiting == voicePool.size()) {
                    waiting = index;
                    continue;
                }
                renderVoicePair(waiting, index, start, n);
                waiting = voicePool.size();
            }
            if (waiting != voicePool.size())
                renderVoiceChunk(waiting, start, n, nullptr, count);
        } else {
            // Handles FM keys, studio drums without a ramp, and the poly synth during a ramp. Null
            // rows tell the renderer to use the cache throughout.
            for (std::size_t index = 0; index < voicePool.size(); ++index)
                if (voicePool[index].sounding())
                    renderVoiceChunk(index, start, n, ramping ? rampRows.data() : nullptr, count);
        }
        // Still set when the LFO is silent and no group has moved its phase, so the phase takes
        // its n steps here.
        if (lfoSteps != nullptr)
            stepSilentLfo(n);
        // The cache held the first row until now. If the ramp has just ended, the next chunk reads
        // the cache directly and needs the values the ramp arrived at.
        if (ramping)
            std::copy_n(rowOf(n - 1), count, cache.begin());
        toFloats(scratch->mixLeft.data(), channels[0] + start, n);
        toFloats(scratch->mixRight.data(), channels[1] + start, n);
        start = stop;
    }
}

// The derived drum values are computed from the cache, so they are updated after it is filled.
void InstrumentVoiceEngine::loadSmoothedValues(int count, bool drums) noexcept
{
    for (int p = 0; p < count; ++p)
        cache[static_cast<std::size_t>(p)] = static_cast<float>(smoother.current(p));
    if (drums)
        updateDrumPadDerived(padDerived, cache.data(), rate);
}

// Recomputes the increment when the rate setting differs from the last one used, which includes
// the NaN left by prepare. The zeros are for renderers that still read an LFO value per frame.
void InstrumentVoiceEngine::prepareSilentLfo(double lfoRate, int frames) noexcept
{
    if (!(lfoRate == lfoIncrementRate)) {
        lfoIncrementRate = lfoRate;
        lfoIncrement = lfoRate / rate;
    }
    std::fill_n(scratch->lfoValues.begin(), frames, 0.0);
}

void InstrumentVoiceEngine::stepSilentLfo(int frames) noexcept
{
    // nextLfoValue's phase steps, in a loop of their own (nobody reads the values).
    double phase = lfoPhase;
    const double increment = lfoIncrement;
    // A phase at or above 0 stepped by a non-negative increment stays there: one test per
    // step, and the chain of additions is all the loop waits on.
    if (increment >= 0.0 && phase >= 0.0) {
        // For example, 0.95 plus an increment of 0.1 gives 1.05 and wraps to 0.05. The floor is
        // needed just for a step that reaches 2 or more.
        for (int k = 0; k < frames; ++k) {
            phase += increment;
            if (phase >= 1.0)
                phase -= phase < 2.0 ? 1.0 : std::floor(phase);
        }
    } else {
        // Covers a negative increment or phase as well: -0.05 minus its floor of -1 gives 0.95.
        for (int k = 0; k < frames; ++k) {
            phase += increment;
            if (phase >= 1.0 && phase < 2.0)
                phase -= 1.0;
            else if (!(phase >= 0.0 && phase < 1.0))
                phase -= std::floor(phase);
        }
    }
    lfoPhase = phase;
}

// Returns the value at the present phase and then steps it, so the first frame after a reset reads
// sin(0) = 0. Each call moves the LFO by one frame.
double InstrumentVoiceEngine::nextLfoValue(double lfoRate, double lfoDepth) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    // With no depth the filter reads 2^(0 * value) = 1 whatever the value: the sine is not needed.
    const double value = lfoDepth != 0.0 ? std::sin(twoPi * lfoPhase) : 0.0;
    if (!(lfoRate == lfoIncrementRate)) {
        lfoIncrementRate = lfoRate;
        lfoIncrement = lfoRate / rate;
    }
    lfoPhase += lfoIncrement;
    // p - floor(p), without the rounding when p is already in [0, 2).
    if (lfoPhase >= 1.0 && lfoPhase < 2.0)
        lfoPhase -= 1.0;
    else if (!(lfoPhase >= 0.0 && lfoPhase < 1.0))
        lfoPhase -= std::floor(lfoPhase);
    return value;
}

// Most of the context points into the engine, so a renderer can change the shared noise and glide
// memory through it. The velocity curve lives in an array beside the pool and needs the voice's
// own index.
VoiceRenderContext InstrumentVoiceEngine::voiceContext(std::size_t index) noexcept
{
    VoiceRenderContext context;
    context.parameters = cache.data();
    context.sampleRate = rate;
    context.processorNoise = &processorNoise;
    context.glideMemory = &glideMemory;
    context.drumPads = padDerived.data();
    context.channels = channelState.data();
    context.velocityCurve = velocityCurves[index];
    context.envelopeCurves = envelopeCurves.get();
    return context;
}

// Gives the left channel at the chunk's first frame; the right channel lies padCapacity samples
// further on. Voices on channel index 15 reach the pad buffers just while padsConnected is set,
// though they are heard in the stereo mix either way. Null means no pad output.
float* InstrumentVoiceEngine::padOutputOf(const InstrumentVoice& voice, int offset) noexcept
{
    const int channel = voice.channel & 15;
    const int pad = voice.pad;
    if (padFrames > 0 && pad >= 0 && pad < drumPadCount
        && (channel != 15 || padsConnected.load(std::memory_order_acquire)))
        return padBuffers.data() + static_cast<std::size_t>(pad * 2) * static_cast<std::size_t>(padCapacity) + offset;
    return nullptr;
}

// Renders two poly synth voices in one call, each into its own scratch buffers, then mixes them.
// The LFO values must have been filled for the chunk beforehand.
void InstrumentVoiceEngine::renderVoicePair(std::size_t first, std::size_t second, int offset, int frames) noexcept
{
    InstrumentVoice& a = voicePool[first];
    InstrumentVoice& b = voicePool[second];
    // Taken before rendering: a voice that ends is cleared.
    const int aChannel = a.channel & 15;
    const int bChannel = b.channel & 15;
    float* aPad = padOutputOf(a, offset);
    float* bPad = padOutputOf(b, offset);
    const VoiceRenderContext aContext = voiceContext(first);
    const VoiceRenderContext bContext = voiceContext(second);
    // Receives the number of frames that left the voice sounding, which mixVoiceChunk needs to
    // find the voice's end.
    int aLive = 0;
    int bLive = 0;
    renderStudioPolySynthBlockPair(a, aContext, b, bContext, scratch->lfoValues.data(), frames,
                                   {scratch->voiceSamples.data(), scratch->voicePans.data(), &aLive},
                                   {scratch->pairSamples.data(), scratch->pairPans.data(), &bLive});
    // Mixed in voice order, as one voice after the other would be.
    mixVoiceChunk(a, aChannel, aPad, frames, scratch->voiceSamples.data(), scratch->voicePans.data(), aLive, true);
    mixVoiceChunk(b, bChannel, bPad, frames, scratch->pairSamples.data(), scratch->pairPans.data(), bLive, true);
}

// Renders up to groupVoices voices together and mixes each one. The result says whether the phase
// passed in lfoSteps was advanced, so that the caller neither steps it twice nor leaves it behind.
bool InstrumentVoiceEngine::renderVoiceGroup(const std::size_t* indices, int count, int offset, int frames,
                                             double* lfoSteps) noexcept
{
    InstrumentVoice* voices[groupVoices];
    int channelsBefore[groupVoices];
    float* pads[groupVoices];
    VoiceBlockOutput outs[groupVoices];
    int live[groupVoices] = {};
    for (int i = 0; i < count; ++i) {
        voices[i] = &voicePool[indices[i]];
        // Taken before rendering: a voice that ends is cleared.
        channelsBefore[i] = voices[i]->channel & 15;
        pads[i] = padOutputOf(*voices[i], offset);
        outs[i] = {scratch->groupSamples[static_cast<std::size_t>(i)].data(),
                   scratch->groupPans[static_cast<std::size_t>(i)].data(), &live[i]};
    }
    // One context serves the whole group. The per-voice part of it, velocityCurve, is that of the
    // first voice.
    VoiceRenderContext context = voiceContext(indices[0]);
    // A null pointer here means there is no phase to carry along.
    context.carriedPhase = lfoSteps;
    context.carriedIncrement = lfoIncrement;
    const bool stepped = renderStudioPolySynthGroup(voices, count, context, frames, outs);
    // Mixed in voice order, as one voice after the other would be.
    for (int i = 0; i < count; ++i)
        mixVoiceChunk(*voices[i], channelsBefore[i], pads[i], frames, outs[i].samples, outs[i].pans, live[i], true);
    return stepped;
}

// Picks the fastest renderer that fits: the block versions need fixed parameters, the studio
// engine and a synth. Otherwise the voice runs sample by sample, with rows supplying each frame's
// parameters during a ramp.
void InstrumentVoiceEngine::renderVoiceChunk(std::size_t index, int offset, int frames, const float* rows,
                                             int rowLength) noexcept
{
    InstrumentVoice& voice = voicePool[index];
    VoiceRenderContext context = voiceContext(index);
    // Read before rendering, because a voice that ends is cleared and would then report the
    // default channel.
    const int channel = voice.channel & 15;
    // The drum kit's pad output of this voice, if it is heard there.
    float* padLeft = padOutputOf(voice, offset);
    double* samples = scratch->voiceSamples.data();
    double* pans = scratch->voicePans.data();

    // Render the voice's samples first; `live` frames leave it sounding.
    int live = 0;
    bool panHolds = false; // the block renderers give a sounding voice one pan throughout
    if (rows == nullptr && studio && instrumentKind == InstrumentKind::polySynth) {
        live = renderStudioPolySynthBlock(voice, context, scratch->lfoValues.data(), frames, samples, pans);
        panHolds = true;
    } else if (rows == nullptr && studio && instrumentKind == InstrumentKind::fmKeys) {
        live = renderStudioFmKeysBlock(voice, context, frames, samples, pans);
        panHolds = true;
    } else {
        // If the voice ends while rendering the fifth sample, that sample is stored and the loop
        // stops with live at 4. The mixer adds one to include it.
        for (; live < frames; ++live) {
            if (rows != nullptr)
                context.parameters = rows + static_cast<std::size_t>(live) * static_cast<std::size_t>(rowLength);
            context.lfoValue = scratch->lfoValues[static_cast<std::size_t>(live)];
            VoiceOutput output;
            switch (instrumentKind) {
            case InstrumentKind::drumSynth:
                // Only the studio kit comes here, and never while its ramps run.
                output = renderStudioDrumVoice(voice, context);
                // Drum renderers return the sample before the kit's master gain. No ramp runs
                // here, so the cached value holds for the whole chunk.
                output.sample *= cache[static_cast<std::size_t>(masterIndex)];
                break;
            case InstrumentKind::polySynth:
                output = renderPolySynthVoice(voice, context, studio);
                break;
            case InstrumentKind::fmKeys:
                output = renderFmKeysVoice(voice, context, studio);
                break;
            }
            samples[live] = output.sample;
            pans[live] = output.pan;
            if (!voice.sounding())
                break;
        }
    }

    mixVoiceChunk(voice, channel, padLeft, frames, samples, pans, live, panHolds);
}

// Adds one rendered voice to the chunk's mix and, where padLeft is set, to its pad buffers. The
// short path and the general loop apply the same gains; the general one also handles fades, a
// moving pan and a voice that ended.
void InstrumentVoiceEngine::mixVoiceChunk(InstrumentVoice& voice, int channel, float* padLeft, int frames,
                                          const double* samples, const double* pans, int live, bool panHolds) noexcept
{
    const ChannelControllers& controls = channelState[static_cast<std::size_t>(channel)];
    // A voice that ended has one last sample after its live ones: 4 live frames mix 5 samples. The
    // samples beyond that were not written for this voice and must not be read.
    const int mixed = live < frames ? live + 1 : frames;
    if (panHolds && live == frames && voice.takeoverSamples <= 0 && padLeft == nullptr) {
        // The common case: no takeover fade, the voice sounds on, its pan holds.
        const double p = std::clamp(pans[0] + controls.pan, -1.0, 1.0);
        const double leftGain = std::sqrt((1.0 - p) * 0.5);
        const double rightGain = std::sqrt((1.0 + p) * 0.5);
        const double volume = controls.volume;
        const double expression = controls.expression;
        // Two frames at a time in vector registers: the same arithmetic lane by lane.
        double* const left = scratch->mixLeft.data();
        double* const right = scratch->mixRight.data();
        int k = 0;
        // memcpy moves the pairs because the buffers need not be aligned for vector access at each
        // position.
        for (; k + 2 <= frames; k += 2) {
            Doubles s, l, r;
            std::memcpy(&s, samples + k, sizeof s);
            std::memcpy(&l, left + k, sizeof l);
            std::memcpy(&r, right + k, sizeof r);
            // Multiplied in the same order as in the scalar loop below, so a frame gets the same
            // rounding whichever loop takes it.
            const Doubles g = s * volume * expression;
            l += leftGain * g;
            r += rightGain * g;
            std::memcpy(left + k, &l, sizeof l);
            std::memcpy(right + k, &r, sizeof r);
        }
        for (; k < frames; ++k) {
            const double g = samples[k] * volume * expression;
            left[k] += leftGain * g;
            right[k] += rightGain * g;
        }
        // Kept in case a later note takes this voice over and has to fade from its last sample.
        voice.lastOutput = samples[frames - 1]; // block renderers are studio only
        return;
    }
    // Must match the count that noteOn stores, or the fade would not begin at full weight.
    const double takeoverLength = std::max(1.0, std::trunc(rate * takeoverSeconds));
    std::int32_t takeover = voice.takeoverSamples;
    const double takeoverFrom = voice.takeoverFrom;
    double lastOutput = voice.lastOutput;
    // NaN makes the first frame compute its gains. After that the square roots are taken again
    // just when the pan moves.
    double lastPan = std::numeric_limits<double>::quiet_NaN();
    double leftGain = 0.0;
    double rightGain = 0.0;
    for (int k = 0; k < mixed; ++k) {
        double value = samples[k];
        // False for the final sample of a voice that ended. That sample is mixed, but the fade
        // count and last output no longer advance.
        const bool sounding = k < live;
        if (studio) {
            if (takeover > 0) {
                // With a length of 88 the weight starts at 88 / 88, all old sample, passes 0.5 at
                // 44 and ends at 1 / 88. This avoids a jump when a sounding voice is replaced.
                const double w = takeover / takeoverLength;
                value = w * takeoverFrom + (1.0 - w) * value;
                if (sounding)
                    --takeover;
            }
            if (sounding)
                lastOutput = value;
        }
        const double p = std::clamp(pans[k] + controls.pan, -1.0, 1.0);
        if (!(p == lastPan)) {
            lastPan = p;
            leftGain = std::sqrt((1.0 - p) * 0.5);
            rightGain = std::sqrt((1.0 + p) * 0.5);
        }
        const double g = value * controls.volume * controls.expression;
        const double l = leftGain * g;
        const double r = rightGain * g;
        scratch->mixLeft[static_cast<std::size_t>(k)] += l;
        scratch->mixRight[static_cast<std::size_t>(k)] += r;
        // The pad buffers take the signal after pan, volume and expression, in addition to the
        // main mix rather than in place of it.
        if (padLeft != nullptr) {
            padLeft[k] += static_cast<float>(l);
            padLeft[padCapacity + k] += static_cast<float>(r);
        }
    }
    // A voice that ended has been reset to its defaults, and writing these values back would leave
    // old state in a free voice.
    if (voice.sounding() && studio) {
        voice.takeoverSamples = takeover;
        voice.lastOutput = lastOutput;
    }
}

// Renders one frame of every sounding voice and adds it to left, right and the pad buffers. It
// also steps the poly synth's LFO, so it must run once per frame and in frame order.
void InstrumentVoiceEngine::renderFrame(int frame, double& left, double& right) noexcept
{
    VoiceRenderContext context;
    context.parameters = cache.data();
    context.sampleRate = rate;
    context.processorNoise = &processorNoise;
    context.glideMemory = &glideMemory;
    context.drumPads = padDerived.data();
    context.channels = channelState.data();
    if (instrumentKind == InstrumentKind::polySynth && lfoRateIndex >= 0)
        context.lfoValue =
            nextLfoValue(cache[static_cast<std::size_t>(lfoRateIndex)], cache[static_cast<std::size_t>(lfoDepthIndex)]);
    // Applied here for the drum kit, whose renderers leave it out; the other kinds get a factor of
    // 1.
    const double master =
        instrumentKind == InstrumentKind::drumSynth ? cache[static_cast<std::size_t>(masterIndex)] : 1.0;
    const double takeoverLength = std::max(1.0, std::trunc(rate * takeoverSeconds));
    const bool connected = padsConnected.load(std::memory_order_acquire);

    // Pool order matters to the classic drum kit and poly synth: their voices draw in turn from
    // one noise generator, so another order would hand out different noise.
    for (std::size_t index = 0; index < voicePool.size(); ++index) {
        InstrumentVoice& voice = voicePool[index];
        if (!voice.sounding())
            continue;
        context.velocityCurve = velocityCurves[index];
        // Channel, pad and takeover state are copied first, since the renderer clears a voice that
        // ends and its last sample must still go to the right place.
        const int channel = voice.channel & 15;
        const int pad = voice.pad;
        const std::int32_t takeover = voice.takeoverSamples;
        const double takeoverFrom = voice.takeoverFrom;

        VoiceOutput output;
        switch (instrumentKind) {
        case InstrumentKind::drumSynth:
            output = studio ? renderStudioDrumVoice(voice, context) : renderClassicDrumVoice(voice, context);
            output.sample *= master;
            break;
        case InstrumentKind::polySynth:
            output = renderPolySynthVoice(voice, context, studio);
            break;
        case InstrumentKind::fmKeys:
            output = renderFmKeysVoice(voice, context, studio);
            break;
        }

        double value = output.sample;
        if (studio) {
            // The same crossfade as in mixVoiceChunk, done a frame at a time. The classic engine
            // skips it and starts the new sound directly.
            if (takeover > 0) {
                const double w = takeover / takeoverLength;
                value = w * takeoverFrom + (1.0 - w) * value;
                if (voice.sounding())
                    voice.takeoverSamples = takeover - 1;
            }
            if (voice.sounding())
                voice.lastOutput = value;
        }

        const ChannelControllers& controls = channelState[static_cast<std::size_t>(channel)];
        const double p = std::clamp(output.pan + controls.pan, -1.0, 1.0);
        const double g = value * controls.volume * controls.expression;
        const double l = std::sqrt((1.0 - p) * 0.5) * g;
        const double r = std::sqrt((1.0 + p) * 0.5) * g;
        left += l;
        right += r;
        // The same condition as in padOutputOf; the two routes must agree, as a studio drum block
        // can switch between them.
        if (padFrames > 0 && pad >= 0 && pad < drumPadCount && (channel != 15 || connected)) {
            float* padLeft =
                padBuffers.data() + static_cast<std::size_t>(pad * 2) * static_cast<std::size_t>(padCapacity);
            padLeft[frame] += static_cast<float>(l);
            padLeft[padCapacity + frame] += static_cast<float>(r);
        }
    }
}

// Acts on note, controller and pitch bend messages of three bytes. Data that does not start with a
// status byte, system messages and two-byte messages such as program change are ignored.
void InstrumentVoiceEngine::handleMidiEvent(const std::uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1 || data[0] < 0x80)
        return;
    const int status = data[0];
    const int type = status & 0xF0;
    const int channel = status >= 0xF0 ? 0 : status & 0x0F;
    if (size < 3 || status >= 0xF0)
        return;
    // Masking to seven bits keeps both values within 0-127, the range of the held-key arrays they
    // index.
    const int first = data[1] & 0x7F;
    const int second = data[2] & 0x7F;
    switch (type) {
    case 0xB0:
        controllerChange(channel, first, second);
        break;
    case 0xE0:
        // The two 7-bit halves form a value centred on 8192, which gives a ratio of 1. Since 8192
        // / 49152 is a sixth of an octave, the full range is two semitones each way: the lowest
        // value gives about 0.891.
        channelState[static_cast<std::size_t>(channel)].bendRatio =
            static_cast<float>(std::exp2(((first | (second << 7)) - 8192) / 49152.0));
        break;
    case 0x80:
        noteOff(channel, first);
        break;
    case 0x90:
        // MIDI lets a note-on with velocity 0 stand for a note-off.
        if (second == 0)
            noteOff(channel, first);
        else
            noteOn(channel, first, second);
        break;
    default:
        break;
    }
}

void InstrumentVoiceEngine::controllerChange(int channel, int controller, int value) noexcept
{
    ChannelControllers& controls = channelState[static_cast<std::size_t>(channel)];
    auto& held = heldStamps[static_cast<std::size_t>(channel)];
    switch (controller) {
    case 120: // All Sound Off: silence at once, no release
        // Forgets the held keys too, so that a mono line cannot return to one of them later.
        held.fill(0);
        for (auto& voice : voicePool)
            if (voice.channel == channel)
                clearVoice(voice);
        controls.sustainDown = false;
        break;
    case 64:
        // Values from 64 up press the pedal. Lifting it releases the voices whose keys have
        // already gone up, while keys still held sound on.
        controls.sustainDown = value > 63;
        if (!controls.sustainDown)
            for (auto& voice : voicePool)
                if (voice.channel == channel && !voice.keyDown)
                    releaseVoice(voice);
        break;
    case 7:
        controls.volume = value / 127.0f;
        break;
    case 11:
        controls.expression = value / 127.0f;
        break;
    case 10:
        // The centre 64 gives 0 and 127 gives 1. The value 0 would give -64 / 63, about -1.016,
        // which the clamp brings to -1.
        controls.pan = std::clamp((value - 64) / 63.0f, -1.0f, 1.0f);
        break;
    case 121: // Reset All Controllers keeps volume and pan
        controls.expression = 1.0f;
        controls.bendRatio = 1.0f;
        // Lifting the pedal this way must also release the notes it was holding, as controller 64
        // does. Idle voices can match the test below, and releaseVoice ignores them.
        controls.sustainDown = false;
        for (auto& voice : voicePool)
            if (voice.channel == channel && !voice.keyDown)
                releaseVoice(voice);
        break;
    case 123: // All Notes Off
        held.fill(0);
        controls.sustainDown = false;
        // Releases the channel's voices even where the pedal was down. This works for drums as
        // well, although their pads ignore note-off.
        for (auto& voice : voicePool) {
            if (voice.channel != channel || !voice.sounding())
                continue;
            voice.keyDown = false;
            releaseVoice(voice);
        }
        break;
    default:
        break;
    }
}

void InstrumentVoiceEngine::noteOff(int channel, int note) noexcept
{
    if (instrumentKind == InstrumentKind::drumSynth)
        return; // a drum pad always plays its whole decay
    auto& held = heldStamps[static_cast<std::size_t>(channel)];
    // Cleared before the search for another held key, so the key just lifted cannot be found
    // again.
    held[static_cast<std::size_t>(note)] = 0;

    const bool mono = instrumentKind == InstrumentKind::polySynth && studio && monoIndex >= 0
        && cache[static_cast<std::size_t>(monoIndex)] > 0.5f;
    if (mono) {
        // The largest stamp marks the key pressed last. If 60, 64 and 67 went down in that order
        // and 67 is lifted, the search finds 64.
        int latest = -1;
        for (int key = 0; key < 128; ++key)
            if (held[static_cast<std::size_t>(key)] != 0
                && (latest < 0 || held[static_cast<std::size_t>(key)] > held[static_cast<std::size_t>(latest)]))
                latest = key;
        if (latest >= 0) {
            // Back to the key still held, without a new attack.
            const float velocity = heldVelocities[static_cast<std::size_t>(channel)][static_cast<std::size_t>(latest)];
            // Just a voice playing the lifted key changes note. Lifting a key that is held but not
            // heard leaves the sound as it is.
            for (auto& voice : voicePool)
                if (voice.sounding() && voice.channel == channel && voice.keyDown && voice.note == note) {
                    voice.note = latest;
                    voice.velocity = velocity;
                    // The curve is stored outside the voice and must follow each change of
                    // velocity. The pointer difference gives the voice's index in the pool.
                    velocityCurves[static_cast<std::size_t>(&voice - voicePool.data())] =
                        std::pow(static_cast<double>(velocity), 1.3);
                }
            return;
        }
    }

    // With the pedal down the voice merely loses its key-down mark and sounds on until the pedal
    // is lifted.
    const bool pedal = channelState[static_cast<std::size_t>(channel)].sustainDown;
    // Several voices can hold the same note after repeated note-ons, so the loop goes on past the
    // first match.
    for (auto& voice : voicePool) {
        if (voice.channel != channel || voice.note != note || !voice.keyDown)
            continue;
        voice.keyDown = false;
        if (!pedal)
            releaseVoice(voice);
    }
}

// Takes the first free voice in the channel's range, or else the one that started longest ago.
// Channel index 15 has a range to itself, so it and the other channels cannot take each other's
// voices. The caller deals with a voice that is still sounding.
int InstrumentVoiceEngine::allocateVoice(int channel) const noexcept
{
    const int first = channel == 15 ? sharedVoiceCount : 0;
    const int last = channel == 15 ? voiceCount : sharedVoiceCount;
    int oldest = first;
    for (int i = first; i < last; ++i) {
        const InstrumentVoice& voice = voicePool[static_cast<std::size_t>(i)];
        if (!voice.sounding())
            return i;
        if (voice.startStamp < voicePool[static_cast<std::size_t>(oldest)].startStamp)
            oldest = i;
    }
    return oldest;
}

// Starts a note in three steps: choose a voice, clear and fill it, then carry over what the
// replaced voice must hand on. Drum hits end by fading other voices of the pad's choke group.
// Parameters come from the cache, which the caller has brought to this frame.
void InstrumentVoiceEngine::noteOn(int channel, int note, int velocityByte) noexcept
{
    if (instrumentKind == InstrumentKind::drumSynth && (note < drumFirstNote || note >= drumFirstNote + drumPadCount))
        return;
    const float velocity = velocityByte / 127.0f;
    // The same number that the voice receives as its start stamp further down, where the counter
    // is raised.
    heldStamps[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)] = startCounter + 1;
    heldVelocities[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)] = velocity;

    const bool mono = instrumentKind == InstrumentKind::polySynth && monoIndex >= 0
        && cache[static_cast<std::size_t>(monoIndex)] > 0.5f;
    int chosen = -1;
    if (mono) {
        // Mono mode keeps the channel's first sounding voice in pool order for the new note and
        // releases any others, such as those left from playing before mono was switched on.
        for (int i = 0; i < voiceCount; ++i) {
            InstrumentVoice& voice = voicePool[static_cast<std::size_t>(i)];
            if (!voice.sounding() || voice.channel != channel)
                continue;
            if (chosen < 0)
                chosen = i;
            else
                releaseVoice(voice);
        }
    }
    if (chosen < 0)
        chosen = allocateVoice(channel);

    InstrumentVoice& voice = voicePool[static_cast<std::size_t>(chosen)];
    // Copied before the voice is cleared, because glide, legato and takeover below all read the
    // old state.
    const InstrumentVoice old = voice;
    const ChannelControllers& controls = channelState[static_cast<std::size_t>(channel)];
    const bool wasSounding = old.sounding();
    // A glide starts from where the replaced voice is now, even in mid-glide. With no sounding
    // voice, the studio engine uses the channel's last target and the classic engine one memory
    // shared by all channels.
    const double glideStart =
        wasSounding ? old.frequency : (studio ? lastNoteOnFrequency[static_cast<std::size_t>(channel)] : glideMemory);
    // Equal temperament around note 69: note 57 gives 440 * 2^-1 = 220 Hz.
    double target = 440.0 * std::exp2((note - 69) / 12.0);
    if (studio)
        target *= controls.bendRatio;
    // In the classic engine any sounding mono voice continues. The studio engine also asks that
    // the voice is not in release and that its key or the pedal is down; otherwise the note gets a
    // new attack.
    const bool legato =
        mono && wasSounding && (!studio || (old.stage != VoiceStage::release && (old.keyDown || controls.sustainDown)));
    const double glide = glideIndex >= 0 ? cache[static_cast<std::size_t>(glideIndex)] : 0.0;

    clearVoice(voice);
    voice.note = note;
    voice.channel = channel;
    voice.pad = note - drumFirstNote;
    voice.velocity = velocity;
    // Worked out here so that rendering needs no pow: velocity 64 of 127 gives about 0.41.
    velocityCurves[static_cast<std::size_t>(chosen)] = std::pow(static_cast<double>(velocity), 1.3);
    voice.keyDown = true;
    voice.stage = VoiceStage::attack;
    voice.startStamp = ++startCounter;
    voice.ampStage = VoiceStage::attack;
    voice.modStage = VoiceStage::attack;
    // After a reset the studio engine's last target is 0, so the first note starts on pitch
    // instead of sweeping up from nowhere.
    voice.frequency = (mono && glide > 0.001 && glideStart > 0.0) ? glideStart : target;
    glideMemory = voice.frequency;
    lastNoteOnFrequency[static_cast<std::size_t>(channel)] = target;

    // The count per channel gives repeated hits of one note different noise, and after a reset the
    // same sequence of seeds returns. The unsigned arithmetic may wrap, which is well defined.
    const std::uint32_t k = static_cast<std::uint32_t>(++noteCounters[static_cast<std::size_t>(channel)]);
    std::uint32_t seed = (static_cast<std::uint32_t>(note) * 101u - k * 1640531535u) ^ noiseSeed;
    // A seed of zero would leave the generator at zero for the whole note.
    voice.noiseState = seed == 0 ? 1u : seed;

    // Phases, envelopes and filter state continue so that the change of note causes no jump.
    // Stage, sample count and level of an envelope belong together and are copied as a set. Key
    // state, velocity and stamp stay those of the new note.
    if (legato) {
        voice.phase1 = old.phase1;
        voice.phase2 = old.phase2;
        voice.subPhase = old.subPhase;
        voice.level = old.level;
        voice.ampStage = old.ampStage;
        voice.ampSamples = old.ampSamples;
        voice.ampLevel = old.ampLevel;
        voice.ampReleaseFrom = old.ampReleaseFrom;
        voice.modStage = old.modStage;
        voice.modSamples = old.modSamples;
        voice.modLevel = old.modLevel;
        voice.modReleaseFrom = old.modReleaseFrom;
        voice.svfState1 = old.svfState1;
        voice.svfState2 = old.svfState2;
        voice.svfG = old.svfG;
        voice.svfK = old.svfK;
        voice.svfH = old.svfH;
    } else if (wasSounding) {
        // The studio engine crossfades from the stolen voice's last sample.
        voice.takeoverFrom = old.lastOutput;
        // The same length as in the mixing code, and at least one sample.
        voice.takeoverSamples = static_cast<std::int32_t>(std::max(1.0, std::trunc(rate * takeoverSeconds)));
    }

    if (instrumentKind == InstrumentKind::drumSynth) {
        const auto groupOf = [this](int pad) {
            // Pad 10's choke value is cache entry 10 * 10 + 9 = 109. The pad must lie in 0-15,
            // which is checked for other voices before this is called.
            return static_cast<int>(
                cache[static_cast<std::size_t>(pad * drumParametersPerPad + drum_parameter::choke)]);
        };
        const int group = groupOf(voice.pad);
        if (group != 0) {
            // Affects the same channel only. An earlier hit on the same pad is in the same group
            // and fades too.
            for (auto& other : voicePool) {
                if (&other == &voice || !other.sounding() || other.channel != channel || other.pad < 0
                    || other.pad >= drumPadCount || groupOf(other.pad) != group)
                    continue;
                // Set directly rather than through releaseVoice, which would pass over a voice
                // already in release and use a longer fade.
                enterRelease(other.ampStage, other.ampSamples, other.ampLevel, other.ampReleaseFrom);
                enterRelease(other.modStage, other.modSamples, other.modLevel, other.modReleaseFrom);
                other.stage = VoiceStage::release;
                // From level 1 at 44100 Hz the step is about 0.0057. The floor of 0.001 keeps a
                // quiet voice from fading in needlessly small steps: level 0.1 is gone in about
                // 100 samples.
                other.releaseStep = std::max(static_cast<float>(other.level / (rate * chokeFadeSeconds)), 0.001f);
            }
        }
    }
}

// The synths read their release parameter at the moment of the call; the drum kit has none and
// uses the constant.
double InstrumentVoiceEngine::releaseSeconds() const noexcept
{
    if (releaseIndex >= 0)
        return cache[static_cast<std::size_t>(releaseIndex)];
    return drumReleaseSeconds;
}

void InstrumentVoiceEngine::releaseVoice(InstrumentVoice& voice) noexcept
{
    // A second release would restart the fade from the present level and stretch it out, so voices
    // already in release are left alone.
    if (!voice.sounding() || voice.stage == VoiceStage::release)
        return;
    enterRelease(voice.ampStage, voice.ampSamples, voice.ampLevel, voice.ampReleaseFrom);
    enterRelease(voice.modStage, voice.modSamples, voice.modLevel, voice.modReleaseFrom);
    voice.stage = VoiceStage::release;
    // Dividing the present level by the release length makes the fade last the same time from any
    // level: 0.3 s at 44100 Hz is 13230 steps. The lower bound of one sample keeps the step from
    // exceeding the level.
    voice.releaseStep = static_cast<float>(voice.level / std::max(1.0, releaseSeconds() * rate));
}

} // namespace velmora
