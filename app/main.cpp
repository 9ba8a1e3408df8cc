#include "app/velmora_application.h"
#include "platform/processes/quit_signals.h"

namespace {
// Before every other initialiser and any thread: a quit request while the libraries load
// and the window system starts waits for the application to hear it, instead of ending
// the program before it could keep anything.
[[gnu::constructor(101)]] void holdQuitRequestsWhileStarting()
{
    velmora::holdQuitSignals();
}
} // namespace

START_JUCE_APPLICATION(velmora::Application)
