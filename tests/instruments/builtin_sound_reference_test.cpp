// Every built-in instrument and stock effect against renders stored from the
// code as it stood before its DSP was reworked for speed. Static parameters
// must give the very same bits (a 64-bit hash of every output sample); while
// parameters glide, a stored excerpt around the change must agree within 1e-6.
//
// VELMORA_WRITE_SOUND_REFERENCE=1 rewrites the stored files instead of
// comparing (only when the sound is meant to change).

#include "instruments/builtin_instrument_processor.h"
#include "instruments/sampler/sampler_engine.h"
#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sound_lab/sound_lab_patch.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/stock_processor.h"
#include "storage/media/audio_asset.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr double rate = 48000.0;
// At 48000 Hz this is about 341 ms, with the change after about 85 ms and an excerpt of about 21
// ms. The stored renders depend on these numbers, so changing one means writing the files again.
constexpr int frames = 16384;
constexpr int changeAt = 4096; // where automated cases move their parameters
constexpr int excerptFrames = 1024; // stored from changeAt: the glide and what follows
// Uneven lengths, down to a single frame, make block boundaries fall at odd places in the sound.
// The longest, 512, stays below the 1024 given to prepareToPlay.
const std::vector<int> blockPattern{256, 100, 512, 37, 256, 1};

// Built from the source directory, so the test finds its files whatever the working directory is.
const std::filesystem::path fixtureFolder =
    std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "instruments" / "fixtures";

// The order matters: the hash runs through the channels in turn, and the excerpts take the first
// two as left and right.
struct Output {
    std::vector<std::vector<float>> channels; // left, right, then any pad outputs
};

// Mixes in one byte at a time by xor and multiply, so the order of samples and channels counts.
// Even a silent channel changes the result, because the multiplication still happens for zero
// bytes. The constants are part of the stored data: another value would make the stored hashes
// useless.
std::uint64_t hashOf(const Output& output)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& channel : output.channels)
        for (const float sample : channel) {
            std::uint32_t bits = 0;
            // Copies the bits instead of converting the number, so that a difference in the last
            // bit, or between 0.0 and -0.0, is noticed.
            std::memcpy(&bits, &sample, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                // Shifting takes the low byte first on any machine: 1.0f is 0x3F800000 and goes in
                // as 00, 00, 80, 3F.
                hash ^= (bits >> (8 * b)) & 0xFFu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

// A value inside the parameter's range, on its step grid, away from its default.
float movedValue(const juce::AudioParameterFloat& parameter, double fraction)
{
    const auto range = parameter.getNormalisableRange();
    // Linear between the range ends, whatever skew the range has. With a range of 0 to 4 in steps
    // of 1, a fraction of 0.3 gives 1.2, which the next line snaps to 1.
    float value = range.start + static_cast<float>(fraction) * (range.end - range.start);
    value = range.snapToLegalValue(value);
    return value;
}

// setValueNotifyingHost expects a normalised value from 0 to 1, so the plain one is converted
// first; the end of a range, for example, becomes 1.
void setPlain(juce::AudioParameterFloat& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Builds a short passage in time order, with three channels, pan, volume, pitch bend and pedal. In
// the note numbers % binds tighter than +, so only the offset is wrapped and the notes stay from
// lowNote to lowNote + span - 1: a span of 8 would fold offset 12 to 4. The spans used here are 16
// or more, so nothing is folded.
std::vector<std::pair<int, juce::MidiMessage>> phrase(int lowNote, int span)
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    const auto on = [&](int at, int note, int velocity, int channel = 1) {
        // The cast picks the overload with velocities from 0 to 127; there is another one that
        // takes a float from 0 to 1.
        events.emplace_back(at, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity)));
    };
    const auto off = [&](int at, int note, int channel = 1) {
        events.emplace_back(at, juce::MidiMessage::noteOff(channel, note));
    };
    on(0, lowNote, 100);
    on(0, lowNote + 4 % span, 70);
    on(17, lowNote + 7 % span, 127, 2);
    events.emplace_back(900, juce::MidiMessage::controllerEvent(1, 10, 20));
    off(1500, lowNote);
    on(2000, lowNote + 2 % span, 40);
    // The wheel's centre is 8192, so this bends upwards, and it is not reset before the end.
    events.emplace_back(2600, juce::MidiMessage::pitchWheel(1, 11000));
    // With this note, four are sounding at changeAt, on channels 1, 2 and 16, so the automated
    // cases move parameters under held voices.
    on(3333, lowNote + 9 % span, 90, 16);
    // The pedal is down from 5000 to 8000. The note-offs at 5200 and 6500 fall in between, so
    // those releases meet a held pedal.
    events.emplace_back(5000, juce::MidiMessage::controllerEvent(1, 64, 127));
    off(5200, lowNote + 4 % span);
    on(6100, lowNote + 11 % span, 110);
    off(6500, lowNote + 11 % span);
    events.emplace_back(8000, juce::MidiMessage::controllerEvent(1, 64, 0));
    events.emplace_back(8100, juce::MidiMessage::controllerEvent(2, 7, 64));
    off(9000, lowNote + 7 % span, 2);
    on(10000, lowNote + 12 % span, 100);
    on(10000, lowNote + 3 % span, 100);
    off(12000, lowNote + 2 % span);
    off(12500, lowNote + 12 % span);
    off(12700, lowNote + 3 % span);
    // The last release leaves 3384 frames for the tails.
    off(13000, lowNote + 9 % span, 16);
    return events;
}

// More notes than voices on channel 1 and on channel 16, so that voices are
// taken over, with the pitch, volume and pan of the channels moving meanwhile.
std::vector<std::pair<int, juce::MidiMessage>> crowd(int lowNote, int span)
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    // The note-ons run from frame 0 to 2183, before the first note-off at 3000, so they pile up.
    // Steps of 7 reach each key of the span before one repeats: 60 different keys with a span of
    // 60, while a span of 16 strikes the same key again after 16 notes.
    for (int i = 0; i < 60; ++i)
        events.emplace_back(
            i * 37,
            juce::MidiMessage::noteOn(1, lowNote + (i * 7) % span, static_cast<juce::uint8>(40 + (i * 13) % 87)));
    for (int i = 0; i < 20; ++i)
        events.emplace_back(500 + i * 61,
                            juce::MidiMessage::noteOn(16, lowNote + (i * 5) % span, static_cast<juce::uint8>(100)));
    events.emplace_back(1200, juce::MidiMessage::pitchWheel(1, 3000));
    events.emplace_back(1900, juce::MidiMessage::controllerEvent(1, 7, 90));
    events.emplace_back(2300, juce::MidiMessage::controllerEvent(16, 10, 110));
    for (int i = 0; i < 60; ++i)
        events.emplace_back(3000 + i * 50, juce::MidiMessage::noteOff(1, lowNote + (i * 7) % span));
    // The notes on channel 16 get no note-offs of their own; this "all notes off" controller is
    // what releases them.
    events.emplace_back(9000, juce::MidiMessage::controllerEvent(16, 123, 0));
    // The loops overlap in time, with channel 16 starting at 500 while channel 1 still adds notes,
    // so the list is not in order yet. A stable sort keeps events on the same frame in the order
    // they were added, which keeps the render repeatable.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

// Renders in blocks of blockPattern; `atChange` runs before the block that starts at changeAt.
Output renderProcessor(juce::AudioProcessor& processor, const std::vector<std::pair<int, juce::MidiMessage>>& events,
                       const std::function<float(int, int)>& input, const std::function<void()>& atChange,
                       const std::function<void(Output&, int, int)>& collectExtra)
{
    Output out;
    out.channels.assign(2, std::vector<float>(frames, 0.0f));
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    int position = 0;
    std::size_t index = 0;
    while (position < frames) {
        // The last block is shortened to end exactly at `frames`.
        int length = std::min(blockPattern[index++ % blockPattern.size()], frames - position);
        // Cuts a block that would run across the change, in static renders too. With the present
        // pattern a 512 block starts at 3842 and is cut to 254, so the next one starts at 4096.
        // Without the cut, the comparison below would miss and atChange would not run.
        if (position < changeAt && position + length > changeAt)
            length = changeAt - position;
        if (position == changeAt && atChange)
            atChange();
        // The processor takes its block length from the buffer. The last argument keeps the memory
        // reserved above instead of allocating again.
        buffer.setSize(2, length, false, false, true);
        // Writes silence when there is no input, which is needed because the buffer still holds
        // the previous block's output.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                buffer.setSample(channel, i, input ? input(channel, position + i) : 0.0f);
        midi.clear();
        // The start is inclusive and the end exclusive, so an event on a boundary is sent once, in
        // the later block. Its time becomes relative to the block: the event at 900 falls into the
        // block from 868 to 904 and gets offset 32.
        for (const auto& [at, message] : events)
            if (at >= position && at < position + length)
                midi.addEvent(message, at - position);
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n(buffer.getReadPointer(channel), length,
                        out.channels[static_cast<std::size_t>(channel)].data() + position);
        // Has to follow processBlock, since it collects what that block has just produced.
        if (collectExtra)
            collectExtra(out, position, length);
        position += length;
    }
    return out;
}

// A dry signal for the effects: two tones, a noise burst and a click, loud enough to drive the dynamics.
float effectInput(int channel, int frame)
{
    // Depends on nothing but channel and frame, so the signal is the same whatever the block
    // lengths. The second tone is 3150 Hz on the left and 3190 Hz on the right, so the two sides
    // differ.
    const double t = frame / rate;
    double x =
        0.4 * std::sin(6.283185307179586 * 220.0 * t) + 0.2 * std::sin(6.283185307179586 * (3150.0 + 40 * channel) * t);
    if (frame % 6000 < 400) {
        // The noise is computed from the frame number instead of a running generator. The unsigned
        // product wraps around, which is well defined, and s % 2001 gives 0 to 2000, which becomes
        // -1 to 1 before the 0.5.
        std::uint32_t s = static_cast<std::uint32_t>(frame) * 2654435761u + static_cast<std::uint32_t>(channel) * 97u;
        s ^= s >> 15;
        x += 0.5 * (static_cast<double>(s % 2001u) / 1000.0 - 1.0);
    }
    // Clicks at 10, 5010 and 10010; the second lies inside the excerpt, which covers 4096 to 5119.
    if (frame % 5000 == 10)
        x += 0.9;
    // Silence from 12000 on leaves 4384 frames in which only the effect's own tail is heard.
    return static_cast<float>(x * (frame < 12000 ? 1.0 : 0.0));
}

// The name is the key in the hash file, so it must be unique and free of spaces. `automated`
// decides between comparing hashes and comparing excerpts. `render` builds its own processor on
// each call, so no state passes from one case to the next.
struct Case {
    std::string name;
    bool automated;
    std::function<Output()> render;
};

std::vector<Case> instrumentCases()
{
    std::vector<Case> cases;
    for (const std::string kind : {"polysynth", "fmkeys", "drumsynth"}) {
        for (const bool studio : {false, true}) {
            for (const bool automated : {false, true}) {
                const std::string name =
                    kind + (studio ? ".studio" : ".classic") + (automated ? ".automated" : ".static");
                // Captured by value, because the render runs long after these loop variables are
                // gone.
                cases.push_back(
                    {name, automated, [kind, studio, automated] {
                         BuiltinInstrumentProcessor processor(kind);
                         // Set before prepareToPlay, so that the engine does not change while a
                         // static case plays.
                         setPlain(*processor.parameter("character"), studio ? 1.0f : 0.0f);
                         processor.prepareToPlay(rate, 1024);
                         processor.setPadOutputsConnected(true);
                         const bool drums = kind == "drumsynth";
                         const auto events = drums ? phrase(36, 16) : phrase(48, 24);
                         // The fractions go from 0.3 to 0.7 in steps of 0.05, so neighbouring
                         // parameters move to different places. "character" is left out, so the
                         // case stays on the engine in its name.
                         const auto change = [&] {
                             const auto& parameters = processor.floatParameters();
                             for (std::size_t i = 0; i < parameters.size(); ++i)
                                 if (parameters[i]->getParameterID() != "character")
                                     setPlain(*parameters[i],
                                              movedValue(*parameters[i], 0.3 + 0.05 * static_cast<double>(i % 9)));
                         };
                         const auto pads = [&](Output& out, int position, int length) {
                             // Without pad output of this length for the block there is nothing to
                             // copy, and the pad channels keep their zeros there.
                             if (processor.padOutputFrames() != length)
                                 return;
                             const auto count = static_cast<std::size_t>(processor.padOutputCount()) * 2;
                             // Added when the first pad output arrives, already filled with zeros
                             // for the full length, so earlier blocks count as silence.
                             if (out.channels.size() < 2 + count)
                                 out.channels.resize(2 + count, std::vector<float>(frames, 0.0f));
                             // Pads are stored as pairs after left and right: c = 5 is the right
                             // side of pad 2 and lands in channel 7.
                             for (std::size_t c = 0; c < count; ++c)
                                 std::copy_n(
                                     processor.padOutputChannel(static_cast<int>(c / 2), static_cast<int>(c % 2)),
                                     length, out.channels[2 + c].data() + position);
                         };
                         // An empty function means no change at all. Both branches name the type
                         // because a lambda and an empty function have no common type otherwise.
                         return renderProcessor(processor, events, {},
                                                automated ? std::function<void()>(change) : std::function<void()>{},
                                                pads);
                     }});
            }
        }
    }
    for (const std::string kind : {"polysynth", "fmkeys", "drumsynth"})
        for (const bool studio : {false, true})
            cases.push_back({kind + (studio ? ".studio" : ".classic") + ".crowd.static", false, [kind, studio] {
                                 BuiltinInstrumentProcessor processor(kind);
                                 setPlain(*processor.parameter("character"), studio ? 1.0f : 0.0f);
                                 processor.prepareToPlay(rate, 1024);
                                 const bool drums = kind == "drumsynth";
                                 // The drums get keys 36 to 51, the others 30 to 89.
                                 return renderProcessor(processor, drums ? crowd(36, 16) : crowd(30, 60), {}, {}, {});
                             }});
    // One voice gliding from key to key, and a wide-open filter without envelope or LFO.
    cases.push_back({"polysynth.studio.mono.static", false, [] {
                         BuiltinInstrumentProcessor processor("polysynth");
                         setPlain(*processor.parameter("character"), 1.0f);
                         setPlain(*processor.parameter("mono"), 1.0f);
                         setPlain(*processor.parameter("glide"), 0.08f);
                         setPlain(*processor.parameter("filterEnv"), 0.0f);
                         setPlain(*processor.parameter("lfoDepth"), 0.0f);
                         setPlain(*processor.parameter("cutoff"), 20000.0f);
                         processor.prepareToPlay(rate, 1024);
                         return renderProcessor(processor, phrase(45, 30), {}, {}, {});
                     }});
    // The song the speed work is measured on: a saw and a square mixed evenly, filter wide open.
    cases.push_back({"polysynth.studio.sawsquare.static", false, [] {
                         BuiltinInstrumentProcessor processor("polysynth");
                         setPlain(*processor.parameter("character"), 1.0f);
                         setPlain(*processor.parameter("wave1"), 1.0f);
                         setPlain(*processor.parameter("wave2"), 2.0f);
                         setPlain(*processor.parameter("oscMix"), 0.5f);
                         // Taken from the range itself, so the filter stays fully open if the
                         // upper end is ever moved.
                         auto* cutoff = processor.parameter("cutoff");
                         setPlain(*cutoff, cutoff->getNormalisableRange().end);
                         processor.prepareToPlay(rate, 1024);
                         return renderProcessor(processor, phrase(40, 36), {}, {}, {});
                     }});
    return cases;
}

std::vector<Case> effectCases()
{
    std::vector<Case> cases;
    for (const std::string kind :
         {"eq", "compressor", "saturation", "delay", "reverb", "limiter", "chorus", "filter", "bitcrusher", "gate"}) {
        for (const bool studio : {false, true}) {
            for (const bool automated : {false, true}) {
                const std::string name =
                    "effect." + kind + (studio ? ".studio" : ".classic") + (automated ? ".automated" : ".static");
                cases.push_back(
                    {name, automated, [kind, studio, automated] {
                         StockProcessor processor(kind);
                         setPlain(*processor.parameter("character"), studio ? 1.0f : 0.0f);
                         if (kind == "delay")
                             setPlain(*processor.parameter("time"), 50.0f); // echoes inside the render
                         processor.prepareToPlay(rate, 1024);
                         // Here the fractions run from 0.2 to 0.7 in steps of 0.1, again without
                         // touching the engine choice.
                         const auto change = [&] {
                             const auto& parameters = processor.floatParameters();
                             for (std::size_t i = 0; i < parameters.size(); ++i)
                                 if (parameters[i]->getParameterID() != "character")
                                     setPlain(*parameters[i],
                                              movedValue(*parameters[i], 0.2 + 0.1 * static_cast<double>(i % 6)));
                         };
                         // Effects get no notes; their sound comes from effectInput.
                         return renderProcessor(processor, {}, effectInput,
                                                automated ? std::function<void()>(change) : std::function<void()>{},
                                                {});
                     }});
            }
        }
    }
    return cases;
}

std::vector<Case> soundLabCases()
{
    std::vector<Case> cases;
    for (const int preset : {0, 3, 5}) {
        for (const bool automated : {false, true}) {
            const std::string name = "soundlab." + std::to_string(preset) + (automated ? ".automated" : ".static");
            cases.push_back(
                {name, automated, [preset, automated] {
                     AISynthProcessor processor;
                     processor.applyPatch(makeSoundLabFactoryPatch(preset));
                     processor.prepareToPlay(rate, 1024);
                     processor.setPadOutputsConnected(true);
                     // Index 0 is left alone and a null entry is skipped. The others move to
                     // fractions between 0.25 and 0.6.
                     const auto change = [&] {
                         for (std::size_t i = 0; i < 27; ++i)
                             if (auto* parameter = processor.parameterAt(i); parameter != nullptr && i != 0)
                                 setPlain(*parameter, movedValue(*parameter, 0.25 + 0.05 * static_cast<double>(i % 8)));
                     };
                     // No collector is passed, so only left and right enter the hash, although the
                     // pad outputs are connected.
                     return renderProcessor(processor, phrase(36, 16), {},
                                            automated ? std::function<void()>(change) : std::function<void()>{}, {});
                 }});
        }
    }
    return cases;
}

std::vector<Case> samplerCases()
{
    return {{"sampler.melodic.static", false, [] {
                 // The sample is made in memory, so the case needs no audio file: 30000 frames,
                 // about 0.68 s, of a decaying 261.6 Hz tone. That is the pitch of MIDI note 60,
                 // the number handed over below. The asset is at 44100 Hz and the engine at 48000
                 // Hz, so the two rates differ on purpose of the render.
                 auto asset = std::make_shared<AudioAsset>();
                 asset->id = asset->name = "tone";
                 asset->sampleRate = 44100;
                 asset->channels = 1;
                 asset->pcmFloat.resize(30000);
                 for (std::size_t i = 0; i < asset->pcmFloat.size(); ++i)
                     asset->pcmFloat[i] =
                         static_cast<float>(0.5 * std::sin(6.283185307179586 * 261.6 * static_cast<double>(i) / 44100.0)
                                            * std::exp(-static_cast<double>(i) / 20000.0));
                 auto engine = makeSamplerEngine(makeSamplerFromSource(asset, 60), rate);
                 Output out;
                 out.channels.assign(2, std::vector<float>(frames, 0.0f));
                 const auto events = phrase(48, 24);
                 int position = 0;
                 std::size_t index = 0;
                 while (position < frames) {
                     const int length = std::min(blockPattern[index++ % blockPattern.size()], frames - position);
                     // The sampler takes its events between blocks.
                     for (const auto& [at, message] : events) {
                         // Events inside a block take effect at its start: the one at 900 is
                         // applied at 868. The stored hash of this case therefore depends on
                         // blockPattern. The pitch wheel event matches none of the branches below
                         // and is passed over.
                         if (at < position || at >= position + length)
                             continue;
                         if (message.isNoteOn())
                             SamplerEngine::noteOn(engine, message.getNoteNumber(), message.getVelocity(),
                                                   message.getChannel());
                         else if (message.isNoteOff())
                             SamplerEngine::noteOff(engine, message.getNoteNumber(), message.getChannel());
                         else if (message.isController())
                             SamplerEngine::controllerChange(engine, message.getControllerNumber(),
                                                             message.getControllerValue());
                     }
                     SamplerEngine::renderMix(engine, out.channels[0].data() + position,
                                              out.channels[1].data() + position, static_cast<std::uint32_t>(length));
                     position += length;
                 }
                 return out;
             }}};
}

// The order is part of the stored format: the excerpts are written one after another without
// names, so moving an automated case means writing the files again.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    // `group` is a copy, because the elements of an initializer list are const and their cases
    // could not be moved out.
    for (auto group : {instrumentCases(), effectCases(), soundLabCases(), samplerCases()})
        for (auto& c : group)
            cases.push_back(std::move(c));
    return cases;
}

bool writing()
{
    // getenv gives null when the variable is not set, so that is tested before a string is made
    // from it. Values other than "1" leave the test comparing.
    const char* flag = std::getenv("VELMORA_WRITE_SOUND_REFERENCE");
    return flag != nullptr && std::string(flag) == "1";
}

TEST(BuiltinSoundReference, EveryInstrumentAndEffectSoundsAsStored)
{
    const auto hashFile = fixtureFolder / "builtin_sound_hashes.txt";
    const auto excerptFile = fixtureFolder / "builtin_sound_excerpts.f32";
    const auto cases = allCases();

    if (writing()) {
        std::filesystem::create_directories(fixtureFolder);
        std::ofstream hashes(hashFile);
        std::ofstream excerpts(excerptFile, std::ios::binary);
        for (const auto& c : cases) {
            const Output out = c.render();
            hashes << c.name << ' ' << std::hex << hashOf(out) << std::dec << '\n';
            // Only automated cases store samples: 1024 of the left channel, then 1024 of the
            // right, as raw floats.
            if (c.automated)
                for (int channel = 0; channel < 2; ++channel)
                    excerpts.write(reinterpret_cast<const char*>(out.channels[static_cast<std::size_t>(channel)].data()
                                                                 + changeAt),
                                   excerptFrames * static_cast<std::streamsize>(sizeof(float)));
        }
        // Leaves the test here and reports it as skipped, so a run that only stored files does not
        // look like a passed comparison.
        GTEST_SKIP() << "stored the reference renders";
    }

    std::map<std::string, std::uint64_t> stored;
    {
        std::ifstream hashes(hashFile);
        ASSERT_TRUE(hashes.good()) << hashFile;
        std::string name;
        std::string hex;
        // Reads pairs separated by white space, which is why the case names must not contain any.
        while (hashes >> name >> hex)
            stored[name] = std::stoull(hex, nullptr, 16);
    }
    std::ifstream excerpts(excerptFile, std::ios::binary);
    ASSERT_TRUE(excerpts.good()) << excerptFile;

    // Catches a case that was added or removed without new files, and also two cases with the same
    // name, since the map would hold only one of them.
    ASSERT_EQ(stored.size(), cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Output out = c.render();
        // Needed before stored[c.name], which would otherwise insert a hash of 0 for an unknown
        // name.
        ASSERT_TRUE(stored.count(c.name) == 1);
        // A render that is silent throughout proves nothing.
        double energy = 0.0;
        for (const float s : out.channels[0])
            energy += static_cast<double>(s) * s;
        EXPECT_GT(energy, 1e-6);
        const bool same = hashOf(out) == stored[c.name];
        if (!c.automated) {
            EXPECT_TRUE(same) << "static parameters must give the stored bits";
            continue;
        }
        std::vector<float> reference(static_cast<std::size_t>(excerptFrames) * 2);
        // Read for each automated case in turn, even when its hash already matches, to keep the
        // file position in step with the cases.
        excerpts.read(reinterpret_cast<char*>(reference.data()),
                      static_cast<std::streamsize>(reference.size() * sizeof(float)));
        // A file that is too short stops the test, because the samples read would not be a full
        // reference.
        ASSERT_TRUE(excerpts.good());
        // The largest difference over both channels. The right one starts at index 1024 of the
        // reference, so its frame 5 is found at 1029.
        double worst = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < excerptFrames; ++i)
                worst = std::max(
                    worst,
                    std::abs(
                        static_cast<double>(
                            out.channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(changeAt + i)])
                        - reference[static_cast<std::size_t>(channel * excerptFrames + i)]));
        EXPECT_LE(worst, 1e-6);
    }
}

} // namespace
} // namespace velmora
