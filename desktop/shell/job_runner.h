#pragma once

// The workspace's one job thread. A job's work runs on its own std::jthread; its
// completion comes back on the message thread through callAsync, guarded by a safe
// pointer to the owning component, so a completion that arrives after the owner is
// gone (or closing) does nothing. The job thread and the message thread share only
// the four atomics. Everything else a job needs travels with it.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class JobRunner {
public:
    // What the owner does around a job, all on the message thread.
    struct Hooks {
        std::function<bool()> closing; // true once the owner began closing
        std::function<void()> stopPreviews; // before a job starts: auditions and previews
        std::function<void(const juce::String&)> status; // "Ready", "Operation cancelled."
        std::function<void(const std::exception&)> error;
        std::function<void(const std::function<void()>&)> runGuarded;
        std::function<void()> refresh; // after a completion that ran
        std::function<juce::String()> idle; // the status once a job ended well; "Ready" when unset
    };

    // The runner belongs to `owner` and must not outlive it.
    JobRunner(juce::Component& owner, Hooks hooks);
    // Joins the thread; call shutDown first when the message loop should keep running.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Drops the job silently while one runs or the owner closes: false then. True when
    // the job runs, or when the system refused its thread and the error hook said so.
    bool runJob(juce::String label, std::function<void()> work, std::function<void()> done);
    // Holds the runner busy without a thread, under `label`, while a job waits for a
    // resource (a render waiting for the audition to let go); false when it is busy or
    // closing. vacate frees it again without a completion.
    bool occupy(juce::String label);
    void vacate() noexcept { busy.store(false, std::memory_order_release); }
    // Cancels the running job and waits for its thread, pumping the message loop in
    // 5 ms slices meanwhile (when on the message thread); no completion runs afterwards
    // because the owner is closing.
    void shutDown();

    bool isBusy() const noexcept { return busy.load(std::memory_order_acquire); }
    bool isCancelRequested() const noexcept { return cancelRequested.load(std::memory_order_acquire); }
    void requestCancel() noexcept { cancelRequested.store(true, std::memory_order_release); }
    // For work that polls a flag rather than asking.
    const std::atomic<bool>& cancelFlag() const noexcept { return cancelRequested; }
    // From a job that must report its failure as an error even after a cancel request.
    void clearCancel() noexcept { cancelRequested.store(false, std::memory_order_release); }
    bool isFinished() const noexcept { return jobFinished.load(std::memory_order_acquire); }
    void setProgress(double progress) noexcept { jobProgress.store(progress, std::memory_order_release); }
    double progress() const noexcept { return jobProgress.load(std::memory_order_acquire); }
    const juce::String& label() const noexcept { return jobLabel; }
    // "label  N%  - Escape cancels", the status line while a job runs.
    juce::String progressText() const;

    // The text of a failure that is not a std::exception.
    static constexpr const char* unexpectedFailure =
        "The operation failed unexpectedly; its prepared result was not published.";

private:
    void complete(const std::function<void()>& done, const std::string& failure);

    juce::Component& owner;
    Hooks hooks;
    std::atomic<bool> busy{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> jobFinished{true};
    std::atomic<double> jobProgress{0.0};
    juce::String jobLabel;
    std::jthread jobThread; // last: joined before the atomics it uses go
};

} // namespace velmora::desktop
