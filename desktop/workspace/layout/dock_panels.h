#pragma once

// The frames the workspace docks its browser and editors in: a panel with a title
// header and "Float" / "Hide" buttons that can move into a window of its own, the
// two draggable dividers, and a plain surface whose layout and keys are given as
// callbacks (the piano-roll and live-keyboard surfaces).

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// The first bounds of a floating panel: 320 x 500 (compact) or 860 x 500, centred on
// the owner's screen bounds.
juce::Rectangle<int> defaultFloatingBounds(juce::Rectangle<int> ownerScreenBounds, bool compact);

// `bounds` cut to the size of `area`, then moved inside it (to its left or top edge
// when the area is the smaller).
juce::Rectangle<int> keepInside(juce::Rectangle<int> bounds, juce::Rectangle<int> area);

class DockPanel final : public juce::Component, public juce::SettableTooltipClient {
public:
    class FloatingWindow final : public juce::DocumentWindow {
    public:
        FloatingWindow(DockPanel& panel, bool compact);
        void closeButtonPressed() override;
        // The title also as UTF-8 for the desktop, which the framework's own title is not.
        void setName(const juce::String& title) override;
        void broughtToFront() override;

    private:
        void publishTitle();

        DockPanel& panel;
    };

    DockPanel(juce::String title, juce::Component& content, juce::Component& owner, bool compact);
    ~DockPanel() override;

    // Moves the panel into its own window (`bounds` when not empty, else the last or
    // the default floating bounds) or back into its owner.
    void setFloating(bool floating, const juce::Rectangle<int>& bounds);
    bool isFloating() const noexcept { return floatingWindow != nullptr; }
    // The window while floating, the panel itself while docked.
    void setPanelVisible(bool visible);
    bool isWindowVisible() const noexcept { return floatingWindow != nullptr && floatingWindow->isVisible(); }
    FloatingWindow* window() noexcept { return floatingWindow.get(); }
    juce::Rectangle<int> getFloatingBounds() const noexcept { return floatingBounds; }
    juce::Component& getContent() noexcept { return content; }
    bool isCompact() const noexcept { return compact; }
    juce::TextButton& getFloatButton() noexcept { return floatButton; }
    juce::TextButton& getHideButton() noexcept { return hideButton; }
    // What the header shows in place of the panel's name (its editor's context); empty: the name.
    void setHeading(const juce::String& text);
    juce::String heading() const { return headingText.isNotEmpty() ? headingText : getName(); }

    std::function<void()> onFloatToggle;
    std::function<void()> onHide;
    std::function<void()> onResized;
    std::function<bool(const juce::KeyPress&)> onKey;
    // Told of every key going down or up inside; the change still goes on to the parent.
    std::function<void()> onKeyStateChanged;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;

    static constexpr int headerHeight = 28;

private:
    juce::Component& content;
    juce::Component& owner;
    juce::TextButton floatButton{"Float"};
    juce::TextButton hideButton{"Hide"};
    std::unique_ptr<FloatingWindow> floatingWindow;
    const bool compact;
    juce::Rectangle<int> floatingBounds;
    juce::String title;
    juce::String headingText;
};

class LayoutSurface final : public juce::Component {
public:
    std::function<void()> onResized;
    std::function<bool(const juce::KeyPress&)> onKeyPressed;
    // Told of every key going down or up inside; the change still goes on to the parent.
    std::function<void()> onKeyStateChanged;

    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
};

class WorkspaceDivider final : public juce::Component, public juce::SettableTooltipClient {
public:
    // `vertical`: the browser divider (dragged left and right); else the timeline divider.
    explicit WorkspaceDivider(bool vertical);

    std::function<void(juce::Point<int> screenPosition)> onDrag;
    std::function<void()> onReset;

    void paint(juce::Graphics& g) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    const bool vertical;
};

} // namespace velmora::desktop
