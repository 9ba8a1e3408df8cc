/*
 * Turns a loaded audio asset into new sampler settings for a track without touching the track
 * itself. A load first refuses unsuitable tracks, then picks the destination note, builds a fresh
 * slot that inherits a few values from the slot it replaces, and puts it on the melodic source or
 * a pad. The settings are validated before they are returned, and storing them is left to the
 * caller.
 */
#include "desktop/panels/editors/sample_loading.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/panels/panel_fields.h"
#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

namespace velmora::desktop {

namespace {

const SamplerPad* padOnNote(const SamplerSettings& sampler, int note)
{
    for (const auto& pad : sampler.pads)
        if (pad.note == note)
            return &pad;
    return nullptr;
}

// Writes the first note's pitch even when the answer is false, so the caller may use it only after
// true. A track without notes gives false.
bool allNotesOnePitch(const Track& track, int& pitch)
{
    if (track.notes.empty())
        return false;
    pitch = track.notes.front().pitch;
    return std::all_of(track.notes.begin(), track.notes.end(), [&](const Note& note) { return note.pitch == pitch; });
}

} // namespace

std::uint64_t samplerSlotFrameLimit(int channels) noexcept
{
    // 67,108,864 bytes at 4 bytes per sample: 16,777,216 frames in mono, 8,388,608 in stereo. A
    // channel count below 1 is taken as 1, which avoids a division by zero.
    return 67108864ull / (4ull * static_cast<std::uint64_t>(std::max(channels, 1)));
}

SamplerSettings defaultSamplerSettings()
{
    SamplerSettings settings;
    settings.type = 0;
    settings.source = SamplerSource{};
    settings.source.rootNote = 60;
    settings.source.attack = 0.001f;
    settings.source.decay = 0.05f;
    settings.source.sustain = 1.0f;
    settings.source.release = 0.08f;
    settings.portamento = 0.08f;
    settings.voices = 64;
    return settings;
}

bool isDrumPart(const Track& track)
{
    // MIDI channels count from 0 here, so 9 is the channel users know as 10.
    return track.midiChannel == 9 || (track.role >= 0 && track.role <= 2);
}

// Existing sampler settings decide first. Without them, a drum part whose notes all share one
// pitch uses that pitch, so the sample sounds on the notes already written; otherwise the role
// picks 38, 42 or 36. The chosen pad matters only for an existing drum rack.
int sampleDestinationNote(const Track& track, int padNote)
{
    if (track.sampler) {
        if (track.sampler->type == 0)
            return track.sampler->source.rootNote;
        if (padNote >= 0 && padNote <= 127)
            return padNote;
        return track.sampler->pads.empty() ? 36 : track.sampler->pads.front().note;
    }
    if (!isDrumPart(track))
        return 60;
    int pitch = 0;
    if (allNotesOnePitch(track, pitch))
        return pitch;
    return track.role == 1 ? 38 : track.role == 2 ? 42 : 36;
}

SamplerSettings loadTrackSample(const Track& track, std::shared_ptr<const AudioAsset> asset, int padNote,
                                bool keepRootTune)
{
    if (track.kind != 0 || track.locked)
        throw std::invalid_argument("Choose an unlocked MIDI track to load a sample.");
    if (!track.sharedKitOwnerId.empty())
        throw std::invalid_argument(
            "This part shares a drum kit. Select the kit owner and its pad in Sound to replace the sample.");
    if (track.sharedKit && !(track.sampler && track.sampler->type == 1))
        throw std::invalid_argument("Restore the shared synth kit before replacing its instrument with a sample.");
    if (asset == nullptr)
        throw std::invalid_argument("Choose a source sample.");
    if (padNote < -1 || padNote > 127)
        throw std::invalid_argument("Choose a valid MIDI pad.");

    const int note = sampleDestinationNote(track, padNote);
    const bool drum = track.sampler ? track.sampler->type == 1 : isDrumPart(track);
    SamplerSettings result = track.sampler ? *track.sampler : defaultSamplerSettings();
    // Reached only by a drum part without a sampler, because an existing sampler settles `drum` by
    // its own type. A melodic sampler on channel 10 therefore stays melodic.
    if (drum && result.type != 1) {
        result = defaultSamplerSettings();
        result.type = 1;
        result.pads.clear();
    }

    // Stays null when there is nothing to replace: a new pad, or a track without a sampler. The
    // slot then gets neutral gain, pan, choke group and output.
    const SamplerSource* previous = nullptr;
    if (drum) {
        if (const auto* pad = padOnNote(result, note))
            previous = &pad->source;
    } else if (track.sampler) {
        previous = &track.sampler->source;
    }

    SamplerSource slot;
    slot.asset = asset;
    const std::uint64_t frames = audioAssetFrameCount(*asset);
    const std::uint64_t limit = samplerSlotFrameLimit(asset->channels);
    slot.startFrame = 0;
    // An end frame of 0 stands for the end of the file, so an explicit end is set only when the
    // file exceeds the limit.
    slot.endFrame = frames > limit ? limit : 0;
    slot.loopStart = slot.loopEnd = 0;
    slot.loop = slot.reverse = false;
    const bool keep = keepRootTune && previous != nullptr;
    slot.rootNote = keep ? previous->rootNote : note;
    slot.tune = keep ? previous->tune : 0.0f;
    slot.attack = 0.0f;
    slot.decay = 0.0f;
    slot.sustain = 1.0f;
    slot.release = 0.08f;
    slot.gain = previous != nullptr ? previous->gain : 1.0f;
    slot.pan = previous != nullptr ? previous->pan : 0.0f;
    slot.chokeGroup = previous != nullptr ? previous->chokeGroup : 0;
    slot.output = previous != nullptr ? previous->output : std::string();

    validateSamplerSlots(slot);
    if (!asset->isDiskBacked() && frames > limit) {
        // A resident file longer than a slot: the slot keeps a copy of its first 64 MiB.
        slot.asset = makeSamplerAsset(asset, 0, limit);
        slot.endFrame = limit;
    } else {
        makeSamplerSlotSelfContained(slot);
    }

    if (!drum) {
        result.source = slot;
    } else {
        // A pad already on the note keeps its other settings, such as one-shot, and takes the new
        // name and source. An added pad starts as one-shot.
        auto pad =
            std::find_if(result.pads.begin(), result.pads.end(), [&](const SamplerPad& p) { return p.note == note; });
        if (pad != result.pads.end()) {
            pad->name = slot.asset->name;
            pad->source = slot;
        } else {
            SamplerPad added;
            added.note = note;
            added.name = slot.asset->name;
            added.source = slot;
            added.oneShot = true;
            result.pads.push_back(std::move(added));
        }
    }
    validateSampler(result);
    return result;
}

bool isSamplerCopyOf(const AudioAsset& slotAudio, const AudioAsset& loaded)
{
    return slotAudio.id == loaded.id || slotAudio.id.starts_with(loaded.id + "-sampler-");
}

std::uint64_t secondsFieldToFrames(const juce::String& text, const juce::String& name, double rate,
                                   std::uint64_t frames)
{
    // The half frame of slack admits an end time that was rounded up for display. At 44,100 Hz,
    // 100,000 frames show as 2.267574 seconds, which is slightly past the end yet rounds back to
    // frame 100,000. The clamp catches a value that rounds one frame beyond.
    const double seconds = parseNumberField(text, name, 0.0, (static_cast<double>(frames) + 0.5) / rate);
    const auto frame = static_cast<std::int64_t>(std::llround(seconds * rate));
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(frames)));
}

} // namespace velmora::desktop
