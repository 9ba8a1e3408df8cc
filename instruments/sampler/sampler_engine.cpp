/*
 * Plays recorded samples through a fixed set of voices, either one source across the keyboard or a
 * rack of pads. Note and controller calls only change voice state; render then advances every
 * sounding voice frame by frame and adds it to the caller's buffers. A voice is in use exactly
 * while its slot pointer is set, and that pointer refers into the engine's own settings, which
 * therefore must not change while voices sound. Song notes and auditioned notes use separate
 * pools, and interrupted voices move to a further set of tails to fade out. One rising stamp
 * counter orders voices and held notes by age.
 */
#include "instruments/sampler/sampler_engine.h"

#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {
namespace {

constexpr double pi = 3.14159265358979323846;

// Keys from samplerAuditionKeyBase upwards count as auditions; lower ones, including -1, belong to
// the note pool.
bool isAudition(std::int32_t channelKey) noexcept
{
    return channelKey >= samplerAuditionKeyBase;
}

// Voices [first, last) and held entries [heldFirst, heldLast) of a key's pool.
struct Pool {
    std::size_t first;
    std::size_t last;
    std::size_t heldFirst;
    std::size_t heldLast;
};

// The two pools never overlap, so voice stealing, choke groups and mono handling for an audition
// cannot disturb song notes, nor the reverse. The note pool owns the first 128 held entries and
// the audition pool the rest.
Pool poolOf(std::int32_t channelKey) noexcept
{
    if (isAudition(channelKey))
        return {SamplerEngine::notePoolSize, SamplerEngine::voiceCount, 128, SamplerEngine::heldCount};
    return {0, SamplerEngine::notePoolSize, 0, 128};
}

// Returns an exclusive end. An endFrame of 0 means the whole recording, and a slot without a
// recording gives 0.
std::uint64_t effectiveEndOf(const SamplerSource& slot) noexcept
{
    if (slot.asset == nullptr)
        return 0;
    return slot.endFrame == 0 ? audioAssetFrameCount(*slot.asset) : slot.endFrame;
}

} // namespace

// Works on its own copy of the settings in a fixed order: record the trims, validate and cut each
// slot, then measure the ends. Use makeSamplerEngine to create an engine, as it also validates the
// settings as a whole and the output rate.
SamplerEngine::SamplerEngine(const SamplerSettings& source, double rate) : settings(source), outputRate(rate)
{
    // Trim flags describe the window inside the recorded sample, so they are taken
    // before the slot is cut down to just its window.
    auto trimOf = [](const SamplerSource& slot) {
        Trim trim;
        if (slot.asset != nullptr) {
            // With a recording of 48000 frames and a window from 0 to 24000, only the end counts
            // as trimmed.
            trim.startTrimmed = slot.startFrame != 0;
            trim.endTrimmed = effectiveEndOf(slot) < audioAssetFrameCount(*slot.asset);
        }
        return trim;
    };
    // Checked before the loops below, which index the fixed arrays by pad number.
    if (settings.pads.size() > padTrims.size())
        throw std::invalid_argument("A drum rack supports 16 pads.");
    mainTrim = trimOf(settings.source);
    for (std::size_t i = 0; i < settings.pads.size(); ++i)
        padTrims[i] = trimOf(settings.pads[i].source);

    validateSamplerSlots(settings.source);
    makeSamplerSlotSelfContained(settings.source);
    for (SamplerPad& pad : settings.pads) {
        validateSamplerSlots(pad.source);
        makeSamplerSlotSelfContained(pad.source);
    }

    // Measured after the slots were cut, since the frame numbers must match the audio that is
    // played. Entry 0 is the main source and entry 1 + i is pad i.
    slotEnds[0] = effectiveEndOf(settings.source);
    for (std::size_t i = 0; i < settings.pads.size(); ++i)
        slotEnds[1 + i] = effectiveEndOf(settings.pads[i].source);
}

std::unique_ptr<SamplerEngine> makeSamplerEngine(const SamplerSettings& settings, double outputRate)
{
    validateSampler(settings);
    // The explicit finite test catches NaN, which would pass both range comparisons. The rate is
    // later used as a divisor for pitch and envelope time.
    if (!std::isfinite(outputRate) || outputRate < 8000.0 || outputRate > 192000.0)
        throw std::invalid_argument("Sampler output rate must be 8–192 kHz.");
    return std::make_unique<SamplerEngine>(settings, outputRate);
}

// Three milliseconds, or 144 frames at 48 kHz. The lower bound of 1 keeps the length usable as a
// divisor.
double SamplerEngine::fastReleaseLength() const noexcept
{
    return std::max(1.0, 0.003 * outputRate);
}

// Slot index -1 stands for the main source and maps to entry 0; pad 0 maps to entry 1.
std::uint64_t SamplerEngine::effectiveEnd(std::int32_t slotIndex) const noexcept
{
    return slotEnds[static_cast<std::size_t>(slotIndex + 1)];
}

// The release falls from the level reached so far, so a note let go during its attack does not
// jump up first. Callers check that the voice is not releasing already, because a second call
// would start the countdown again. The length must be at least 1, as renderVoice divides by it.
void SamplerEngine::startRelease(Voice& voice, double length) noexcept
{
    voice.releasing = true;
    voice.releaseStartLevel = voice.level;
    voice.releaseCounter = 0;
    voice.releaseLength = length;
}

// Finds the slot, records the note if play is mono, applies the choke group, and then either bends
// a sounding voice to the new pitch or starts a voice afresh. Notes out of range or without a
// sample are ignored before any state changes. stopNote also calls this to return to an earlier
// held note.
void SamplerEngine::startNote(std::int32_t note, std::int32_t velocity, std::int32_t channelKey) noexcept
{
    // Velocity 0 is a note-off, as in MIDI, and must be handled before the range check rejects it.
    if (velocity == 0) {
        stopNote(note, channelKey, false);
        return;
    }
    if (note < 0 || note > 127 || velocity < 1 || velocity > 127)
        return;

    const SamplerSource* slot = nullptr;
    std::int32_t slotIndex = -1;
    bool oneShot = false;
    // In a rack the first pad with this note wins and an unassigned note finds no slot. Otherwise
    // every note plays the main source at its own pitch.
    if (settings.type == 1) {
        for (std::size_t i = 0; i < settings.pads.size(); ++i) {
            if (settings.pads[i].note == note) {
                slot = &settings.pads[i].source;
                slotIndex = static_cast<std::int32_t>(i);
                oneShot = settings.pads[i].oneShot;
                break;
            }
        }
    } else {
        slot = &settings.source;
    }
    if (slot == nullptr || slot->asset == nullptr)
        return;

    const Pool pool = poolOf(channelKey);
    const bool mono = monoPlay();

    if (mono) {
        // The same note on the same key reuses its entry even when inactive, so a note is not
        // listed twice. After that an inactive entry is taken, and if the pool is full, the one
        // with the lowest stamp is given up.
        HeldNote* entry = nullptr;
        for (std::size_t i = pool.heldFirst; i < pool.heldLast && entry == nullptr; ++i)
            if (held[i].note == note && held[i].channelKey == channelKey)
                entry = &held[i];
        for (std::size_t i = pool.heldFirst; i < pool.heldLast && entry == nullptr; ++i)
            if (!held[i].active)
                entry = &held[i];
        if (entry == nullptr) {
            entry = &held[pool.heldFirst];
            for (std::size_t i = pool.heldFirst; i < pool.heldLast; ++i)
                if (held[i].stamp < entry->stamp)
                    entry = &held[i];
        }
        entry->note = note;
        entry->velocity = velocity;
        entry->channelKey = channelKey;
        entry->stamp = ++stampCounter;
        entry->active = true;
    }

    // Releases the group's sounding voices in this pool, including an earlier hit of the same
    // slot. As this precedes the search below, a voice choked here counts as releasing and is not
    // picked as the sounding one.
    if (slot->chokeGroup != 0) {
        for (std::size_t i = pool.first; i < pool.last; ++i) {
            Voice& other = voices[i];
            if (other.slot != nullptr && other.slot->chokeGroup == slot->chokeGroup && !other.releasing)
                startRelease(other, fastReleaseLength());
        }
    }

    Voice* sounding = nullptr;
    if (mono) {
        for (std::size_t i = pool.first; i < pool.last && sounding == nullptr; ++i)
            if (voices[i].slot != nullptr && !voices[i].releasing)
                sounding = &voices[i];
    }

    // Source frames to advance per output frame. One octave above the root with a 44.1 kHz sample
    // and 48 kHz output gives 2 * 44100 / 48000 = 1.8375.
    const double step = std::pow(2.0, (static_cast<double>(note) - slot->rootNote + slot->tune + bend) / 12.0)
        * static_cast<double>(slot->asset->sampleRate) / outputRate;

    // Legato keeps the voice's sample position and envelope running and changes only pitch,
    // velocity and note, so the attack is not heard again.
    if (sounding != nullptr && settings.legato) {
        sounding->note = note;
        sounding->channelKey = channelKey;
        sounding->targetStep = step;
        sounding->velocityGain = static_cast<float>(velocity) / 127.0f;
        // The glide is linear in step: 0.1 seconds at 48 kHz is spread over 4800 frames. A time
        // shorter than one frame truncates to 0 and jumps at once, which also avoids dividing by
        // zero.
        const auto length = static_cast<std::uint64_t>(static_cast<double>(settings.portamento) * outputRate);
        if (length != 0) {
            sounding->glideIncrement = (step - sounding->step) / static_cast<double>(length);
            sounding->glideSamplesLeft = length;
        } else {
            sounding->step = step;
            sounding->glideIncrement = 0.0;
            sounding->glideSamplesLeft = 0;
        }
        sounding->keyDown = true;
        return;
    }

    // Mono play without legato restarts the sounding voice; otherwise a free voice is looked for.
    Voice* chosen = sounding;
    if (chosen == nullptr) {
        // The voice setting limits song notes only, with at least one voice; auditions may use
        // their whole pool.
        const std::size_t last = isAudition(channelKey)
            ? pool.last
            : std::min(pool.last, static_cast<std::size_t>(std::max(1, settings.voices)));
        for (std::size_t i = pool.first; i < last && chosen == nullptr; ++i)
            if (voices[i].slot == nullptr)
                chosen = &voices[i];
        // With no free voice, the one started longest ago is taken, whether or not it is already
        // releasing.
        if (chosen == nullptr) {
            chosen = &voices[pool.first];
            for (std::size_t i = pool.first; i < last; ++i)
                if (voices[i].stamp < chosen->stamp)
                    chosen = &voices[i];
        }
    }

    // A stolen or retriggered voice that is still sounding fades out in a tail
    // voice rather than clicking off.
    if (chosen->slot != nullptr && chosen->elapsed >= 1 && chosen->level > 0.0f) {
        // Takes a free tail, or the one with the lowest stamp if all are busy. The copy keeps the
        // voice's position, pitch and stamp and so continues without a break.
        Voice* tail = nullptr;
        for (Voice& candidate : tails)
            if (candidate.slot == nullptr) {
                tail = &candidate;
                break;
            }
        if (tail == nullptr) {
            tail = &tails[0];
            for (Voice& candidate : tails)
                if (candidate.stamp < tail->stamp)
                    tail = &candidate;
        }
        *tail = *chosen;
        // Tails lie outside the voices array, so note-offs, chokes and the pedal no longer reach
        // them. They simply run out their release, though pitch bend still applies to them.
        tail->channelKey = -1;
        tail->keyDown = false;
        const double fast = fastReleaseLength();
        if (tail->releasing) {
            // A release already under way is shortened only if more than the fast length is left.
            // Halfway through 4800 frames from level 1, it restarts at 0.5 and ends within the
            // fast length; with 100 frames left at 48 kHz it is left alone.
            if (tail->releaseLength - static_cast<double>(tail->releaseCounter) > fast) {
                const double reached = tail->releaseStartLevel
                    * std::max(0.0, 1.0 - static_cast<double>(tail->releaseCounter) / tail->releaseLength);
                tail->releaseStartLevel = static_cast<float>(reached);
                tail->releaseCounter = 0;
                tail->releaseLength = fast;
            }
        } else {
            startRelease(*tail, fast);
        }
    }

    Voice& voice = *chosen;
    const Trim& trim = slotIndex < 0 ? mainTrim : padTrims[static_cast<std::size_t>(slotIndex)];
    // Clears envelope, glide and release state from the previous note. This has to follow the copy
    // into the tail, which still needs that state.
    voice = Voice{};
    voice.slot = slot;
    voice.slotIndex = slotIndex;
    voice.note = note;
    voice.channelKey = channelKey;
    // The end is exclusive, so reverse playback begins on the frame before it.
    voice.position =
        slot->reverse ? static_cast<double>(effectiveEnd(slotIndex)) - 1.0 : static_cast<double>(slot->startFrame);
    voice.step = step;
    voice.targetStep = step;
    voice.velocityGain = static_cast<float>(velocity) / 127.0f;
    voice.stamp = ++stampCounter;
    voice.keyDown = true;
    voice.oneShot = oneShot;
    // The fade belongs to the edge where playback stops, which for reverse playback is the start
    // of the window.
    voice.endFade = slot->reverse ? trim.startTrimmed : trim.endTrimmed;
}

// An ordinary note-off (exact false) respects the pedal and one-shot pads, and takes channelKey -1
// as any key. With exact true the key must match literally, and the voice is released in spite of
// pedal and one-shot.
void SamplerEngine::stopNote(std::int32_t note, std::int32_t channelKey, bool exact) noexcept
{
    const bool mono = monoPlay();
    if (mono) {
        for (HeldNote& entry : held) {
            if (entry.note != note || (channelKey != -1 && entry.channelKey != channelKey))
                continue;
            // Emptying the entry also resets its stamp, so holdNote cannot bring it back. An
            // ordinary note-off leaves note and stamp in place and only marks the entry inactive.
            if (exact)
                entry = HeldNote{};
            else
                entry.active = false;
        }
    }

    for (std::size_t i = 0; i < voiceCount; ++i) {
        Voice& voice = voices[i];
        if (voice.slot == nullptr || voice.note != note)
            continue;
        if (exact ? voice.channelKey != channelKey : (channelKey != -1 && voice.channelKey != channelKey))
            continue;
        voice.keyDown = false;
        // When a mono note ends, the most recently pressed note still held in the same pool sounds
        // again with its stored velocity. The released note was marked inactive above, so it
        // cannot be chosen itself.
        if (mono && !voice.releasing) {
            const Pool pool = poolOf(voice.channelKey);
            const HeldNote* newest = nullptr;
            for (std::size_t h = pool.heldFirst; h < pool.heldLast; ++h)
                if (held[h].active && (newest == nullptr || held[h].stamp > newest->stamp))
                    newest = &held[h];
            if (newest != nullptr) {
                // Copy: starting the note rewrites the entry it came from.
                const HeldNote back = *newest;
                startNote(back.note, back.velocity, back.channelKey);
                // startNote may have reused this very voice, and carrying on would release the
                // note it has just started.
                continue;
            }
        }
        // The voice sounds on with its key marked as up. Lifting the pedal releases it later,
        // while a one-shot pad plays to its end.
        if (!exact && (voice.oneShot || sustainPedal))
            continue;
        if (!voice.releasing)
            startRelease(voice, std::max(1.0, static_cast<double>(voice.slot->release) * outputRate));
    }
}

// Like the other static calls, this takes the owning pointer so that an absent engine makes the
// call do nothing.
void SamplerEngine::noteOn(std::unique_ptr<SamplerEngine>& engine, std::int32_t note, std::int32_t velocity,
                           std::int32_t channelKey) noexcept
{
    if (engine)
        engine->startNote(note, velocity, channelKey);
}

void SamplerEngine::noteOff(std::unique_ptr<SamplerEngine>& engine, std::int32_t note, std::int32_t channelKey) noexcept
{
    if (engine)
        engine->stopNote(note, channelKey, false);
}

// Ends the note at once for exactly this key, even under the pedal or on a one-shot pad; the voice
// still goes through its normal release time.
void SamplerEngine::releaseNote(std::unique_ptr<SamplerEngine>& engine, std::int32_t note,
                                std::int32_t channelKey) noexcept
{
    if (engine)
        engine->stopNote(note, channelKey, true);
}

// Marks a note as pressed again without restarting it, for instance one kept sounding by the pedal
// after its note-off. It starts no voice and does not revive one that is already releasing.
void SamplerEngine::holdNote(std::unique_ptr<SamplerEngine>& engine, std::int32_t note,
                             std::int32_t channelKey) noexcept
{
    if (!engine)
        return;
    SamplerEngine& self = *engine;
    // Only entries that still hold the note: an emptied or unused entry (stamp 0)
    // reads as note 0 on key -1 and must not come back as a held note.
    if (self.monoPlay())
        for (HeldNote& entry : self.held)
            if (entry.stamp != 0 && entry.note == note && entry.channelKey == channelKey)
                entry.active = true;
    for (Voice& voice : self.voices)
        if (voice.slot != nullptr && voice.note == note && voice.channelKey == channelKey && !voice.releasing)
            voice.keyDown = true;
}

// Handles the MIDI controllers for volume (7), expression (11), sustain pedal (64), all sound off
// (120) and all notes off (123), and ignores the rest. Values outside 0 to 127 are clamped first.
void SamplerEngine::controllerChange(std::unique_ptr<SamplerEngine>& engine, std::int32_t controller,
                                     std::int32_t value) noexcept
{
    if (!engine)
        return;
    SamplerEngine& self = *engine;
    value = std::clamp(value, 0, 127);
    switch (controller) {
    case 7:
        self.volume = static_cast<float>(value) / 127.0f;
        break;
    case 11:
        self.expression = static_cast<float>(value) / 127.0f;
        break;
    case 64: {
        const bool down = value >= 64;
        const bool wasDown = self.sustainPedal;
        self.sustainPedal = down;
        // Only the change from down to up releases voices, and only those whose key is up. Keys
        // still pressed keep sounding, and one-shot pads play on.
        if (wasDown && !down)
            for (Voice& voice : self.voices)
                if (voice.slot != nullptr && !voice.keyDown && !voice.oneShot && !voice.releasing)
                    self.startRelease(voice, std::max(1.0, static_cast<double>(voice.slot->release) * self.outputRate));
        break;
    }
    case 120:
        allSoundOff(engine);
        break;
    case 123:
        // Held notes are cleared so that mono play does not return to one of them later. With the
        // pedal down the voices wait for it to be lifted; with it up, one-shot pads are released
        // too.
        for (HeldNote& entry : self.held)
            entry.active = false;
        for (Voice& voice : self.voices) {
            voice.keyDown = false;
            if (!self.sustainPedal && voice.slot != nullptr && !voice.releasing)
                self.startRelease(voice, std::max(1.0, static_cast<double>(voice.slot->release) * self.outputRate));
        }
        break;
    default:
        break;
    }
}

// Retunes sounding voices by the ratio between the new and old bend instead of recomputing their
// pitch. Going from +2 to 0 semitones multiplies each step by 2^(-2/12), about 0.891. Step, target
// and glide increment are scaled alike, so a glide still arrives on its target after the same
// number of frames.
void SamplerEngine::setPitchBend(std::unique_ptr<SamplerEngine>& engine, float semitones) noexcept
{
    if (!engine || !std::isfinite(semitones))
        return;
    SamplerEngine& self = *engine;
    const float next = std::clamp(semitones, -48.0f, 48.0f);
    const double factor = std::pow(2.0, (static_cast<double>(next) - self.bend) / 12.0);
    auto retune = [factor](Voice& voice) {
        if (voice.slot == nullptr)
            return;
        voice.step *= factor;
        voice.targetStep *= factor;
        voice.glideIncrement *= factor;
    };
    for (Voice& voice : self.voices)
        retune(voice);
    for (Voice& voice : self.tails)
        retune(voice);
    // Stored last, because the factor above needs the previous bend. New notes read it in
    // startNote.
    self.bend = next;
}

// Silences everything immediately, tails included, with no release or fade. Bend, volume and
// expression survive; reset restores those as well.
void SamplerEngine::allSoundOff(std::unique_ptr<SamplerEngine>& engine) noexcept
{
    if (!engine)
        return;
    SamplerEngine& self = *engine;
    self.voices.fill(Voice{});
    self.tails.fill(Voice{});
    self.held.fill(HeldNote{});
    self.sustainPedal = false;
}

void SamplerEngine::reset(std::unique_ptr<SamplerEngine>& engine) noexcept
{
    if (!engine)
        return;
    allSoundOff(engine);
    engine->bend = 0.0f;
    engine->volume = 1.0f;
    engine->expression = 1.0f;
}

// Adds to the buffers without clearing them, so the caller must supply silence or audio to mix
// onto. A null output list is treated as empty whatever its count says.
void SamplerEngine::render(std::unique_ptr<SamplerEngine>& engine, float* left, float* right, std::uint32_t frames,
                           const SamplerPadOutput* outputs, std::uint32_t outputCount) noexcept
{
    if (engine && left != nullptr && right != nullptr && frames != 0)
        engine->renderAll(left, right, frames, outputs, outputs == nullptr ? 0 : outputCount);
}

// Passes no pad outputs, so pads with an output of their own also land in the main mix.
void SamplerEngine::renderMix(std::unique_ptr<SamplerEngine>& engine, float* left, float* right,
                              std::uint32_t frames) noexcept
{
    if (engine && left != nullptr && right != nullptr && frames != 0)
        engine->renderAll(left, right, frames, nullptr, 0);
}

void SamplerEngine::renderAll(float* left, float* right, std::uint32_t frames, const SamplerPadOutput* outputs,
                              std::uint32_t outputCount) noexcept
{
    for (Voice& voice : voices)
        if (voice.slot != nullptr)
            renderVoice(voice, left, right, frames, outputs, outputCount);
    for (Voice& voice : tails)
        if (voice.slot != nullptr)
            renderVoice(voice, left, right, frames, outputs, outputCount);
}

// Adds one voice to the buffers and frees it when its release or its sample runs out. Each frame
// goes through loop wrap, end check, envelope, interpolation and then the advance, so the position
// is checked before a sample is read.
void SamplerEngine::renderVoice(Voice& voice, float* left, float* right, std::uint32_t frames,
                                const SamplerPadOutput* outputs, std::uint32_t outputCount) noexcept
{
    const SamplerSource& slot = *voice.slot;
    const AudioAsset& asset = *slot.asset;
    const double start = static_cast<double>(slot.startFrame);
    const std::uint64_t endFrame = effectiveEnd(voice.slotIndex);
    const double end = static_cast<double>(endFrame);
    const double loopStart = static_cast<double>(slot.loopStart);
    const double loopEnd = static_cast<double>(slot.loopEnd);
    // A mono recording feeds its one channel to both sides; channels beyond the second are not
    // read.
    const std::uint32_t rightChannel = asset.channels > 1 ? 1u : 0u;

    // Only a window cut out of a longer recording needs a fade where it stops. Its
    // length follows the step of each frame, so a run of frames sounds exactly as
    // the same frames rendered one call each (the track renderer renders the runs
    // between its events), also while a glide changes the step.
    const bool fadeAtCut = !slot.loop && voice.endFade;
    // The fade lasts a sixteenth of the window's playing time, but at most 2 ms. At step 1 and 48
    // kHz, a window of 48000 frames gets 96 frames and one of 800 gets 50. The tiny lower bound on
    // the step prevents division by zero.
    const auto fadeLength = [&](double step) {
        return std::min(std::floor((end - start) / std::max(step, 1e-9) * 0.0625), outputRate * 0.002);
    };
    double fadeStep = voice.step;
    double fade = fadeAtCut ? fadeLength(fadeStep) : 0.0;

    // Redirects the voice to the output whose key is the pad's note, or 128 for the main source.
    // Without a match that has both buffers, the voice stays in the main mix.
    if (!slot.output.empty()) {
        const std::int32_t key =
            voice.slotIndex < 0 ? 128 : settings.pads[static_cast<std::size_t>(voice.slotIndex)].note;
        const std::uint32_t searched = std::min<std::uint32_t>(outputCount, 17);
        for (std::uint32_t i = 0; i < searched; ++i) {
            if (outputs[i].key == key && outputs[i].left != nullptr && outputs[i].right != nullptr) {
                left = outputs[i].left;
                right = outputs[i].right;
                break;
            }
        }
    }

    const double weight = static_cast<double>(voice.velocityGain) * slot.gain * volume * expression;
    // Constant-power panning: pan -1 gives angle 0 and only the left side, while pan 0 gives a
    // quarter of pi and about 0.707 on both sides.
    const double angle = (static_cast<double>(slot.pan) + 1.0) * pi / 4.0;
    const double leftGain = std::cos(angle) * weight;
    const double rightGain = std::sin(angle) * weight;
    const double attack = slot.attack;
    const double decay = slot.decay;
    const double sustain = slot.sustain;

    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        if (slot.loop) {
            if ((slot.reverse && voice.position < loopStart) || (!slot.reverse && voice.position >= loopEnd)) {
                // The remainder handles steps longer than the loop. With a loop from 100 to 200,
                // forward position 205 wraps to 105. In reverse, 97 gives a remainder of -3, which
                // becomes 97 after adding the length, and so wraps to 197.
                const double length = loopEnd - loopStart;
                double offset = std::fmod(voice.position - loopStart, length);
                if (offset < 0.0)
                    offset += length;
                voice.position = loopStart + offset;
            }
        }
        if (voice.position >= end || voice.position < start) {
            voice = Voice{};
            return;
        }

        if (voice.releasing) {
            // A release of 4 frames plays the levels 1, 0.75, 0.5 and 0.25 of its starting level,
            // and the voice is freed when the fifth frame comes up.
            voice.level =
                static_cast<float>(std::max(0.0, 1.0 - static_cast<double>(voice.releaseCounter) / voice.releaseLength)
                                   * voice.releaseStartLevel);
            ++voice.releaseCounter;
            if (static_cast<double>(voice.releaseCounter) > voice.releaseLength) {
                voice = Voice{};
                return;
            }
        } else {
            // Time counts output frames since the note began, so the envelope does not depend on
            // pitch. With an attack of 0.01 s at 48 kHz, frame 240 is at level 0.5. The tests for
            // zero times avoid dividing by them.
            const double t = static_cast<double>(voice.elapsed) / outputRate;
            if (attack > 0.0 && t < attack)
                voice.level = static_cast<float>(t / attack);
            else if (decay > 0.0 && t < attack + decay)
                voice.level = static_cast<float>(1.0 - (1.0 - sustain) * (t - attack) / decay);
            else
                voice.level = static_cast<float>(sustain);
        }

        // A position between the last frame and the exclusive end reads the last frame, so
        // interpolation never reaches past the window.
        const double readAt = std::clamp(voice.position, start, end - 1.0);
        const double floorFrame = std::floor(readAt);
        const auto o = static_cast<std::uint64_t>(floorFrame);
        std::uint64_t next = std::min<std::uint64_t>(o + 1, endFrame - 1);
        // The frame after the last one of the loop is its first, so interpolation across the seam
        // blends towards the frame that really follows.
        if (slot.loop && slot.loopStart <= o && o < slot.loopEnd && next == slot.loopEnd)
            next = slot.loopStart;
        const double fraction = readAt - floorFrame;

        if (fadeAtCut && voice.step != fadeStep) {
            fadeStep = voice.step;
            fade = fadeLength(fadeStep);
        }
        double level = voice.level;
        if (fade >= 1.0) {
            // Remaining output frames until the edge. With the end at 1000, position 990, step 1
            // and a fade of 96, the level is scaled by 10/96. Reverse adds 1 because the start
            // frame itself is still played.
            const double remaining =
                slot.reverse ? (voice.position - start) / voice.step + 1.0 : (end - voice.position) / voice.step;
            if (fade > remaining)
                level *= std::max(remaining, 0.0) / fade;
        }

        const double a0 = audioAssetSample(asset, o, 0);
        const double b0 = audioAssetSample(asset, next, 0);
        const double a1 = audioAssetSample(asset, o, rightChannel);
        const double b1 = audioAssetSample(asset, next, rightChannel);
        left[frame] += static_cast<float>((a0 + (b0 - a0) * fraction) * leftGain * level);
        right[frame] += static_cast<float>((a1 + (b1 - a1) * fraction) * rightGain * level);

        ++voice.elapsed;
        if (voice.glideSamplesLeft > 0) {
            --voice.glideSamplesLeft;
            voice.step += voice.glideIncrement;
            // Lands exactly on the target, removing the rounding error that repeated additions
            // leave behind.
            if (voice.glideSamplesLeft == 0)
                voice.step = voice.targetStep;
        }
        voice.position += slot.reverse ? -voice.step : voice.step;
    }
}

} // namespace velmora
