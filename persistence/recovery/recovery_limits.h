#pragma once

// Keeping managed project history within its limits: the oldest managed
// checkpoints are retired while the history holds more checkpoints or bytes
// than allowed, never the newest complete one and never one holding the open
// project. Retiring moves a checkpoint into a private folder whose journal
// names the newer checkpoint that justified it; the folder is then deleted.
// Reports the state of the whole recovery storage. Worker thread only.

#include "persistence/persistence_service.h"

#include <filesystem>
#include <optional>

namespace velmora::recovery_storage {

PersistenceService::RecoveryStorageStatus
enforceRecoveryLimits(const std::filesystem::path& historyFolder, PersistenceService::HistoryLimits limits,
                      const std::optional<std::filesystem::path>& openProject);

// Counts the private recovery folders beside and inside "Project History" as active or preserved.
void countPrivateRecoveryData(const std::filesystem::path& historyFolder,
                              PersistenceService::RecoveryStorageStatus& status);

} // namespace velmora::recovery_storage
