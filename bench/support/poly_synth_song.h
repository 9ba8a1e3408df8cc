#pragma once

// The song the built-in instruments' speed is measured on: up to 64 MIDI tracks,
// each a built-in poly synth (studio engine) playing a saw and a square mixed
// evenly with the filter wide open (cutoff at the top, no filter envelope, no
// LFO, no sub oscillator), a run of eighth notes at 120 BPM; optionally a stock
// delay on every track. Three minutes are 90 bars; VELMORA_BENCH_SONG_SECONDS
// shortens (or lengthens) a run. The engine gets its processors from
// polySynthSongFactory().

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instruments/builtin_instrument_processor.h"
#include "instruments/stock_processor.h"
#include "model/song.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora::bench {

inline constexpr const char* songSynthIdentifier = "velmora.instrument.polysynth";
inline constexpr const char* songDelayIdentifier = "velmora.stock.delay";

// Seconds of song a run renders: VELMORA_BENCH_SONG_SECONDS, else `fallback`.
inline double songSeconds(double fallback = 180.0)
{
    if (const char* text = std::getenv("VELMORA_BENCH_SONG_SECONDS"); text != nullptr && std::atof(text) > 0.0)
        return std::atof(text);
    return fallback;
}

inline void setSongParameter(BuiltinInstrumentProcessor& synth, const char* id, float value)
{
    auto* parameter = synth.parameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The song's poly synth, before the engine prepares it.
inline std::unique_ptr<juce::AudioPluginInstance> makeSongSynth()
{
    auto synth = std::make_unique<BuiltinInstrumentProcessor>("polysynth");
    setSongParameter(*synth, "character", 1.0f);
    setSongParameter(*synth, "wave1", 1.0f); // saw
    setSongParameter(*synth, "wave2", 2.0f); // square (pulse width 0.5)
    setSongParameter(*synth, "oscMix", 0.5f);
    setSongParameter(*synth, "sub", 0.0f);
    setSongParameter(*synth, "cutoff", 20000.0f);
    setSongParameter(*synth, "filterEnv", 0.0f);
    setSongParameter(*synth, "lfoDepth", 0.0f);
    return synth;
}

inline arrangement_detail::EngineProcessorFactory polySynthSongFactory()
{
    return tests::builtinFactory([](const PluginState& slot) -> std::unique_ptr<juce::AudioPluginInstance> {
        if (slot.identifier == songSynthIdentifier)
            return makeSongSynth();
        return std::make_unique<StockProcessor>(slot.identifier.substr(std::string("velmora.stock.").size()));
    });
}

inline Song polySynthSong(int tracks, double seconds, bool delays)
{
    Song song;
    const int bars = std::max(1, static_cast<int>(seconds / 2.0 + 0.5)); // 2 s a bar at 120 BPM in 4/4
    song.arrangementBars = bars;
    for (int t = 0; t < tracks; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Synth " + std::to_string(t + 1);
        track.gain = 0.1f;
        track.pan = static_cast<float>(t % 9 - 4) / 4.0f;
        track.instrument = tests::instrumentSlot("synth-" + std::to_string(t), "Poly Synth", songSynthIdentifier);
        if (delays) {
            PluginState delay;
            delay.id = "delay-" + std::to_string(t);
            delay.name = "Delay";
            delay.format = "Velmora";
            delay.identifier = songDelayIdentifier;
            track.effects.push_back(delay);
        }
        for (int step = 0; step < bars * 8; ++step) {
            Note note;
            note.startTick = step * 480;
            note.lengthTicks = 440;
            note.pitch = 36 + (t * 5 + step * 7) % 37;
            note.velocity = 80 + (step * 13 + t) % 40;
            track.notes.push_back(note);
        }
        song.tracks.push_back(track);
    }
    return song;
}

} // namespace velmora::bench
