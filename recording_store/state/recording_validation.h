#pragma once

// Whether a RecordingState is a valid version-1 take and comp document on its
// own, without any song. Rules run in one fixed order; the first broken rule
// throws its sentence, so one state always gives one message. Nothing is changed.

#include "recording_store/state/recording_state.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace velmora {
// The PCM that one audio source declares; used to tell shared from conflicting media.
struct RecordingMediaDescription {
    std::uint64_t byteCount = 0;
    std::uint64_t frameCount = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    RecordingSampleFormat sampleFormat = RecordingSampleFormat::s16le;
    std::string sha256;

    friend bool operator==(const RecordingMediaDescription&, const RecordingMediaDescription&) = default;
    friend bool operator<(const RecordingMediaDescription& left, const RecordingMediaDescription& right);
};

// Every identity of one document met so far, whatever its record kind.
using RecordingIdentityRegister = std::set<std::string, std::less<>>;

// What checking one take needs of the run; the used-source sets are filled.
struct RecordingTakeCheckContext {
    RecordingIdentityRegister& identities;
    const RecordingIdentityIndex<RecordingAudioSource>& audioSources;
    const RecordingIdentityIndex<RecordingMidiSource>& midiSources;
    std::set<std::string_view>& usedAudioSources;
    std::set<std::string_view>& usedMidiSources;
};

// Throws RecordingStateError or RecordingStateCapacityError for the first broken rule.
void validateRecordingState(const RecordingState& state);

// RecordingStateCapacityError with the message when the condition is false.
void requireRecordingCapacity(bool condition, const char* message);

// The identity must be a lowercase UUID not yet in the register; it is added.
void claimRecordingIdentity(RecordingIdentityRegister& identities, std::string_view id);

void checkRecordingTake(const RecordingTake& take, RecordingTakeCheckContext& context);
} // namespace velmora
