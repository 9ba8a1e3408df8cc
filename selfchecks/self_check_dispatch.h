#pragma once

// Runs the self-check a switch of the command line names. Each check writes its
// success line to `out`; the caller turns an escaping std::exception into its message
// on standard error and exit code 1.

#include <ostream>

#include <juce_core/juce_core.h>

#include "app/command_line.h"

namespace velmora {

// Throws when the check fails.
void runSelfCheck(SelfCheck check, const juce::String& commandLine, std::ostream& out);

} // namespace velmora
