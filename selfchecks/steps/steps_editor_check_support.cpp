/*
 * Drives a workspace's Steps editor through synthetic mouse events, key presses and button
 * handlers, and reads the results back from the session document. openStepsFixture is meant to run
 * first: it opens a song, selects its first track and clip, and fixes the view and size that the
 * cell helpers measure in. A pitch and step become a pixel position by scrolling the editor and
 * then asking its own hit test to confirm the cell. Failed checks throw std::runtime_error. The
 * driver only refers to the workspace and its editor, so both must outlive it.
 */
#include "selfchecks/steps/steps_editor_check_support.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/step_sequencer.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::steps {

// The sentence argument is built even when the condition holds, so it must not read anything the
// condition is there to guard.
void expect(bool holds, const std::string& sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

void waitForStepsCallbacks()
{
    // Shared ownership keeps the flag alive if the wait times out and the queued callback runs
    // after this function has thrown.
    auto ran = std::make_shared<bool>(false);
    // Messages run in the order they were posted, so once this marker has run, so has what was
    // queued before it. Work posted by those callbacks can land behind the marker and may need
    // another wait.
    expect(juce::MessageManager::callAsync([ran] { *ran = true; }), "Could not queue the Steps smoke callback marker.");
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    while (!*ran) {
        // Unsigned subtraction stays right when the millisecond counter wraps: a start of
        // 0xFFFFFFF0 and a reading of 0x10 give 32 ms.
        expect(juce::Time::getMillisecondCounter() - start < 2000,
               "Deferred Steps controls did not finish within two seconds.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

StepsDriver::StepsDriver(desktop::Workspace& workspace) : w(workspace), e(workspace.stepsEditor()) {}

const Song& StepsDriver::song() const
{
    return w.session().document();
}

std::size_t StepsDriver::undoDepth() const
{
    return w.session().undoCount();
}

std::size_t StepsDriver::redoDepth() const
{
    return w.session().redoCount();
}

const MidiPattern* StepsDriver::pattern() const
{
    return w.currentPattern();
}

void StepsDriver::sync()
{
    e.sync();
}

// Ends with an editable pattern on screen or throws with the workspace's state in the message. The
// view settings are made before the final sync so that the editor lays itself out from them.
void StepsDriver::openStepsFixture(const Song& fixture)
{
    w.session().open(fixture, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    w.select(selection);
    w.refresh();
    const Song& open = song();
    // A fixture without a track or clip gets no clip selection here; the editable test at the end
    // decides whether that is acceptable.
    if (!open.tracks.empty() && !open.tracks.front().midiClips.empty())
        w.selectTimelineClip(0, open.tracks.front().midiClips.front().id, false);
    w.setActivePanel(5);
    e.usedSounds.setToggleState(false, juce::dontSendNotification);
    e.followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    e.compact.setToggleState(true, juce::dontSendNotification);
    // The chooser's own change leaves the overview and sets one bar per view.
    if (e.isOverview() || e.viewRange() != 1)
        e.rangeBox.setSelectedId(1, juce::sendNotificationSync);
    // Also covers the case where the branch above was skipped, so the chooser shows id 1 without a
    // change notification.
    e.rangeBox.setSelectedId(1, juce::dontSendNotification);
    e.sync();
    // A fixed size keeps the cell geometry the same from run to run.
    e.setSize(600, 350);
    if (e.editedPattern() == nullptr || !e.canEditPattern())
        throw std::runtime_error(
            "The Steps fixture is not editable: " + song().title + "; busy=" + (w.isJobRunning() ? "1" : "0")
            + "; source=" + (e.editedPattern() != nullptr ? "1" : "0")
            + "; job=" + (w.isJobRunning() ? w.lastJobLabel().toStdString() : std::string())
            + "; error=" + e.blockingText().toStdString() + "; status=" + w.statusText().toStdString());
}

// Scrolls as a side effect, so a point returned for one cell may no longer match after asking for
// another.
juce::Point<float> StepsDriver::stepCellCentre(int pitch, int step)
{
    const auto& rows = e.rowPitches();
    const auto it = std::find(rows.begin(), rows.end(), pitch);
    expect(it != rows.end(), "A fixture sound is missing from the actual Steps rows.");
    e.scrollStepsTo(step);
    e.scrollRowsTo(static_cast<int>(it - rows.begin()));
    e.resized();
    // Uses the scroll position the editor really took instead of assuming the row reached the top:
    // row 12 with a scroll of 9 is visible row 3.
    const int visibleRow = static_cast<int>(it - rows.begin()) - e.verticalScroll();
    const auto cell = e.stepBounds(visibleRow, step);
    const juce::Point<float> centre(cell.getX() + cell.getWidth() / 2.0f, cell.getY() + cell.getHeight() / 2.0f);
    const auto hit = e.stepCellAt(centre);
    expect(hit && hit->first == pitch && hit->second == step,
           "An actual Steps cell cannot be clicked at its visible centre.");
    return centre;
}

void StepsDriver::clickStepCell(int pitch, int step, juce::ModifierKeys modifiers)
{
    const auto centre = stepCellCentre(pitch, step);
    // withFlags adds the left button to the caller's modifiers, so Shift or Ctrl stays set. Press
    // and release share one point, which makes this a click without movement.
    e.mouseDown(syntheticMouseEvent(e, centre, centre, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier)));
    e.mouseUp(syntheticMouseEvent(e, centre, centre, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier)));
}

void StepsDriver::clickStepsControl(juce::Component& control)
{
    const juce::Point<int> local(control.getWidth() / 2, control.getHeight() / 2);
    const juce::Point<int> inEditor = e.getLocalPoint(&control, local.toFloat()).roundToInt();
    // The handlers below are called directly on the control, which skips JUCE's own routing of the
    // mouse. This test does that part: another component lying over the centre, even a child of
    // the control, makes it fail.
    expect(control.isVisible() && control.isEnabled() && e.getComponentAt(inEditor) == &control,
           "A Steps bar action is disabled, covered or outside its visible hit target.");
    const auto centre = local.toFloat();
    control.mouseDown(syntheticMouseEvent(control, centre, centre, juce::ModifierKeys::leftButtonModifier));
    control.mouseUp(syntheticMouseEvent(control, centre, centre, {}));
    // Lets work that the click posted finish before the caller looks at the result.
    waitForStepsCallbacks();
}

void StepsDriver::mouseDown(juce::Point<float> at)
{
    e.mouseDown(syntheticMouseEvent(e, at, at, juce::ModifierKeys::leftButtonModifier));
}

void StepsDriver::mouseDrag(juce::Point<float> down, juce::Point<float> at)
{
    // The driver takes the press position first, while the event takes the current position first
    // and the press position second.
    e.mouseDrag(syntheticMouseEvent(e, at, down, juce::ModifierKeys::leftButtonModifier));
}

void StepsDriver::mouseUp(juce::Point<float> down, juce::Point<float> at)
{
    e.mouseUp(syntheticMouseEvent(e, at, down, juce::ModifierKeys::leftButtonModifier));
}

bool StepsDriver::pressStepsKey(int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar text)
{
    return e.keyPressed(juce::KeyPress(keyCode, modifiers, text));
}

void StepsDriver::undo()
{
    // Runs the toolbar's own handler, not the session's undo directly. The handler is called
    // whether or not the button is enabled.
    w.toolbar().undoButton.onClick();
}

void StepsDriver::redo()
{
    w.toolbar().redoButton.onClick();
}

void StepsDriver::chooseView(int id, bool async)
{
    // With async set, the change handler runs only once messages are dispatched, so
    // waitForStepsCallbacks has to follow before the new view is checked.
    e.rangeBox.setSelectedId(id, async ? juce::sendNotificationAsync : juce::sendNotificationSync);
}

// Does not scroll: a row out of view or a text that matches no button gives nullptr, while a pitch
// without a row throws.
juce::TextButton* StepsDriver::findStepRowButton(int pitch, const juce::String& text)
{
    const auto& rows = e.rowPitches();
    const auto it = std::find(rows.begin(), rows.end(), pitch);
    expect(it != rows.end(), "The requested sound row is absent.");
    // Rows are recognised by their exact top edge. Row 5 with a scroll of 2, a row height of 24
    // and a grid top of 40 is looked for at y = 3 * 24 + 40 = 112.
    const int y = (static_cast<int>(it - rows.begin()) - e.verticalScroll()) * e.rowHeight() + e.gridArea().getY();
    for (juce::Component* child : e.getChildren()) {
        if (!child->isVisible() || child->getY() != y)
            continue;
        for (juce::Component* inner : child->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(inner);
                button != nullptr && button->getButtonText() == text)
                return button;
    }
    return nullptr;
}

// Returns a copy, so a note taken before an edit can still be compared after the document has
// changed.
Note StepsDriver::findSourceNote(const std::string& id) const
{
    const MidiPattern* source = pattern();
    expect(source != nullptr, "The Steps edit lost its source pattern.");
    for (const Note& note : source->notes)
        if (note.id == id)
            return note;
    throw std::runtime_error("The Steps edit lost an existing note ID.");
}

bool StepsDriver::hitAt(int pitch, std::int64_t tick) const
{
    const MidiPattern* source = pattern();
    if (source == nullptr)
        return false;
    // A lookup that throws counts as no hit, just like a negative index or a missing pattern.
    try {
        return findPatternStepNote(*source, tick, pitch, 240) >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

void StepsDriver::writeStepsReviewImage(const juce::String& name)
{
    // Without this variable no image is written and the check carries on, so ordinary runs leave
    // no files.
    const juce::String path = juce::SystemStats::getEnvironmentVariable("VELMORA_REVIEW_OUTPUT", {});
    if (path.isEmpty())
        return;
    const juce::File folder(path);
    expect(folder.createDirectory().wasOk(), "Could not create the requested Steps review directory.");
    juce::FileOutputStream stream(folder.getChildFile(name), 32768);
    // JUCE opens an existing file positioned at its end. Without the rewind and truncation, a
    // second run would append its PNG to the old one.
    expect(stream.openedOk() && stream.setPosition(0) && stream.truncate().wasOk(),
           "Could not open a Steps review image.");
    juce::PNGImageFormat png;
    expect(png.writeImageToStream(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), stream),
           "Could not render a Steps review image.");
}

void StepsDriver::outsideEdit(const std::function<void(Song&)>& change)
{
    // Works on a copy because the session hands out its document as const. If the change throws,
    // nothing has been committed.
    Song copy = song();
    change(copy);
    const EditContext context = w.session().beginEdit();
    w.session().commit(std::move(copy), context, "");
}

juce::String StepsDriver::feedback() const
{
    return e.hint.getText();
}

} // namespace velmora::selfchecks::steps
