/*
 * Keeps one swappable callable behind a mutex, while an atomic flag lets steps return without
 * locking as long as none is installed.
 */
#include "persistence/recovery/recovery_faults.h"

#include <atomic>
#include <mutex>

namespace velmora::recovery_storage::detail {

namespace {

std::mutex probeMutex;
RecoveryFaultProbe installedProbe;
std::atomic<bool> probeInstalled{false};

} // namespace

void setRecoveryFaultProbe(RecoveryFaultProbe probe)
{
    std::lock_guard lock(probeMutex);
    installedProbe = std::move(probe);
    probeInstalled.store(static_cast<bool>(installedProbe), std::memory_order_release);
}

int recoveryFault(std::string_view step)
{
    if (!probeInstalled.load(std::memory_order_acquire))
        return 0;
    RecoveryFaultProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = installedProbe;
    }
    // Runs on a copy after the mutex is released, so a probe may itself install another without
    // deadlocking.
    return probe ? probe(step) : 0;
}

} // namespace velmora::recovery_storage::detail
