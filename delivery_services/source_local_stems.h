#pragma once

// Source-local bounces: one pattern rendered on its own timeline while it plays in
// the context of one of its placements. buildSourceLocalSong makes the starting song
// of every stem; renderSourceDetectorAudio re-renders the audio of a sidechain
// detector track onto the pattern timeline. Both work on copies; any thread.

#include <functional>

#include "model/song.h"

namespace velmora {

struct MidiBouncePlan;

// The expanded playback song completed with the document's other tracks cut to the
// pattern's window, its routing, kit channels, frozen pairs and automation.
Song buildSourceLocalSong(const MidiBouncePlan& plan);

// Replaces the audio clips of `track`, an audio track of `stemSong`, with clips of
// newly rendered disk-backed assets that hold the audio the detector hears at the
// pattern's place in the arrangement. `cancelled` may be empty; when it answers true
// before a block the render stops with "Audio bounce cancelled.".
void renderSourceDetectorAudio(Track& track, const MidiBouncePlan& plan, const Song& stemSong,
                               const std::function<bool()>& cancelled);

} // namespace velmora
