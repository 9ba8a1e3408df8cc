#pragma once

// What an editor sees of the workspace's edit pipeline: every change of the
// project is a function on a copy of the song, committed as one undo step.
// Editors never hold the document session; they ask canEdit, hand a change to
// edit (now, on the message thread) or editOnWorker (on the job thread), and
// wrap their own actions in runGuarded so a failure reaches the status line.

#include <exception>
#include <functional>

#include <juce_core/juce_core.h>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

class EditPipeline {
public:
    virtual ~EditPipeline() = default;

    // False while the workspace closes, a job runs or a take records.
    virtual bool canEdit() const = 0;
    // The current song, valid until the next commit.
    virtual const Song& currentSong() const = 0;
    // Each drops the change silently when canEdit is false and reports failures itself.
    // edit says whether the change was recorded as an undo step: false when it was
    // dropped, failed or changed nothing. Ask it, not the undo count, which stays the
    // same once the history is full.
    virtual bool edit(const std::function<void(Song&)>& change) = 0;
    virtual void editOnWorker(const juce::String& label, std::function<void(Song&)> change) = 0;
    // Runs an action; a std::exception it throws goes to error.
    virtual void runGuarded(const std::function<void()>& action) = 0;
    // The failure's text in the status line and a warning box.
    virtual void error(const std::exception& failure) = 0;
    // A one-sentence message in the status line.
    virtual void showStatus(const juce::String& text) = 0;
};

} // namespace velmora::desktop
