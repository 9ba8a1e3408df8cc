/*
 * Provides workspace panels that can sit inside an owner component or float in a window of their
 * own, plus the dividers and the surface around them. A panel is one component in both states:
 * floating moves it from its owner into a new window as content the window does not own, and
 * docking moves it back. Buttons, keys, drags and size changes are passed to optional callbacks,
 * so decisions about layout and visibility are left to whoever sets them. A window borrows the
 * owner's look-and-feel and must drop both it and the panel before it is destroyed.
 */
#include "desktop/workspace/layout/dock_panels.h"

#include "platform/desktop/desktop_window.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

} // namespace

juce::Rectangle<int> defaultFloatingBounds(juce::Rectangle<int> owner, bool compact)
{
    // Centres 860 by 500, or 320 by 500 if compact, on the owner. For an owner of 1600 by 900 at
    // the origin, a compact panel lands at 640, 200.
    const auto centre = owner.getCentre();
    return {centre.x - (compact ? 160 : 430), centre.y - 250, compact ? 320 : 860, 500};
}

juce::Rectangle<int> keepInside(juce::Rectangle<int> bounds, juce::Rectangle<int> area)
{
    // Shrinking first guarantees that a position inside the area exists. In an area of 1920 by
    // 1040 at the origin, an 860 by 500 window at 1700, 900 then moves to 1060, 540.
    bounds.setSize(juce::jmin(bounds.getWidth(), area.getWidth()), juce::jmin(bounds.getHeight(), area.getHeight()));
    const int x = juce::jmax(area.getX(), juce::jmin(bounds.getX(), area.getRight() - bounds.getWidth()));
    const int y = juce::jmax(area.getY(), juce::jmin(bounds.getY(), area.getBottom() - bounds.getHeight()));
    return bounds.withPosition(x, y);
}

// ---- DockPanel -------------------------------------------------------------------

// Titled as the header reads, so that a floated editor names what it shows.
DockPanel::FloatingWindow::FloatingWindow(DockPanel& panel_, bool compact)
    : juce::DocumentWindow(panel_.heading(), palette(1), juce::DocumentWindow::allButtons, true), panel(panel_)
{
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(compact ? 240 : 600, compact ? 360 : 350, 7680, 4320);
    setContentNonOwned(&panel, false);
    // A top-level window has no parent to inherit a look from, so it takes the owner's explicitly.
    // It is reset to null before the window is destroyed.
    setLookAndFeel(&panel.owner.getLookAndFeel());
    // The base constructor takes the name without reaching the setName override, so the first
    // title is published here.
    publishTitle();
}

void DockPanel::FloatingWindow::closeButtonPressed()
{
    // Closing does not delete the window or dock the panel; it asks for the same hiding as the
    // panel's Hide button.
    if (panel.onHide)
        panel.onHide();
}

void DockPanel::FloatingWindow::setName(const juce::String& title)
{
    juce::DocumentWindow::setName(title);
    publishTitle();
}

// Shown again, the window may have a new native window behind it.
void DockPanel::FloatingWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    publishTitle();
}

void DockPanel::FloatingWindow::publishTitle()
{
    // Without a peer there is no native window to name, and the call does nothing.
    if (auto* peer = getPeer())
        publishUtf8WindowTitle(peer->getNativeHandle(), getName().toStdString());
}

DockPanel::DockPanel(juce::String title_, juce::Component& content_, juce::Component& owner_, bool compact_)
    : content(content_), owner(owner_), compact(compact_), title(std::move(title_))
{
    setName(title);
    setOpaque(true); // it fills itself, so the workspace need not paint behind it
    addAndMakeVisible(content);
    addAndMakeVisible(floatButton);
    addAndMakeVisible(hideButton);
    floatButton.onClick = [this] {
        if (onFloatToggle)
            onFloatToggle();
    };
    hideButton.onClick = [this] {
        if (onHide)
            onHide();
    };
    floatButton.setTooltip("Move this panel between the workspace and its own window");
    hideButton.setTooltip("Hide this panel. Reopen it from the View menu.");
    owner.addAndMakeVisible(this);
}

DockPanel::~DockPanel()
{
    // The window holds this panel as its content, so the panel is detached before the window goes.
    if (floatingWindow != nullptr) {
        floatingWindow->clearContentComponent();
        floatingWindow->setLookAndFeel(nullptr);
        floatingWindow.reset();
    }
    // The content may already be gone; the component base lets go of what is left.
}

// Moves the panel between its owner and its own window, and does nothing if it is already in the
// requested state. Empty bounds reuse the last floating position, or a default centred on the
// owner if there is none. The bounds are ignored when docking.
void DockPanel::setFloating(bool floating, const juce::Rectangle<int>& bounds)
{
    if (floating == isFloating())
        return;
    if (floating) {
        if (!bounds.isEmpty())
            floatingBounds = bounds;
        if (floatingBounds.isEmpty())
            floatingBounds = defaultFloatingBounds(owner.getScreenBounds(), compact);
        owner.removeChildComponent(this);
        floatingWindow.reset();
        floatingWindow = std::make_unique<FloatingWindow>(*this, compact);
        // Remembered bounds may lie on a screen that has since changed, so they are fitted into
        // the display's user area. If no display is found they stay as they are.
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(floatingBounds))
            floatingBounds = keepInside(floatingBounds, display->userArea);
        floatingWindow->setBounds(floatingBounds);
        floatButton.setButtonText("Dock");
        // The panel may have been hidden while docked; without this the window would open with
        // nothing in it.
        setVisible(true);
        floatingWindow->setVisible(true);
        floatingWindow->toFront(true);
        return;
    }
    // The position is saved before the window is destroyed, so the next float opens where this one
    // was.
    floatingBounds = floatingWindow->getBounds();
    floatingWindow->clearContentComponent();
    floatingWindow->setLookAndFeel(nullptr);
    floatingWindow.reset();
    owner.addAndMakeVisible(this);
    floatButton.setButtonText("Float");
}

void DockPanel::setPanelVisible(bool visible)
{
    // While floating, the window is shown or hidden and the panel inside keeps its own visibility,
    // so hiding does not dock it.
    if (floatingWindow != nullptr) {
        floatingWindow->setVisible(visible);
        if (visible)
            floatingWindow->toFront(true);
        return;
    }
    setVisible(visible);
}

void DockPanel::setHeading(const juce::String& text)
{
    if (text == headingText)
        return;
    headingText = text;
    if (floatingWindow != nullptr)
        floatingWindow->setName(heading());
    repaint();
}

void DockPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette(1));
    g.setColour(palette(5));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    // The text starts at 8 and ends 108 pixels from the right edge. The buttons with their margin
    // and gap take 101, which leaves 7 clear.
    g.drawText(heading(), juce::Rectangle<int>(8, 0, juce::jmax(getWidth() - 116, 0), headerHeight),
               juce::Justification::centredLeft, true);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    g.drawHorizontalLine(27, 0.0f, static_cast<float>(getWidth()));
}

bool DockPanel::keyPressed(const juce::KeyPress& key)
{
    // False lets the key travel on to the parent, which is the window rather than the owner while
    // the panel floats.
    return onKey ? onKey(key) : false;
}

bool DockPanel::keyStateChanged(bool)
{
    if (onKeyStateChanged)
        onKeyStateChanged();
    return false;
}

void DockPanel::resized()
{
    auto area = getLocalBounds();
    // The header never exceeds the panel's height. At a width of 300 the Hide button spans 251 to
    // 297 and the Float button 199 to 247; as the panel narrows, Float shrinks first.
    auto header = area.removeFromTop(juce::jmin(getHeight(), headerHeight)).reduced(3);
    hideButton.setBounds(header.removeFromRight(juce::jmin(getWidth() - 6, 46)));
    header.removeFromRight(4);
    floatButton.setBounds(header.removeFromRight(juce::jmax(juce::jmin(header.getWidth(), 48), 0)));
    content.setBounds(area);
    if (onResized)
        onResized();
}

// ---- LayoutSurface ---------------------------------------------------------------

void LayoutSurface::resized()
{
    if (onResized)
        onResized();
}

bool LayoutSurface::keyPressed(const juce::KeyPress& key)
{
    return onKeyPressed ? onKeyPressed(key) : false;
}

bool LayoutSurface::keyStateChanged(bool)
{
    if (onKeyStateChanged)
        onKeyStateChanged();
    // Returning false lets parent components see the change as well.
    return false;
}

// ---- WorkspaceDivider ------------------------------------------------------------

WorkspaceDivider::WorkspaceDivider(bool vertical_) : vertical(vertical_)
{
    setName(vertical ? "Browser divider" : "Timeline and editor divider");
    setTooltip(vertical ? "Drag to resize the browser. Double-click to reset its width."
                        : "Drag up or down to resize the timeline and editor. Double-click for equal space.");
    setMouseCursor(vertical ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void WorkspaceDivider::paint(juce::Graphics& g)
{
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    // A vertical divider stands upright and is dragged sideways, so its grip is 2 by 44; the
    // horizontal one is 56 by 2.
    const auto grip = vertical ? juce::Rectangle<int>(2, 44) : juce::Rectangle<int>(56, 2);
    g.fillRect(grip.withCentre(getLocalBounds().getCentre()));
}

void WorkspaceDivider::mouseDrag(const juce::MouseEvent& event)
{
    // Screen coordinates stay steady while the divider itself moves under the mouse; local ones
    // would shift with it.
    if (onDrag)
        onDrag(event.getScreenPosition());
}

void WorkspaceDivider::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}

} // namespace velmora::desktop
