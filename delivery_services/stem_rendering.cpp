/*
 * Renders one stem of a bounce plan offline and returns it either as memory buffers or as an
 * asset. The stem's song and routing are built first, the routing is translated into engine
 * options, and the plan's frame count then decides between the two forms. Both forms use the same
 * song, range and options, so they differ only in where the audio ends up.
 */
#include "delivery_services/stem_rendering.h"

#include "delivery_services/bounce_plan.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_budgets.h"

namespace velmora {
namespace {

// The memory sink of a short stem: reserves its frames in the memory-render budget
// for its own lifetime, without the engine sink's own frame limit.
class StemSink final : public AudioRenderSink {
public:
    void begin(double rate, std::uint64_t frameCount) override
    {
        // Eight bytes per frame cover two channels of four-byte floats, so 48000 frames reserve
        // 384000 bytes. This comes before the vectors grow, so a refused reservation allocates no
        // sample memory.
        std::shared_ptr<RenderReservation> next = reserveMemoryRender(frameCount * 8);
        reservation = std::move(next);
        sampleRate = rate;
        left.reserve(static_cast<std::size_t>(frameCount));
        right.reserve(static_cast<std::size_t>(frameCount));
    }
    void write(const float* leftChannel, const float* rightChannel, std::uint64_t frameCount) override
    {
        left.insert(left.end(), leftChannel, leftChannel + frameCount);
        right.insert(right.end(), rightChannel, rightChannel + frameCount);
    }
    // Nothing to flush: write has already appended the samples to the vectors.
    void finish() override {}

    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
    std::shared_ptr<RenderReservation> reservation;
};

} // namespace

ArrangementEngine::OfflineRoutingOptions offlineRoutingOf(const StemRouting& routing)
{
    ArrangementEngine::OfflineRoutingOptions options;
    options.capturedOutputs = routing.captureNodes;
    // The engine takes a single list of isolated channels, so tracks and routing nodes that serve
    // only as sidechain sources are joined, tracks first.
    options.isolatedChannels = routing.sidechainOnlyTracks;
    options.isolatedChannels.insert(options.isolatedChannels.end(), routing.sidechainOnlyNodes.begin(),
                                    routing.sidechainOnlyNodes.end());
    return options;
}

MidiBounceResult renderMidiBounceStemWithControl(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                                 const AudioRenderControl& control)
{
    BounceStemSong stem = buildBounceStem(plan, stemIndex, control.cancelled);
    const MidiBouncePlan::Stem& planned = plan.stems[stemIndex];
    MidiBounceResult result;
    result.name = planned.name;
    result.trackIds = planned.trackIds;
    result.busIds = planned.busIds;
    result.startTick = plan.startTick;
    const ArrangementEngine::OfflineRoutingOptions routing = offlineRoutingOf(stem.routing);
    const auto start = static_cast<std::uint64_t>(plan.startSample);
    const auto end = static_cast<std::uint64_t>(plan.endSample);
    const auto tail = static_cast<std::uint64_t>(plan.tailFrames);
    // A stem of exactly maxMemoryStemFrames still goes to memory; a longer one becomes an asset.
    if (static_cast<std::uint64_t>(plan.totalFrames) <= maxMemoryStemFrames) {
        StemSink sink;
        ArrangementEngine::renderOfflineRangeTo(stem.song, sink, plan.sampleRate, start, end, tail, plan.exactSeconds,
                                                routing, control);
        result.left = std::move(sink.left);
        result.right = std::move(sink.right);
        result.sampleRate = sink.sampleRate;
        validateBounceBuffers(result);
        // The plan fixed the length in advance, so a render of another length is refused rather
        // than returned out of step with it.
        throwUnless(result.left.size() == static_cast<std::size_t>(plan.totalFrames),
                    "The offline renderer returned a mismatched stem length.");
    } else {
        // In this form the left and right buffers stay empty, and callers have to read the asset.
        result.asset = ArrangementEngine::renderOfflineRangeAsset(stem.song, planned.name, plan.sampleRate, start, end,
                                                                  tail, plan.exactSeconds, routing, control);
    }
    return result;
}

} // namespace velmora
