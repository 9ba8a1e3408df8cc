// One tick of the EQ editor's display (analysis of the newest 4,096 input and
// output samples, the curves' move) plus one paint at 1,364 x 420 px, fed with a
// 30th of a second of a two-tone mix through the EQ. "tick_share" is the time
// over the display's 33 ms tick: the part of the message thread the display takes.

#include "instruments/editor/eq_response_display.h"
#include "instruments/stock_processor.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 1600; // one tick at 30 Hz

void eqDisplayTickAndPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    velmora::StockProcessor eq("eq");
    eq.prepareToPlay(sampleRate, blockFrames);
    velmora::EqResponseDisplay display(
        eq, eq.analyzerTap(), [&eq](double frequency) { return eq.eqResponseDb(frequency); },
        [&eq] { return eq.currentSampleRate(); });
    display.setSize(1364, 420);
    juce::Image image(juce::Image::ARGB, 1364, 420, true);

    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer midi;
    long frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < blockFrames; ++i, ++frame) {
            const double t = static_cast<double>(frame) / sampleRate;
            const auto value = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * t)
                                                  + 0.2 * std::sin(2.0 * std::numbers::pi * 3100.0 * t));
            buffer.setSample(0, i, value);
            buffer.setSample(1, i, value);
        }
        eq.processBlock(buffer, midi);
        state.ResumeTiming();

        display.tick();
        juce::Graphics g(image);
        display.paintEntireComponent(g, true);
    }
    state.counters["tick_share"] =
        benchmark::Counter(1.0 / 30.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(eqDisplayTickAndPaint)->Unit(benchmark::kMillisecond);
