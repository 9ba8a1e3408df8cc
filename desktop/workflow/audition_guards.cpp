/*
 * Starts auditions and renders by polling instead of blocking: a request is stored, tried at once
 * and tried again on later calls until the port reports its preview slots free. An audition moves
 * from a stored song to an attached engine and ends in releaseAudition. A render moves from a
 * stored request to the job runner, unless dropRender discards it first. Generation counters and
 * the session identity separate the current request from outdated ones, and a new render request
 * releases the current audition before it is stored.
 */
#include "desktop/workflow/audition_guards.h"

#include <stdexcept>
#include <utility>

namespace velmora::desktop {

namespace {

// Counters that skip 0 after their largest value, so 0 can mean "none".
void advance(std::uint64_t& counter) noexcept
{
    ++counter;
    if (counter == 0)
        counter = 1;
}

constexpr const char* changedProjectText =
    "Render cancelled because the active project changed. Existing files are unchanged.";
constexpr const char* cancelledBeforeText = "Render cancelled before preparation. Existing files are unchanged.";
constexpr const char* slotsBusyText =
    "Audition resources are still in use. Try export again when the previous preview has stopped.";
constexpr const char* cancelledDuringText = "Render cancelled. Existing files and the active project are unchanged.";

} // namespace

AuditionGuards::AuditionGuards(AuditionPort& port_) : port(port_) {}

// A completion that has already locked the shared pointer finds null here instead of a dangling
// object.
AuditionGuards::~AuditionGuards()
{
    *self = nullptr;
}

std::uint64_t AuditionGuards::auditionSong(Song song)
{
    if (!port.canEdit())
        throw std::runtime_error("Finish the current recording or operation before auditioning.");
    port.ensureAudioOutput();
    port.stopBrowserPreview(false);
    // Must run before the new request is stored, because releasing clears the pending song and its
    // edit context.
    releaseAudition(0);
    pendingAuditionSong = std::move(song);
    auditionContext = port.session().beginEdit();
    auditionDocumentIdentity = port.session().identity();
    // A request made at 1000 ms is given up on the first call after 6000 ms that still finds the
    // song pending.
    auditionDeadline = port.nowMilliseconds() + releaseLimitMs;
    advance(auditionGeneration);
    startPendingAudition();
    return auditionGeneration;
}

void AuditionGuards::startPendingAudition()
{
    port.collectRetiredPreviews();
    if (auditionEngine == nullptr && !pendingAuditionSong)
        return;
    // The edit context taken with the request must still be current; otherwise the code falls
    // through to the release at the end, for a waiting song and a playing engine alike.
    const bool mayPlay = auditionContext.has_value() && port.session().isCurrent(*auditionContext)
        && (port.isIsolatedCheck() || port.isLiveOutputReady());
    if (mayPlay) {
        if (pendingAuditionSong) {
            if (port.nowMilliseconds() > auditionDeadline) {
                releaseAudition(0);
                throw std::runtime_error(
                    "The previous audition is still releasing its audio graph. Try Preview again.");
            }
            if (!port.retireOutputPreviews())
                return; // the next tick asks again
            try {
                // The song stays pending until the engine is attached. If attaching throws, the
                // release below clears it, so the next tick does not repeat the failure.
                auditionEngine = port.attachPreview(*pendingAuditionSong);
                pendingAuditionSong.reset();
            } catch (...) {
                releaseAudition(0);
                throw;
            }
            return;
        }
        // The engine cannot be null here: the early return ruled out having neither engine nor
        // song, and the branch above handled the song.
        if (auditionEngine->isPlaying())
            return;
    }
    // It finished, or its document or output is no longer valid.
    releaseAudition(0);
}

void AuditionGuards::releaseAudition(std::uint64_t identity)
{
    if ((identity != 0 && identity != auditionGeneration) || (auditionEngine == nullptr && !pendingAuditionSong))
        return;
    // The members are emptied first, so the guards already report no audition while the port
    // detaches. The local reference keeps the engine alive until detachOutputPreview has returned.
    auto engine = std::move(auditionEngine);
    auditionEngine = nullptr;
    pendingAuditionSong.reset();
    auditionContext.reset();
    // Makes the identity handed out for this audition outdated, so releasing it a second time does
    // nothing.
    advance(auditionGeneration);
    auditionDocumentIdentity = 0;
    port.detachOutputPreview();
    engine.reset();
    port.collectRetiredPreviews();
}

void AuditionGuards::releaseAuditionForRender(juce::String label, std::shared_ptr<const Song> source,
                                              std::function<void()> work, std::function<void()> done)
{
    if (port.isJobBusy() || port.isClosing())
        return;
    if (source == nullptr)
        throw std::invalid_argument("A render requires its captured source project.");
    releaseAudition(0);
    port.stopBrowserPreview(true);
    advance(renderGeneration);
    // The runner is held while the render waits, so nothing is stored when it cannot be occupied.
    if (!port.occupyJobRunner("Releasing audition for " + label))
        return;
    pendingRender = PendingRender{
        std::move(label),  std::move(work),           std::move(done), port.nowMilliseconds() + releaseLimitMs,
        std::move(source), port.session().identity(), renderGeneration};
    pollRenderJob();
}

void AuditionGuards::dropRender(const juce::String& status)
{
    pendingRender.reset();
    port.vacateJobRunner();
    if (status.isNotEmpty())
        port.showStatus(status);
}

void AuditionGuards::dropPendingRender()
{
    if (pendingRender)
        dropRender({});
}

void AuditionGuards::pollRenderJob()
{
    if (!pendingRender)
        return;
    if (pendingRender->generation != renderGeneration) {
        pendingRender.reset();
        return;
    }
    if (port.isClosing() || port.session().identity() != pendingRender->documentIdentity) {
        dropRender(changedProjectText);
        return;
    }
    // Read once so that the decision and its message agree; a cancel takes precedence over an
    // expired deadline.
    const bool cancelled = port.isCancelRequested();
    if (cancelled || port.nowMilliseconds() > pendingRender->deadline) {
        dropRender(cancelled ? cancelledBeforeText : slotsBusyText);
        return;
    }
    PendingRender request;
    try {
        if (!port.retireOutputPreviews())
            return; // the next tick asks again
        // The request is moved out before the job starts, so later ticks find nothing waiting and
        // cannot start it twice.
        request = std::move(*pendingRender);
        pendingRender.reset();
    } catch (...) {
        dropRender({});
        throw;
    }
    // The placeholder must go first, since runJob refuses a busy runner.
    port.vacateJobRunner();
    // The completion holds only this weak reference and copied identities, never a bare this,
    // because it may run after the guards are gone.
    std::weak_ptr<AuditionGuards*> owner = self;
    const auto generation = request.generation;
    const auto documentIdentity = request.documentIdentity;
    const bool taken = port.runJob(
        request.label, std::move(request.work), [owner, generation, documentIdentity, done = std::move(request.done)] {
            const auto alive = owner.lock();
            if (alive == nullptr || *alive == nullptr)
                return;
            AuditionGuards& guards = **alive;
            if (guards.port.isClosing() || guards.renderGeneration != generation)
                return;
            // The caller's done runs only for an uncancelled job whose document is still the open
            // one; otherwise the status line reports the cancellation.
            if (!guards.port.isCancelRequested() && guards.port.session().identity() == documentIdentity) {
                if (done)
                    done();
                return;
            }
            guards.port.showStatus(cancelledDuringText);
        });
    // A job the runner dropped (closing or busy) must not vanish unseen; one whose thread
    // the system refused has said why, in the box and on the status line alike.
    if (!taken)
        port.showStatus(cancelledBeforeText);
}

} // namespace velmora::desktop
