#pragma once

// The per-destination save lock: an empty hidden file ".<name>.windows-save.lock"
// beside the destination, held exclusively (never waited for) for the whole of
// a save and removed when its descriptor closes. The system releases it when
// the holding process dies; a file left behind by a killed process is empty
// and is simply taken again by the next save.

#include "platform/files/files.h"

#include <filesystem>

namespace velmora {
// The lock file's path for a destination (parent made weakly canonical).
std::filesystem::path saveLockPath(const std::filesystem::path& destination);

// Holds the lock until the descriptor is closed; refuses at once with the
// user's sentence when another save holds it or the folder is not writable.
UniqueDescriptor acquireSaveLock(const std::filesystem::path& destination);

// Another save (of any process) holds the destination's lock now. Only looks:
// it takes no lock itself, so it never makes a save that starts meanwhile
// fail. false when that cannot be told.
bool isSaveLockHeld(const std::filesystem::path& destination) noexcept;
} // namespace velmora
