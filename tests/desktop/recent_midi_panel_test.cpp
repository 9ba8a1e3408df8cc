// The "Keep what I just played" panel with stand-in workspace hooks: what the section
// and duration boxes offer and preselect, what it asks the engine to recover, what the
// summary says, and when Keep in Project and Save Separate may be pressed.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "desktop/workflow/recent_midi_panel.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora {
namespace {

using desktop::RecentMidiPanel;

// The four flags are neighbouring bools, so two swapped at a call still compile. Their order is
// playing, countIn, recoverable, hasNotes.
RetrospectiveMidiSegment segment(std::uint64_t id, double seconds, bool playing, bool countIn, bool recoverable,
                                 bool hasNotes)
{
    RetrospectiveMidiSegment s;
    s.id = id;
    s.durationSeconds = seconds;
    s.playing = playing;
    s.countIn = countIn;
    s.recoverable = recoverable;
    s.hasNotes = hasNotes;
    return s;
}

// Two tracks: "keys" named "Studio Keys" and "bass" named "Bass".
std::shared_ptr<const RetrospectiveMidiRecovery> performance(std::uint64_t document, bool closed = true)
{
    auto song = std::make_shared<Song>();
    Track keys;
    keys.id = "keys";
    keys.name = "Studio Keys";
    Track bass;
    bass.id = "bass";
    bass.name = "Bass";
    song->tracks = {keys, bass};
    auto recovery = std::make_shared<RetrospectiveMidiRecovery>();
    recovery->id = 9;
    recovery->documentIdentity = document;
    recovery->song = song;
    // Three decimals on purpose: the summary shows two, so this duration has to come out as "12.35
    // seconds".
    recovery->durationSeconds = 12.345;
    recovery->closed = closed;
    recovery->selection = "Explicitly selected history section.";
    RecoveredMidiPass first;
    // The events are split unevenly over the two passes: 3 notes and 2 controllers here, 1 note
    // and 4 bends in the second. A summary of 4 notes, 2 controllers and 4 pitch changes therefore
    // proves that it adds up both passes.
    first.pass.trackId = "keys";
    first.pass.recorded.notes.resize(3);
    first.pass.recorded.controllerEvents.resize(2);
    RecoveredMidiPass second;
    second.pass.trackId = "gone"; // not in the source: shown by its identity
    second.pass.recorded.notes.resize(1);
    second.pass.recorded.pitchWheelPoints.resize(4);
    recovery->passes = {first, second};
    return recovery;
}

// The hooks, recording what the panel asked.
struct Hooks {
    std::vector<std::pair<std::uint64_t, double>> recovered;
    std::shared_ptr<const RetrospectiveMidiRecovery> retained;
    std::vector<std::pair<std::shared_ptr<const RetrospectiveMidiRecovery>, bool>> applied;
    int closed = 0;
    bool editable = true;
    std::uint64_t document = 7;
    // The default answer carries document 7, the same as the document field above, so the panel
    // treats it as the open project's own performance. A test that needs another answer sets it
    // before building the panel, because the constructor may already ask for a recovery.
    std::function<std::shared_ptr<const RetrospectiveMidiRecovery>(std::uint64_t, double)> answer =
        [](std::uint64_t, double) { return performance(7); };

    // The lambdas capture this, so the Hooks object must stay in place and outlive the panel. The
    // tests declare it before the panel, which is then destroyed first. Fields are read when a
    // hook is called, so a later change to editable or answer still takes effect.
    RecentMidiPanel::Actions actions()
    {
        RecentMidiPanel::Actions a;
        a.recover = [this](std::uint64_t id, double seconds) {
            // Recorded before the answer is produced, so a request whose answer throws is still
            // counted.
            recovered.emplace_back(id, seconds);
            return answer(id, seconds);
        };
        a.retain = [this](std::shared_ptr<const RetrospectiveMidiRecovery> p) { retained = std::move(p); };
        a.documentIdentity = [this] { return document; };
        a.canEdit = [this] { return editable; };
        a.apply = [this](std::shared_ptr<const RetrospectiveMidiRecovery> p, bool separately) {
            applied.emplace_back(std::move(p), separately);
        };
        a.close = [this] { ++closed; };
        return a;
    }
};

const juce::String playPrompt = "Play a MIDI instrument to create a recent performance. MIDI input must be monitoring "
                                "the loaded arrangement.";

TEST(RecentMidiPanel, WithoutHistoryAsksToPlayAndOffersNothingToKeep)
{
    tests::GuiSession gui;
    Hooks hooks;
    RecentMidiPanel panel({}, nullptr, hooks.actions());
    EXPECT_EQ(panel.getName(), "Keep what I just played");
    EXPECT_EQ(panel.sectionChooser().getNumItems(), 0);
    EXPECT_EQ(panel.summaryText(), playPrompt);
    EXPECT_FALSE(panel.keepControl().isEnabled());
    EXPECT_FALSE(panel.separateControl().isEnabled());
    // With no section to select, building the panel must not send the engine a request.
    EXPECT_TRUE(hooks.recovered.empty());
    // Item ids count from 1 and item positions from 0, so selected id 5 is the entry at position
    // 4, "120 seconds".
    EXPECT_EQ(panel.durationChooser().getSelectedId(), 5);
    EXPECT_EQ(panel.durationChooser().getItemText(0), "5 seconds");
    EXPECT_EQ(panel.durationChooser().getItemText(4), "120 seconds");
    // The controls a check finds by their identities.
    for (const char* id : {"recent-midi-section", "recent-midi-duration", "recent-midi-summary", "recent-midi-keep",
                           "recent-midi-separate", "recent-midi-cancel"}) {
        SCOPED_TRACE(id);
        bool found = false;
        // Looks at direct children only; a control moved into a nested component would no longer
        // be found here.
        for (auto* child : panel.getChildren())
            found = found || child->getComponentID() == id;
        EXPECT_TRUE(found);
    }
    // JUCE posts a triggered click as a message instead of running it at once, hence the pumping
    // before the count is checked.
    panel.cancelControl().triggerClick();
    tests::pumpUntil([&] { return hooks.closed == 1; });
    EXPECT_EQ(hooks.closed, 1);
}

TEST(RecentMidiPanel, ListsSectionsByKindAndPreselectsTheFirstRecoverableOneWithNotes)
{
    tests::GuiSession gui;
    Hooks hooks;
    // Sections 43 and 44 both qualify, so the preselection also shows that the first match wins
    // and not the last or the longest.
    const std::vector<RetrospectiveMidiSegment> segments{
        segment(41, 3.0, true, false, false, true), // unavailable: never preselected
        segment(42, 7.5, false, false, true, false), // no notes: never preselected
        segment(43, 0.126, false, true, true, true),
        segment(44, 61.0, true, false, true, true),
    };
    RecentMidiPanel panel(segments, nullptr, hooks.actions());
    // Each text gives the kind, the seconds to two decimals, whether there are notes, and a mark
    // for an unavailable section. The third segment has playing false and countIn true and reads
    // "Count-in"; its 0.126 seconds become 0.13.
    const juce::String expected[]{
        "Playback / 3.00 seconds / notes / unavailable",
        "Stopped / 7.50 seconds / no notes",
        "Count-in / 0.13 seconds / notes",
        "Playback / 61.00 seconds / notes",
    };
    ASSERT_EQ(panel.sectionChooser().getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.sectionChooser().getItemText(i), expected[i]);
    EXPECT_EQ(panel.sectionChooser().getSelectedId(), 3);
    // Building the panel makes exactly one request: item 3 stands for segment 43, and the
    // preselected duration gives 120 seconds.
    ASSERT_EQ(hooks.recovered.size(), 1u);
    EXPECT_EQ(hooks.recovered[0], (std::pair<std::uint64_t, double>{43, 120.0}));
    EXPECT_EQ(hooks.retained, panel.currentPerformance());

    // Each duration choice asks for its seconds; none chosen falls back to the first.
    const struct {
        int item;
        double seconds;
    } durations[]{{1, 5.0}, {2, 15.0}, {3, 30.0}, {4, 60.0}, {5, 120.0}, {0, 5.0}};
    for (const auto& c : durations) {
        SCOPED_TRACE(c.item);
        // The synchronous notification runs the panel's change handler before this call returns,
        // so the request can be read without pumping messages.
        panel.durationChooser().setSelectedId(c.item, juce::sendNotificationSync);
        if (c.item == 0)
            panel.updateSummary();
        EXPECT_EQ(hooks.recovered.back(), (std::pair<std::uint64_t, double>{43, c.seconds}));
    }
}

TEST(RecentMidiPanel, SummaryCountsEventsAndNamesTracksAndSaysWhatIsStillOpenOrForeign)
{
    tests::GuiSession gui;
    // The hooks report document 7. An open section merely adds a sentence and may still be kept,
    // while a performance from document 8 turns Keep off and leaves Save Separate on.
    const struct {
        std::uint64_t document;
        bool closed;
        juce::String tail;
        bool keep;
    } cases[]{
        {7, true, "", true},
        {7, false, "\nThis section is still open. Held notes end at this captured selection boundary.", true},
        {8, true, "\nThis performance belongs to another project. Choose Save Separate.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Hooks hooks;
        hooks.answer = [&c](std::uint64_t, double) { return performance(c.document, c.closed); };
        RecentMidiPanel panel({segment(5, 12.0, true, false, true, true)}, nullptr, hooks.actions());
        // The second pass names a track that the source song lacks, so its raw id "gone" stands
        // beside the display name "Studio Keys".
        EXPECT_EQ(panel.summaryText(),
                  "4 notes / 2 controllers / 4 pitch changes\n12.35 seconds. Original tracks: "
                  "Studio Keys, gone\nExplicitly selected history section."
                      + c.tail);
        EXPECT_EQ(panel.keepControl().isEnabled(), c.keep);
        EXPECT_TRUE(panel.separateControl().isEnabled());
    }
}

TEST(RecentMidiPanel, EngineRefusalsAndEmptyPerformancesLeaveBothButtonsOff)
{
    tests::GuiSession gui;
    // A performance with a song but no passes. It must end in the same message as a null answer,
    // though it takes a different path through the panel's checks.
    auto empty = std::make_shared<RetrospectiveMidiRecovery>();
    empty->song = std::make_shared<Song>();
    const struct {
        std::function<std::shared_ptr<const RetrospectiveMidiRecovery>(std::uint64_t, double)> answer;
        juce::String summary;
    } cases[]{
        {[](std::uint64_t, double) -> std::shared_ptr<const RetrospectiveMidiRecovery> {
             throw std::runtime_error("This selected window contains no recoverable MIDI performance.");
         },
         "This selected window contains no recoverable MIDI performance."},
        {[](std::uint64_t, double) { return std::shared_ptr<const RetrospectiveMidiRecovery>(); },
         "The selected performance has no MIDI to keep."},
        {[empty](std::uint64_t, double) { return empty; }, "The selected performance has no MIDI to keep."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        Hooks hooks;
        hooks.answer = c.answer;
        RecentMidiPanel panel({segment(5, 12.0, true, false, true, true)}, nullptr, hooks.actions());
        EXPECT_EQ(panel.summaryText(), c.summary);
        EXPECT_FALSE(panel.keepControl().isEnabled());
        EXPECT_FALSE(panel.separateControl().isEnabled());
        EXPECT_EQ(panel.currentPerformance(), nullptr);
        // The field starts out null, so this shows that no performance reached the retain hook.
        EXPECT_EQ(hooks.retained, nullptr);
    }
}

TEST(RecentMidiPanel, RetainedPerformanceComesFirstWithoutAskingTheEngineAndFixesTheDuration)
{
    tests::GuiSession gui;
    Hooks hooks;
    const auto retained = performance(7);
    RecentMidiPanel panel({segment(5, 12.0, true, false, true, true)}, retained, hooks.actions());
    EXPECT_EQ(panel.sectionChooser().getItemText(0), "Retained performance - retry or save separately");
    // The retained performance takes item id 1 and pushes the segments down by one: the first
    // segment, normally id 1, now has id 2. Code that turns an item id into a segment has to allow
    // for this shift.
    EXPECT_EQ(panel.sectionChooser().getItemId(1), 2);
    EXPECT_EQ(panel.sectionChooser().getSelectedId(), 1);
    EXPECT_FALSE(panel.durationChooser().isEnabled());
    EXPECT_TRUE(hooks.recovered.empty());
    EXPECT_EQ(panel.currentPerformance(), retained);
    EXPECT_TRUE(panel.keepControl().isEnabled());

    // The section after it is the first segment, recovered through the engine.
    panel.sectionChooser().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_TRUE(panel.durationChooser().isEnabled());
    ASSERT_EQ(hooks.recovered.size(), 1u);
    EXPECT_EQ(hooks.recovered[0].first, 5u);
}

TEST(RecentMidiPanel, KeepAndSaveHandTheCurrentPerformanceOnlyWhileEditingIsAllowed)
{
    tests::GuiSession gui;
    Hooks hooks;
    RecentMidiPanel panel({segment(5, 12.0, true, false, true, true)}, nullptr, hooks.actions());
    // Editing is refused after the panel was built with it allowed, so the panel has to ask
    // canEdit again and cannot rely on the answer it got at the start.
    hooks.editable = false;
    panel.keepControl().triggerClick();
    panel.separateControl().triggerClick();
    // There is no condition to wait for when nothing should happen, so the loop runs for a fixed
    // while to give both posted clicks a chance to arrive.
    tests::pumpFor(20);
    EXPECT_TRUE(hooks.applied.empty());

    hooks.editable = true;
    panel.keepControl().triggerClick();
    panel.separateControl().triggerClick();
    ASSERT_TRUE(tests::pumpUntil([&] { return hooks.applied.size() == 2; }));
    // Clicks are delivered in the order they were posted, so entry 0 comes from Keep and entry 1
    // from Save Separate. Both share the false or true flag's meaning with the apply hook's
    // separately argument.
    EXPECT_EQ(hooks.applied[0].first, panel.currentPerformance());
    EXPECT_FALSE(hooks.applied[0].second);
    EXPECT_TRUE(hooks.applied[1].second);
}

} // namespace
} // namespace velmora
