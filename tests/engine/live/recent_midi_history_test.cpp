#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/live/recent_midi_history.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"

namespace velmora {
namespace {

constexpr MidiMonitorHandle keys = 0x2001;
constexpr std::uint64_t data = 7, control = 9;

std::shared_ptr<const RetrospectiveHistory::Context> makeContext(std::uint64_t id, const Song& song = Song{})
{
    auto context = std::make_shared<RetrospectiveHistory::Context>();
    context->id = id;
    context->documentIdentity = 42;
    context->scheduleData = data;
    context->scheduleControl = control;
    context->song = std::make_shared<const Song>(song);
    context->timeline = std::make_shared<const TempoTimeline>(song.tempos, song.settings.baseTempo,
                                                              song.tempoMode == 1 ? 1 : 0, retrospectiveTickCeiling);
    context->routes.push_back({MidiInputRoute{"keys", "kbd", 0, true, false}, keys});
    return context;
}

MidiHistoryEvent start(std::uint64_t section, double seconds, std::uint64_t context = 1, bool playing = true)
{
    MidiHistoryEvent e;
    e.kind = MidiHistoryEvent::sectionStart;
    e.section = section;
    e.context = context;
    e.clock = {data, control};
    e.seconds = seconds;
    e.beat = seconds * 2.0; // 120 BPM from tick 0
    e.sampleRate = 48000.0;
    e.playing = playing;
    return e;
}

MidiHistoryEvent midi(std::uint64_t section, double seconds, LiveMidiEventType type, int number, int value,
                      MidiMonitorHandle session = keys)
{
    MidiHistoryEvent e = start(section, seconds);
    e.kind = MidiHistoryEvent::midiEvent;
    e.session = session;
    e.event.type = static_cast<std::int32_t>(type);
    e.event.number = number;
    e.event.value = value;
    e.event.port = 1;
    return e;
}

struct History {
    RetrospectiveHistory h;
    History() { h.contexts.push_back(makeContext(1)); }
    void add(const MidiHistoryEvent& e) { h.append(e); }
    void prune() { h.prune(data, control); }
    const RetrospectiveHistory::Section& front() const { return h.sections.front(); }
};

// An event that leaves the 120-second window folds into the seed of its route: the
// note it holds keeps the section's notes, and the events list drops it.
TEST(RecentMidiHistory, EventsOlderThanTheWindowFoldIntoSeedsThatKeepHeldNotes)
{
    History t;
    t.add(start(1, 0.0));
    t.add(midi(1, 1.0, LiveMidiEventType::NoteOn, 60, 90));
    t.add(midi(1, 2.0, LiveMidiEventType::NoteOn, 62, 80));
    t.add(midi(1, 3.0, LiveMidiEventType::NoteOff, 62, 0));
    t.add(midi(1, 122.5, LiveMidiEventType::NoteOn, 64, 70));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    const auto& section = t.front();
    ASSERT_EQ(section.events.size(), 2u); // the events at 1 s and 2 s were folded
    EXPECT_DOUBLE_EQ(section.events.front().seconds, 3.0);
    ASSERT_EQ(section.seeds.count(keys), 1u);
    EXPECT_EQ(section.seeds.at(keys).velocity[60], 90);
    EXPECT_EQ(section.seeds.at(keys).velocity[62], 80); // its note off is still in the window
    EXPECT_TRUE(section.hasNotes);
    EXPECT_TRUE(section.recoverable);
    EXPECT_DOUBLE_EQ(section.durationSeconds, 120.0);
    EXPECT_EQ(section.status, "");

    // A section whose last event is older than the window leaves with its context.
    t.add(start(2, 130.0, 0));
    t.add(midi(2, 300.0, LiveMidiEventType::NoteOn, 60, 90));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_EQ(t.front().id, 2u);
    EXPECT_TRUE(t.h.contexts.empty());
}

// The engine's clock records move the window on: a section that falls silent for
// minutes folds what was played into its seeds, but while it is the open newest section
// it stays, so that what is played in it next has a section to join. Once closed, or
// once a newer section follows, it ages out.
TEST(RecentMidiHistory, TheOpenNewestSectionOutlastsASilence)
{
    const auto clock = [](std::uint64_t section, double seconds) {
        MidiHistoryEvent e = start(section, seconds);
        e.kind = MidiHistoryEvent::clockOnly;
        return e;
    };
    History t;
    t.add(start(1, 0.0));
    t.add(midi(1, 1.0, LiveMidiEventType::NoteOn, 60, 90));
    t.add(midi(1, 1.5, LiveMidiEventType::NoteOff, 60, 0));
    t.add(clock(1, 200.0));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_TRUE(t.front().events.empty()); // folded: older than the window
    EXPECT_FALSE(t.front().hasNotes);

    t.add(midi(1, 201.0, LiveMidiEventType::NoteOn, 62, 80));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    ASSERT_EQ(t.front().events.size(), 1u);
    EXPECT_EQ(t.front().events.front().event.number, 62);
    EXPECT_TRUE(t.front().hasNotes);
    EXPECT_TRUE(t.front().recoverable);

    // Closed, it leaves 120 s after its last event.
    MidiHistoryEvent end = start(1, 202.0);
    end.kind = MidiHistoryEvent::sectionEnd;
    t.add(end);
    t.add(clock(0, 323.0));
    t.prune();
    EXPECT_TRUE(t.h.sections.empty());

    // An open section that a newer one follows ages like a closed one.
    t.add(start(2, 330.0));
    t.add(midi(2, 331.0, LiveMidiEventType::NoteOn, 64, 70));
    t.add(start(3, 332.0));
    t.add(clock(3, 460.0));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_EQ(t.front().id, 3u);
}

TEST(RecentMidiHistory, AtMost256SectionsAreHeld)
{
    History t;
    for (std::uint64_t s = 1; s <= 257; ++s) {
        t.add(start(s, static_cast<double>(s) * 0.1));
        t.add(midi(s, static_cast<double>(s) * 0.1 + 0.05, LiveMidiEventType::NoteOn, 60, 90));
    }
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 256u);
    EXPECT_EQ(t.front().id, 2u);
}

// 65,536 counted events: with several sections the oldest go first; a single section
// over the budget loses its events and seeds and says so.
TEST(RecentMidiHistory, TheEventBudgetDropsOldSectionsThenEmptiesTheLastOne)
{
    History t;
    t.add(start(1, 0.0));
    t.add(midi(1, 0.5, LiveMidiEventType::NoteOn, 60, 90));
    t.add(start(2, 1.0));
    for (int i = 0; i < 65'536; ++i)
        t.add(midi(2, 1.0 + i * 1e-4, LiveMidiEventType::Controller, 1, i % 128));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_EQ(t.front().id, 2u);
    EXPECT_EQ(t.front().events.size(), 65'536u); // exactly the budget is kept
    EXPECT_TRUE(t.front().recoverable);

    t.add(midi(2, 8.0, LiveMidiEventType::NoteOn, 61, 90));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_TRUE(t.front().events.empty());
    EXPECT_TRUE(t.front().seeds.empty());
    EXPECT_FALSE(t.front().recoverable);
    EXPECT_EQ(t.front().status, "The 65,536-event history budget was exhausted; this section is unavailable.");
}

TEST(RecentMidiHistory, SeedsKeepOneEntryPerRepeatedControllerButEveryDataStep)
{
    struct Case {
        std::vector<int> controllers;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {std::vector<int>(10, 7), 1},
        {{6, 38, 6}, 3},
        {std::vector<int>(10, 96), 10},
        {{97, 97, 7, 7, 97}, 4},
    };
    for (const Case& c : cases) {
        RetrospectiveHistory::ControllerSeed seed;
        int value = 0;
        for (int number : c.controllers) {
            LiveMidiEvent event;
            event.type = static_cast<std::int32_t>(LiveMidiEventType::Controller);
            event.number = number;
            event.value = ++value;
            seed.apply(event, true);
        }
        EXPECT_EQ(seed.ordered.size(), c.kept) << c.controllers.size();
        EXPECT_EQ(seed.ordered.back().value, value);
        EXPECT_TRUE(seed.liveControllers);
    }
    // Pitch bends replace a preceding bend; ports are marked; pressure changes nothing.
    RetrospectiveHistory::ControllerSeed seed;
    LiveMidiEvent bend;
    bend.type = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
    bend.number = 0;
    bend.port = 33;
    seed.apply(bend, false);
    bend.value = 9000;
    seed.apply(bend, false);
    LiveMidiEvent pressure;
    pressure.type = static_cast<std::int32_t>(LiveMidiEventType::ChannelPressure);
    pressure.port = 3;
    seed.apply(pressure, true);
    ASSERT_EQ(seed.ordered.size(), 1u);
    EXPECT_EQ(seed.ordered[0].value, 9000);
    EXPECT_EQ(seed.portMask, (1u << 1) | (1u << 3));
    EXPECT_FALSE(seed.liveControllers);
}

TEST(RecentMidiHistory, ASeedPast1024OrderedEntriesMakesItsSectionUnrecoverable)
{
    History t;
    t.add(start(1, 0.0));
    for (int i = 0; i < 1'025; ++i)
        t.add(midi(1, 1.0 + i * 1e-3, LiveMidiEventType::Controller, i % 2 == 0 ? 2 : 3, 5));
    t.add(midi(1, 200.0, LiveMidiEventType::NoteOn, 60, 90));
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u);
    EXPECT_TRUE(t.front().seeds.at(keys).overflow);
    EXPECT_EQ(t.front().seeds.at(keys).ordered.size(), 1'024u);
    EXPECT_FALSE(t.front().recoverable);
    EXPECT_EQ(t.front().status,
              "Ordered controller seed exceeded 1,024 events; its RPN/NRPN state cannot be reconstructed safely.");
}

// Every condition that makes a section unrecoverable reaches its sentence.
TEST(RecentMidiHistory, EachLossNamesItsSection)
{
    struct Case {
        std::string name;
        std::vector<MidiHistoryEvent> events;
        std::string status;
    };
    MidiHistoryEvent otherClock = start(1, 0.0);
    otherClock.clock = {data, control + 1};
    MidiHistoryEvent lost = start(1, 0.0);
    lost.controllerStateLost = true;
    MidiHistoryEvent overflow = midi(1, 2.0, LiveMidiEventType::NoteOn, 60, 90);
    overflow.kind = MidiHistoryEvent::overflow;
    const auto note = midi(1, 1.0, LiveMidiEventType::NoteOn, 60, 90);
    const std::vector<Case> cases = {
        {"unknown context", {start(1, 0.0, 5), note}, "The source project context is no longer retained."},
        {"clock", {otherClock, note}, "The source clock changed before its authored context was registered."},
        {"controller state",
         {lost, note},
         "The input's ordered controller state exceeded its limit or used an unsupported live program change."},
        {"overflow",
         {start(1, 0.0), note, overflow},
         "The realtime MIDI history queue overflowed. This section has an unknown gap."},
        {"owner",
         {start(1, 0.0), midi(1, 1.0, LiveMidiEventType::NoteOn, 60, 90, keys + 128)},
         "The input owner changed before its source context was registered."},
        {"program",
         {start(1, 0.0), note, midi(1, 1.5, LiveMidiEventType::ProgramChange, 5, 0)},
         "This section includes live program or pressure messages that the project note format does not retain."},
        {"pressure",
         {start(1, 0.0), note, midi(1, 1.5, LiveMidiEventType::ChannelPressure, 0, 40)},
         "This section includes live program or pressure messages that the project note format does not retain."},
        {"no notes",
         {start(1, 0.0), midi(1, 1.0, LiveMidiEventType::Controller, 1, 5)},
         "No unrecorded notes in this section."},
        {"waiting",
         {start(1, 1.0), midi(1, 1.0, LiveMidiEventType::NoteOn, 60, 90)},
         "Waiting for the performance clock to advance."},
    };
    for (const Case& c : cases) {
        RetrospectiveHistory h;
        h.contexts.push_back(makeContext(1));
        h.current = h.contexts.front(); // keeps sections of the current context
        for (const MidiHistoryEvent& e : c.events)
            h.append(e);
        h.prune(data, control);
        ASSERT_EQ(h.sections.size(), 1u) << c.name;
        EXPECT_EQ(h.sections.front().status, c.status) << c.name;
        EXPECT_FALSE(h.sections.front().recoverable && h.sections.front().hasNotes) << c.name;
    }
}

// A stopped performance maps its clock onto the song from the cursor; once it would
// pass the two-hour mark it becomes unrecoverable.
TEST(RecentMidiHistory, AStoppedPerformancePastTwoHoursIsRefused)
{
    Song song;
    song.explicitLengthTicks = 7300 * 1920; // 120 BPM
    RetrospectiveHistory h;
    h.contexts.push_back(makeContext(1, song));
    MidiHistoryEvent begin = start(1, 10.0, 1, false);
    begin.beat = 7199.0 * 2.0; // one second before two hours
    h.append(begin);
    MidiHistoryEvent note = midi(1, 10.5, LiveMidiEventType::NoteOn, 60, 90);
    note.playing = false;
    h.append(note);
    h.prune(data, control);
    ASSERT_EQ(h.sections.size(), 1u);
    EXPECT_TRUE(h.sections.front().recoverable);
    EXPECT_EQ(h.sections.front().endTick, 7199.5 * 1920);

    note.seconds = 11.01;
    h.append(note);
    h.prune(data, control);
    EXPECT_FALSE(h.sections.front().recoverable);
    EXPECT_EQ(h.sections.front().status,
              "This stopped performance exceeds the two-hour or musical tick ceiling. "
              "Move the cursor earlier and start a new performance section.");
}

// Closed sections without anything recoverable leave, and so do contexts no section
// holds once the engine has moved past them.
TEST(RecentMidiHistory, ClosedEmptySectionsAndUnusedContextsLeave)
{
    History t;
    t.h.contexts.push_back(makeContext(2));
    t.h.current = t.h.contexts.back();
    t.add(start(1, 0.0));
    t.add(midi(1, 0.5, LiveMidiEventType::NoteOn, 60, 90));
    MidiHistoryEvent end = start(1, 1.0);
    end.kind = MidiHistoryEvent::sectionEnd;
    t.add(end);
    t.add(start(2, 1.0, 2));
    t.add(midi(2, 1.5, LiveMidiEventType::NoteOff, 60, 0));
    MidiHistoryEvent end2 = start(2, 2.0, 2);
    end2.kind = MidiHistoryEvent::sectionEnd;
    t.add(end2);
    t.prune();
    ASSERT_EQ(t.h.sections.size(), 1u); // section 2 held no note and is closed
    EXPECT_EQ(t.front().id, 1u);
    EXPECT_TRUE(t.front().closed);
    ASSERT_EQ(t.h.contexts.size(), 2u); // context 2 is current

    t.h.prune(data + 1, control); // the schedule was replaced: current is released
    EXPECT_EQ(t.h.current, nullptr);
    ASSERT_EQ(t.h.contexts.size(), 1u);
    EXPECT_EQ(t.h.contexts.front()->id, 1u);
}

} // namespace
} // namespace velmora
