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

constexpr int pollMilliseconds = 50;

// The held boxes and what waits for them to open (a quit that must not pass a failure),
// with the poll that opens them once the buttons are up. The message loop's end deletes
// it with whatever still waits, and a later loop starts with none.
class HeldBoxes final : private juce::Timer, private juce::DeletedAtShutdown {
public:
    // The loop's own, made when first needed.
    static HeldBoxes& current()
    {
        if (instance == nullptr)
            instance = new HeldBoxes();
        return *instance;
    }
    // Null when nothing was held since the loop began.
    static HeldBoxes* existing() { return instance; }

    ~HeldBoxes() override
    {
        stopTimer();
        if (instance == this)
            instance = nullptr;
    }
    HeldBoxes(const HeldBoxes&) = delete;
    HeldBoxes& operator=(const HeldBoxes&) = delete;

    std::vector<HeldReport> held;
    std::vector<std::function<void()>> afterOpening;

    // Asked again until the buttons are up; only while something waits.
    void openWhenReleased() { startTimer(pollMilliseconds); }

private:
    HeldBoxes() = default;

    void timerCallback() override
    {
        stopTimer();
        if (held.empty())
            return;
        if (mouseButtonHeld()) {
            openWhenReleased();
            return;
        }
        std::vector<HeldReport> opening;
        opening.swap(held);
        for (HeldReport& report : opening)
            report.show();
        std::vector<std::function<void()>> then;
        then.swap(afterOpening);
        for (auto& next : then)
            next();
    }

    static inline HeldBoxes* instance = nullptr;
};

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
    HeldBoxes& boxes = HeldBoxes::current();
    auto& held = boxes.held;
    for (const HeldReport& report : held)
        if (report.message == message)
            return true;
    const bool first = held.empty();
    held.push_back({message, kind, std::move(show)});
    if (first)
        boxes.openWhenReleased();
    return true;
}

juce::StringArray dropHeldReports()
{
    juce::StringArray messages;
    HeldBoxes* boxes = HeldBoxes::existing();
    if (boxes == nullptr)
        return messages;
    auto& held = boxes->held;
    for (const HeldReport& report : held)
        if (report.kind == HeldBox::report)
            messages.add(report.message);
    std::erase_if(held, [](const HeldReport& report) { return report.kind == HeldBox::report; });
    return messages;
}

bool heldFailureWaiting()
{
    const HeldBoxes* boxes = HeldBoxes::existing();
    if (boxes == nullptr)
        return false;
    const auto& held = boxes->held;
    return std::any_of(held.begin(), held.end(),
                       [](const HeldReport& report) { return report.kind == HeldBox::failure; });
}

bool afterHeldFailuresOpen(std::function<void()> then)
{
    if (!heldFailureWaiting())
        return false;
    HeldBoxes::current().afterOpening.push_back(std::move(then));
    return true;
}

} // namespace velmora::desktop
