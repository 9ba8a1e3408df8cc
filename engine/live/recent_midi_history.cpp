// The recent MIDI history: appending the engine's records to sections, pruning
// to the window and budgets, folding old events into seeds, and each section's status.

#include "engine/live/recent_midi_history.h"

#include <algorithm>
#include <cmath>

#include "engine/monitoring/midi_history.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"

namespace velmora {

namespace {

// Keeps a bounded history of played MIDI, grouped in sections that each point to the project
// context they were played in. append files converted records under their section by id and notes
// errors, but leaves derived fields alone. prune drops what is too old or too much, folds aged
// events into one seed per input session, and lets refreshSection recompute ticks, duration and
// status. Contexts have to be in the list before a section start names them, or that section is
// marked with an error. evict strips the sections of one context and keeps them as entries that
// explain the loss.
constexpr auto noteOn = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
constexpr auto noteOff = static_cast<std::int32_t>(LiveMidiEventType::NoteOff);
constexpr auto controller = static_cast<std::int32_t>(LiveMidiEventType::Controller);
constexpr auto pitchBend = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
constexpr auto ticksPerQuarter = static_cast<double>(time_base::ticksPerQuarter);

std::int64_t roundTick(double value)
{
    // Positive infinity becomes the tick ceiling; NaN and negative infinity become 0, since
    // neither compares greater than zero.
    if (!std::isfinite(value))
        return value > 0 ? retrospectiveTickCeiling : 0;
    // The clamp keeps llround within its range, and below 2^53, about 9.007e15, a double still
    // holds each whole number exactly.
    return std::llround(std::clamp(value, -9.0e15, 9.0e15));
}

} // namespace

MidiHistoryEvent historyEventFromRecord(const MidiHistoryRecord& record)
{
    MidiHistoryEvent out;
    switch (static_cast<MidiHistoryKind>(record.kind)) {
    case MidiHistoryKind::ContextStart:
        out.kind = MidiHistoryEvent::sectionStart;
        break;
    case MidiHistoryKind::Event:
        out.kind = MidiHistoryEvent::midiEvent;
        break;
    case MidiHistoryKind::ContextEnd:
        out.kind = MidiHistoryEvent::sectionEnd;
        break;
    case MidiHistoryKind::ResumedAfterOverflow:
        out.kind = MidiHistoryEvent::overflow;
        break;
    default:
        // A kind not listed here moves the history's clock forward in append and belongs to no
        // section.
        out.kind = MidiHistoryEvent::clockOnly;
        break;
    }
    out.section = record.contextId;
    out.context = static_cast<std::uint64_t>(record.retrospectiveContext);
    // The same pair as a context's scheduleData and scheduleControl; append compares them to see
    // whether the section ran on the schedule its context was registered with.
    out.clock = {record.graphGeneration, record.serial};
    out.deviceClock = record.sampleClock;
    out.seconds = record.elapsedSeconds;
    out.beat = record.beats;
    out.sampleRate = record.sampleRate;
    out.playing = record.playing != 0;
    out.countIn = record.countingIn != 0;
    out.controllerStateLost = out.kind == MidiHistoryEvent::sectionStart && record.controllerStateLost != 0;
    if (out.kind == MidiHistoryEvent::midiEvent) {
        out.session = record.session;
        out.event.type = record.liveType;
        // In MIDI a note-on with velocity 0 is a note-off. Turning it into one here lets later
        // code match on the type.
        if (out.event.type == noteOn && record.event.value == 0)
            out.event.type = noteOff;
        out.event.port = record.port;
        out.event.channel = std::clamp(record.event.sourceChannel, 1, 16);
        out.event.number = record.event.number;
        out.event.value = record.event.value;
        out.event.time = record.event.time;
        // The suppress flag is taken from live records only; a seeded one has it cleared.
        out.event.suppressControl = record.seeded == 0 && record.event.flagA != 0;
        out.event.capturable = record.event.flagB != 0;
        out.seeded = record.seeded != 0;
        out.recorded = record.recorded != 0;
    }
    return out;
}

bool retrospectiveEventMatters(const MidiHistoryEvent& event)
{
    // Used by prune to decide whether a section still holds something worth keeping. A sounding
    // note counts even when seeded, a controller or wheel move only when it was played live and
    // may be captured.
    if (event.recorded || !event.valid)
        return false;
    if (event.event.type == noteOn && event.event.value > 0)
        return true;
    return !event.seeded && event.event.capturable && (event.event.type == controller || event.event.type == pitchBend);
}

// ---- seeds -------------------------------------------------------------------------------

void RetrospectiveHistory::ControllerSeed::apply(const LiveMidiEvent& event, bool live)
{
    // One bit per port, wrapped at 32: port 33 shares bit 1 with port 1, and a negative port
    // counts as 0.
    portMask |= 1u << (static_cast<std::uint32_t>(std::max(event.port, 0)) % 32u);
    const auto note = static_cast<std::size_t>(std::clamp(event.number, 0, 127));
    if (event.type == noteOn) {
        // One slot per note number for the whole session: a later note-on replaces the velocity, a
        // note-off clears it. What stays above zero is still held.
        velocity[note] = event.value;
        return;
    }
    if (event.type == noteOff) {
        velocity[note] = 0;
        return;
    }
    if (event.type != controller && event.type != pitchBend)
        return;
    if (live && event.capturable)
        liveControllers = true;
    // Controllers 96 and 97 are data increment and decrement. Each message is one step, so two
    // equal ones must both stay.
    const bool dataStep = event.type == controller && (event.number == 96 || event.number == 97);
    // A change replaces the last entry only on the same channel: each channel keeps its own state.
    if (!dataStep && !ordered.empty() && ordered.back().type == event.type && ordered.back().number == event.number
        && ordered.back().channel == event.channel) {
        // Only neighbours are merged, so the order between different controllers survives, which
        // RPN and NRPN sequences depend on. Controller 7 at 90 and then 100 leaves one entry of
        // 100; 101, 6, 101 stays three entries.
        ordered.back() = event;
        return;
    }
    // When the list is full the new entry is lost and the flag stays set; refreshSection then
    // makes the section unrecoverable.
    if (ordered.size() < retrospectiveSeedCapacity)
        ordered.push_back(event);
    else
        overflow = true;
}

bool RetrospectiveHistory::ControllerSeed::holdsNote() const noexcept
{
    return std::any_of(velocity.begin(), velocity.end(), [](std::int32_t v) { return v > 0; });
}

// ---- ticks -------------------------------------------------------------------------------

std::int64_t RetrospectiveHistory::Section::cursorTick() const
{
    // Without a context or song the length is 0, which forces the cursor to tick 0.
    const std::int64_t length = context && context->song ? context->song->lengthTicks() : 0;
    return std::clamp<std::int64_t>(roundTick(startEvent.beat * ticksPerQuarter), 0, length);
}

std::int64_t RetrospectiveHistory::Section::tickOf(const MidiHistoryEvent& event) const
{
    if (!context || !context->song || !context->timeline)
        return 0;
    // While playing, the event's own beat gives the position.
    if (playing)
        return std::clamp<std::int64_t>(roundTick(event.beat * ticksPerQuarter), 0, retrospectiveTickCeiling);
    // While stopped, the time since the section began is added to the cursor's song time and
    // converted back through the tempo map. With the cursor at 4.0 s, an event 1.5 s into the
    // section lands on the tick at 5.5 s.
    const double offset = std::max(event.seconds - startEvent.seconds, 0.0);
    return roundTick(context->timeline->tickAtSeconds(context->song->secondsAtTick(cursorTick()) + offset));
}

// ---- append ------------------------------------------------------------------------------

void RetrospectiveHistory::append(const MidiHistoryEvent& event)
{
    // Time only moves forward here, so a late record can't pull the window back.
    nowSeconds = std::max(nowSeconds, event.seconds);
    if (event.kind == MidiHistoryEvent::clockOnly)
        return; // the clock advanced; nothing belongs to a section
    if (event.kind == MidiHistoryEvent::sectionStart) {
        // prune compares this with context ids to tell which contexts may still have their first
        // section ahead of them.
        maxContextSeen = std::max(maxContextSeen, event.context);
        Section section;
        section.startEvent = event;
        section.latestEvent = event;
        section.id = event.section;
        section.contextId = event.context;
        section.clock = event.clock;
        section.playing = event.playing;
        section.countIn = event.countIn;
        const auto found = std::find_if(contexts.begin(), contexts.end(),
                                        [&](const auto& context) { return context->id == event.context; });
        if (found != contexts.end()) {
            section.context = *found;
            section.documentIdentity = (*found)->documentIdentity;
            // The section keeps its context despite the mismatch, but the error makes it
            // unrecoverable.
            if (event.clock[0] != (*found)->scheduleData || event.clock[1] != (*found)->scheduleControl)
                section.error = "The source clock changed before its authored context was registered.";
        } else {
            section.error = "The source project context is no longer retained.";
        }
        // Tested last, so this message replaces one set above.
        if (event.controllerStateLost)
            section.error = "The input's ordered controller state exceeded its limit or used an unsupported live "
                            "program change.";
        sections.push_back(std::move(section));
        return;
    }
    // Searched from the newest section back, since new events mostly belong there. An event whose
    // section has been pruned finds nothing and is dropped.
    const auto found =
        std::find_if(sections.rbegin(), sections.rend(), [&](const Section& s) { return s.id == event.section; });
    if (found == sections.rend())
        return;
    Section& section = *found;
    // Every kind that reaches this point extends the section, an end or overflow marker included.
    section.latestEvent = event;
    if (event.kind == MidiHistoryEvent::sectionEnd) {
        section.closed = true;
    } else if (event.kind == MidiHistoryEvent::overflow) {
        section.closed = true;
        section.error = "The realtime MIDI history queue overflowed. This section has an unknown gap.";
    } else if (event.kind == MidiHistoryEvent::midiEvent) {
        // Events already recorded in a take skip the route and type checks, but are stored and
        // count towards the budget until they age out.
        if (!event.recorded && section.context) {
            const auto& routes = section.context->routes;
            const auto route = std::find_if(routes.begin(), routes.end(),
                                            [&](const RouteBinding& r) { return r.session == event.session; });
            if (route == routes.end())
                section.error = "The input owner changed before its source context was registered.";
            else if (event.event.type >= static_cast<std::int32_t>(LiveMidiEventType::PolyPressure))
                section.error = "This section includes live program or pressure messages that the project note "
                                "format does not retain.";
        }
        section.events.push_back(event);
    }
}

// ---- prune -------------------------------------------------------------------------------

void RetrospectiveHistory::prune(std::uint64_t scheduleData, std::uint64_t scheduleControl)
{
    const double windowStart = nowSeconds - retrospectiveWindowSeconds;
    // The window follows the engine's clock records. The newest section, while it is
    // still open, stays however long it was silent: what is played in it next names it.
    const auto aged = [&](const Section& section) {
        // With more than one section the front one is not the newest, so it may go while still
        // open.
        return section.latestEvent.seconds < windowStart && (section.closed || sections.size() > 1);
    };
    while (!sections.empty() && (aged(sections.front()) || sections.size() > retrospectiveMaxSections))
        sections.pop_front();

    const auto counted = [](const Section& section) {
        // A seed costs a fixed amount on top of its ordered entries, so many small seeds also use
        // up the budget.
        std::uint64_t total = section.events.size();
        for (const auto& [handle, seed] : section.seeds)
            total += seed.ordered.size() + retrospectiveSeedCost;
        return total;
    };
    std::uint64_t total = 0;
    for (Section& section : sections) {
        // Events are folded oldest first, which the seed's ordering relies on. With the window
        // starting at 100 s, events at 98 s and 99 s go into the seed and one at 101 s stays.
        while (!section.events.empty() && section.events.front().seconds < windowStart) {
            const MidiHistoryEvent& old = section.events.front();
            // Recorded and invalid events are dropped without leaving a trace in the seed.
            if (!old.recorded && old.valid)
                section.seeds[old.session].apply(old.event, !old.seeded);
            section.events.pop_front();
        }
        // Refreshed after the folding, because hasNotes reads both the seeds and the remaining
        // events.
        refreshSection(section);
        total += counted(section);
    }
    while (total > retrospectiveEventBudget) {
        // Over budget, whole sections go from the oldest on. The last one is emptied instead of
        // removed, so its error can still be shown.
        if (sections.size() >= 2) {
            total -= counted(sections.front());
            sections.pop_front();
            continue;
        }
        Section& last = sections.front();
        last.events.clear();
        last.seeds.clear();
        last.error = "The 65,536-event history budget was exhausted; this section is unavailable.";
        refreshSection(last);
        break;
    }

    const auto scheduleReplaced = [&](const Context& context) {
        return context.scheduleData != scheduleData || context.scheduleControl != scheduleControl;
    };
    if (current && scheduleReplaced(*current))
        current.reset();

    // Removes sections that can't grow usefully and hold nothing: closed or on a replaced
    // schedule, with no event that matters, no live controller and no held note in a seed. Those
    // without a context are kept here, so their error stays visible until age or the limits remove
    // them.
    sections.erase(
        std::remove_if(sections.begin(), sections.end(),
                       [&](const Section& section) {
                           if (!section.context || !(section.closed || scheduleReplaced(*section.context)))
                               return false;
                           if (std::any_of(section.events.begin(), section.events.end(), retrospectiveEventMatters))
                               return false;
                           for (const auto& [handle, seed] : section.seeds)
                               if (seed.liveControllers || seed.holdsNote())
                                   return false;
                           return true;
                       }),
        sections.end());

    // Runs after the sections are erased, so a context whose last section has just gone can go
    // too.
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&](const std::shared_ptr<const Context>& context) {
                                      if (context == current)
                                          return false;
                                      // An id above every section start seen so far belongs to a
                                      // context whose section may still arrive; dropping it would
                                      // give that section an error on arrival.
                                      if (maxContextSeen < context->id && !scheduleReplaced(*context))
                                          return false;
                                      return std::none_of(sections.begin(), sections.end(),
                                                          [&](const Section& s) { return s.context == context; });
                                  }),
                   contexts.end());
}

void RetrospectiveHistory::evict(const std::shared_ptr<const Context>& context)
{
    for (Section& section : sections) {
        if (section.context != context)
            continue;
        // The sections stay in place but let go of the context, so their references no longer keep
        // it alive.
        section.context.reset();
        section.events.clear();
        section.seeds.clear();
        section.error = "The original source context exceeded the retained 64 MiB budget.";
        refreshSection(section);
    }
    contexts.erase(std::remove(contexts.begin(), contexts.end(), context), contexts.end());
    if (current == context)
        current.reset();
}

// ---- refresh -----------------------------------------------------------------------------

void RetrospectiveHistory::refreshSection(Section& section) const
{
    // Only the part inside the window counts. If the window starts at 100 s, a section from 80 s
    // to 130 s lasts 30 s.
    const double windowStart = std::max(nowSeconds - retrospectiveWindowSeconds, section.startEvent.seconds);
    section.durationSeconds = std::max(section.latestEvent.seconds - windowStart, 0.0);
    section.endTick = section.tickOf(section.latestEvent);
    section.startTick = section.tickOf(section.startEvent);
    section.recoverable = section.error.empty() && section.context != nullptr && section.durationSeconds > 0.0;

    if (section.context && section.context->song && section.context->timeline && !section.playing) {
        const TempoTimeline& timeline = *section.context->timeline;
        // A stopped performance starts at the cursor and runs on in real time, so it can pass a
        // ceiling although the transport stands still. The 1e-9 s margin absorbs rounding in the
        // tempo conversion.
        const double reached = timeline.secondsAtTick(static_cast<double>(section.cursorTick()))
            + section.latestEvent.seconds - section.startEvent.seconds;
        if (reached > retrospectiveSecondsCeiling
            || reached > timeline.secondsAtTick(static_cast<double>(retrospectiveTickCeiling)) + 1e-9) {
            // Nothing here clears an error again, so the section stays unrecoverable on later
            // refreshes.
            section.error = "This stopped performance exceeds the two-hour or musical tick ceiling. Move the cursor "
                            "earlier and start a new performance section.";
            section.recoverable = false;
        }
    }

    // A note that began before the window still counts while its seed holds it.
    section.hasNotes = std::any_of(section.seeds.begin(), section.seeds.end(),
                                   [](const auto& entry) { return entry.second.holdsNote(); })
        || std::any_of(section.events.begin(), section.events.end(), [](const MidiHistoryEvent& e) {
                           return !e.recorded && e.valid && e.event.type == noteOn && e.event.value > 0;
                       });
    for (const auto& [handle, seed] : section.seeds)
        if (seed.overflow) {
            // recoverable was worked out from the earlier error, so it has to be cleared together
            // with setting the new one.
            section.recoverable = false;
            section.error =
                "Ordered controller seed exceeded 1,024 events; its RPN/NRPN state cannot be reconstructed safely.";
        }

    // An error comes first, then missing notes, then a zero duration. The last two are hints: a
    // section with controllers alone says it has no notes yet can remain recoverable.
    section.status = section.error;
    if (section.status.empty() && !section.hasNotes)
        section.status = "No unrecorded notes in this section.";
    if (section.status.empty() && section.durationSeconds == 0.0)
        section.status = "Waiting for the performance clock to advance.";
}

} // namespace velmora
