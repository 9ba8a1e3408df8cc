// The Steps editor check's middle block: hit chance, locks, stale drags and actions,
// the Length action, the bar commands, row controls with persistence, and keys.

#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "patterns/step_rows.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/steps/steps_editor_check_fixtures.h"
#include "selfchecks/steps/steps_editor_check_support.h"

namespace velmora::selfchecks::steps {

namespace {

const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

// Takes the note by value, so the caller's expected note stays unchanged and can be reused for the
// next chance.
Note withChance(Note note, float chance)
{
    note.probability = chance;
    return note;
}

// Sets the workspace's busy flag until release(), also when a step fails.
class BusyFlag {
public:
    // The result of the request is kept: if the flag was not obtained, release() has nothing to
    // give back.
    explicit BusyFlag(desktop::Workspace& workspace) : w(workspace), held(workspace.holdBusyForCheck("Steps check")) {}
    ~BusyFlag() { release(); }
    // May be called early and again by the destructor. The first call clears held, so the flag is
    // given back once.
    void release() noexcept
    {
        if (held)
            w.releaseBusyForCheck();
        held = false;
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    desktop::Workspace& w;
    bool held;
};

// Removes the saved package however the persistence step ends.
struct RemovedAtEnd {
    juce::File file;
    // A throwing expect also passes through here. deleteRecursively removes a plain file as well
    // as a folder with its contents.
    ~RemovedAtEnd() { file.deleteRecursively(); }
};

// Needs the state left by checkCellsAndVelocity: the swung hit selected, with velocity 63. The
// first half edits its chance. The second keeps an action past some change and runs it late, when
// it must do nothing, even if the same hit has been selected again.
void checkHitChance(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    Note E = swungNote();
    E.velocity = 63;
    const Song C = d.song();
    std::size_t depth = d.undoDepth();
    e.applySelectedHitChance(0);
    // Chance 0 keeps the note with probability 0 and does not delete it, so the hint has to tell
    // the user how to make it sound again.
    expect(d.undoDepth() == depth + 1 && d.findSourceNote("steps-swung") == withChance(E, 0.0f)
               && d.pattern()->controllers == C.patterns.front().controllers
               && e.hitChanceHint().contains("Hit chance > 100%"),
           "Hit chance did not silence exactly one source hit with a clear restoration instruction.");
    d.undo();
    d.sync();
    expect(d.song() == C, "Undo did not restore all metadata before the chance edit.");
    d.redo();
    d.sync();
    expect(d.findSourceNote("steps-swung").probability == 0.0f, "Redo did not restore the zero-chance source hit.");
    // Redo has left the chance at 0, so the four presets are four real changes with one Undo entry
    // apiece. The values 0.25, 0.5, 0.75 and 1 are exact in binary, so the float comparison needs
    // no tolerance.
    for (int p : {25, 50, 75, 100}) {
        depth = d.undoDepth();
        e.applySelectedHitChance(p);
        expect(d.undoDepth() == depth + 1
                   && d.findSourceNote("steps-swung") == withChance(E, static_cast<float>(p) / 100.0f),
               "A hit-chance preset changed source expression or failed to create exactly one Undo.");
    }
    const std::size_t D = d.undoDepth();
    const Note full = withChance(E, 1.0f);
    // The hit is already at 100, and -1 and 101 lie just outside 0 to 100, so none of the three
    // may add an entry.
    for (int p : {100, -1, 101})
        e.applySelectedHitChance(p);
    expect(d.undoDepth() == D && d.findSourceNote("steps-swung") == full,
           "A repeated or invalid chance value changed the project.");
    auto A = e.selectedHitChanceAction();
    expect(static_cast<bool>(A), "An unlocked source hit did not expose its chance action.");
    {
        // Three routes are tried while busy: asking for a new action, running the one obtained
        // earlier and making the direct call. The earlier one was handed out while the project was
        // idle, so it has to test the flag when it runs.
        BusyFlag busy(d.w);
        expect(!e.selectedHitChanceAction(), "A busy project exposed an enabled hit-chance action.");
        A(25);
        e.applySelectedHitChance(25);
        busy.release();
    }
    expect(d.undoDepth() == D && d.findSourceNote("steps-swung") == full,
           "An existing hit-chance menu edited a busy project.");

    // The action is taken before the range changes. Selecting the same hit again in the two-bar
    // view does not make it valid, so matching the note is not enough.
    A = e.selectedHitChanceAction();
    d.chooseView(2, false);
    d.clickStepCell(36, 1, shift);
    A(25);
    expect(d.undoDepth() == D && d.findSourceNote("steps-swung") == full,
           "A retained Steps menu edited a hit after its visible bar range changed.");

    d.chooseView(1, false);
    d.clickStepCell(36, 1, shift);
    // Column 0 of this row is empty. The late action must neither edit the hit it was made for nor
    // add one to the selected cell, and the editor must offer no new action there.
    A = e.selectedHitChanceAction();
    d.clickStepCell(36, 0, shift);
    A(25);
    expect(d.undoDepth() == D && d.findSourceNote("steps-swung") == full && !e.selectedHitChanceAction(),
           "A delayed chance action followed selection to an empty cell.");

    d.clickStepCell(36, 1, shift);
    A = e.selectedHitChanceAction();
    // The first clip of the second track shares the source pattern, so the same note can be found
    // through it. The action must still be refused, because it was made for another placement.
    d.w.selectTimelineClip(1, d.song().tracks[1].midiClips.front().id, false);
    d.sync();
    A(25);
    expect(d.undoDepth() == D && d.findSourceNote("steps-swung") == full,
           "A delayed chance action followed its shared source onto another placement.");

    d.w.selectTimelineClip(0, d.song().tracks[0].midiClips.front().id, false);
    d.sync();
    d.clickStepCell(36, 1, shift);
    A = e.selectedHitChanceAction();
    // A new title leaves the hit as it was but makes a newer revision, and that alone must retire
    // the action. The song and depth are read after this edit, so the comparison shows the
    // action's effect alone.
    d.outsideEdit([](Song& song) { song.title = "Edited while hit chance was open"; });
    const Song s61 = d.song();
    depth = d.undoDepth();
    d.sync();
    A(25);
    expect(d.undoDepth() == depth && d.song() == s61,
           "A delayed hit-chance action overwrote a newer document revision.");

    d.clickStepCell(36, 1, shift);
    A = e.selectedHitChanceAction();
    expect(static_cast<bool>(A), "The current hit-chance action did not recover after a document edit.");

    // Reopens the very song the action was made from: ids, notes and the selected cell match
    // again, and the session is what differs. A depth of 0 shows that the new history was not
    // written to.
    d.openStepsFixture(s61);
    d.clickStepCell(36, 1, shift);
    A(25);
    expect(d.undoDepth() == 0 && d.song() == s61,
           "A delayed hit-chance action leaked into another session with matching source IDs.");
}

// Starts on the document that checkHitChance has just reopened, hence the undo depth of 0. The
// fixture's locked hit at pitch 38 keeps the pattern from growing, and clicks, slider and chance
// must all leave it alone.
void checkLengthAndLocks(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    const Song s63 = d.song();
    auto L = e.patternLengthAction();
    expect(static_cast<bool>(L), "An editable Steps pattern did not expose its length action.");
    // An action taken before the range change is refused, while one taken afterwards is offered
    // again. The refusal is thus tied to the old view and not to the pattern.
    d.chooseView(2, false);
    L(4);
    expect(d.undoDepth() == 0 && d.song() == s63,
           "A retained Length menu changed a pattern after the visible bar range changed.");
    d.chooseView(1, false);
    L = e.patternLengthAction();
    expect(static_cast<bool>(L), "The current Length action did not recover after a range change.");
    // The switch is off for this call, and the refusal is read from statusText(). Should the call
    // throw, the AlertSwitch in stepsEditorSmokeTest still restores the original setting.
    d.w.alertsInSelfCheck = false;
    L(4);
    d.w.alertsInSelfCheck = true;
    expect(d.song() == s63 && d.undoDepth() == 0 && d.w.statusText().contains("Unlock this clip's notes"),
           "Growing the selected placement bypassed its locked-note protection: " + d.w.statusText().toStdString());

    const Note locked = lockedNote();
    d.clickStepCell(38, 0);
    expect(d.findSourceNote("steps-locked") == locked, "Clicking a locked Steps hit deleted it.");
    // Shift-click selects the locked hit without trying to toggle it, which gives the slider and
    // the chance call a target.
    d.clickStepCell(38, 0, shift);
    const std::size_t depth = d.undoDepth();
    // The whole drag is played through, because the lock must also hold at onDragEnd, the point
    // where a slider edit is published.
    e.velocitySlider.onDragStart();
    e.velocitySlider.setValue(42, juce::dontSendNotification);
    e.velocitySlider.onValueChange();
    e.velocitySlider.onDragEnd();
    expect(d.undoDepth() == depth && d.findSourceNote("steps-locked") == locked,
           "The Steps velocity slider changed a locked hit.");
    expect(!e.selectedHitChanceAction(), "A locked source note exposed an enabled hit-chance action.");
    e.applySelectedHitChance(25);
    expect(d.undoDepth() == depth && d.findSourceNote("steps-locked") == locked,
           "Hit chance edited a locked source note.");
}

// Interrupts three drags between the last mouse move and the release: by an outside edit, by
// selecting another clip and by opening another document. The release must commit nothing in any
// of them, since what the drag started from is no longer current.
void checkStaleDrags(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    auto P = d.stepCellCentre(36, 1);
    d.mouseDown(P);
    d.mouseDrag(P, P.translated(0.0f, -10.0f));
    d.outsideEdit([](Song& song) { song.title = "Published during Steps drag"; });
    const Song published = d.song();
    std::size_t depth = d.undoDepth();
    d.sync();
    d.mouseUp(P, P.translated(0.0f, -10.0f));
    expect(d.undoDepth() == depth && d.song() == published && !e.isVelocityDragActive() && !e.hasVelocityPreview(),
           "A stale Steps drag overwrote a newer project revision.");

    // The point is measured again before the next drag, as sync() and a new selection can lay the
    // grid out differently.
    P = d.stepCellCentre(36, 1);
    d.mouseDown(P);
    d.mouseDrag(P, P.translated(0.0f, -12.0f));
    const Song before = d.song();
    depth = d.undoDepth();
    d.w.selectTimelineClip(1, d.song().tracks[1].midiClips.front().id, false);
    d.sync();
    d.mouseUp(P, P.translated(0.0f, -12.0f));
    expect(d.undoDepth() == depth && d.song() == before && !e.hasVelocityPreview(),
           "A Steps drag followed selection onto another track.");

    d.w.selectTimelineClip(0, d.song().tracks[0].midiClips.front().id, false);
    d.sync();
    P = d.stepCellCentre(36, 1);
    d.mouseDown(P);
    d.mouseDrag(P, P.translated(0.0f, -10.0f));
    // The copy differs in its title alone, so its clip and note ids match those of the drag and
    // cannot tell the two documents apart. It is not moved into open(), because it is compared
    // below.
    Song other = d.song();
    other.title = "A different opened document";
    d.w.session().open(other, std::nullopt, false, nullptr, nullptr);
    d.w.refresh();
    d.w.selectTimelineClip(0, d.song().tracks[0].midiClips.front().id, false);
    d.sync();
    d.mouseUp(P, P.translated(0.0f, -10.0f));
    expect(d.undoDepth() == 0 && d.song() == other && !e.hasVelocityPreview(),
           "A Steps drag leaked into a newly opened document with matching event IDs.");
}

// Clicks a bar button and proves that the edit is a single Undo entry by undoing and redoing it
// through the main menu. It ends with the edit redone, so the caller goes on from the changed
// song.
void requireBarCommand(StepsDriver& d, juce::Button& button, const std::string& failure)
{
    const Song before = d.song();
    const std::size_t depth = d.undoDepth();
    d.clickStepsControl(button);
    d.sync();
    expect(d.undoDepth() == depth + 1 && !(d.song() == before), failure);
    // The button is recognised by its address. The expected words name bars 1 and 2, so a caller
    // passing pasteBar must have copied bar 1 and selected bar 2.
    if (&button == &d.e.pasteBar)
        expect(d.feedback().contains("Pasted bar 1") && d.feedback().contains("into bar 2"),
               "Paste did not confirm the copied source and destination in the Steps panel.");
    const Song after = d.song();
    // Focus is dropped first, so that no control holds it when the menu commands run.
    juce::Component::unfocusAllComponents();
    d.w.performMainMenuCommand(2001);
    d.sync();
    expect(d.song() == before, "A bar command did not undo in one step.");
    d.w.performMainMenuCommand(2002);
    d.sync();
    expect(d.song() == after, "A bar command did not redo its complete result.");
}

// For a command that finds nothing to change. The redo depth is compared as well, because even an
// edit without effect could cost the user the redo history if it were committed.
void requireEmptyBarCommand(StepsDriver& d, juce::Button& button)
{
    const Song before = d.song();
    const std::size_t depth = d.undoDepth();
    const std::size_t redo = d.redoDepth();
    d.clickStepsControl(button);
    expect(d.song() == before && d.undoDepth() == depth && d.redoDepth() == redo
               && d.feedback().contains("No edit was added to Undo") && !d.feedback().contains("Undo restores"),
           "An empty bar operation changed history or falsely promised its own Undo.");
}

// Works on a two-bar pattern, each step building on the last: copy bar 1, paste it into bar 2,
// append a copy as bar 3, clear that, then repeat on the empty bar. The counts below hold for this
// order alone.
void checkLengthAndBarCommands(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    d.openStepsFixture(U);
    auto L = e.patternLengthAction();
    expect(static_cast<bool>(L), "An unlocked Steps pattern did not expose its Length action.");
    // Four bars of 3840 ticks are 15360. Growing adds empty room at the end, so the notes and
    // controllers must still equal those of the fixture.
    L(4);
    expect(d.undoDepth() == 1 && d.pattern()->lengthTicks == 15360 && d.pattern()->notes == U.patterns.front().notes
               && d.pattern()->controllers == U.patterns.front().controllers,
           "A valid Length menu action did not preserve source notes/controllers in one Undo.");
    d.undo();
    d.sync();
    expect(d.song() == U && d.undoDepth() == 0, "Undo of the Length menu did not restore the exact source project.");
    // The action is fetched again, because the edit and its Undo have changed the document since
    // the last one was taken. The pattern is two bars long already, so there is nothing to commit.
    L = e.patternLengthAction();
    L(2);
    expect(d.song() == U && d.undoDepth() == 0 && d.feedback().contains("unchanged"),
           "An unchanged Length command added Undo or failed to report a no-op.");

    std::size_t depth = d.undoDepth();
    d.clickStepsControl(e.copyBar);
    // Copy fills the clipboard and must leave the history alone. The failure sentence gives the
    // bar one-based, as the feedback text does.
    if (!(e.copiedBar().has_value() && e.pasteBar.isEnabled() && d.undoDepth() == depth
          && d.feedback().contains("Copied bar 1")))
        throw std::runtime_error("Copy bar failed: clipboard=" + std::string(e.copiedBar() ? "1" : "0") + "; paste="
                                 + (e.pasteBar.isEnabled() ? "1" : "0") + "; depth=" + std::to_string(d.undoDepth())
                                 + "; bar=" + std::to_string(e.selectedBar() + 1)
                                 + "; feedback=" + d.feedback().toStdString());
    d.clickStepsControl(e.nextBar);
    expect(e.selectedBar() == 1 && e.barBox.getSelectedId() == 2 && d.feedback().contains("Bar 2 selected"),
           "Clicking the next-bar control did not identify the Paste destination.");
    requireBarCommand(d, e.pasteBar, "Paste bar failed to replace its destination in one edit.");
    // The counts cover the whole pattern, so a hit left over in bar 2 or one pasted twice would
    // change them.
    expect(d.pattern()->notes.size() == 4 && d.pattern()->controllers.size() == 2,
           "Paste bar lost or duplicated unexpected notes/controllers.");
    {
        const Note swung = swungNote();
        const Note* pasted = nullptr;
        for (const Note& note : d.pattern()->notes)
            if (note.pitch == 36 && note.startTick >= 3840) {
                pasted = &note;
                break;
            }
        // Paste moves a hit by whole bars and keeps its place within the bar: 4200 is 3840 + 360,
        // so the swung hit still lies behind the step at 240. It needs a new id, because the
        // pattern now holds both the source hit and its copy.
        expect(pasted != nullptr && pasted->startTick == 4200 && pasted->velocity == swung.velocity
                   && pasted->probability == swung.probability && pasted->ratchets == swung.ratchets
                   && pasted->swingDelayTicks == swung.swingDelayTicks && pasted->chanceSeed == swung.chanceSeed
                   && pasted->id != "steps-swung",
               "Pointer-driven Paste lost hit expression or reused the source event identity.");
    }
    // Two bars, 7680 ticks. Duplicating makes 11520, and the clip must grow to the same length or
    // it would not reach the end of the new bar.
    const std::int64_t N = d.pattern()->lengthTicks;
    requireBarCommand(d, e.duplicateBar, "Duplicate +bar failed to append in one edit.");
    {
        const Track* track = d.w.selectedTrack();
        expect(d.pattern()->lengthTicks == N + 3840 && e.patternBars().size() == 3 && track != nullptr
                   && !track->midiClips.empty() && track->midiClips.front().lengthTicks == d.pattern()->lengthTicks,
               "Duplicate +bar did not extend its complete selected placement.");
    }
    // Id 3 is the third bar, which starts at 7680, so after the clear no note may start at 7680 or
    // later. The controllers in the first two bars must stay.
    e.barBox.setSelectedId(3, juce::sendNotificationSync);
    requireBarCommand(d, e.clearBar, "Clear bar failed to remove its destination in one edit.");
    for (const Note& note : d.pattern()->notes)
        expect(note.startTick < 7680, "Clear bar left the selected final bar populated.");
    expect(d.pattern()->controllers.size() == 2, "Clear bar removed controllers outside its destination.");
    requireEmptyBarCommand(d, e.clearBar);
    d.clickStepsControl(e.copyBar);
    // An empty bar can be copied too: the optional then holds a value with empty lists, which
    // differs from a clipboard that was never filled. Pasting it onto the empty bar changes
    // nothing.
    expect(e.copiedBar() && e.copiedBar()->notes.empty() && e.copiedBar()->controllers.empty(),
           "The empty bar clipboard unexpectedly contains notes or controllers.");
    requireEmptyBarCommand(d, e.pasteBar);

    const auto kept = e.copiedBar();
    // The new name and revision reach the document, but no sync() follows, so the editor still
    // shows the older pattern when onClick runs. Copy has to refuse and keep the earlier clipboard
    // contents.
    d.outsideEdit([](Song& song) {
        song.patterns.front().name = "A newer displayed pattern";
        ++song.patterns.front().revision;
    });
    const Song renamed = d.song();
    depth = d.undoDepth();
    e.copyBar.onClick();
    expect(d.song() == renamed && d.undoDepth() == depth && kept && e.copiedBar() && e.copiedBar()->notes == kept->notes
               && e.copiedBar()->controllers == kept->controllers && d.feedback().contains("displayed pattern changed"),
           "A stale Steps button silently copied a pattern that was not yet displayed.");
}

// Goes on with the document left by the bar commands. A row's state is looked up by track and
// pitch, apart from the notes, so mute and solo may change what sounds but not the pattern.
void checkRowControls(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    e.barBox.setSelectedId(1, juce::sendNotificationSync);
    d.stepCellCentre(36, 1);
    juce::TextButton* mute = d.findStepRowButton(36, "M");
    juce::TextButton* solo = d.findStepRowButton(36, "S");
    expect(mute != nullptr && solo != nullptr && mute->isEnabled() && solo->isEnabled(),
           "The Steps row mute/solo controls are missing or inaccessible.");
    const std::string trackId = d.w.selectedTrack()->id;
    const auto notes = d.pattern()->notes;
    mute->onClick();
    d.sync();
    // Searches the current song on each call, because an edit replaces the document. The reference
    // returned must not be kept across an edit.
    const auto trackOf = [&]() -> const Track& {
        for (const Track& track : d.song().tracks)
            if (track.id == trackId)
                return track;
        throw std::runtime_error("The Steps row mute/solo controls are missing or inaccessible.");
    };
    expect(stepRowFor(d.song(), trackId, 36).muted && !isStepRowAudible(d.song(), trackOf(), 36)
               && d.pattern()->notes == notes,
           "The actual Steps M button did not mute its row without deleting notes.");
    // The button is looked up again, since the refresh after mute may have rebuilt the row and
    // left the old pointer dangling.
    solo = d.findStepRowButton(36, "S");
    expect(solo != nullptr, "The row solo button disappeared after mute.");
    solo->onClick();
    d.sync();
    // Row 38 was not muted here, so its silence can come from the solo on row 36 alone.
    expect(stepRowFor(d.song(), trackId, 36).soloed && !isStepRowAudible(d.song(), trackOf(), 38),
           "The actual Steps S button did not isolate its instrument row.");
    d.w.edit([&](Song& song) { renameStepRow(song, trackId, 36, "Smoke kick"); });
    d.sync();

    // Saving and reading refuse with their own sentences, which pass through.
    const RemovedAtEnd saved{juce::File::createTempFile(".vlm")};
    const std::string path = saved.file.getFullPathName().toStdString();
    writeProjectPackage(d.song(), path);
    const Song read = openProjectPackage(path);
    const Track* readTrack = nullptr;
    for (const Track& track : read.tracks)
        if (track.id == trackId)
            readTrack = &track;
    // The null test has to come first, because stepRowName is given the dereferenced track. The
    // pointer refers into the song read back, which is still alive here.
    expect(readTrack != nullptr && stepRowFor(read, trackId, 36) == stepRowFor(d.song(), trackId, 36)
               && stepRowName(read, *readTrack, 36) == "Smoke kick" && read.patterns == d.song().patterns,
           "Steps row names/mute/solo or source events were lost by project persistence.");
}

// Opens the fixture with its locked hit afresh and follows one selected cell: arrows and paging
// move the selection without an edit, Return toggles the hit, Delete and Backspace remove it.
// These keys must count as handled even when they change nothing.
void checkKeys(StepsDriver& d, const Song& base)
{
    desktop::ChannelRack& e = d.e;
    using K = juce::KeyPress;
    d.openStepsFixture(base);
    d.clickStepCell(36, 1, shift);
    const Song before = d.song();
    const std::size_t depth = d.undoDepth();
    expect(d.pressStepsKey(K::rightKey) && e.selectedColumn() == 2 && e.selectedPitch() == 36,
           "Steps Right did not select the next step.");
    expect(d.pressStepsKey(K::leftKey) && e.selectedColumn() == 1, "Steps Left did not select the preceding step.");
    const int secondRow = e.rowPitches().size() > 1 ? e.rowPitches()[1] : -1;
    // Which pitch lies below 36 depends on the row order, so it is read from the displayed rows:
    // if they were 36, 38, 42, index 0 would lead to 38.
    const int firstRowIndex =
        static_cast<int>(std::find(e.rowPitches().begin(), e.rowPitches().end(), 36) - e.rowPitches().begin());
    const int nextPitch = firstRowIndex + 1 < static_cast<int>(e.rowPitches().size())
        ? e.rowPitches()[static_cast<std::size_t>(firstRowIndex + 1)]
        : secondRow;
    expect(d.pressStepsKey(K::downKey) && e.selectedPitch() == nextPitch && e.selectedColumn() == 1,
           "Steps Down did not select the next sound row.");
    expect(d.pressStepsKey(K::upKey) && e.selectedPitch() == 36 && e.selectedColumn() == 1,
           "Steps Up did not return to the preceding sound row.");
    expect(d.pressStepsKey(K::pageDownKey) && e.selectedBar() == 1,
           "Steps Page Down did not select the next source bar.");
    expect(d.pressStepsKey(K::pageUpKey) && e.selectedBar() == 0,
           "Steps Page Up did not select the preceding source bar.");
    expect(d.song() == before && d.undoDepth() == depth,
           "Steps keyboard navigation edited musical data or entered Undo history.");

    d.clickStepCell(36, 0, shift);
    // Delete must be consumed even with nothing to remove. Passed on, it could reach the command
    // that deletes the selected clip.
    expect(d.pressStepsKey(K::deleteKey) && d.undoDepth() == depth && d.song() == before,
           "Steps Delete on an empty cell created a hit or deleted a clip.");
    expect(d.pressStepsKey(K::returnKey) && d.undoDepth() == depth + 1 && d.hitAt(36, 0),
           "Steps Return did not create one undoable hit in the selected cell.");
    expect(d.pressStepsKey(K::returnKey) && d.undoDepth() == depth + 2 && !d.hitAt(36, 0)
               && d.pattern()->notes == base.patterns.front().notes,
           "Steps Return did not toggle off only the selected hit.");
    // Puts the hit back, so that Delete below has one to remove.
    expect(d.pressStepsKey(K::returnKey), "Steps Return stopped handling the selected cell.");
    std::size_t now = d.undoDepth();
    const auto clipsOf = [&] { return d.w.selectedTrack()->midiClips; };
    expect(d.pressStepsKey(K::deleteKey) && d.undoDepth() == now + 1
               && d.pattern()->notes == base.patterns.front().notes && clipsOf() == base.tracks.front().midiClips,
           "Steps Delete removed another note or an arrangement placement.");
    now = d.undoDepth();
    expect(d.pressStepsKey(K::backspaceKey) && d.undoDepth() == now && !d.hitAt(36, 0),
           "Steps Backspace created a note in an empty cell.");
    const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier);
    // The second pass repeats the sequence after an Undo, which shows that the selected cell and
    // the shortcut outlast the refresh.
    for (int pass = 0; pass < 2; ++pass) {
        const int column = e.selectedColumn();
        const int pitch = e.selectedPitch();
        // The return value is ignored, because another handler may take the key. What counts is
        // that the selected cell stays.
        d.pressStepsKey(K::rightKey, ctrl);
        expect(e.selectedColumn() == column && e.selectedPitch() == pitch,
               "A modified arrow was consumed by Steps grid navigation.");
        now = d.undoDepth();
        expect(d.pressStepsKey(K::returnKey) && d.undoDepth() == now + 1,
               "Steps could not prepare the global Undo shortcut check.");
        expect(d.pressStepsKey('z', ctrl, 'z'), "Steps swallowed the workspace Undo shortcut.");
        d.sync();
        expect(d.undoDepth() == now && !d.hitAt(36, 0), "Ctrl/Cmd+Z in Steps failed to reach global Undo.");
    }

    d.clickStepCell(38, 0, shift);
    const Song lockedBefore = d.song();
    now = d.undoDepth();
    // A key that goes unhandled ends the && chain and makes this false. All three must be consumed
    // although the lock turns the edit down.
    const bool handled =
        d.pressStepsKey(K::returnKey) && d.pressStepsKey(K::deleteKey) && d.pressStepsKey(K::backspaceKey);
    expect(handled && d.song() == lockedBefore && d.undoDepth() == now,
           "A Steps keyboard edit deleted or changed a locked hit.");
}

} // namespace

// The order is fixed: checkHitChance needs the hit left selected by checkCellsAndVelocity, the
// next two continue from the song it reopens, and checkRowControls continues from the bar
// commands. checkKeys opens its own fixture.
void checkChanceLocksAndBars(StepsDriver& d, const Song& base)
{
    checkHitChance(d);
    checkLengthAndLocks(d);
    checkStaleDrags(d);
    const Song U = unlockedFixture(base);
    checkLengthAndBarCommands(d, U);
    checkRowControls(d);
    checkKeys(d, base);
}

} // namespace velmora::selfchecks::steps
