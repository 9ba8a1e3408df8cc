#pragma once

// How a Recording State operation reports how far it got and learns that it is
// to stop. Every checkpoint first asks `cancelled`, then tells `stage` its name;
// the stage names and their order are part of the interface.

#include <functional>
#include <stdexcept>
#include <string_view>

namespace velmora {
// "Recording State operation cancelled."; thrown only at checkpoints.
class RecordingStorageCancelled : public std::runtime_error {
public:
    RecordingStorageCancelled() : std::runtime_error("Recording State operation cancelled.") {}
};

struct RecordingStorageOptions {
    std::function<bool()> cancelled;
    std::function<void(std::string_view)> stage;

    // Throws RecordingStorageCancelled when cancelled answers true, else reports the stage.
    void checkpoint(std::string_view stageName) const;
};
} // namespace velmora
