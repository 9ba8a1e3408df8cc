#pragma once

// A track: one arrangement row and one mixer channel.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/audio/audio_clip.h"
#include "model/midi_pattern.h"
#include "model/note.h"
#include "model/copy_on_write_list.h"
#include "model/routing/plugin_state.h"
#include "model/routing/routing.h"
#include "model/audio/sampler.h"

namespace velmora {

// A step-sequencer row, keyed by MIDI pitch in Track::stepRows.
struct StepRow {
    std::string name;
    bool muted = false;
    bool soloed = false;

    bool operator==(const StepRow&) const = default;
};

// Engine-only: where one pad of a kit owner's instrument sends its audio.
struct PadOutput {
    std::int32_t padNote = 0;
    std::string trackId;

    bool operator==(const PadOutput&) const = default;
};

struct Track {
    std::string id;
    std::string name;
    std::int32_t role = 5; // the lead role
    std::int32_t midiChannel = 0;
    std::int32_t program = 80;
    float gain = 0.65f;
    float pan = 0.0f;
    bool muted = false;
    bool soloed = false;
    bool locked = false;
    std::uint64_t revision = 0;
    CopyOnWriteList<Note> notes; // tracks without MIDI clips
    CopyOnWriteList<ControllerEvent> controllers;
    std::vector<Phrase> phrases;
    std::optional<PluginState> instrument;
    std::vector<PluginState> effects;
    std::int32_t kind = 0; // 0 = MIDI instrument track, 1 = audio track
    std::vector<AudioClip> audioClips;
    std::vector<MidiClip> midiClips;
    std::optional<SamplerSettings> sampler;
    std::string outputId; // empty = the master
    std::vector<Send> sends;
    std::string sharedKitOwnerId;
    std::int32_t kitPadNote = -1;
    bool sharedKit = false;
    std::vector<MidiClip> kitSourceBackups;
    bool padOutputTrack = false; // engine-only
    std::vector<PadOutput> padOutputs; // engine-only
    std::uint32_t color = 0; // 0xRRGGBB
    std::map<std::int32_t, StepRow> stepRows;

    bool operator==(const Track&) const = default;

    // The first audio clip with the identity; std::invalid_argument "The selected
    // audio clip no longer exists." (model/audio_clip_queries.cpp).
    const AudioClip& requireAudioClip(std::string_view clipId) const;
    AudioClip& requireAudioClip(std::string_view clipId);
};

} // namespace velmora
