// A self-check workspace destroyed while a job runs, twice: a job that saves the
// captured project through the workspace's persistence service (which must outlive
// the save) and a job that renders offline (which must not deadlock). The job's
// completion must never reach the destroyed owner.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/workspace.h"
#include "engine/live/live_engine.h"
#include "engine/offline_render/offline_render.h"
#include "persistence/destination_versions.h"
#include "persistence/persistence_service.h"
#include "project_format/project_package_open.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;

namespace {

// Shared by the message thread, the worker and a posted callback. Each holds it through a
// shared_ptr, so it stays valid after the workspace is gone.
struct ShutdownState {
    std::atomic<bool> started{false};
    // Set whether or not the owner was found, so the worker can stop waiting.
    std::atomic<bool> delivered{false};
    // Set when the posted callback still finds the workspace, with the same persistence service
    // available.
    std::atomic<bool> ownerAlive{false};
    std::atomic<bool> succeeded{false};
    // Has to stay 0: the workspace is destroyed before the job's completion may be delivered.
    int completions = 0; // message thread only
};

void sleepMs()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Starts a job that holds on until shutdown begins, destroys the workspace under it, then checks
// what the job managed to do. Variant 0 saves the project and variant 1 renders it.
void runVariant(const Song& fixture, int variant)
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& ws = *workspace;
    ws.stopRefreshTimer();
    ws.live().beginSyntheticSession();
    ws.session().open(fixture, std::nullopt, false, nullptr, nullptr);
    // The fault builds the save variant without its persistence service.
    if (!(variant == 0 && selfCheckFault("shutdown.no-persistence")))
        ws.initializeRecordingPersistenceForChecks();
    // A plain pointer to a service reached through the workspace. The worker uses it during
    // destruction, so it has to stay valid until saveAndWait() returns.
    PersistenceService* service = ws.recoveryPersistence();
    expect(service != nullptr, "Shutdown regression lacks persistence service.");

    // The worker reads the song from this captured context and not from the session, and the final
    // comparison uses it after the workspace is destroyed.
    const EditContext context = ws.session().beginEdit({}, true);
    const std::filesystem::path package = desktop::recordingWorkspaceDirectory(true)
        / ("Shutdown " + juce::Uuid().toDashedString().toStdString() + ".vlmp");

    auto state = std::make_shared<ShutdownState>();
    // Becomes null when the component is deleted. It is dereferenced in the posted callback, on
    // the message thread, where that deletion also happens.
    const juce::Component::SafePointer<Workspace> owner(&ws);
    // The runner's cancel flag is raised when the workspace begins to shut down.
    const std::atomic<bool>* shuttingDown = ws.jobCancelFlag();
    ws.runJob(
        "Shutdown regression",
        [state, owner, service, context, package, variant, shuttingDown] {
            // Reports the start and then waits for the shutdown flag, so destruction is sure to
            // meet a running job.
            state->started.store(true, std::memory_order_release);
            while (!shuttingDown->load(std::memory_order_acquire))
                sleepMs();
            if (variant == 1) {
                // Needs nothing from the message thread, which is busy in the destructor; success
                // means 512 samples in both channels.
                const auto audio = renderSongRangeToMemory(*context.base, engineRate, 0, 512, 0, true);
                state->succeeded.store(audio.left.size() == 512 && audio.right.size() == 512,
                                       std::memory_order_release);
                return;
            }
            // Posted after shutdown has begun, so it can run in time only if messages are still
            // dispatched while the workspace is being destroyed.
            juce::MessageManager::callAsync([state, owner, service] {
                if (auto* ws = owner.getComponent();
                    ws != nullptr && ws->recoveryPersistence() == service && !ws->isRecordingPersistenceUnavailable())
                    state->ownerAlive.store(true, std::memory_order_release);
                // Stored after ownerAlive. The worker reads delivered first, and with release and
                // acquire it then also sees the value of ownerAlive; the other order could make it
                // give up on a live owner.
                state->delivered.store(true, std::memory_order_release);
            });
            const auto began = std::chrono::steady_clock::now();
            // Limited to three seconds. If the callback does not arrive, the worker returns below
            // with succeeded still false, and the check after destruction reports it.
            while (!state->delivered.load(std::memory_order_acquire)
                   && std::chrono::steady_clock::now() - began < std::chrono::seconds(3))
                sleepMs();
            if (!state->ownerAlive.load(std::memory_order_acquire))
                return;
            const auto version = inspectProjectDestination(package);
            const auto result = service->saveAndWait(context.base, context, package, version);
            state->succeeded.store(result.status == PersistenceService::ResultStatus::completed,
                                   std::memory_order_release);
        },
        [state] { ++state->completions; });

    const auto began = std::chrono::steady_clock::now();
    while (!state->started.load(std::memory_order_acquire)
           && std::chrono::steady_clock::now() - began < std::chrono::seconds(3))
        sleepMs();
    expect(state->started.load(std::memory_order_acquire), "Shutdown regression worker did not start.");

    // Afterwards ws, service and shuttingDown must not be used. The result is checked without
    // another wait for the worker, so the job has to be over when this returns.
    workspace.reset();
    // Gives a completion that was wrongly left in the queue the chance to run and be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    expect(state->succeeded.load(std::memory_order_acquire) && state->completions == 0,
           "Workspace destruction dropped a dependency, deadlocked rendering or published a closed-owner result.");
    // Reopens the package from disk and compares the whole song, so a save that merely reported
    // success is not enough.
    if (variant == 0)
        expect(state->ownerAlive.load(std::memory_order_acquire) && openProjectPackage(package) == *context.base,
               "Shutdown released its persistence service before the captured project finished saving.");
}

} // namespace

void shutdownWithAJob(const Song& fixture)
{
    runVariant(fixture, 0);
    runVariant(fixture, 1);
}

} // namespace velmora::selfchecks::workflow
