/*
 * Checks sampler settings from the inside out: a song check runs the sampler check on each track
 * that has a sampler, which runs the slot check on the main source and each pad. Every broken rule
 * throws through one helper, so the first failure decides the message and later rules may rely on
 * earlier ones. Nothing is modified, and the cost grows with the number of in-memory float
 * samples.
 */
#include "instruments/sampler/sampler_validation.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// Both bounds are inclusive. NaN and infinities fail, so a setting that passes is also finite.
bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Two hours plus ten seconds of slack: at 48000 Hz the limit is 346,080,000 frames.
constexpr std::uint64_t maxSourceSeconds = 7210;
constexpr std::uint64_t maxSourceBytes = 17'179'869'184ull; // 16 GiB
constexpr std::uint64_t maxWindowBytes = 67'108'864; // 64 MiB of float samples

} // namespace

void validateSamplerSlots(const SamplerSource& slot)
{
    if (slot.rootNote < 0 || slot.rootNote > 127 || !within(slot.gain, 0.0f, 4.0f) || !within(slot.pan, -1.0f, 1.0f)
        || !within(slot.tune, -48.0f, 48.0f))
        refuse("Sampler tuning, gain, pan or root note is invalid.");
    if (!within(slot.attack, 0.0f, 30.0f) || !within(slot.decay, 0.0f, 30.0f) || !within(slot.sustain, 0.0f, 1.0f)
        || !within(slot.release, 0.0f, 30.0f))
        refuse("Sampler envelope values are invalid.");
    if (slot.chokeGroup < 0 || slot.chokeGroup > 16)
        refuse("Sampler choke groups must be 0\u201316.");
    // An empty slot is valid only with zero boundaries and no loop. Its tuning, envelope and choke
    // group have already been checked above, so they must be in range even without audio.
    if (!slot.asset) {
        if (slot.startFrame != 0 || slot.endFrame != 0 || slot.loopStart != 0 || slot.loopEnd != 0 || slot.loop)
            refuse("An empty sampler slot cannot have sample boundaries.");
        return;
    }

    const AudioAsset& asset = *slot.asset;
    const std::uint64_t frames = audioAssetFrameCount(asset);
    const bool rateOk = asset.sampleRate >= 8000 && asset.sampleRate <= 192000;
    if (asset.id.empty() || (asset.channels != 1 && asset.channels != 2) || !rateOk || frames == 0
        || frames > static_cast<std::uint64_t>(asset.sampleRate) * maxSourceSeconds)
        refuse("Sampler source must be identified nonempty mono/stereo audio at 8\u2013192 kHz and at most two hours.");

    // Channels is 1 or 2 from here on, which keeps the divisions and the remainder below well
    // defined.
    const std::uint64_t channels = static_cast<std::uint64_t>(asset.channels);
    std::uint64_t bytes = 0;
    std::uint64_t samples = 0;
    if (asset.source) {
        bytes = asset.source->byteCount();
        samples = asset.source->frameCount() * channels;
    } else if (!asset.pcmFloat.empty()) {
        bytes = asset.pcmFloat.size() * sizeof(float);
        samples = asset.pcmFloat.size();
    } else {
        bytes = asset.pcm16.size() * sizeof(std::int16_t);
        samples = asset.pcm16.size();
    }
    if ((!asset.pcmFloat.empty() && !asset.pcm16.empty()) || bytes > maxSourceBytes)
        refuse("Sampler source is ambiguous or exceeds 16 GiB.");
    // Can only fail for in-memory stereo with an odd sample count; the source branch multiplies by
    // the channel count, and mono always divides evenly.
    if (samples % channels != 0)
        refuse("Sampler source contains incomplete stereo frames.");
    if (!asset.source) {
        for (float sample : asset.pcmFloat)
            if (!std::isfinite(sample))
                refuse("Sampler source contains nonfinite PCM.");
    }

    // An end of 0 stands for the whole asset, so the default window needs no knowledge of its
    // length.
    const std::uint64_t end = slot.endFrame == 0 ? frames : slot.endFrame;
    if (!(slot.startFrame < end && end <= frames))
        refuse("Sampler source start/end must fit the sample.");
    // The check above guarantees start < end, so the subtraction cannot wrap. Each sample counts
    // as a 4-byte float whatever its stored format: 16,777,216 frames for mono, 8,388,608 for
    // stereo.
    if (end - slot.startFrame > maxWindowBytes / (4 * channels))
        refuse("Select a sampler source window smaller than 64 MiB.");
    if (slot.loop && !(slot.startFrame <= slot.loopStart && slot.loopStart < slot.loopEnd && slot.loopEnd <= end))
        refuse("Sampler loop points must fit inside the source window.");
}

void validateSampler(const SamplerSettings& sampler)
{
    if (sampler.type != 0 && sampler.type != 1)
        refuse("Unknown sampler type.");
    if (sampler.voices < 1 || sampler.voices > 64 || !within(sampler.portamento, 0.0f, 10.0f))
        refuse("Sampler voices or portamento value is invalid.");
    if (sampler.pads.size() > 16)
        refuse("A drum rack supports 16 pads.");
    // Checked for drum racks too, where the main source may simply be empty.
    validateSamplerSlots(sampler.source);
    bool seen[128] = {};
    for (const SamplerPad& pad : sampler.pads) {
        // The range tests must come first, because they keep the index into the 128 flags in
        // bounds.
        if (pad.note < 0 || pad.note > 127 || seen[pad.note])
            refuse("Drum pad note assignments must be unique MIDI pitches.");
        seen[pad.note] = true;
        validateSamplerSlots(pad.source);
    }
}

void validateSamplerTracks(const Song& song)
{
    // Both sets are complete before any output is checked, so a pad may name a track that comes
    // later in the song.
    std::unordered_set<std::string> nodes;
    std::unordered_set<std::string> channelTracks;
    for (const RoutingNode& node : song.routingNodes)
        nodes.insert(node.id);
    for (const Track& track : song.tracks)
        if (track.padOutputTrack)
            channelTracks.insert(track.id);

    for (const Track& track : song.tracks) {
        if (!track.sampler)
            continue;
        if (track.kind != 0)
            refuse("A sampler must belong to a MIDI instrument track.");
        validateSampler(*track.sampler);
        auto checkOutput = [&](const std::string& output) {
            if (output.empty())
                return;
            // The track's own id is refused even when it is a pad output track itself, which rules
            // out a sampler feeding itself directly.
            if (output == track.id || (!nodes.contains(output) && !channelTracks.contains(output)))
                refuse("Sampler pad output references a missing bus/return destination.");
        };
        checkOutput(track.sampler->source.output);
        for (const SamplerPad& pad : track.sampler->pads)
            checkOutput(pad.source.output);
    }
}

} // namespace velmora
