// Recent MIDI on the live engine: polling the engine's history, attaching the
// source context that new sections refer to, the recent MIDI window's rows, and turning
// a window of one section into one recorded pass per route.

#include "engine/live/recent_midi_recovery.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine_impl.h"
#include "model/memory_estimate.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"

namespace velmora {

namespace {

const void* contextValue(std::uint64_t id) noexcept
{
    // The engine keeps the value opaque and only hands it back in its records.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id));
}

template <class Target>
void copySummary(Target& out, const RetrospectiveHistory::Section& section)
{
    out.id = section.id;
    out.documentIdentity = section.documentIdentity;
    out.contextId = section.contextId;
    out.clockData = section.clock[0];
    out.clockControl = section.clock[1];
    out.startTick = section.startTick;
    out.endTick = section.endTick;
    out.durationSeconds = section.durationSeconds;
    out.playing = section.playing;
    out.countIn = section.countIn;
    out.recoverable = section.recoverable;
    out.hasNotes = section.hasNotes;
    out.closed = section.closed;
    out.status = section.status;
}

} // namespace

std::uint64_t estimateRetrospectiveContextBytes(const Song& song,
                                                const std::vector<RetrospectiveHistory::RouteBinding>& routes) noexcept
{
    MemoryEstimate estimate(sizeof(Song));
    estimate.addSong(song);
    estimate.addListStorage(routes);
    for (const auto& binding : routes) {
        estimate.addText(binding.route.trackId);
        estimate.addText(binding.route.inputId);
    }
    return estimate.bytes;
}

void LiveEngine::Impl::pollHistory()
{
    if (engine == nullptr)
        return;
    for (const MidiHistoryRecord& record : engine->takeMidiHistory())
        history.append(historyEventFromRecord(record));
    const auto [data, control] = engine->currentScheduleIdentity();
    history.prune(data, control);
}

void LiveEngine::pollCapturedMidi()
{
    Impl::requireMessageThread();
    pimpl->pollHistory();
}

void LiveEngine::attachRetrospectiveSource(const Song& song, std::uint64_t documentIdentity, const void* sourceToken)
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    RetrospectiveHistory& h = d.history;
    if (d.engine == nullptr || documentIdentity == 0)
        throw std::invalid_argument("Retrospective MIDI requires an attached arrangement and document identity.");
    const auto [data, control] = d.engine->currentScheduleIdentity();
    if (control == 0) // schedule serials start at 1; 0 means none is applied
        throw std::runtime_error("Load the source arrangement before retaining MIDI history.");
    if (h.current && h.current->documentIdentity == documentIdentity && h.current->scheduleData == data
        && h.current->scheduleControl == control && h.attachedGeneration == h.routingGeneration
        && (sourceToken != nullptr ? h.current->sourceToken == sourceToken : *h.current->song == song))
        return;

    d.pollHistory();
    std::vector<RetrospectiveHistory::RouteBinding> routes;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        routes.reserve(d.routes.size());
        for (const auto& state : d.routes)
            routes.push_back({state->route, state->session});
    }

    const auto fail = [&](const std::string& message) {
        d.engine->setRetrospectiveContext(nullptr);
        h.attachedGeneration = 0;
        h.lastError = message;
        throw std::runtime_error(message);
    };
    if (estimateRetrospectiveContextBytes(song, routes) > retrospectiveContextBudget)
        fail("This source project exceeds the 64 MiB retrospective context budget.");

    auto context = std::make_shared<RetrospectiveHistory::Context>();
    context->id = h.nextContextId++;
    context->documentIdentity = documentIdentity;
    context->sourceToken = sourceToken;
    context->scheduleData = data;
    context->scheduleControl = control;
    auto copy = std::make_shared<const Song>(song);
    context->timeline = std::make_shared<const TempoTimeline>(copy->tempos, copy->settings.baseTempo,
                                                              copy->tempoMode == 1 ? 1 : 0, retrospectiveTickCeiling);
    context->song = std::move(copy);
    context->routes = std::move(routes);
    MemoryEstimate bytes(estimateRetrospectiveContextBytes(*context->song, context->routes));
    bytes.add(context->timeline->memoryBytes());
    context->bytes = bytes.bytes;
    if (context->bytes > retrospectiveContextBudget)
        fail("The copied source context exceeds the 64 MiB retrospective budget.");

    MemoryEstimate total(context->bytes);
    for (const auto& registered : h.contexts)
        total.add(registered->bytes);
    while (!h.contexts.empty()
           && (total.bytes > retrospectiveContextBudget || h.contexts.size() >= retrospectiveMaxContexts)) {
        const std::shared_ptr<const RetrospectiveHistory::Context> oldest = h.contexts.front();
        total.bytes -= std::min(total.bytes, oldest->bytes);
        h.evict(oldest);
    }

    h.current = context;
    h.attachedGeneration = h.routingGeneration;
    h.contexts.push_back(context);
    h.lastError.clear();
    d.engine->setRetrospectiveContext(contextValue(context->id));
}

void detachRetrospectiveSource(LiveEngine& live)
{
    LiveEngine::Impl::requireMessageThread();
    LiveEngine::Impl& d = live.impl();
    d.pollHistory();
    if (d.engine != nullptr)
        d.engine->setRetrospectiveContext(nullptr);
    // Without this the next attach of an unchanged source would take its shortcut and
    // leave the engine without a context.
    d.history.attachedGeneration = 0;
}

std::vector<RetrospectiveMidiSegment> LiveEngine::recentMidiSnapshot()
{
    Impl::requireMessageThread();
    pimpl->pollHistory();
    std::vector<RetrospectiveMidiSegment> rows;
    rows.reserve(pimpl->history.sections.size());
    for (auto it = pimpl->history.sections.rbegin(); it != pimpl->history.sections.rend(); ++it) {
        RetrospectiveMidiSegment row;
        copySummary(row, *it);
        rows.push_back(std::move(row));
    }
    return rows;
}

RetrospectiveMidiRecovery LiveEngine::recoverRecentMidi(std::uint64_t sectionId, double durationSeconds)
{
    Impl::requireMessageThread();
    if (!std::isfinite(durationSeconds) || durationSeconds <= 0.0 || durationSeconds > retrospectiveWindowSeconds)
        throw std::invalid_argument("Choose a retrospective duration greater than zero and at most 120 seconds.");
    Impl& d = *pimpl;
    d.pollHistory();
    const RetrospectiveHistory& h = d.history;

    // Choosing the section.
    const RetrospectiveHistory::Section* chosen = nullptr;
    std::string passedStatus;
    for (auto it = h.sections.rbegin(); it != h.sections.rend() && chosen == nullptr; ++it) {
        if (sectionId != 0) {
            if (it->id == sectionId)
                chosen = &*it;
        } else if (it->recoverable && it->hasNotes) {
            chosen = &*it;
        } else if (passedStatus.empty()) {
            passedStatus = it->status;
        }
    }
    if (chosen == nullptr)
        throw std::runtime_error(h.lastError.empty() ? "There is no recoverable recent unrecorded MIDI performance."
                                                     : h.lastError);
    const RetrospectiveHistory::Section& section = *chosen;
    if (!section.recoverable)
        throw std::runtime_error(section.status);
    const RetrospectiveHistory::Context& context = *section.context;

    RetrospectiveMidiRecovery result;
    copySummary(result, section);
    result.song = context.song;
    result.selection = sectionId != 0 ? "Explicitly selected history section."
        : !passedStatus.empty()       ? "Selected an earlier performance: " + passedStatus
                                      : "Most recent coherent unrecorded performance.";

    // The window and its ticks.
    const MidiHistoryEvent& start = section.startEvent;
    const MidiHistoryEvent& latest = section.latestEvent;
    const double windowStart =
        std::max({start.seconds, h.nowSeconds - retrospectiveWindowSeconds, latest.seconds - durationSeconds});
    const Song& source = *context.song;
    const TempoTimeline& timeline = *context.timeline;
    const std::int64_t startTick =
        std::llround(timeline.tickAtSeconds(source.secondsAtTick(section.cursorTick()) + windowStart - start.seconds));
    const std::int64_t endTick = section.tickOf(latest);
    if (startTick >= endTick || endTick > retrospectiveTickCeiling
        || timeline.secondsAtTick(static_cast<double>(endTick)) > retrospectiveSecondsCeiling)
        throw std::runtime_error("This performance lies beyond the supported two-hour or musical tick ceiling.");

    Song take = source;
    if (take.lengthTicks() < endTick) {
        take.explicitLengthTicks = endTick;
        take.arrangementBars = take.barCount();
    }

    // The state at the window start: the section's seeds plus what it holds before K.
    std::map<MidiMonitorHandle, RetrospectiveHistory::ControllerSeed> seeds = section.seeds;
    for (const MidiHistoryEvent& event : section.events)
        if (event.seconds < windowStart && !event.recorded && event.valid)
            seeds[event.session].apply(event.event, true);

    result.startTick = startTick;
    result.endTick = endTick;
    result.durationSeconds = latest.seconds - windowStart;

    const auto timeAt = [&](std::int64_t tick) { return take.secondsAtTick(tick); };
    const double begin = timeAt(startTick);
    for (const RetrospectiveHistory::RouteBinding& binding : context.routes) {
        const auto found = seeds.find(binding.session);
        static const RetrospectiveHistory::ControllerSeed noSeed;
        const RetrospectiveHistory::ControllerSeed& seed = found != seeds.end() ? found->second : noSeed;
        if (seed.overflow)
            throw std::runtime_error("The selected window's ordered controller seed is unavailable.");
        const std::unique_ptr<MidiTakeRecorder> recorder = createMidiTakeRecorder();
        recorder->begin(take, startTick, begin);
        for (const LiveMidiEvent& entry : seed.ordered) // controllers and bends only
            recordLiveEvent(*recorder, entry, begin);
        for (std::int32_t note = 0; note < 128; ++note)
            if (seed.velocity[static_cast<std::size_t>(note)] > 0)
                recorder->noteOn(note, seed.velocity[static_cast<std::size_t>(note)], begin);

        std::uint32_t portMask = seed.portMask;
        for (const MidiHistoryEvent& event : section.events) {
            if (event.session != binding.session || event.seconds < windowStart || event.recorded)
                continue;
            portMask |= 1u << (static_cast<std::uint32_t>(std::max(event.event.port, 0)) % 32u);
            if (!event.valid)
                continue;
            recordLiveEvent(*recorder, event.event, timeAt(section.tickOf(event)));
        }
        RecordedMidi midi = recorder->finish(timeAt(endTick));
        if (recorder->hasOverflowed())
            throw std::runtime_error("The retrospective take exceeded the MIDI recorder limit.");
        if (midi.notes.empty() && midi.controllerEvents.empty() && midi.pitchWheelPoints.empty())
            continue;
        RecoveredMidiPass pass;
        pass.pass.trackId = binding.route.trackId;
        pass.pass.recorded = std::move(midi);
        pass.pass.startTick = startTick;
        pass.pass.endTick = endTick;
        pass.pass.startClock = start.deviceClock
            + static_cast<std::uint64_t>(std::max<std::int64_t>(
                std::llround((windowStart - start.seconds) * start.sampleRate), 0));
        pass.pass.endClock = latest.deviceClock;
        // complete stays false: a window of a performance never reached a range end.
        pass.route = binding.route;
        pass.session = binding.session;
        pass.portMask = portMask;
        result.passes.push_back(std::move(pass));
    }
    if (result.passes.empty())
        throw std::runtime_error("This selected window contains no recoverable MIDI performance.");
    return result;
}

} // namespace velmora
