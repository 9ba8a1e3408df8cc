#pragma once

// Whether a valid RecordingState fits one Song: its destination tracks, the
// song's own audio assets, the arrangement's length and tempo, the captured
// songs of its MIDI sources and the song objects its comps placed; and whether
// a loaded state is exactly the generation its index binds to a musical document.
// Both only read their arguments and may run on any thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state.h"

namespace velmora {
struct AudioAsset;
struct Song;
struct Track;

// MIDI source identity to the song captured in that source's capsule.
using RecordingCapsuleSongs = std::map<std::string, std::shared_ptr<const Song>, std::less<>>;

// Asset identity to the first asset of the song with that identity.
using RecordingBaseAssets = std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>>;

// Throws RecordingStateError (or RecordingStateCapacityError) for the first misfit.
void validateRecordingStateForSong(const RecordingState& state, const Song& song,
                                   const RecordingCapsuleSongs& capsuleSongs);

// Throws RecordingStateError unless the state is the generation that the index
// binds to the musical document with the given digest.
void matchRecordingGeneration(const RecordingIndex& index, const RecordingState& state, std::string_view musicalSha256,
                              std::string_view stateSha256);

// The first track with the identity; "Recording destination/source track is absent from its Song." when none.
const Track& findSongTrack(const Song& song, std::string_view trackId);

// Null is ignored; an identity already present keeps its first asset.
void addBaseAudioAsset(RecordingBaseAssets& assets, const std::shared_ptr<const AudioAsset>& asset);

// Every asset the song references, walked like the project writer's media collection.
RecordingBaseAssets collectRecordingBaseAssets(const Song& song);
} // namespace velmora
