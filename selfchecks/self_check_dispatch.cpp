#include "selfchecks/self_check_dispatch.h"

#include <stdexcept>

namespace velmora {

namespace {
[[noreturn]] void notBuilt(const char* name)
{
    throw std::runtime_error(std::string(name) + " is not part of this build of Velmora.");
}
} // namespace

void runSelfCheck(SelfCheck check, const juce::String& commandLine, std::ostream& out)
{
    switch (check) {
    case SelfCheck::pluginIntegration:
        if (commandLineTokens(commandLine).size() < 3)
            throw std::invalid_argument(
                "The plug-in integration check requires explicit synth and effect fixture paths.");
        notBuilt("The plug-in integration check");
    case SelfCheck::workflow:
        notBuilt("The workflow check");
    case SelfCheck::home:
        notBuilt("The home check");
    case SelfCheck::soundOrSteps:
        notBuilt("The focused editor check");
    case SelfCheck::recording:
        notBuilt("The recording workflow check");
    case SelfCheck::smoke:
        out << "Starting Velmora desktop smoke test." << std::endl;
        notBuilt("The desktop smoke test");
    case SelfCheck::none:
        break;
    }
}

} // namespace velmora
