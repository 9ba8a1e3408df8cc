#pragma once

// The full-size song the engine benchmarks play: 64 MIDI tracks playing a
// three-note chord on every beat through the fallback voices, each with 8 cheap
// insert effects (a gain stage standing in for the stock effects) and a send to
// one of 4 returns. Its effects are made by tests::FakeEffectHost.

#include <cstdint>
#include <string>

#include "model/song.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora::bench {

constexpr int fullSizeTrackCount = 64;
constexpr int fullSizeInsertsPerTrack = 8;
constexpr int fullSizeReturnCount = 4;

inline Song fullSizeSong(int bars)
{
    Song song;
    song.arrangementBars = bars;
    for (int r = 0; r < fullSizeReturnCount; ++r) {
        RoutingNode node;
        node.id = "return-" + std::to_string(r);
        node.name = "Return " + std::to_string(r + 1);
        node.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
        node.effects.push_back(tests::fakeEffectSlot("gain.0.9", 0, "return-fx"));
        song.routingNodes.push_back(node);
    }
    for (int t = 0; t < fullSizeTrackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t + 1);
        track.role = t % 8;
        track.gain = 0.1f;
        track.pan = static_cast<float>(t % 9 - 4) / 4.0f;
        for (int i = 0; i < fullSizeInsertsPerTrack; ++i)
            track.effects.push_back(tests::fakeEffectSlot("gain.0.98", 0, "fx-" + std::to_string(i)));
        Send send;
        send.id = "send-" + std::to_string(t);
        send.targetId = "return-" + std::to_string(t % fullSizeReturnCount);
        send.gain = 0.3f;
        track.sends.push_back(send);
        for (int beat = 0; beat < bars * 4; ++beat)
            for (int k = 0; k < 3; ++k) {
                Note note;
                note.startTick = beat * 960;
                note.lengthTicks = 720;
                note.pitch = 48 + (t % 12) + k * 4;
                note.velocity = 96;
                track.notes.push_back(note);
            }
        song.tracks.push_back(track);
    }
    return song;
}

} // namespace velmora::bench
