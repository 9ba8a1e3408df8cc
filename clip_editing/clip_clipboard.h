#pragma once

// The records of the workspace's clip clipboard: complete copies of the copied
// clips (audio clips with their shared asset; MIDI placements with one copy of every
// pattern they play), positioned relative to the earliest copied clip, so that a
// paste can recreate them in another song or after the sources were deleted. Built
// once and never changed; the workspace holds them by shared pointer.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct ClipClipboard {
    struct Placement {
        std::int32_t trackOffset = 0; // source track index minus the lowest among the copied ones
        MidiClip clip;
    };
    struct MidiCopy {
        std::uint64_t sessionIdentity = 0; // the document session the placements came from
        std::int64_t anchorTick = 0;
        std::int64_t spanTicks = 0;
        std::vector<Placement> placements;
        std::map<std::string, MidiPattern> patterns;
    };
    struct AudioEntry {
        AudioClip clip;
        std::int64_t offsetTicks = 0; // start tick minus the clipboard's anchor
        double timingOffsetSeconds = 0.0; // saved start time minus the seconds of the start tick
    };

    std::int32_t trackKind = 0; // of the source track: 0 MIDI, 1 audio
    MidiCopy midi; // empty for an audio source track
    std::vector<AudioEntry> audioClips; // empty for a MIDI source track
    std::int64_t anchorTick = 0; // the earliest copied start, at most the song length
    std::int64_t spanTicks = 0; // the latest copied end minus the anchor

    bool holdsClips() const noexcept { return !audioClips.empty() || !midi.placements.empty(); }
};

// One clipboard per source track, pasted back onto the same tracks.
struct MultiTrackClipboard {
    struct TrackClips {
        std::string trackId;
        ClipClipboard clipboard;
    };

    std::vector<TrackClips> tracks; // in the order of the grouped selection
    std::int64_t anchorTick = 115'200'000;
    std::int64_t spanTicks = 0;
};

} // namespace velmora
