#include "desktop/shell/job_runner.h"

#include <string>
#include <utility>

#include "platform/threads/thread_start.h"

namespace velmora::desktop {

JobRunner::JobRunner(juce::Component& owner_, Hooks hooks_) : owner(owner_), hooks(std::move(hooks_)) {}

JobRunner::~JobRunner()
{
    requestCancel();
    if (jobThread.joinable())
        jobThread.join();
}

juce::String JobRunner::progressText() const
{
    const auto percent = static_cast<int>(progress() * 100.0);
    return jobLabel + "  " + juce::String(percent) + "%  - Escape cancels";
}

bool JobRunner::runJob(juce::String label, std::function<void()> work, std::function<void()> done)
{
    if (isBusy() || (hooks.closing && hooks.closing()))
        return false;
    if (hooks.stopPreviews)
        hooks.stopPreviews();
    if (busy.exchange(true, std::memory_order_acq_rel))
        return false; // a job started while the previews stopped
    cancelRequested.store(false, std::memory_order_release);
    jobProgress.store(0.0, std::memory_order_release);
    jobLabel = std::move(label);
    if (jobThread.joinable())
        jobThread.join(); // the previous body is over; this waits for its last lines
    juce::Component::SafePointer<juce::Component> safeOwner(&owner);
    jobFinished.store(false, std::memory_order_release);
    // The status line names the job from its start, not from the next tick: a short job
    // could otherwise finish without ever saying what ran.
    hooks.status(progressText());
    auto body = [this, safeOwner, work = std::move(work), done = std::move(done)] {
        std::string failure;
        try {
            work();
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty())
                failure = unexpectedFailure;
        } catch (...) {
            failure = unexpectedFailure;
        }
        // The runner lives while its owner does, and the owner's destructor waits for
        // jobFinished before it lets the runner go; the completion asks the safe pointer.
        auto* runner = this;
        const bool posted = juce::MessageManager::callAsync([safeOwner, runner, done, failure] {
            if (safeOwner == nullptr)
                return;
            runner->complete(done, failure);
        });
        if (!posted)
            busy.store(false, std::memory_order_release); // nobody else will clear it
        jobFinished.store(true, std::memory_order_release);
    };
    try {
        jobThread = startThread<std::jthread>(std::move(body));
    } catch (const ThreadStartRefused& refused) {
        // Nothing of the job ran: the runner is free again and the user reads why.
        jobFinished.store(true, std::memory_order_release);
        busy.store(false, std::memory_order_release);
        hooks.error(refused);
    }
    return true;
}

bool JobRunner::occupy(juce::String label)
{
    if (hooks.closing && hooks.closing())
        return false;
    if (busy.exchange(true, std::memory_order_acq_rel))
        return false;
    cancelRequested.store(false, std::memory_order_release);
    jobProgress.store(0.0, std::memory_order_release);
    jobLabel = std::move(label);
    return true;
}

void JobRunner::complete(const std::function<void()>& done, const std::string& failure)
{
    if (hooks.closing && hooks.closing())
        return;
    busy.store(false, std::memory_order_release);
    if (!failure.empty()) {
        if (isCancelRequested())
            hooks.status("Operation cancelled.");
        else
            hooks.error(std::runtime_error(failure));
        return;
    }
    hooks.status(hooks.idle ? hooks.idle() : juce::String("Ready"));
    hooks.runGuarded([&] {
        if (done)
            done();
        if (hooks.refresh)
            hooks.refresh();
    });
}

void JobRunner::shutDown()
{
    requestCancel();
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread()) {
        while (!isFinished())
            messages->runDispatchLoopUntil(5);
    }
    if (jobThread.joinable())
        jobThread.join();
}

} // namespace velmora::desktop
