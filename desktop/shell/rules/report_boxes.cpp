#include "desktop/shell/rules/report_boxes.h"

#include "desktop/shell/rules/held_reports.h"

namespace velmora::desktop {

namespace {
const juce::Identifier reportText("velmoraReportText");
const juce::Identifier failure("velmoraFailure");

// Shows a box with one button and returns it, or null when it did not come up on top.
juce::Component* showMessageBox(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                juce::Component* associated)
{
    auto* const before = juce::Component::getCurrentlyModalComponent();
    juce::AlertWindow::showMessageBoxAsync(icon, title, message, {}, associated);
    // On the message thread the framework's box is up, and on top, once that returns.
    auto* const box = juce::Component::getCurrentlyModalComponent();
    return box != before ? box : nullptr;
}
} // namespace

void markAsReport(juce::Component& box, const juce::String& text)
{
    box.getProperties().set(reportText, text);
}

bool isReport(const juce::Component& box)
{
    return box.getProperties().contains(reportText);
}

void markAsFailure(juce::Component& box)
{
    box.getProperties().set(failure, true);
}

bool isFailure(const juce::Component& box)
{
    return box.getProperties().contains(failure);
}

void showReport(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                juce::Component* associated)
{
    // Not under a held button: the box waits for the gesture's end.
    if (holdWhileMouseButtonHeld(message, HeldBox::report,
                                 [icon, title, message, owner = juce::Component::SafePointer(associated)] {
                                     showReport(icon, title, message, owner.getComponent());
                                 }))
        return;
    if (auto* const box = showMessageBox(icon, title, message, associated))
        markAsReport(*box, message);
}

void showFailure(const juce::String& title, const juce::String& message, juce::Component* associated)
{
    if (holdWhileMouseButtonHeld(message, HeldBox::failure,
                                 [title, message, owner = juce::Component::SafePointer(associated)] {
                                     showFailure(title, message, owner.getComponent());
                                 }))
        return;
    if (auto* const box = showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message, associated))
        markAsFailure(*box);
}

void dropHeldReportsToLog()
{
    for (const juce::String& message : dropHeldReports())
        juce::Logger::writeToLog("Velmora: " + message);
}

void dismissReports()
{
    dropHeldReportsToLog();
    while (auto* box = juce::Component::getCurrentlyModalComponent()) {
        if (!isReport(*box))
            return;
        juce::Logger::writeToLog(box->getName() + ": " + box->getProperties()[reportText].toString());
        box->exitModalState(0);
        if (box->isCurrentlyModal(false))
            return; // it did not go: never spin on it
    }
}

} // namespace velmora::desktop
