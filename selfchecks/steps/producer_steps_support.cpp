// The producer check's window and helpers: every click reaches a control only where a
// user could see and reach it, and every key goes through the window's peer.

#include "selfchecks/steps/producer_steps_support.h"

#include <cmath>
#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "patterns/step_sequencer.h"
#include "selfchecks/workspace/harness.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks::producer {

namespace {

// Shows the checked workspace without owning it; lets it go before closing.
class ProducerWindow final : public juce::DocumentWindow {
public:
    explicit ProducerWindow(desktop::Workspace& workspace)
        : juce::DocumentWindow("Steps producer workflow", juce::Colour(themePaletteColour(0)).withAlpha(1.0f),
                               juce::DocumentWindow::closeButton)
    {
        // The title bar is drawn inside the window, so the 1,024 by 640 set below covers bar and
        // content together.
        setUsingNativeTitleBar(false);
        setContentNonOwned(&workspace, false);
        addToDesktop();
        setSize(1024, 640);
        setVisible(true);
        toFront(true);
    }
    ~ProducerWindow() override { clearContentComponent(); }
    // Left empty so that the window stays open until Check releases it.
    void closeButtonPressed() override {}
};

// Used for failure messages: a button is known by its visible text, another component by its name.
juce::String targetName(juce::Component& component)
{
    if (auto* button = dynamic_cast<juce::Button*>(&component))
        return button->getButtonText();
    return component.getName();
}

} // namespace

void sendVerticalDrag(juce::Component& target, juce::Point<int> at, int pixelsDown)
{
    const auto press = at.toFloat();
    const auto lower = at.translated(0, pixelsDown).toFloat();
    const auto event = [&](juce::Point<float> position, juce::ModifierKeys modifiers, bool dragged) {
        const juce::Time now = juce::Time::getCurrentTime();
        // The target is both the event component and the originator, so the positions are in its
        // own coordinates and need no conversion. With `at` (50, 20) and 30 pixels down, the drag
        // arrives at (50, 50) and reports a distance of 30 from the press.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &target, &target, now, press, now, 1, dragged);
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    target.mouseDown(event(press, left, false));
    target.mouseDrag(event(lower, left, true));
    target.mouseUp(event(lower, {}, false));
}

// Keeps references to the workspace and its Steps editor, so the workspace must outlive this
// object. The refresh timer is stopped first, which leaves refreshes to the steps of the check,
// and work already queued is run before the size and panel change. The window comes last and takes
// in a workspace that already shows panel 5.
Check::Check(desktop::Workspace& workspace) : w(workspace), r(workspace.stepsEditor())
{
    w.stopRefreshTimer();
    w.live().reset();
    w.arrangementEngine().unload();
    waitForCallbacks();
    w.showStartPage(false);
    w.setSize(1024, 640);
    w.setActivePanel(5);
    window = std::make_unique<ProducerWindow>(w);
}

// Releases the window while the workspace still exists; the window's destructor detaches the
// workspace without deleting it.
Check::~Check()
{
    window.reset();
}

// The live document, not a snapshot. A caller that wants to compare before and after must copy it.
const Song& Check::song() const
{
    return w.session().document();
}

std::size_t Check::undoCount() const
{
    return w.session().undoCount();
}

// Posts a marker behind the callbacks already queued and runs the message loop until the marker
// has run and no workspace job is left. Throws after ten seconds.
void Check::waitForCallbacks()
{
    // Shared with the queued callback, which may still be waiting when a timeout leaves this
    // function.
    auto ran = std::make_shared<bool>(false);
    expect(juce::MessageManager::callAsync([ran] { *ran = true; }),
           "Could not queue the producer Steps callback marker.");
    const auto start = juce::Time::getMillisecondCounter();
    while (!*ran || w.isJobRunning()) {
        // Unsigned subtraction stays right when the millisecond counter wraps: from 4,294,967,290
        // to 10 it gives 16.
        expect(juce::Time::getMillisecondCounter() - start < 10000,
               "Producer Steps preparation did not finish within ten seconds.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

bool Check::isTargetVisible(juce::Component& component, juce::Point<int> point)
{
    if (!component.isShowing() || !component.isEnabled())
        return false;
    const auto inWorkspace = w.getLocalPoint(&component, point.toFloat()).roundToInt();
    // The hit test returns the topmost component at the point, so an overlay fails the test, and
    // so does a child of the target that lies there.
    return w.getComponentAt(inWorkspace) == &component;
}

// Calls the mouse handlers directly after the visibility test, then waits, so a caller can read
// the result at once. The press carries the left button and the release does not, as with a real
// pointer.
void Check::clickTarget(juce::Component& component, juce::Point<int> point, juce::ModifierKeys modifiers)
{
    if (!isTargetVisible(component, point))
        throw std::runtime_error(("Producer target is hidden, disabled or covered: " + targetName(component) + "; bar="
                                  + juce::String(r.selectedBar() + 1) + "; view=" + juce::String(r.viewRange())
                                  + "; point=" + juce::String(point.x) + "," + juce::String(point.y))
                                     .toStdString());
    const auto at = point.toFloat();
    component.mouseDown(
        syntheticMouseEvent(component, at, at, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier)));
    component.mouseUp(syntheticMouseEvent(component, at, at, modifiers));
    waitForCallbacks();
}

void Check::clickControl(juce::Component& component)
{
    clickTarget(component, {component.getWidth() / 2, component.getHeight() / 2}, {});
}

// Turns a sound and a time into a clickable pixel. The pitch and tick are looked up among the rows
// and columns on offer, and the cell's centre is rounded to whole pixels. That point must then map
// back to the same cell.
juce::Point<int> Check::beatCellPoint(int pitch, std::int64_t tick)
{
    const auto& rows = r.rowPitches();
    const auto row = std::find(rows.begin(), rows.end(), pitch);
    const auto& columns = r.stepColumns();
    const auto column =
        std::find_if(columns.begin(), columns.end(), [tick](const desktop::StepColumn& c) { return c.tick == tick; });
    expect(row != rows.end() && column != columns.end(), "The requested beat cell is absent from its visible range.");
    const int rowIndex = static_cast<int>(row - rows.begin());
    const int columnIndex = static_cast<int>(column - columns.begin());
    // stepBounds counts rows from the top of the visible grid, while rowPitches lists them from
    // the start: row 5 with a scroll of 2 is visible row 3.
    const int visibleRow = rowIndex - r.verticalScroll();
    const auto cell = r.stepBounds(visibleRow, columnIndex);
    const juce::Point<int> point = cell.getCentre().roundToInt();
    const auto hit = r.stepCellAt(point.toFloat());
    // The reverse lookup catches a cell so narrow that rounding moves its centre into a neighbour,
    // and the last test catches a cell covered by another component.
    expect(visibleRow >= 0 && visibleRow < r.rowsInView() && hit.has_value() && hit->first == pitch
               && hit->second == columnIndex && isTargetVisible(r, point),
           "The displayed beat has no usable integer-pixel target for its sound and time.");
    return point;
}

void Check::clickBarButton(int bar)
{
    juce::TextButton* found = nullptr;
    for (auto& button : r.barButtons)
        if (button.isVisible() && button.getButtonText().getIntValue() == bar)
            found = &button;
    expect(found != nullptr, "The selected source bar has no visible numbered button.");
    clickControl(*found);
    // selectedBar() counts from 0 and the box from 1, and the two must agree after the click.
    expect(r.selectedBar() + 1 == bar && r.barBox.getSelectedId() == bar,
           "A numbered bar button selected another source bar.");
}

// The box choice is completed first, because clickBarButton accepts only a button that is visible.
void Check::selectBar(int bar)
{
    r.barBox.setSelectedId(bar, juce::sendNotificationAsync);
    waitForCallbacks();
    clickBarButton(bar);
}

void Check::focus(juce::Component& component, const juce::String& description)
{
    window->toFront(true);
    const auto start = juce::Time::getMillisecondCounter();
    // Focus may arrive some time after the request, so it is asked for again after each 5 ms of
    // message handling, for up to two seconds. Running out of time ends the loop and leads to the
    // detailed failure below.
    while (!component.hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() - start < 2000) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        component.grabKeyboardFocus();
    }
    if (component.hasKeyboardFocus(false))
        return;
    auto flag = [](bool on) { return juce::String(on ? "1" : "0"); };
    auto* peer = component.getPeer();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    throw std::runtime_error(
        ("Producer keyboard focus failed for " + description + "; showing=" + flag(component.isShowing())
         + "; enabled=" + flag(component.isEnabled()) + "; wantsFocus=" + flag(component.getWantsKeyboardFocus())
         + "; peer=" + flag(peer != nullptr) + "; peerFocused=" + flag(peer != nullptr && peer->isFocused())
         + "; focusedComponent=" + (focused != nullptr ? focused->getName() : juce::String("none")))
            .toStdString());
}

// The peer passes the key on to whatever holds the keyboard focus, so the caller must set the
// focus first, as pressShortcut does. False means that there is no peer or that the key was not
// used.
bool Check::sendCtrlKey(char letter)
{
    auto* peer = r.getPeer();
    return peer != nullptr
        && peer->handleKeyPress(
            juce::KeyPress(juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(letter)),
                           juce::ModifierKeys::ctrlModifier, 0));
}

void Check::pressShortcut(char letter)
{
    focus(r, "Steps rack shortcut");
    expect(sendCtrlKey(letter), "The focused rack did not handle its advertised producer shortcut.");
    waitForCallbacks();
}

void Check::writeReviewImage(juce::Component& component, const juce::String& fileName)
{
    // Without the environment variable no image is written, and the check runs the same otherwise.
    if (juce::SystemStats::getEnvironmentVariable("VELMORA_REVIEW_OUTPUT", {}).isEmpty())
        return;
    const juce::File folder = reviewOutputFolder();
    expect(folder.isDirectory() || folder.createDirectory().wasOk(),
           "Could not create the producer review output directory.");
    const juce::File file = folder.getChildFile(fileName);
    {
        // Opened just to prove that the file can be written. The inner scope closes it before the
        // file is replaced.
        juce::FileOutputStream probe(file, 32768);
        expect(probe.openedOk(), "Could not create a producer Steps screenshot.");
    }
    expect(writePngReplacing(file,
                             [&] { return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f); }),
           "Could not render the producer Steps workspace.");
}

// Brings the editor to a known state for a song: first track and clip selected, panel 5, one bar
// in view, compact rows, with the used-sounds filter and Follow off.
void Check::openFixture(Song fixture)
{
    w.live().reset();
    w.arrangementEngine().unload();
    w.session().open(std::move(fixture), std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    w.select(selection);
    w.refresh();
    waitForCallbacks();
    // Read after opening, because the clip is selected by the identifier it has in the opened
    // document.
    const Song& opened = song();
    if (!opened.tracks.empty() && !opened.tracks.front().midiClips.empty())
        w.selectTimelineClip(0, opened.tracks.front().midiClips.front().id, false);
    w.setActivePanel(5);
    // The three toggles change silently, and the sync() below applies them together.
    r.usedSounds.setToggleState(false, juce::dontSendNotification);
    r.followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    r.compact.setToggleState(true, juce::dontSendNotification);
    setView(1, true);
    r.sync();
    waitForCallbacks();
    expect(r.editedPattern() != nullptr && r.canEditPattern(), "The producer's drum source did not open for editing.");
}

// Calls the button's handler directly, without the visibility test of clickTarget.
void Check::undo()
{
    auto& button = w.toolbar().undoButton;
    if (button.onClick)
        button.onClick();
    waitForCallbacks();
}

// A synchronous change is handled before this returns; an asynchronous one stays pending until the
// message loop runs, so waitForCallbacks must follow before its effect is read.
void Check::setView(int id, bool synchronous)
{
    r.rangeBox.setSelectedId(id, synchronous ? juce::sendNotificationSync : juce::sendNotificationAsync);
}

// Throws when no pattern is being edited, which spares the queries below a null test.
const MidiPattern& Check::pattern() const
{
    const MidiPattern* edited = r.editedPattern();
    expect(edited != nullptr, "The producer's drum source did not open for editing.");
    return *edited;
}

// `bar` is passed on as it stands, without the shift by one that the box and buttons need.
std::size_t Check::barNotes(int bar) const
{
    return copyPatternBar(pattern(), static_cast<std::uint64_t>(bar)).notes.size();
}

bool Check::hasHit(int pitch, std::int64_t tick) const
{
    return findPatternStepNote(pattern(), tick, pitch, desktop::ChannelRack::stepTicks) >= 0;
}

// Returns -1 when there is no note at that step. In the navigation fixture, pitch 36 gives 90 at
// tick 0.
int Check::velocityAt(int pitch, std::int64_t tick) const
{
    const auto index = findPatternStepNote(pattern(), tick, pitch, desktop::ChannelRack::stepTicks);
    return index >= 0 ? pattern().notes[static_cast<std::size_t>(index)].velocity : -1;
}

} // namespace velmora::selfchecks::producer
