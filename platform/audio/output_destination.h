// Where one output of the audio device sounds, as the engine reports it to the window.

#pragma once

#include <string>
#include <vector>

namespace velmora {

// The output's port name ("out_1"; empty for a device that plays into its card) and the
// programs it is connected to now, each once.
struct OutputDestination {
    std::string output;
    std::vector<std::string> programs;
};

} // namespace velmora
