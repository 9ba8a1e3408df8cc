#pragma once

// The workspace's one audition and its render guard. An audition plays a song that is
// not the project (an editor's preview) on a private engine mixed into the main
// engine's output, so the project's graph stays loaded. A render (export, freeze) must
// not start while any output preview holds a slot: it occupies the job runner as
// "Releasing audition for <label>" and starts once every slot is free, at most five
// seconds later. Identities make late releases and completions of older requests
// harmless. Message thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <juce_core/juce_core.h>

#include "document/document_session.h"
#include "model/song.h"

namespace velmora::desktop {

// A private engine playing as the main engine's output preview.
class AuditionPlayback {
public:
    virtual ~AuditionPlayback() = default;
    virtual bool isPlaying() const = 0;
};

// What the guards reach of the workspace, its main engine and its job runner.
class AuditionPort {
public:
    virtual ~AuditionPort() = default;

    virtual bool canEdit() const = 0;
    virtual bool isClosing() const = 0;
    // A workspace of a self-check plays its auditions without a live output.
    virtual bool isIsolatedCheck() const = 0;
    virtual void ensureAudioOutput() = 0;
    virtual void stopBrowserPreview(bool announce) = 0;
    virtual DocumentSession& session() = 0;

    virtual void collectRetiredPreviews() = 0;
    // Detaches every output preview; true when every preview slot is free.
    virtual bool retireOutputPreviews() = 0;
    virtual bool isLiveOutputReady() const = 0;
    // Loads `song` on a new private engine at the main engine's rate, plays it and
    // attaches it as the main engine's output preview.
    virtual std::shared_ptr<AuditionPlayback> attachPreview(const Song& song) = 0;
    virtual void detachOutputPreview() = 0;

    virtual bool isJobBusy() const = 0;
    virtual bool isCancelRequested() const = 0;
    // Marks the job runner busy under `label` without a job; false when it is busy.
    virtual bool occupyJobRunner(const juce::String& label) = 0;
    virtual void vacateJobRunner() = 0;
    // False when the runner dropped the job without a word (busy or closing); true when
    // it runs, or when its thread was refused and the sentence saying so was shown.
    virtual bool runJob(juce::String label, std::function<void()> work, std::function<void()> done) = 0;
    virtual void showStatus(const juce::String& text) = 0;
    // The framework's high-resolution millisecond counter.
    virtual double nowMilliseconds() const = 0;
};

class AuditionGuards {
public:
    static constexpr double releaseLimitMs = 5000.0;

    explicit AuditionGuards(AuditionPort& port);
    ~AuditionGuards();
    AuditionGuards(const AuditionGuards&) = delete;
    AuditionGuards& operator=(const AuditionGuards&) = delete;

    std::uint64_t auditionSong(Song song);
    // Every tick of the workspace timer and after every request: starts a requested
    // audition once the slots are free, and releases one that stopped or went stale.
    void startPendingAudition();
    // 0 releases whichever audition is current; an older identity does nothing.
    void releaseAudition(std::uint64_t identity);
    void releaseAuditionForRender(juce::String label, std::shared_ptr<const Song> source, std::function<void()> work,
                                  std::function<void()> done);
    // Every tick after startPendingAudition: hands a waiting render to the job runner
    // once the slots are free, or drops it with its sentence.
    void pollRenderJob();
    // Closing: forgets a waiting render and frees the runner it held.
    void dropPendingRender();

    std::uint64_t auditionIdentity() const noexcept { return auditionGeneration; }
    bool isAuditionRequested() const noexcept { return pendingAuditionSong.has_value(); }
    bool isAuditionPlaying() const noexcept { return auditionEngine != nullptr; }
    bool isRenderWaiting() const noexcept { return pendingRender.has_value(); }

private:
    struct PendingRender {
        juce::String label;
        std::function<void()> work;
        std::function<void()> done;
        double deadline = 0.0;
        std::shared_ptr<const Song> source;
        std::uint64_t documentIdentity = 0;
        std::uint64_t generation = 0;
    };
    void dropRender(const juce::String& status);

    AuditionPort& port;
    std::uint64_t auditionGeneration = 1;
    std::uint64_t auditionDocumentIdentity = 0;
    std::shared_ptr<AuditionPlayback> auditionEngine;
    std::optional<Song> pendingAuditionSong;
    std::optional<EditContext> auditionContext;
    double auditionDeadline = 0.0;
    std::optional<PendingRender> pendingRender;
    std::uint64_t renderGeneration = 1;
    // Late render completions ask this whether the guards still exist.
    std::shared_ptr<AuditionGuards*> self = std::make_shared<AuditionGuards*>(this);
};

} // namespace velmora::desktop
