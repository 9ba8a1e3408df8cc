/*
 * Picks the start page's playback text by testing the state in order of precedence: ready, lost,
 * failure, then the chosen output.
 */
#include "desktop/shell/texts/playback_setup_text.h"

namespace velmora::desktop {

juce::String playbackSetupText(const PlaybackOutputState& state)
{
    if (state.ready)
        return juce::String::fromUTF8(state.openDevice.c_str());
    // Tested before failure, so a stopped output hides an older reason for a failed opening.
    if (state.lost)
        return "No audio output: The audio output stopped.";
    if (!state.failure.empty())
        return "No audio output: " + juce::String::fromUTF8(state.failure.c_str());
    return state.chosenOutput.empty() ? juce::String("System default output")
                                      : juce::String::fromUTF8(state.chosenOutput.c_str());
}

} // namespace velmora::desktop
