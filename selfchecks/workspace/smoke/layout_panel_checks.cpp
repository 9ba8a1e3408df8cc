// Window sizes, dividers and floating panels on the fixture workspace.

#include <stdexcept>
#include <string>

#include "desktop/panels/editors/audio_editor.h"
#include "desktop/panels/editors/automation_editor.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// The first visible child of `parent` that does not lie wholly inside it, or null.
juce::Component* childOutside(juce::Component& parent)
{
    // A child's bounds are relative to its parent, so they compare directly with the local bounds.
    // In a parent 600 wide, a child at x 580 with width 30 ends at 610 and is reported; one that
    // ends exactly at 600 is inside.
    const juce::Rectangle<int> inside = parent.getLocalBounds();
    for (juce::Component* child : parent.getChildren())
        if (child->isVisible() && !inside.contains(child->getBounds()))
            return child;
    return nullptr;
}

std::string nameOf(const juce::Component& component)
{
    return component.getName().toStdString();
}

// Sets both flags, brings the toolbar button in line without notifying its listeners, then calls
// resized() itself, because assigning the flags does not lay anything out.
void setOptions(Workspace& w, bool help, bool tempo)
{
    w.hoverHelp = help;
    w.tempoGraphVisible = tempo;
    w.toolbar().tempoGraphButton.setToggleState(tempo, juce::dontSendNotification);
    w.resized();
}

// Expects the piano panel to be active and laid out. The size and option arguments only describe
// the failing combination in the message; the measurements come from the workspace itself.
void checkPianoAt(Workspace& w, int width, int height, bool help, bool tempo)
{
    const int grid = w.pianoRollViewportComponent().getHeight();
    auto& c = w.toolbar();
    if (grid < 24 || !c.snapToScaleButton.isVisible() || !c.randomVelocityButton.isVisible())
        throw std::runtime_error("Piano grid and labeled actions must remain usable on small windows ("
                                 + std::to_string(width) + "x" + std::to_string(height) + (help ? ", help" : "")
                                 + (tempo ? ", tempo" : "") + ", grid " + std::to_string(grid) + ").");
    if (juce::Component* outside = childOutside(*w.pianoRollSurface))
        throw std::runtime_error("Piano control outside panel: " + nameOf(*outside));
}

// Walks 9 sizes, 4 option pairs and 7 panels, 252 layouts in all, and throws at the first control
// that leaves its parent.
void windowSizeChecks(Workspace& w)
{
    struct Size {
        int width, height;
    };
    constexpr Size sizes[] = {{944, 535},  {960, 600},  {1024, 640}, {1180, 760}, {1248, 730},
                              {1280, 680}, {1280, 720}, {1440, 900}, {1600, 928}};
    for (const Size& size : sizes) {
        w.setSize(size.width, size.height);
        for (const bool help : {false, true})
            for (const bool tempo : {false, true})
                for (int panel = 1; panel <= 7; ++panel) {
                    // Options and panel are set before anything is measured, and the mixer is
                    // synced so that its controls match the song at this size.
                    setOptions(w, help, tempo);
                    w.setActivePanel(panel);
                    w.mixerPanel().sync();
                    if (panel == 1)
                        checkPianoAt(w, size.width, size.height, help, tempo);
                    if (juce::Component* outside = childOutside(w))
                        throw std::runtime_error("Desktop control outside window: " + nameOf(*outside));
                }
    }
    // Help and the tempo graph are switched off again, as the later checks measure the layout
    // without them.
    setOptions(w, false, false);
}

// Compares timeline bounds before and after each action, so it depends on relations between sizes
// and not on exact pixels.
void dividerChecks(Workspace& w)
{
    juce::Viewport& timeline = w.timelineViewportComponent();
    w.setSize(1024, 640);
    w.arrangeLayout(0);
    // A copy of the bounds, which stays at the balanced layout's values while the next call moves
    // the viewport.
    const juce::Rectangle<int> balanced = timeline.getBounds();
    w.arrangeLayout(1);
    requireCheck(timeline.getWidth() > balanced.getWidth() && timeline.getHeight() > balanced.getHeight()
                     && !w.timelineDivider.isVisible(),
                 "Focus timeline did not expand its width and height.");

    w.setSize(1280, 800);
    w.arrangeLayout(0);
    // The reset puts the divider at its starting place, so the height read next does not depend on
    // an earlier drag.
    w.timelineDivider.onReset();
    const int height = timeline.getHeight();
    // The drag callback gets a screen position, hence the conversion from workspace coordinates;
    // the target lies 120 pixels below the top of the layout area.
    w.timelineDivider.onDrag(w.localPointToGlobal(w.layoutArea.getTopLeft().translated(0, 120)));
    requireCheck(timeline.getHeight() < height, "Timeline divider did not resize the editor split.");
    // Read after the timeline divider has moved, so only the browser drag can account for the
    // narrower timeline.
    const int width = timeline.getWidth();
    w.browserDivider.onDrag(w.localPointToGlobal(juce::Point<int>(350, 200)));
    requireCheck(timeline.getWidth() < width, "Browser divider did not resize the timeline width.");
}

// Floats, hides and shows panels 0 to 7, then checks them under Home and after a reset. The song
// is copied at the start because none of this may edit the project.
void floatingPanelChecks(Workspace& w)
{
    const Song before = w.currentSong();
    for (int panel = 0; panel <= 7; ++panel) {
        w.floatPanel(panel, true);
        requireCheck(w.panels[static_cast<std::size_t>(panel)]->isFloating() && w.isPanelVisible(panel),
                     "Panel did not open as a floating window.");
        w.showPanel(panel, false);
        requireCheck(!w.isPanelVisible(panel), "Floating panel did not hide.");
        // Leaves each panel floating and visible at the end of its turn; without that, the test
        // under Home would find nothing that could cover it.
        w.showPanel(panel, true);
        requireCheck(w.isPanelVisible(panel), "Floating panel did not reopen.");
    }
    w.showStartPage(true);
    for (int panel = 0; panel <= 7; ++panel)
        requireCheck(!w.isPanelVisible(panel), "Floating panel covered Home.");
    w.showStartPage(false);
    w.arrangeLayout(3);
    // Empty entries are accepted here, while the first loop needs panels 0 to 7 to exist.
    for (const auto& panel : w.panels)
        requireCheck(panel == nullptr || !panel->isFloating(), "Reset layout did not dock every panel.");
    requireCheck(w.currentSong() == before, "Panel management changed the project.");
}

// Scrolling reaches only as far as the content's own bounds, so a child beyond them could never be
// brought into view.
void reachableInside(juce::Component& content)
{
    if (juce::Component* outside = childOutside(content))
        throw std::runtime_error("Editor control cannot be reached by scrolling: " + nameOf(*outside));
}

// Resizes an editor that scrolls its controls and checks them inside its scrolled content.
void reachableAtSize(juce::Component& editor, int width, int height)
{
    editor.setSize(width, height);
    // The first viewport with content decides the result. An editor without one ends in the
    // exception below, so a panel that stops scrolling fails as well.
    for (juce::Component* child : editor.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*>(child))
            if (juce::Component* content = viewport->getViewedComponent()) {
                reachableInside(*content);
                return;
            }
    throw std::runtime_error("Editor control cannot be reached by scrolling: " + nameOf(editor));
}

// Sizes the editors directly, without the workspace's layout, so the workspace has to be arranged
// again at the end.
void smallEditorChecks(Workspace& w)
{
    reachableAtSize(w.audioPanel(), 600, 230);
    reachableAtSize(w.soundPanel(), 600, 230);
    reachableAtSize(w.browserPanel(), 240, 350);
    desktop::AutomationEditor& automation = w.automationPanel();
    automation.setSize(600, 230);
    // The automation editor is checked on its own children, not through a viewport: everything has
    // to fit at 600 by 230.
    reachableInside(automation);
    requireCheck(automation.plotArea().getHeight() > 50.0f, "Automation graph is too small.");

    desktop::Mixer& mixer = w.mixerPanel();
    mixer.setSize(600, 230);
    // Synced after the resize, so that the scroll bars are judged with the current strips in
    // place.
    mixer.sync();
    // The strips scroll sideways, the master strip's column down.
    requireCheck(mixer.stripsView().getHorizontalScrollBar().isVisible()
                     && mixer.masterView().getVerticalScrollBar().isVisible(),
                 "Mixer strips cannot scroll to their controls on a small screen.");

    // Restores a large window, docked panels and panel 1, the one checkPianoAt() measures, for the
    // group that runs next.
    w.setSize(1600, 928);
    w.arrangeLayout(3);
    w.setActivePanel(1);
}

} // namespace

// The small editor checks come last because they override panel sizes by hand and then restore the
// layout.
void layoutAndPanelChecks(Workspace& w)
{
    windowSizeChecks(w);
    dividerChecks(w);
    floatingPanelChecks(w);
    smallEditorChecks(w);
}

} // namespace velmora::selfchecks
