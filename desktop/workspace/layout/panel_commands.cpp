// The nine dock panels and the operations that float, dock, show, hide and
// activate them, the two dividers, the layout presets and the start page's
// hiding of floating windows.

#include <algorithm>
#include <cmath>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

namespace {

// The position here is the panel index used throughout: 0 is the browser, 1 to 8 are the editors
// that editorMode can name. The contents array in initialisePanels must follow the same order, and
// so do the panels in the saved layout.
constexpr const char* panelTitles[Workspace::panelCount] = {"Browser", "Piano roll", "Sound",   "Mixer", "Audio",
                                                            "Steps",   "Automation", "Routing", "Rack"};

} // namespace

// Wraps each content component in a dock panel and connects the panels, dividers and layout
// buttons to the operations below. The controls and all nine contents must exist before the call,
// since they are dereferenced without a check.
void Workspace::initialisePanels()
{
    auto& c = *controls;
    pianoRollSurface = std::make_unique<LayoutSurface>();
    mixerViewport = std::make_unique<juce::Viewport>();
    mixerViewport->setScrollBarsShown(false, false);
    // The false leaves ownership of the mixer with the workspace; the viewport must not delete it.
    mixerViewport->setViewedComponent(mixer.get(), false);

    auto& surface = *pianoRollSurface;
    surface.addAndMakeVisible(pianoRollViewport);
    for (juce::Component* part :
         std::initializer_list<juce::Component*>{pianoKeyColumn.get(), pianoVelocityLane.get(), pianoRulerBand.get()})
        if (part != nullptr)
            surface.addAndMakeVisible(part);
    for (auto& button : c.pianoToolButtons)
        surface.addAndMakeVisible(button);
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&c.paintToolButton, &c.pianoToolsButton, &c.snapToScaleButton,
                                                 &c.randomVelocityButton, &c.noteStatusLabel})
        surface.addAndMakeVisible(child);
    surface.onResized = [this] { layoutPianoToolbar(); };

    juce::Component* contents[panelCount] = {browser.get(),          pianoRollSurface.get(), soundEditor.get(),
                                             mixerViewport.get(),    audioEditor.get(),      channelRack.get(),
                                             automationEditor.get(), routingEditor.get(),    trackRack.get()};
    // Used by the delayed float toggle, which can run after the workspace is gone.
    juce::Component::SafePointer<Workspace> self(this);
    for (int i = 0; i < panelCount; ++i) {
        auto& slot = panels[static_cast<std::size_t>(i)];
        // The old panel is destroyed before the new one is built, as both would otherwise hold the
        // same content component for a moment.
        slot.reset();
        // Only the browser is compact, so its first floating window is 320 wide instead of 860.
        slot = std::make_unique<DockPanel>(panelTitles[i], *contents[i], *this, i == 0);
        DockPanel& panel = *slot;
        // Hiding takes one of three paths: a floating panel hides its window, the docked browser
        // clears its own flag and leaves an expanded editor alone, and the docked editor clears
        // editorVisible. The start page is closed first because that can bring back a floating
        // piano roll, and the visibility test must see it to count the change.
        panel.onHide = [this, i] {
            DockPanel& p = *panels[static_cast<std::size_t>(i)];
            showStartPage(false);
            if (i == 1 && isPanelVisible(1))
                ++pianoRollLayoutGeneration;
            if (p.isFloating()) {
                p.setPanelVisible(false);
            } else if (i == 0) {
                browserVisible = false;
                resized();
                return;
            } else if (i == editorMode) {
                editorVisible = false;
            }
            if (i > 0)
                editorExpanded = false;
            resized();
        };
        panel.onFloatToggle = [self, i] {
            // After the click returns: the toggle moves the panel into another window.
            juce::MessageManager::callAsync([self, i] {
                // The floating state is read when the message runs, not at the click, so the
                // toggle acts on the state of that moment.
                if (self != nullptr)
                    self->floatPanel(i, !self->panels[static_cast<std::size_t>(i)]->isFloating());
            });
        };
        panel.onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
        panel.onKeyStateChanged = [this] { forgetReleasedKeys(); }; // also when it floats
        // The mixer fills its viewport, whose scroll bars are off, so it has to be resized along
        // with the panel.
        if (i == 3)
            panel.onResized = [this] { mixer->setSize(mixerViewport->getWidth(), mixerViewport->getHeight()); };
    }
    // The teardown's step: slot by slot, each cleared before its panel (and window) goes.
    joins.deleteDockPanels = [this] {
        for (auto& slot : panels)
            std::unique_ptr<DockPanel>(std::move(slot)).reset();
    };

    addAndMakeVisible(timelineDivider);
    addAndMakeVisible(browserDivider);
    for (juce::Component* button : std::initializer_list<juce::Component*>{&c.browserButton, &c.focusTimelineButton,
                                                                           &c.editorButton, &c.layoutButton})
        addAndMakeVisible(button);

    // The fraction is the share of the layout area above the pointer. With the area starting at y
    // 100 and 800 high, a pointer at y 540 gives 440 / 800 = 0.55. An area without height keeps
    // the old fraction and avoids a division by zero.
    timelineDivider.onDrag = [this](juce::Point<int> screen) {
        const auto local = getLocalPoint(nullptr, screen);
        if (layoutArea.getHeight() > 0)
            timelineFraction = juce::jlimit(0.15f, 0.85f,
                                            static_cast<float>(local.y - layoutArea.getY())
                                                / static_cast<float>(layoutArea.getHeight()));
        resized();
    };
    timelineDivider.onReset = [this] {
        timelineFraction = 0.5f;
        resized();
    };
    browserDivider.onDrag = [this](juce::Point<int> screen) {
        const int x = getLocalPoint(nullptr, screen).x;
        // The browser may take at most a third of the workspace, and never more than 380. At a
        // width of 900 the limit is 300, so a drag to 350 gives 300 and a drag to 150 gives 200.
        const int upper = std::min(getWidth() / 3, 380);
        browserWidth = x > upper ? upper : std::max(x, 200);
        resized();
    };
    browserDivider.onReset = [this] {
        browserWidth = 232;
        resized();
    };

    c.browserButton.onClick = [this] { toggleBrowser(); };
    c.editorButton.onClick = [this] {
        // Asks for real visibility rather than editorVisible, so the button also toggles an editor
        // that floats.
        const bool panel = editorMode >= 1 && editorMode <= 8;
        showPanel(editorMode, panel ? !isPanelVisible(editorMode) : true);
    };
    c.focusTimelineButton.setTooltip("Give the arrangement the whole workspace (F6)");
    c.editorButton.setTooltip("Show or hide the docked editor (F7)");
    c.browserButton.setTooltip("Show or hide the browser (F8)");
    c.focusTimelineButton.onClick = [this] { arrangeLayout(1); };
    c.panelsButton.onClick = [this] { showViewMenu(); };
    c.layoutButton.onClick = [this] { showViewMenu(); };
    c.expandButton.onClick = [this] { setEditorExpanded(!editorExpanded); };
    c.timelineLayoutButton.onClick = [this] {
        editorExpanded = false;
        if (!panels[0]->isFloating())
            browserVisible = true;
        showStartPage(false);
        // A floating piano roll is only shown; the docked editor keeps its place.
        if (panels[1]->isFloating()) {
            panels[1]->setPanelVisible(true);
            return;
        }
        if (editorMode != 1)
            ++pianoRollLayoutGeneration;
        editorMode = 1;
        editorVisible = true;
        resized();
    };
    c.beatMakingButton.onClick = [this] {
        editorExpanded = false;
        if (!panels[0]->isFloating())
            browserVisible = true;
        // Closes the start page and lays out, so the browser flag is set before it.
        setActivePanel(5);
    };
}

// The flag editorVisible alone is not enough: the panel named by editorMode may be floating, and
// then the docked place is empty.
bool Workspace::isEditorDocked() const
{
    return editorVisible && editorMode >= 1 && editorMode <= 8
        && panels[static_cast<std::size_t>(editorMode)] != nullptr
        && !panels[static_cast<std::size_t>(editorMode)]->isFloating();
}

// Moves one panel out or in and keeps the docked place consistent. There is a single place for
// editors, so docking one makes it the current editor, while floating the current one leaves the
// place empty and ends expansion.
void Workspace::floatPanel(int index, bool floating)
{
    showStartPage(false);
    if (index < 0 || index >= panelCount || panels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *panels[static_cast<std::size_t>(index)];
    // Must compare before setFloating changes the state. Asking for the state the piano roll
    // already has counts nothing.
    if (index == 1 && panel.isFloating() != floating)
        ++pianoRollLayoutGeneration;
    panel.setFloating(floating, {});
    if (index == 0) {
        browserVisible = true;
    } else if (!floating) {
        // For example, docking panel 2 while editorMode is 1 pushes out the docked piano roll.
        // Index 1 is excluded because its own move was counted above, so one call adds at most
        // one.
        if (index != editorMode && index != 1 && editorMode == 1 && !panels[1]->isFloating())
            ++pianoRollLayoutGeneration; // the docked piano roll gives its place up
        editorMode = index;
        editorVisible = true;
    } else if (index == editorMode) {
        editorVisible = false;
        editorExpanded = false;
    }
    resized();
}

// For a floating panel only the window changes and editorMode stays. For a docked editor, showing
// makes it current, while hiding one that is not current leaves editorVisible as it was. Showing
// keeps the expanded state; hiding an editor ends it.
void Workspace::showPanel(int index, bool visible)
{
    showStartPage(false);
    if (index < 0 || index >= panelCount || panels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *panels[static_cast<std::size_t>(index)];
    // Tested after the start page has closed and before anything changes, so that it counts only a
    // real change of the piano roll's visibility.
    if (index == 1 && isPanelVisible(1) != visible)
        ++pianoRollLayoutGeneration;
    if (panel.isFloating()) {
        panel.setPanelVisible(visible);
        if (visible) {
            resized();
            return;
        }
    } else if (index == 0) {
        browserVisible = visible;
    } else {
        if (visible && index != editorMode && index != 1 && editorMode == 1 && !panels[1]->isFloating())
            ++pianoRollLayoutGeneration; // the docked piano roll gives its place up
        if (visible)
            editorMode = index;
        // Showing has just made the two equal, so this test matters only for hiding.
        if (index == editorMode)
            editorVisible = visible;
        if (visible) {
            resized();
            return;
        }
    }
    if (!visible && index > 0)
        editorExpanded = false;
    resized();
}

// Brings an editor forward wherever it is: its window if it floats, else the docked place. The
// browser, index 0, is refused because it has no part in editorMode.
void Workspace::setActivePanel(int index)
{
    showStartPage(false);
    if (index < 1 || index > 8 || panels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *panels[static_cast<std::size_t>(index)];
    if (panel.isFloating()) {
        panel.setPanelVisible(true);
        return;
    }
    // Has to be taken before editorMode and editorVisible are overwritten.
    const bool wasShown = editorMode == index && isEditorDocked();
    if (index != editorMode && !panels[1]->isFloating())
        ++pianoRollLayoutGeneration;
    editorMode = index;
    editorVisible = true;
    resized();
    // Gives the step panel at least 310 pixels when it newly appears; if it was already docked and
    // shown, the user's divider position is kept. The layout just above must run first so that the
    // heights are current.
    if (index == 5 && !wasShown && !editorExpanded) {
        const int h = layoutArea.getHeight();
        if (h > 0 && panel.getHeight() < 310) {
            const float s = static_cast<float>(std::max(h - 8, 1));
            // With s = 592 this gives 282 / 592, about 0.48. With s = 350 the result would be
            // 0.11, so the floor of 0.15 applies and the panel stays shorter than 310.
            timelineFraction = std::max((s - 310.0f) / s, 0.15f);
            resized();
        }
    }
}

// Includes windows that are hidden at the moment. The pointers are not owned by the caller and
// hold only while their panels float.
std::vector<juce::Component*> Workspace::floatingPanelWindows()
{
    std::vector<juce::Component*> windows;
    for (auto& panel : panels)
        if (panel != nullptr && panel->window() != nullptr)
            windows.push_back(panel->window());
    return windows;
}

bool Workspace::isFloatingPanelWindow(const juce::Component& window) const
{
    return std::any_of(panels.begin(), panels.end(), [&window](const std::unique_ptr<DockPanel>& panel) {
        return panel != nullptr && panel->isFloating() && panel->window() == &window;
    });
}

bool Workspace::isPanelVisible(int index) const
{
    if (index < 0 || index >= panelCount || panels[static_cast<std::size_t>(index)] == nullptr)
        return false;
    const DockPanel& panel = *panels[static_cast<std::size_t>(index)];
    // For a docked panel this is the component's own flag, which does not tell whether its parents
    // are visible.
    return panel.isFloating() ? panel.isWindowVisible() : panel.isVisible();
}

bool Workspace::isStartPageShowing() const
{
    return startPage != nullptr && startPage->isVisible();
}

void Workspace::showStartPage(bool show)
{
    // Repeated calls do nothing, so the operations here can close the page without checking first.
    // It also protects the flags: a second show would find the windows already hidden and forget
    // which ones to bring back.
    if (startPage == nullptr || isStartPageShowing() == show)
        return;
    for (int i = 0; i < panelCount; ++i) {
        auto& panel = panels[static_cast<std::size_t>(i)];
        auto& flag = hiddenByStartPage[static_cast<std::size_t>(i)];
        if (panel == nullptr)
            continue;
        if (show) {
            // Only windows that are visible now are remembered, so one the user had hidden stays
            // hidden when the page closes.
            flag = panel->isFloating() && panel->isWindowVisible();
            // A panel docked since the page opened is not shown here, as it no longer has a
            // window.
            if (flag)
                panel->setPanelVisible(false);
        } else if (flag && panel->isFloating()) {
            panel->setPanelVisible(true);
        }
    }
    if (show) {
        startPage->setVisible(true);
        startPage->toFront(false);
    } else {
        // Cleared once used, because captureLayoutSettings reports a flagged panel as visible.
        hiddenByStartPage.fill(false);
        startPage->setVisible(false);
    }
    if (controls != nullptr)
        controls->homeButton.setToggleState(show, juce::dontSendNotification);
    resized();
}

// Preset 0 docks the browser and the current editor and shows both, 1 leaves the timeline alone, 2
// expands the current editor, and 3 restores the default sizes and docks everything. Another
// number only closes the start page and ends expansion.
void Workspace::arrangeLayout(int preset)
{
    showStartPage(false);
    editorExpanded = false;
    // Reads editorMode at each call, so after preset 3 has set it to 1 this finds the piano roll.
    auto activePanel = [this]() -> DockPanel* {
        return editorMode >= 1 && editorMode <= 8 ? panels[static_cast<std::size_t>(editorMode)].get() : nullptr;
    };
    if (preset == 3) {
        // Docking a floating piano roll moves it as much as another editor taking its place.
        if (editorMode != 1 || (panels[1] != nullptr && panels[1]->isFloating()))
            ++pianoRollLayoutGeneration;
        for (auto& panel : panels) {
            if (panel == nullptr)
                continue;
            panel->setFloating(false, {});
            panel->setVisible(false);
        }
        editorMode = 1;
        browserWidth = 232;
        timelineFraction = 0.55f;
        // Continues as preset 0. Nothing floats any more, so the docking steps there are passed
        // over and the piano roll's move is not counted twice.
        preset = 0;
    }
    switch (preset) {
    case 0:
        if (panels[0]->isFloating())
            panels[0]->setFloating(false, {});
        if (auto* panel = activePanel(); panel != nullptr && panel->isFloating()) {
            if (editorMode == 1)
                ++pianoRollLayoutGeneration;
            panel->setFloating(false, {});
        }
        browserVisible = true;
        editorVisible = true;
        break;
    case 1:
        browserVisible = false;
        editorVisible = false;
        // Floating windows are hidden but not docked, so they keep their place for the next time
        // they are shown.
        for (auto& panel : panels)
            if (panel != nullptr && panel->isFloating())
                panel->setPanelVisible(false);
        break;
    case 2:
        browserVisible = false;
        if (auto* panel = activePanel(); panel != nullptr && panel->isFloating()) {
            if (editorMode == 1)
                ++pianoRollLayoutGeneration;
            // Only the docked place can be expanded, so a floating editor is brought back first.
            panel->setFloating(false, {});
            resized();
        }
        editorVisible = true;
        editorExpanded = true;
        break;
    default:
        break;
    }
    resized();
}

// Lowers the divider fraction, never raises it, to give a docked piano roll up to 460 pixels. It
// does nothing while the editor is expanded, the roll floats or it is already tall enough.
void Workspace::autoSizeTimeline()
{
    if (editorExpanded || panels[1] == nullptr || panels[1]->isFloating() || layoutArea.getHeight() <= 0
        || panels[1]->getHeight() >= 460)
        return;
    const float s = static_cast<float>(std::max(layoutArea.getHeight() - 8, 1));
    // The largest value wins, so the timeline keeps at least 200 pixels. With s = 800 the
    // candidates are 0.15, 0.25 and 0.425, giving 0.425; with s = 600 they are 0.15, 0.33 and
    // 0.23, giving 0.33.
    const float candidate = std::max({0.15f, 200.0f / s, (s - 460.0f) / s});
    if (candidate < timelineFraction) {
        timelineFraction = candidate;
        resized();
    }
}

// A floating browser toggles its window and leaves browserVisible alone; that flag describes the
// docked browser.
void Workspace::toggleBrowser()
{
    DockPanel& panel = *panels[0];
    if (panel.isFloating())
        panel.setPanelVisible(!panel.isWindowVisible());
    else
        browserVisible = !browserVisible;
    resized();
}

void Workspace::toggleRackPanel()
{
    DockPanel& rack = *panels[8];
    // Taken before the start page closes. If the page had hidden a floating rack, closing it shows
    // the window again, and a later test would hide it at once.
    const bool showing = rack.isFloating() ? rack.isWindowVisible() : (isEditorDocked() && editorMode == 8);
    showStartPage(false);
    if (showing) {
        if (rack.isFloating())
            rack.setPanelVisible(false);
        else
            editorVisible = false;
        editorExpanded = false;
        resized();
        return;
    }
    if (rack.isFloating()) {
        rack.setPanelVisible(true);
        return;
    }
    // Another editor may have been current, but a docked piano roll is counted as moved whenever
    // the mode changes; a floating one is not affected.
    if (editorMode != 8 && !panels[1]->isFloating())
        ++pianoRollLayoutGeneration;
    editorMode = 8;
    editorVisible = true;
    resized();
}

void Workspace::setEditorExpanded(bool expanded)
{
    editorExpanded = expanded;
    // Set for collapsing too, so the editor stays in view at its normal size.
    editorVisible = true;
    resized(); // also names the button "Collapse" or "Expand"
}

} // namespace velmora::desktop
