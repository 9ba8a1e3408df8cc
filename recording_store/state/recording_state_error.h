#pragma once

#include <stdexcept>
#include <string>

namespace velmora {
// Every refusal of recording data: the message is the whole sentence shown to the user.
class RecordingStateError : public std::invalid_argument {
public:
    explicit RecordingStateError(const std::string& message) : std::invalid_argument(message) {}
    explicit RecordingStateError(const char* message) : std::invalid_argument(message) {}
};

// A version-1 limit of the recording state was exceeded; callers that catch
// RecordingStateError catch this too.
class RecordingStateCapacityError : public RecordingStateError {
public:
    explicit RecordingStateCapacityError(const std::string& message) : RecordingStateError(message) {}
    explicit RecordingStateCapacityError(const char* message) : RecordingStateError(message) {}
};
} // namespace velmora
