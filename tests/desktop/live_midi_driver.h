#pragma once

// Plays synthetic MIDI into a workspace the way a device would: the engine renders
// 256-frame blocks on the live clock from the moment the driver starts, and notes come
// from the MIDI input routed to one track.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine_impl.h"

namespace velmora::tests {

class LiveMidiDriver {
public:
    LiveMidiDriver(desktop::Workspace& workspace, const std::string& trackId)
        : ws(workspace), engine(workspace.arrangementEngine()), rate(engine.sampleRate()), start(liveClockSeconds())
    {
        for (const MidiInputRoute& route : ws.live().midiInputRouting())
            if (route.trackId == trackId)
                input = route.inputId;
    }

    // Renders whole blocks until `seconds` after the start have passed.
    void runTo(double seconds)
    {
        while (static_cast<double>(done) / rate < seconds) {
            engine.processDeterministicAt(left.data(), right.data(), 256, start + static_cast<double>(done) / rate);
            done += 256;
        }
    }

    // One message from the track's input, stamped `seconds` after the start.
    void send(int status, int data1, int data2, double seconds)
    {
        ws.live().sendSyntheticMidi(input, status, data1, data2, start + seconds);
    }

private:
    desktop::Workspace& ws;
    ArrangementEngine& engine;
    const double rate;
    const double start;
    std::string input;
    std::int64_t done = 0;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
};

} // namespace velmora::tests
