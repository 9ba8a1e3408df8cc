// The block renderers of the built-in voices against their per-sample
// renderers: for held parameters they must give the same samples and leave the
// voice in the same state, to the bit, through every envelope stage, glides,
// pitch bend, the end of a release and a voice that ends inside a block; with
// and without the instrument's kept envelope curves, two voices at a time and
// groups of up to four.

#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/instrument_parameters.h"
#include "instruments/voices/synth_voice_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

constexpr double rate = 48000.0;

// Starts from each spec's default, in spec order, then overwrites by id. An id that matches no
// spec is dropped without a word, so a misspelt name in a case quietly tests the default; a
// repeated id keeps its last value.
std::vector<float> parametersWith(InstrumentKind kind, const std::vector<std::pair<std::string, float>>& values)
{
    const auto& specs = instrumentParameterSpecs(kind);
    std::vector<float> parameters;
    for (const auto& spec : specs)
        parameters.push_back(spec.defaultValue);
    for (const auto& [id, value] : values)
        for (std::size_t i = 0; i < specs.size(); ++i)
            if (specs[i].id == id)
                parameters[i] = value;
    return parameters;
}

// == would take 0.0 and -0.0 for equal and a NaN as different from itself; comparing the bytes
// does neither.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares what the renderers carry from one block to the next. Equal samples are not enough,
// since a state that has drifted may only be heard later, after a stage change. A field that a
// renderer advances is checked only if it is listed here.
void expectSameVoice(const InstrumentVoice& a, const InstrumentVoice& b)
{
    EXPECT_EQ(a.stage, b.stage);
    EXPECT_EQ(a.ampStage, b.ampStage);
    EXPECT_EQ(a.ampSamples, b.ampSamples);
    EXPECT_TRUE(sameBits(a.ampLevel, b.ampLevel));
    EXPECT_EQ(a.modStage, b.modStage);
    EXPECT_EQ(a.modSamples, b.modSamples);
    EXPECT_TRUE(sameBits(a.modLevel, b.modLevel)) << a.modLevel << " vs " << b.modLevel;
    EXPECT_TRUE(sameBits(a.frequency, b.frequency));
    EXPECT_TRUE(sameBits(a.phase1, b.phase1));
    EXPECT_TRUE(sameBits(a.phase2, b.phase2));
    EXPECT_TRUE(sameBits(a.subPhase, b.subPhase));
    EXPECT_TRUE(sameBits(a.svfState1, b.svfState1));
    EXPECT_TRUE(sameBits(a.svfState2, b.svfState2));
    EXPECT_TRUE(sameBits(a.svfG, b.svfG));
    EXPECT_TRUE(sameBits(a.svfH, b.svfH));
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.noiseState, b.noiseState);
}

// Puts a voice into its release by hand, as no engine runs here. Each envelope falls from the
// level it has reached, so a note released during its attack or decay does not jump. Call it
// between blocks, once the last render has stored its levels, and for both copies at the same
// frame.
void release(InstrumentVoice& voice)
{
    voice.stage = VoiceStage::release;
    voice.ampStage = VoiceStage::release;
    voice.ampSamples = 0;
    voice.ampReleaseFrom = voice.ampLevel;
    voice.modStage = VoiceStage::release;
    voice.modSamples = 0;
    voice.modReleaseFrom = voice.modLevel;
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, float>> values;
    int note;
    float bend;
    int releaseAt; // frame of the release, -1 for none
    int blockFrames;
};

// Renders each case through the block renderer and the per-sample one side by side.
// The curves are shared by all the cases, as an instrument's are when its envelope lengths change.
void expectBlocksMatchPerSample(InstrumentKind kind, const std::vector<Case>& cases)
{
    EnvelopeCurves curves;
    for (const bool withCurves : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withCurves ? ", with kept curves" : ""));
            const std::vector<float> parameters = parametersWith(kind, c.values);
            std::vector<ChannelControllers> channels(16);
            channels[2].bendRatio = c.bend;

            InstrumentVoice start;
            start.note = c.note;
            start.channel = 2;
            start.velocity = 0.7f;
            start.keyDown = true;
            start.stage = start.ampStage = start.modStage = VoiceStage::attack;
            // 300 Hz lies between notes 62 and 63, so it is no case's pitch and a glide has some
            // way to go: toward note 70, 466 Hz before its bend, in the mono case.
            start.frequency = 300.0;
            start.noiseState = 12345u;
            InstrumentVoice perSample = start;
            InstrumentVoice block = start;

            VoiceRenderContext context;
            context.parameters = parameters.data();
            context.sampleRate = rate;
            context.channels = channels.data();
            const int total = 80000;
            std::vector<double> lfo(static_cast<std::size_t>(c.blockFrames));
            std::vector<double> samples(static_cast<std::size_t>(c.blockFrames));
            std::vector<double> pans(static_cast<std::size_t>(c.blockFrames));
            bool ended = false;
            int mismatches = 0;
            for (int at = 0; at < total && !ended;) {
                int frames = std::min(c.blockFrames, total - at);
                // Shortens the block so that the release falls on the start of the next one, where
                // both voices can take it. With 256-frame blocks and a release at 9,000, the block
                // at 8,960 is cut to 40 frames. The first comparison is strict because a release
                // at this block's own start would otherwise cut it to no frames, and the loop
                // would never move on.
                if (c.releaseAt > at && c.releaseAt < at + frames)
                    frames = c.releaseAt - at;
                if (at == c.releaseAt) {
                    release(perSample);
                    release(block);
                }
                // Runs on the frame count of the whole render, so a shortened block does not shift
                // the LFO.
                for (int k = 0; k < frames; ++k)
                    lfo[static_cast<std::size_t>(k)] = std::sin(0.001 * (at + k));
                // Only the block renderer sees the curves. They are taken away again before the
                // per-sample renderer runs, so the reference does without them in both passes.
                context.envelopeCurves = withCurves ? &curves : nullptr;
                const int live = kind == InstrumentKind::polySynth
                    ? renderStudioPolySynthBlock(block, context, lfo.data(), frames, samples.data(), pans.data())
                    : renderStudioFmKeysBlock(block, context, frames, samples.data(), pans.data());
                context.envelopeCurves = nullptr;
                // live counts the frames before the one the voice ended on, so a count below
                // frames means it ended within the block. The ending frame, at index live, is
                // compared as well; what lies beyond it is not. With live = 40 of 100 frames, 41
                // are compared. The per-sample voice is stepped just as often, which leaves it at
                // its end with the same counters.
                const int compared = live < frames ? live + 1 : frames;
                for (int k = 0; k < compared; ++k) {
                    context.lfoValue = lfo[static_cast<std::size_t>(k)];
                    const VoiceOutput expected = kind == InstrumentKind::polySynth
                        ? renderPolySynthVoice(perSample, context, true)
                        : renderFmKeysVoice(perSample, context, true);
                    if (!sameBits(expected.sample, samples[static_cast<std::size_t>(k)])
                        || !sameBits(expected.pan, pans[static_cast<std::size_t>(k)]))
                        ++mismatches;
                }
                // Fatal, unlike the checks around it: with one voice ended and the other still
                // playing, later blocks could not be compared. It returns from this helper, so the
                // cases after it are not run.
                ASSERT_EQ(perSample.sounding(), block.sounding()) << "frame " << at;
                expectSameVoice(perSample, block);
                ended = !block.sounding();
                at += frames;
            }
            EXPECT_EQ(mismatches, 0);
            // A case must release its note early enough to end within the 80,000 frames; without a
            // release it passes only if its voice dies away by itself.
            EXPECT_TRUE(ended) << "every case plays its release to the end";
        }
}

// With filterEnv at 0 the filter envelope is not heard, but its stage, sample count and level are
// still compared, so the block renderer must keep it moving even where the sound does not need it.
// The case with a release of 0.01 s, 480 frames from 3,000, is due to end near 3,480, inside a
// block of 100.
TEST(VoiceBlockRender, StudioPolySynthBlocksMatchThePerSampleRenderer)
{
    expectBlocksMatchPerSample(
        InstrumentKind::polySynth,
        {
            {"defaults, LFO and filter envelope moving the cutoff", {}, 60, 1.0f, 9000, 256},
            {"saw and square, filter wide open, no envelope or LFO",
             {{"wave1", 1},
              {"wave2", 2},
              {"oscMix", 0.5f},
              {"sub", 0},
              {"cutoff", 20000},
              {"filterEnv", 0},
              {"lfoDepth", 0}},
             76,
             1.0f,
             7000,
             256},
            {"hidden filter envelope with a short release ending inside a block",
             {{"filterEnv", 0}, {"lfoDepth", 0}, {"release", 0.01f}, {"filterDecay", 0.02f}},
             40,
             1.0f,
             3000,
             100},
            {"hidden filter envelope released during its decay",
             {{"filterEnv", 0}, {"filterDecay", 2.0f}, {"release", 0.5f}},
             52,
             1.0f,
             2000,
             64},
            {"morphing shapes, noise, sub, bend and resonance",
             {{"wave1", 0.4f}, {"wave2", 2.7f}, {"noise", 0.3f}, {"sub", 0.5f}, {"resonance", 0.8f}, {"octave2", 1}},
             64,
             1.12f,
             5000,
             37},
            {"mono glide with no spread", {{"mono", 1}, {"glide", 0.2f}, {"pulseWidth", 0.2f}}, 70, 0.9f, 6000, 256},
            {"high note clamped at the cutoff ceiling",
             {{"cutoff", 20000}, {"keytrack", 1}, {"filterEnv", 15000}},
             108,
             1.0f,
             4000,
             128},
            {"decay and release longer than the kept curves",
             {{"decay", 0.5f}, {"filterDecay", 0.6f}, {"release", 1.0f}},
             57,
             1.0f,
             26000,
             256},
        });
}

TEST(VoiceBlockRender, StudioPolySynthPairsMatchEachVoiceAlone)
{
    // Which voice ends first, or neither within the render, and the block sizes around it.
    struct PairCase {
        const char* name;
        int firstReleaseAt;
        int secondReleaseAt;
        int blockFrames;
    };
    const PairCase cases[] = {
        {"second ends first", 6000, 2000, 100},
        {"first ends first", 1500, 7000, 64},
        {"both released on the same frame", 3000, 3000, 256},
    };
    const std::vector<float> parameters = parametersWith(InstrumentKind::polySynth, {{"release", 0.02f}});
    std::vector<ChannelControllers> channels(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeCurves curves;
        InstrumentVoice voices[2];
        const int notes[2] = {60, 67};
        for (int v = 0; v < 2; ++v) {
            // The two voices differ in note, velocity and noise seed, so a renderer that mixed up
            // its two sides would give itself away.
            voices[v].note = notes[v];
            voices[v].channel = 2;
            voices[v].velocity = 0.5f + 0.2f * v;
            voices[v].keyDown = true;
            voices[v].stage = voices[v].ampStage = voices[v].modStage = VoiceStage::attack;
            voices[v].frequency = 440.0;
            voices[v].noiseState = 777u + v;
        }
        InstrumentVoice alone[2] = {voices[0], voices[1]};
        VoiceRenderContext context;
        context.parameters = parameters.data();
        context.sampleRate = rate;
        context.channels = channels.data();
        // The pair reads the kept curves while the single voices, through the plain context, do
        // not, so this test also holds the curves to the envelopes worked out without them.
        VoiceRenderContext curved = context;
        curved.envelopeCurves = &curves;
        const int releaseAt[2] = {c.firstReleaseAt, c.secondReleaseAt};
        std::vector<double> lfo(static_cast<std::size_t>(c.blockFrames), 0.0);
        std::vector<double> samples[2], pans[2], aloneSamples(static_cast<std::size_t>(c.blockFrames)),
            alonePans(static_cast<std::size_t>(c.blockFrames));
        for (int v = 0; v < 2; ++v) {
            samples[v].assign(static_cast<std::size_t>(c.blockFrames), 0.0);
            pans[v].assign(static_cast<std::size_t>(c.blockFrames), 0.0);
        }
        int mismatches = 0;
        int at = 0;
        for (; at < 20000 && (voices[0].sounding() || voices[1].sounding()); at += c.blockFrames) {
            // Releases do not split a block here but move back to the start of the one they fall
            // in: 1,500 with 64-frame blocks happens at 1,472.
            for (int v = 0; v < 2; ++v)
                if (releaseAt[v] >= at && releaseAt[v] < at + c.blockFrames) {
                    release(voices[v]); // at the block's start: the per-voice renders see the same
                    release(alone[v]);
                }
            // The pair call is made only while both voices sound, so the render stops at the first
            // one to end and the other's tail is not compared here.
            if (!voices[0].sounding() || !voices[1].sounding())
                break;
            int live[2] = {0, 0};
            renderStudioPolySynthBlockPair(voices[0], curved, voices[1], curved, lfo.data(), c.blockFrames,
                                           {samples[0].data(), pans[0].data(), &live[0]},
                                           {samples[1].data(), pans[1].data(), &live[1]});
            for (int v = 0; v < 2; ++v) {
                const int expectedLive = renderStudioPolySynthBlock(alone[v], context, lfo.data(), c.blockFrames,
                                                                    aloneSamples.data(), alonePans.data());
                EXPECT_EQ(live[v], expectedLive) << "voice " << v << " at " << at;
                const int compared = expectedLive < c.blockFrames ? expectedLive + 1 : c.blockFrames;
                for (int k = 0; k < compared; ++k)
                    if (!sameBits(samples[v][static_cast<std::size_t>(k)], aloneSamples[static_cast<std::size_t>(k)])
                        || !sameBits(pans[v][static_cast<std::size_t>(k)], alonePans[static_cast<std::size_t>(k)]))
                        ++mismatches;
                expectSameVoice(voices[v], alone[v]);
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_TRUE(!voices[0].sounding() || !voices[1].sounding()) << "a voice of every pair ends";
        // Guards against a loop that stopped early: the earliest release of these cases comes at
        // 1,472, so no voice should have ended by 1,000.
        EXPECT_GT(at, 1000);
    }
}

TEST(VoiceBlockRender, StudioPolySynthGroupsMatchEachVoiceAlone)
{
    // Up to four voices in one loop, ending at different frames (the group shrinks as the engine's does).
    struct GroupCase {
        const char* name;
        std::vector<std::pair<std::string, float>> values;
        // The length of this list also sets how many voices play, from four down to one in these
        // cases. No case may list more than four, since live and the sample and pan buffers below
        // have four places.
        std::vector<int> releaseAt; // one per voice
        int blockFrames;
    };
    const GroupCase cases[] = {
        {"saw and square, filter wide open, four voices ending one after another",
         {{"wave1", 1},
          {"wave2", 2},
          {"oscMix", 0.5f},
          {"sub", 0},
          {"cutoff", 20000},
          {"filterEnv", 0},
          {"lfoDepth", 0},
          {"release", 0.05f}},
         {1500, 3000, 4500, 6000},
         256},
        {"noise, sub, morphing shapes and resonance, three voices released together",
         {{"wave1", 0.4f},
          {"wave2", 2.7f},
          {"noise", 0.3f},
          {"sub", 0.5f},
          {"resonance", 0.8f},
          {"octave2", 1},
          {"filterEnv", 0},
          {"lfoDepth", 0},
          {"release", 0.02f}},
         {2000, 2000, 2000},
         100},
        {"mono without glide, narrow pulse, sustain reached, release longer than the kept curves",
         {{"mono", 1},
          {"glide", 0},
          {"pulseWidth", 0.2f},
          {"sub", 0},
          {"filterEnv", 0},
          {"lfoDepth", 0},
          {"release", 0.5f},
          {"decay", 0.3f},
          {"filterDecay", 0.1f}},
         {30000, 1200},
         37},
        {"the same with a sub oscillator, the sustain at zero",
         {{"pulseWidth", 0.7f},
          {"sub", 0.4f},
          {"filterEnv", 0},
          {"lfoDepth", 0},
          {"sustain", 0},
          {"decay", 0.1f},
          {"release", 0.2f}},
         {9000, 4000, 100},
         256},
        {"triangle and sine, one voice ending inside a block",
         {{"wave1", 3}, {"wave2", 0}, {"filterEnv", 0}, {"lfoDepth", 0}, {"release", 0.01f}, {"keytrack", 1}},
         {700},
         64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> parameters = parametersWith(InstrumentKind::polySynth, c.values);
        std::vector<ChannelControllers> channels(16);
        channels[2].bendRatio = 1.03f;
        EnvelopeCurves curves;
        VoiceRenderContext context;
        context.parameters = parameters.data();
        context.sampleRate = rate;
        context.channels = channels.data();
        VoiceRenderContext curved = context;
        curved.envelopeCurves = &curves;
        // The group call below is made only if this holds, so the test stops at a case that does
        // not meet it. All the cases have filterEnv and lfoDepth at 0, and the mono one has its
        // glide at 0 too.
        ASSERT_TRUE(studioPolySynthGroupRenders(curved));

        const int count = static_cast<int>(c.releaseAt.size());
        std::vector<InstrumentVoice> voices(static_cast<std::size_t>(count));
        for (int v = 0; v < count; ++v) {
            InstrumentVoice& voice = voices[static_cast<std::size_t>(v)];
            // Notes 40, 51, 62 and 73, each with its own velocity, noise seed and starting phase,
            // so values taken from a neighbour in the shared loop would show up as mismatches.
            voice.note = 40 + 11 * v;
            voice.channel = 2;
            voice.velocity = 0.4f + 0.15f * static_cast<float>(v);
            voice.keyDown = true;
            voice.stage = voice.ampStage = voice.modStage = VoiceStage::attack;
            voice.frequency = 440.0;
            voice.noiseState = 1000u + static_cast<std::uint32_t>(v);
            voice.phase1 = 0.1 * v;
        }
        std::vector<InstrumentVoice> alone = voices;
        const auto frames = static_cast<std::size_t>(c.blockFrames);
        std::vector<std::vector<double>> samples(4, std::vector<double>(frames)), pans = samples;
        std::vector<double> aloneSamples(frames), alonePans(frames), lfo(frames, 0.0);
        int mismatches = 0;
        int at = 0;
        for (; at < 60000; at += c.blockFrames) {
            // Built anew for each block, so voices that have ended drop out and the rest close up.
            // In the first case voice 0 is released first; once it has ended, voice 1 fills place
            // 0, and indices[0] = 1 leads back to its reference copy.
            std::vector<InstrumentVoice*> sounding;
            std::vector<int> indices;
            for (int v = 0; v < count; ++v) {
                const int releaseAt = c.releaseAt[static_cast<std::size_t>(v)];
                // As with the pairs, a release moves back to its block's start: one at 100 with
                // 256-frame blocks takes effect at frame 0, before the voice has played at all.
                if (releaseAt >= at && releaseAt < at + c.blockFrames) {
                    release(voices[static_cast<std::size_t>(v)]); // at the block's start for both renders
                    release(alone[static_cast<std::size_t>(v)]);
                }
                if (voices[static_cast<std::size_t>(v)].sounding()) {
                    sounding.push_back(&voices[static_cast<std::size_t>(v)]);
                    indices.push_back(v);
                }
            }
            if (sounding.empty())
                break;
            int live[4] = {};
            std::vector<VoiceBlockOutput> outs;
            for (std::size_t i = 0; i < sounding.size(); ++i)
                outs.push_back({samples[i].data(), pans[i].data(), &live[i]});
            renderStudioPolySynthGroup(sounding.data(), static_cast<int>(sounding.size()), curved, c.blockFrames,
                                       outs.data());
            for (std::size_t i = 0; i < sounding.size(); ++i) {
                const auto v = static_cast<std::size_t>(indices[i]);
                const int expectedLive = renderStudioPolySynthBlock(alone[v], context, lfo.data(), c.blockFrames,
                                                                    aloneSamples.data(), alonePans.data());
                EXPECT_EQ(live[i], expectedLive) << "voice " << v << " at " << at;
                const int compared = expectedLive < c.blockFrames ? expectedLive + 1 : c.blockFrames;
                for (int k = 0; k < compared; ++k)
                    if (!sameBits(samples[i][static_cast<std::size_t>(k)], aloneSamples[static_cast<std::size_t>(k)])
                        || !sameBits(pans[i][static_cast<std::size_t>(k)], alonePans[static_cast<std::size_t>(k)]))
                        ++mismatches;
                expectSameVoice(voices[v], alone[v]);
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The loop leaves early only when no voice sounds, so a count under the limit proves that
        // all have ended.
        EXPECT_LT(at, 60000) << "every voice plays its release to the end";
    }
    // A moving pitch or cutoff keeps the voices out of groups.
    for (const auto& values : std::vector<std::vector<std::pair<std::string, float>>>{
             {},
             {{"filterEnv", 0}, {"lfoDepth", 0}, {"mono", 1}, {"glide", 0.1f}},
             {{"filterEnv", 0}},
             {{"lfoDepth", 0}}}) {
        // Each set leaves something moving: with filterEnv at 0 the default LFO depth still moves
        // the cutoff, and with lfoDepth at 0 the default filter envelope does. Both must be off,
        // and a mono glide as well, before voices may be grouped.
        const std::vector<float> parameters = parametersWith(InstrumentKind::polySynth, values);
        VoiceRenderContext context;
        context.parameters = parameters.data();
        context.sampleRate = rate;
        EXPECT_FALSE(studioPolySynthGroupRenders(context));
    }
}

TEST(VoiceBlockRender, StudioFmKeysBlocksMatchThePerSampleRenderer)
{
    // Note 110 at ratio 12 puts the modulator near 56,400 Hz, above the sample rate, where the
    // studio engine's reduced depth matters; its 3 s modulator decay is far from over when the
    // note is released at 5,000. The 0.01 s release from 2,500 is due to end near 2,980, inside a
    // block of 100.
    expectBlocksMatchPerSample(
        InstrumentKind::fmKeys,
        {
            {"defaults", {}, 60, 1.0f, 4000, 256},
            {"bright, driven, bent, short release inside a block",
             {{"tone", 1}, {"drive", 0.8f}, {"index", 9}, {"ratio", 3.5f}, {"release", 0.01f}},
             84,
             1.1f,
             2500,
             100},
            {"high note near the fold-back limit, long modulator decay",
             {{"ratio", 12}, {"index", 12}, {"modDecay", 3}, {"keytrack", 1}},
             110,
             1.0f,
             5000,
             37},
            {"no index, no velocity response", {{"index", 0}, {"velocity", 0}, {"width", 1}}, 30, 0.95f, 4000, 64},
        });
}

} // namespace
} // namespace velmora
