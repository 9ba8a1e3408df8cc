#pragma once

// What the JACK tests ask of the engine while the tests' private server runs.

#include <chrono>
#include <functional>
#include <string>

#include "engine/arrangement/arrangement_engine.h"
#include "tests/support/waits.h"

namespace velmora::tests {

// Until `done` holds; a look may open a JACK client of its own, so not too often.
inline bool waitForJack(const std::function<bool()>& done)
{
    return waitUntil(done, eventDeadline, std::chrono::milliseconds(20));
}

// Whether the engine lists an output of that name.
inline bool offersOutput(ArrangementEngine& engine, const std::string& name)
{
    for (const AudioOutputDevice& output : engine.availableAudioOutputs())
        if (output.name == name)
            return true;
    return false;
}

} // namespace velmora::tests
