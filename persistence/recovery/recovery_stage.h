#pragma once

// The per-thread observer of recovery storage stages. The persistence worker
// points recoveryStageHook at its options' observer for the duration of every
// request (and restores it afterwards); recovery code reports its stage codes
// through reportRecoveryStage. A set hook also tells an owner's release that it
// runs inside a persistence request, so its folder is deleted at once.

#include <functional>

namespace velmora::recovery_storage {

using RecoveryStageObserver = std::function<void(int stage)>;

// Null outside a persistence request.
extern thread_local const RecoveryStageObserver* recoveryStageHook;

// Calls the calling thread's observer, if one is installed and not empty. Its
// exceptions are not caught: they end the reporting operation.
void reportRecoveryStage(int stage);

// Sets the hook for one scope and restores the earlier value.
class ScopedRecoveryStageHook {
public:
    explicit ScopedRecoveryStageHook(const RecoveryStageObserver* observer) noexcept : previous(recoveryStageHook)
    {
        recoveryStageHook = observer;
    }
    ~ScopedRecoveryStageHook() { recoveryStageHook = previous; }
    ScopedRecoveryStageHook(const ScopedRecoveryStageHook&) = delete;
    ScopedRecoveryStageHook& operator=(const ScopedRecoveryStageHook&) = delete;

private:
    const RecoveryStageObserver* previous;
};

} // namespace velmora::recovery_storage
