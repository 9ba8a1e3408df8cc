/*
 * Hands each completion to juce::MessageManager::callAsync, which queues it and returns without
 * running it.
 */
#include "persistence/message_thread_dispatcher.h"

#include <juce_events/juce_events.h>

namespace velmora {

std::function<void(std::function<void()>)> messageThreadDispatcher()
{
    return [](std::function<void()> call) { juce::MessageManager::callAsync(std::move(call)); };
}

} // namespace velmora
