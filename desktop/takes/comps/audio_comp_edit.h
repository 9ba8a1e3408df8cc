#pragma once

// Making an audio comp audible: one rendered clip per destination track at the
// group's start, the clips of the group's previous comp removed, and the audio the
// new clip covers cut back ("punched") where the caller asks for it. Works on
// copies and returns them; the caller commits the result as one undo step. Job
// thread; the cancel predicate is the only datum another thread touches.

#include <cstdint>
#include <string>
#include <vector>

#include "document/recording_session_state.h"
#include "model/song.h"
#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_store/state/recording_state_song.h"

namespace velmora {

// What materialising a comp gave (audio and MIDI comps alike).
struct CompEditResult {
    Song song;
    RecordingState recordingState;
    bool changed = false; // false: already audible as drafted
    std::vector<std::string> displacedGroupIds; // other groups that lost audible material
};

// What happens to other audio clips in the comp's range.
enum class AudioCompOverlapPolicy : int {
    MixOverlaps = 0,
    RefuseOverlaps = 1,
    ReplaceRange = 2, // what every caller uses
};

// The session must hold a recording state. Throws RecordingStateError,
// RecordingCompRenderCancelled and the refusals of the clip edits it uses.
CompEditResult applyAudioCompEdit(const Song& song, const RecordingSessionState& session, const RecordingComp& draft,
                                  const RecordingSessionResources& resources, const RecordingCapsuleSongs& midiCapsules,
                                  AudioCompOverlapPolicy overlapPolicy, const RecordingStorageOptions& options);

// The parts of the clip outside punchIn..punchOut (seconds): none, one or two, left first.
// The left one keeps the clip's identity; a right one after a left gets a fresh one.
std::vector<AudioClip> punchAudioClip(const Song& song, const Track& track, const AudioClip& clip, double punchIn,
                                      double punchOut);

// The clip's frames a up to b as one clip from startTick to endTick.
AudioClip cropPunchRemainder(const Song& song, const AudioClip& clip, std::uint64_t a, std::uint64_t b,
                             std::int64_t startTick, std::int64_t endTick, bool freshIdentity);

// The frame at `seconds` into a clip, clamped to 0..frameCount; a value within 1e-7 of
// a whole frame counts as that frame.
std::uint64_t punchFrameAt(double seconds, double sampleRate, std::uint64_t frameCount, bool roundUp);

} // namespace velmora
