#pragma once

// The realtime voice engine of one sampler instrument: notes, controllers and
// pitch bend in, stereo audio (and per-pad outputs) out, from the slots of a
// SamplerSettings. Made on the message thread by makeSamplerEngine; then used by
// one rendering thread at a time. Every voice, tail voice and held note is a fixed
// part of the object: the realtime operations never allocate, lock or throw.
//
// The operations take the owning pointer and do nothing when it is empty, so the
// track renderers need not test for an absent sampler on every event.

#include "model/audio/sampler.h"

#include <array>
#include <cstdint>
#include <memory>

namespace velmora {

// One destination of a slot with an output: `key` is the pad's MIDI note, or 128
// for the slot of a melodic sampler. The caller owns the buffers.
struct SamplerPadOutput {
    std::int32_t key = 0;
    float* left = nullptr;
    float* right = nullptr;
};

// Channel keys from here up are audition notes, which play in their own pool.
inline constexpr std::int32_t samplerAuditionKeyBase = 0x20000000;

class SamplerEngine {
public:
    // Use makeSamplerEngine; it validates before constructing.
    SamplerEngine(const SamplerSettings& settings, double outputRate);

    static void noteOn(std::unique_ptr<SamplerEngine>& engine, std::int32_t note, std::int32_t velocity,
                       std::int32_t channelKey) noexcept;
    // channelKey -1 matches every channel. Respects the pedal and one-shot pads.
    static void noteOff(std::unique_ptr<SamplerEngine>& engine, std::int32_t note, std::int32_t channelKey) noexcept;
    // Releases the note of one exact channel key, pedal and one-shot notwithstanding.
    static void releaseNote(std::unique_ptr<SamplerEngine>& engine, std::int32_t note,
                            std::int32_t channelKey) noexcept;
    // Marks the note held again without restarting it.
    static void holdNote(std::unique_ptr<SamplerEngine>& engine, std::int32_t note, std::int32_t channelKey) noexcept;
    static void controllerChange(std::unique_ptr<SamplerEngine>& engine, std::int32_t controller,
                                 std::int32_t value) noexcept;
    static void setPitchBend(std::unique_ptr<SamplerEngine>& engine, float semitones) noexcept;
    static void allSoundOff(std::unique_ptr<SamplerEngine>& engine) noexcept;
    static void reset(std::unique_ptr<SamplerEngine>& engine) noexcept;
    // Adds into the buffers (never clears them). Slots with an output go to the first
    // of at most 17 table entries with their key and two buffers.
    static void render(std::unique_ptr<SamplerEngine>& engine, float* left, float* right, std::uint32_t frames,
                       const SamplerPadOutput* outputs, std::uint32_t outputCount) noexcept;
    static void renderMix(std::unique_ptr<SamplerEngine>& engine, float* left, float* right,
                          std::uint32_t frames) noexcept;

    struct Voice {
        const SamplerSource* slot = nullptr; // null: free
        std::int32_t note = 0;
        std::int32_t channelKey = -1;
        double position = 0.0; // frames into the asset
        double step = 1.0; // frames per output sample
        double targetStep = 1.0;
        double glideIncrement = 0.0;
        std::uint64_t glideSamplesLeft = 0;
        std::uint64_t elapsed = 0;
        std::uint64_t releaseCounter = 0;
        std::uint64_t stamp = 0;
        float velocityGain = 1.0f;
        float level = 0.0f;
        float releaseStartLevel = 0.0f;
        double releaseLength = 0.0;
        bool releasing = false;
        bool keyDown = false;
        bool oneShot = false;
        bool endFade = false;
        std::int32_t slotIndex = -1; // -1 the main slot, else the pad
    };

    struct HeldNote {
        std::int32_t note = 0;
        std::int32_t velocity = 0;
        std::int32_t channelKey = -1;
        std::uint64_t stamp = 0;
        bool active = false;
    };

    // Read-only views for tests and meters.
    const Voice& voice(std::size_t index) const noexcept { return voices[index]; }
    const Voice& tailVoice(std::size_t index) const noexcept { return tails[index]; }
    const SamplerSettings& settingsCopy() const noexcept { return settings; }
    bool pedalDown() const noexcept { return sustainPedal; }
    float pitchBend() const noexcept { return bend; }

    static constexpr std::size_t voiceCount = 80;
    static constexpr std::size_t notePoolSize = 64;
    static constexpr std::size_t tailCount = 16;
    static constexpr std::size_t heldCount = 144;

private:
    struct Trim {
        bool startTrimmed = false;
        bool endTrimmed = false;
    };

    void startNote(std::int32_t note, std::int32_t velocity, std::int32_t channelKey) noexcept;
    void stopNote(std::int32_t note, std::int32_t channelKey, bool exact) noexcept;
    void startRelease(Voice& voice, double length) noexcept;
    void renderVoice(Voice& voice, float* left, float* right, std::uint32_t frames, const SamplerPadOutput* outputs,
                     std::uint32_t outputCount) noexcept;
    void renderAll(float* left, float* right, std::uint32_t frames, const SamplerPadOutput* outputs,
                   std::uint32_t outputCount) noexcept;
    bool monoPlay() const noexcept { return settings.mono && settings.type == 0; }
    double fastReleaseLength() const noexcept;
    std::uint64_t effectiveEnd(std::int32_t slotIndex) const noexcept;

    SamplerSettings settings;
    double outputRate = 48000.0;
    std::uint64_t stampCounter = 0;
    bool sustainPedal = false;
    float bend = 0.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    std::array<Voice, voiceCount> voices{};
    std::array<Voice, tailCount> tails{};
    std::array<HeldNote, heldCount> held{};
    Trim mainTrim;
    std::array<Trim, 16> padTrims{};
    std::array<std::uint64_t, 17> slotEnds{}; // effective end per slot: [0] main, [1 + i] pad i
};

// Validates the settings, then checks the output rate ("Sampler output rate must
// be 8–192 kHz."), then builds the engine with every slot resident in memory.
// Throws std::invalid_argument (slot and sampler rules) or the std::runtime_error
// of a full sample memory; no engine is made then.
std::unique_ptr<SamplerEngine> makeSamplerEngine(const SamplerSettings& settings, double outputRate);

} // namespace velmora
