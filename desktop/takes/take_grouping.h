#pragma once

// What the publication job of an armed-track take hands to grouping, and what
// grouping returns: the captured passes of both engines, the songs they were
// recorded against, and the recording session state the new take groups extend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/recording_session_state.h"
#include "engine/capture/audio_capture_types.h"
#include "engine/live/live_take_types.h"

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

} // namespace velmora
