/*
 * Opens a modal dialog, answers it and waits until the answer and what it posted have run, all on
 * the message thread. The opener hands back a reference to the live dialog, which the answering
 * function then closes. One FailureContext, made as the answer begins, travels through each wait
 * and carries both the clock and the facts for the error text. Results come back through modal
 * callbacks, so the dispatch loop has to keep turning while the code waits.
 */
#include "selfchecks/workspace/piano/random_velocity_driver.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "desktop/workspace/workspace.h"

namespace velmora::selfchecks {

namespace {

// One allowance in milliseconds for a whole answer: the dialog, the queue barrier and the warning
// share it, since the clock starts once.
constexpr double budgetMs = 9999.0;

struct FailureContext {
    desktop::Workspace& workspace;
    juce::String amount;
    int result = 0;
    juce::String warning;
    double start = 0.0;
};

juce::Component* topModal()
{
    return juce::ModalComponentManager::getInstance()->getModalComponent(0);
}

int openModals()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

[[noreturn]] void failRandomVelocity(const FailureContext& context, const juce::String& what)
{
    const juce::Component* modal = topModal();
    throw std::runtime_error(("Random Velocity " + what + ": amount=" + context.amount
                              + ", result=" + juce::String(context.result) + ", expected warning=" + context.warning
                              + ", modal=" + (modal != nullptr ? modal->getName() : juce::String("none"))
                              + ", status=" + context.workspace.statusLine().getText())
                                 .toStdString());
}

using ResultCatcher = std::shared_ptr<std::optional<int>>;

ResultCatcher captureModalResult(juce::Component& component)
{
    // The callback shares ownership of the slot, so it can still write there after the waiting
    // code has thrown. An empty optional means no result yet, which keeps a result of 0 distinct
    // from waiting.
    auto caught = std::make_shared<std::optional<int>>();
    juce::ModalComponentManager::getInstance()->attachCallback(
        &component, juce::ModalCallbackFunction::create([caught](int result) { *caught = result; }));
    return caught;
}

bool overBudget(const FailureContext& context)
{
    return juce::Time::getMillisecondCounterHiRes() - context.start > budgetMs;
}

template <typename Condition>
void pumpUntil(const FailureContext& context, Condition done, const char* timeout)
{
    // The condition is tested before the clock, so one that already holds passes without
    // dispatching. Each turn dispatches for about 1 ms and then looks again.
    while (!done()) {
        if (overBudget(context))
            failRandomVelocity(context, timeout);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
}

void waitForQueuedMessages(const FailureContext& context)
{
    // Queued messages run in posting order, so once this flag is set the ones queued earlier have
    // run too.
    auto delivered = std::make_shared<bool>(false);
    if (!juce::MessageManager::callAsync([delivered] { *delivered = true; }))
        failRandomVelocity(context, "queue barrier failed");
    pumpUntil(
        context, [&] { return *delivered; }, "queue barrier timed out");
}

} // namespace

juce::AlertWindow& openRandomVelocityDialog(desktop::Workspace& workspace)
{
    if (openModals() > 0)
        throw std::runtime_error("A previous dialog remained open before Random Velocity.");
    workspace.showRandomVelocity();
    auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    if (dialog == nullptr || dialog->getName() != "Random Velocity")
        throw std::runtime_error("Random Velocity did not open its actual dialog.");
    const auto* amount = dialog->getTextEditor("amount");
    if (amount == nullptr || amount->getText() != "8")
        throw std::runtime_error("Random Velocity lost its default variation.");
    return *dialog;
}

void answerRandomVelocityDialog(desktop::Workspace& workspace, juce::AlertWindow& dialog, const juce::String& amount,
                                int result, const juce::String& warning, bool later)
{
    const FailureContext context{workspace, amount, result, warning, juce::Time::getMillisecondCounterHiRes()};
    // Attached before the dialog is ended, because the callback fires as part of its dismissal.
    const ResultCatcher caught = captureModalResult(dialog);
    if (auto* editor = dialog.getTextEditor("amount"))
        editor->setText(amount, juce::dontSendNotification);
    if (later) {
        juce::Component::SafePointer<juce::Component> held(&dialog);
        // The dialog may be gone when the delay ends; the held pointer is then null and the cast
        // yields null, so nothing is called.
        juce::Timer::callAfterDelay(30, [held, result] {
            if (auto* window = dynamic_cast<juce::AlertWindow*>(held.getComponent()))
                window->exitModalState(result);
        });
    } else {
        dialog.exitModalState(result);
    }
    pumpUntil(
        context, [&] { return caught->has_value(); }, "dialog callback timed out");
    if (**caught != result)
        failRandomVelocity(context, "dialog returned an unexpected result");
    waitForQueuedMessages(context);

    if (warning.isNotEmpty()) {
        pumpUntil(
            context, [] { return openModals() > 0; }, "expected warning did not open");
        auto* box = dynamic_cast<juce::AlertWindow*>(topModal());
        // The status line has to carry the warning too, and exactly one modal may be open, so a
        // second box fails here.
        const bool expected = box != nullptr && box->getName() == "Velmora"
            && box->getAlertType() == juce::MessageBoxIconType::WarningIcon
            && box->getDescription().contains(warning) // "Velmora. " and the message
            && workspace.statusLine().getText().contains(warning) && openModals() == 1;
        if (!expected)
            failRandomVelocity(context, "unexpected warning");
        const ResultCatcher dismissed = captureModalResult(*box);
        box->exitModalState(0);
        pumpUntil(
            context, [&] { return dismissed->has_value(); }, "warning dismissal timed out");
        waitForQueuedMessages(context);
    }
    if (openModals() > 0)
        failRandomVelocity(context, "left an unexpected dialog open");
}

} // namespace velmora::selfchecks
