// The timeline half of the piano and timeline workflow: clip edges widened with and
// without a looping linked copy, double-clicks on empty lanes and audio clips, the
// Pattern menu with Make Unique, pattern and song lengths, linked copies at the
// playhead and a two-bar clip inside a 3/4 section.

#include <algorithm>
#include <optional>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/piano/piano_timeline_helpers.h"
#include "selfchecks/workspace/piano/piano_timeline_steps.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

constexpr int pianoRollPanel = 1;
constexpr int audioPanel = 4;

// Scrolls so that up to 60 pixels above the lane stay visible, with the offset kept from going
// negative for the top lanes. The view returns to the top afterwards, so later steps start from
// the same scroll position.
void reviewLane(PianoTimelineCheck& check, int track, const juce::String& fileName)
{
    juce::Viewport& viewport = check.w.timelineViewportComponent();
    viewport.setViewPosition(0, std::max(check.w.timelineView().trackTop(track) - 60, 0));
    writePianoTimelineReviewImage(check.w, fileName);
    viewport.setViewPosition(0, 0);
}

// Takes back its song edits with Undo, so the last comparison with the opening snapshot covers the
// whole sequence. Positions are in ticks, 3840 to a 4/4 bar: 15,360 is four bars and 30,720 is
// eight.
void widenSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    const Song s2 = check.song();
    const std::size_t u2 = check.undoCount();
    dragLaneEdge(w, check.lead, 15'360, 30'720);
    const MidiClip* lead = check.clip(check.leadId, check.leadClip);
    expectPianoTimeline(lead != nullptr && lead->lengthTicks == 30'720 && !lead->looping
                            && check.patternLength(check.leadPattern) == 30'720 && check.undoCount() == u2 + 1,
                        "widening a clip to eight bars did not grow its pattern without looping, in one Undo step.");
    expectPianoTimeline(w.statusLine().getText().contains("now 8 bars"),
                        "the status did not say the clip and pattern are eight bars.");
    reviewLane(check, check.lead, "timeline-widened-clip.png");
    check.undo();
    expectPianoTimeline(check.song() == s2, "Undo did not restore the clip and pattern lengths.");

    // Six bars over a four-bar pattern leave the last two bars silent. The pattern must not grow
    // here, because the linked clip plays it too and its loop would change.
    dragLaneEdge(w, check.bass, 15'360, 23'040);
    const MidiClip* a = check.clip(check.bassId, check.bassClipA);
    const MidiClip* b = check.clip(check.bassId, check.bassClipB);
    expectPianoTimeline(a != nullptr && a->lengthTicks == 23'040 && !a->looping
                            && check.patternLength(check.bassPattern) == 15'360 && b != nullptr
                            && b->lengthTicks == 15'360 && w.statusLine().getText().contains("silent"),
                        "widening a clip whose linked copy loops changed the loop or did not explain the silent "
                        "part.");
    desktop::TimelineView& timeline = w.timelineView();
    // Draws the timeline while the silent part is present, a state the drawing code does not meet
    // in the other steps.
    expectPianoTimeline(timeline.createComponentSnapshot(timeline.getLocalBounds(), true, 1.0f).isValid(),
                        "the timeline could not be drawn.");
    reviewLane(check, check.bass, "timeline-silent-part.png");
    check.undo();
    expectPianoTimeline(check.song() == s2, "Undo did not restore the linked clip.");

    const std::size_t u3 = check.undoCount();
    // The click falls one beat into bar 11, since 39,360 is 38,400 plus 960. The new clip must
    // start at the bar line, and its end at 53,760 must not lengthen the song.
    doubleClickLane(w, check.keys, 39'360);
    const Track& keys = check.song().tracks[static_cast<std::size_t>(check.keys)];
    const MidiClip* added = w.pianoRollView().currentClip();
    expectPianoTimeline(keys.midiClips.size() == 2 && check.undoCount() == u3 + 1 && w.editorMode == pianoRollPanel
                            && added != nullptr && added->startTick == 38'400 && added->lengthTicks == 15'360
                            && check.song().lengthTicks() == s2.lengthTicks(),
                        "double-clicking empty lane space did not add and open a four-bar clip at bar 11.");
    // The added clip has to go before the audio and Erase steps, since the final check expects the
    // song as it was at the start.
    check.undo();
    doubleClickLane(w, check.vocal, 1920);
    expectPianoTimeline(w.editorMode == audioPanel && w.selection().primaryClipId == check.vocalClip,
                        "double-clicking an audio clip did not open it in the Audio editor.");

    // Changes a copy of the tool state, so the other tool settings stay as they are. Select is put
    // back before the check, as the following steps need the normal tool.
    desktop::ToolState tools = w.tools();
    tools.timelineTool = desktop::TimelineTool::erase;
    w.setTools(tools);
    doubleClickLane(w, check.keys, 46'080);
    tools.timelineTool = desktop::TimelineTool::select;
    w.setTools(tools);
    expectPianoTimeline(check.song() == s2, "a double-click with the Erase tool added a clip.");
}

// The Pattern menu adds why an entry is off or how far it reaches in brackets, as in
// "Make Unique (not linked)"; the entry is the same command.
std::optional<juce::PopupMenu::Item> findCommand(const juce::PopupMenu& menu, const juce::String& text)
{
    // An exact match wins over one with brackets. The fallback requires both the opening bracket
    // after the name and a closing one at the end, so a longer command that merely begins with the
    // same words is not taken. Submenus are not searched by the fallback.
    if (auto exact = findMenuItem(menu, text))
        return exact;
    for (juce::PopupMenu::MenuItemIterator items(menu, false); items.next();)
        if (items.getItem().text.startsWith(text + " (") && items.getItem().text.endsWithChar(')'))
            return items.getItem();
    return std::nullopt;
}

// Starts with an unlinked pattern, links it by repeating, unlinks it with Make Unique, and undoes
// both, so the length steps find the original clip and pattern.
void patternMenuSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    desktop::WorkspaceControls& controls = *w.controls;
    w.selectTimelineClip(check.keys, check.keysClip, false);
    w.setActivePanel(pianoRollPanel);
    // The menu and labels are read only after the wait, since they must reflect the clip selected
    // just before.
    check.wait();
    const juce::PopupMenu menu = w.createPatternMenu();
    for (const char* item :
         {"New empty clip at playhead", "Place linked copy at playhead", "Repeat pattern to song end", "Make Unique",
          "Pattern name and length...", "Song length...", "Add 8 bars to the song"})
        expectPianoTimeline(findCommand(menu, item).has_value(), std::string("the Pattern menu has no ") + item + ".");
    const auto unique = findCommand(menu, "Make Unique");
    // The item can be dereferenced because the loop above has already required it. The menu, the
    // label and the button are checked together, as all three must agree on whether the pattern is
    // linked.
    expectPianoTimeline(!unique->isEnabled && controls.linkedPatternLabel.getText().isEmpty()
                            && !controls.makeUniqueButton.isEnabled(),
                        "an unlinked pattern offered Make Unique or showed a Linked count.");

    const std::size_t u4 = check.undoCount();
    const auto repeat = findCommand(menu, "Repeat pattern to song end");
    // Calls the menu item's action directly, without opening the menu. The placement count goes
    // from one to two, and the label and button must follow.
    repeat->action();
    check.wait();
    expectPianoTimeline(check.song().patternPlacementCount(check.keysPattern) == 2 && check.undoCount() == u4 + 1
                            && controls.linkedPatternLabel.getText() == "Linked: 2"
                            && controls.makeUniqueButton.isEnabled(),
                        "Repeat pattern to song end did not add one linked eight-bar copy and show Linked: 2.");
    // The selected clip moves to a pattern of its own, which leaves one placement on the old
    // pattern, the copy. That is why the count drops back to one and the Linked label empties.
    controls.makeUniqueButton.onClick();
    check.wait();
    const MidiClip* keys = check.clip(check.keysId, check.keysClip);
    expectPianoTimeline(check.song().patternPlacementCount(check.keysPattern) == 1 && keys != nullptr
                            && keys->patternId != check.keysPattern && controls.linkedPatternLabel.getText().isEmpty(),
                        "Make Unique did not give the selected clip its own pattern.");
    // Two edits need two Undo steps: the first takes back Make Unique, the second the repeat.
    controls.undoButton.onClick();
    controls.undoButton.onClick();
    check.wait();
    // Looked up again because the pointer from before the Undo may refer to song data that has
    // since been replaced.
    keys = check.clip(check.keysId, check.keysClip);
    expectPianoTimeline(check.song().patternPlacementCount(check.keysPattern) == 1 && keys != nullptr
                            && keys->patternId == check.keysPattern,
                        "Undo did not remove the repeat and Make Unique.");
}

// Unlike the earlier steps this one keeps its results: the keys clip stays at 12 bars and the song
// ends at bar 28, which is where the 3/4 section begins.
void lengthSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    w.showPatternLengthDialog();
    // The cast gives null when no dialog is open or the modal component is of another kind. The
    // fields are then null too, and the check reports it before they are used.
    auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    juce::TextEditor* bars = dialog != nullptr ? dialog->getTextEditor("bars") : nullptr;
    juce::TextEditor* name = dialog != nullptr ? dialog->getTextEditor("name") : nullptr;
    expectPianoTimeline(bars != nullptr && name != nullptr && bars->getText() == "8" && name->getText() == "Keys 1",
                        "the Pattern name and length dialog did not show the pattern's name and 8 bars.");
    name->setText("Keys A", juce::dontSendNotification);
    bars->setText("12", juce::dontSendNotification);
    // Counted before the dialog closes, so the loop below can tell when the edit has arrived.
    const std::size_t u5 = check.undoCount();
    dialog->exitModalState(1);
    // Closing a modal dialog delivers its result later through the message loop, so this waits up
    // to 50 rounds for the undo count to move. If it does not, the check after the loop fails.
    for (int i = 0; i < 50; ++i) {
        check.wait();
        if (check.undoCount() != u5)
            break;
    }
    const MidiPattern* keys = check.pattern(check.keysPattern);
    // Twelve bars are 12 times 3840, or 46,080 ticks. Name, pattern length and clip length must
    // change within one Undo step.
    expectPianoTimeline(keys != nullptr && keys->name == "Keys A" && keys->lengthTicks == 46'080
                            && check.clipLength(check.keysId, check.keysClip) == 46'080 && check.undoCount() == u5 + 1,
                        "Pattern name and length did not rename the pattern and make it and its clip 12 bars.");

    const Song s3 = check.song();
    // Two bars are 7680 ticks, and the pattern has notes beyond that. A refusal must leave the
    // name alone as well, which the whole-song comparison covers.
    w.runGuarded([&] { w.setPatternNameAndLength(check.keysPattern, "", 2); });
    check.wait();
    expectPianoTimeline(check.song() == s3 && w.statusLine().getText().contains("Notes reach"),
                        "a length that cuts notes was not refused with a reason.");
    // Four bars end at 15,360, well before the end of the 12-bar clip at 46,080.
    w.runGuarded([&] { w.setSongLength(4); });
    check.wait();
    expectPianoTimeline(check.song() == s3 && w.statusLine().getText().contains("Clips reach bar 12"),
                        "a song length that cuts clips was not refused with a reason.");
    w.runGuarded([&] { w.setSongLength(24); });
    check.wait();
    // Bars count from zero in tickAtBar, so bar 24 there is the tick where the 24th bar ends,
    // 92,160.
    expectPianoTimeline(check.song().lengthTicks() == check.song().tickAtBar(24) && check.song().barCount() == 24,
                        "Song length did not set the song to 24 bars.");

    // Tick 61,440 is 16 bars in, the start of bar 17. A 12-bar copy placed there ends after bar
    // 28, four bars past the present end, so the song has to grow.
    check.seekTick(61'440);
    const std::size_t u6 = check.undoCount();
    const bool placed = w.placeLinkedCopyAtPlayhead();
    expectPianoTimeline(placed && check.song().patternPlacementCount(check.keysPattern) == 2
                            && check.undoCount() == u6 + 1 && check.song().lengthTicks() == check.song().tickAtBar(28),
                        "Place linked copy at playhead did not place a copy at bar 17 and grow the song.");
    const Song s4 = check.song();
    // Tick 3840 is the start of bar 2, inside the keys clip that covers the first 12 bars.
    check.seekTick(3840);
    const bool over = w.placeLinkedCopyAtPlayhead();
    expectPianoTimeline(!over && check.song() == s4 && w.statusLine().getText().contains("already there"),
                        "a linked copy was placed over another clip.");
}

// Depends on the 4/4 bars before tick 107,520, which is 28 times 3840; from there a bar has three
// beats and 2880 ticks.
void threeFourSteps(PianoTimelineCheck& check)
{
    Workspace& w = check.w;
    // The fault starts the 3/4 section three bars early, so bar 29 no longer starts at 107,520.
    const std::int64_t meterTick = selfCheckFault("pianotimeline.early-three-four") ? 96'000 : 107'520;
    w.edit([meterTick](Song& song) { song.addMeterPoint(MeterPoint{meterTick, 3, 4, {}}, true); });
    const Song& song = check.song();
    // Compares through the bar index to show that the section starts on a bar line with the right
    // number. With the fault, four 3/4 bars fit between 96,000 and 107,520, so that tick becomes
    // bar 30 and bar 29 starts at 104,640.
    expectPianoTimeline(song.tickAtBar(song.barAtTick(107'520)) == song.tickAtBar(28),
                        "the 3/4 fixture did not start at bar 29.");
    // Makes room after bar 28 before the clip is added there.
    w.setSongLength(40);
    // The position is one beat into bar 29. Two bars must come out as 2 times 2880, or 5760 ticks;
    // counted in 4/4 they would be 7680.
    const bool added = w.addEmptyMidiClip(check.leadId, check.song().tickAtBar(28) + 960, 2);
    const MidiPattern* pattern = w.pianoRollView().currentPattern();
    expectPianoTimeline(added && pattern != nullptr && !pattern->meters.empty()
                            && pattern->meters.front().numerator == 3 && pattern->lengthTicks == 5760,
                        "an empty clip added in 3/4 did not get a two-bar 3/4 pattern.");
    const auto row = w.pianoRollView().activeRecordingRow();
    std::optional<std::pair<std::int64_t, std::int64_t>> recording;
    // The ruler helper takes a start and a length, while the row holds a start and an end. Without
    // an active recording row the value stays empty.
    if (row)
        recording = std::make_pair(row->startTick, row->endTick - row->startTick);
    const auto labels = expectedRulerLabels(0, 5760, 600.0, pianoRulerMeters(check.song(), recording, pattern));
    // Bar 2 must sit at 2880, where 4/4 would put it at 3840. Searching backwards from position 0
    // only tests the first character, so the label may carry more text after the 2.
    const bool marked = std::any_of(labels.begin(), labels.end(), [](const RulerLabel& label) {
        return label.bar && label.tick == 2880 && label.text.rfind('2', 0) == 0;
    });
    expectPianoTimeline(marked, "the Piano ruler did not mark bar 2 after three beats in 3/4.");
}

} // namespace

// The order is fixed: the first two steps restore the song, the third leaves it longer, and the
// last builds its 3/4 section on that length.
void runTimelineSteps(PianoTimelineCheck& check)
{
    widenSteps(check);
    patternMenuSteps(check);
    lengthSteps(check);
    threeFourSteps(check);
}

} // namespace velmora::selfchecks
