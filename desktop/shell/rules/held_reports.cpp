#include "desktop/shell/rules/held_reports.h"

#include <utility>
#include <vector>

namespace velmora::desktop {

namespace {

struct HeldReport {
    juce::String message;
    HeldBox kind;
    std::function<void()> show;
};

std::vector<HeldReport>& heldReports()
{
    static std::vector<HeldReport> held;
    return held;
}

constexpr int pollMilliseconds = 50;

// Asked again until the buttons are up; only while something waits.
void openWhenReleased()
{
    juce::Timer::callAfterDelay(pollMilliseconds, [] {
        if (heldReports().empty())
            return;
        if (mouseButtonHeld()) {
            openWhenReleased();
            return;
        }
        std::vector<HeldReport> opening;
        opening.swap(heldReports());
        for (HeldReport& report : opening)
            report.show();
    });
}

} // namespace

bool mouseButtonHeld()
{
    for (const juce::MouseInputSource& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getCurrentModifiers().isAnyMouseButtonDown())
            return true;
    return false;
}

bool holdWhileMouseButtonHeld(const juce::String& message, HeldBox kind, std::function<void()> show)
{
    if (!mouseButtonHeld())
        return false;
    auto& held = heldReports();
    for (const HeldReport& report : held)
        if (report.message == message)
            return true;
    const bool first = held.empty();
    held.push_back({message, kind, std::move(show)});
    if (first)
        openWhenReleased();
    return true;
}

juce::StringArray dropHeldReports()
{
    juce::StringArray messages;
    auto& held = heldReports();
    for (const HeldReport& report : held)
        if (report.kind == HeldBox::report)
            messages.add(report.message);
    std::erase_if(held, [](const HeldReport& report) { return report.kind == HeldBox::report; });
    return messages;
}

} // namespace velmora::desktop
