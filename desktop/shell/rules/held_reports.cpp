#include "desktop/shell/rules/held_reports.h"

#include <algorithm>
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

// What waits for the held boxes to open (a quit that must not pass a failure).
std::vector<std::function<void()>>& afterOpening()
{
    static std::vector<std::function<void()>> waiting;
    return waiting;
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
        std::vector<std::function<void()>> then;
        then.swap(afterOpening());
        for (auto& next : then)
            next();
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

bool heldFailureWaiting()
{
    const auto& held = heldReports();
    return std::any_of(held.begin(), held.end(),
                       [](const HeldReport& report) { return report.kind == HeldBox::failure; });
}

bool afterHeldFailuresOpen(std::function<void()> then)
{
    if (!heldFailureWaiting())
        return false;
    afterOpening().push_back(std::move(then));
    return true;
}

} // namespace velmora::desktop
