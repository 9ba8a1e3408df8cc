#pragma once

// What the publication job of an armed-track take hands to grouping, and what
// grouping returns: the captured passes of both engines, the songs they were
// recorded against, and the recording session state the new take groups extend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>
#include <functional>

#include "desktop/takes/recording/midi_take_recovery.h"
#include "document/recording_session_state.h"
#include "engine/capture/audio_capture_types.h"
#include "engine/live/live_take_types.h"
#include "recording_project/state_folder/recording_storage_options.h"

namespace velmora {

struct TakePublicationRequest {
    std::shared_ptr<const Song> startSong; // the take's start snapshot
    std::shared_ptr<const Song> targetSong; // the start song when retaining only, else the current one
    std::shared_ptr<const RecordingSessionState> session;
    std::vector<std::string> audioDestinations; // only when audio passes were captured
    std::vector<std::string> midiDestinations;
    std::vector<RecordedAudioPass> audioPasses;
    std::vector<MidiTakePass> midiTakes;
    bool captureComplete = false;
    std::string failureText;
};

struct CapturedTakeGroups {
    std::shared_ptr<RecordingSessionState> session;
    std::vector<std::string> groupIds; // the audio group first
    std::vector<std::string> proposedCompIds;
    std::vector<std::string> warnings;
    bool hasSources = false; // at least one pass was retained
    bool newState = false; // the state's base digest is still the placeholder
};

// A MIDI take counts when it holds a note, a controller event or a pitch bend.
bool hasMidiEvents(const MidiTakePass& take);

// What grouping reaches outside itself: the folder of the MIDI capsules, the
// placement of a kept MIDI take and the MIDI context check of the recording
// commands (an empty check accepts), and an identity source standing in for fresh
// UUIDs (empty in every real publication).
struct TakeGroupingJoins {
    std::filesystem::path recoveryFolder;
    MidiTakePlacer placeMidiTake;
    std::function<void(const Song& current, const Song& start, const MidiTakePass& take)> verifyMidiTakeContext;
    std::function<std::string()> identitySource;
};

// Turns the captured passes into take groups, passes, takes, lanes and sources of a
// copy of the session's recording state, after checking that they still fit the
// project. Job thread. Throws RecordingStateError, std::invalid_argument and
// RecordingStorageCancelled; MIDI capsules written before a refusal stay.
CapturedTakeGroups materializeCapturedTakes(const TakePublicationRequest& request,
                                            const RecordingStorageOptions& options, const TakeGroupingJoins& joins);

// The destinations still exist in both songs as editable tracks of their kind, are
// unlocked and unfrozen, and (audio) kept their clips or (MIDI) their context.
void checkRecordingDestinations(const TakePublicationRequest& request, const std::vector<std::string>& destinations,
                                bool audio, const TakeGroupingJoins& joins);

// Refuses a retained range of `seconds` from `startTick` that meets a locked section.
void checkRetainedRangeUnlocked(const Song& song, std::int64_t startTick, double seconds);

} // namespace velmora
