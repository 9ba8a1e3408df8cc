/*
 * Runs the panel check groups in sequence behind a single thread test, and the first exception
 * ends the run. The fault "panels.off-thread" sends the same entry through a worker thread, so
 * that the refusal itself reaches the caller.
 */
#include "selfchecks/recording/recording_panel_check.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include <juce_events/juce_events.h>

#include "selfchecks/recording/recording_panel_groups.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {
namespace {

void runGroups()
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        throw std::runtime_error("Recording panel check: Panel checks must run on the message thread.");
    takePanelChecks();
    groupSelectionChecks();
    midiPanelChecks();
    staleDraftChecks();
    setupPanelChecks();
}

} // namespace

void runRecordingPanelChecks()
{
    if (selfCheckFault("panels.off-thread")) {
        // Proves the refusal: the same entry, called from a worker.
        std::exception_ptr failure;
        // An exception leaving a thread's function would terminate the program, so it is caught
        // and carried across.
        std::thread worker([&failure] {
            try {
                runGroups();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // The join comes before `failure` is read, so the worker has finished writing it.
        worker.join();
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    runGroups();
}

} // namespace velmora::selfchecks
