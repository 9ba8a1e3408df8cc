#pragma once

// What an editor sees of the workspace's one job runner: it may start a job
// (work on the job thread, done back on the message thread), and a job's work
// polls the cancel request and reports its progress.

#include <functional>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

class JobControl {
public:
    virtual ~JobControl() = default;

    // Dropped silently while another job runs or the workspace closes.
    virtual void runJob(juce::String label, std::function<void()> work, std::function<void()> done) = 0;
    virtual bool isJobRunning() const = 0;
    // Read by a job's work, which stops early when it is set.
    virtual bool isCancelRequested() const = 0;
    virtual void requestCancel() = 0;
    // From the job thread: 0.0 to 1.0.
    virtual void setJobProgress(double progress) = 0;
};

} // namespace velmora::desktop
