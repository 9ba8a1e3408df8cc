/*
 * Renders drum and synth voices sample by sample into a stereo buffer and, for drums, into a
 * stereo pair per pad. A block starts by copying the parameters, settling the mode and applying
 * audition requests; each sample then moves the smoothed values one step, handles the MIDI events
 * that are due and sums the sounding voices. Note events choose a voice and set its state; the two
 * render methods advance that state and free the voice by setting its note to -1. prepare must run
 * first, since it sets the rate and sizes the pad buffers.
 */
#include "instruments/sound_lab/sound_lab_engine.h"

#include "instruments/voices/band_limited_wave.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586;

// Global positions in the parameter table.
enum Global : std::size_t {
    // These values index the parameter arrays, so their order must match the parameter table. The
    // mode has to stay at 0, because markMovingValues starts at 1 to leave it out of the
    // smoothing.
    pMode = 0,
    pRoot,
    pFine,
    pOutput,
    pWave1,
    pWave2,
    pBlend,
    pDetune,
    pSub,
    pNoise,
    pCutoff,
    pResonance,
    pAttack,
    pDecay,
    pSustain,
    pRelease,
    pFilterEnv,
    pFilterDecay,
    pDrive,
    pWidth,
    pLfoRate,
    pLfoDepth,
    pMono,
    pGlide,
    pPitchDrop,
    pPitchDecay,
    pTone
};

// Pad parameter order.
enum PadParameter : int {
    // The order of one pad's values as padValue takes them; it must follow the pad part of the
    // parameter table.
    kType = 0,
    kBody,
    kFine,
    kDecay,
    kTone,
    kNoise,
    kTransient,
    kDrive,
    kGain,
    kPan,
    kChoke,
    kPitchDrop,
    kPitchFall
};

// Brings a phase into the range from 0 up to 1, also from below: -0.25 becomes 0.75.
double wrap(double phase) noexcept
{
    return phase - std::floor(phase);
}

int clampedMode(double value) noexcept
{
    return std::clamp(static_cast<int>(std::lround(value)), 0, 3);
}

} // namespace

SoundLabEngine::SoundLabEngine()
{
    parameters.reserve(soundLabParameterCount);
    resetVoices();
}

// Allocates, so it belongs outside the audio callback. It also resets the voices, which ends
// sounding notes.
void SoundLabEngine::prepare(double rate, int maximumBlock)
{
    sampleRate = rate;
    // A host may send more frames than it announced, so the pad buffers hold at least 16384. A
    // longer block still plays in the main mix but has no pad outputs.
    padBufferCapacity = std::max(maximumBlock, 16384);
    for (auto& channel : padOutputs)
        channel.assign(static_cast<std::size_t>(padBufferCapacity), 0.0f);
    // One-pole smoothing with a time constant of 8 ms. At 48000 Hz that is 384 samples and a
    // coefficient of about 0.0026, and a value covers about 63% of a jump in that time.
    smoothingCoefficient = 1.0 - std::exp(-1.0 / (rate * 0.008));
    settledTarget.fill(std::numeric_limits<double>::quiet_NaN()); // a new step: every value moves again
    resetVoices();
}

// Puts channels back to their defaults and forgets all notes. Clearing primed makes the next
// snapshot set the smoothed values directly, and a currentMode of -1 makes the next block run its
// mode-change step. Requests and applied values of the audition are cleared together, so the next
// block sees no difference to act on.
void SoundLabEngine::resetVoices() noexcept
{
    for (auto& voice : voices)
        makeIdle(voice);
    for (auto& slot : noteStamps)
        slot.fill(0);
    lastFrequency.fill(0.0);
    sustain.fill(false);
    pitchBend.fill(0.0f);
    volume.fill(1.0f);
    expression.fill(1.0f);
    pan.fill(0.0f);
    for (auto& request : auditionRequest)
        request.store(0, std::memory_order_release);
    auditionApplied.fill(0);
    channelNoteCount.fill(0);
    lastNote.store(-1, std::memory_order_release);
    noteCounter = 0;
    motionPhase = 0.0;
    primed = false;
    currentMode = -1;
    padOutputFrames.store(0, std::memory_order_release);
}

// Left and right of a pad lie side by side, so pad 3 right is buffer 7. Returns null for an index
// out of range or when the last block had no pad output. The next processBlock overwrites the
// samples.
const float* SoundLabEngine::padChannel(int pad, int channel) const noexcept
{
    if (pad < 0 || pad >= 16 || channel < 0 || channel > 1 || padOutputFrames.load(std::memory_order_acquire) == 0)
        return nullptr;
    return padOutputs[static_cast<std::size_t>(pad * 2 + channel)].data();
}

// Copies the parameters without a lock. An odd sequence number marks a change in progress, and a
// number that differs after the copy means the values may be mixed; in both cases the previous
// target stays in use for this block. The same happens while the parameter list is incomplete.
void SoundLabEngine::takeSnapshot() noexcept
{
    const std::uint32_t before = parameterSequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0 || parameters.size() != soundLabParameterCount)
        return;
    for (std::size_t k = 0; k < soundLabParameterCount; ++k)
        scratch[k] = parameters[k]->get();
    // Keeps the parameter reads above from being moved past the second look at the sequence
    // number.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (parameterSequence.load(std::memory_order_acquire) != before)
        return;
    target = scratch;
    // The first snapshot is taken over at once; otherwise the values would glide in from whatever
    // smoothed held before.
    if (!primed) {
        smoothed = target;
        primed = true;
        settledTarget.fill(std::numeric_limits<double>::quiet_NaN()); // every value moves once more
    }
}

void SoundLabEngine::markMovingValues() noexcept
{
    // A value whose last step changed nothing stays put until its target moves.
    for (std::size_t k = 1; k < soundLabParameterCount; ++k)
        if (!moving[k] && !(target[k] == settledTarget[k])) {
            moving[k] = true;
            movingList[movingCount++] = static_cast<std::uint16_t>(k);
        }
}

// Moves each listed value one step towards its target and drops it once a step no longer changes
// it. Settled parameters thus cost nothing per sample.
void SoundLabEngine::stepSmoothedValues() noexcept
{
    for (std::size_t m = 0; m < movingCount;) {
        const std::size_t k = movingList[m];
        const double before = smoothed[k];
        smoothed[k] += (target[k] - smoothed[k]) * smoothingCoefficient;
        // 0.0 and -0.0 compare equal, so for zeros the sign must match too before the value counts
        // as settled.
        if (smoothed[k] == before && (before != 0.0 || std::signbit(before) == std::signbit(smoothed[k]))) {
            moving[k] = false;
            settledTarget[k] = target[k];
            // The last entry fills the gap, and m stays where it is so that this entry also gets
            // its step in the same sample.
            movingList[m] = movingList[--movingCount];
            continue;
        }
        ++m;
    }
}

// The order of the steps matters: the mode must be settled before auditions and MIDI notes start
// voices, because handleMidiEvent takes the mode from smoothed[pMode].
void SoundLabEngine::processBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int frames = buffer.getNumSamples();
    // A block larger than the pad buffers sets the count to 0, and padChannel then returns null.
    const int padFrames = frames <= padBufferCapacity ? frames : 0;
    padOutputFrames.store(padFrames, std::memory_order_release);
    for (auto& channel : padOutputs)
        if (padFrames > 0)
            std::fill_n(channel.data(), padFrames, 0.0f);
    if (buffer.getNumChannels() < 2)
        return;

    takeSnapshot();
    markMovingValues();
    // While pad tracks are connected the engine plays drums, whatever the mode parameter says.
    const bool locked = padOutputsConnected.load(std::memory_order_acquire);
    const int mode = locked ? 0 : clampedMode(target[pMode]);
    // Voices of the old mode are cut at once, except those in the audition slot. The note stamps
    // go too, so that a mono release cannot return to a key pressed in the old mode.
    if (mode != currentMode) {
        for (auto& voice : voices)
            if (voice.note != -1 && voice.channel < auditionSlot)
                makeIdle(voice);
        for (int c = 0; c < auditionSlot; ++c)
            noteStamps[static_cast<std::size_t>(c)].fill(0);
        currentMode = mode;
    }
    // Set directly, not smoothed: a glide from 0 to 3 would pass through modes 1 and 2.
    smoothed[pMode] = mode;

    // Acts only where a request differs from the one already applied. A new non-zero request for a
    // sounding note sends a note off and then a note on, which restarts it; a request of 0 only
    // releases. The channel 1 in these messages has no effect, since the audition flag selects the
    // slot.
    for (int n = 0; n < 128; ++n) {
        const std::int32_t request = auditionRequest[static_cast<std::size_t>(n)].load(std::memory_order_acquire);
        std::int32_t& applied = auditionApplied[static_cast<std::size_t>(n)];
        if (request == applied)
            continue;
        if (applied != 0)
            handleMidiEvent(juce::MidiMessage::noteOff(1, n), true);
        if (request != 0)
            handleMidiEvent(juce::MidiMessage::noteOn(1, n, static_cast<juce::uint8>(100)), true);
        applied = request;
    }

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    for (int j = 0; j < frames; ++j) {
        stepSmoothedValues();
        // Events take effect before their own sample is rendered, so notes start at their exact
        // position in the block.
        while (event != eventsEnd && (*event).samplePosition <= j) {
            handleMidiEvent((*event).getMessage(), false);
            ++event;
        }
        // One phase shared by all voices; it also runs while nothing sounds, so a new note does
        // not restart the motion.
        motionPhase = wrap(motionPhase + value(pLfoRate) / sampleRate);

        for (std::size_t index = 0; index < voices.size(); ++index) {
            SoundLabVoice& voice = voices[index];
            if (voice.note == -1)
                continue;
            const bool drum = voice.mode == 0;
            // The spread of a note and the gains of a pan are kept while they hold.
            PanMemory& memory = panMemory[index];
            if (!drum && voice.note != memory.note) {
                memory.note = voice.note;
                // Depends on the note number alone, so a repeated note keeps its place in the
                // stereo field while different notes land in different places. The width parameter
                // scales it.
                memory.spread = std::sin(voice.note * 2.3999632297);
            }
            const double voicePan = drum ? padValue(voice.pad, kPan) : memory.spread * value(pWidth);
            const auto slot = static_cast<std::size_t>(voice.channel);
            const double p = std::clamp(voicePan + pan[slot], -1.0, 1.0);
            if (!(p == memory.pan)) {
                memory.pan = p;
                // The squares of the two gains add up to 1, which keeps the power steady across
                // the field: 0 gives 0.707 on both sides, -1 gives 1 and 0.
                memory.left = std::sqrt((1.0 - p) / 2.0);
                memory.right = std::sqrt((1.0 + p) / 2.0);
            }
            const int pad = voice.pad;
            const bool midiChannel = voice.channel < auditionSlot;
            const double s = drum ? renderDrumVoice(voice) : renderSynthVoice(voice);
            const double g = s * volume[slot] * expression[slot];
            const auto l = static_cast<float>(g * memory.left);
            const auto r = static_cast<float>(g * memory.right);
            left[j] += l;
            right[j] += r;
            // MIDI hits go to their pad's pair as well as to the main mix. Auditions reach the pad
            // pair only while pad tracks are connected.
            if (drum && padFrames > 0 && (midiChannel || locked) && pad >= 0 && pad < 16) {
                padOutputs[static_cast<std::size_t>(pad * 2)][static_cast<std::size_t>(j)] += l;
                padOutputs[static_cast<std::size_t>(pad * 2 + 1)][static_cast<std::size_t>(j)] += r;
            }
        }
    }
}

void SoundLabEngine::releaseSynthVoice(SoundLabVoice& voice) noexcept
{
    voice.releaseStart = voice.level;
    voice.stage = 4;
    voice.stageSamples = 0;
}

// Auditions use a slot of their own for bend, volume, pedal and held notes, so MIDI channels and
// auditions do not affect each other. Messages are tested in a fixed order, and each branch
// returns.
void SoundLabEngine::handleMidiEvent(const juce::MidiMessage& message, bool audition) noexcept
{
    const int c = audition ? auditionSlot : std::clamp(message.getChannel() - 1, 0, 15);
    const auto slot = static_cast<std::size_t>(c);
    const int n = std::clamp(message.getNoteNumber(), 0, 127);
    // Ends the synth voices that only the pedal kept alive. Stage 4 is left out, because releasing
    // again would restart a fade already under way.
    auto releaseUnheld = [&] {
        for (auto& voice : voices)
            if (voice.note != -1 && voice.channel == c && voice.mode != 0 && !voice.held && voice.stage >= 1
                && voice.stage <= 3)
                releaseSynthVoice(voice);
    };

    // These two are controller messages themselves, so they are tested before isController would
    // take them. All sound off cuts the voices; all notes off sends synth voices into release and
    // lets drums ring out.
    if (message.isAllSoundOff() || message.isAllNotesOff()) {
        noteStamps[slot].fill(0);
        sustain[slot] = false;
        const bool soundOff = message.isAllSoundOff();
        for (auto& voice : voices) {
            if (voice.note == -1 || voice.channel != c)
                continue;
            if (soundOff) {
                makeIdle(voice);
                continue;
            }
            voice.held = false;
            if (voice.mode != 0 && voice.stage >= 1 && voice.stage <= 3)
                releaseSynthVoice(voice);
        }
        return;
    }
    if (message.isPitchWheel()) {
        // In semitones, as it is added to the note number: the lowest wheel value gives -2 and the
        // highest just under +2.
        pitchBend[slot] = static_cast<float>((message.getPitchWheelValue() - 8192) / 4096.0);
        return;
    }
    if (message.isController()) {
        const int v = std::clamp(message.getControllerValue(), 0, 127);
        switch (message.getControllerNumber()) {
        case 7:
            volume[slot] = static_cast<float>(v / 127.0);
            break;
        case 11:
            expression[slot] = static_cast<float>(v / 127.0);
            break;
        case 10:
            // 64 is the centre and 127 gives 1. A value of 0 would give -64/63, hence the clamp.
            pan[slot] = static_cast<float>(std::clamp((v - 64) / 63.0, -1.0, 1.0));
            break;
        case 64:
            sustain[slot] = v >= 64;
            if (v < 64)
                releaseUnheld();
            break;
        // Resets bend, expression and pedal but leaves volume and pan as they are.
        case 121:
            pitchBend[slot] = 0.0f;
            expression[slot] = 1.0f;
            sustain[slot] = false;
            releaseUnheld();
            break;
        default:
            break;
        }
        return;
    }
    // The argument makes a note on with velocity 0 count as a note off. The released key is erased
    // first, so the search below finds the most recent key still down, or -1 if there is none.
    if (message.isNoteOff(true)) {
        noteStamps[slot][static_cast<std::size_t>(n)] = 0;
        int newest = -1;
        std::uint64_t newestStamp = 0;
        for (int k = 0; k < 128; ++k)
            if (noteStamps[slot][static_cast<std::size_t>(k)] > newestStamp) {
                newestStamp = noteStamps[slot][static_cast<std::size_t>(k)];
                newest = k;
            }
        const bool mono = value(pMono) > 0.5;
        for (auto& voice : voices) {
            if (voice.note != n || voice.channel != c || !voice.held)
                continue;
            // In mono the voice moves to that key without restarting its envelope: hold 60, press
            // 64, release 64, and it returns to 60 with the velocity of 60.
            if (voice.mode != 0 && mono && newest >= 0) {
                voice.note = newest;
                voice.velocity = velocities[slot][static_cast<std::size_t>(newest)];
                continue;
            }
            voice.held = false;
            if (voice.mode != 0) {
                // With the pedal down the voice keeps sounding unheld; releaseUnheld ends it when
                // the pedal comes up.
                if (!sustain[slot])
                    releaseSynthVoice(voice);
            } else if (c == auditionSlot) {
                // Any fade below 1 starts the short ramp in renderDrumVoice. Drum hits played by
                // MIDI ignore the note off and run to the end of their decay.
                voice.fade = 0.999;
            }
        }
        return;
    }
    if (!message.isNoteOn())
        return;

    const int mode = clampedMode(smoothed[pMode]);
    // Drums answer only to the sixteen pad notes. Others return here, before they can change the
    // last note or the held-note stamps.
    if (mode == 0 && (n < 36 || n > 51))
        return;
    lastNote.exchange(n, std::memory_order_acq_rel);
    // Counts up before use, so a real stamp is at least 1 and 0 can mean "not held".
    ++noteCounter;
    noteStamps[slot][static_cast<std::size_t>(n)] = noteCounter;
    const float velocity = message.getFloatVelocity();
    velocities[slot][static_cast<std::size_t>(n)] = velocity;

    // Auditions and MIDI notes draw from separate ranges of voices, so neither can take a voice
    // from the other. Within the range, mono prefers the channel's sounding voice, then comes the
    // first idle one, and last the one with the oldest stamp.
    const int first = c == auditionSlot ? midiVoiceCount : 0;
    const int last = c == auditionSlot ? voiceCount : midiVoiceCount;
    const bool synthMono = mode != 0 && value(pMono) > 0.5;
    SoundLabVoice* chosen = nullptr;
    if (synthMono)
        for (int i = first; i < last && chosen == nullptr; ++i)
            if (voices[static_cast<std::size_t>(i)].note != -1 && voices[static_cast<std::size_t>(i)].channel == c)
                chosen = &voices[static_cast<std::size_t>(i)];
    for (int i = first; i < last && chosen == nullptr; ++i)
        if (voices[static_cast<std::size_t>(i)].note == -1)
            chosen = &voices[static_cast<std::size_t>(i)];
    if (chosen == nullptr) {
        chosen = &voices[static_cast<std::size_t>(first)];
        for (int i = first; i < last; ++i)
            if (voices[static_cast<std::size_t>(i)].stamp < chosen->stamp)
                chosen = &voices[static_cast<std::size_t>(i)];
    }

    // Equal temperament with note 69 at 440 Hz, so note 57 gives 220. The fine value is in cents,
    // hence the division by 100.
    const double f = 440.0 * std::pow(2.0, (value(pFine) / 100.0 + n + pitchBend[slot] - 69.0) / 12.0);
    SoundLabVoice& voice = *chosen;
    // Legato: a key pressed while another is held changes only pitch, velocity and stamp, so
    // envelope and phases run on. A voice already released, or one from another mode, is started
    // anew below.
    if (voice.note != -1 && voice.held && voice.channel == c && voice.mode == mode && synthMono) {
        voice.note = n;
        voice.velocity = velocity;
        voice.stamp = noteCounter;
        return;
    }

    makeIdle(voice);
    voice.note = n;
    voice.channel = c;
    voice.mode = mode;
    voice.pad = n - 36;
    voice.held = true;
    voice.stamp = noteCounter;
    voice.velocity = velocity;
    // A mono note with glide starts at the pitch of the channel's last started note and moves from
    // there. After a reset that pitch is 0, so the first note starts on its own pitch.
    voice.frequency = (synthMono && value(pGlide) > 0.001 && lastFrequency[slot] > 0.0) ? lastFrequency[slot] : f;
    lastFrequency[slot] = f;
    voice.stage = 1;
    voice.stageSamples = 0;

    channelNoteCount[slot] += 1;
    // Mixes the note, the channel's note count and the seed, so repeated hits get different noise,
    // while the same notes after a reset with the same seed get the same noise again. The unsigned
    // arithmetic is meant to wrap.
    const std::uint64_t mixed =
        (static_cast<std::uint64_t>(static_cast<std::int64_t>(n) * 101) - channelNoteCount[slot] * 0x61C8864Full)
        ^ seed.load(std::memory_order_acquire);
    voice.noiseState = static_cast<std::uint32_t>(mixed);
    // The generator in noiseSample can never leave 0 and would give a constant instead of noise.
    if (voice.noiseState == 0)
        voice.noiseState = 1;

    if (mode == 0) {
        // Group 0 means no choke. Otherwise other drum voices of the same group on this channel
        // fade out, including an earlier hit of the same pad, because voices are compared and not
        // pads.
        const int group = static_cast<int>(padValue(voice.pad, kChoke));
        if (group != 0)
            for (auto& other : voices)
                if (&other != &voice && other.note != -1 && other.mode == 0 && other.channel == c
                    && static_cast<int>(padValue(other.pad, kChoke)) == group)
                    other.fade = 0.999;
    }
}

// A 32-bit xorshift step, scaled so that the state 2^31 gives 0 and the extremes give about -1 and
// 1. Each call advances the voice's state, so call it once per sample.
double SoundLabEngine::noiseSample(SoundLabVoice& voice) noexcept
{
    std::uint32_t x = voice.noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    voice.noiseState = x;
    return static_cast<double>(static_cast<float>(static_cast<double>(x) * (1.0 / 2147483648.0) - 1.0));
}

// Produces one sample and advances the voice's phases, filter and clock by one step. The pad's
// type selects how tone and noise are combined; envelope, drive and gain are common to all types.
double SoundLabEngine::renderDrumVoice(SoundLabVoice& voice) noexcept
{
    const double t = voice.time;
    const double sr = sampleRate;
    const int p = std::clamp(voice.pad, 0, 15);
    const int m = std::clamp(static_cast<int>(std::lround(padValue(p, kType))), 0, 7);
    const double bend = pitchBend[static_cast<std::size_t>(voice.channel)];
    const double f0 = 440.0 * std::pow(2.0, (padValue(p, kFine) / 100.0 + padValue(p, kBody) + bend - 69.0) / 12.0);
    // The pitch starts above its base and falls back exponentially. With a drop of 12 it starts at
    // twice f0, and after one fall time it is about 1.29 times f0.
    const double e = std::exp(-t / std::max(padValue(p, kPitchFall), 0.001));
    const double h = f0 * std::pow(2.0, e * padValue(p, kPitchDrop) / 12.0);
    // The caps keep each step below half a cycle per sample, the limit above which a sine would
    // fold back to a lower pitch.
    voice.phase1 = wrap(voice.phase1 + std::min(h / sr, 0.42));
    voice.phase2 = wrap(voice.phase2 + std::min(1.57 * h / sr, 0.44));
    const double a = std::sin(twoPi * voice.phase1);
    const double b = std::sin(twoPi * voice.phase2);

    const double tone = padValue(p, kTone);
    const double noise = padValue(p, kNoise);
    const double w = noiseSample(voice);
    // Tone moves the split between low and high noise from 650 Hz at 0 to about 11.1 kHz at 1. The
    // cap matters only at low sample rates. What the low-pass leaves over serves as the high part.
    const double fc = std::min(650.0 * std::pow(2.0, 4.1 * tone), 0.4 * sr);
    voice.noiseLowpass += (w - voice.noiseLowpass) * (1.0 - std::exp(-twoPi * fc / sr));
    const double hp = w - voice.noiseLowpass;
    const double N = noise * hp;
    const double e5 = std::exp(-t / 0.05);

    double body = 0.0;
    switch (m) {
    case 0:
        body = std::sin(2.0 * twoPi * voice.phase1) * tone * 0.14 * e5 + a + std::exp(-t / 0.008) * N;
        break;
    case 1:
        body = e5 * (0.25 * b + 0.8 * a) * (1.0 - noise) + voice.noiseLowpass * noise * 1.6;
        break;
    case 2: {
        // Three short bursts start at 0, 10 and 21 ms and die away within a few milliseconds each,
        // over a steady floor of 0.45.
        double burst = 0.45;
        for (const double ti : {0.0, 0.010, 0.021})
            if (t >= ti)
                burst += std::exp(-(t - ti) / 0.0035);
        body = ((1.0 - noise) * hp + voice.noiseLowpass * noise) * burst;
        break;
    }
    case 3:
    case 7: {
        // The ratios are not whole numbers, so the six sines do not blend into one clear pitch.
        // They follow f0 and not h, so the pitch drop has no effect on these types.
        static constexpr double ratios[6] = {1.0, 1.342, 1.789, 2.147, 2.731, 3.193};
        double sum = 0.0;
        for (std::size_t i = 0; i < 6; ++i) {
            voice.metalPhases[i] = wrap(voice.metalPhases[i] + std::min(f0 * ratios[i] / sr, 0.44));
            sum += std::sin(twoPi * voice.metalPhases[i]);
        }
        body = sum * (1.0 - noise) * 0.16 + 0.9 * N;
        break;
    }
    case 4:
        body = std::exp(-t / 0.02) * N + (tone * 0.15 * b + a);
        break;
    case 5:
        body = 0.4 * b + 0.55 * a + 0.2 * N;
        break;
    default:
        body = (0.3 * b + 0.6 * a) * (1.0 - noise) + N;
        break;
    }
    body += std::exp(-t / 0.002) * hp * padValue(p, kTransient) * 0.3;

    // At the end of the decay time the level is e^-6, about -52 dB. The second factor rises within
    // about half a millisecond, so the hit does not start with a click.
    const double env = std::exp(-6.0 * t / std::max(padValue(p, kDecay), 0.015)) * (1.0 - std::exp(-t / 0.0005));
    // A linear ramp of 4 ms, 192 samples at 48000 Hz, started by a choke or by the end of an
    // audition.
    if (voice.fade < 1.0)
        voice.fade = std::max(0.0, voice.fade - 1.0 / (0.004 * sr));
    voice.time += 1.0 / sr;
    // Drive is in decibels: 20 gives a factor of 10 into the saturator. Dividing by the square
    // root afterwards takes back half of those decibels, so more drive is not simply louder.
    const double D = std::pow(10.0, padValue(p, kDrive) / 20.0);
    const double y = voice.saturator.process(D * body);
    const double result =
        std::pow(voice.velocity, 1.25) * (y / std::sqrt(D)) * env * padValue(p, kGain) * value(pOutput) * voice.fade;
    // The envelope is 0 at the very first sample, so the test on it waits until 20 ms have passed;
    // without that, a hit would end as it starts. No hit lasts longer than six seconds.
    if ((env < 1e-7 && t > 0.02) || voice.fade <= 0.0 || t > 6.0)
        voice.note = -1;
    return result;
}

// The whole part of the shape picks a wave and the fraction blends in the next one: 1.25 is 75% of
// wave 1 and 25% of wave 2. At a whole number the second wave is not computed.
double SoundLabEngine::morphedOscillator(double shape, double phase, double increment) noexcept
{
    const double s = std::clamp(std::floor(shape), 0.0, 3.0);
    const double x = std::clamp(shape - s, 0.0, 1.0);
    const int k = static_cast<int>(s);
    const double lower = bandLimitedWave(k, phase, increment, 0.5);
    if (x == 0.0)
        return lower;
    return lower * (1.0 - x) + bandLimitedWave(std::min(k + 1, 3), phase, increment, 0.5) * x;
}

// Advances the envelope, then pitch, oscillators, filter and drive, by one sample. Stages 1 to 4
// are attack, decay, sustain and release; the phase and filter state live in the voice, so it must
// be called once per sample.
double SoundLabEngine::renderSynthVoice(SoundLabVoice& voice) noexcept
{
    const double sr = sampleRate;
    bool ends = false;
    const auto count = static_cast<double>(voice.stageSamples);
    switch (voice.stage) {
    case 0:
        voice.note = -1;
        return 0.0;
    case 1: {
        // Aims slightly above 1 so that the curve arrives in finite time: from 0, after L samples
        // the level is 1.0001 * 0.9999, practically 1, and is then set to exactly 1. L is at least
        // 1, so a time of 0 ends the stage after one sample.
        const double L = std::max(value(pAttack) * sr, 1.0);
        voice.level += (1.0 - std::exp(-9.210340371976184 / L)) * (1.0001 - voice.level);
        if (++voice.stageSamples >= L) {
            voice.level = 1.0;
            voice.stage = 2;
            voice.stageSamples = 0;
        }
        break;
    }
    case 2: {
        const double L = std::max(value(pDecay) * sr, 1.0);
        const double s = value(pSustain);
        // After L samples one thousandth of the distance is left. With a sustain of 0.5 the level
        // reaches 0.5005 and is then set to 0.5.
        voice.level = s + (1.0 - s) * std::exp(-6.907755278982137 * count / L);
        if (++voice.stageSamples >= L) {
            voice.level = s;
            voice.stage = 3;
            voice.stageSamples = 0;
        }
        break;
    }
    case 3:
        voice.level = value(pSustain);
        break;
    default: {
        const double L = std::max(value(pRelease) * sr, 1.0);
        // Falls to 1/100000 of the starting level, -100 dB, over the release time. The end is only
        // noted here, so that this last sample is still rendered.
        voice.level = voice.releaseStart * std::exp(-11.512925464970229 * count / L);
        if (++voice.stageSamples >= L || voice.level < 1e-7)
            ends = true;
        break;
    }
    }

    const double bend = pitchBend[static_cast<std::size_t>(voice.channel)];
    const double f = 440.0 * voice.pitchMemo((value(pFine) / 100.0 + voice.note + bend - 69.0) / 12.0, [](double x) {
        return std::pow(2.0, x);
    });
    const double glide = value(pGlide);
    if (value(pMono) > 0.5 && glide > 0.001) {
        // The glide time is a time constant: after it, about 63% of the distance in Hz is covered.
        const double a = std::exp(-1.0 / (glide * sr));
        voice.frequency = a * (voice.frequency - f) + f;
    } else {
        voice.frequency = f;
    }
    const double t = voice.time;
    // Without a pitch drop the factor is 2^(e * 0) = 1 whatever e is.
    double drop = 1.0;
    if (value(pPitchDrop) != 0.0) {
        const double e = std::exp(-t / std::max(value(pPitchDecay), 0.001));
        drop = std::pow(2.0, e * value(pPitchDrop) / 12.0);
    }
    // Steps are in cycles per sample and are held below one half. Detune is in cents, so 1200
    // would put the second oscillator an octave above the first.
    const double i1 = std::min(drop * voice.frequency / sr, 0.42);
    const double i2 =
        std::min(voice.detuneMemo(value(pDetune) / 1200.0, [](double x) { return std::pow(2.0, x); }) * i1, 0.44);
    voice.phase1 = wrap(voice.phase1 + i1);
    voice.phase2 = wrap(voice.phase2 + i2);
    // The sub runs an octave below on its own phase; half of phase1 would jump each time phase1
    // wraps.
    voice.subPhase = wrap(voice.subPhase + i1 / 2.0);
    const double w = noiseSample(voice);
    const double blend = value(pBlend);
    double source = morphedOscillator(value(pWave1), voice.phase1, i1) * (1.0 - blend)
        + morphedOscillator(value(pWave2), voice.phase2, i2) * blend + std::sin(twoPi * voice.subPhase) * value(pSub)
        + w * value(pNoise) * 0.15;
    // Mode 1 adds a second and third harmonic. Each fades out as its step nears half a cycle: with
    // i1 at 0.215 the second harmonic is at 0.43 and plays at half strength.
    if (voice.mode == 1) {
        const double theta = twoPi * voice.phase1;
        const double tone = value(pTone);
        source += std::sin(2.0 * theta) * tone * 0.24 * std::clamp((0.46 - 2.0 * i1) / 0.06, 0.0, 1.0)
            + std::sin(3.0 * theta) * tone * 0.09 * std::clamp((0.46 - 3.0 * i1) / 0.06, 0.0, 1.0);
    }

    // No depth or no envelope amount: their terms are exactly 1 and 0.
    const double motion =
        value(pLfoDepth) != 0.0 ? std::pow(2.0, std::sin(twoPi * motionPhase) * value(pLfoDepth)) : 1.0;
    const double sweep =
        value(pFilterEnv) != 0.0 ? std::exp(-t / std::max(value(pFilterDecay), 0.01)) * value(pFilterEnv) : 0.0;
    // The motion works in octaves, so a depth of 1 swings the cutoff between half and double,
    // while the envelope adds Hz. The upper clamp keeps tan below its pole at half the sample
    // rate.
    const double cutoff = std::clamp(motion * (sweep + value(pCutoff)), 10.0, 0.45 * sr);
    const double g = voice.tanMemo(cutoff, [sr](double x) { return std::tan(3.141592653589793 * x / sr); });
    // The damping is the inverse of the filter's Q: a resonance of 0 gives Q 0.707, and 1 gives
    // about 4.2.
    const double k = 1.0 / std::clamp(0.707 + 3.5 * value(pResonance), 0.5, 12.0);
    const double h = 1.0 / (1.0 + k * g + g * g);
    // A state-variable filter step that solves its feedback directly. Each state is renewed only
    // after the output that needs its old value, so the order of these lines must stay.
    const double hp = (source - (k + g) * voice.filterS1 - voice.filterS2) * h;
    const double bp = g * hp + voice.filterS1;
    voice.filterS1 = bp + g * hp;
    const double lp = g * bp + voice.filterS2;
    voice.filterS2 = lp + g * bp;

    voice.time += 1.0 / sr;
    const double D = voice.driveMemo(value(pDrive) / 20.0, [](double x) { return std::pow(10.0, x); });
    const double y = voice.saturator.process(D * lp);
    const double result = voice.velocityMemo(voice.velocity, [](double x) { return std::pow(x, 1.2); })
        * (y / voice.driveRootMemo(D, [](double x) { return std::sqrt(x); })) * voice.level * value(pOutput);
    // Freed only after the last sample is computed; the note of -1 makes processBlock skip the
    // voice and lets a new note take it.
    if (ends) {
        voice.level = 0.0;
        voice.stage = 0;
        voice.note = -1;
    }
    return result;
}

} // namespace velmora
