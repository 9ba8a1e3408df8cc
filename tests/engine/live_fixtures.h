#pragma once

// Fixtures for live MIDI tests: an instrument that notes every MIDI message it gets
// with its absolute frame, a song of MIDI tracks that plays it, and a clock that
// renders deterministic blocks back to back on the engine's audio clock.

#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/graph/plugin_slot.h"
#include "model/song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/kit_fixtures.h"
#include "tests/support/plugin_instance_stub.h"

namespace velmora::tests {

struct CaughtMidi {
    std::int64_t frame = 0;
    juce::MidiMessage message;
};

// Notes what reaches it; room is reserved so that catching never allocates.
class MidiCatcher : public PluginInstanceStub {
public:
    MidiCatcher() : PluginInstanceStub("Catcher", "Velmora", true, stereoBuses(true)) { caught.reserve(65536); }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (const juce::MidiMessageMetadata event : midi)
            if (caught.size() < caught.capacity())
                caught.push_back({frames + event.samplePosition, event.getMessage()});
        frames += buffer.getNumSamples();
    }

    // Readable list of the caught messages of one kind: "frame:note" and so on.
    std::vector<std::string> notes() const
    {
        std::vector<std::string> list;
        for (const CaughtMidi& c : caught)
            if (c.message.isNoteOnOrOff())
                list.push_back(std::to_string(c.frame) + (c.message.isNoteOn() ? " on " : " off ")
                               + std::to_string(c.message.getNoteNumber()));
        return list;
    }

    std::vector<CaughtMidi> caught;
    std::int64_t frames = 0;
};

struct CatcherHost {
    std::vector<MidiCatcher*> made;

    arrangement_detail::EngineProcessorFactory factory()
    {
        return builtinFactory([this](const PluginState& state) -> std::unique_ptr<juce::AudioPluginInstance> {
            // A drum synth identity is a shared kit's owner: it offers pads as in Drum mode.
            std::unique_ptr<MidiCatcher> catcher = state.identifier == "velmora.instrument.drumsynth"
                ? std::make_unique<WithDrumPads<MidiCatcher>>()
                : std::make_unique<MidiCatcher>();
            made.push_back(catcher.get());
            return catcher;
        });
    }
};

inline Track midiTrack(const std::string& id, bool withCatcher)
{
    Track track;
    track.id = id;
    track.name = id;
    track.midiChannel = 1;
    if (withCatcher)
        track.instrument = instrumentSlot(id + "-instrument", "Catcher", "velmora.instrument.catcher");
    return track;
}

// Renders device-free blocks whose times follow each other on the audio clock.
struct BlockClock {
    ArrangementEngine& engine;
    double rate;
    double start = 100.0;
    std::int64_t done = 0;
    std::vector<float> left, right;

    double timeAt(std::int64_t frame) const { return start + static_cast<double>(frame) / rate; }
    void run(int frames)
    {
        const auto at = left.size();
        left.resize(at + static_cast<std::size_t>(frames));
        right.resize(at + static_cast<std::size_t>(frames));
        engine.processDeterministicAt(left.data() + at, right.data() + at, frames, timeAt(done));
        done += frames;
    }
    void runFor(std::int64_t frames, const std::vector<int>& blocks)
    {
        for (std::size_t b = 0; frames > 0; ++b) {
            const int n = static_cast<int>(std::min<std::int64_t>(frames, blocks[b % blocks.size()]));
            run(n);
            frames -= n;
        }
    }
};

inline LiveMidiEvent noteEvent(bool on, int note, double time, int port = 1, int velocity = 100)
{
    LiveMidiEvent event;
    event.type = static_cast<std::int32_t>(on ? LiveMidiEventType::NoteOn : LiveMidiEventType::NoteOff);
    event.port = port;
    event.channel = 1;
    event.number = note;
    event.value = on ? velocity : 0;
    event.time = time;
    return event;
}

inline LiveMidiEvent controllerEvent(int controller, int value, double time, int port = 1)
{
    LiveMidiEvent event;
    event.type = static_cast<std::int32_t>(LiveMidiEventType::Controller);
    event.port = port;
    event.number = controller;
    event.value = value;
    event.time = time;
    return event;
}

// "keys" plays a MidiCatcher, "synth" its fallback voices, "audio" is an audio track.
// A note of the song, at the record's default velocity.
inline Note songNote(std::int64_t startTick, std::int64_t lengthTicks, std::int32_t pitch)
{
    Note note;
    note.startTick = startTick;
    note.lengthTicks = lengthTicks;
    note.pitch = pitch;
    return note;
}

inline Song liveSong()
{
    Song song;
    song.arrangementBars = 4;
    song.tracks.push_back(midiTrack("keys", true)); // plays the catcher
    song.tracks.push_back(midiTrack("synth", false)); // plays its fallback voices
    Track audio;
    audio.id = "audio";
    audio.name = "Audio";
    audio.kind = 1;
    song.tracks.push_back(audio);
    return song;
}

struct LiveRig {
    explicit LiveRig(double rate = 48000.0, Song song = liveSong(), double clockStart = 100.0)
        : clock{engine, rate, clockStart}
    {
        engine.setProcessorFactory(host.factory());
        engine.load(song, false, rate);
        clock.run(256); // a first block publishes the transport snapshot
    }
    tests::MidiCatcher& catcher() { return *host.made.front(); }

    CatcherHost host;
    ArrangementEngine engine;
    BlockClock clock;
};

} // namespace velmora::tests
