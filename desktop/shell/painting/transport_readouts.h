#pragma once

// The LCD panel's readouts on the transport row: the two clickable fields (time
// signature and song key), the tempo slider that drags in whole BPM (tenths with
// Shift) and commits once per drag, and the painters the panel and hover-help strip share.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// A small caption over a monospaced value; a click, Return or Space runs onClick.
class TransportReadoutField final : public juce::Component, public juce::SettableTooltipClient {
public:
    TransportReadoutField(juce::String name, juce::String caption);

    std::function<void(juce::Component&)> onClick;
    juce::String caption;
    juce::String value;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// The tempo readout. Outside a drag the value is typed or set exactly; a drag snaps
// to whole BPM, or tenths while Shift is held, and reports one tempo when it ends.
// A right press opens the pop-up instead of dragging.
class TempoReadoutSlider final : public juce::Slider {
public:
    TempoReadoutSlider();

    std::function<void(double)> onTempoCommitted;
    std::function<void()> onPopupMenu;
    bool dragging = false;
    bool popupPress = false;
    bool fineDrag = false;
    double valueAtDragStart = 0.0;

    // Transparent slider parts and the LCD's bold monospaced value box.
    void applyReadoutStyle();

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;
    void startedDragging() override;
    void stoppedDragging() override;
    juce::String getTextFromValue(double value) override;
    double snapValue(double attemptedValue, DragMode dragMode) override;
};

// Gives the label the default monospaced bold font, as high as lets its text fit its
// width, within [minimumHeight, maximumHeight].
void fitLabelFont(juce::Label& label, float maximumHeight, float minimumHeight);
// The rounded, outlined panel behind the LCD and the hover-help strip; the hover-help
// strip has a soft highlight from the top (not under high contrast), the LCD none.
void paintPanelFrame(juce::Graphics& g, juce::Rectangle<float> area, bool innerHighlight = true);

} // namespace velmora::desktop
