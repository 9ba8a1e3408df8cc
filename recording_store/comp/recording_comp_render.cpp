/*
 * Renders a take comp into one audio asset per destination track of its group. The state is
 * validated and indexed, then each destination gets a plan of adjoining pieces, and once the last
 * plan has passed its checks, buffer memory is reserved and audio is written. A missing or
 * mismatched source thus stops the work before any sound is rendered. Plain pieces are copied and
 * crossfade pieces blend two sources. Cancellation is polled throughout and leaves as its own
 * exception.
 */
#include "recording_store/comp/recording_comp_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

// Frames per block; 65536 frames of two channels fill the 131072 samples of one buffer.
constexpr std::uint64_t blockFrames = 65536;
constexpr std::size_t bufferSamples = 131072; // a block of up to two channels
// Covers the three buffers of CompRenderBuffers: 3 * 131072 samples of 4 bytes are 1572864 bytes.
constexpr std::uint64_t reservedBytes = 3 * bufferSamples * sizeof(float);

// Marked as never returning, so the lookups below can end with it and need no return value for the
// failed case.
[[noreturn]] void refuse(const char* sentence)
{
    throw RecordingStateError(sentence);
}

// The source of one segment on one destination: a null asset is silence; the
// offset added to a group frame gives the asset frame that plays there.
struct CompSourceWindow {
    std::shared_ptr<const AudioAsset> asset;
    std::int64_t offset = 0;
};

// A half-open range in group frames, so one piece's end is the next one's start. `second` and
// `curve` matter for crossfades alone.
struct CompRenderPiece {
    std::int64_t start = 0;
    std::int64_t end = 0;
    CompSourceWindow first; // a plain piece's source, or the outgoing one of a crossfade
    CompSourceWindow second; // the incoming source of a crossfade
    bool crossfade = false;
    RecordingTransitionCurve curve = RecordingTransitionCurve::linear;
};

// `channels` stays 0 until a segment with sound, or the recorded layout, sets it. The pieces of a
// finished plan run from 0 to the group's length without gaps.
struct CompDestinationPlan {
    std::string destination;
    std::uint32_t channels = 0;
    std::vector<CompRenderPiece> pieces;
};

// Throws RecordingCompRenderCancelled when the predicate is set and answers true.
void checkCompRenderCancelled(const RecordingCompRenderControl& control)
{
    if (control.cancelled && control.cancelled())
        throw RecordingCompRenderCancelled();
}

const RecordingComp& findRenderedComp(const RecordingState& state, const std::string& compId)
{
    for (const RecordingComp& comp : state.comps)
        if (comp.id == compId)
            return comp;
    refuse("The take comp references a missing entity.");
}

const RecordingGroup& findRenderedCompGroup(const RecordingState& state, const std::string& groupId)
{
    for (const RecordingGroup& group : state.groups)
        if (group.id == groupId)
            return group;
    refuse("The take comp references a missing entity.");
}

// Lookups of one render, by identity.
struct CompPlanningContext {
    // The maps hold views and pointers into the recording state, so the state must outlive the
    // context and must not change meanwhile.
    const RecordingGroup& group;
    std::map<std::pair<std::string_view, std::string_view>, const RecordingLane*> lanes; // (pass, destination)
    std::map<std::string_view, const RecordingLane*> firstLanes; // by destination
    std::map<std::string_view, const RecordingAudioTake*> audioTakes;
    std::map<std::string_view, const RecordingAudioSource*> sources;
    // A transition is found from either neighbour: byRight by the segment that fades in, byLeft by
    // the one that fades out.
    std::map<std::string_view, const RecordingCompTransition*> byRight, byLeft;
    const RecordingRetainedAudio& retained;
    const RecordingCompRenderControl& control;
};

// Goes from pass and destination to lane, take, source description and retained asset, and refuses
// at the first missing link. `channels` is shared by the segments of one destination: the first
// one with sound sets it and the others must match.
CompSourceWindow selectCompSource(const RecordingCompSegment& segment, const CompPlanningContext& context,
                                  const std::string& destination, std::uint32_t& channels)
{
    checkCompRenderCancelled(context.control);
    // A segment without a pass is intended silence; it leaves `channels` untouched.
    if (!segment.passId)
        return {};
    const auto lane = context.lanes.find({*segment.passId, destination});
    if (lane == context.lanes.end())
        refuse("The selected pass is incomplete for a linked destination.");
    const auto take = context.audioTakes.find(lane->second->takeId);
    if (take == context.audioTakes.end())
        refuse("The selected audio take is unavailable.");
    const auto source = context.sources.find(take->second->audioSourceId);
    // A missing description is mapped to the same end() as a missing retained asset, so one
    // refusal covers both.
    const auto held =
        source == context.sources.end() ? context.retained.end() : context.retained.find(source->second->id);
    if (held == context.retained.end() || held->second == nullptr)
        refuse("An original take source is unavailable. The current comp is unchanged.");
    const RecordingAudioSource& description = *source->second;
    const AudioAsset& asset = *held->second;
    const bool isFloat = asset.isDiskBacked() ? asset.source->isFloat() : !asset.pcmFloat.empty();
    // The asset in hand must agree with its description before its frames are used. Negative
    // values are ruled out before the casts, which would turn them into large unsigned numbers.
    // The checksums are compared as stored, not computed again.
    if (asset.id != description.assetId || asset.sampleRate < 0
        || static_cast<std::uint32_t>(asset.sampleRate) != description.sampleRate || asset.channels < 0
        || static_cast<std::uint32_t>(asset.channels) != description.channels
        || audioAssetFrameCount(asset) != description.frameCount || audioAssetByteCount(asset) != description.byteCount
        || isFloat != (description.sampleFormat == RecordingSampleFormat::f32le) || asset.sha256 != description.sha256)
        refuse("An original take source does not match its verified description.");
    if (channels != 0 && channels != static_cast<std::uint32_t>(asset.channels))
        refuse("A destination's take channels differ. Choose recordings with the same channel layout.");
    channels = static_cast<std::uint32_t>(asset.channels);
    // A segment at group frame 1000 with sourceStart 200, in a take that begins at source frame
    // 50, gets the offset 200 - 1000 + 50 = -750, so group frame 1000 plays asset frame 250. The
    // offset can be negative, hence the signed casts before the subtraction.
    return {held->second,
            static_cast<std::int64_t>(segment.sourceStart) - static_cast<std::int64_t>(segment.start)
                + static_cast<std::int64_t>(take->second->sourceStartFrame)};
}

// Turns segments into pieces and then checks the pieces before audio is read through them. The
// segments must be sorted by start, because a crossfade takes the next element as its incoming
// side.
CompDestinationPlan planDestination(const std::string& destination,
                                    const std::vector<const RecordingCompSegment*>& segments,
                                    const CompPlanningContext& context)
{
    CompDestinationPlan plan;
    plan.destination = destination;
    std::vector<CompSourceWindow> windows;
    windows.reserve(segments.size());
    for (const RecordingCompSegment* segment : segments)
        windows.push_back(selectCompSource(*segment, context, destination, plan.channels));

    // The writer needs a channel count even for silence. Any missing link in this chain leaves 0,
    // which is refused.
    if (plan.channels == 0) {
        // An all-silent destination keeps the layout of what was recorded there.
        const auto lane = context.firstLanes.find(destination);
        if (lane != context.firstLanes.end()) {
            const auto take = context.audioTakes.find(lane->second->takeId);
            if (take != context.audioTakes.end()) {
                const auto source = context.sources.find(take->second->audioSourceId);
                if (source != context.sources.end())
                    plan.channels = source->second->channels;
            }
        }
        if (plan.channels == 0)
            refuse("A silent comp needs a retained channel layout for each destination.");
    }

    for (std::size_t i = 0; i < segments.size(); ++i) {
        checkCompRenderCancelled(context.control);
        const RecordingCompSegment& segment = *segments[i];
        // The plain piece begins with the segment's own edges, which are then pulled in where a
        // crossfade takes over. A 5-frame crossfade at boundary 100 covers 98 up to 103: the left
        // segment's plain piece ends at 98 and the right one's starts at 103.
        auto from = static_cast<std::int64_t>(segment.start);
        auto to = static_cast<std::int64_t>(segment.end);
        const auto right = context.byRight.find(segment.id);
        if (right != context.byRight.end())
            from = static_cast<std::int64_t>(right->second->boundary)
                + static_cast<std::int64_t>(right->second->lengthFrames - right->second->lengthFrames / 2);
        const auto left = context.byLeft.find(segment.id);
        if (left != context.byLeft.end())
            to = static_cast<std::int64_t>(left->second->boundary)
                - static_cast<std::int64_t>(left->second->lengthFrames / 2);
        // A segment used up exactly by its crossfades has no plain piece. If they overlap inside
        // it, the coverage check below refuses the plan.
        if (from < to)
            plan.pieces.push_back({from, to, windows[i], {}, false, RecordingTransitionCurve::linear});
        if (left != context.byLeft.end()) {
            // Guards the read of windows[i + 1] below.
            if (i + 1 == segments.size())
                refuse("A comp crossfade has no right-hand segment.");
            const RecordingCompTransition& transition = *left->second;
            // floor(length / 2) frames before the boundary, the rest from it on.
            const auto boundary = static_cast<std::int64_t>(transition.boundary);
            plan.pieces.push_back(
                {boundary - static_cast<std::int64_t>(transition.lengthFrames / 2),
                 boundary + static_cast<std::int64_t>(transition.lengthFrames - transition.lengthFrames / 2),
                 windows[i], windows[i + 1], true, transition.curve});
        }
    }

    // `expected` is where the next piece has to start. Beginning at 0, it exposes a late start, a
    // gap, an overlap or an empty piece.
    std::int64_t expected = 0;
    for (const CompRenderPiece& piece : plan.pieces) {
        checkCompRenderCancelled(context.control);
        if (piece.start != expected || piece.end <= piece.start)
            refuse("Comp render pieces do not cover the group exactly.");
        for (const CompSourceWindow* window : {&piece.first, &piece.second}) {
            if (window->asset == nullptr)
                continue;
            // A crossfade reads both sources over its whole length, beyond the segments' own
            // edges, so each window is checked against the full piece. The test for a negative
            // start comes before the unsigned cast.
            const std::int64_t first = piece.start + window->offset;
            const std::int64_t last = piece.end + window->offset;
            if (first < 0 || last <= first || static_cast<std::uint64_t>(last) > audioAssetFrameCount(*window->asset))
                refuse("A comp transition extends beyond the original take source.");
        }
        expected = piece.end;
    }
    if (expected != static_cast<std::int64_t>(context.group.length))
        refuse("Comp render does not end at the group boundary.");
    return plan;
}

// Fills interleaved samples. Silence is written as zeros, so a crossfade with a silent side
// becomes a plain fade in or out. The cast to unsigned relies on planDestination having checked
// that the asset frame is not negative.
void readWindow(const CompSourceWindow& window, std::int64_t position, std::uint64_t frames, std::uint32_t channels,
                float* destination)
{
    if (window.asset == nullptr) {
        std::fill(destination, destination + frames * channels, 0.0f);
        return;
    }
    readAudioAssetFrames(*window.asset, static_cast<std::uint64_t>(position + window.offset), frames, destination);
}

struct CompRenderBuffers {
    std::vector<float> first, second, output;
};

// Streams one plan into a new writer, block by block, through buffers shared by the destinations.
// `done` runs on from one destination to the next. A cancellation throws before finish(), so no
// asset is returned.
std::shared_ptr<const AudioAsset> writeDestination(const CompDestinationPlan& plan, const RecordingComp& comp,
                                                   const RecordingGroup& group, CompRenderBuffers& buffers,
                                                   std::uint64_t& done, std::uint64_t total,
                                                   const RecordingCompRenderControl& control)
{
    checkCompRenderCancelled(control);
    AudioMediaWriter writer =
        AudioMediaWriter::processing(comp.name.empty() ? std::string("Audio comp") : comp.name,
                                     static_cast<int>(group.sampleRate), static_cast<int>(plan.channels), group.length);
    const std::uint32_t channels = plan.channels;
    for (const CompRenderPiece& piece : plan.pieces) {
        for (std::int64_t position = piece.start; position < piece.end;) {
            checkCompRenderCancelled(control);
            // Blocks do not cross pieces: a piece of 70000 frames is handled as 65536 and then
            // 4464.
            const auto count = static_cast<std::uint64_t>(
                std::min<std::int64_t>(piece.end - position, static_cast<std::int64_t>(blockFrames)));
            readWindow(piece.first, position, count, channels, buffers.first.data());
            if (!piece.crossfade) {
                std::copy(buffers.first.begin(), buffers.first.begin() + static_cast<std::ptrdiff_t>(count * channels),
                          buffers.output.begin());
            } else {
                readWindow(piece.second, position, count, channels, buffers.second.data());
                // One less than the frame count, so the last frame reaches t = 1: five frames give
                // 0, 0.25, 0.5, 0.75 and 1. A one-frame crossfade has span 0 and stays at t = 0,
                // which is the outgoing source alone.
                const double span = static_cast<double>(piece.end - piece.start - 1);
                for (std::uint64_t f = 0; f < count; ++f) {
                    // Measured from the start of the piece, not of the block, so a crossfade
                    // longer than one block carries on without a jump.
                    const double t = span > 0
                        ? static_cast<double>(position + static_cast<std::int64_t>(f) - piece.start) / span
                        : 0.0;
                    const CompCrossfadeGains gains = compCrossfadeGains(piece.curve, t);
                    for (std::uint32_t c = 0; c < channels; ++c) {
                        const std::size_t i = static_cast<std::size_t>(f * channels + c);
                        buffers.output[i] =
                            static_cast<float>(static_cast<double>(buffers.first[i]) * gains.outgoing
                                               + static_cast<double>(buffers.second[i]) * gains.incoming);
                    }
                }
            }
            checkCompRenderCancelled(control);
            writer.append(buffers.output.data(), count);
            done += count;
            if (control.progress)
                control.progress(done, total);
            position += static_cast<std::int64_t>(count);
        }
    }
    checkCompRenderCancelled(control);
    return writer.finish();
}

} // namespace

// Expects t from 0 to 1; outside it the square roots would fail. Each curve goes from the outgoing
// source alone to the incoming one alone. Halfway, linear gives both 0.5, equalPower and fast
// about 0.707, and slow 0.25, so slow dips in the middle.
CompCrossfadeGains compCrossfadeGains(RecordingTransitionCurve curve, double t) noexcept
{
    switch (curve) {
    case RecordingTransitionCurve::equalPower:
        return {std::sin((1.0 - t) * std::numbers::pi / 2.0), std::sin(t * std::numbers::pi / 2.0)};
    case RecordingTransitionCurve::slow:
        return {(1.0 - t) * (1.0 - t), t * t};
    case RecordingTransitionCurve::fast:
        return {std::sqrt(1.0 - t), std::sqrt(t)};
    case RecordingTransitionCurve::linear:
    default:
        return {1.0 - t, t};
    }
}

// Results follow the order of the group's destination tracks. An exception at any point also drops
// the destinations already rendered.
std::vector<RecordingCompAudio> renderRecordingComp(const RecordingState& state, const RecordingComp& requested,
                                                    const RecordingRetainedAudio& retained,
                                                    const RecordingCompRenderControl& control)
{
    checkCompRenderCancelled(control);
    validateRecordingState(state);
    // Looked up again by identity, so the comp being rendered is the one in the validated state
    // and not the caller's copy.
    const RecordingComp& comp = findRenderedComp(state, requested.id);
    const RecordingGroup& group = findRenderedCompGroup(state, comp.groupId);
    if (group.kind == RecordingGroupKind::midi)
        refuse("Choose an audio comp for audio rendering.");

    // Pointers are sorted instead of the segments, which leaves the state in its own order.
    std::vector<const RecordingCompSegment*> segments;
    for (const RecordingCompSegment& segment : comp.segments)
        segments.push_back(&segment);
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto* left, const auto* right) { return left->start < right->start; });
    std::vector<const RecordingCompTransition*> transitions;
    for (const RecordingCompTransition& transition : comp.transitions)
        transitions.push_back(&transition);
    std::stable_sort(transitions.begin(), transitions.end(),
                     [](const auto* left, const auto* right) { return left->boundary < right->boundary; });

    CompPlanningContext context{group, {}, {}, {}, {}, {}, {}, retained, control};
    for (const RecordingLane& lane : state.lanes) {
        checkCompRenderCancelled(control);
        if (lane.groupId != group.id)
            continue;
        context.lanes.emplace(std::pair<std::string_view, std::string_view>{lane.passId, lane.destinationTrackId},
                              &lane);
        // emplace keeps the first entry of a key, so this holds the first lane in state order for
        // each destination.
        context.firstLanes.emplace(lane.destinationTrackId, &lane);
    }
    for (const RecordingTake& take : state.takes) {
        checkCompRenderCancelled(control);
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
            context.audioTakes.emplace(audio->id, audio);
    }
    for (const RecordingAudioSource& source : state.audioSources) {
        checkCompRenderCancelled(control);
        context.sources.emplace(source.id, &source);
    }
    for (const RecordingCompTransition* transition : transitions) {
        checkCompRenderCancelled(control);
        context.byRight.emplace(transition->rightSegmentId, transition);
        context.byLeft.emplace(transition->leftSegmentId, transition);
    }

    std::vector<CompDestinationPlan> plans;
    for (const std::string& destination : group.destinationTrackIds) {
        checkCompRenderCancelled(control);
        plans.push_back(planDestination(destination, segments, context));
    }

    // Declared before the buffers, so this hold on the reservation ends after they are freed.
    const std::shared_ptr<RenderReservation> reservation = reserveMemoryRender(reservedBytes);
    CompRenderBuffers buffers{std::vector<float>(bufferSamples), std::vector<float>(bufferSamples),
                              std::vector<float>(bufferSamples)};
    // Progress counts frames over the destinations together: three of 48000 frames make 144000.
    const std::uint64_t total = static_cast<std::uint64_t>(plans.size()) * group.length;
    std::uint64_t done = 0;
    std::vector<RecordingCompAudio> result;
    for (const CompDestinationPlan& plan : plans)
        result.push_back({plan.destination, writeDestination(plan, comp, group, buffers, done, total, control)});
    // A cancellation that arrives after the last asset is finished still throws instead of
    // returning a result.
    checkCompRenderCancelled(control);
    return result;
}

} // namespace velmora
