#pragma once

// How Velmora reads its command line: the self-check switches, in the order in
// which they are tried, and the project named by the first token.

#include <juce_core/juce_core.h>

namespace velmora {

// Split at spaces, tabs, carriage returns and line feeds; a double-quoted run stays
// one token, quotation marks included.
juce::StringArray commandLineTokens(const juce::String& commandLine);

enum class SelfCheck {
    none, // the desktop
    pluginIntegration, // first token "--plugin-integration-test"
    workflow, // "--workflow-smoke-test"
    home, // "--home-test"
    soundOrSteps, // "--sound-test" or "--steps-test"
    recording, // "--recording-smoke-test" or "--recording-panels-test"
    smoke, // "--smoke-test"
};

// The first switch in the order above. Switches are whole tokens, so a project path
// that merely contains a switch's text opens as a project.
SelfCheck chooseSelfCheck(const juce::String& commandLine);

// The first token without one pair of surrounding quotation marks; empty when none.
juce::String commandLineProject(const juce::String& commandLine);

// What a later start hands to the running copy: the project it names, made absolute
// against this start's own working folder and quoted (the running copy works in
// another folder, where a relative name would find another file or none); empty
// when no project is named.
juce::String handOffCommandLine(const juce::String& commandLine, const juce::File& workingFolder);

} // namespace velmora
