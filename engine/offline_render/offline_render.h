#pragma once

// Offline rendering: a song turned into stereo faster than real time through exactly
// the playback signal path. A private ArrangementEngine without a device is created,
// loaded, prepared and destroyed on the message thread (arrangement_detail::onMain);
// only the block loop runs on the calling thread, normally a worker job, which must
// not hold anything the message thread needs. Called on the message thread itself,
// everything runs inline. The entry points are ArrangementEngine's static
// renderOfflineTo, renderOfflineRangeTo and renderOfflineRangeAsset (declared in
// arrangement_engine.h) and renderSongRangeToMemory below. Every failure throws; the
// sink then holds what was written and has not been finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "delivery/audio_render_sink.h"
#include "engine/arrangement/arrangement_engine.h"

namespace velmora {

struct RenderReservation;

// Cancel and progress of one offline render.
struct AudioRenderControl {
    // Polled before every block and once more before the sink is finished; empty: never.
    std::function<bool()> cancelled;
    // The fraction done: 0.0 at the first block, every 65,536 frames, 1.0 after the
    // sink has finished. Empty: no reports.
    std::function<void(double)> progress;
};

// Both lists empty: an ordinary master mix.
struct ArrangementEngine::OfflineRoutingOptions {
    // Identities of tracks or routing nodes (at most 64, no repeats) whose latency-aligned
    // outputs are summed instead of the master; master volume and pan automation are off.
    std::vector<std::string> capturedOutputs;
    // Identities whose channels form a closed sub-mix: their routes run only into other
    // listed channels (or side-chain inputs), never straight to the outputs.
    std::vector<std::string> isolatedChannels;
};

// Collects a render in memory, counted in the 64 MiB memory-render budget while it lives.
class MemoryRenderSink final : public AudioRenderSink {
public:
    MemoryRenderSink() = default;
    ~MemoryRenderSink() override = default;

    // Refuses more than 8,388,608 frames before reserving anything.
    void begin(double rate, std::uint64_t frameCount) override;
    void write(const float* leftChannel, const float* rightChannel, std::uint64_t frameCount) override;
    void finish() override {}

    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
    std::shared_ptr<RenderReservation> reservation;
};

inline constexpr std::uint64_t maxMemoryRenderFrames = 8'388'608;

struct RenderedStereoAudio {
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 0.0;
};

// A range rendered into memory with no cancel and no progress; the returned audio is no
// longer counted in the memory-render budget.
RenderedStereoAudio renderSongRangeToMemory(const Song& song, double sampleRate, std::uint64_t startFrame,
                                            std::uint64_t endFrame, std::uint64_t tailFrames, bool exactEdges);
RenderedStereoAudio renderSongRangeToMemory(const Song& song, double sampleRate, std::uint64_t startFrame,
                                            std::uint64_t endFrame, std::uint64_t tailFrames, bool exactEdges,
                                            const ArrangementEngine::OfflineRoutingOptions& routing);

namespace arrangement_detail {

// Runs the task on the message thread and returns when it has run, rethrowing its
// exception. On the message thread it runs inline. Elsewhere it is posted; when the
// event loop refuses the post, or stops before the task has started (the task is then
// never run), std::runtime_error "The application event loop is unavailable for
// arrangement preparation." is thrown.
void onMainTask(std::function<void()> task);

template <class Task>
void onMain(Task&& task)
{
    onMainTask(std::function<void()>(std::forward<Task>(task)));
}

} // namespace arrangement_detail

} // namespace velmora
