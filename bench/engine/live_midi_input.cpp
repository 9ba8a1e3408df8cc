// Live MIDI through the monitor queue into a monitored instrument (a track's fallback
// voices) at 10,000 events per second, 48 kHz, 256-frame blocks.
//
// BM_LiveMidiBlockCost/10000: each block receives its 53-54 events time-stamped across the
// block, so the block processor cuts it at every event; reports the audio-thread
// time per block ("budget_share" of the block's real-time budget) and the latency in
// blocks from the block an event is due in to the block that applied it.
// BM_LiveMidiRealtimeLatency: a producer thread submits 10,000 events per second
// stamped "now" while the audio loop runs blocks at real-time pace for one second;
// reports the worst and mean latency in blocks and the refused events.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "model/song.h"

namespace {

using namespace velmora;

constexpr double rate = 48'000.0;
constexpr int blockFrames = 256;

Song monitoredSong()
{
    Song song;
    song.arrangementBars = 64;
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.role = 4;
    song.tracks.push_back(keys);
    return song;
}

// Alternating note-ons and note-offs over two octaves, with a modulation change every
// eighth event.
LiveMidiEvent eventNumber(std::uint64_t k, double time)
{
    LiveMidiEvent event;
    event.port = 1;
    event.time = time;
    if (k % 8 == 7) {
        event.type = static_cast<std::int32_t>(LiveMidiEventType::Controller);
        event.number = 1;
        event.value = static_cast<std::int32_t>(k % 128);
        return event;
    }
    const auto note = static_cast<std::int32_t>(48 + (k / 2) % 24);
    event.type = static_cast<std::int32_t>(k % 2 == 0 ? LiveMidiEventType::NoteOn : LiveMidiEventType::NoteOff);
    event.number = note;
    event.value = k % 2 == 0 ? 100 : 0;
    return event;
}

void BM_LiveMidiBlockCost(benchmark::State& state)
{
    ArrangementEngine engine;
    engine.load(monitoredSong(), false, rate);
    const MidiMonitorHandle session = engine.openMidiMonitor("keys", true);
    const LiveMidiMonitor& monitor = engine.impl().liveInput.midi();
    std::vector<float> left(blockFrames), right(blockFrames);
    const double start = 1000.0;
    std::int64_t block = 0;
    std::uint64_t submitted = 0;
    std::vector<std::int64_t> dueBlock; // per queue position
    dueBlock.reserve(1 << 22);
    std::int64_t worst = 0;
    double latencySum = 0.0;
    std::uint64_t applied = 0;
    double busy = 0.0;
    engine.processDeterministicAt(left.data(), right.data(), blockFrames, start);
    ++block;
    for (auto _ : state) {
        const double blockStart = start + static_cast<double>(block * blockFrames) / rate;
        const double blockEnd = blockStart + blockFrames / rate;
        while (true) {
            const double perSecond = static_cast<double>(state.range(0));
            const double time = start + blockFrames / rate + static_cast<double>(submitted) / perSecond;
            if (perSecond <= 0.0 || time >= blockEnd)
                break;
            engine.submitMonitorEvent(session, eventNumber(submitted, time));
            dueBlock.push_back(block);
            ++submitted;
        }
        const auto before = std::chrono::steady_clock::now();
        engine.processDeterministicAt(left.data(), right.data(), blockFrames, blockStart);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        for (std::uint64_t k = applied; k < monitor.readPosition && k < dueBlock.size(); ++k) {
            const std::int64_t latency = block - dueBlock[k];
            worst = std::max(worst, latency);
            latencySum += static_cast<double>(latency);
        }
        applied = monitor.readPosition;
        ++block;
    }
    const double blocks = static_cast<double>(block - 1);
    state.counters["events"] = static_cast<double>(submitted);
    state.counters["budget_share"] = busy / blocks / (blockFrames / rate);
    state.counters["block_us"] = busy / blocks * 1e6;
    state.counters["worst_latency_blocks"] = static_cast<double>(worst);
    state.counters["mean_latency_blocks"] = applied > 0 ? latencySum / static_cast<double>(applied) : 0.0;
    state.counters["refused"] = static_cast<double>(engine.midiMonitorCounters().refused);
}
// Without events, for the block's own cost, and at 10,000 events per second.
BENCHMARK(BM_LiveMidiBlockCost)->Unit(benchmark::kMicrosecond)->Iterations(4000)->Arg(0)->Arg(10'000);

void BM_LiveMidiRealtimeLatency(benchmark::State& state)
{
    ArrangementEngine engine;
    engine.load(monitoredSong(), false, rate);
    const MidiMonitorHandle session = engine.openMidiMonitor("keys", true);
    const LiveMidiMonitor& monitor = engine.impl().liveInput.midi();
    std::vector<float> left(blockFrames), right(blockFrames);
    const double blockSeconds = blockFrames / rate;
    for (auto _ : state) {
        std::atomic<std::int64_t> block{0};
        std::atomic<bool> running{true};
        std::vector<std::int64_t> submittedIn(20'000, 0);
        std::atomic<std::uint64_t> produced{0};
        std::thread producer([&] {
            const auto begin = std::chrono::steady_clock::now();
            for (std::uint64_t k = 0; k < 10'000; ++k) {
                std::this_thread::sleep_until(begin + std::chrono::microseconds(100 * k));
                submittedIn[k] = block.load(std::memory_order_acquire);
                engine.submitMonitorEvent(session, eventNumber(k, 0.0));
                produced.store(k + 1, std::memory_order_release);
            }
            running.store(false, std::memory_order_release);
        });
        std::int64_t worst = 0;
        double latencySum = 0.0;
        std::uint64_t applied = 0;
        double busy = 0.0;
        const auto begin = std::chrono::steady_clock::now();
        std::int64_t b = 0;
        while (running.load(std::memory_order_acquire) || applied < produced.load(std::memory_order_acquire)) {
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(static_cast<double>(b) * blockSeconds));
            const auto before = std::chrono::steady_clock::now();
            engine.processTestBlock(left.data(), right.data(), blockFrames);
            busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            const std::uint64_t read = monitor.readPosition;
            for (std::uint64_t k = applied; k < read; ++k) {
                const std::int64_t latency = b - submittedIn[k];
                worst = std::max(worst, latency);
                latencySum += static_cast<double>(latency);
            }
            applied = read;
            block.store(++b, std::memory_order_release);
        }
        producer.join();
        state.counters["events"] = static_cast<double>(applied);
        state.counters["worst_latency_blocks"] = static_cast<double>(worst);
        state.counters["mean_latency_blocks"] = applied > 0 ? latencySum / static_cast<double>(applied) : 0.0;
        state.counters["budget_share"] = busy / static_cast<double>(b) / blockSeconds;
        state.counters["refused"] = static_cast<double>(engine.midiMonitorCounters().refused);
    }
}
BENCHMARK(BM_LiveMidiRealtimeLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
