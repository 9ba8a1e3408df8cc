#pragma once

// The completion dispatcher of the program: hands each completion to the JUCE
// message loop, where the user interface reads persistence results. Tests and
// tools pass dispatchers of their own; the service only needs each function run
// once, later, off its worker.

#include <functional>

namespace velmora {

// Posts with juce::MessageManager::callAsync. While the message loop is being
// torn down a post can fail; the completion is then dropped, as the window that
// would show it is gone.
std::function<void(std::function<void()>)> messageThreadDispatcher();

} // namespace velmora
