/*
 * Stops a tooltip window's timer and its global mouse listening after three seconds without mouse
 * events over an area, and restores both at the next event. Mouse callbacks all go through wake,
 * which also restarts the countdown; timerCallback puts the window to rest. The resting flag keeps
 * the two sides paired.
 */
#include "desktop/shell/painting/resting_tooltips.h"

#include "desktop/shell/painting/private_timer.h"

namespace velmora::desktop {

namespace {

constexpr int tooltipPollMilliseconds = 123; // the tooltip window's own rate
constexpr int restMilliseconds = 3000; // well past the longest tip delay

class TooltipRest final : private juce::MouseListener, private juce::ComponentListener, private juce::Timer {
public:
    TooltipRest(juce::TooltipWindow& tooltips, juce::Component& area) : tooltips(tooltips), area(area)
    {
        area.addMouseListener(this, true);
        tooltips.addComponentListener(this);
        startTimer(restMilliseconds); // the mouse may already rest over the window
    }

private:
    void mouseMove(const juce::MouseEvent&) override { wake(); }
    void mouseEnter(const juce::MouseEvent&) override { wake(); }
    void mouseExit(const juce::MouseEvent&) override { wake(); }
    void mouseDrag(const juce::MouseEvent&) override { wake(); }
    void mouseUp(const juce::MouseEvent&) override { wake(); }
    void mouseDoubleClick(const juce::MouseEvent&) override { wake(); }

    // The desktop passed these to the tooltip window before us; while it rested it missed them.
    void mouseDown(const juce::MouseEvent& event) override
    {
        // Forwarded only after a rest; otherwise the window would handle the same press twice.
        if (wake())
            static_cast<juce::MouseListener&>(tooltips).mouseDown(event);
    }
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override
    {
        if (wake())
            static_cast<juce::MouseListener&>(tooltips).mouseWheelMove(event, wheel);
    }

    // True when the tooltip window was resting.
    bool wake()
    {
        const bool wasResting = resting;
        if (resting) {
            resting = false;
            juce::Desktop::getInstance().addGlobalMouseListener(&tooltips);
            privateTimerOf(tooltips).startTimer(tooltipPollMilliseconds);
        }
        // Starting a running timer restarts its countdown, so rest begins three seconds after the
        // last event, not the first.
        startTimer(restMilliseconds);
        return wasResting;
    }

    void timerCallback() override
    {
        // One countdown leads to one rest; wake starts the next.
        stopTimer();
        resting = true;
        juce::Desktop::getInstance().removeGlobalMouseListener(&tooltips);
        privateTimerOf(tooltips).stopTimer();
    }

    // Only the tooltip window is watched, so the area must still exist when that window is
    // deleted. Deleting this object has to stay the last step.
    void componentBeingDeleted(juce::Component&) override
    {
        stopTimer();
        area.removeMouseListener(this);
        tooltips.removeComponentListener(this);
        delete this;
    }

    juce::TooltipWindow& tooltips;
    juce::Component& area;
    bool resting = false;
};

} // namespace

void pollTooltipsOnlyAfterMouseActivity(juce::TooltipWindow& tooltips, juce::Component& area)
{
    // No pointer is kept: the object lives through its listener registrations and frees itself in
    // componentBeingDeleted.
    new TooltipRest(tooltips, area);
}

bool tooltipsPolling(juce::TooltipWindow& tooltips)
{
    return privateTimerOf(tooltips).isTimerRunning();
}

} // namespace velmora::desktop
