// Offline renders: the private engine's graph work hops to the message thread, the
// block loop runs here on the calling thread, block by block into the sink.

#include "engine/offline_render/offline_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <new>
#include <set>
#include <stdexcept>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/arrangement/render_threads.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
#include "model/song.h"
#include "model/audio/tempo_follow.h"
#include "patterns/pattern_expansion.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {
namespace {

using Data = ArrangementEngine::PreparedSchedule::Data;
using Holder = std::unique_ptr<ArrangementEngine>;

// Loads a prepared copy of the song into a private engine, pulls it through in blocks of up to 512
// frames and passes the result to a sink that keeps it in memory or writes an audio asset. A full
// render drops the latency frames at the front. A range render cuts the schedule at the range end,
// plays from frame 0 and discards what lies before the range. Blocks have to run in order and
// without gaps, because the engine is not told their position. Success ends in finishRender and
// failure in abandon, so the engine is not destroyed on a worker thread.
constexpr std::int64_t blockFrames = 512;
// Has to be a multiple of blockFrames, because the loops test their position with %. It is 128
// blocks, so progress is reported on each 128th.
constexpr std::int64_t progressInterval = 65'536;
constexpr const char* cancelledMessage = "Audio render cancelled.";
constexpr const char* missingTarget = "An offline routing target no longer exists.";

bool isMessageThread()
{
    // Asks without creating, so a render in a process without a message loop does not start one on
    // this thread.
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}

bool validRate(double rate)
{
    // Both bounds are included; NaN and infinity fail on the first test.
    return std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0;
}

void checkCancelled(const AudioRenderControl& control)
{
    // An empty callback means that the render cannot be cancelled.
    if (control.cancelled && control.cancelled())
        throw std::runtime_error(cancelledMessage);
}

void report(const AudioRenderControl& control, double fraction)
{
    if (control.progress)
        control.progress(fraction);
}

bool holdsPatternClips(const Song& song)
{
    return std::any_of(song.tracks.begin(), song.tracks.end(), [](const Track& t) { return !t.midiClips.empty(); });
}

// The song the render plays: a copy whose clip tracks play what their patterns make
// now (a song built without expanding them would otherwise render a stale or empty
// performance; invalid patterns refuse the render with their sentence), and whose
// tempo-following clips are rendered for its tempo (a current render is kept as it
// is, so this costs nothing then).
Song tempoFollowPrepared(const Song& song, const AudioRenderControl& control)
{
    // Checked on the caller's song, so one over the budget is refused before the copy and the
    // expansion are paid for.
    checkTempoFollowBudget(song);
    Song prepared = song;
    if (holdsPatternClips(prepared))
        expandPatterns(prepared);
    try {
        refreshTempoAudioClips(prepared, control.cancelled);
    } catch (const std::runtime_error&) {
        checkCancelled(control); // a cancel reads as the render's own
        throw;
    }
    return prepared;
}

// Creates the private engine and loads the song without a device (message thread).
ArrangementEngine& createAndLoad(Holder& holder, const Song& song, double sampleRate)
{
    holder.reset();
    holder = std::make_unique<ArrangementEngine>();
    // Set before load, so that loading already runs with the offline flag and the worker count in
    // place.
    holder->impl().offlineExport = true;
    holder->impl().trackWorkerCount = offlineRenderThreads() - 1;
    holder->load(song, false, sampleRate);
    return *holder;
}

// Only the plug-in tail cap may be outstanding when a render starts.
void requireOnlyTailWarnings(const ArrangementEngine& engine)
{
    static const std::string tailCap = ": the combined plug-in tail is capped at 10 seconds.";
    for (const std::string& warning : engine.playbackWarnings())
        if (warning.size() < tailCap.size()
            || warning.compare(warning.size() - tailCap.size(), tailCap.size(), tailCap) != 0)
            throw std::runtime_error(warning);
}

void throwPlaybackError(const ArrangementEngine& engine)
{
    if (std::string error = engine.playbackError(); !error.empty())
        throw std::runtime_error(error);
}

std::int32_t channelOf(const ArrangementEngine::Impl& d, const std::string& identity)
{
    for (std::size_t i = 0; i < d.channels.size(); ++i)
        if (d.channels[i]->track.id == identity)
            return static_cast<std::int32_t>(i);
    throw std::invalid_argument(missingTarget);
}

// Replaces the private engine's schedule with an edited copy before any block ran.
void replaceSchedule(ArrangementEngine::Impl& d, std::shared_ptr<Data> copy)
{
    std::shared_ptr<const Data> schedule = std::move(copy);
    // The local pointer keeps the new schedule alive while raw pointers to it are handed out. The
    // owners are exchanged further down, after the raw pointers have left the old schedule, which
    // may be destroyed then.
    d.currentSchedule = schedule.get();
    for (std::size_t i = 0; i < d.channels.size() && i < schedule->tracks.size(); ++i) {
        // Both the track pointer and the loop start cursor belong to one particular schedule, so
        // they are renewed together.
        d.channels[i]->scheduleTrack = &schedule->tracks[i];
        d.loopStartCursors[i] = cursorAtFrame(schedule->tracks[i], 0);
    }
    {
        const std::lock_guard<std::mutex> lock(d.engineMutex);
        d.appliedSchedule = schedule;
    }
    // When no slot has been adopted yet the index is negative, and slot 0 holds the schedule.
    d.scheduleSlots[static_cast<std::size_t>(std::max(0, d.adoptedScheduleSlot))].holder = schedule;
    d.updateGridPhaseMask();
}

// Cuts every channel at the range end: clips (release tails may run into the render's
// tail only at the song end), events from the end on removed, then sustain and all
// notes released at the end frame.
void cutScheduleAt(Data& data, std::int64_t endFrame, std::int64_t tailFrames)
{
    for (ScheduledTrack& track : data.tracks) {
        for (ScheduledClip& clip : track.clips) {
            // With endFrame 96,000 and a tail of 48,000, a clip with a release tail may run to
            // 144,000 if the song also ends at 96,000. If the song goes on to 200,000, the clip
            // stops at 96,000 and the material after the range stays out of the tail.
            const std::int64_t limit =
                clip.hasReleaseTail && endFrame >= data.musicalEndFrame ? endFrame + tailFrames : endFrame;
            // Taking the smaller value means that a clip is shortened but never extended.
            clip.endFrame = std::min(clip.endFrame, limit);
        }
        std::vector<ScheduleEvent> events = track.events.copy();
        // An event exactly on the end frame is removed too, since the range excludes its end.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const ScheduleEvent& event) { return event.frame >= endFrame; }),
                     events.end());
        // Sustain (64) is released ahead of all notes off (123), because a held pedal would keep
        // the notes sounding. All remaining events lie before endFrame, so appending these two
        // keeps the list in frame order.
        for (const std::int32_t controller : {64, 123}) {
            ScheduleEvent release;
            release.frame = endFrame;
            release.kind = static_cast<std::int32_t>(ScheduleEventKind::Controller);
            release.number = controller;
            release.value = 0;
            release.releasesPitch = true;
            events.push_back(release);
        }
        track.events = std::move(events);
        // The checkpoints are built from the event list and have to be made again after it
        // changes.
        buildCursorCheckpoints(track);
    }
}

// Message thread: the range render's preparation of a loaded private engine.
void prepareRange(ArrangementEngine& engine, std::int64_t endFrame, std::int64_t tailFrames, bool exactEdges,
                  const ArrangementEngine::OfflineRoutingOptions& routing)
{
    ArrangementEngine::Impl& d = engine.impl();
    // Exact edges may reach one frame past the song: with maxFrame at 96,000, an end of 96,001 is
    // still accepted.
    if (endFrame > d.maxFrame + (exactEdges ? 1 : 0))
        throw std::invalid_argument("The offline range extends beyond the song.");
    requireOnlyTailWarnings(engine);
    d.clipOutput = false;

    std::vector<std::int32_t> isolated;
    // Isolated and captured names are all resolved before a channel or feeder is changed, so an
    // unknown name throws with the routing untouched.
    for (const std::string& identity : routing.isolatedChannels)
        isolated.push_back(channelOf(d, identity));
    std::vector<std::int32_t> captured;
    if (!routing.capturedOutputs.empty()) {
        if (routing.capturedOutputs.size() > 64)
            throw std::invalid_argument("Capture at most 64 routing nodes at a time.");
        std::set<std::string> seen;
        // A repeated node would be added as a feeder twice and counted double in the sum.
        for (const std::string& identity : routing.capturedOutputs)
            if (!seen.insert(identity).second)
                throw std::invalid_argument("A routing output was selected twice.");
        for (const std::string& identity : routing.capturedOutputs)
            captured.push_back(channelOf(d, identity));
    }
    for (const std::int32_t index : isolated)
        d.channels[static_cast<std::size_t>(index)]->offlineRoutingTarget = true;

    // The applied schedule is shared and read-only, so the cuts are made in a copy that replaces
    // it below.
    auto copy = std::make_shared<Data>(*d.appliedSchedule);
    if (!captured.empty()) {
        for (const std::int32_t index : captured)
            d.outputFeeders.push_back(OutputFeeder{index, {}});
        // New feeders change the paths that meet at the output, so the delays are worked out again
        // before the latency is read for the end frame.
        if (!d.refreshLatencyCompensation(true))
            throwPlaybackError(engine);
        // A lane of -1 means none, which keeps the master's volume and pan automation off the
        // captured outputs.
        copy->masterVolumeLane = -1;
        copy->masterPanLane = -1;
    }
    d.maxFrame = endFrame;
    cutScheduleAt(*copy, endFrame, tailFrames);
    replaceSchedule(d, std::move(copy));
    // The latency is added because output arrives that much later. An end of 96,000, a tail of
    // 24,000 and a latency of 512 give 120,512 frames to process.
    d.arrangementEndFrame = endFrame + tailFrames + d.currentLatency.load(std::memory_order_acquire);
    engine.play();
}

// Message thread: the final latency check (with success), then the engine goes.
void finishEngine(Holder& holder, double sampleRate, bool success)
{
    if (success && holder) {
        ArrangementEngine::Impl& d = holder->impl();
        // Latency is checked twice: first with the values in force, then after asking each plug-in
        // again, since it may report another latency once it has processed audio.
        if (!d.refreshLatencyCompensation(false))
            throwPlaybackError(*holder);
        for (const auto& channel : d.channels)
            for (const auto& slot : channel->slots)
                slot->reportedLatency.store(arrangement_detail::readFinalPluginLatency(*slot->instance, sampleRate),
                                            std::memory_order_release);
        if (!d.refreshLatencyCompensation(false))
            throwPlaybackError(*holder);
    }
    // A throw above skips this line and leaves the engine in the holder; abandon then destroys it
    // with success set to false, which passes over the checks.
    holder.reset();
}

// Destroys the engine after a failure; the first failure is the one the caller sees.
void abandon(Holder& holder, double sampleRate) noexcept
{
    try {
        // The holder may already be empty, for instance when loading never began or the sink
        // failed after finishEngine; the reset then does nothing.
        arrangement_detail::onMain([&] { finishEngine(holder, sampleRate, false); });
    } catch (...) {
        // The message thread is gone: the engine cannot be destroyed safely here.
        (void)holder.release();
    }
}

// After the last block: the final latency check, then the sink is closed (unless the
// render was cancelled meanwhile) and the progress reaches 1.
void finishRender(Holder& holder, double sampleRate, AudioRenderSink& sink, const AudioRenderControl& control)
{
    // Comes before the sink is closed, so a failed latency check leaves the output unfinished
    // instead of delivering it.
    arrangement_detail::onMain([&] { finishEngine(holder, sampleRate, true); });
    checkCancelled(control);
    sink.finish();
    report(control, 1.0);
}

// One block of the private engine into the two buffers; a published failure is thrown.
void renderBlock(ArrangementEngine& engine, const Data& schedule, std::int64_t position, std::int64_t frames,
                 float* left, float* right)
{
    // The position serves the media prefetch alone. processArrangementBlock follows the engine's
    // own transport, so the caller's count has to keep step with it from frame 0.
    schedule.prefetchMedia(position, frames);
    engine.impl().processArrangementBlock(left, right, static_cast<int>(frames), 0.0, nullptr, 0);
    throwPlaybackError(engine);
}

// The asset sink of renderOfflineRangeAsset: streams into a private PCM file.
class AssetRenderSink final : public AudioRenderSink {
public:
    explicit AssetRenderSink(std::string assetName) : name(std::move(assetName)) {}

    void begin(double rate, std::uint64_t frameCount) override
    {
        // Lets go of an earlier writer before a new one is created, so that the two never exist
        // together.
        writer.reset();
        // The writer takes a whole number of hertz, so a fractional rate is rounded to the nearest
        // one. It needs the frame count up front, and begin has to run before write or finish.
        writer = std::make_unique<AudioMediaWriter>(
            AudioMediaWriter::processing(name, static_cast<int>(std::llround(rate)), 2, frameCount));
    }

    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        std::uint64_t done = 0;
        while (done < frameCount) {
            // Splits input that is larger than the interleaving buffer: 70,000 frames go out as
            // 65,536 and 4,464. The render loops pass at most 512 frames, which takes one turn.
            const std::uint64_t n = std::min<std::uint64_t>(chunkFrames, frameCount - done);
            for (std::uint64_t i = 0; i < n; ++i) {
                interleaved[2 * i] = left[done + i];
                interleaved[2 * i + 1] = right[done + i];
            }
            writer->append(interleaved.get(), n);
            done += n;
        }
    }

    // Until this has run, result() returns null.
    void finish() override { asset = writer->finish(); }

    std::shared_ptr<const AudioAsset> result() const { return asset; }

private:
    static constexpr std::uint64_t chunkFrames = 65'536;

    struct AlignedDelete {
        // Memory from an aligned new has to be freed with the same alignment, which the default
        // deleter of unique_ptr would not do.
        void operator()(float* data) const noexcept { ::operator delete[](data, std::align_val_t{32}); }
    };

    std::string name;
    std::unique_ptr<AudioMediaWriter> writer;
    // Holds 65,536 stereo frames, which is 131,072 floats or 512 KiB. It is allocated once and
    // reused for each write.
    std::unique_ptr<float[], AlignedDelete> interleaved{new (std::align_val_t{32}) float[chunkFrames * 2]};
    std::shared_ptr<const AudioAsset> asset;
};

} // namespace

// ---- onMain ---------------------------------------------------------------------------

namespace arrangement_detail {

void onMainTask(std::function<void()> task)
{
    // Posting and then waiting on the message thread itself would block the loop that has to run
    // the task.
    if (isMessageThread()) {
        task();
        return;
    }
    static const char* const unavailable = "The application event loop is unavailable for arrangement preparation.";
    // 0 waiting, 1 started, 2 given up: a task that has not started when the loop
    // stops is never run, so it cannot touch the caller's frame after we return.
    auto state = std::make_shared<std::atomic<int>>(0);
    // Shared because the posted callback has to be copyable, which a packaged_task is not, and
    // because it may outlive this call.
    auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
    std::future<void> done = packaged->get_future();
    const bool posted = juce::MessageManager::callAsync([state, packaged] {
        int expected = 0;
        if (state->compare_exchange_strong(expected, 1))
            (*packaged)();
    });
    if (!posted)
        throw std::runtime_error(unavailable);
    // Waits in steps of 50 ms, so a loop that stops without running the callback is noticed
    // instead of waited for without end.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages != nullptr && !messages->hasStopMessageBeenSent())
            continue;
        int expected = 0;
        // If the exchange fails, the task has already started and is using the caller's variables,
        // so the wait goes on until it is done.
        if (state->compare_exchange_strong(expected, 2))
            throw std::runtime_error(unavailable);
    }
    // Throws again here whatever the task threw, so errors from the message thread reach the
    // render's own catch block.
    done.get();
}

} // namespace arrangement_detail

// ---- memory sink ----------------------------------------------------------------------

void MemoryRenderSink::begin(double rate, std::uint64_t frameCount)
{
    // Refused before anything is reserved, so a render that is too long allocates no memory.
    if (frameCount > maxMemoryRenderFrames)
        throw std::invalid_argument(
            "This render requires streaming delivery. Choose file export or a disk-backed audio bounce.");
    // Eight bytes per frame are two 4-byte floats: a minute at 48,000 Hz is 2,880,000 frames, or
    // 23,040,000 bytes. The new reservation is obtained before the old one is replaced, so a throw
    // leaves the old one in place.
    std::shared_ptr<RenderReservation> next = reserveMemoryRender(frameCount * 8);
    reservation = std::move(next);
    sampleRate = rate;
    // Room for the whole render is made at once, so write does not have to grow the buffers and
    // briefly hold two copies. The current size is added because write appends.
    left.reserve(left.size() + static_cast<std::size_t>(frameCount));
    right.reserve(right.size() + static_cast<std::size_t>(frameCount));
}

void MemoryRenderSink::write(const float* leftChannel, const float* rightChannel, std::uint64_t frameCount)
{
    left.insert(left.end(), leftChannel, leftChannel + frameCount);
    right.insert(right.end(), rightChannel, rightChannel + frameCount);
}

// ---- renders --------------------------------------------------------------------------

void ArrangementEngine::renderOfflineTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                        const AudioRenderControl& control)
{
    // Tested before the holder exists, so there is nothing to abandon when it throws.
    if (!validRate(sampleRate))
        throw std::invalid_argument("Offline sample rate must be between 8,000 and 192,000 Hz.");
    Holder holder;
    try {
        const Song rendered = tempoFollowPrepared(song, control);
        arrangement_detail::onMain([&] {
            ArrangementEngine& engine = createAndLoad(holder, rendered, sampleRate);
            requireOnlyTailWarnings(engine);
            engine.impl().clipOutput = false;
            engine.play();
        });
        ArrangementEngine& engine = *holder;
        // Holding a reference keeps the schedule valid for the prefetches through the whole block
        // loop.
        const std::shared_ptr<const Data> schedule = engine.impl().appliedScheduleCopy();
        const std::int64_t latency = engine.impl().currentLatency.load(std::memory_order_acquire);
        const std::int64_t end = engine.impl().arrangementEndFrame;
        // The sink is told the length without the latency frames: an end of 100,512 and a latency
        // of 512 announce 100,000.
        sink.begin(engine.impl().sampleRate, static_cast<std::uint64_t>(std::max<std::int64_t>(0, end - latency)));
        float left[blockFrames], right[blockFrames];
        for (std::int64_t i = 0; i < end; i += blockFrames) {
            const std::int64_t n = std::min(blockFrames, end - i);
            checkCancelled(control);
            if (i % progressInterval == 0)
                report(control, static_cast<double>(i) / static_cast<double>(end));
            renderBlock(engine, *schedule, i, n, left, right);
            // Drops the first latency frames, which may span several blocks. With a latency of
            // 700, the first block is skipped whole and the second skips 188 frames and writes
            // 324.
            const std::int64_t skip = std::min(n, std::max<std::int64_t>(0, latency - i));
            if (skip < n)
                sink.write(left + skip, right + skip, static_cast<std::uint64_t>(n - skip));
        }
        finishRender(holder, sampleRate, sink, control);
    } catch (...) {
        // The engine has to go before the exception leaves, or the holder would destroy it on this
        // thread while unwinding.
        abandon(holder, sampleRate);
        throw;
    }
}

void ArrangementEngine::renderOfflineRangeTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                             std::uint64_t startFrame, std::uint64_t endFrame, std::uint64_t tailFrames,
                                             bool exactEdges, const OfflineRoutingOptions& routing,
                                             const AudioRenderControl& control)
{
    // The rate is tested first, so llround is never given NaN or infinity. At 48,000 Hz the
    // longest tail is 480,000 frames.
    if (!validRate(sampleRate) || startFrame >= endFrame
        || tailFrames > static_cast<std::uint64_t>(std::llround(sampleRate * 10.0)))
        throw std::invalid_argument("Choose a nonempty offline range and a tail of at most 10 seconds.");
    // The spare frame matches the one that exact edges may add: at 48,000 Hz the last accepted end
    // is 345,600,001. The bound also makes the conversions to signed values below fit.
    if (static_cast<double>(endFrame) > std::floor(sampleRate * 7200.0) + 1.0)
        throw std::invalid_argument("This offline range exceeds two hours.");
    const auto start = static_cast<std::int64_t>(startFrame);
    const auto end = static_cast<std::int64_t>(endFrame);
    const auto tail = static_cast<std::int64_t>(tailFrames);
    Holder holder;
    try {
        const Song rendered = tempoFollowPrepared(song, control);
        arrangement_detail::onMain([&] {
            ArrangementEngine& engine = createAndLoad(holder, rendered, sampleRate);
            prepareRange(engine, end, tail, exactEdges, routing);
        });
        ArrangementEngine& engine = *holder;
        const std::shared_ptr<const Data> schedule = engine.impl().appliedScheduleCopy();
        // The tail counts as output: a range from 48,000 to 96,000 with a tail of 24,000 delivers
        // 72,000 frames.
        const std::int64_t count = end - start + tail;
        const double total = static_cast<double>(engine.impl().arrangementEndFrame);
        sink.begin(sampleRate, static_cast<std::uint64_t>(count));
        float left[blockFrames], right[blockFrames];
        // Everything before the range is played and dropped, so that notes, effects and plug-ins
        // reach the start in the state they would have in playback. A start of 48,000 and a
        // latency of 512 give 48,512 frames, the last block holding 384.
        const std::int64_t preRoll = start + engine.impl().currentLatency.load(std::memory_order_acquire);
        for (std::int64_t i = 0; i < preRoll; i += blockFrames) {
            const std::int64_t n = std::min(blockFrames, preRoll - i);
            checkCancelled(control);
            if (i % progressInterval == 0)
                report(control, static_cast<double>(i) / total);
            renderBlock(engine, *schedule, i, n, left, right);
        }
        // Continues exactly where the pre-roll stopped. The pre-roll and count add up to
        // arrangementEndFrame, 48,512 + 72,000 = 120,512 in the example above, so progress rises
        // over both loops without a jump.
        for (std::int64_t k = 0; k < count; k += blockFrames) {
            const std::int64_t n = std::min(blockFrames, count - k);
            checkCancelled(control);
            if (k % progressInterval == 0)
                report(control, static_cast<double>(k + preRoll) / total);
            renderBlock(engine, *schedule, k + preRoll, n, left, right);
            sink.write(left, right, static_cast<std::uint64_t>(n));
        }
        finishRender(holder, sampleRate, sink, control);
    } catch (...) {
        abandon(holder, sampleRate);
        throw;
    }
}

std::shared_ptr<const AudioAsset> ArrangementEngine::renderOfflineRangeAsset(
    const Song& song, const std::string& name, double sampleRate, std::uint64_t startFrame, std::uint64_t endFrame,
    std::uint64_t tailFrames, bool exactEdges, const OfflineRoutingOptions& routing, const AudioRenderControl& control)
{
    AssetRenderSink sink(name);
    // A failed or cancelled render throws here, so no partly written asset is returned.
    renderOfflineRangeTo(song, sink, sampleRate, startFrame, endFrame, tailFrames, exactEdges, routing, control);
    return sink.result();
}

RenderedStereoAudio renderSongRangeToMemory(const Song& song, double sampleRate, std::uint64_t startFrame,
                                            std::uint64_t endFrame, std::uint64_t tailFrames, bool exactEdges)
{
    // The empty options isolate no channel and capture no single output.
    return renderSongRangeToMemory(song, sampleRate, startFrame, endFrame, tailFrames, exactEdges, {});
}

RenderedStereoAudio renderSongRangeToMemory(const Song& song, double sampleRate, std::uint64_t startFrame,
                                            std::uint64_t endFrame, std::uint64_t tailFrames, bool exactEdges,
                                            const ArrangementEngine::OfflineRoutingOptions& routing)
{
    MemoryRenderSink sink;
    ArrangementEngine::renderOfflineRangeTo(song, sink, sampleRate, startFrame, endFrame, tailFrames, exactEdges,
                                            routing, AudioRenderControl{});
    RenderedStereoAudio result;
    // Moved out of the local sink, so a long render is not held in memory twice.
    result.left = std::move(sink.left);
    result.right = std::move(sink.right);
    result.sampleRate = sink.sampleRate;
    return result;
}

} // namespace velmora
